/*
 * Checks shift bookkeeping against a real local database in a temporary directory, plus two free
 * helpers: one cleans a typed opening float and one formats elapsed shift time. The fixture's
 * clock reads its now member, and its id maker counts up from shift-1, so tests move time by
 * assigning now and can predict every stamp. A start stores one shift row and one outbox create
 * entry. An end stamps logoutAt and writes an update entry, and the open shift is found per
 * business and cashier.
 */
#include "Shifts.h"

#include "LocalDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::shifts;

namespace {

// Members are built in declaration order, not initializer order. dir must exist before db opens a
// file inside it, and db, now and ids must exist before service captures them, so reordering these
// fields breaks construction.
class ShiftServiceTest : public ::testing::Test {
protected:
    // The lambdas read now and ids on every call, so later assignments to now reach the service;
    // the pre-increment makes the first id shift-1.
    ShiftServiceTest()
        : db(LocalDatabase::open(dir.filePath("tillharbour")).take())
        , service(
              *db, [this] { return now; }, [this] { return QStringLiteral("shift-%1").arg(++ids); })
    {
    }

    // Each call rereads the whole table, so tests call these again after every action instead of
    // keeping an old list.
    QList<QJsonObject> outbox() const { return db->reader().all(Table::Outbox); }
    QList<QJsonObject> shifts() const { return db->reader().all(Table::Shifts); }

    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
    int ids = 0;
    ShiftService service;
};

} // namespace

// Blank input is valid but has no amount; otherwise a currency sign, thousands commas and outer
// spaces are stripped. 9,999,999.99 passes but 12345678 and 1.505 fail, as do signs, exponents and
// a dot without digits on both sides. Every invalid case has no amount.
TEST(OpeningFloat, IsCleanedAndChecked)
{
    struct Case {
        const char* typed;
        bool valid;
        std::optional<QString> amount;
    };
    const Case cases[] = {
        { "", true, std::nullopt },
        { "   ", true, std::nullopt },
        { "200", true, QStringLiteral("200") },
        { "\u20B51,500", true, QStringLiteral("1500") },
        { " 150.50 ", true, QStringLiteral("150.50") },
        { "9,999,999.99", true, QStringLiteral("9999999.99") },
        { "0.5", true, QStringLiteral("0.5") },
        { "1.505", false, std::nullopt },
        { "12345678", false, std::nullopt },
        { "-5", false, std::nullopt },
        { "1e3", false, std::nullopt },
        { ".50", false, std::nullopt },
        { "20.", false, std::nullopt },
        { "two hundred", false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const OpeningFloat cleaned = cleanOpeningFloat(QString::fromUtf8(c.typed));
        EXPECT_EQ(cleaned.valid, c.valid);
        EXPECT_EQ(cleaned.amount, c.amount);
    }
}

// Hours neither wrap at 24 nor have a fixed width, so 360061 seconds reads 100:01:01. 309 seconds
// is 00:05:09, and an end before the start shows zero.
TEST(ShiftClock, ElapsedTimeNeverWrapsNorGoesBack)
{
    const QDateTime start(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
    struct Case {
        qint64 seconds;
        const char* text;
    };
    for (const Case& c : { Case { 0, "00:00:00" }, Case { 309, "00:05:09" }, Case { 3600 * 27, "27:00:00" },
             Case { 3600 * 100 + 61, "100:01:01" }, Case { -30, "00:00:00" } })
        EXPECT_EQ(elapsedText(start, start.addSecs(c.seconds)), c.text) << c.seconds;
}

TEST_F(ShiftServiceTest, StartWritesTheShiftAndItsEntryOnce)
{
    const Shift shift = service.start("b1", "cashier-1", QStringLiteral("branch-2"), QStringLiteral("1500"));
    EXPECT_EQ(shift.id, "shift-1");
    EXPECT_EQ(shift.loginAt, "2026-03-02T08:00:00.000Z");
    EXPECT_EQ(shift.createdAt, shift.loginAt);
    EXPECT_FALSE(shift.logoutAt);
    ASSERT_EQ(shifts().size(), 1);
    EXPECT_EQ(shifts().first().value("openingFloat").toString(), "1500");
    // QJsonObject::value gives undefined, not null, for a missing key, so passing isNull means the
    // row stores logoutAt as an explicit JSON null.
    EXPECT_TRUE(shifts().first().value("logoutAt").isNull());

    ASSERT_EQ(outbox().size(), 1);
    const QJsonObject entry = outbox().first();
    EXPECT_EQ(entry.value("entity").toString(), "shift");
    EXPECT_EQ(entry.value("operation").toString(), "create");
    EXPECT_EQ(entry.value("entityId").toString(), "shift-1");
    EXPECT_EQ(entry.value("payload").toObject(),
        (QJsonObject { { "cashierId", "cashier-1" }, { "loginAt", "2026-03-02T08:00:00.000Z" },
            { "branchId", "branch-2" }, { "openingFloat", "1500" } }));

    // Starting again while it is open answers the same shift and writes nothing.
    now = now.addSecs(600);
    // The later time and the new branch and float are all ignored; the answer equals the first
    // shift.
    EXPECT_EQ(service.start("b1", "cashier-1", std::nullopt, QStringLiteral("99")), shift);
    EXPECT_EQ(shifts().size(), 1);
    EXPECT_EQ(outbox().size(), 1);
}

TEST_F(ShiftServiceTest, AShiftWithoutBranchOrFloatSendsNeither)
{
    service.start("b1", "cashier-1", std::nullopt, std::nullopt);
    const QJsonObject payload = outbox().first().value("payload").toObject();
    // The payload leaves absent values out entirely, while the stored row keeps branchId and
    // openingFloat as explicit nulls.
    EXPECT_EQ(payload.keys(), (QStringList { "cashierId", "loginAt" }));
    EXPECT_TRUE(shifts().first().value("openingFloat").isNull());
    EXPECT_TRUE(shifts().first().value("branchId").isNull());
}

// Open shifts are keyed by business and cashier together, so ending one leaves both the other
// cashier in b1 and the same cashier in b2 open.
TEST_F(ShiftServiceTest, EndClosesTheOpenShiftAndANewStartMakesANewOne)
{
    EXPECT_FALSE(service.end("b1", "cashier-1")); // nothing open: nothing happens
    EXPECT_TRUE(outbox().isEmpty());

    service.start("b1", "cashier-1", std::nullopt, std::nullopt);
    service.start("b1", "cashier-2", std::nullopt, std::nullopt); // someone else's stays open
    service.start("b2", "cashier-1", std::nullopt, std::nullopt); // and another shop's
    now = now.addSecs(3600);
    const auto closed = service.end("b1", "cashier-1");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->id, "shift-1");
    EXPECT_EQ(closed->logoutAt.value_or(""), "2026-03-02T09:00:00.000Z");
    // Outbox entries are kept by key, not in the order they were written.
    QJsonObject entry;
    for (const QJsonObject& e : outbox())
        if (e.value("operation").toString() == "update")
            entry = e;
    EXPECT_EQ(entry.value("operation").toString(), "update");
    EXPECT_EQ(entry.value("entityId").toString(), "shift-1");
    EXPECT_EQ(entry.value("payload").toObject(), (QJsonObject { { "logoutAt", "2026-03-02T09:00:00.000Z" } }));
    EXPECT_FALSE(service.openShift("b1", "cashier-1"));
    EXPECT_TRUE(service.openShift("b1", "cashier-2"));
    EXPECT_TRUE(service.openShift("b2", "cashier-1"));

    now = now.addSecs(60);
    const Shift again = service.start("b1", "cashier-1", std::nullopt, std::nullopt);
    EXPECT_NE(again.id, "shift-1");
    EXPECT_EQ(service.openShift("b1", "cashier-1")->id, again.id);
}

// Rows are put straight into the table, bypassing the service and so writing no outbox entries.
TEST_F(ShiftServiceTest, TheOpenShiftIsTheLatestWithoutAnEnd)
{
    // Shifts received from the cloud are stored as received; two may be open.
    db->transaction([&](LocalDatabase::Tx& tx) {
        for (const auto& [id, login, logout] : { std::tuple { "a", "2026-03-01T08:00:00.000Z", QJsonValue() },
                 std::tuple { "b", "2026-03-02T07:00:00.000Z", QJsonValue() },
                 std::tuple { "c", "2026-03-02T09:00:00.000Z", QJsonValue("2026-03-02T10:00:00.000Z") } })
            tx.put(Table::Shifts,
                QJsonObject { { "id", id }, { "businessId", "b1" }, { "cashierId", "cashier-1" }, { "loginAt", login },
                    { "logoutAt", logout }, { "createdAt", login } });
    });
    // c logged in last but has a logout, so it is skipped. Of the open a and b, the later login,
    // b, wins, and start then resumes it instead of writing a new row.
    EXPECT_EQ(service.openShift("b1", "cashier-1")->id, "b");
    EXPECT_EQ(service.start("b1", "cashier-1", std::nullopt, std::nullopt).id, "b");
}
