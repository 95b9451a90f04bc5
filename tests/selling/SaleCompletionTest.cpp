/*
 * Tests of completeSale against a TillDb fixture. Each test seeds products, customers or branch
 * rows with put and putRecord, builds a SaleRequest with the item and request helpers, and sells
 * it through sell, which fixes the clock at kNow and hands out numbered ids from the fixture's
 * Ids. It then reads back stock, movements, the returned records and the outbox entry. Refused
 * sales are caught by refusal as their UserError sentence, and snapshot is compared before and
 * after to show that a refusal wrote nothing to any table.
 */
#include "TillFixture.h"

#include "DeviceRecords.h"
#include "Money.h"
#include "SaleCompletion.h"
#include "UserError.h"

#include <QJsonDocument>

using namespace vq;
using namespace vq::till;
using vq::test::D;
using vq::test::ProductSpec;

namespace {

// A fixed instant with milliseconds; sell's default clock parses it with Qt::ISODateWithMs, so
// every stored createdAt can be compared to this exact string.
const QString kNow = QStringLiteral("2026-03-31T10:15:00.123Z");

// Ids 00000000-0000-4000-8000-000000000001, ...2, ... in the order they are asked for: the
// sale first, then per item its movement and the item.
struct Ids {
    // Counts the ids handed out so far; the discount test sets it back to 0 so that each case's
    // sale again gets the id ending in 1.
    int next = 0;
    // The counter is padded to 12 decimal digits with zeros, so the third call returns
    // 00000000-0000-4000-8000-000000000003.
    QString operator()() { return QStringLiteral("00000000-0000-4000-8000-%1").arg(++next, 12, 10, QLatin1Char('0')); }
};

// Unless lineTotal is given, the line total is quantity times price rounded to money, e.g. "2" at
// "45.00" gives 90.00; passing lineTotal lets a test state a discounted line such as 81.00.
SaleRequestItem item(const char* productId, const char* quantity, const char* price, const char* unit = "piece",
    const char* lineTotal = nullptr)
{
    SaleRequestItem i;
    i.productId = QString::fromLatin1(productId);
    i.quantity = D(quantity);
    i.unit = QString::fromLatin1(unit);
    i.unitPriceAtSale = D(price);
    i.lineTotal = lineTotal ? D(lineTotal) : (i.quantity * i.unitPriceAtSale).roundMoney();
    return i;
}

SaleRequest request(QList<SaleRequestItem> items, const char* discount = "0.00")
{
    SaleRequest r;
    r.businessId = QStringLiteral("b1");
    r.cashierId = QStringLiteral("cashier-1");
    r.items = items;
    Decimal subtotal;
    for (const SaleRequestItem& i : items)
        subtotal += (i.quantity * i.unitPriceAtSale).roundMoney();
    r.subtotal = subtotal.roundMoney();
    r.discount = D(discount);
    r.total = (r.subtotal - r.discount).roundMoney();
    return r;
}

class CompleteSale : public test::TillDb {
protected:
    // Only options the test left empty are filled in, so a test can supply its own clock or id
    // maker while keeping the rest.
    CompletedSale sell(const SaleRequest& r, CompletionOptions options = {})
    {
        if (!options.clock)
            options.clock = [] { return QDateTime::fromString(kNow, Qt::ISODateWithMs); };
        if (!options.makeId)
            options.makeId = std::ref(ids);
        return completeSale(*db, r, options);
    }

    // Returns "(sold)" when no UserError is thrown, so a sale that should have been refused fails
    // the comparison with the expected sentence; other exception types are not caught here.
    QString refusal(const SaleRequest& r)
    {
        try {
            sell(r);
        } catch (const UserError& error) {
            return error.sentence();
        }
        return QStringLiteral("(sold)");
    }

    QList<QJsonObject> movements() const { return db->forBusiness("b1").all(Table::StockMovements); }
    QList<QJsonObject> outbox() const { return db->forBusiness("b1").all(Table::Outbox); }

    // Every record of every table, to show that a failure changed nothing.
    QByteArray snapshot() const
    {
        QByteArray out;
        for (Table table : allTables())
            for (const QJsonObject& record : db->reader().all(table))
                out += tableName(table).toUtf8() + ' ' + QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
        return out;
    }

    // Customers carry a business id of b1 so forBusiness("b1") finds them; the balance is a money
    // string that credit sales add to.
    void putCustomer(const char* id, const char* name, const char* balance)
    {
        putRecord(Table::Customers,
            QJsonObject { { "id", id }, { "businessId", "b1" }, { "name", name }, { "phone", "0241234567" },
                { "balance", balance }, { "createdAt", kNow }, { "updatedAt", kNow } });
    }

    // Shared by every sell in a test, so a second sale continues the numbering where the first
    // stopped.
    Ids ids;
};

// Two cartons of 24 take 48 pieces off a stock of 100, leaving 52, in a single movement of -48.
// The sale item still records quantity 2 with unit carton.
TEST_F(CompleteSale, ACartonTakesItsPiecesOffInOneMovement)
{
    put({ { .id = "cola", .name = "Cola", .price = "120.00", .stock = "100", .unit = "carton", .unitsPerCase = 24 } });
    const CompletedSale sale = sell(request({ item("cola", "2", "120.00", "carton") }));
    EXPECT_EQ(stockOf("cola"), "52");
    const auto moved = movements();
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0].value("quantityChange").toString(), "-48");
    EXPECT_EQ(moved[0].value("type").toString(), "sale");
    EXPECT_EQ(moved[0].value("createdById").toString(), "cashier-1");
    EXPECT_EQ(moved[0].value("createdAt").toString(), kNow);
    EXPECT_TRUE(moved[0].value("branchId").isNull()) << "sale movements leave the branch to the sale";
    EXPECT_TRUE(moved[0].value("reason").isNull());
    ASSERT_EQ(sale.items.size(), 1);
    EXPECT_EQ(sale.items[0].value("quantity").toString(), "2");
    EXPECT_EQ(sale.items[0].value("unitType").toString(), "carton");
}

// Three sets whose parts are 2 of a and 1 of b take 6 of a (20 → 14) and 3 of b (20 → 17); the
// set's own stock stays 0 and gets no movement of its own.
TEST_F(CompleteSale, ASetTakesEachPartUnderDerivedMovementIds)
{
    put({ { .id = "a", .name = "A", .stock = "20" }, { .id = "b", .name = "B", .stock = "20" },
        { .id = "set", .name = "Gift set", .price = "50.00", .stock = "0", .parts = { { "a", 2 }, { "b", 1 } } } });
    sell(request({ item("set", "3", "50.00") }));
    EXPECT_EQ(stockOf("a"), "14");
    EXPECT_EQ(stockOf("b"), "17");
    EXPECT_EQ(stockOf("set"), "0");
    QMap<QString, QJsonObject> byProduct;
    for (const QJsonObject& m : movements())
        byProduct.insert(m.value("productId").toString(), m);
    ASSERT_EQ(byProduct.size(), 2);
    // The line's movement id is the second id asked for (after the sale's).
    EXPECT_EQ(byProduct["a"].value("id").toString(), "00000000-0000-4000-8000-000000000002");
    EXPECT_EQ(byProduct["a"].value("quantityChange").toString(), "-6");
    EXPECT_EQ(byProduct["b"].value("id").toString(), "00000000-0000-4000-8000-000000000003");
    EXPECT_EQ(byProduct["b"].value("quantityChange").toString(), "-3");
    const QJsonObject payload = outbox().constFirst().value("payload").toObject();
    EXPECT_EQ(payload.value("items").toArray()[0].toObject().value("stockMovementId").toString(),
        "00000000-0000-4000-8000-000000000002");
}

// With 1 at the east branch, selling 2 of Sugar is refused with the branch message and leaves the
// database unchanged, even though the device holds 10.
TEST_F(CompleteSale, BranchRowsAreCheckedAndChangedButNeverCreated)
{
    put({ { .id = "x", .name = "Sugar", .stock = "10" }, { .id = "y", .name = "Salt", .stock = "10" } });
    putRecord(Table::BranchStock,
        QJsonObject {
            { "branchId", "east" }, { "productId", "x" }, { "businessId", "b1" }, { "quantityInStock", "1" } });
    SaleRequest r = request({ item("x", "2", "10.00") });
    r.branchId = QStringLiteral("east");
    const QByteArray before = snapshot();
    EXPECT_EQ(refusal(r), "Not enough stock for \"Sugar\" at this branch");
    EXPECT_EQ(snapshot(), before);

    // No row for Salt at this branch: only the device's stock moves.
    SaleRequest salt = request({ item("y", "2", "10.00") });
    salt.branchId = QStringLiteral("east");
    // Device stock drops from 10 to 8, and branchStockOf still reports "(none)" afterwards.
    sell(salt);
    EXPECT_EQ(stockOf("y"), "8");
    EXPECT_EQ(branchStockOf("east", "y"), "(none)");

    SaleRequest one = request({ item("x", "1", "10.00") });
    one.branchId = QStringLiteral("east");
    // Selling exactly the branch's 1 is allowed and brings the branch row to 0 while the device
    // stock goes from 10 to 9.
    sell(one);
    EXPECT_EQ(branchStockOf("east", "x"), "0");
    EXPECT_EQ(stockOf("x"), "9");
}

// The balance starts at 0.00, becomes 150.00 after one credit sale of 150.00 and 300.00 after the
// second. The sale takes customerName from the customer record.
TEST_F(CompleteSale, ACreditSaleRaisesTheCustomersBalance)
{
    put({ { .id = "rice", .name = "Rice", .price = "150.00" } });
    putCustomer("c1", "Esi Boateng", "0.00");
    SaleRequest r = request({ item("rice", "1", "150.00") });
    r.paymentMethod = PaymentMethod::Credit;
    r.creditCustomerId = QStringLiteral("c1");
    const CompletedSale sale = sell(r);
    const auto customer = db->forBusiness("b1").get(Table::Customers, "c1");
    EXPECT_EQ(customer->value("balance").toString(), "150.00");
    EXPECT_EQ(sale.sale.value("customerName").toString(), "Esi Boateng");
    EXPECT_EQ(sale.sale.value("customerId").toString(), "c1");
    EXPECT_EQ(sale.sale.value("paymentMethod").toString(), "credit");
    const QJsonObject payload = outbox().constFirst().value("payload").toObject();
    EXPECT_EQ(payload.value("customerId").toString(), "c1");
    EXPECT_FALSE(payload.contains("customerName")) << "a credit customer's name is not sent";

    // A second credit sale adds to what is owed.
    sell(r);
    EXPECT_EQ(db->forBusiness("b1").get(Table::Customers, "c1")->value("balance").toString(), "300.00");
}

// Gross 90.00 + 15.00 = 105.00 less 10.50 gives a total of 94.50, which is split into taxBase
// 78.75 and taxTotal 15.75 (78.75 + 15.75 = 94.50); the three tax lines are checked by their name
// and amount.
TEST_F(CompleteSale, TaxIsStoredFromTheDiscountedTotal)
{
    put({ { .id = "milo", .name = "Milo", .price = "45.00" }, { .id = "bread", .name = "Bread", .price = "15.00" },
        { .id = "egg", .name = "Egg", .price = "2.00", .taxExempt = true } });
    TaxSettings tax = defaultTaxSettings();
    tax.enabled = true;

    // Whole sale 10%: items keep their gross, the sale total is discounted, tax is on 94.50.
    SaleRequest whole = request({ item("milo", "2", "45.00"), item("bread", "1", "15.00") }, "10.50");
    whole.tax = tax;
    const CompletedSale sale = sell(whole);
    EXPECT_EQ(sale.items[0].value("lineTotal").toString(), "90.00");
    EXPECT_EQ(sale.sale.value("total").toString(), "94.50");
    EXPECT_EQ(sale.sale.value("taxBase").toString(), "78.75");
    EXPECT_EQ(sale.sale.value("taxTotal").toString(), "15.75");
    const QJsonArray taxes = sale.sale.value("taxes").toArray();
    ASSERT_EQ(taxes.size(), 3);
    EXPECT_EQ(taxes[0].toObject().value("name").toString(), "NHIL");
    EXPECT_EQ(taxes[0].toObject().value("amount").toString(), "1.97");
    EXPECT_EQ(taxes[2].toObject().value("amount").toString(), "11.81");

    // Every line exempt: nothing to break out.
    SaleRequest eggs = request({ item("egg", "6", "2.00") });
    eggs.tax = tax;
    const CompletedSale exempt = sell(eggs);
    EXPECT_EQ(exempt.sale.value("taxBase").toString(), "0.00");
    EXPECT_EQ(exempt.sale.value("taxTotal").toString(), "0.00");
    EXPECT_TRUE(exempt.sale.value("taxes").toArray().isEmpty());
    EXPECT_TRUE(exempt.items[0].value("taxExempt").toBool());
}

// Tax is left at the request's default here, so taxBase and taxTotal are 0.00 and taxes is empty;
// the subtotal is 2×44.00 + 1×40.00 = 128.00.
TEST_F(CompleteSale, TheStoredRecordsAndTheOutboxPayloadExactly)
{
    put({ { .id = "oil", .name = "Oil", .price = "45.00", .cost = "38.50", .tiers = { { "2", "44.00" } } },
        { .id = "milo", .name = "Milo", .price = "45.00", .cost = "30.00" } });
    SaleRequest r = request({ item("oil", "2", "44.00"), item("milo", "1", "40.00") });
    r.items[0].bulkPrice = true;
    r.items[1].askingPrice = D("45.00");
    r.branchId = QStringLiteral("east");
    r.shiftId = QStringLiteral("shift-9");
    r.customerName = QStringLiteral("Kojo");
    r.paymentMethod = PaymentMethod::Momo;
    const CompletedSale sale = sell(r);

    // Ids follow the order they are asked for: the sale is 1, oil's movement 2 and item 3, milo's
    // movement 4 and item 5. customerId and syncedAt are stored as JSON null, not left out.
    const QJsonObject expectedSale { { "id", "00000000-0000-4000-8000-000000000001" }, { "businessId", "b1" },
        { "cashierId", "cashier-1" }, { "shiftId", "shift-9" }, { "branchId", "east" }, { "subtotal", "128.00" },
        { "discount", "0.00" }, { "total", "128.00" }, { "customerName", "Kojo" }, { "customerId", QJsonValue::Null },
        { "taxBase", "0.00" }, { "taxTotal", "0.00" }, { "taxes", QJsonArray {} }, { "paymentMethod", "momo" },
        { "status", "completed" }, { "syncedAt", QJsonValue::Null }, { "createdAt", kNow } };
    EXPECT_EQ(test::show(sale.sale), test::show(expectedSale));
    EXPECT_EQ(test::show(*db->forBusiness("b1").get(Table::Sales, expectedSale.value("id"))), test::show(expectedSale));

    // unitCostAtSale is copied from the product's cost of 38.50; askingPrice is null on the oil
    // line because only milo's line set it.
    const QJsonObject expectedItem { { "id", "00000000-0000-4000-8000-000000000003" },
        { "saleId", "00000000-0000-4000-8000-000000000001" }, { "productId", "oil" }, { "quantity", "2" },
        { "unitPriceAtSale", "44.00" }, { "unitType", "piece" }, { "lineTotal", "88.00" }, { "taxExempt", false },
        { "unitCostAtSale", "38.50" }, { "askingPrice", QJsonValue::Null }, { "bulkPrice", true } };
    EXPECT_EQ(test::show(sale.items[0]), test::show(expectedItem));
    EXPECT_EQ(sale.items[1].value("askingPrice").toString(), "45.00");
    EXPECT_EQ(db->reader().where(Table::SaleItems, u"saleId", expectedSale.value("id")).size(), 2);

    const auto entries = outbox();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("entity").toString(), "sale");
    EXPECT_EQ(entries[0].value("entityId").toString(), "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(entries[0].value("operation").toString(), "create");
    EXPECT_EQ(entries[0].value("synced").toInt(-1), 0);
    EXPECT_EQ(entries[0].value("createdAt").toString(), kNow);
    // The payload holds the request's fields rather than the stored records: bulkPrice appears
    // only on oil, askingPrice only on milo, and customerId, taxes and status are left out.
    const QJsonObject expectedPayload {
        { "items",
            QJsonArray {
                QJsonObject { { "productId", "oil" }, { "quantity", "2" }, { "unit", "piece" },
                    { "unitPriceAtSale", "44.00" }, { "lineTotal", "88.00" }, { "bulkPrice", true },
                    { "id", "00000000-0000-4000-8000-000000000003" },
                    { "stockMovementId", "00000000-0000-4000-8000-000000000002" } },
                QJsonObject { { "productId", "milo" }, { "quantity", "1" }, { "unit", "piece" },
                    { "unitPriceAtSale", "40.00" }, { "lineTotal", "40.00" }, { "askingPrice", "45.00" },
                    { "id", "00000000-0000-4000-8000-000000000005" },
                    { "stockMovementId", "00000000-0000-4000-8000-000000000004" } },
            } },
        { "subtotal", "128.00" }, { "discount", "0.00" }, { "total", "128.00" }, { "paymentMethod", "momo" },
        { "cashierId", "cashier-1" }, { "createdAt", kNow }, { "shiftId", "shift-9" }, { "customerName", "Kojo" },
        { "branchId", "east" }
    };
    EXPECT_EQ(test::show(entries[0].value("payload").toObject()), test::show(expectedPayload));
}

// Every case must fail with its own sentence and leave the snapshot exactly as before, whichever
// line the problem is on.
TEST_F(CompleteSale, AFailureAnywhereLeavesTheDatabaseAsItWas)
{
    put({ { .id = "a", .name = "Apples", .stock = "5" }, { .id = "b", .name = "Bananas", .stock = "1" },
        { .id = "crate", .name = "Crate", .stock = "100", .unit = "crate" },
        { .id = "set", .name = "Fruit box", .stock = "0", .parts = { { "a", 1 }, { "ghost", 1 } } } });
    putCustomer("c1", "Esi", "10.00");
    SaleRequest credit = request({ item("a", "1", "10.00"), item("b", "1", "10.00") });
    credit.paymentMethod = PaymentMethod::Credit;
    credit.creditCustomerId = QStringLiteral("nobody");

    struct Case {
        const char* name;
        SaleRequest request;
        QString message;
    };
    const QList<Case> cases = {
        { "missing product after a good line", request({ item("a", "1", "10.00"), item("zzz", "1", "1.00") }),
            "This product isn't available on this device yet: zzz" },
        { "not enough stock on the second line", request({ item("a", "2", "10.00"), item("b", "2", "10.00") }),
            "Not enough stock for \"Bananas\"" },
        { "the same product twice past its stock", request({ item("a", "3", "10.00"), item("a", "3", "10.00") }),
            "Not enough stock for \"Apples\"" },
        { "a crate without its size", request({ item("crate", "1", "10.00", "crate") }),
            "unitsPerCase is required for a \"crate\"-unit product" },
        { "a set part missing", request({ item("a", "1", "10.00"), item("set", "1", "10.00") }),
            "A part of \"Fruit box\" is not on this device yet" },
        { "a credit customer missing", credit,
            "That customer is not on this device yet. Pick another, or add them again." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = snapshot();
        EXPECT_EQ(refusal(c.request), c.message);
        EXPECT_EQ(snapshot(), before);
    }
    // And the same lines that are possible still sell afterwards.
    SaleRequest fine = request({ item("a", "1", "10.00"), item("b", "1", "10.00") });
    fine.paymentMethod = PaymentMethod::Credit;
    fine.creditCustomerId = QStringLiteral("c1");
    // After all the refusals, a credit sale of one Apple and one Banana still sells: a goes 5 → 4,
    // b 1 → 0, and c1's balance 10.00 + 20.00 = 30.00.
    sell(fine);
    EXPECT_EQ(stockOf("a"), "4");
    EXPECT_EQ(stockOf("b"), "0");
    EXPECT_EQ(db->forBusiness("b1").get(Table::Customers, "c1")->value("balance").toString(), "30.00");
}

// A product stored under business b2 is reported as not on the device, with the same sentence as
// an id that does not exist.
TEST_F(CompleteSale, AnotherBusinessesProductIsNotSold)
{
    QJsonObject theirs = ProductSpec { .id = "theirs", .name = "Theirs" }.record();
    theirs.insert("businessId", "b2");
    putRecord(Table::Products, theirs);
    const QByteArray before = snapshot();
    EXPECT_EQ(
        refusal(request({ item("theirs", "1", "10.00") })), "This product isn't available on this device yet: theirs");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CompleteSale, AnApprovedDiscountIsSignedAndRecordedInALocalShop)
{
    put({ { .id = "milo", .name = "Milo", .price = "45.00" }, { .id = "bread", .name = "Bread", .price = "15.00" } });
    SaleRequest r = request({ item("milo", "2", "45.00", "piece", "81.00"), item("bread", "1", "15.00") }, "9.00");
    r.approval = Approver { QStringLiteral("manager-1"), QStringLiteral("Ama"), QStringLiteral("cred-7"),
        QString(QStringLiteral("4f")).repeated(32) };

    struct Case {
        const char* name;
        bool local;
        bool withApproval;
        bool recorderThrows;
        int recorded;
    };
    // An activity is recorded only for a local shop with an approval; when the recorder throws,
    // the sale still completes and outboxQueued is still called.
    const Case cases[] = {
        { "local with approval", true, true, false, 1 },
        { "cloud shop", false, true, false, 0 },
        { "no approval", true, false, false, 0 },
        { "recorder fails", true, true, true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<SaleActivity> recorded;
        CompletionOptions options;
        options.localShop = c.local;
        options.recordActivity = [&](const SaleActivity& activity) {
            recorded.append(activity);
            if (c.recorderThrows)
                throw std::runtime_error("disk full");
        };
        bool told = false;
        options.outboxQueued = [&] { told = true; };
        // Restarting the ids and clearing the outbox gives every case the same sale id, and lets
        // constFirst read this case's own outbox entry.
        ids.next = 0;
        db->transaction([&](LocalDatabase::Tx& tx) { tx.clear(Table::Outbox); });
        SaleRequest sale = r;
        if (!c.withApproval)
            sale.approval.reset();
        const CompletedSale done = sell(sale, options);
        EXPECT_TRUE(told);
        ASSERT_EQ(recorded.size(), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(recorded[0].action, "sale.discounted");
            // The amount and percent come from the request's 9.00 discount.
            EXPECT_EQ(recorded[0].summary, QStringLiteral("Gave \u20B59.00 (10%) off INV-000001"));
            EXPECT_EQ(recorded[0].actorId, "cashier-1");
            EXPECT_EQ(recorded[0].approvedById.value_or(""), "manager-1");
            EXPECT_EQ(recorded[0].createdAt, kNow);
        }
        EXPECT_TRUE(db->forBusiness("b1").get(Table::Sales, done.sale.value("id")).has_value());
        const QJsonObject payload = outbox().constFirst().value("payload").toObject();
        if (c.withApproval) {
            EXPECT_EQ(payload.value("approvedById").toString(), "manager-1");
            EXPECT_EQ(payload.value("approvalCredentialId").toString(), "cred-7");
            // The signature is compared as a fixed hex string, so any change in the signed input
            // or key changes this expectation.
            EXPECT_EQ(payload.value("approvalSignature").toString(),
                "3da45516c511e36fdac31e827345c17dfc191def8426f1e978c0c6d7c92bc6b3");
        } else {
            EXPECT_FALSE(payload.contains("approvedById"));
        }
        // askedById and taxTotal are never part of this payload, with or without an approval.
        EXPECT_FALSE(payload.contains("askedById"));
        EXPECT_FALSE(payload.contains("taxTotal"));
    }
}

// Without a credential id or secret, only approvedById is sent; the credential and signature keys
// are left out entirely rather than sent as null.
TEST_F(CompleteSale, AnApprovalWithoutACredentialIsSentUnsigned)
{
    put({ { .id = "milo", .name = "Milo", .price = "45.00" } });
    SaleRequest r = request({ item("milo", "1", "45.00", "piece", "40.50") }, "4.50");
    r.approval = Approver { QStringLiteral("manager-1"), QStringLiteral("Ama"), std::nullopt, std::nullopt };
    sell(r);
    const QJsonObject payload = outbox().constFirst().value("payload").toObject();
    EXPECT_EQ(payload.value("approvedById").toString(), "manager-1");
    EXPECT_FALSE(payload.contains("approvalCredentialId"));
    EXPECT_FALSE(payload.contains("approvalSignature"));
}

} // namespace
