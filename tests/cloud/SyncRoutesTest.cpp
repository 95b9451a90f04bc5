// The sync endpoints on both stores: records pushed by tills are applied once whatever
// arrives twice, what happened at the counter is never refused, refusals are per record
// with a reason, and the pull pages a change feed that skips nothing.

#include "CloudTestSupport.h"

#include "Access.h"
#include "Approval.h"
#include "sync/ChangeFeed.h"

#include <QUrl>
#include <QUuid>
#include <future>
#include <thread>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// The id of part `index` of a set movement, written out by hand as the till does.
QString partId(const QString& id, int index)
{
    // Reads the id's last 12 hex digits, adds index, and keeps only the low 48 bits so the sum
    // wraps inside those digits before it is zero-padded back. With a tail of ffffffffffff and
    // index 1, the new tail is 000000000000, which is the id the set test looks for. The first 24
    // characters are kept unchanged.
    const qulonglong tail = id.right(12).toULongLong(nullptr, 16);
    return id.left(24) + QStringLiteral("%1").arg((tail + index) & 0xffffffffffffULL, 12, 16, QLatin1Char('0'));
}

// Each test gets two cloud-mode businesses: shop, with an owner and a cashier, and otherShop,
// whose owner is the stranger. All three tokens come from real logins, so role and membership
// checks run as they do for a till.
class SyncRoutesTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // When the base setup skipped the test, nothing here may touch the cloud.
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        otherShop = cloud->createBusiness(QStringLiteral("Other Shop"), accounts::kModeCloud);
        const Person ownerPerson = cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001"));
        ownerId = ownerPerson.user.id;
        owner = token(ownerPerson);
        const Person cashierPerson
            = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000003"), QStringLiteral("cashier"));
        cashierId = cashierPerson.user.id;
        cashier = token(cashierPerson);
        const Person strangerPerson = cloud->addPerson(otherShop, vqa::kOwnerRole, QStringLiteral("0241000009"));
        strangerId = strangerPerson.user.id;
        stranger = token(strangerPerson);
    }

    QString token(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    // Pushes and answers the results by outbox id (asserting a 200 answer).
    QHash<QString, QJsonObject> push(const QJsonArray& records, const QString& who = {})
    {
        // An empty who sends the push as the owner.
        const Reply reply = cloud->client().post(
            QStringLiteral("/sync"), QJsonObject { { "records", records } }, who.isEmpty() ? owner : who);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        QHash<QString, QJsonObject> out;
        // Answers are matched by outbox id, not by position. The records of one push therefore
        // need distinct outbox ids, or the count check below fails.
        for (const QJsonValue& r : reply.object().value("results").toArray())
            out.insert(r.toObject().value("outboxId").toString(), r.toObject());
        EXPECT_EQ(out.size(), records.size()) << "every record is answered";
        return out;
    }

    bool pushOne(const QJsonObject& record, const QString& who = {}, QString* message = nullptr)
    {
        const auto results = push(QJsonArray { record }, who);
        // A record left unanswered yields an empty object, which reads as not successful.
        const QJsonObject result = results.value(record.value("outboxId").toString());
        if (message)
            *message = result.value("message").toString();
        return result.value("success").toBool();
    }

    // Every page of a pull from `since`, merged; answers the last page's syncedAt.
    QJsonObject pullAll(const QString& since = {}, int pageSize = 500, int* pages = nullptr, const QString& who = {})
    {
        // Pages are fetched until one comes back without a cursor. Every array-valued key is
        // appended across pages, other keys are dropped except syncedAt, and syncedAt is taken
        // from the last page.
        QJsonObject merged;
        QString cursor;
        int count = 0;
        for (;;) {
            QString path = QStringLiteral("/sync?pageSize=%1").arg(pageSize);
            // since is a timestamp, so it is percent-encoded for the query string. The cursor is
            // sent back exactly as the service gave it.
            if (!since.isEmpty())
                path += QStringLiteral("&since=") + QString::fromUtf8(QUrl::toPercentEncoding(since));
            if (!cursor.isEmpty())
                path += QStringLiteral("&cursor=") + cursor;
            const Reply reply = cloud->client().get(path, who.isEmpty() ? owner : who);
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            // On a failed page it returns what was merged so far instead of asking again.
            if (reply.status != 200)
                return merged;
            ++count;
            const QJsonObject page = reply.object();
            for (auto it = page.begin(); it != page.end(); ++it) {
                if (it.value().isArray()) {
                    QJsonArray all = merged.value(it.key()).toArray();
                    for (const QJsonValue& v : it.value().toArray())
                        all.append(v);
                    merged.insert(it.key(), all);
                }
            }
            merged.insert("syncedAt", page.value("syncedAt"));
            cursor = page.value("cursor").toString();
            if (cursor.isEmpty())
                break;
            EXPECT_LT(count, 10000) << "the pull never ends";
        }
        if (pages)
            *pages = count;
        return merged;
    }

    static QJsonObject find(const QJsonArray& list, const QString& id)
    {
        for (const QJsonValue& v : list)
            if (v.toObject().value("id").toString() == id)
                return v.toObject();
        return {};
    }

    QString stockOf(const QString& productId)
    {
        // Stock comes back as a decimal string and is compared as text, so "7" and "7.00" would
        // differ.
        const Reply reply = cloud->client().get(QStringLiteral("/products/") + productId, owner);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.object().value("quantityInStock").toString();
    }

    QJsonObject product(const QString& id, const QString& name, const QString& stock = QStringLiteral("0"),
        const QJsonArray& setParts = {})
    {
        QJsonObject p { { "id", id }, { "businessId", shop }, { "name", name }, { "sku", "" }, { "barcode", "" },
            { "unit", "piece" }, { "costPrice", "8.00" }, { "sellingPrice", "10.00" }, { "quantityInStock", stock },
            { "setParts", setParts }, { "priceTiers", QJsonArray {} }, { "createdAt", "2026-03-01T09:00:00.000Z" },
            { "updatedAt", "2026-03-01T09:00:00.000Z" } };
        // Only a stock other than the text "0" gets an opening movement id, so the opening stock
        // is booked as a movement under an id fixed before the push. Since the comparison is
        // textual, "0.00" would still get one.
        if (stock != u"0")
            p.insert("openingStockMovementId", newId());
        return p;
    }

    // The product is created through a sync push as the owner, the same path a till uses, and must
    // be accepted.
    QString addProduct(const QString& name, const QString& stock = QStringLiteral("0"), const QJsonArray& parts = {})
    {
        const QString id = newId();
        EXPECT_TRUE(pushOne(syncRecord("product", "create", id, product(id, name, stock, parts))));
        return id;
    }

    // itemId and movementId default to fresh ids, so a Line copied into a second record carries
    // the same ids. The batch test relies on this to make one record clash with another.
    struct Line {
        QString productId;
        QString quantity;
        QString lineTotal;
        QString itemId = newId();
        QString movementId = newId();
    };

    static QJsonObject sale(
        const QList<Line>& lines, const QString& total, const QString& method = "cash", const QString& customerId = {})
    {
        QJsonArray items;
        for (const Line& l : lines)
            items.append(QJsonObject { { "id", l.itemId }, { "productId", l.productId }, { "quantity", l.quantity },
                { "unit", "piece" }, { "unitPriceAtSale", "10.00" }, { "lineTotal", l.lineTotal },
                { "stockMovementId", l.movementId } });
        // subtotal and total are both the given total with no discount, and each item is priced at
        // 10.00 whatever its line total.
        QJsonObject s { { "items", items }, { "subtotal", total }, { "discount", "0.00" }, { "total", total },
            { "paymentMethod", method }, { "cashierId", "someone" }, { "createdAt", "2026-03-02T10:00:00.000Z" } };
        // customerId is added only when given; a credit sale without one is refused.
        if (!customerId.isEmpty())
            s.insert("customerId", customerId);
        return s;
    }

    // The shop's activity entries as (summary, flagged).
    QList<std::pair<QString, bool>> activity(const QString& action)
    {
        // Reads activity_log straight from the database, ordered by created_at, so index 0 is the
        // earliest entry for that action.
        auto c = cloud->context().db().acquire();
        QList<std::pair<QString, bool>> out;
        for (const sql::Row& row : c->exec(QStringLiteral("SELECT summary, flagged FROM activity_log WHERE "
                                                          "business_id = ? AND action = ? ORDER BY created_at"),
                 { shop, action }))
            out.append({ row.text(u"summary"), row.flag(u"flagged") });
        return out;
    }

    // The owner's approval as a till signs it, under a PIN credential the owner registers
    // the first time (a cloud shop's approval unsigned is flagged).
    void approveAsOwner(QJsonObject& payload, const QString& action, const QString& entityId, const QString& askedBy)
    {
        // The PIN is registered only on the first call, which must answer 201. The credential id
        // and the key derived from the PIN and the returned secret are cached in the fixture for
        // later calls in the same test.
        if (ownerCredentialId.isEmpty()) {
            const Reply reply = cloud->client().post(QStringLiteral("/auth/pin"), QJsonObject { { "pin", "2468" } }, owner);
            EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
            ownerCredentialId = reply.object().value("credentialId").toString();
            ownerApprovalKey = vq::approval::approvalKey(QStringLiteral("2468"), reply.object().value("secret").toString());
        }
        const vq::approval::Approver approver { ownerId, QStringLiteral("Owner"), ownerCredentialId, ownerApprovalKey };
        // The proof binds the action, the entity id and who asked, and is written into the
        // payload.
        vq::approval::approvalProof(approver, action, entityId, askedBy).writeTo(payload);
    }

    QString balanceOf(const QString& customerId)
    {
        // Each call runs a full pull from the start, so it reflects every change pushed so far.
        return find(pullAll().value("customers").toArray(), customerId).value("balance").toString();
    }

    QString shop, otherShop, ownerId, cashierId, strangerId, owner, cashier, stranger;
    QString ownerCredentialId, ownerApprovalKey;
};

} // namespace

TEST_P(SyncRoutesTest, ASalePushedTwiceCountsOnceAndComesBackWithItsItems)
{
    const QString rice = addProduct("Royal Rice 5kg", "10");
    const QString saleId = newId();
    const Line line { rice, "3", "30.00" };
    const QJsonObject record = syncRecord("sale", "create", saleId, sale({ line }, "30.00"));

    // Stock 10 less the 3 sold gives 7.
    ASSERT_TRUE(pushOne(record));
    EXPECT_EQ(stockOf(rice), "7");
    // The answer was lost: the till sends the same entry again.
    ASSERT_TRUE(pushOne(record));
    // A fresh outbox id with the same sale id and line ids: the sale id alone must stop a second
    // application.
    ASSERT_TRUE(pushOne(syncRecord("sale", "create", saleId, sale({ line }, "30.00"))));
    EXPECT_EQ(stockOf(rice), "7");

    const QJsonObject pulled = pullAll();
    ASSERT_EQ(pulled.value("sales").toArray().size(), 1);
    const QJsonObject s = pulled.value("sales").toArray().at(0).toObject();
    EXPECT_EQ(s.value("id").toString(), saleId);
    EXPECT_EQ(s.value("businessId").toString(), shop);
    EXPECT_EQ(s.value("status").toString(), "completed");
    EXPECT_FALSE(s.value("syncedAt").toString().isEmpty());
    ASSERT_EQ(s.value("items").toArray().size(), 1);
    EXPECT_EQ(s.value("items").toArray().at(0).toObject().value("id").toString(), line.itemId);
    // The item sent no unitCostAtSale; the stored 8.00 equals the product's costPrice.
    EXPECT_EQ(s.value("items").toArray().at(0).toObject().value("unitCostAtSale").toString(), "8.00");
    // The movement keeps the id the till chose for the line.
    const QJsonObject movement = find(pulled.value("stockMovements").toArray(), line.movementId);
    EXPECT_EQ(movement.value("quantityChange").toString(), "-3");
    EXPECT_EQ(movement.value("type").toString(), "sale");
    EXPECT_EQ(find(pulled.value("products").toArray(), rice).value("quantityInStock").toString(), "7");
}

// One batch as a till sends it: a sale with two lines of the same product, a refused
// record, and more of the same product after it. Every line counts once, in its place,
// and the refused record changes nothing around it.
TEST_P(SyncRoutesTest, EveryLineOfABatchCountsOnceAroundARefusedRecord)
{
    const QString rice = addProduct("Royal Rice 5kg", "50");
    const QString milo = addProduct("Milo 400g", "50");
    const Line first { rice, "2", "20.00" };
    const Line other { milo, "1", "10.00" };
    const Line again { rice, "3", "30.00" };
    const QString saleId = newId();
    const QString restock = newId();
    const QJsonArray batch {
        syncRecord("sale", "create", saleId, sale({ first, other, again }, "60.00")),
        // Refused once written half way: its item id is the first sale's.
        syncRecord("sale", "create", newId(), sale({ { rice, "5", "50.00", first.itemId } }, "50.00")),
        syncRecord("sale", "create", newId(), sale({ { rice, "4", "40.00" } }, "40.00")),
        syncRecord("stockMovement", "create", restock,
            { { "productId", rice }, { "type", "restock" }, { "quantityChange", "10" },
                { "createdAt", "2026-03-02T11:00:00.000Z" } }),
        // The first sale again, as a till whose answer was lost sends it.
        syncRecord("sale", "create", saleId, sale({ first, other, again }, "60.00")),
    };
    // All five records go in one push, so the refusal in the middle must neither undo nor block
    // the records around it.
    const auto results = push(batch);
    QList<bool> accepted;
    for (const QJsonValue& record : batch)
        accepted.append(results.value(record.toObject().value("outboxId").toString()).value("success").toBool());
    EXPECT_EQ(accepted, (QList<bool> { true, false, true, true, true }));
    EXPECT_EQ(stockOf(rice), "51"); // 50 - 2 - 3 - 4 + 10
    EXPECT_EQ(stockOf(milo), "49");

    const QJsonObject pulled = pullAll();
    const QJsonArray items = find(pulled.value("sales").toArray(), saleId).value("items").toArray();
    QStringList itemIds;
    for (const QJsonValue& item : items)
        itemIds.append(item.toObject().value("id").toString());
    // Items come back in the order the till sent them, with both rice lines kept apart.
    EXPECT_EQ(itemIds, (QStringList { first.itemId, other.itemId, again.itemId }));
    // The second rice line keeps its own movement of -3 instead of being merged with the first.
    EXPECT_EQ(find(pulled.value("stockMovements").toArray(), again.movementId).value("quantityChange").toString(), "-3");
    EXPECT_EQ(find(pulled.value("products").toArray(), rice).value("quantityInStock").toString(), "51");
    // Two sales: the refused record left no sale row, and the replay of the first added none.
    EXPECT_EQ(pulled.value("sales").toArray().size(), 2);
}

TEST_P(SyncRoutesTest, TwoTillsSellingOfflineBothCountAndStockMayGoBelowZero)
{
    const QString milo = addProduct("Milo 400g", "2");
    // Stock 2 becomes 0, and the syncedAt of the next pull marks that point.
    ASSERT_TRUE(pushOne(syncRecord("sale", "create", newId(), sale({ { milo, "2", "20.00" } }, "20.00"))));
    const QString since = pullAll().value("syncedAt").toString();
    // The cashier's sale of 2 more is accepted though nothing is left, so stock reads -2.
    ASSERT_TRUE(pushOne(syncRecord("sale", "create", newId(), sale({ { milo, "2", "20.00" } }, "20.00")), cashier));
    EXPECT_EQ(stockOf(milo), "-2");
    // The product whose stock changed is in the next pull's change feed.
    const QJsonObject next = pullAll(since);
    EXPECT_EQ(find(next.value("products").toArray(), milo).value("quantityInStock").toString(), "-2");
    // Only the sale made after since comes back.
    EXPECT_EQ(next.value("sales").toArray().size(), 1);
}

TEST_P(SyncRoutesTest, ASetMovesOnlyItsPartsUnderTheTillsDerivedIds)
{
    const QString a = addProduct("Sardine tin", "100");
    const QString b = addProduct("Bread loaf", "100");
    const QString hamper = addProduct("Breakfast hamper", "0",
        QJsonArray { QJsonObject { { "productId", a }, { "quantity", 2 } },
            QJsonObject { { "productId", b }, { "quantity", 1 } } });
    // An id whose tail wraps, so the carry into the 12 digits is exercised.
    const Line line { hamper, "3", "90.00", newId(), QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-ffffffffffff") };
    // Each hamper is 2 of a and 1 of b. Selling 3 moves 6 of a and 3 of b, and the damage of one
    // moves 2 of a and 1 of b: 100 - 6 - 2 = 92 and 100 - 3 - 1 = 96.
    const QJsonObject record = syncRecord("sale", "create", newId(), sale({ line }, "90.00"));
    ASSERT_TRUE(pushOne(record));
    // The sale and the damage are each pushed twice and must each move stock once.
    ASSERT_TRUE(pushOne(record));
    const QString damageId = newId();
    const QJsonObject damage { { "id", damageId }, { "productId", hamper }, { "type", "damage" },
        { "quantityChange", "-1" }, { "reason", "Dropped" }, { "createdAt", "2026-03-02T11:00:00.000Z" } };
    ASSERT_TRUE(pushOne(syncRecord("stockMovement", "create", damageId, damage)));
    ASSERT_TRUE(pushOne(syncRecord("stockMovement", "create", damageId, damage)));

    EXPECT_EQ(stockOf(a), "92");
    EXPECT_EQ(stockOf(b), "96");
    const QJsonArray movements = pullAll().value("stockMovements").toArray();
    // The first part takes the line's own movement id. The second part takes partId(id, 1), which
    // for this tail wraps to all zeros.
    EXPECT_EQ(find(movements, line.movementId).value("productId").toString(), a);
    EXPECT_EQ(find(movements, line.movementId).value("quantityChange").toString(), "-6");
    EXPECT_EQ(find(movements, "0a1b2c3d-4e5f-4a6b-8c7d-000000000000").value("productId").toString(), b);
    // The damage's second part, 1 of b, is stored under partId(damageId, 1).
    EXPECT_EQ(find(movements, partId(damageId, 1)).value("quantityChange").toString(), "-1");
    for (const QJsonValue& m : movements)
        EXPECT_NE(m.toObject().value("productId").toString(), hamper) << "no row for the set itself";
}

TEST_P(SyncRoutesTest, StockIsTheSumOfMovementsPerProductAndPerBranch)
{
    // Branch rows are kept for the shop's own branches; other ids book on the main one.
    const auto branch = [&](const char* name) {
        // Creates a branch of the owner's shop through the route and returns its id; 201 is
        // expected.
        const Reply made = cloud->client().post(QStringLiteral("/branches"), { { "name", name } }, owner);
        EXPECT_EQ(made.status, 201) << made.body.toStdString();
        return made.object().value("id").toString();
    };
    const QString accra = branch("Accra");
    const QString kumasi = branch("Kumasi");
    const QString soap = newId();
    const QString openingAccra = newId();
    const QString openingKumasi = newId();
    QJsonObject create = product(soap, "Key Soap", "0");
    // Opening stock is given per branch with its own movement id: 6 in accra and 4 in kumasi.
    create.insert("openingStock",
        QJsonArray { QJsonObject { { "branchId", accra }, { "quantityInStock", "6" }, { "movementId", openingAccra } },
            QJsonObject { { "branchId", kumasi }, { "quantityInStock", "4" }, { "movementId", openingKumasi } } });
    // A till's restock that reached the service before the product did.
    const QString early = newId();
    // A restock for a product the service has not seen is refused, so the till keeps it and tries
    // again later.
    EXPECT_FALSE(pushOne(syncRecord("stockMovement", "create", early,
        { { "id", early }, { "productId", soap }, { "type", "restock" }, { "quantityChange", "5" },
            { "branchId", kumasi } })))
        << "waits for its product";
    // A sale already made at the counter is kept even before its product arrives, and
    // counts once it does.
    ASSERT_TRUE(pushOne(syncRecord("sale", "create", newId(), sale({ { soap, "1", "10.00" } }, "10.00"))));
    ASSERT_TRUE(pushOne(syncRecord("product", "create", soap, create)));
    // The product create is pushed twice and must book its opening stock once.
    ASSERT_TRUE(pushOne(syncRecord("product", "create", soap, create)));
    // The same restock now applies: +5 in kumasi.
    ASSERT_TRUE(pushOne(syncRecord("stockMovement", "create", early,
        { { "id", early }, { "productId", soap }, { "type", "restock" }, { "quantityChange", "5" },
            { "branchId", kumasi } })));
    QJsonObject sold = sale({ { soap, "2", "20.00" } }, "20.00");
    sold.insert("branchId", accra);
    ASSERT_TRUE(pushOne(syncRecord("sale", "create", newId(), sold)));
    // An edit of the product's fields from a till never sets its stock.
    QJsonObject edited = product(soap, "Key Soap (bar)", "999");
    edited.remove("openingStockMovementId");
    // The update sends 999 as quantityInStock and no opening movement id; stock must stay as the
    // movements make it.
    ASSERT_TRUE(pushOne(syncRecord("product", "update", soap, edited)));

    // 6 + 4 opening, -1 for the early sale, +5 restocked and -2 sold in accra gives 12.
    EXPECT_EQ(stockOf(soap), "12");
    QHash<QString, QString> branches;
    for (const QJsonValue& row : pullAll().value("branchStock").toArray())
        if (row.toObject().value("productId").toString() == soap)
            branches.insert(
                row.toObject().value("branchId").toString(), row.toObject().value("quantityInStock").toString());
    // accra is 6 - 2 = 4, and kumasi is 4 + 5 = 9.
    EXPECT_EQ(branches.value(accra), "4");
    EXPECT_EQ(branches.value(kumasi), "9");
}

TEST_P(SyncRoutesTest, EachBadRecordIsRefusedWithItsReasonAndTheRestApply)
{
    const QString rice = addProduct("Royal Rice 5kg", "10");
    struct Case {
        const char* name;
        QJsonObject record;
    };
    const QJsonObject good = sale({ { rice, "1", "10.00" } }, "10.00");
    // Each broken copy differs from good in one field, so each refusal rests on that field.
    QJsonObject noItems = good;
    noItems.insert("items", QJsonArray {});
    QJsonObject badTotal = good;
    badTotal.insert("total", "ten cedis");
    QJsonObject badMethod = good;
    badMethod.insert("paymentMethod", "barter");
    QJsonObject creditWithoutCustomer = good;
    creditWithoutCustomer.insert("paymentMethod", "credit");
    QJsonObject zeroQuantity = sale({ { rice, "0", "0.00" } }, "0.00");
    const Case cases[] = {
        { "sale without items", syncRecord("sale", "create", newId(), noItems) },
        { "total that is not a number", syncRecord("sale", "create", newId(), badTotal) },
        { "unknown payment method", syncRecord("sale", "create", newId(), badMethod) },
        { "credit sale without a customer", syncRecord("sale", "create", newId(), creditWithoutCustomer) },
        { "item of quantity zero", syncRecord("sale", "create", newId(), zeroQuantity) },
        { "entity id that is not an id", syncRecord("sale", "create", "DROP TABLE sales", good) },
        { "unknown kind", syncRecord("invoice", "create", newId(), good) },
        { "operation the kind lacks", syncRecord("stockMovement", "delete", newId(), {}) },
        { "payload that is not an object",
            QJsonObject { { "outboxId", newId() }, { "entityId", newId() }, { "entity", "customer" },
                { "operation", "create" }, { "payload", 5 } } },
        { "customer without a name", syncRecord("customer", "create", newId(), { { "name", "  " } }) },
        { "payment of a negative amount",
            syncRecord("customerPayment", "create", newId(),
                { { "partyId", newId() }, { "amount", "-5" }, { "paymentMethod", "cash" },
                    { "paidOn", "2026-03-02" } }) },
        { "shift without a start", syncRecord("shift", "create", newId(), { { "cashierId", "x" } }) },
        { "record of another shop",
            syncRecord("customer", "create", newId(), { { "name", "Ama" }, { "businessId", otherShop } }) },
    };
    // All the cases and one good sale go in a single push, so refusals are per record and the good
    // sale still applies.
    QJsonArray batch;
    for (const Case& c : cases)
        batch.append(c.record);
    const QJsonObject fine = syncRecord("sale", "create", newId(), good);
    batch.append(fine);
    const auto results = push(batch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject r = results.value(c.record.value("outboxId").toString());
        EXPECT_FALSE(r.value("success").toBool());
        EXPECT_FALSE(r.value("message").toString().isEmpty());
    }
    EXPECT_TRUE(results.value(fine.value("outboxId").toString()).value("success").toBool());
    // Only the good sale took 1 off the 10.
    EXPECT_EQ(stockOf(rice), "9");
    const QJsonObject pulled = pullAll();
    EXPECT_EQ(pulled.value("sales").toArray().size(), 1);
    // No customer or shift was created, including the customer whose payload claims otherShop's
    // businessId.
    EXPECT_EQ(pulled.value("customers").toArray().size(), 0);
    EXPECT_EQ(pulled.value("shifts").toArray().size(), 0);
}

TEST_P(SyncRoutesTest, ARecordWhoseReferentHasNotArrivedIsRetriedUntilItHas)
{
    const QString rice = addProduct("Royal Rice 5kg", "10");
    const QString saleId = newId();
    const QString customerId = newId();
    const QString paymentId = newId();
    // The void names a sale not yet pushed, the payment names a customer not yet created, and the
    // movement names a product that never exists.
    const QJsonObject voidRecord = syncRecord(
        "sale", "update", saleId, { { "reason", "Rung up twice" }, { "voidedAt", "2026-03-02T12:00:00.000Z" } });
    const QJsonObject payment = syncRecord("customerPayment", "create", paymentId,
        { { "partyId", customerId }, { "amount", "100" }, { "paymentMethod", "momo" }, { "paidOn", "2026-03-02" } });
    const QJsonObject unknownProduct = syncRecord("stockMovement", "create", newId(),
        { { "productId", newId() }, { "type", "restock" }, { "quantityChange", "5" } });
    QString message;
    for (const QJsonObject& early : { voidRecord, payment, unknownProduct }) {
        // Each one is refused with a message rather than dropped, so the till can push it again.
        EXPECT_FALSE(pushOne(early, {}, &message)) << early.value("entity").toString().toStdString();
        EXPECT_FALSE(message.isEmpty());
    }

    ASSERT_TRUE(pushOne(syncRecord("customer", "create", customerId, { { "name", "Ama Mensah" } })));
    ASSERT_TRUE(
        pushOne(syncRecord("sale", "create", saleId, sale({ { rice, "4", "40.00" } }, "40.00", "credit", customerId))));
    // A credit sale of 4 at 10.00 puts 40.00 on the customer's balance.
    EXPECT_EQ(balanceOf(customerId), "40.00");
    // Now that the sale exists, the void applies: the 4 go back to stock and the 40.00 comes off
    // the balance.
    EXPECT_TRUE(pushOne(voidRecord));
    EXPECT_TRUE(pushOne(payment));
    EXPECT_TRUE(pushOne(payment));
    EXPECT_EQ(stockOf(rice), "10");
    // The payment of 100, pushed twice, counts once: 0.00 - 100 = -100.00.
    EXPECT_EQ(balanceOf(customerId), "-100.00");
    const QJsonObject deletion = syncRecord("customerPayment", "delete", paymentId, {});
    // Deleting the payment twice restores the balance once, to 0.00. The record stays in the feed,
    // marked with deletedAt.
    EXPECT_TRUE(pushOne(deletion));
    EXPECT_TRUE(pushOne(deletion));
    EXPECT_EQ(balanceOf(customerId), "0.00");
    EXPECT_FALSE(find(pullAll().value("customerPayments").toArray(), paymentId).value("deletedAt").isNull());
}

TEST_P(SyncRoutesTest, AnotherShopsIdsAndAnotherShopsBatchAreRefused)
{
    const QString rice = addProduct("Royal Rice 5kg", "10");
    const QString saleId = newId();
    ASSERT_TRUE(pushOne(syncRecord("sale", "create", saleId, sale({ { rice, "1", "10.00" } }, "10.00"))));

    QString message;
    // The same sale id under the stranger's token is refused, since that id already belongs to
    // shop.
    EXPECT_FALSE(
        pushOne(syncRecord("sale", "create", saleId, sale({ { rice, "1", "10.00" } }, "10.00")), stranger, &message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(pushOne(syncRecord("sale", "update", saleId, { { "reason", "Not yours" } }), stranger));
    EXPECT_FALSE(pushOne(syncRecord("product", "update", rice, product(rice, "Stolen rice")), stranger));

    // A cycle that outlived a change of sign-in carries the old shop's id.
    const Reply reply = cloud->client().post(QStringLiteral("/sync"),
        QJsonObject { { "businessId", shop },
            { "records", QJsonArray { syncRecord("customer", "create", newId(), { { "name", "Kofi" } }) } } },
        stranger);
    ASSERT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.object().value("results").toArray().at(0).toObject().value("success").toBool());

    // Rice shows only the owner's sale of 1, and the stranger's void left the sale completed.
    EXPECT_EQ(stockOf(rice), "9");
    EXPECT_EQ(find(pullAll().value("sales").toArray(), saleId).value("status").toString(), "completed");
    // The refused customer did not land in the stranger's own shop either.
    EXPECT_TRUE(pullAll({}, 500, nullptr, stranger).value("customers").toArray().isEmpty());
}

TEST_P(SyncRoutesTest, ReturnsAndVoidsFromTwoTillsPutBackAtMostWhatWasSoldAndAreFlagged)
{
    const QString rice = addProduct("Royal Rice 5kg", "10");
    const QString customerId = newId();
    ASSERT_TRUE(pushOne(syncRecord("customer", "create", customerId, { { "name", "Ama Mensah" } })));
    const QString saleId = newId();
    const Line line { rice, "3", "30.00" };
    // A credit sale of 3 from 10 leaves stock at 7 and the balance at 30.00.
    ASSERT_TRUE(pushOne(syncRecord("sale", "create", saleId, sale({ line }, "30.00", "credit", customerId))));
    EXPECT_EQ(stockOf(rice), "7");
    EXPECT_EQ(balanceOf(customerId), "30.00");

    // Each call builds a return note with a fresh note id and one line against the sale's only
    // item.
    const auto returnOf = [&](const QString& quantity, const QString& at) {
        const QString noteId = newId();
        return std::pair { noteId,
            syncRecord("saleReturn", "create", noteId,
                { { "saleId", saleId }, { "reason", "Damaged bag" }, { "createdAt", at },
                    { "lines",
                        QJsonArray { QJsonObject { { "id", newId() }, { "stockMovementId", newId() },
                            { "saleItemId", line.itemId }, { "quantity", quantity } } } } }) };
    };
    // Till A takes 2 back, till B (offline) takes 2 back too: only 1 more was sold.
    const auto [first, fromA] = returnOf("2", "2026-03-03T09:00:00.000Z");
    const auto [second, fromB] = returnOf("2", "2026-03-03T09:05:00.000Z");
    ASSERT_TRUE(pushOne(fromA));
    ASSERT_TRUE(pushOne(fromB));
    // B asks for 2 but only 1 is left unreturned. Stock goes back to 10 (7 + 2 + 1) and the
    // balance to 0.00 (30 - 20 - 10), and the repeat of B changes nothing.
    ASSERT_TRUE(pushOne(fromB));
    EXPECT_EQ(stockOf(rice), "10");
    EXPECT_EQ(balanceOf(customerId), "0.00");
    const QJsonObject note = find(pullAll().value("sales").toArray(), first);
    EXPECT_EQ(note.value("returnOfId").toString(), saleId);
    // The note is stored as a negative sale: total -20 and quantity -2 for A's 2 returned at
    // 10.00.
    EXPECT_EQ(note.value("total").toString(), "-20");
    EXPECT_EQ(note.value("items").toArray().at(0).toObject().value("quantity").toString(), "-2");

    // A void recorded on a third till after all that puts nothing more back.
    ASSERT_TRUE(pushOne(syncRecord("sale", "update", saleId, { { "reason", "Wrong customer" } })));
    EXPECT_EQ(stockOf(rice), "10");
    EXPECT_EQ(balanceOf(customerId), "0.00");

    const auto returns = activity("sale.returned");
    ASSERT_EQ(returns.size(), 2);
    EXPECT_FALSE(returns[0].second);
    // Only the second return, which asked for more than was left, is flagged.
    EXPECT_TRUE(returns[1].second) << returns[1].first.toStdString();
    const auto voids = activity("sale.voided");
    ASSERT_EQ(voids.size(), 1);
    EXPECT_TRUE(voids[0].second);
}

TEST_P(SyncRoutesTest, TheReceiptsTaxAndCostAreKeptAndFiguresThatDoNotAddUpAreFlagged)
{
    const QString rice = addProduct("Royal Rice 5kg", "10");
    struct Case {
        const char* name;
        const char* taxTotal;
        const char* vat;
        bool flagged;
    };
    // The VAT line either matches taxTotal 1.50 or does not; only the mismatch should be flagged.
    const Case cases[] = { { "adds up", "1.50", "1.50", false }, { "taxes do not add up", "1.50", "9.99", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject s = sale({ { rice, "1", "10.00" } }, "10.00");
        QJsonArray items = s.value("items").toArray();
        QJsonObject item = items.at(0).toObject();
        item.insert("taxExempt", false);
        // A cost sent with the item is kept instead of the product's 8.00.
        item.insert("unitCostAtSale", "6.50");
        items[0] = item;
        s.insert("items", items);
        s.insert("taxBase", "8.50");
        s.insert("taxTotal", c.taxTotal);
        s.insert("taxes",
            QJsonArray { QJsonObject { { "componentId", "vat" }, { "name", "VAT" }, { "rate", "15" },
                { "basis", "on_base" }, { "amount", c.vat } } });
        const QString saleId = newId();
        ASSERT_TRUE(pushOne(syncRecord("sale", "create", saleId, s)));
        const QJsonObject stored = find(pullAll().value("sales").toArray(), saleId);
        EXPECT_EQ(stored.value("taxBase").toString(), "8.50");
        // taxTotal is stored as sent, even when the VAT line says 9.99: the mismatch is flagged,
        // not corrected.
        EXPECT_EQ(stored.value("taxTotal").toString(), "1.50");
        EXPECT_EQ(stored.value("taxes").toArray().at(0).toObject().value("amount").toString(), c.vat);
        EXPECT_EQ(stored.value("items").toArray().at(0).toObject().value("unitCostAtSale").toString(), "6.50");
    }
    const auto flagged = activity("sale.completed");
    // Two sales left a single sale.completed entry, and it is flagged, so the sale whose figures
    // add up wrote no entry.
    ASSERT_EQ(flagged.size(), 1);
    EXPECT_TRUE(flagged[0].second);
}

TEST_P(SyncRoutesTest, RolesDecideWhatIsRefusedAndWhatIsFlagged)
{
    const QString rice = addProduct("Royal Rice 5kg", "10");
    QString message;
    const QString id = newId();
    EXPECT_FALSE(pushOne(syncRecord("product", "create", id, product(id, "Cashier's product")), cashier, &message));
    EXPECT_EQ(message, "Adding and editing products is not part of your role");

    // A cashier's stock change already happened in the shop: applied, and flagged.
    const QString movementId = newId();
    // The cashier's damage of 3 is applied despite the role, taking stock from 10 to 7. Its
    // summary names the quantity, product, type and reason.
    EXPECT_TRUE(pushOne(syncRecord("stockMovement", "create", movementId,
                            { { "id", movementId }, { "productId", rice }, { "type", "damage" },
                                { "quantityChange", "-3" }, { "reason", "damaged" } }),
        cashier));
    EXPECT_EQ(stockOf(rice), "7");
    const auto adjusted = activity("stock.adjusted");
    ASSERT_EQ(adjusted.size(), 1);
    EXPECT_EQ(adjusted[0].first, "Took 3 off Royal Rice 5kg (damage): damaged");
    EXPECT_TRUE(adjusted[0].second);
}

TEST_P(SyncRoutesTest, AVoidIsTrustedAsApprovedOnlyWhenTheApproverMayApproveIt)
{
    const QString rice = addProduct("Royal Rice 5kg", "10");
    struct Case {
        const char* name;
        QString approvedById;
        bool flagged;
    };
    const Case cases[] = {
        { "no approval", QString(), true },
        { "the owner approved", ownerId, false },
        { "someone of another shop", strangerId, true },
        { "the cashier approving themself", cashierId, true },
        { "an id nobody has", newId(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString saleId = newId();
        // For each case, the cashier pushes a sale of 1 and then voids it.
        ASSERT_TRUE(pushOne(syncRecord("sale", "create", saleId, sale({ { rice, "1", "10.00" } }, "10.00")), cashier));
        QJsonObject payload { { "reason", "Rung up twice" }, { "voidedAt", "2026-03-02T12:00:00.000Z" } };
        // Only the owner case carries a signed proof; the other cases name an approver with no
        // proof.
        if (c.approvedById == ownerId) {
            approveAsOwner(payload, vq::approval::kSaleVoided, saleId, cashierId);
            payload.insert("askedById", cashierId);
        } else if (!c.approvedById.isEmpty()) {
            payload.insert("approvedById", c.approvedById);
            payload.insert("askedById", cashierId);
        }
        // The void is applied in every case; only the flag and the recorded approver differ.
        EXPECT_TRUE(pushOne(syncRecord("sale", "update", saleId, payload), cashier)) << "a void already happened";
        auto db = cloud->context().db().acquire();
        const auto rows = db->exec(QStringLiteral("SELECT flagged, approved_by_id FROM activity_log WHERE business_id "
                                                  "= ? AND action = 'sale.voided' AND summary LIKE ?"),
            { shop, QStringLiteral("%") + saleId.right(6).toUpper() + QStringLiteral("%") });
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.first().flag(u"flagged"), c.flagged);
        // approved_by_id is set exactly when the void is not flagged.
        EXPECT_EQ(rows.first().optText(u"approved_by_id").has_value(), !c.flagged);
    }
    // Five sales of 1, each voided, leave stock back at 10.
    EXPECT_EQ(stockOf(rice), "10");
}

TEST_P(SyncRoutesTest, ShiftsOpenOnceAndCloseOnce)
{
    const QString shiftId = newId();
    const QJsonObject start = syncRecord("shift", "create", shiftId,
        { { "cashierId", ownerId }, { "loginAt", "2026-03-02T08:00:00.000Z" }, { "openingFloat", "200" } });
    const QJsonObject end = syncRecord("shift", "update", shiftId, { { "logoutAt", "2026-03-02T17:00:00.000Z" } });
    // The end arrives first and is refused, so the till keeps it to retry.
    EXPECT_FALSE(pushOne(end)) << "the end before the start waits";
    EXPECT_TRUE(pushOne(start));
    EXPECT_TRUE(pushOne(start));
    EXPECT_TRUE(pushOne(end));
    // A second end with a later time is accepted, but the first logoutAt is kept.
    EXPECT_TRUE(pushOne(syncRecord("shift", "update", shiftId, { { "logoutAt", "2026-03-02T18:00:00.000Z" } })));
    const QJsonArray shifts = pullAll().value("shifts").toArray();
    ASSERT_EQ(shifts.size(), 1);
    EXPECT_EQ(shifts.at(0).toObject().value("logoutAt").toString(), "2026-03-02T17:00:00.000Z");
    EXPECT_EQ(shifts.at(0).toObject().value("openingFloat").toString(), "200");
}

TEST_P(SyncRoutesTest, PagesOfAPullHoldEveryChangeOnceAndALaterPullOnlyWhatChanged)
{
    QStringList customers;
    QJsonArray batch;
    // 37 customers go in one push, then a product and 5 sales of it.
    for (int i = 0; i < 37; ++i) {
        customers << newId();
        batch.append(
            syncRecord("customer", "create", customers.last(), { { "name", QStringLiteral("Customer %1").arg(i) } }));
    }
    push(batch);
    const QString rice = addProduct("Royal Rice 5kg", "10");
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pushOne(syncRecord("sale", "create", newId(), sale({ { rice, "1", "10.00" } }, "10.00"))));

    int pages = 0;
    // With 4 per page and 43 records of these kinds alone, the pull needs more than 10 pages.
    const QJsonObject all = pullAll({}, 4, &pages);
    EXPECT_GT(pages, 10);
    EXPECT_EQ(all.value("customers").toArray().size(), 37);
    EXPECT_EQ(all.value("sales").toArray().size(), 5);
    // The product was created and then changed by each of the 5 sales, yet it appears once.
    EXPECT_EQ(all.value("products").toArray().size(), 1) << "a product changed many times is sent once";
    QSet<QString> seen;
    for (const QJsonValue& c : all.value("customers").toArray())
        seen.insert(c.toObject().value("id").toString());
    EXPECT_EQ(seen.size(), 37);

    const QString since = all.value("syncedAt").toString();
    cloud->advance(1000);
    // After cloud->advance, a pull from the last syncedAt with nothing changed has no customers.
    EXPECT_TRUE(pullAll(since).value("customers").toArray().isEmpty());
    ASSERT_TRUE(pushOne(syncRecord("customer", "update", customers[3], { { "name", "Renamed" } })));
    const QJsonObject later = pullAll(since);
    ASSERT_EQ(later.value("customers").toArray().size(), 1);
    EXPECT_EQ(later.value("customers").toArray().at(0).toObject().value("name").toString(), "Renamed");
    // The sales made before since do not come back.
    EXPECT_TRUE(later.value("sales").toArray().isEmpty());
    // A `since` this service never handed out reads everything rather than guessing.
    EXPECT_EQ(pullAll(QStringLiteral("2099-01-01T00:00:00.000Z")).value("customers").toArray().size(), 37);

    // A cursor the service cannot read answers 400 with a message rather than an empty page.
    const Reply bad = cloud->client().get(QStringLiteral("/sync?cursor=1.2.x"), owner);
    EXPECT_EQ(bad.status, 400);
    EXPECT_FALSE(bad.message().isEmpty());
}

TEST_P(SyncRoutesTest, APullNeverMissesAChangeCommittedWhileItWasReading)
{
    const QString first = pullAll().value("syncedAt").toString();
    cloud->advance(10);
    // A writer holds its change number but has not committed when the pull reads.
    auto writer = cloud->context().db().acquire();
    sql::Transaction tx(*writer);
    // The writer takes a change number and inserts a customer under it inside an open transaction,
    // so the number is taken but the row is not yet committed.
    const qint64 change = sync::nextChange(*writer, shop);
    const QString customerId = newId();
    writer->exec(QStringLiteral("INSERT INTO customers (id, business_id, record, change_seq) VALUES (?, ?, ?, ?)"),
        { customerId, shop, QStringLiteral("{\"id\":\"%1\",\"name\":\"Late\",\"balance\":\"0.00\"}").arg(customerId),
            change });
    // The pull runs on another thread while the transaction is open. The 300 ms sleep gives it
    // time to read before the commit.
    auto during = std::async(std::launch::async, [&] { return pullAll(first); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tx.commit();
    const QJsonObject middle = during.get();
    cloud->advance(10);
    const QJsonObject after = pullAll(middle.value("syncedAt").toString());
    // The customer may show in the pull that overlapped the commit or in the one after it, but it
    // must show in one. A syncedAt that moved past the uncommitted change would lose it.
    const int seen = int(middle.value("customers").toArray().size() + after.value("customers").toArray().size());
    EXPECT_GE(seen, 1) << "the customer committed during the pull reaches the device";
}

TEST_P(SyncRoutesTest, AnUnreadableOrOversizedPushAnswersWithASentenceAndChangesNothing)
{
    struct Case {
        const char* name;
        QByteArray body;
        int status;
    };
    // A 2 MiB outbox id makes the body too large, and 1001 empty records are too many; both answer
    // 413.
    const QByteArray huge = "{\"records\":[{\"outboxId\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}]}";
    QByteArray manyRecords = "{\"records\":[";
    for (int i = 0; i < 1001; ++i)
        manyRecords += (i ? "," : "") + QByteArray("{}");
    manyRecords += "]}";
    const Case cases[] = {
        { "not JSON", "{\"records\": [", 400 },
        { "a list instead of an object", "[]", 400 },
        { "records that are not a list", "{\"records\": {}}", 400 },
        { "a body over the size limit", huge, 413 },
        { "too many records", manyRecords, 413 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // send posts raw bytes, so malformed JSON reaches the service unchanged.
        const Reply reply = cloud->client().send("POST", QStringLiteral("/sync"), c.body, owner);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_FALSE(reply.message().isEmpty());
    }
    const QJsonObject pulled = pullAll();
    // No case wrote anything of any kind.
    for (const char* kind : { "products", "sales", "customers", "stockMovements" })
        EXPECT_TRUE(pulled.value(kind).toArray().isEmpty()) << kind;
}

// The worked example of a return: A 60.00 and B 40.00 with 10.00 off, the default taxes
// as the till stored them. The service's check runs the till's own refund rule.
TEST_P(SyncRoutesTest, AReturnKeepsTheTillsCreditNoteAndFlagsOnlyADifferenceFromTheSharedRule)
{
    const QString a = addProduct("Milo tin", "10");
    const QString b = addProduct("Bread", "10");
    struct Case {
        const char* name;
        const char* total; // handed over; empty: an older till that sends none
        const char* vat;
        const char* keptTotal;
        bool flagged;
    };
    // The sale is 60.00 + 40.00 with 10.00 off, totalling 90.00, with taxBase 75.00 and taxTotal
    // 15.00. B is 40 of the 100 subtotal, so 0.4 of each figure gives -36, -30 and -6. VAT is
    // 11.24 × 0.4 = 4.496, kept as -4.5.
    const Case cases[] = {
        { "as the rule gives it", "-36", "-4.5", "-36", false },
        { "a cent more than the rule", "-36.01", "-4.5", "-36.01", true },
        { "from a till that sends no money", "", "", "-36", false },
    };
    int minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case returns at its own minute, so the last sale.returned entry belongs to the
        // current case.
        const QString returnedAt = QStringLiteral("2026-03-03T09:%1:00.000Z").arg(++minute, 2, 10, QLatin1Char('0'));
        const Line lineA { a, "1", "60.00" };
        const Line lineB { b, "1", "40.00" };
        QJsonObject s = sale({ lineA, lineB }, "90.00");
        s.insert("subtotal", "100.00");
        s.insert("discount", "10.00");
        s.insert("taxBase", "75.00");
        s.insert("taxTotal", "15.00");
        QJsonArray taxes;
        for (const auto& [name, amount] :
            { std::pair { "NHIL", "1.88" }, std::pair { "GETFund", "1.88" }, std::pair { "VAT", "11.24" } })
            taxes.append(QJsonObject { { "componentId", QString::fromLatin1(name).toLower() }, { "name", name },
                { "rate", "2.5" }, { "basis", "on_base" }, { "amount", amount } });
        s.insert("taxes", taxes);
        const QString saleId = newId();
        ASSERT_TRUE(pushOne(syncRecord("sale", "create", saleId, s)));

        const QString noteId = newId();
        QJsonObject line { { "id", newId() }, { "stockMovementId", newId() }, { "saleItemId", lineB.itemId },
            { "quantity", "1" } };
        QJsonObject payload { { "saleId", saleId }, { "reason", "Stale bread" }, { "createdAt", returnedAt },
            { "cashierId", ownerId } };
        // An empty total stands for an older till: no money fields at all, and the service fills
        // them in.
        if (*c.total) {
            // The line total is sent without its sign, so "-36.01" becomes "36.01"; the stored
            // line total is negative.
            line.insert("lineTotal", QString::fromLatin1(c.total).mid(1));
            payload.insert("total", c.total);
            payload.insert("taxBase", "-30");
            payload.insert("taxTotal", "-6");
            QJsonArray noteTaxes;
            for (const auto& [name, amount] :
                { std::pair { "NHIL", "-0.75" }, std::pair { "GETFund", "-0.75" }, std::pair { "VAT", c.vat } })
                noteTaxes.append(QJsonObject { { "name", name }, { "rate", "2.5" }, { "amount", amount } });
            payload.insert("taxes", noteTaxes);
        }
        payload.insert("lines", QJsonArray { line });
        // Pushed with the cashier's token, though the payload names the owner as cashierId.
        ASSERT_TRUE(pushOne(syncRecord("saleReturn", "create", noteId, payload), cashier));

        const QJsonObject note = find(pullAll().value("sales").toArray(), noteId);
        // The till's figure is kept even when it is a cent off; only the flag shows the
        // difference.
        EXPECT_EQ(note.value("total").toString(), c.keptTotal);
        EXPECT_EQ(note.value("taxBase").toString(), "-30");
        EXPECT_EQ(note.value("taxTotal").toString(), "-6");
        // In every case, including the one that sent no money, VAT is stored as -4.5.
        EXPECT_EQ(note.value("taxes").toArray().at(2).toObject().value("amount").toString(), "-4.5");
        EXPECT_EQ(note.value("items").toArray().at(0).toObject().value("lineTotal").toString(), c.keptTotal);
        // Booked to the owner who took it back, though the cashier's sign-in pushed it.
        EXPECT_EQ(note.value("cashierId").toString(), ownerId);
        const auto returns = activity("sale.returned");
        ASSERT_FALSE(returns.isEmpty());
        EXPECT_EQ(returns.last().second, c.flagged) << returns.last().first.toStdString();
    }
}

TEST_P(SyncRoutesTest, AVoidWritesTheTillsMovementIdsAndIsBookedToWhoVoided)
{
    const QString soap = addProduct("Soap", "20");
    const QString sponge = addProduct("Sponge", "20");
    // The set is 2 soap and 1 sponge. Selling 2 sets takes 4 soap, so 20 - 4 = 16.
    const QString set = addProduct("Wash set", "0",
        QJsonArray { QJsonObject { { "productId", soap }, { "quantity", 2 } },
            QJsonObject { { "productId", sponge }, { "quantity", 1 } } });
    const QString rice = addProduct("Royal Rice 5kg", "10");
    const Line setLine { set, "2", "20.00" };
    const Line riceLine { rice, "1", "10.00" };
    const QString saleId = newId();
    ASSERT_TRUE(pushOne(syncRecord("sale", "create", saleId, sale({ setLine, riceLine }, "30.00"))));
    ASSERT_EQ(stockOf(soap), "16");

    const QString setMovement = newId();
    const QString riceMovement = newId();
    // The void names the cashier as voider and gives a till movement id for each sale line. The
    // owner's approval is signed as asked by the cashier, and the owner's token pushes it.
    QJsonObject payload { { "reason", "Rung up twice" }, { "voidedAt", "2026-03-02T12:00:00.000Z" },
        { "voidedById", cashierId },
        { "lines",
            QJsonArray { QJsonObject { { "saleItemId", setLine.itemId }, { "stockMovementId", setMovement } },
                QJsonObject { { "saleItemId", riceLine.itemId }, { "stockMovementId", riceMovement } } } } };
    approveAsOwner(payload, vq::approval::kSaleVoided, saleId, cashierId);
    const QJsonObject voidRecord = syncRecord("sale", "update", saleId, payload);
    ASSERT_TRUE(pushOne(voidRecord));
    ASSERT_TRUE(pushOne(voidRecord)) << "a repeated push changes nothing";
    EXPECT_EQ(stockOf(soap), "20");
    EXPECT_EQ(stockOf(sponge), "20");
    EXPECT_EQ(stockOf(rice), "10");

    const QJsonObject pulled = pullAll();
    const QJsonArray movements = pulled.value("stockMovements").toArray();
    // The set line's id goes to its first part (soap, +4), the sponge part (+2) takes
    // partId(setMovement, 1), and rice gets +1. Each movement is booked to the cashier who voided.
    for (const auto& [id, product, change] : { std::tuple { setMovement, soap, "4" },
             std::tuple { partId(setMovement, 1), sponge, "2" }, std::tuple { riceMovement, rice, "1" } }) {
        const QJsonObject m = find(movements, id);
        EXPECT_EQ(m.value("productId").toString(), product) << id.toStdString();
        EXPECT_EQ(m.value("quantityChange").toString(), change);
        EXPECT_EQ(m.value("createdById").toString(), cashierId);
    }
    int voidMovements = 0;
    for (const QJsonValue& m : movements)
        voidMovements += m.toObject().value("reason").toString().startsWith("Voided sale") ? 1 : 0;
    // Three movements mark the void, one per set part and one for rice, even though the record was
    // pushed twice.
    EXPECT_EQ(voidMovements, 3) << "each void shows once in the stock history";
    const QJsonObject stored = find(pulled.value("sales").toArray(), saleId);
    EXPECT_EQ(stored.value("status").toString(), "voided");
    EXPECT_EQ(stored.value("voidedById").toString(), cashierId);

    auto c = cloud->context().db().acquire();
    const auto rows = c->exec(QStringLiteral("SELECT actor_id, approved_by_id, flagged FROM activity_log WHERE "
                                             "business_id = ? AND action = 'sale.voided'"),
        { shop });
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().text(u"actor_id"), cashierId);
    EXPECT_EQ(rows.first().text(u"approved_by_id"), ownerId);
    EXPECT_FALSE(rows.first().flag(u"flagged")) << "a cashier's void approved by the owner is within the rules";
}

TEST_P(SyncRoutesTest, AnActorWhoIsNotAMemberOfTheShopIsNeverWrittenOnItsRecords)
{
    const QString rice = addProduct("Royal Rice 5kg", "10");
    const Line line { rice, "2", "20.00" };
    const QString saleId = newId();
    ASSERT_TRUE(pushOne(syncRecord("sale", "create", saleId, sale({ line }, "20.00"))));
    // The void names the stranger, who is no member of shop, so the sale records the owner who
    // pushed it.
    ASSERT_TRUE(pushOne(syncRecord("sale", "update", saleId,
        { { "reason", "Rung up twice" }, { "voidedById", strangerId }, { "voidedAt", "2026-03-02T12:00:00.000Z" } })));
    EXPECT_EQ(find(pullAll().value("sales").toArray(), saleId).value("voidedById").toString(), ownerId);

    // A shift names its cashier when they are a member of the shop, else whoever pushes it.
    struct ShiftCase {
        const char* name;
        QString named;
        QString bookedTo;
    };
    // A member is kept as the shift's cashier. A stranger or a made-up id is replaced by whoever
    // pushed, here the owner.
    for (const ShiftCase& c : { ShiftCase { "someone of another shop", strangerId, ownerId },
             ShiftCase { "an id the till made up", QStringLiteral("nobody"), ownerId },
             ShiftCase { "a member of the shop", cashierId, cashierId } }) {
        SCOPED_TRACE(c.name);
        const QString shiftId = newId();
        ASSERT_TRUE(pushOne(syncRecord(
            "shift", "create", shiftId, { { "cashierId", c.named }, { "loginAt", "2026-03-02T08:00:00.000Z" } })));
        EXPECT_EQ(find(pullAll().value("shifts").toArray(), shiftId).value("cashierId").toString(), c.bookedTo);
        auto db = cloud->context().db().acquire();
        // The shifts table is checked as well as the pull, so the stored column holds no
        // non-member id.
        const auto rows = db->exec(QStringLiteral("SELECT cashier_id FROM shifts WHERE id = ?"), { shiftId });
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.first().text(u"cashier_id"), c.bookedTo);
    }
}

// Every test of the fixture runs on each backend allBackends() gives, named by backendName.
INSTANTIATE_TEST_SUITE_P(Stores, SyncRoutesTest, allBackends(), backendName);
