// The device's activity log: names looked up on the device, ordering, filters, and a
// failure that never reaches the action being recorded.

#include "ActivityRecorder.h"
#include "LocalDatabase.h"
#include "TempDir.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vq;
using namespace vq::activity;

namespace {

// Each test gets a fresh database in its own temporary directory, seeded with two people of b1 so
// the recorder can resolve names.
class ActivityLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour")));
        // A fatal failure in SetUp stops gtest from running the test body.
        ASSERT_TRUE(opened.ok());
        db = opened.take();
        db->transaction([&](LocalDatabase::Tx& tx) {
            tx.put(Table::Users, QJsonObject { { "id", "u1" }, { "businessId", "b1" }, { "name", "Ama Owusu" } });
            tx.put(Table::Users, QJsonObject { { "id", "u2" }, { "businessId", "b1" }, { "name", "Kofi Mensah" } });
        });
        recorder = std::make_unique<ActivityRecorder>(*db);
    }

    // Builds an input for b1 with a fixed summary. An empty createdAt makes the recorder stamp the
    // current time, as the first test checks.
    ActivityInput entry(const char* action, const char* createdAt, const char* actor = "u1")
    {
        ActivityInput in;
        in.businessId = QStringLiteral("b1");
        in.actorId = QString::fromUtf8(actor);
        in.action = QString::fromUtf8(action);
        in.summary = QStringLiteral("Added Milo at ₵15.00");
        in.createdAt = QString::fromUtf8(createdAt);
        return in;
    }

    // Collects one field from each row, createdAt by default.
    static QStringList summaries(const QList<QJsonObject>& rows, const char* field = "createdAt")
    {
        QStringList out;
        for (const QJsonObject& row : rows)
            out << row.value(QLatin1String(field)).toString();
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<ActivityRecorder> recorder;
};

} // namespace

TEST_F(ActivityLog, RecordsWithNamesFromTheDevice)
{
    ActivityInput in = entry("sale.voided", "");
    // Both the approver u2 and the actor u1 are resolved from the seeded people.
    in.approvedById = QStringLiteral("u2");
    in.branchId = QStringLiteral("main");
    const auto stored = recorder->record(in);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value("actorName").toString(), QStringLiteral("Ama Owusu"));
    EXPECT_EQ(stored->value("approvedByName").toString(), QStringLiteral("Kofi Mensah"));
    EXPECT_EQ(stored->value("branchId").toString(), QStringLiteral("main"));
    EXPECT_FALSE(stored->value("flagged").toBool());
    EXPECT_EQ(stored->value("createdAt").toString().size(), 24); // now, ISO with milliseconds

    // An id not among the seeded people gets a generic name. With no approver, approvedByName is
    // stored as an explicit null, since isNull is false for a missing key.
    const auto unknown = recorder->record(entry("product.created", "2026-01-01T10:00:00.000Z", "ghost"));
    EXPECT_EQ(unknown->value("actorName").toString(), QStringLiteral("Someone on this device"));
    EXPECT_TRUE(unknown->value("approvedByName").isNull());
}

TEST_F(ActivityLog, ListsNewestFirstWithTheLargerIdFirstOnEqualTimes)
{
    // Written out of time order, with two sharing a time, so the list must sort by time and then
    // by id.
    recorder->record(entry("product.created", "2026-01-01T10:00:00.000Z"));
    recorder->record(entry("product.created", "2026-01-03T10:00:00.000Z"));
    recorder->record(entry("stock.adjusted", "2026-01-02T10:00:00.000Z"));
    recorder->record(entry("stock.adjusted", "2026-01-02T10:00:00.000Z"));
    const auto rows = recorder->query({ QStringLiteral("b1") });
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(summaries(rows),
        (QStringList { "2026-01-03T10:00:00.000Z", "2026-01-02T10:00:00.000Z", "2026-01-02T10:00:00.000Z",
            "2026-01-01T10:00:00.000Z" }));
    // The tie is broken by plain string order on the generated ids, larger first.
    EXPECT_GT(rows[1].value("id").toString(), rows[2].value("id").toString());
}

TEST_F(ActivityLog, FiltersByWindowActorActionAndFlag)
{
    recorder->record(entry("product.created", "2026-01-01T10:00:00.000Z"));
    recorder->record(entry("stock.adjusted", "2026-01-02T10:00:00.000Z", "u2"));
    ActivityInput flagged = entry("sale.completed", "2026-01-03T10:00:00.000Z");
    flagged.flagged = true;
    recorder->record(flagged);
    ActivityInput elsewhere = entry("product.created", "2026-01-02T11:00:00.000Z");
    elsewhere.businessId = QStringLiteral("b2");
    recorder->record(elsewhere);

    // from is inclusive, and b2's entry never counts. From the second day, the stock change and
    // the flagged sale remain. Adding to ends the window that day, leaving only the stock change.
    ActivityQuery q { QStringLiteral("b1") };
    q.from = QStringLiteral("2026-01-02T00:00:00.000Z");
    EXPECT_EQ(recorder->query(q).size(), 2);
    q.to = QStringLiteral("2026-01-02T23:59:59.999Z");
    EXPECT_EQ(summaries(recorder->query(q), "action"), QStringList { "stock.adjusted" });
    q = ActivityQuery { QStringLiteral("b1") };
    // u1 made the product and the flagged sale in b1; the action filter then keeps only the
    // product.
    q.actorId = QStringLiteral("u1");
    EXPECT_EQ(recorder->query(q).size(), 2);
    q.action = QStringLiteral("product.created");
    EXPECT_EQ(recorder->query(q).size(), 1);
    q = ActivityQuery { QStringLiteral("b1") };
    q.flaggedOnly = true;
    EXPECT_EQ(summaries(recorder->query(q), "action"), QStringList { "sale.completed" });
}

TEST_F(ActivityLog, AFailureIsLoggedAndSwallowed)
{
    // Another program holds the write lock past our wait: storing fails for real.
    auto opened = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour")), { std::chrono::milliseconds(50) });
    ASSERT_TRUE(opened.ok());
    std::unique_ptr<LocalDatabase> patient = opened.take();
    ActivityRecorder blocked(*patient);
    // holder keeps a write transaction open on the first connection until the test ends, longer
    // than the 50 ms the second connection waits.
    LocalDatabase::Transaction holder(*db);

    std::optional<QJsonObject> stored;
    EXPECT_NO_THROW(stored = blocked.record(entry("product.deleted", "2026-01-01T10:00:00.000Z")));
    EXPECT_FALSE(stored.has_value());
}

TEST(ActivityLabels, NameEveryKind)
{
    // actionLabel maps a raw action key to its filter label, and actions() lists 16 such keys.
    EXPECT_EQ(actionLabel("stock.adjusted"), QStringLiteral("Stock changes"));
    EXPECT_EQ(actionLabel("product.repriced"), QStringLiteral("Price changes"));
    EXPECT_EQ(actionLabel("team.roleChanged"), QStringLiteral("Given another role"));
    EXPECT_EQ(actions().size(), 16);
}
