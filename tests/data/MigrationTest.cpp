/*
 * Checks that database files written at older schema versions are upgraded correctly. Each test
 * builds a file at an old version with createOldFile and fills it through a raw connection with
 * insertOld. It then closes that connection and opens the file with LocalDatabase::open, which
 * runs the pending steps. Upgrade is run for each version from 1 to kSchemaVersion - 1. It
 * compares the upgraded schema with a freshly created file and reads back what was written before.
 * DataStep reuses the same temporary path to check, one version at a time, the steps that rewrite
 * or drop data rather than only change the schema.
 */
#include "DataTestSupport.h"

#include <QJsonArray>

using namespace vq;
using vq::test::createOldFile;
using vq::test::insertOld;
using vq::test::json;
using vq::test::RawDb;
using vq::test::show;

namespace {

// Tables, their columns and key order, and their indexes with their columns: the shape
// of a file, to compare an upgraded file with a new one.
QStringList schemaShape(const QString& path)
{
    // Each table contributes one line of name:pk pairs in column order, where pk is 0 for a
    // non-key column and its 1-based place in the primary key otherwise, so reordering a compound
    // key changes the shape.
    RawDb raw(path);
    QStringList shape;
    for (const QString& table : raw.tables()) {
        shape.append("table " + table + ": "
            + raw.column("SELECT name || ':' || pk FROM pragma_table_info('" + table.toUtf8() + "') ORDER BY cid")
                  .join(", "));
        // Only indexes with origin 'c', those made by CREATE INDEX, are listed; the ones SQLite
        // makes for primary keys and UNIQUE constraints get generated names and would not compare
        // between files.
        for (const QString& index :
            raw.column("SELECT name FROM pragma_index_list('" + table.toUtf8() + "') WHERE origin = 'c' ORDER BY name"))
            shape.append("  index " + index + ": "
                + raw.column("SELECT name FROM pragma_index_info('" + index.toUtf8() + "') ORDER BY seqno").join(", "));
    }
    return shape;
}

// Every key field except businessId gets a '-1' suffix, and businessId is fixed at b1: for a key
// of businessId and id the record is {businessId: b1, id: id-1, payload}. The nested payload with
// a mixed array makes the round trip prove nested JSON survives, not only flat strings.
QJsonObject sampleRecord(const vq::test::OldTable& table, int version)
{
    QJsonObject record { { "businessId", "b1" },
        { "payload", QJsonObject { { "fromVersion", version }, { "list", QJsonArray { 1, "two", false } } } } };
    for (const QString& field : vq::test::fieldsOf(table.key))
        if (field != "businessId")
            record.insert(field, field + "-1");
    return record;
}

// Each test gets a fresh temporary directory, so the file at path() starts absent.
class Upgrade : public ::testing::TestWithParam<int> {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("tillharbour")); }

    // Opening runs any pending upgrade; openedAtVersion must report the version the file had
    // before opening. On failure a test failure is recorded and null is returned, so callers must
    // assert on the result before use.
    std::unique_ptr<LocalDatabase> openUpgraded(int fromVersion)
    {
        OpenResult opened = LocalDatabase::open(path());
        EXPECT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        if (!opened.ok())
            return nullptr;
        auto db = opened.take();
        EXPECT_EQ(db->openedAtVersion(), fromVersion);
        return db;
    }

    QTemporaryDir m_dir;
};

TEST_P(Upgrade, everyOlderVersionEndsWithTheCurrentSchemaAndKeepsItsRecords)
{
    const int version = GetParam();
    createOldFile(path(), version);
    QMap<QString, QJsonObject> written;
    {
        RawDb raw(path());
        // Only tables present at this version get a record. written maps table name to that
        // record, so the checks below know which tables must hold exactly one record and which
        // must be empty.
        for (const auto& table : vq::test::tableHistory()) {
            if (!vq::test::presentAt(table, version))
                continue;
            written.insert(table.name, sampleRecord(table, version));
            // localImages rows carry a blob beside the JSON. The explicit length keeps the
            // trailing zero byte, which the C-string constructor would stop at, so the read-back
            // also catches a blob cut short at a NUL.
            if (qstrcmp(table.name, "localImages") == 0)
                insertOld(raw, table.name, written[table.name], QByteArray("\x89PNG\0", 5));
            else
                insertOld(raw, table.name, written[table.name]);
        }
    }

    auto db = openUpgraded(version);
    ASSERT_TRUE(db);
    // Closed before the schema comparison, so schemaShape's own connection reads the file as the
    // upgrade left it.
    db.reset();

    // Same tables, columns, keys and indexes as a file made new.
    QTemporaryDir freshDir;
    const QString fresh = freshDir.filePath("tillharbour");
    // A second file created from nothing in another directory is the reference schema.
    ASSERT_TRUE(LocalDatabase::open(fresh).ok());
    EXPECT_EQ(schemaShape(path()), schemaShape(fresh));
    EXPECT_EQ(RawDb(path()).userVersion(), kSchemaVersion);

    // Reopened, the file is already current, so openedAtVersion must now report kSchemaVersion.
    db = openUpgraded(kSchemaVersion);
    ASSERT_TRUE(db);
    for (Table table : allTables()) {
        const QString name = tableName(table);
        // Tables added by the upgrade, or absent at this version, must start empty.
        if (!written.contains(name)) {
            EXPECT_EQ(db->reader().count(table), 0) << name.toStdString();
            continue;
        }
        // Tables with a data step are checked on their own below.
        if (name == "sales" || name == "deviceSessions" || name == "syncState")
            continue;
        const QList<QJsonObject> records = db->reader().all(table);
        ASSERT_EQ(records.size(), 1) << name.toStdString();
        // The record must come back exactly equal to what was inserted, payload included.
        EXPECT_EQ(records.first(), written[name]) << name.toStdString() << " " << show(records.first());
    }
    if (written.contains("localImages")) {
        EXPECT_EQ(db->reader().getImage("key-1")->blob, QByteArray("\x89PNG\0", 5));
    }
    // Version 20 is the last step that forgets the sync state.
    if (version < 20)
        EXPECT_EQ(db->reader().count(Table::SyncState), 0);

    // Every table, old or added by the upgrade, takes new records.
    db->transaction([&](LocalDatabase::Tx& tx) {
        // Every table, including ones added after this version, must accept a record written
        // through Tx, which shows its columns and key match what put writes.
        for (Table table : allTables()) {
            const auto& old = vq::test::oldTable(tableName(table).toUtf8().constData());
            QJsonObject record = sampleRecord(old, 99);
            // Key fields are overwritten with '-2' so the new record does not collide with the
            // '-1' record written before the upgrade.
            for (const QString& field : vq::test::fieldsOf(old.key))
                if (field != "businessId")
                    record.insert(field, field + "-2");
            if (table == Table::LocalImages)
                tx.putImage(record, "img");
            else
                tx.put(table, record);
        }
    });
    // Each new record is looked up by its key. A single-field key is passed as a plain value and a
    // compound key as an array of its parts in key order, e.g. [b1, id-2] for businessId and id.
    for (Table table : allTables()) {
        const QStringList fields = vq::test::fieldsOf(vq::test::oldTable(tableName(table).toUtf8().constData()).key);
        QJsonArray parts;
        for (const QString& field : fields)
            parts.append(field == "businessId" ? QStringLiteral("b1") : field + "-2");
        const QJsonValue key = parts.size() == 1 ? parts.at(0) : QJsonValue(parts);
        const auto stored = db->reader().get(table, key);
        ASSERT_TRUE(stored.has_value()) << tableName(table).toStdString();
        // fromVersion 99 shows the lookup found the record written after the upgrade, not the
        // older one.
        EXPECT_EQ(stored->value("payload").toObject().value("fromVersion"), 99);
    }
}

// Range is half-open, so this covers versions 1 to kSchemaVersion - 1; a file already at the
// current version is checked by aCurrentFileRunsNoStep.
INSTANTIATE_TEST_SUITE_P(Versions, Upgrade, ::testing::Range(1, kSchemaVersion));

// --- Data steps ----------------------------------------------------------------------

class DataStep : public Upgrade { };

// Sales at version 7 come with separate tax fields, an existing taxes list, or null taxes. After
// step 8 the separate tax fields are gone, not turned into list entries, as s1 shows. A sale with
// no list gets taxes [], taxBase "0" and taxTotal "0". An existing list and its totals are kept as
// they were (s2).
TEST_F(DataStep, version8GivesEverySaleOneListOfTaxes)
{
    createOldFile(path(), 7);
    {
        RawDb raw(path());
        insertOld(raw, "sales", json(R"({"id":"s1","businessId":"b1","total":"115.00","taxVat":"15.00",
                                         "taxNhil":"2.50","taxGetfund":"2.50","taxCovid":"1.00",
                                         "items":[{"id":"i1"}],"cashierId":"c1"})"));
        insertOld(raw, "sales", json(R"({"id":"s2","businessId":"b1","total":"10.00",
                                         "taxes":[{"componentId":"vat","amount":"1.30"}],
                                         "taxBase":"8.70","taxTotal":"1.30"})"));
        insertOld(raw, "sales", json(R"({"id":"s3","businessId":"b1","taxes":null,"taxBase":null})"));
        insertOld(raw, "products", json(R"({"id":"p1","businessId":"b1","taxVat":"keep"})"));
    }
    auto db = openUpgraded(7);
    ASSERT_TRUE(db);
    EXPECT_EQ(*db->reader().get(Table::Sales, "s1"),
        json(R"({"id":"s1","businessId":"b1","total":"115.00","items":[{"id":"i1"}],"cashierId":"c1",
                       "taxes":[],"taxBase":"0","taxTotal":"0"})"));
    EXPECT_EQ(*db->reader().get(Table::Sales, "s2"), json(R"({"id":"s2","businessId":"b1","total":"10.00",
                       "taxes":[{"componentId":"vat","amount":"1.30"}],"taxBase":"8.70","taxTotal":"1.30"})"));
    EXPECT_EQ(*db->reader().get(Table::Sales, "s3"),
        json(R"({"id":"s3","businessId":"b1","taxes":[],"taxBase":"0","taxTotal":"0"})"));
    // Only sales are touched, and their index columns still find them.
    EXPECT_EQ(db->reader().get(Table::Products, "p1")->value("taxVat"), "keep");
    EXPECT_EQ(db->reader().where(Table::Sales, u"cashierId", "c1").size(), 1);
}

// Step 11 lifts user and business out of session beside userId and drops the tokens and other
// fields, such as extra on u1. Sessions whose user is super_admin or null, or that have no session
// at all, are removed. A null business is left out, and a missing refresh token (u3) does not
// matter.
TEST_F(DataStep, version11DropsTokensAndSuperAdminsFromDeviceSessions)
{
    createOldFile(path(), 10);
    {
        RawDb raw(path());
        insertOld(raw, "deviceSessions", json(R"({"userId":"u1","session":{"accessToken":"a1","refreshToken":"r1",
            "user":{"id":"u1","role":"owner","name":"Ama"},"business":{"id":"b1","mode":"cloud"}},"extra":1})"));
        insertOld(raw, "deviceSessions", json(R"({"userId":"u2","session":{"accessToken":"a2","refreshToken":"r2",
            "user":{"id":"u2","role":"super_admin"},"business":{"id":"b1"}}})"));
        insertOld(raw, "deviceSessions", json(R"({"userId":"u3","session":{"accessToken":"a3",
            "user":{"id":"u3","role":"cashier"}}})"));
        insertOld(raw, "deviceSessions", json(R"({"userId":"u4","session":{"accessToken":"a4","user":null}})"));
        insertOld(raw, "deviceSessions", json(R"({"userId":"u5"})"));
        insertOld(raw, "deviceSessions", json(R"({"userId":"u6","session":{"user":{"id":"u6","role":"manager"},
            "business":null}})"));
    }
    auto db = openUpgraded(10);
    ASSERT_TRUE(db);
    const QList<QJsonObject> sessions = db->reader().all(Table::DeviceSessions);
    ASSERT_EQ(sessions.size(), 3);
    EXPECT_EQ(sessions[0], json(R"({"userId":"u1","user":{"id":"u1","role":"owner","name":"Ama"},
                                    "business":{"id":"b1","mode":"cloud"}})"));
    EXPECT_EQ(sessions[1], json(R"({"userId":"u3","user":{"id":"u3","role":"cashier"}})"));
    EXPECT_EQ(sessions[2], json(R"({"userId":"u6","user":{"id":"u6","role":"manager"}})"));
}

TEST_F(DataStep, version17RemovesQueuedEntriesAndPicturesOfRetiredFeatures)
{
    createOldFile(path(), 16);
    {
        RawDb raw(path());
        // Outbox ids run o1 to o9 in the order of the entity list.
        int n = 0;
        for (const char* entity : { "expense", "supplier", "supplierPayment", "staffMember", "staffAttendance",
                 "leaveRecord", "sale", "product", "Expense" })
            insertOld(raw, "outbox",
                QJsonObject {
                    { "id", QString("o%1").arg(++n) }, { "businessId", "b1" }, { "entity", entity }, { "synced", 0 } });
        // Only the key starting with expense: should go; a key containing it further in, or
        // another owner's key, stays.
        insertOld(raw, "localImages", json(R"({"key":"expense:e1","businessId":"b1"})"), "receipt");
        insertOld(raw, "localImages", json(R"({"key":"product:expense:e1","businessId":"b1"})"), "photo");
        insertOld(raw, "localImages", json(R"({"key":"business:b1","businessId":"b1"})"), "logo");
        insertOld(raw, "expenses", json(R"({"id":"e1","businessId":"b1"})"));
        insertOld(raw, "staffMembers", json(R"({"id":"st1","businessId":"b1"})"));
    }
    auto db = openUpgraded(16);
    ASSERT_TRUE(db);
    // Entity names match case-sensitively, so 'Expense' is not treated as a retired entity.
    EXPECT_EQ(
        vq::test::idsOf(db->reader().all(Table::Outbox), "entity"), (QStringList { "sale", "product", "Expense" }));
    EXPECT_EQ(vq::test::idsOf(db->reader().all(Table::LocalImages), "key"),
        (QStringList { "business:b1", "product:expense:e1" }));
    // Closed first so the raw connection reads the table list as the upgrade left it.
    db.reset();
    const QStringList tables = RawDb(path()).tables();
    for (const char* removed :
        { "expenses", "suppliers", "supplierPayments", "purchases", "staffMembers", "staffAttendance", "leaveRecords" })
        EXPECT_FALSE(tables.contains(removed)) << removed;
}

// Step 18 again removes outbox entries of retired entities such as leaveRecord and expense, and
// keeps customerPayment. It leaves images alone, so an expense picture written at version 17
// survives.
TEST_F(DataStep, version18RemovesTheRetiredOutboxEntriesAgainButNoPictures)
{
    createOldFile(path(), 17);
    {
        RawDb raw(path());
        insertOld(raw, "outbox", json(R"({"id":"o1","businessId":"b1","entity":"leaveRecord","synced":0})"));
        insertOld(raw, "outbox", json(R"({"id":"o2","businessId":"b1","entity":"expense","synced":0})"));
        insertOld(raw, "outbox", json(R"({"id":"o3","businessId":"b1","entity":"customerPayment","synced":0})"));
        insertOld(raw, "localImages", json(R"({"key":"expense:e2","businessId":"b1"})"), "kept");
    }
    auto db = openUpgraded(17);
    ASSERT_TRUE(db);
    EXPECT_EQ(vq::test::idsOf(db->reader().all(Table::Outbox)), QStringList { "o3" });
    EXPECT_EQ(db->reader().getImage("expense:e2")->blob, "kept");
}

// Step 21 makes existing sales findable by returnOfId. Only a string equal to the sale id matches,
// so a null or an object holding the id does not. All five sales remain in the file.
TEST_F(DataStep, version21FindsTheCreditNotesAFileAlreadyHeldByTheSaleTheyCameFrom)
{
    createOldFile(path(), 20);
    {
        RawDb raw(path());
        insertOld(raw, "sales", json(R"({"id":"s1","businessId":"b1","total":"90.00"})"));
        insertOld(raw, "sales", json(R"({"id":"c1","businessId":"b1","total":"-36","returnOfId":"s1"})"));
        insertOld(raw, "sales", json(R"({"id":"c2","businessId":"b1","total":"-54","returnOfId":"s1"})"));
        insertOld(raw, "sales", json(R"({"id":"x1","businessId":"b1","returnOfId":null})"));
        insertOld(raw, "sales", json(R"({"id":"x2","businessId":"b1","returnOfId":{"id":"s1"}})"));
    }
    auto db = openUpgraded(20);
    ASSERT_TRUE(db);
    QStringList found;
    for (const QJsonObject& note : db->forBusiness("b1").where(Table::Sales, u"returnOfId", "s1"))
        found.append(note.value("id").toString());
    EXPECT_EQ(found, (QStringList { "c1", "c2" }));
    EXPECT_EQ(db->reader().count(Table::Sales), 5);
    // Records written after the upgrade are found the same way.
    db->transaction([](LocalDatabase::Tx& tx) {
        tx.put(Table::Sales, json(R"({"id":"c3","businessId":"b1","returnOfId":"s1"})"));
    });
    // Three matches: c1 and c2 from before the upgrade plus c3 written after it.
    EXPECT_EQ(db->forBusiness("b1").where(Table::Sales, u"returnOfId", "s1").size(), 3);
}

// Step 22 makes voidedAt searchable by range for sales already in the file. v1 was created on an
// earlier day but voided within the searched day, so the range must follow voidedAt and not
// createdAt.
TEST_F(DataStep, version22FindsTheVoidsOfADayAFileAlreadyHeld)
{
    createOldFile(path(), 21);
    {
        RawDb raw(path());
        insertOld(raw, "sales",
            json(R"({"id":"v1","businessId":"b1","status":"voided","createdAt":"2026-03-02T10:00:00.000Z",)"
                 R"("voidedAt":"2026-03-11T09:00:00.000Z"})"));
        insertOld(raw, "sales", json(R"({"id":"s1","businessId":"b1","status":"completed","voidedAt":null})"));
    }
    auto db = openUpgraded(21);
    ASSERT_TRUE(db);
    const auto day = KeyRange::between("2026-03-11T00:00:00.000Z", "2026-03-11T23:59:59.999Z");
    EXPECT_EQ(vq::test::idsOf(db->forBusiness("b1").range(Table::Sales, u"voidedAt", day)), QStringList { "v1" });
    db->transaction([](LocalDatabase::Tx& tx) {
        tx.put(Table::Sales,
            json(R"({"id":"v2","businessId":"b1","status":"voided","voidedAt":"2026-03-11T12:00:00.000Z"})"));
    });
    // v1 from before the upgrade plus v2 written after it.
    EXPECT_EQ(db->forBusiness("b1").range(Table::Sales, u"voidedAt", day).size(), 2);
}

// Step 23 indexes customerId for existing sales, matching only string ids, so null, missing or
// object values are skipped. reader() searches every business (s1 and s4), while forBusiness
// limits the search to b1 (s1).
TEST_F(DataStep, version23FindsEachCustomersSalesFromTheRecordsAlreadyThere)
{
    createOldFile(path(), 22);
    {
        RawDb raw(path());
        insertOld(raw, "sales", json(R"({"id":"s1","businessId":"b1","customerId":"c1","total":"10.00"})"));
        insertOld(raw, "sales", json(R"({"id":"s2","businessId":"b1","customerId":null})"));
        insertOld(raw, "sales", json(R"({"id":"s3","businessId":"b1"})"));
        insertOld(raw, "sales", json(R"({"id":"s4","businessId":"b2","customerId":"c1"})"));
        insertOld(raw, "sales", json(R"({"id":"s5","businessId":"b1","customerId":"c2"})"));
        insertOld(raw, "sales", json(R"({"id":"s6","businessId":"b1","customerId":{"id":"c1"}})"));
    }
    auto db = openUpgraded(22);
    ASSERT_TRUE(db);
    EXPECT_EQ(vq::test::idsOf(db->reader().where(Table::Sales, u"customerId", "c1")), (QStringList { "s1", "s4" }));
    EXPECT_EQ(vq::test::idsOf(db->forBusiness("b1").where(Table::Sales, u"customerId", "c1")), QStringList { "s1" });
    // The records themselves are left exactly as they were.
    EXPECT_EQ(*db->reader().get(Table::Sales, "s1"),
        json(R"({"id":"s1","businessId":"b1","customerId":"c1","total":"10.00"})"));
    // A sale moved to another customer leaves the first one's look-up.
    db->transaction([&](LocalDatabase::Tx& tx) {
        // Rewriting s1 with another customer must move it from c1's lookup to c2's, so put has to
        // update the index entry and not only add one.
        tx.put(Table::Sales, json(R"({"id":"s1","businessId":"b1","customerId":"c2"})"));
    });
    EXPECT_EQ(vq::test::idsOf(db->forBusiness("b1").where(Table::Sales, u"customerId", "c2")),
        (QStringList { "s1", "s5" }));
    EXPECT_TRUE(db->forBusiness("b1").where(Table::Sales, u"customerId", "c1").isEmpty());
}

TEST_F(DataStep, syncStateIsForgottenByEveryStepThatClearsIt)
{
    // For each listed version the file is upgraded with two sync rows and a product; only the sync
    // rows may disappear.
    for (int version : { 10, 15, 16, 18, 19 }) {
        SCOPED_TRACE(version);
        // The fixture path is shared by every round, so the previous round's upgraded file is
        // removed before the next old file is created.
        QFile::remove(path());
        createOldFile(path(), version);
        {
            RawDb raw(path());
            insertOld(raw, "syncState", json(R"({"businessId":"b1","lastSyncedAt":"2024-05-01T08:00:00.000Z"})"));
            insertOld(raw, "syncState", json(R"({"businessId":"b2","lastSyncedAt":"2024-05-02T08:00:00.000Z"})"));
            insertOld(raw, "products", json(R"({"id":"p1","businessId":"b1"})"));
        }
        auto db = openUpgraded(version);
        ASSERT_TRUE(db);
        EXPECT_EQ(db->reader().count(Table::SyncState), 0);
        EXPECT_EQ(db->reader().count(Table::Products), 1);
    }
}

// A newly created file reports openedAtVersion 0. It is given records that data steps would
// change: sync state, a flat tax field, and an outbox entry of a retired entity. Reopening must
// keep all three exactly as written.
TEST_F(DataStep, aCurrentFileRunsNoStep)
{
    {
        OpenResult created = LocalDatabase::open(path());
        ASSERT_TRUE(created.ok());
        auto db = created.take();
        EXPECT_EQ(db->openedAtVersion(), 0);
        db->transaction([&](LocalDatabase::Tx& tx) {
            tx.put(Table::SyncState, json(R"({"businessId":"b1","lastSyncedAt":"t"})"));
            tx.put(Table::Sales, json(R"({"id":"s1","businessId":"b1","taxVat":"15.00"})"));
            tx.put(Table::Outbox, json(R"({"id":"o1","businessId":"b1","entity":"expense"})"));
        });
    }
    auto db = openUpgraded(kSchemaVersion);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->reader().count(Table::SyncState), 1);
    EXPECT_EQ(*db->reader().get(Table::Sales, "s1"), json(R"({"id":"s1","businessId":"b1","taxVat":"15.00"})"));
    EXPECT_EQ(db->reader().count(Table::Outbox), 1);
}

} // namespace
