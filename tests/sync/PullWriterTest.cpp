/*
 * Tests writePulledPage, which stores one page of records pulled from the service into a
 * business's device database. The tests cover which fields a stored sale keeps, when lastSyncedAt
 * moves, which malformed records are left out, which records a waiting outbox entry shields from
 * the pulled copy, and what the written count includes. Each test seeds a DeviceDb with put and
 * queue, writes a page, and reads rows back with get.
 */
#include "PullWriter.h"
#include "SyncTestSupport.h"

using namespace vq;
using vq::test::DeviceDb;
using vq::test::jsonOf;

namespace {

QJsonObject product(const char* id, const char* name, const char* stock)
{
    return QJsonObject { { "id", id }, { "businessId", "b1" }, { "name", name }, { "quantityInStock", stock },
        { "isLowStock", false }, { "createdAt", "2026-12-01T08:00:00.000Z" } };
}

// A sale shaped as the service returns it: one item without an id, a field the device does not
// keep, and a taxes list. The item gets id "<sale id>-i1", and customerId is set only when given.
QJsonObject pulledSale(const char* id, const char* status, const char* customerId = nullptr)
{
    QJsonObject sale = jsonOf(R"({"cashierId":"u1","shiftId":null,"branchId":"br1","taxBase":"84.15",
        "taxTotal":"15.85","taxes":[{"componentId":"vat","name":"VAT","rate":"15","basis":"84.15","amount":"12.62"}],
        "subtotal":"100.00","discount":"0.00","total":"100.00","paymentMethod":"cash",
        "syncedAt":"2026-12-13T10:00:05.000Z","createdAt":"2026-12-13T10:00:00.000Z",
        "serverOnlyField":"dropped","items":[{"productId":"p1","quantity":"2","unitPrice":"50.00"}]})");
    sale.insert("id", id);
    sale.insert("status", status);
    if (customerId)
        sale.insert("customerId", customerId);
    QJsonArray items;
    QJsonObject item = sale.value("items").toArray().at(0).toObject();
    item.insert("id", QString::fromLatin1(id) + "-i1");
    items.append(item);
    sale.insert("items", items);
    return sale;
}

} // namespace

TEST(PullWriter, StoresExactlyTheSaleFieldsAndItsItems)
{
    DeviceDb d;
    const QJsonObject page { { "sales", QJsonArray { pulledSale("s1", "completed") } },
        { "syncedAt", "2026-12-13T10:00:06.000Z" } };
    // The sale counts as written; its item goes to SaleItems and is not counted.
    const auto written = sync::writePulledPage(d.db(), "b1", page, true);
    EXPECT_EQ(written.pulled, 1);
    const QJsonObject sale = *d.get(Table::Sales, "s1");
    // The keys match exactly: serverOnlyField and items are gone, businessId is added, and fields
    // the page lacks, such as customerName and the void fields, are present as null.
    EXPECT_EQ(sale.keys(),
        (QStringList { "branchId", "businessId", "cashierId", "createdAt", "customerId", "customerName", "discount",
            "id", "paymentMethod", "returnOfId", "returnReason", "shiftId", "status", "subtotal", "syncedAt",
            "taxBase", "taxTotal", "taxes", "total", "voidReason", "voidedAt", "voidedById" }));
    EXPECT_TRUE(sale.value("customerName").isNull());
    EXPECT_TRUE(sale.value("voidedAt").isNull());
    EXPECT_TRUE(sale.value("voidedById").isNull());
    EXPECT_EQ(sale.value("taxTotal").toString(), "15.85");
    EXPECT_EQ(sale.value("taxes").toArray().size(), 1);
    const QJsonObject item = *d.get(Table::SaleItems, "s1-i1");
    EXPECT_EQ(item.value("saleId").toString(), "s1");
    // Passing true marks this as the last page, so its syncedAt becomes the business's
    // lastSyncedAt.
    EXPECT_EQ(sync::lastSyncedAt(d.db().reader(), "b1"), "2026-12-13T10:00:06.000Z");

    // A sale without taxes from an older service still reads as a list.
    QJsonObject old = pulledSale("s2", "completed");
    old.remove("taxes");
    EXPECT_EQ(sync::storedSale(old, "b1").value("taxes").toArray().size(), 0);
}

TEST(PullWriter, OnlyTheLastPageMovesLastSyncedAt)
{
    DeviceDb d;
    QJsonObject page { { "products", QJsonArray { product("p1", "Milo", "5") } },
        { "syncedAt", "2026-12-13T10:00:00.000Z" } };
    // A page that is not the last still writes its records but leaves lastSyncedAt empty.
    sync::writePulledPage(d.db(), "b1", page, false);
    EXPECT_EQ(sync::lastSyncedAt(d.db().reader(), "b1"), "");
    EXPECT_TRUE(d.get(Table::Products, "p1").has_value());
    sync::writePulledPage(d.db(), "b1", page, true);
    EXPECT_EQ(sync::lastSyncedAt(d.db().reader(), "b1"), "2026-12-13T10:00:00.000Z");
}

TEST(PullWriter, RecordsWithoutUsableKeysAreLeftOutAndTheRestStands)
{
    DeviceDb d;
    QJsonObject listId = product("p2", "Bad", "1");
    listId.insert("id", QJsonArray { 1, 2 });
    // Only p1 is written. A product with an array id, a product that is not an object, a movement
    // with no id and a branch row whose branchId is an array are all skipped, and skipping them
    // does not stop the rest.
    const QJsonObject page {
        { "products", QJsonArray { product("p1", "Milo", "5"), listId, QJsonValue("not a record") } },
        { "stockMovements", QJsonArray { QJsonObject { { "productId", "p1" } } } },
        { "branchStock", QJsonArray { QJsonObject { { "branchId", QJsonArray { 1 } }, { "productId", "p1" } } } },
        { "syncedAt", "2026-12-13T10:00:00.000Z" },
    };
    const auto written = sync::writePulledPage(d.db(), "b1", page, true);
    EXPECT_EQ(written.pulled, 1);
    EXPECT_TRUE(d.get(Table::Products, "p1").has_value());
    EXPECT_EQ(d.db().forBusiness("b1").count(Table::StockMovements), 0);
    EXPECT_EQ(d.db().forBusiness("b1").count(Table::BranchStock), 0);
}

// Each row: what waits in the outbox, and which pulled records must then keep the
// device's copy.
struct ProtectCase {
    const char* name;
    const char* entity;
    const char* operation;
    const char* entityId;
    const char* payload;
    // Expected after the pull:
    bool saleS1Kept; // the device's copy of sale s1 (status "voided") stands
    bool customerC1Kept; // customer c1 keeps balance "70.00"
    bool productP1Skipped; // the device's product p1 (name "Milo local") stands
    bool stockP1Kept; // p1 keeps quantity "3"
    bool branchRowP1Kept; // branch stock of p1 stays "3"
};

class PullProtection : public ::testing::TestWithParam<ProtectCase> { };

TEST_P(PullProtection, WaitingChangesAreNotOverwritten)
{
    const ProtectCase& c = GetParam();
    DeviceDb d;
    // The device's state before the pull: stock 3, balance 70, sale s1 voided for c1, and a
    // payment pay0 of c1 deleted on the device.
    d.put(Table::Products, product("p1", "Milo local", "3"));
    d.put(Table::BranchStock, jsonOf(R"({"branchId":"br1","productId":"p1","businessId":"b1","quantityInStock":"3"})"));
    d.put(Table::Customers, jsonOf(R"({"id":"c1","businessId":"b1","name":"Ama","balance":"70.00"})"));
    QJsonObject localSale = sync::storedSale(pulledSale("s1", "voided", "c1"), "b1");
    d.put(Table::Sales, localSale);
    d.put(Table::SaleItems, jsonOf(R"({"id":"s1-i1","saleId":"s1","productId":"p1","quantity":"2"})"));
    d.put(Table::CustomerPayments,
        jsonOf(R"({"id":"pay0","businessId":"b1","partyId":"c1","amount":"30.00","deletedAt":"2026-12-13T10:30:00.000Z"})"));
    if (*c.entity)
        d.queue(c.entity, c.entityId, c.operation, jsonOf(c.payload));

    // The pulled page disagrees with each of these, and its branch row has no businessId.
    const QJsonObject page {
        { "products", QJsonArray { product("p1", "Milo cloud", "9") } },
        { "sales", QJsonArray { pulledSale("s1", "completed", "c1") } },
        { "customers", QJsonArray { jsonOf(R"({"id":"c1","businessId":"b1","name":"Ama","balance":"100.00"})") } },
        { "branchStock",
            QJsonArray { jsonOf(R"({"branchId":"br1","productId":"p1","quantityInStock":"9"})") } },
        { "syncedAt", "2026-12-13T11:00:00.000Z" },
    };
    sync::writePulledPage(d.db(), "b1", page, true);

    EXPECT_EQ(d.get(Table::Sales, "s1")->value("status").toString(), c.saleS1Kept ? "voided" : "completed");
    EXPECT_EQ(d.get(Table::Customers, "c1")->value("balance").toString(), c.customerC1Kept ? "70.00" : "100.00");
    const QJsonObject p1 = *d.get(Table::Products, "p1");
    EXPECT_EQ(p1.value("name").toString(), c.productP1Skipped ? "Milo local" : "Milo cloud");
    EXPECT_EQ(p1.value("quantityInStock").toString(), c.stockP1Kept ? "3" : "9");
    EXPECT_EQ(d.get(Table::BranchStock, QJsonArray { "br1", "p1" })->value("quantityInStock").toString(),
        c.branchRowP1Kept ? "3" : "9");
    // The branch row carries business b1 whether it was written from the page or kept.
    EXPECT_EQ(d.get(Table::BranchStock, QJsonArray { "br1", "p1" })->value("businessId").toString(), "b1");
}

// A waiting sale update or return protects the sale, its customer and its products' stock. A
// credit sale protects its customer and its items' stock. A payment, a payment delete and a
// customer edit protect only the customer. A product edit keeps the whole local product and its
// stock. A stock movement keeps only the stock, so the pulled name still lands. A product delete
// protects nothing.
INSTANTIATE_TEST_SUITE_P(Cases, PullProtection,
    ::testing::Values(
        ProtectCase { "nothing_waiting", "", "", "", "{}", false, false, false, false, false },
        // A void not yet sent: the sale, its customer's balance and the stock it put back.
        ProtectCase { "void_waiting", "sale", "update", "s1", R"({"reason":"wrong item"})", true, true, false, true, true },
        ProtectCase { "credit_sale_waiting", "sale", "create", "s9",
            R"({"customerId":"c1","items":[{"productId":"p1","quantity":"1"}]})", false, true, false, true, true },
        ProtectCase { "payment_waiting", "customerPayment", "create", "pay1", R"({"partyId":"c1","amount":"30.00"})",
            false, true, false, false, false },
        // A delete carries no payload: its customer is found from the payment on the device.
        ProtectCase { "payment_delete_waiting", "customerPayment", "delete", "pay0", "{}", false, true, false, false, false },
        ProtectCase { "customer_edit_waiting", "customer", "update", "c1", R"({"name":"Ama"})", false, true, false, false, false },
        ProtectCase { "return_waiting", "saleReturn", "create", "cn1",
            R"({"saleId":"s1","lines":[{"saleItemId":"s1-i1","quantity":"1"}]})", true, true, false, true, true },
        ProtectCase { "product_edit_waiting", "product", "update", "p1", R"({"id":"p1","name":"Milo local"})", false,
            false, true, true, true },
        ProtectCase { "product_delete_waiting", "product", "delete", "p1", R"({"id":"p1"})", false, false, false, false, false },
        ProtectCase { "movement_waiting", "stockMovement", "create", "m1", R"({"productId":"p1","quantityChange":"-6"})",
            false, false, false, true, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PullWriter, ProductWithWaitingStockButNoLocalCopyIsWrittenAsPulled)
{
    DeviceDb d;
    d.queue("stockMovement", "m1", "create", jsonOf(R"({"productId":"p7"})"));
    sync::writePulledPage(d.db(), "b1",
        QJsonObject { { "products", QJsonArray { product("p7", "Sugar", "4") } }, { "syncedAt", "t" } }, true);
    // The waiting movement has no local product to keep, so the pulled quantity 4 is stored.
    EXPECT_EQ(d.get(Table::Products, "p7")->value("quantityInStock").toString(), "4");
}

TEST(PullWriter, CountsWhatItWroteAndNotItemsOrBranchRows)
{
    DeviceDb d;
    d.queue("shift", "sh1", "update", jsonOf(R"({"logoutAt":"x"})"));
    const QJsonObject page {
        { "products", QJsonArray { product("p1", "Milo", "5"), product("p2", "Sugar", "1") } },
        { "stockMovements", QJsonArray { jsonOf(R"({"id":"m1","productId":"p1","quantityChange":"5"})") } },
        { "sales", QJsonArray { pulledSale("s1", "completed") } },
        { "shifts", QJsonArray { jsonOf(R"({"id":"sh1","cashierId":"u1"})"), jsonOf(R"({"id":"sh2","cashierId":"u1"})") } },
        { "customerPayments", QJsonArray { jsonOf(R"({"id":"pay1","partyId":"c1","amount":"5.00"})") } },
        { "branchPrices", QJsonArray { jsonOf(R"({"branchId":"br1","productId":"p1","sellingPrice":"6.00"})") } },
        { "syncedAt", "2026-12-13T11:00:00.000Z" },
    };
    const auto written = sync::writePulledPage(d.db(), "b1", page, true);
    // The count is 2 products, 1 movement, 1 sale, 1 shift and 1 payment. Sale items and branch
    // prices are written but not counted, and sh1 is skipped because an update to it is waiting.
    EXPECT_EQ(written.pulled, 2 + 1 + 1 + 1 + 1); // sh1 is protected
    // sh1 had no local copy, so skipping it leaves no row at all.
    EXPECT_FALSE(d.get(Table::Shifts, "sh1").has_value());
    EXPECT_EQ(d.get(Table::Shifts, "sh2")->value("businessId").toString(), "b1");
    EXPECT_EQ(d.get(Table::BranchPrices, QJsonArray { "br1", "p1" })->value("businessId").toString(), "b1");
    EXPECT_EQ(d.db().forBusiness("b1").count(Table::CustomerPayments), 1);
}
