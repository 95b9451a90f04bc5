// The SQL layer and schema upgrades, on SQLite and on PostgreSQL.

#include "CloudTestSupport.h"

#include "storage/Schema.h"
#include "storage/Sql.h"

#include <thread>

using namespace vq::cloud;
using namespace vq::cloud::test;

namespace {

// Each test body below runs once for every value allBackends() yields, on SQLite and on
// PostgreSQL, through the same sql::Database calls. A fresh TestStore per test keeps one run from
// seeing another's rows.
class StorageTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // A PostgreSQL run is skipped rather than failed when no server is reachable, so the
        // SQLite half still runs.
        if (GetParam() == Backend::Postgres && !TestStore::postgresAvailable())
            GTEST_SKIP() << kNoPostgres;
        store = std::make_unique<TestStore>(GetParam());
        // The database is opened on the store's location with a second argument of 2. One acquired
        // connection then creates the items table that every test uses.
        db = sql::Database::open(store->location(), 2);
        db->acquire()->execScript(QStringLiteral("CREATE TABLE items (id TEXT PRIMARY KEY, n BIGINT, note TEXT)"));
    }
    void TearDown() override
    {
        // The database is released first, so its connections close before the TestStore they point
        // at is torn down.
        db.reset();
        store.reset();
    }

    qint64 count()
    {
        // Takes its own connection, so it counts only rows other connections have committed.
        // Callers use it after joining threads or after a transaction's scope has ended.
        return db->acquire()->exec(QStringLiteral("SELECT COUNT(*) AS n FROM items")).first().integer(u"n");
    }

    std::unique_ptr<TestStore> store;
    std::unique_ptr<sql::Database> db;
};

TEST_P(StorageTest, ValuesRoundTripExactly)
{
    auto c = db->acquire();
    const QString note = QStringLiteral("Kɔkɔɔ ₵ 'quoted' and a ? mark");
    // 9'007'199'254'740'993 is 2^53 + 1, which a double cannot hold. Reading it back equal shows
    // the value travels as a 64-bit integer. The note mixes non-Latin letters, single quotes and a
    // bare question mark inside a bound value.
    c->exec(QStringLiteral("INSERT INTO items (id, n, note) VALUES (?, ?, ?)"),
        { "a", qint64(9'007'199'254'740'993), note });
    // Both nullptr and an empty std::optional<QString> must bind as SQL NULL, which is checked on
    // row "b" below.
    c->exec(
        QStringLiteral("INSERT INTO items (id, n, note) VALUES (?, ?, ?)"), { "b", nullptr, std::optional<QString>() });
    // A question mark inside a quoted literal is text, not a parameter.
    const auto rows = c->exec(
        QStringLiteral("SELECT id, n, note, 'what?' AS literal FROM items WHERE id = ? OR id = ? ORDER BY id"),
        { "a", "b" });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].integer(u"n"), 9'007'199'254'740'993);
    EXPECT_EQ(rows[0].text(u"note"), note);
    EXPECT_EQ(rows[0].text(u"literal"), QStringLiteral("what?"));
    EXPECT_TRUE(rows[1].isNull(u"n"));
    EXPECT_FALSE(rows[1].optText(u"note").has_value());
    // Reading a column the row lacks throws sql::Error instead of yielding an empty or default
    // value.
    EXPECT_THROW(rows[0].text(u"missing"), sql::Error);
}

TEST_P(StorageTest, ReportsChangedRowsAndDuplicateKeys)
{
    auto c = db->acquire();
    c->exec(QStringLiteral("INSERT INTO items (id, n) VALUES ('a', 1), ('b', 1), ('c', 2)"));
    // Rows "a" and "b" have n = 1, so the update reports 2 and leaves "a" at 2. Deleting an absent
    // id reports 0, not an error.
    EXPECT_EQ(c->exec(QStringLiteral("UPDATE items SET n = n + 1 WHERE n = ?"), { 1 }).rowsAffected(), 2);
    EXPECT_EQ(c->exec(QStringLiteral("DELETE FROM items WHERE id = ?"), { "zzz" }).rowsAffected(), 0);
    try {
        c->exec(QStringLiteral("INSERT INTO items (id, n) VALUES (?, ?)"), { "a", 5 });
        FAIL() << "a duplicate key was accepted";
    } catch (const sql::Error& e) {
        // A primary-key clash maps to the same UniqueViolation kind on both backends, so a caller
        // can tell a duplicate from other failures.
        EXPECT_EQ(e.kind(), sql::Error::Kind::UniqueViolation) << e.what();
    }
    // The connection stays usable after a refused statement.
    EXPECT_EQ(c->exec(QStringLiteral("SELECT n FROM items WHERE id = 'a'")).first().integer(u"n"), 2);
}

TEST_P(StorageTest, TransactionRollsBackUnlessCommitted)
{
    {
        auto c = db->acquire();
        try {
            // Leaving this scope through the exception destroys tx uncommitted, which must roll
            // back the 'kept-out' row.
            sql::Transaction tx(*c);
            c->exec(QStringLiteral("INSERT INTO items (id) VALUES ('kept-out')"));
            throw std::runtime_error("an error half way");
        } catch (const std::runtime_error&) {
        }
        // The same connection opens a second transaction, so the rollback must have left it with
        // none open.
        sql::Transaction tx(*c);
        c->exec(QStringLiteral("INSERT INTO items (id) VALUES ('kept')"));
        tx.commit();
    }
    EXPECT_EQ(count(), 1);
}

TEST_P(StorageTest, ConcurrentWritersAllLand)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each insert acquires its own connection and commits its own transaction, and ids "t-i"
        // never repeat. Any lost write shows as a count below 100, and an exception escaping a
        // thread would end the whole run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto c = db->acquire();
                sql::Transaction tx(*c);
                c->exec(QStringLiteral("INSERT INTO items (id, n) VALUES (?, ?)"),
                    { QStringLiteral("%1-%2").arg(t).arg(i), i });
                tx.commit();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count(), kThreads * kEach);
}

TEST_P(StorageTest, SchemaUpgradeRunsEachStepOnceAndIsAtomic)
{
    int applied = 0;
    std::vector<sql::Migration> steps {
        { QStringLiteral("test-001"),
            [&](sql::Connection& c) {
                ++applied;
                c.execScript(QStringLiteral("CREATE TABLE first_table (id TEXT PRIMARY KEY)"));
            } },
    };
    // upgradeSchema records each applied step's id in the schema_migrations ledger. The second
    // call finds "test-001" there and skips it, leaving applied at 1.
    sql::upgradeSchema(*db, steps);
    sql::upgradeSchema(*db, steps);
    EXPECT_EQ(applied, 1);

    // A failing step leaves neither its tables nor its ledger entry behind.
    steps.push_back({ QStringLiteral("test-002"), [](sql::Connection& c) {
                         c.execScript(QStringLiteral("CREATE TABLE second_table (id TEXT PRIMARY KEY)"));
                         c.exec(QStringLiteral("SELECT no_such_column FROM first_table"));
                     } });
    // Step two creates a table and then fails on a missing column. The call throws, and both the
    // table and the ledger row must be gone, so the step's DDL and its ledger write roll back
    // together.
    EXPECT_THROW(sql::upgradeSchema(*db, steps), sql::Error);
    auto c = db->acquire();
    EXPECT_TRUE(c->exec(QStringLiteral("SELECT id FROM schema_migrations WHERE id = 'test-002'")).empty());
    // Creating second_table again with a different shape succeeds only if the failed step's table
    // was rolled back.
    c->exec(QStringLiteral("CREATE TABLE second_table (other TEXT)")); // free again: the step's table was rolled back
}

TEST_P(StorageTest, RefusesStoreUpgradedByNewerService)
{
    // With the default step list the ledger table exists. The inserted id matches no known step,
    // so the next upgrade must refuse with a message naming a newer version.
    sql::upgradeSchema(*db);
    db->acquire()->exec(QStringLiteral("INSERT INTO schema_migrations (id, applied_at) VALUES ('from-the-future', 0)"));
    try {
        sql::upgradeSchema(*db);
        FAIL() << "a newer store was opened";
    } catch (const sql::Error& e) {
        EXPECT_NE(std::string(e.what()).find("newer version"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, allBackends(), backendName);

TEST(Placeholders, NumberedOnlyOutsideQuotes)
{
    // Unquoted marks are numbered in order, so the second unquoted ? becomes $2 even with two
    // quoted ones between them.
    EXPECT_EQ(sql::numberPlaceholders(QStringLiteral("SELECT ? , '?', \"a?\", ?")),
        QStringLiteral("SELECT $1 , '?', \"a?\", $2"));
}

TEST(Database, UnreachablePostgresIsAConnectionError)
{
    try {
        // Nothing listens on port 1 of the loopback address, and connect_timeout=2 bounds the
        // wait.
        sql::Database::open(QStringLiteral("postgresql://nobody:x@127.0.0.1:1/none?connect_timeout=2"), 1);
        FAIL() << "opened a store that is not there";
    } catch (const sql::Error& e) {
        EXPECT_EQ(e.kind(), sql::Error::Kind::Connection);
        // The password segment ":x@" from the URL must not appear anywhere in the error text.
        EXPECT_EQ(std::string(e.what()).find(":x@"), std::string::npos) << "the password leaked into the message";
    }
}

} // namespace
