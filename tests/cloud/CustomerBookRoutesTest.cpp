// The customer book on the service, on both stores: the list and a statement agree with
// each other and with what was synced (credit sales, returns, voids, payments, deletes
// pushed twice), never with a figure a device claims; one shop never sees another's book,
// and only people who keep the book read it.

#include "CloudTestSupport.h"

#include "Access.h"

#include <QUuid>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Each test gets two businesses: an owner and a cashier in the first, and an owner in the second.
// It also gets one product sold at 10.00, so a sale of n pieces totals n × 10. The suite runs once
// per store.
class CustomerBookRoutesTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // A skipped test stops here, so the businesses, tokens and product are never made.
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        otherShop = cloud->createBusiness(QStringLiteral("Other Shop"), accounts::kModeCloud);
        // A token is the accessToken of a fresh login, or an empty string when the reply has none.
        owner = token(cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001")));
        cashier
            = token(cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000003"), QStringLiteral("cashier")));
        // The stranger holds the owner role, but in the other business, so any refusal it meets
        // comes from the business and not from its role.
        stranger = token(cloud->addPerson(otherShop, vqa::kOwnerRole, QStringLiteral("0241000009")));
        rice = newId();
        // The product is pushed as the owner; every sale below names it by this id.
        push(syncRecord("product", "create", rice,
            { { "id", rice }, { "businessId", shop }, { "name", "Royal Rice 5kg" }, { "sku", "" }, { "barcode", "" },
                { "unit", "piece" }, { "costPrice", "8.00" }, { "sellingPrice", "10.00" }, { "quantityInStock", "100" },
                { "openingStockMovementId", newId() }, { "setParts", QJsonArray {} }, { "priceTiers", QJsonArray {} },
                { "createdAt", "2026-03-01T09:00:00.000Z" }, { "updatedAt", "2026-03-01T09:00:00.000Z" } }));
    }

    QString token(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    // Sends one record as a batch of one and asserts both the HTTP status and the record's own
    // success. With no token given, it pushes as the owner.
    void push(const QJsonObject& record, const QString& who = {})
    {
        const Reply reply = cloud->client().post(
            QStringLiteral("/sync"), QJsonObject { { "records", QJsonArray { record } } }, who.isEmpty() ? owner : who);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        // A 200 reply can still carry a refused record, so the first (and only) entry of results
        // is checked as well.
        const QJsonObject result = reply.object().value("results").toArray().at(0).toObject();
        ASSERT_TRUE(result.value("success").toBool()) << result.value("message").toString().toStdString();
    }

    // Keeps the sale and line ids, so that a return can name the line it takes back.
    struct Sold {
        QString saleId;
        QString itemId;
    };

    // Syncs a one-line sale of the product at 10.00 to the given customer with the given payment
    // method and time.
    Sold sell(const QString& customerId, const QString& quantity, const QString& method, const QString& at)
    {
        Sold sold { newId(), newId() };
        // Quantity "15" gives "150.00". Text that is not a whole number reads as 0 and gives
        // "0.00".
        const QString total = QString::number(quantity.toInt() * 10) + QStringLiteral(".00");
        push(syncRecord("sale", "create", sold.saleId,
            { { "items",
                  QJsonArray { QJsonObject { { "id", sold.itemId }, { "productId", rice }, { "quantity", quantity },
                      { "unit", "piece" }, { "unitPriceAtSale", "10.00" }, { "lineTotal", total },
                      { "stockMovementId", newId() } } } },
                { "subtotal", total }, { "discount", "0.00" }, { "total", total }, { "paymentMethod", method },
                { "customerId", customerId }, { "cashierId", "someone" }, { "createdAt", at } }));
        return sold;
    }

    // Returns pieces from the sale's only line. No amount is sent, so the service works out the
    // refund itself: 2 pieces at 10.00 shows as -20.00.
    void takeBack(const Sold& sold, const QString& quantity, const QString& at)
    {
        const QString noteId = newId();
        push(syncRecord("saleReturn", "create", noteId,
            { { "saleId", sold.saleId }, { "reason", "Damaged bag" }, { "createdAt", at },
                { "lines",
                    QJsonArray { QJsonObject { { "id", newId() }, { "stockMovementId", newId() },
                        { "saleItemId", sold.itemId }, { "quantity", quantity } } } } }));
    }

    // Uses EXPECT rather than ASSERT, so a wrong status is reported and the caller still gets the
    // parsed body.
    QJsonObject statement(const QString& customerId, const QString& who = {}, int expected = 200)
    {
        const Reply reply = cloud->client().get(
            QStringLiteral("/books/customers/%1/statement").arg(customerId), who.isEmpty() ? owner : who);
        EXPECT_EQ(reply.status, expected) << reply.body.toStdString();
        return reply.object();
    }

    QString shop, otherShop, owner, cashier, stranger, rice;
};

TEST_P(CustomerBookRoutesTest, ListAndStatementFollowTheSyncedEventsOnly)
{
    const QString ama = newId();
    const QString kofi = newId();
    // A device's own figure for the balance is never taken.
    push(syncRecord("customer", "create", ama, { { "name", "ama Mensah" }, { "balance", "999.00" } }));
    push(syncRecord("customer", "create", kofi, { { "name", "Kofi Boateng" }, { "phone", "024 555 1234" } }));

    sell(ama, "15", "credit", "2026-03-02T09:00:00.000Z"); // +150
    sell(ama, "4", "cash", "2026-03-02T09:30:00.000Z"); // paid at once: owes nothing
    const Sold returned = sell(ama, "5", "credit", "2026-03-03T09:00:00.000Z"); // +50
    takeBack(returned, "2", "2026-03-03T10:00:00.000Z"); // -20
    const Sold voided = sell(ama, "3", "credit", "2026-03-04T09:00:00.000Z"); // +30
    takeBack(voided, "1", "2026-03-04T10:00:00.000Z"); // -10, then the void takes the other 20
    // An update carrying only a reason voids the sale. The expected rows below have nothing from
    // this sale or its return, and nothing from the cash sale.
    push(syncRecord("sale", "update", voided.saleId, { { "reason", "Wrong customer" } }));

    const QString payment = newId();
    // The record is kept so the identical entry, with the same id, can be pushed twice. It must
    // count once, which gives 80.00 rather than -20.00.
    const QJsonObject paid = syncRecord("customerPayment", "create", payment,
        { { "partyId", ama }, { "amount", "100.00" }, { "paymentMethod", "momo" }, { "paidOn", "2026-03-03" },
            { "note", "by Kojo" }, { "createdAt", "2026-03-05T08:00:00.000Z" } });
    push(paid);
    push(paid); // the same entry again after a lost answer
    const QString mistaken = newId();
    push(syncRecord("customerPayment", "create", mistaken,
        { { "partyId", ama }, { "amount", "40.00" }, { "paymentMethod", "cash" }, { "paidOn", "2026-03-05" },
            { "createdAt", "2026-03-05T08:30:00.000Z" } }));
    // Both deletes must report success, so a delete repeated for a payment already gone is
    // accepted rather than refused.
    const QJsonObject removal = syncRecord("customerPayment", "delete", mistaken, {});
    push(removal);
    push(syncRecord("customerPayment", "delete", mistaken, {})); // a second tap on another till

    const Reply list = cloud->client().get(QStringLiteral("/books/customers"), owner);
    ASSERT_EQ(list.status, 200) << list.body.toStdString();
    ASSERT_EQ(list.array().size(), 2);
    EXPECT_EQ(list.array().at(0).toObject().value("name").toString(), "ama Mensah");
    // 150 + 50 − 20 − 100 = 80. The 999.00 the device sent, the cash sale, the voided sale and the
    // deleted 40.00 play no part.
    EXPECT_EQ(list.array().at(0).toObject().value("balance").toString(), "80.00");
    // Kofi has no sales or payments, so his balance is 0.00.
    EXPECT_EQ(list.array().at(1).toObject().value("balance").toString(), "0.00");

    const QJsonObject book = statement(ama);
    EXPECT_EQ(book.value("party").toObject().value("id").toString(), ama);
    // Each row is "kind amount balanceAfter", so one comparison checks the order, the signs and
    // the running balance together.
    QStringList rows;
    for (const QJsonValue& v : book.value("entries").toArray()) {
        const QJsonObject e = v.toObject();
        rows << e.value("kind").toString() + " " + e.value("amount").toString() + " "
                + e.value("balanceAfter").toString();
    }
    // The payment dated the 3rd but recorded on the 5th sits at the end of the 3rd.
    EXPECT_EQ(rows,
        (QStringList { "sale 150.00 150.00", "sale 50.00 200.00", "sale -20.00 180.00", "payment -100.00 80.00" }));
    // The payment's note becomes its description in the statement.
    EXPECT_EQ(book.value("entries").toArray().last().toObject().value("description").toString(), "by Kojo");
    // A customer with no events gets an empty list of entries, not an error.
    EXPECT_TRUE(statement(kofi).value("entries").toArray().isEmpty());
}

TEST_P(CustomerBookRoutesTest, ABookIsReadOnlyByItsShopsBookKeepers)
{
    const QString ama = newId();
    push(syncRecord("customer", "create", ama, { { "name", "Ama Mensah" } }));
    sell(ama, "2", "credit", "2026-03-02T09:00:00.000Z");

    // Another business's owner gets an empty list with 200, not a refusal.
    const Reply theirList = cloud->client().get(QStringLiteral("/books/customers"), stranger);
    ASSERT_EQ(theirList.status, 200);
    EXPECT_TRUE(theirList.array().isEmpty());
    // Another shop's customer answers 404, the same as an id that does not exist, so the stranger
    // cannot tell the customer exists.
    EXPECT_EQ(
        Reply(cloud->client().get(QStringLiteral("/books/customers/%1/statement").arg(ama), stranger)).status, 404);

    struct Case {
        const char* path;
        QString who;
        int status;
    };
    // A signed-in cashier gets 403. No token, or one that is not valid, gets 401.
    const QList<Case> cases {
        { "/books/customers", cashier, 403 },
        { "/books/customers/%1/statement", cashier, 403 },
        { "/books/customers", QString(), 401 },
        { "/books/customers/%1/statement", QString(), 401 },
        { "/books/customers/%1/statement", QStringLiteral("not-a-token"), 401 },
    };
    for (const Case& c : cases) {
        // Only paths holding %1 get Ama's id filled in.
        const QString path = QString::fromLatin1(c.path).contains(u"%1") ? QString::fromLatin1(c.path).arg(ama)
                                                                         : QString::fromLatin1(c.path);
        const Reply reply = cloud->client().get(path, c.who);
        EXPECT_EQ(reply.status, c.status) << c.path;
        // No refused reply may carry the customer's name.
        EXPECT_FALSE(reply.body.contains("Ama")) << c.path;
    }
    const Reply cashierReply = cloud->client().get(QStringLiteral("/books/customers"), cashier);
    EXPECT_EQ(cashierReply.message(), "Keeping the customer book is not part of your role");
    // An unknown id gives the owner the same not-found answer the stranger got.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/books/customers/%1/statement").arg(newId()), owner).message(),
        "This customer was not found.");
}

// Each test runs once for each store from allBackends, named by backendName.
INSTANTIATE_TEST_SUITE_P(Stores, CustomerBookRoutesTest, allBackends(), backendName);

} // namespace
