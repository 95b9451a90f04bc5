/*
 * Tests the outbox's queries, removal and listener calls on a device database, then the cutting of
 * outbox entries into push batches by record count and by character length. The outbox tests queue
 * entries through DeviceDb and read them back for business "b1". The batch tests build entries
 * directly with entryOfSize, which sets the length of each payload's text.
 */
#include "PushBatches.h"
#include "SyncTestSupport.h"

#include <QDateTime>

using namespace vq;
using vq::test::DeviceDb;

namespace {

// Reduces entries to their entityId in the order given, so that order checks compare one list.
QStringList entityIds(const QList<QJsonObject>& entries)
{
    QStringList ids;
    for (const QJsonObject& entry : entries)
        ids.append(entry.value("entityId").toString());
    return ids;
}

} // namespace

TEST(Outbox, PendingKeepsTimeOrderThenWriteOrderAndOnlyTheBusiness)
{
    DeviceDb d;
    // Written out of time order; three share one millisecond, as a sale and its stock do.
    d.queue("sale", "late", "create", {}, "2026-12-13T10:00:02.000Z");
    d.queue("product", "same-3", "create", {}, "2026-12-13T10:00:01.000Z");
    d.queue("product", "same-1", "update", {}, "2026-12-13T10:00:01.000Z");
    d.queue("stockMovement", "same-2", "create", {}, "2026-12-13T10:00:01.000Z");
    d.queue("sale", "early", "create", {}, "2026-12-13T09:59:59.999Z");
    d.queue("sale", "other-shop", "create", {}, "2026-12-13T09:00:00.000Z", "b2");

    // Oldest queuedAt comes first. The three entries sharing 10:00:01.000 keep the order they were
    // written in (same-3, same-1, same-2). The b2 entry is absent even though it is the oldest.
    EXPECT_EQ(entityIds(Outbox::pending(d.db().reader(), "b1")),
        (QStringList { "early", "same-3", "same-1", "same-2", "late" }));
    // Asking for kinds keeps only those entity kinds, so the product and stockMovement entries
    // drop out.
    EXPECT_EQ(entityIds(Outbox::pending(d.db().reader(), "b1", { "sale" })), (QStringList { "early", "late" }));
    EXPECT_EQ(Outbox::pendingCount(d.db().reader(), "b1"), 5);

    // The only b2 entry shows the stored fields: synced is 0, the business is set and an id was
    // assigned.
    const QJsonObject stored = Outbox::pending(d.db().reader(), "b2").value(0);
    EXPECT_EQ(stored.value("synced").toInt(-1), 0);
    EXPECT_EQ(stored.value("businessId").toString(), "b2");
    EXPECT_FALSE(stored.value("id").toString().isEmpty());
}

TEST(Outbox, ClearTouchesOnlyItsBusinessAndRemoveOnlyTheGivenEntries)
{
    DeviceDb d;
    // Entries queued without a business land under b1, as the expectations below show.
    const QJsonObject a = d.queue("sale", "a", "create");
    d.queue("sale", "b", "create");
    d.queue("sale", "c", "create", {}, "2026-12-13T10:00:00.000Z", "b2");
    // An id that is not in the outbox is ignored, and the real one is removed.
    Outbox::remove(d.db(), { a.value("id").toString(), "not-an-entry" });
    EXPECT_EQ(entityIds(Outbox::pending(d.db().reader(), "b1")), QStringList { "b" });
    Outbox::clear(d.db(), "b1");
    EXPECT_TRUE(Outbox::pending(d.db().reader(), "b1").isEmpty());
    EXPECT_EQ(entityIds(Outbox::pending(d.db().reader(), "b2")), QStringList { "c" });
}

TEST(Outbox, QueueTellsListenersWithTheBusiness)
{
    DeviceDb d;
    QStringList told;
    // Each queue call tells the listener the entry's business. After unsubscribe with the returned
    // token, the queue call for c tells nobody.
    const int token = Outbox::subscribe([&](const QString& businessId) { told.append(businessId); });
    d.queue("sale", "a", "create");
    d.queue("sale", "b", "create", {}, "2026-12-13T10:00:00.000Z", "b2");
    Outbox::unsubscribe(token);
    d.queue("sale", "c", "create");
    EXPECT_EQ(told, (QStringList { "b1", "b2" }));
}

// One hasRecentPending case: the kind, time and business of the single queued entry, the kinds
// asked about, and the expected answer.
struct RecentCase {
    const char* name;
    const char* entity;
    const char* queuedAt;
    const char* businessId;
    QStringList kinds;
    bool expected;
};

class HasRecentPending : public ::testing::TestWithParam<RecentCase> { };

TEST_P(HasRecentPending, AnswersForKindWindowAndBusiness)
{
    const RecentCase& c = GetParam();
    DeviceDb d;
    d.queue(c.entity, "x", "create", {}, c.queuedAt, c.businessId);
    // Fixing now at 12:00 makes the window edges exact.
    const QDateTime now = QDateTime::fromString("2026-12-13T12:00:00.000Z", Qt::ISODateWithMs);
    EXPECT_EQ(Outbox::hasRecentPending(d.db().reader(), "b1", c.kinds, now), c.expected);
}

// The window is 24 hours and includes its edge: a sale queued at 12:00 the day before counts, and
// one a millisecond older does not. An entry of another business or of a kind not asked about
// never counts, and an empty kind list answers false.
INSTANTIATE_TEST_SUITE_P(Cases, HasRecentPending,
    ::testing::Values(RecentCase { "sale_an_hour_ago", "sale", "2026-12-13T11:00:00.000Z", "b1", { "sale", "saleReturn" }, true },
        RecentCase { "exactly_24_hours", "sale", "2026-12-12T12:00:00.000Z", "b1", { "sale" }, true },
        RecentCase { "a_millisecond_older", "sale", "2026-12-12T11:59:59.999Z", "b1", { "sale" }, false },
        RecentCase { "kind_not_asked", "product", "2026-12-13T11:00:00.000Z", "b1", { "sale", "saleReturn" }, false },
        RecentCase { "other_business", "sale", "2026-12-13T11:00:00.000Z", "b2", { "sale" }, false },
        RecentCase { "no_kinds", "sale", "2026-12-13T11:00:00.000Z", "b1", {}, false }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- batches -------------------------------------------------------------------------

namespace {

// Entry i has id "o<i>" and entity id "p<i>". Its note holds exactly payloadCharacters 'x'
// characters, so the record's length grows one for one with it.
QJsonObject entryOfSize(int index, int payloadCharacters)
{
    return QJsonObject {
        { "id", QStringLiteral("o%1").arg(index) },
        { "entity", "product" },
        { "entityId", QStringLiteral("p%1").arg(index) },
        { "operation", "update" },
        { "payload", QJsonObject { { "note", QString(payloadCharacters, QChar('x')) } } },
    };
}

QList<qsizetype> sizes(const QList<sync::PushBatch>& batches)
{
    QList<qsizetype> out;
    for (const auto& batch : batches)
        out.append(batch.records.size());
    return out;
}

} // namespace

TEST(PushBatches, CountLimitKeepsOrder)
{
    QList<QJsonObject> entries;
    for (int i = 0; i < 250; ++i)
        entries.append(entryOfSize(i, 10));
    const auto batches = sync::cutIntoBatches(entries);
    // A batch holds at most 100 records, so 250 entries make 100, 100 and 50, in their original
    // order.
    EXPECT_EQ(sizes(batches), (QList<qsizetype> { 100, 100, 50 }));
    QStringList sent;
    for (const auto& batch : batches)
        sent += batch.outboxIds;
    QStringList expected;
    for (int i = 0; i < 250; ++i)
        expected.append(QStringLiteral("o%1").arg(i));
    EXPECT_EQ(sent, expected);
    const QJsonObject record = batches.at(2).records.at(0).toObject();
    // The record sent keeps entity, entityId, operation and payload, and carries the entry's id as
    // outboxId; QJsonObject returns its keys sorted.
    EXPECT_EQ(record.keys(), (QStringList { "entity", "entityId", "operation", "outboxId", "payload" }));
    // o200 is the 201st entry, the first of the third batch.
    EXPECT_EQ(record.value("outboxId").toString(), "o200");
}

struct SizeCase {
    const char* name;
    QList<int> payloads; // characters of each record's payload text
    QList<qsizetype> expected;
};

class PushBatchSizes : public ::testing::TestWithParam<SizeCase> { };

TEST_P(PushBatchSizes, CharacterLimit)
{
    QList<QJsonObject> entries;
    for (int i = 0; i < GetParam().payloads.size(); ++i)
        entries.append(entryOfSize(i, GetParam().payloads.at(i)));
    EXPECT_EQ(sizes(sync::cutIntoBatches(entries)), GetParam().expected);
}

// A record longer than the limit still goes, alone in its batch. Two 30 000-character notes
// overflow once each record's other fields are counted, while 20 000 + 20 000 + 10 fit in one
// batch.
INSTANTIATE_TEST_SUITE_P(Cases, PushBatchSizes,
    ::testing::Values(SizeCase { "large_first_then_small", { 70000, 10 }, { 1, 1 } },
        SizeCase { "large_between_small", { 10, 70000, 10 }, { 1, 1, 1 } },
        SizeCase { "two_halves_overflow", { 30000, 30000 }, { 1, 1 } },
        SizeCase { "many_that_fit", { 20000, 20000, 10 }, { 3 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PushBatches, ExactlyTheCharacterLimitFitsOneMoreDoesNot)
{
    // overhead is the length of a record whose note is empty, so a record with an n-character note
    // is overhead + n long.
    const qsizetype overhead = sync::jsonLength(sync::syncRecord(entryOfSize(0, 0)));
    // With both overheads taken out, notes of fill - 1 and 1 characters reach exactly
    // kBatchCharacters, while notes of fill and 1 go one over.
    const int fill = int(sync::kBatchCharacters - 2 * overhead);
    // Two records whose texts add up to exactly 60 000 characters share a batch.
    EXPECT_EQ(sizes(sync::cutIntoBatches({ entryOfSize(0, fill - 1), entryOfSize(1, 1) })), QList<qsizetype> { 2 });
    EXPECT_EQ(sizes(sync::cutIntoBatches({ entryOfSize(0, fill), entryOfSize(1, 1) })), (QList<qsizetype> { 1, 1 }));
    // Characters, not bytes: "ɛ" is two bytes in UTF-8.
    QJsonObject twi = entryOfSize(0, 0);
    twi.insert("payload", QJsonObject { { "note", QString(fill, QChar(char16_t(0x025B))) } });
    // fill characters of U+025B plus an empty record reach exactly the limit counted in
    // characters. Counted in UTF-8 bytes, they would be fill more and would split.
    EXPECT_EQ(sizes(sync::cutIntoBatches({ twi, entryOfSize(1, 0) })), QList<qsizetype> { 2 });
}
