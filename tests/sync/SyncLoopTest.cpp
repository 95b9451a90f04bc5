// The loop and its cycle against a scripted service on loopback: the service here
// answers what each test needs (refusals, failures, a stalled answer, pages), which
// the real service cannot be made to do on demand.

#include "AuthStore.h"
#include "CloudApi.h"
#include "PullWriter.h"
#include "RecentlySynced.h"
#include "SyncLoop.h"
#include "SyncTestSupport.h"
#include "TestCloud.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <atomic>
#include <condition_variable>

using namespace vq;
using vq::test::DeviceDb;
using vq::test::jsonOf;
using vq::test::waitUntil;

namespace {

// Builds a signed-in session for one business. Keys in businessExtra are inserted after the
// defaults, so they replace them: passing { "mode": "local" } turns the default "cloud" shop into
// a local one. An empty token stands for a session with no access token, which the set-up cases
// use for an offline sign-in.
Session sessionFor(const QString& businessId, const QString& userId, const QJsonObject& businessExtra = {},
    const QString& token = QStringLiteral("token-1"))
{
    Session s;
    s.accessToken = token;
    s.refreshToken = QStringLiteral("refresh");
    s.user = { { "id", userId }, { "businessId", businessId }, { "name", "Esi Badu" }, { "role", "owner" } };
    s.business = { { "id", businessId }, { "name", "Adom Provisions" }, { "mode", "cloud" } };
    for (auto it = businessExtra.begin(); it != businessExtra.end(); ++it)
        s.business.insert(it.key(), it.value());
    return s;
}

// Drives a real SyncLoop against the scripted loopback service. Each push body, its Authorization
// header and each pull's since and cursor are recorded under the mutex. The test steers the
// answers through stallPush, pushStatus, pullStatus, refuse and pages.
class SyncLoopWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The push handler records the request before anything else, so a test can wait for
        // pushCount() to reach 1 even while the answer is held back.
        cloud.server().Post("/sync", [this](const httplib::Request& request, httplib::Response& response) {
            const QJsonObject body = test::TestCloud::bodyOf(request);
            {
                std::unique_lock lock(mutex);
                pushes.push_back(body);
                authorizations.push_back(request.get_header_value("Authorization"));
                // While stallPush is true the answer is held here, which keeps a cycle in flight
                // for as long as the test needs; release() clears the flag and wakes this wait.
                released.wait(lock, [this] { return !stallPush; });
            }
            // Any status other than 200 fails the whole batch with one message and no per-record
            // results.
            if (pushStatus != 200) {
                test::TestCloud::json(response, pushStatus, QJsonObject { { "message", "Server fell over" } });
                return;
            }
            QJsonArray results;
            for (const QJsonValue& value : body.value("records").toArray()) {
                const QJsonObject record = value.toObject();
                const QString entityId = record.value("entityId").toString();
                // Each record gets its own result, keyed by its outboxId. A record whose entityId
                // is in refuse is answered success false with that message, so refusing "pay1"
                // fails only pay1 and accepts the rest of the batch.
                QJsonObject result { { "outboxId", record.value("outboxId") }, { "success", !refuse.contains(entityId) } };
                if (refuse.contains(entityId))
                    result.insert("message", refuse.value(entityId));
                results.append(result);
            }
            test::TestCloud::json(response, 200, QJsonObject { { "results", results } });
        });
        // The pull handler serves the queued pages front first. Once they run out it answers a
        // page holding only syncedAt, which ends the pull. A missing since or cursor parameter is
        // recorded as an empty string.
        cloud.server().Get("/sync", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            pulls.push_back({ request.get_param_value("since"), request.get_param_value("cursor") });
            QJsonObject page = pages.empty() ? QJsonObject { { "syncedAt", "2026-12-13T12:00:00.000Z" } } : pages.front();
            if (!pages.empty())
                pages.erase(pages.begin());
            // A page may carry failWith to answer with its own status; otherwise pullStatus
            // applies. This lets one pull in a sequence fail after earlier pages succeeded.
            test::TestCloud::json(response, page.value("failWith").toInt(pullStatus), page);
        });
        auth = new AuthStore(&owner);
        api = new CloudApi(&network, auth, cloud.base(), &owner);
    }

    // A push handler may still be held by stallPush, so it is released first; the loop is then
    // destroyed while the network manager it talks through still exists.
    void TearDown() override
    {
        release();
        loop.reset();
        network.clearConnectionCache();
    }

    // Restores the session, then builds the loop with the fixture's database, api, status and
    // recent marks. cycleFinished results are collected in arrival order for the assertions.
    void start(const Session& session)
    {
        auth->sessionRestored(session);
        sync::SyncEnv env;
        env.database = &device.db();
        env.api = api;
        env.auth = auth;
        env.status = &status;
        env.recent = &recent;
        // Read on every call, so a test can set online to false between triggers.
        env.online = [this] { return online; };
        // A fixed clock at the same instant as the default page's syncedAt, so stored timestamps
        // are exact and comparable.
        env.clock = [] { return QDateTime::fromString("2026-12-13T12:00:00.000Z", Qt::ISODateWithMs); };
        loop = std::make_unique<sync::SyncLoop>(env);
        QObject::connect(loop.get(), &sync::SyncLoop::cycleFinished, &owner,
            [this](const sync::CycleResult& result) { results.push_back(result); });
    }

    bool waitForCycles(size_t n) { return waitUntil([&] { return results.size() >= n; }); }
    // The handlers append to pushes and pulls while the test polls, so the counts are read under
    // the same mutex.
    size_t pushCount()
    {
        std::lock_guard lock(mutex);
        return pushes.size();
    }
    size_t pullCount()
    {
        std::lock_guard lock(mutex);
        return pulls.size();
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            stallPush = false;
        }
        released.notify_all();
    }
    // Lists b1's pending entityIds in the outbox's own order. The queue of b2 is checked
    // separately.
    QStringList pendingIds() const
    {
        QStringList ids;
        for (const QJsonObject& entry : Outbox::pending(device.db().reader(), "b1"))
            ids.append(entry.value("entityId").toString());
        return ids;
    }

    QObject owner;
    QNetworkAccessManager network;
    test::TestCloud cloud;
    mutable DeviceDb device;
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    sync::SyncStatus status;
    catalogue::RecentlySynced recent;
    std::unique_ptr<sync::SyncLoop> loop;
    bool online = true;
    std::vector<sync::CycleResult> results;

    std::mutex mutex;
    std::condition_variable released;
    bool stallPush = false;
    // Written by the test and read inside the handlers, so they are atomic rather than guarded by
    // the mutex.
    std::atomic<int> pushStatus { 200 };
    std::atomic<int> pullStatus { 200 };
    QHash<QString, QString> refuse; // entityId -> message; set before the cycle starts
    std::vector<QJsonObject> pushes;
    std::vector<std::string> authorizations;
    std::vector<std::pair<std::string, std::string>> pulls;
    std::vector<QJsonObject> pages;
};

} // namespace

// 251 queued entries leave in batches of at most 100, in outbox order, and one pull follows.
TEST_F(SyncLoopWorld, PushesInOrderedBatchesThenPullsAndEmptiesTheOutbox)
{
    // Entity ids run m000 to m249, productIds cycle p0, p1, p2, and timestamps repeat every 60
    // seconds.
    for (int i = 0; i < 250; ++i)
        device.queue("stockMovement", QStringLiteral("m%1").arg(i, 3, 10, QChar('0')), "create",
            QJsonObject { { "productId", QStringLiteral("p%1").arg(i % 3) } },
            QStringLiteral("2026-12-13T10:00:%1.000Z").arg(i % 60, 2, 10, QChar('0')));
    device.queue("product", "p9", "update", QJsonObject { { "id", "p9" } }, "2026-12-13T11:00:00.000Z");
    // Snapshot of the queue order before sending, compared below with the outboxIds in the order
    // they were pushed.
    const QList<QJsonObject> queued = Outbox::pending(device.db().reader(), "b1");

    start(sessionFor("b1", "u1"));
    ASSERT_TRUE(waitForCycles(1));
    EXPECT_EQ(results[0].outcome, sync::CycleResult::Outcome::Succeeded);
    EXPECT_EQ(results[0].pushed, 251);
    // 251 split into batches of 100 gives 100, 100 and 51, which is three pushes.
    ASSERT_EQ(pushes.size(), 3u);
    QStringList sent;
    for (const QJsonObject& push : pushes) {
        EXPECT_EQ(push.value("businessId").toString(), "b1");
        for (const QJsonValue& record : push.value("records").toArray())
            sent.append(record.toObject().value("outboxId").toString());
    }
    EXPECT_EQ(pushes[0].value("records").toArray().size(), 100);
    EXPECT_EQ(pushes[2].value("records").toArray().size(), 51);
    QStringList expected;
    for (const QJsonObject& entry : queued)
        expected.append(entry.value("id").toString());
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(pendingIds().isEmpty());
    ASSERT_EQ(pulls.size(), 1u);
    EXPECT_EQ(pulls[0].first, ""); // first pull: no since
    // The stored starting point is the syncedAt of the only page served.
    EXPECT_EQ(sync::lastSyncedAt(device.db().reader(), "b1"), "2026-12-13T12:00:00.000Z");
    EXPECT_EQ(status.state(), sync::SyncStatus::State::Idle);
    EXPECT_EQ(status.lastSyncedAt(), "2026-12-13T12:00:00.000Z");

    const auto marks = recent.marks("b1", QDateTime::fromString("2026-12-13T12:00:10.000Z", Qt::ISODateWithMs));
    // p0 must be present in the marks with false, and p9 present with true; neither default value
    // can pass otherwise.
    EXPECT_EQ(marks.value("p0", true), false);
    EXPECT_EQ(marks.value("p9", false), true);
}

// Of four entries two are refused. The counts split 2 pushed and 2 failed, and the refused pair
// stays queued. The status carries pay1's message, the earlier of the two in queue order.
TEST_F(SyncLoopWorld, RefusedRecordsStayInPlaceAndReachTheStatusWithTheReason)
{
    device.queue("sale", "s1", "create", {}, "2026-12-13T10:00:00.000Z");
    device.queue("customerPayment", "pay1", "create", {}, "2026-12-13T10:00:01.000Z");
    device.queue("sale", "s2", "create", {}, "2026-12-13T10:00:02.000Z");
    device.queue("sale", "s3", "update", {}, "2026-12-13T10:00:03.000Z");
    refuse.insert("pay1", "That customer is not on the server yet");
    refuse.insert("s3", "That sale is not on the server yet");
    start(sessionFor("b1", "u1"));
    ASSERT_TRUE(waitForCycles(1));
    EXPECT_EQ(results[0].outcome, sync::CycleResult::Outcome::Succeeded);
    EXPECT_EQ(results[0].pushed, 2);
    EXPECT_EQ(results[0].failures, 2);
    EXPECT_EQ(pendingIds(), (QStringList { "pay1", "s3" }));
    EXPECT_EQ(status.refused(), 2);
    EXPECT_EQ(status.refusedReason(), "That customer is not on the server yet");

    // The next cycle sends them again, in their order, and a clean cycle clears the count.
    refuse.clear();
    // The second cycle sends one batch holding only the two entries left.
    loop->trigger();
    ASSERT_TRUE(waitForCycles(2));
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[1].value("records").toArray().at(0).toObject().value("entityId").toString(), "pay1");
    EXPECT_EQ(pushes[1].value("records").toArray().at(1).toObject().value("entityId").toString(), "s3");
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_EQ(status.refused(), 0);
    EXPECT_EQ(pulls.size(), 2u);
    // The second pull starts from the syncedAt stored by the first cycle.
    EXPECT_EQ(pulls[1].first, "2026-12-13T12:00:00.000Z");
}

struct FailureCase {
    const char* name;
    int pushStatus;
    int pullStatus;
    size_t expectedPulls;
};

class SyncFailures : public SyncLoopWorld, public ::testing::WithParamInterface<FailureCase> { };

// When the push fails, no pull is made and s1 stays queued. When the push succeeds but the pull
// fails, s1 is gone and one pull was made. In both cases the cycle reports "Sync failed" and no
// lastSyncedAt is stored.
TEST_P(SyncFailures, AFailedCallEndsTheCycleAndKeepsWhatWasNotAccepted)
{
    device.queue("sale", "s1", "create");
    pushStatus = GetParam().pushStatus;
    pullStatus = GetParam().pullStatus;
    start(sessionFor("b1", "u1"));
    ASSERT_TRUE(waitForCycles(1));
    EXPECT_EQ(results[0].outcome, sync::CycleResult::Outcome::Failed);
    EXPECT_EQ(results[0].error, "Sync failed");
    EXPECT_EQ(status.state(), sync::SyncStatus::State::Error);
    EXPECT_EQ(pullCount(), GetParam().expectedPulls);
    EXPECT_EQ(pendingIds(), GetParam().pushStatus == 200 ? QStringList {} : QStringList { "s1" });
    EXPECT_EQ(sync::lastSyncedAt(device.db().reader(), "b1"), "");
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Cases, SyncFailures,
    ::testing::Values(FailureCase { "push_500", 500, 200, 0 }, FailureCase { "push_503", 503, 200, 0 },
        FailureCase { "pull_503", 200, 503, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

// 150 entries make a first batch of 100 that is held while a second business signs in. After
// release the old cycle must end as Abandoned, not as an error. The 50 entries not yet sent stay
// queued for b1.
TEST_F(SyncLoopWorld, ACycleStopsQuietlyWhenAnotherBusinessSignsIn)
{
    for (int i = 0; i < 150; ++i)
        device.queue("sale", QStringLiteral("s%1").arg(i, 3, 10, QChar('0')), "create");
    stallPush = true;
    start(sessionFor("b1", "u1"));
    ASSERT_TRUE(waitUntil([&] { return pushCount() == 1; }));
    // Another shop signs in on this computer while the first batch is on its way.
    auth->sessionRestored(sessionFor("b2", "u2", {}, "token-2"));
    release();
    // The old cycle ends without a word; the new shop's loop runs its own.
    ASSERT_TRUE(waitForCycles(2));
    int abandoned = 0;
    for (const auto& result : results)
        abandoned += result.outcome == sync::CycleResult::Outcome::Abandoned;
    EXPECT_EQ(abandoned, 1);
    EXPECT_NE(status.state(), sync::SyncStatus::State::Error);
    // The batch the service took is not sent again; the rest waits for its own shop.
    EXPECT_EQ(pendingIds().size(), 50);
    // b2 has nothing queued, so its own cycle adds no push; b1's second batch is never sent.
    EXPECT_EQ(pushCount(), 1u);
    EXPECT_EQ(authorizations.at(0), "Bearer token-1");
    EXPECT_EQ(pushes.at(0).value("businessId").toString(), "b1");
}

// A trigger and a wentOnline call made during a held cycle do not start another one. Once offline,
// a trigger starts nothing at all.
TEST_F(SyncLoopWorld, TriggersDuringACycleAreDroppedAndOfflineTriggersIgnored)
{
    device.queue("sale", "s1", "create");
    stallPush = true;
    start(sessionFor("b1", "u1"));
    ASSERT_TRUE(waitUntil([&] { return pushCount() == 1; }));
    loop->trigger();
    loop->wentOnline();
    release();
    ASSERT_TRUE(waitForCycles(1));
    // Lets any deferred work from the dropped triggers run before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(pushCount(), 1u);
    EXPECT_EQ(pullCount(), 1u);
    online = false;
    loop->trigger();
    EXPECT_FALSE(loop->cycleInFlight());
    EXPECT_EQ(results.size(), 1u);
}

// Five entries queued in a burst after the first cycle lead to one cycle with one push of all
// five.
TEST_F(SyncLoopWorld, QueuedEntriesStartOneCycleAfterTheBurst)
{
    start(sessionFor("b1", "u1"));
    ASSERT_TRUE(waitForCycles(1));
    for (int i = 0; i < 5; ++i)
        device.queue("sale", QStringLiteral("s%1").arg(i), "create");
    ASSERT_TRUE(waitUntil([&] { return results.size() >= 2; }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(pushCount(), 1u);
    EXPECT_EQ(pushes[0].value("records").toArray().size(), 5);
}

// An entry queued while a cycle is held must leave in a cycle right after that one ends, not at
// the next interval tick.
TEST_F(SyncLoopWorld, AnEntryQueuedDuringACycleLeavesRightAfterItNotAtTheNextTick)
{
    // The first cycle at sign-in is still under way when the cashier starts a shift.
    stallPush = true;
    device.queue("sale", "s1", "create");
    start(sessionFor("b1", "u1"));
    ASSERT_TRUE(waitUntil([&] { return pushCount() == 1; }));
    device.queue("shift", "shift-1", "create");
    QElapsedTimer queued;
    queued.start();
    // Past the second after the entry, while the first cycle still waits on the service.
    waitUntil([] { return false; }, sync::kQueueDebounceMs + 300);
    release();
    ASSERT_TRUE(waitForCycles(2));
    // Half the interval is the bound: a shift that waited for the tick would exceed it.
    EXPECT_LT(queued.elapsed(), sync::kCycleIntervalMs / 2) << "the shift waited for the 30 s tick";
    QCoreApplication::processEvents();
    ASSERT_EQ(pushCount(), 2u);
    EXPECT_EQ(pushes[1].value("records").toArray().at(0).toObject().value("entityId").toString(), "shift-1");
    EXPECT_TRUE(pendingIds().isEmpty());
}

// The first two pages carry cursors c1 and c2, which the next pulls send back; the third has none
// and ends the pull. pulled counts the three products.
TEST_F(SyncLoopWorld, PagesAreFollowedAndLastSyncedAtStoredOnlyAfterTheLast)
{
    pages.push_back(QJsonObject { { "products", QJsonArray { jsonOf(R"({"id":"p1","name":"Milo"})") } },
        { "cursor", "c1" }, { "syncedAt", "2026-12-13T12:00:00.000Z" } });
    pages.push_back(QJsonObject { { "products", QJsonArray { jsonOf(R"({"id":"p2","name":"Sugar"})") } },
        { "cursor", "c2" }, { "syncedAt", "2026-12-13T12:00:00.000Z" } });
    pages.push_back(QJsonObject { { "products", QJsonArray { jsonOf(R"({"id":"p3","name":"Rice"})") } },
        { "syncedAt", "2026-12-13T12:00:00.000Z" } });
    start(sessionFor("b1", "u1"));
    ASSERT_TRUE(waitForCycles(1));
    EXPECT_EQ(results[0].pulled, 3);
    ASSERT_EQ(pulls.size(), 3u);
    EXPECT_EQ(pulls[1].second, "c1");
    EXPECT_EQ(pulls[2].second, "c2");
    EXPECT_EQ(device.db().forBusiness("b1").count(Table::Products), 3);
    EXPECT_EQ(sync::lastSyncedAt(device.db().reader(), "b1"), "2026-12-13T12:00:00.000Z");
}

TEST_F(SyncLoopWorld, APullCutShortKeepsTheOldStartingPoint)
{
    // An earlier starting point that a pull cut short must leave in place.
    device.put(Table::SyncState, jsonOf(R"({"businessId":"b1","lastSyncedAt":"2026-12-12T00:00:00.000Z"})"));
    pages.push_back(QJsonObject { { "products", QJsonArray { jsonOf(R"({"id":"p1","name":"Milo"})") } },
        { "cursor", "c1" }, { "syncedAt", "2026-12-13T12:00:00.000Z" } });
    // This second page answers 500 after the first page's product has already been written.
    pages.push_back(QJsonObject { { "message", "Server fell over" }, { "failWith", 500 } });
    start(sessionFor("b1", "u1"));
    ASSERT_TRUE(waitForCycles(1));
    EXPECT_EQ(pullCount(), 2u);
    EXPECT_EQ(results[0].outcome, sync::CycleResult::Outcome::Failed);
    // Rows from the page that succeeded are kept even though the cycle failed.
    EXPECT_TRUE(device.get(Table::Products, "p1").has_value());
    EXPECT_EQ(sync::lastSyncedAt(device.db().reader(), "b1"), "2026-12-12T00:00:00.000Z");
}

struct SetUpCase {
    const char* name;
    const char* mode;
    const char* flag; // a business flag set to true, or ""
    bool offline;
    bool expectPush;
    bool expectPull;
    bool expectOutboxKept;
};

class SyncSetUp : public SyncLoopWorld, public ::testing::WithParamInterface<SetUpCase> { };

// Each case queues one sale for b1 and one for b2, then checks whether a push and a pull happened
// and whether b1's queue was kept. b2's entry must survive every case.
TEST_P(SyncSetUp, TheSessionDecidesWhetherAndHowTheLoopRuns)
{
    const SetUpCase& c = GetParam();
    device.queue("sale", "s1", "create");
    device.queue("sale", "other", "create", {}, "2026-12-13T10:00:00.000Z", "b2");
    QJsonObject extra { { "mode", c.mode } };
    // An empty flag string has a zero first character, so no flag is added.
    if (*c.flag)
        extra.insert(c.flag, true);
    start(sessionFor("b1", "u1", extra, c.offline ? QString() : QStringLiteral("token-1")));
    // When no traffic is expected, the 300 ms wait is only a window in which a wrong push or pull
    // would show.
    waitUntil([&] { return !results.empty(); }, c.expectPush || c.expectPull ? 5000 : 300);
    EXPECT_EQ(pushCount() > 0, c.expectPush);
    EXPECT_EQ(pullCount() > 0, c.expectPull);
    EXPECT_EQ(pendingIds().isEmpty(), !c.expectOutboxKept);
    // Another business's queue is never touched.
    EXPECT_EQ(Outbox::pendingCount(device.db().reader(), "b2"), 1);
}

// A cloud session pushes and pulls. An offline session does neither and keeps the queue. A local
// shop clears the queue without pushing. A shop moving to the cloud waits with its queue, and one
// moving to a device only pushes.
INSTANTIATE_TEST_SUITE_P(Cases, SyncSetUp,
    ::testing::Values(SetUpCase { "cloud", "cloud", "", false, true, true, false },
        SetUpCase { "offline_session", "cloud", "", true, false, false, true },
        SetUpCase { "local_shop_clears_its_queue", "local", "", false, false, false, false },
        SetUpCase { "moving_to_cloud", "cloud", "cloudUploadPending", false, false, false, true },
        SetUpCase { "moving_to_device_pushes_only", "cloud", "localDownloadPending", false, true, false, false },
        // On its way down to one computer the shop is `local` already; its devices keep
        // pushing what they hold, so the copy brought down has it.
        SetUpCase { "local_while_moving_pushes_only", "local", "localDownloadPending", false, true, false, false }),
    [](const auto& info) { return std::string(info.param.name); });
