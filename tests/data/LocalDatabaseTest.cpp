/*
 * Exercises LocalDatabase through gtest. Each fixture opens a fresh database on a temporary file
 * through TempDatabase, writes through transaction() with a Tx, and checks the results through
 * reader() or forBusiness(). Where the file itself matters, a test calls reopen() or opens a
 * second raw SQLite connection. The cases cover exact round trips, index look-ups and ranges, bulk
 * writes and deletes, business scoping, picture bytes, rollback and savepoint nesting, lock
 * waiting, table names and the storage folder. Programming mistakes are expected to surface as
 * DatabaseError, while other exceptions thrown inside a transaction reach the caller unchanged.
 */
#include "DataTestSupport.h"

#include <QJsonArray>
#include <QStandardPaths>

#include <thread>

using namespace vq;
using vq::test::idsOf;
using vq::test::json;
using vq::test::show;

namespace {

// Shares one suite name for the single-database tests; TempDatabase::SetUp has already opened db
// before each test body runs.
class LocalDatabaseTest : public vq::test::TempDatabase { };

// A user-facing failure of feature code, thrown inside a transaction.
struct ShopError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --- Round trips ---------------------------------------------------------------------

struct RoundTripCase {
    // Also becomes the instance's name through the generator at the instantiation, so it may only
    // hold letters, digits and underscores.
    const char* name;
    Table table;
    // JSON text parsed with json(); bad JSON adds a test failure and yields an empty object, which
    // would then fail the key check.
    const char* record;
    const char* key; // JSON of the key to read back with
};

// Combines the temporary-database fixture with a parameter, so every RoundTripCase starts from its
// own empty file.
class RoundTrip : public vq::test::TempDatabase, public ::testing::WithParamInterface<RoundTripCase> { };

TEST_P(RoundTrip, everyFieldComesBackExactlyAfterReopening)
{
    const RoundTripCase& c = GetParam();
    const QJsonObject record = json(c.record);
    // The key text is wrapped in brackets, because QJsonDocument only parses an object or array at
    // top level; element 0 then yields a scalar or array key, e.g. 42 becomes the number 42 and
    // ["br1","p1"] a compound key.
    const QJsonValue key = QJsonDocument::fromJson(QByteArray("[") + c.key + "]").array().at(0);

    db->transaction([&](LocalDatabase::Tx& tx) { tx.put(c.table, record); });
    // Checked once on the open connection and again after reopen, so a record that reads back
    // right in memory but not from the file still fails.
    ASSERT_EQ(db->reader().get(c.table, key), record);

    reopen();
    const auto stored = db->reader().get(c.table, key);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, record) << show(*stored);
}

// The cases probe exact JSON survival: non-ASCII text, escapes, nulls and deep nesting; numbers at
// the edge of double precision; a compound key; a record without businessId; and a numeric primary
// key.
INSTANTIATE_TEST_SUITE_P(Records, RoundTrip,
    ::testing::Values(RoundTripCase { "productWithNesting", Table::Products,
                          R"({"id":"p1","businessId":"b1","name":"Milo 400g ₵ “tin”","sellingPrice":"25.50",
                          "barcode":"6001234567890","sku":"MILO-400","createdAt":"2024-05-01T08:00:00.000Z",
                          "isSet":false,"trackStock":true,"lowestPrice":null,"unitsPerCase":12,
                          "bulkPrices":[{"minQuantity":"10","price":"24.00"},{"minQuantity":"50","price":"23.00"}],
                          "setParts":[],"meta":{"tags":["drink","hot"],"nested":{"deep":[1,2.5,-3,[true,null]]}},
                          "note":"line one\nline \"two\"\t\\ end","emoji":"🛒"})",
                          R"("p1")" },
        RoundTripCase { "largeNumbers", Table::DevicePins,
            R"({"userId":"u1","businessId":"b1","pinHash":"ab","failedAttempts":0,
                          "lockedUntil":1714550400123,"big":9007199254740993,"tiny":1e-300,"neg":-0.1})",
            R"("u1")" },
        RoundTripCase { "compoundKey", Table::BranchStock,
            R"({"branchId":"br1","productId":"p1","businessId":"b1","quantity":"12","updatedAt":"x"})",
            R"(["br1","p1"])" },
        RoundTripCase { "deviceSessionWithoutBusiness", Table::DeviceSessions,
            R"({"userId":"u9","user":{"id":"u9","role":"cashier"},"access":{"permissions":["sales.sell"]}})",
            R"("u9")" },
        RoundTripCase { "numericKey", Table::Users, R"({"id":42,"businessId":"b1","name":"Ama"})", "42" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalDatabaseTest, missingFieldsStayAbsentAndAPutReplacesTheWholeRecord)
{
    db->transaction([&](LocalDatabase::Tx& tx) {
        // The second put below leaves out barcode and colour, so the checks that follow require a
        // put to replace the stored record rather than merge with it.
        tx.put(Table::Products, json(R"({"id":"p1","businessId":"b1","barcode":"111","colour":"red"})"));
    });
    db->transaction(
        [&](LocalDatabase::Tx& tx) { tx.put(Table::Products, json(R"({"id":"p1","businessId":"b1","sku":"S-1"})")); });
    const QJsonObject stored = *db->reader().get(Table::Products, "p1");
    EXPECT_FALSE(stored.contains("colour"));
    EXPECT_FALSE(stored.contains("barcode"));
    EXPECT_FALSE(stored.contains("createdAt"));
    // The index follows the record: the old barcode no longer finds it, the new SKU does.
    EXPECT_TRUE(db->reader().where(Table::Products, u"barcode", "111").isEmpty());
    EXPECT_EQ(idsOf(db->reader().where(Table::Products, u"sku", "S-1")), QStringList { "p1" });
    // Still one record, because the second put overwrote key p1 instead of adding a row.
    EXPECT_EQ(db->reader().count(Table::Products), 1);
}

TEST_F(LocalDatabaseTest, aRecordWithoutAValidKeyIsRefusedAndItsTransactionRolledBack)
{
    // Each record lacks a usable id: it is absent, null, a boolean or an object. Only strings,
    // numbers and arrays serve as keys in the round-trip cases.
    const char* badRecords[] = {
        R"({"businessId":"b1"})",
        R"({"id":null,"businessId":"b1"})",
        R"({"id":true})",
        R"({"id":{"x":1}})",
    };
    for (const char* bad : badRecords) {
        EXPECT_THROW(db->transaction([&](LocalDatabase::Tx& tx) {
            // The valid record goes first, so the final count of zero proves that the whole
            // transaction rolled back, not just that the bad record was skipped.
            tx.put(Table::Products, json(R"({"id":"ok","businessId":"b1"})"));
            tx.put(Table::Products, json(bad));
        }),
            DatabaseError)
            << bad;
    }
    EXPECT_THROW(db->transaction([&](LocalDatabase::Tx& tx) {
        // Compound-key table: the key needs both branchId and productId, and productId is absent
        // here.
        tx.put(Table::BranchStock, json(R"({"branchId":"br1","businessId":"b1"})"));
    }),
        DatabaseError);
    EXPECT_EQ(db->reader().count(Table::Products), 0);
    EXPECT_EQ(db->reader().count(Table::BranchStock), 0);
}

// --- Look-ups ------------------------------------------------------------------------

class Lookups : public vq::test::TempDatabase {
protected:
    // Calls the base SetUp first so db exists. s5 has no createdAt, so it falls outside every
    // createdAt range. The synced values in Outbox mix the number 0, the number 1, false and the
    // text "0" to test how keys are typed.
    void SetUp() override
    {
        TempDatabase::SetUp();
        db->transaction([&](LocalDatabase::Tx& tx) {
            tx.putMany(Table::Sales,
                {
                    json(R"({"id":"s1","businessId":"b1","cashierId":"c1","createdAt":"2024-05-01T08:00:00.000Z"})"),
                    json(R"({"id":"s2","businessId":"b1","cashierId":"c2","createdAt":"2024-05-01T12:00:00.000Z"})"),
                    json(R"({"id":"s3","businessId":"b1","cashierId":"c1","createdAt":"2024-05-02T09:30:00.000Z"})"),
                    json(R"({"id":"s4","businessId":"b2","cashierId":"c1","createdAt":"2024-05-02T10:00:00.000Z"})"),
                    json(R"({"id":"s5","businessId":"b1","cashierId":"c3"})"),
                });
            tx.putMany(Table::ActivityLog,
                {
                    json(R"({"id":"a1","businessId":"b1","createdAt":"2024-05-01T08:00:00.000Z"})"),
                    json(R"({"id":"a2","businessId":"b1","createdAt":"2024-05-03T08:00:00.000Z"})"),
                    json(R"({"id":"a3","businessId":"b2","createdAt":"2024-05-02T08:00:00.000Z"})"),
                    json(R"({"id":"a4","businessId":"b1","createdAt":"2024-05-02T08:00:00.000Z"})"),
                });
            tx.putMany(Table::Outbox,
                {
                    json(R"({"id":"o1","businessId":"b1","entity":"sale","synced":0,"createdAt":"1"})"),
                    json(R"({"id":"o2","businessId":"b1","entity":"product","synced":1,"createdAt":"2"})"),
                    json(R"({"id":"o3","businessId":"b1","entity":"sale","synced":false,"createdAt":"3"})"),
                    json(R"({"id":"o4","businessId":"b1","entity":"sale","synced":"0","createdAt":"4"})"),
                });
        });
    }
};

TEST_F(Lookups, equalityRangeAndAnyOfOnSingleIndexes)
{
    // Binding to const auto& keeps the object alive for the whole test, even if reader() returns
    // it by value.
    const auto& r = db->reader();
    struct Case {
        const char* name;
        // Each query runs while the array is built, before any comparison, so a throwing query
        // ends the test at once.
        QList<QJsonObject> got;
        QStringList want;
    };
    // Worked bounds: between 12:00 on the 1st and 09:30 on the 2nd, inclusive, gives s2 and s3;
    // with both ends exclusive and the upper end at 10:00, only s3 is left. atLeast("2024-05-02")
    // matches s3 and s4, since a longer text with that prefix sorts after it. anyOf lists c3
    // first, yet s5 comes after s2: results follow index order, with duplicates collapsed.
    const Case cases[] = {
        { "equal", r.where(Table::Sales, u"cashierId", "c1"), { "s1", "s3", "s4" } },
        { "equalNoMatch", r.where(Table::Sales, u"cashierId", "nobody"), {} },
        { "equalOnPrimaryKey", r.where(Table::Sales, u"id", "s2"), { "s2" } },
        { "rangeInclusive",
            r.range(
                Table::Sales, u"createdAt", KeyRange::between("2024-05-01T12:00:00.000Z", "2024-05-02T09:30:00.000Z")),
            { "s2", "s3" } },
        { "rangeExclusive",
            r.range(Table::Sales, u"createdAt",
                KeyRange::between("2024-05-01T12:00:00.000Z", "2024-05-02T10:00:00.000Z", false, false)),
            { "s3" } },
        { "rangeOpenAbove", r.range(Table::Sales, u"createdAt", KeyRange::atLeast("2024-05-02")), { "s3", "s4" } },
        { "rangeBelow", r.range(Table::Sales, u"createdAt", KeyRange::below("2024-05-01T12:00:00.000Z")), { "s1" } },
        { "rangeDescendingWithLimit",
            r.range(Table::Sales, u"createdAt", KeyRange::atLeast(""), { Order::Descending, 2 }), { "s4", "s3" } },
        { "anyOf", r.anyOf(Table::Sales, u"cashierId", { "c3", "c2", "c3" }), { "s2", "s5" } },
        { "anyOfNone", r.anyOf(Table::Sales, u"cashierId", {}), {} },
        { "allByKeyDescending", r.all(Table::Sales, { Order::Descending, 3 }), { "s5", "s4", "s3" } },
        // Numbers and texts are different keys; booleans are indexed as 0 and 1.
        { "numberZero", r.where(Table::Outbox, u"synced", 0), { "o1", "o3" } },
        { "textZero", r.where(Table::Outbox, u"synced", "0"), { "o4" } },
        { "anyOfMixed", r.anyOf(Table::Outbox, u"synced", { 1, "0" }), { "o2", "o4" } },
        { "nullMatchesNothing", r.where(Table::Outbox, u"synced", QJsonValue()), {} },
    };
    // The case name goes into the failure message, so a failing look-up can be told apart from the
    // others.
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(c.got), c.want) << c.name;
}

TEST_F(Lookups, compoundIndexServesATimeWindowOfOneBusiness)
{
    const auto& r = db->reader();
    // Arrays compare element by element. For b1 between 12:00 on the 1st and 08:00 on the 3rd, a1
    // at 08:00 on the 1st is excluded, and a4 and a2 come back newest first because of Descending.
    EXPECT_EQ(idsOf(r.range(Table::ActivityLog, u"[businessId+createdAt]",
                  KeyRange::between(
                      QJsonArray { "b1", "2024-05-01T12:00:00.000Z" }, QJsonArray { "b1", "2024-05-03T08:00:00.000Z" }),
                  { Order::Descending })),
        (QStringList { "a2", "a4" }));
    EXPECT_EQ(
        idsOf(r.where(Table::ActivityLog, u"[businessId+createdAt]", QJsonArray { "b2", "2024-05-02T08:00:00.000Z" })),
        QStringList { "a3" });
    // An anyOf on a compound index takes whole arrays and can span businesses: a1 comes from b1
    // and a3 from b2.
    EXPECT_EQ(
        idsOf(r.anyOf(Table::ActivityLog, u"[businessId+createdAt]",
            { QJsonArray { "b1", "2024-05-01T08:00:00.000Z" }, QJsonArray { "b2", "2024-05-02T08:00:00.000Z" } })),
        (QStringList { "a1", "a3" }));
    // Everything of b1 from a time on: the upper end stops before the next business.
    EXPECT_EQ(idsOf(r.range(Table::ActivityLog, u"[businessId+createdAt]",
                  KeyRange::between(QJsonArray { "b1", "2024-05-02" }, QJsonArray { "b1", "\uffff" }))),
        (QStringList { "a4", "a2" }));
}

TEST_F(Lookups, unknownIndexesAndMalformedCompoundValuesAreProgrammingErrors)
{
    const auto& r = db->reader();
    // total is not an index of sales, so the look-up throws instead of returning nothing.
    EXPECT_THROW(r.where(Table::Sales, u"total", "1"), DatabaseError);
    // An index name carrying SQL is refused like any unknown name; the count of 5 below shows that
    // the sales table is intact.
    EXPECT_THROW(r.where(Table::Sales, u"\"; DROP TABLE sales; --", "1"), DatabaseError);
    // A compound index needs an array value, so a plain string is refused.
    EXPECT_THROW(r.where(Table::ActivityLog, u"[businessId+createdAt]", "b1"), DatabaseError);
    // BranchStock is keyed by [branchId+productId], so a single string is not a valid key.
    EXPECT_THROW(r.get(Table::BranchStock, "br1"), DatabaseError);
    EXPECT_EQ(db->reader().count(Table::Sales), 5);
}

TEST_F(LocalDatabaseTest, valuesThatLookLikeSqlAreStoredAsPlainText)
{
    const QString hostile = "x'); DELETE FROM products; --";
    db->transaction([&](LocalDatabase::Tx& tx) {
        // The hostile text serves as both key and indexed value; a count of 2 afterwards shows it
        // was never run as SQL.
        tx.put(Table::Products, QJsonObject { { "id", hostile }, { "businessId", "b1" }, { "sku", hostile } });
        tx.put(Table::Products, json(R"({"id":"p2","businessId":"b1"})"));
    });
    EXPECT_EQ(db->reader().count(Table::Products), 2);
    EXPECT_EQ(idsOf(db->reader().where(Table::Products, u"sku", hostile)), QStringList { hostile });
    // A scope for a business named by the same text finds nothing, because both records belong to
    // b1.
    EXPECT_EQ(db->forBusiness(hostile).count(Table::Products), 0);
}

// --- Bulk operations -----------------------------------------------------------------

TEST_F(LocalDatabaseTest, bulkPutGetAndDelete)
{
    QList<QJsonObject> products;
    // The ids are zero-padded to p00..p49, so key order matches numeric order, and p03 becomes the
    // first record once p00 to p02 are gone.
    for (int i = 0; i < 50; ++i)
        products.append(
            QJsonObject { { "id", QString("p%1").arg(i, 2, 10, QChar('0')) }, { "businessId", "b1" }, { "n", i } });
    db->transaction([&](LocalDatabase::Tx& tx) { tx.putMany(Table::Products, products); });
    EXPECT_EQ(db->reader().count(Table::Products), 50);

    // The test expects one slot per requested key, in request order: duplicates repeat and unknown
    // keys give an empty optional.
    const auto got = db->reader().getMany(Table::Products, { "p07", "missing", "p49", "p07" });
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0], products[7]);
    EXPECT_FALSE(got[1].has_value());
    EXPECT_EQ(got[2], products[49]);
    EXPECT_EQ(got[3], products[7]);

    db->transaction([&](LocalDatabase::Tx& tx) {
        // Unknown keys in removeMany are ignored without an error.
        tx.removeMany(Table::Products, { "p00", "p01", "not-there" });
        // remove reports whether a record was deleted, so the second call on p02 returns false.
        EXPECT_TRUE(tx.remove(Table::Products, "p02"));
        EXPECT_FALSE(tx.remove(Table::Products, "p02"));
    });
    // 50 minus p00, p01 and p02 leaves 47.
    EXPECT_EQ(db->reader().count(Table::Products), 47);
    EXPECT_EQ(db->reader().all(Table::Products, { Order::Ascending, 1 }).first(), products[3]);
}

TEST_F(LocalDatabaseTest, removeWhereAndClearTouchOnlyWhatTheyName)
{
    db->transaction([&](LocalDatabase::Tx& tx) {
        tx.putMany(Table::BranchStock,
            { json(R"({"branchId":"a","productId":"p1","businessId":"b1"})"),
                json(R"({"branchId":"b","productId":"p1","businessId":"b1"})"),
                json(R"({"branchId":"a","productId":"p2","businessId":"b2"})") });
        tx.put(Table::SyncState, json(R"({"businessId":"b1","lastSyncedAt":"t"})"));
    });
    db->transaction([&](LocalDatabase::Tx& tx) {
        // Returns the number of rows removed: the two p1 rows in branches a and b, while branch
        // a's p2 row stays.
        EXPECT_EQ(tx.removeWhere(Table::BranchStock, u"productId", "p1"), 2);
        // A compound key is passed as an array of its parts in key order.
        EXPECT_TRUE(tx.remove(Table::BranchStock, QJsonArray { "a", "p2" }));
        // Only SyncState is cleared; BranchStock was already emptied by the two calls before.
        tx.clear(Table::SyncState);
    });
    EXPECT_EQ(db->reader().count(Table::BranchStock), 0);
    EXPECT_EQ(db->reader().count(Table::SyncState), 0);
}

// --- Business scoping ----------------------------------------------------------------

TEST_F(LocalDatabaseTest, aBusinessScopeNeverReturnsAnotherBusinesssRecords)
{
    db->transaction([&](LocalDatabase::Tx& tx) {
        tx.putMany(Table::Products,
            { json(R"({"id":"p1","businessId":"b1","barcode":"9"})"),
                json(R"({"id":"p2","businessId":"b2","barcode":"9"})"),
                json(R"({"id":"p3","businessId":"b1","barcode":"8"})") });
        tx.putMany(
            Table::Sales, { json(R"({"id":"s1","businessId":"b1"})"), json(R"({"id":"s2","businessId":"b2"})") });
        tx.putMany(Table::SaleItems,
            { json(R"({"id":"i1","saleId":"s1","productId":"p1"})"),
                json(R"({"id":"i2","saleId":"s2","productId":"p2"})"),
                json(R"({"id":"i3","saleId":"s1","productId":"p3"})") });
        tx.put(Table::SyncState, json(R"({"businessId":"b2","lastSyncedAt":"t"})"));
    });
    const auto b1 = db->forBusiness("b1");
    EXPECT_EQ(idsOf(b1.all(Table::Products)), (QStringList { "p1", "p3" }));
    EXPECT_EQ(idsOf(b1.where(Table::Products, u"barcode", "9")), QStringList { "p1" });
    // Even a primary-key look-up is filtered, so p2 of b2 is dropped.
    EXPECT_EQ(idsOf(b1.anyOf(Table::Products, u"id", { "p1", "p2" })), QStringList { "p1" });
    // atMost("9") covers barcodes 8 and 9, in ascending index order p3 then p1; p2 also has
    // barcode 9 but belongs to b2.
    EXPECT_EQ(idsOf(b1.range(Table::Products, u"barcode", KeyRange::atMost("9"))), (QStringList { "p3", "p1" }));
    EXPECT_FALSE(b1.get(Table::Products, "p2").has_value());
    EXPECT_TRUE(b1.get(Table::Products, "p1").has_value());
    EXPECT_EQ(b1.count(Table::Products), 2);
    // Sale items carry no businessId: they belong to the business of their sale.
    EXPECT_EQ(idsOf(b1.all(Table::SaleItems)), (QStringList { "i1", "i3" }));
    // The scope follows each item to its sale: i2 belongs to s2, which belongs to b2.
    EXPECT_EQ(idsOf(db->forBusiness("b2").where(Table::SaleItems, u"productId", "p2")), QStringList { "i2" });
    EXPECT_FALSE(b1.get(Table::SaleItems, "i2").has_value());
    // Tables keyed by business.
    EXPECT_FALSE(b1.get(Table::SyncState, "b2").has_value());
    // SyncState is keyed by businessId, so only b2's own scope sees its row.
    EXPECT_TRUE(db->forBusiness("b2").get(Table::SyncState, "b2").has_value());
    // Device-wide tables have no business to filter on.
    EXPECT_THROW(b1.all(Table::DeviceSessions), DatabaseError);
}

// --- Pictures ------------------------------------------------------------------------

TEST_F(LocalDatabaseTest, picturesKeepTheirBytesApartFromTheRecord)
{
    QByteArray bytes;
    // 7 shares no factor with 256, so i*7 cycles through every byte value, zero included, over a
    // length above 65536.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7));
    db->transaction([&](LocalDatabase::Tx& tx) {
        tx.putImage(json(R"({"key":"product:p1","businessId":"b1","contentType":"image/png","pendingUpload":true,
                             "updatedAt":"2024-05-01T08:00:00.000Z"})"),
            bytes);
        // The explicit length 3 keeps QByteArray from stopping at the first zero byte.
        tx.putImage(json(R"({"key":"business:b1","businessId":"b1"})"), QByteArray("\0\xff\0", 3));
        tx.putImage(json(R"({"key":"business:b2","businessId":"b2"})"), "x");
        // LocalImages is written only through putImage. The exception is caught inside the lambda,
        // so the transaction still commits the three images.
        EXPECT_THROW(tx.put(Table::LocalImages, json(R"({"key":"k","businessId":"b1"})")), DatabaseError);
    });
    reopen();
    const auto photo = db->reader().getImage("product:p1");
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->blob, bytes);
    EXPECT_EQ(photo->contentType(), "image/png");
    EXPECT_TRUE(photo->record.value("pendingUpload").toBool());
    const auto logo = db->reader().getImage("business:b1");
    EXPECT_EQ(logo->blob, QByteArray("\0\xff\0", 3));
    // This record has no contentType, and the test expects image/webp as the fallback.
    EXPECT_EQ(logo->contentType(), "image/webp");
    EXPECT_FALSE(db->reader().getImage("product:none").has_value());
    // Ordinary reads give the record without the bytes.
    EXPECT_EQ(*db->reader().get(Table::LocalImages, "business:b1"), json(R"({"key":"business:b1","businessId":"b1"})"));

    // b2's logo is excluded, and the order follows the key: business:b1 sorts before product:p1.
    const QList<LocalImage> images = db->forBusiness("b1").images();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].record.value("key"), "business:b1");
    EXPECT_EQ(images[1].blob, bytes);
}

// --- Transactions --------------------------------------------------------------------

TEST_F(LocalDatabaseTest, aTransactionOverSeveralTablesCommitsTogetherAndPassesItsResultOn)
{
    // transaction() passes the lambda's return value back to its caller.
    const QString saleId = db->transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Products, json(R"({"id":"p1","businessId":"b1","quantityInStock":"9"})"));
        tx.put(Table::StockMovements, json(R"({"id":"m1","businessId":"b1","productId":"p1"})"));
        tx.put(Table::Sales, json(R"({"id":"s1","businessId":"b1"})"));
        tx.put(Table::Outbox, json(R"({"id":"o1","businessId":"b1","entity":"sale","synced":0})"));
        // Reads inside see the transaction's own writes.
        EXPECT_TRUE(tx.get(Table::Sales, "s1").has_value());
        return QStringLiteral("s1");
    });
    EXPECT_EQ(saleId, "s1");
    reopen();
    // Checked after reopen, so all four writes must have reached the file together.
    for (Table table : { Table::Products, Table::StockMovements, Table::Sales, Table::Outbox })
        EXPECT_EQ(db->reader().count(table), 1) << tableName(table).toStdString();
}

TEST_F(LocalDatabaseTest, anyFailureInsideRollsBackEveryTableAndReachesTheCaller)
{
    db->transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Products, json(R"({"id":"p1","businessId":"b1","quantityInStock":"9"})"));
    });
    // Repeats the same writes each time and then runs the given failure, so every kind of failure
    // is checked against identical pending changes.
    const auto attempt = [&](const std::function<void()>& fail) {
        db->transaction([&](LocalDatabase::Tx& tx) {
            tx.put(Table::Products, json(R"({"id":"p1","businessId":"b1","quantityInStock":"8"})"));
            tx.put(Table::StockMovements, json(R"({"id":"m1","businessId":"b1","productId":"p1"})"));
            tx.put(Table::Outbox, json(R"({"id":"o1","businessId":"b1","entity":"sale","synced":0})"));
            // Removing a missing key does not throw, so the failure comes only from fail().
            tx.remove(Table::Products, "nothing");
            fail();
        });
    };
    EXPECT_THROW(attempt([] { throw ShopError("Not enough stock"); }), ShopError);
    // A thrown value that is not an exception class must also roll back and propagate unchanged.
    EXPECT_THROW(attempt([] { throw 42; }), int);
    // A DatabaseError raised by a read inside the transaction aborts it like any other failure.
    EXPECT_THROW(attempt([&] { db->reader().where(Table::Products, u"price", 1); }), DatabaseError);

    // Still the "9" from the first transaction, so none of the three attempts wrote anything.
    EXPECT_EQ(db->reader().get(Table::Products, "p1")->value("quantityInStock"), "9");
    EXPECT_EQ(db->reader().count(Table::StockMovements), 0);
    EXPECT_EQ(db->reader().count(Table::Outbox), 0);
    // The connection is usable again afterwards.
    db->transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::Outbox, json(R"({"id":"o2"})")); });
    EXPECT_EQ(db->reader().count(Table::Outbox), 1);
}

TEST_F(LocalDatabaseTest, anInnerTransactionIsASavepointOfTheOuterOne)
{
    db->transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Sales, json(R"({"id":"outer-before"})"));
        try {
            // Calling transaction() while another is open nests it; its failure undoes only its
            // own write, and the outer transaction goes on.
            db->transaction([&](LocalDatabase::Tx& inner) {
                inner.put(Table::Sales, json(R"({"id":"inner-failed"})"));
                throw ShopError("inner step refused");
            });
        } catch (const ShopError&) {
        }
        db->transaction([&](LocalDatabase::Tx& inner) { inner.put(Table::Sales, json(R"({"id":"inner-ok"})")); });
        tx.put(Table::Sales, json(R"({"id":"outer-after"})"));
    });
    // Ids come back in key order, and inner-failed is absent.
    EXPECT_EQ(idsOf(db->reader().all(Table::Sales)), (QStringList { "inner-ok", "outer-after", "outer-before" }));

    // When the outer one fails, the committed inner step goes with it.
    EXPECT_THROW(db->transaction([&](LocalDatabase::Tx&) {
        // This inner transaction completes, but the outer one throws afterwards, so its write must
        // vanish too.
        db->transaction([&](LocalDatabase::Tx& inner) { inner.put(Table::Sales, json(R"({"id":"lost"})")); });
        throw ShopError("outer refused");
    }),
        ShopError);
    EXPECT_FALSE(db->reader().get(Table::Sales, "lost").has_value());
}

TEST_F(LocalDatabaseTest, theGuardRollsBackUnlessCommitted)
{
    {
        // A guard object: leaving the scope without commit() rolls back.
        LocalDatabase::Transaction transaction(*db);
        transaction.tx().put(Table::Customers, json(R"({"id":"c1","businessId":"b1"})"));
    }
    EXPECT_EQ(db->reader().count(Table::Customers), 0);
    {
        LocalDatabase::Transaction transaction(*db);
        transaction.tx().put(Table::Customers, json(R"({"id":"c1","businessId":"b1"})"));
        transaction.commit();
        // A second commit on the same guard is a programming error.
        EXPECT_THROW(transaction.commit(), DatabaseError);
    }
    EXPECT_EQ(db->reader().count(Table::Customers), 1);
}

TEST_F(LocalDatabaseTest, aWriterWaitsForAnotherConnectionWithinItsLimit)
{
    db.reset();
    // The first field of Options is how long a writer waits for a lock before giving up.
    openDatabase(LocalDatabase::Options { std::chrono::milliseconds(150) });

    vq::test::RawDb other(path());
    // BEGIN IMMEDIATE takes the write lock on the second connection and holds it until COMMIT.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    try {
        db->transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::Branches, json(R"({"id":"x"})")); });
        ADD_FAILURE() << "the write went through while another connection held the lock";
    } catch (const DatabaseError& error) {
        // Masking with 0xff reduces an extended result code to its primary code, so any kind of
        // SQLITE_BUSY passes.
        EXPECT_EQ(error.sqliteCode() & 0xff, SQLITE_BUSY) << error.what();
    }

    db.reset();
    openDatabase(LocalDatabase::Options { std::chrono::milliseconds(5000) });
    // Releases the lock after about 100 ms, well inside the 5000 ms limit, so the write below
    // waits and then succeeds.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.exec("COMMIT");
    });
    db->transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::Branches, json(R"({"id":"y"})")); });
    // Joined before other goes out of scope, because the thread still uses that connection.
    release.join();
    // Only y exists, which confirms that the refused write of x left nothing behind.
    EXPECT_EQ(idsOf(db->reader().all(Table::Branches)), QStringList { "y" });
}

// --- Names and storage -----------------------------------------------------------------

TEST(LocalDatabaseNames, tablesAreNamedAsStoredAndOnlyThoseExist)
{
    // 20 is the number of tables in tableHistory that were never removed.
    EXPECT_EQ(allTables().size(), 20);
    for (Table table : allTables())
        EXPECT_EQ(tableFromName(tableName(table)), table);
    EXPECT_EQ(tableName(Table::StockMovements), "stockMovements");
    EXPECT_EQ(tableName(Table::BranchPrices), "branchPrices");
    // expenses was dropped in a later version, so it no longer maps to a table.
    EXPECT_FALSE(tableFromName(u"expenses").has_value());
    // SQLite's own catalog is not a table name either.
    EXPECT_FALSE(tableFromName(u"sqlite_master").has_value());
}

TEST(LocalDatabaseStorage, theDefaultFileLivesInThePerUserFolderOfTheApplicationId)
{
    const QString path = LocalDatabase::defaultPath();
    EXPECT_TRUE(path.endsWith("/com.tillharbour.desktop/tillharbour")) << path.toStdString();
    // The path must sit under the generic per-user data folder.
    EXPECT_TRUE(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
}

// Global, because a Qt message handler is a plain function pointer and cannot capture state.
QStringList g_messages;
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

TEST(LocalDatabaseStorage, aNativeFolderIsPersistedAndAFailureIsLoggedWithNoAnswer)
{
    QTemporaryDir dir;
    // The folder does not exist yet.
    EXPECT_EQ(LocalDatabase::requestPersistentStorage(dir.filePath("shop")), Persistence::Persisted);
    EXPECT_EQ(persistenceName(Persistence::Persisted), "persisted");
    EXPECT_EQ(persistenceName(Persistence::BestEffort), "best-effort");

    // A plain file named "file" means that file/shop can never be created as a folder, which
    // forces the failure path.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    g_messages.clear();
    // The previous handler is put back right after the call, so later tests log normally.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    const auto answer = LocalDatabase::requestPersistentStorage(dir.filePath("file/shop"));
    qInstallMessageHandler(previous);
    // On failure the test expects no answer at all, rather than BestEffort.
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(g_messages.contains("Could not ask the browser to keep this shop's data"))
        << g_messages.join(" | ").toStdString();
}

} // namespace
