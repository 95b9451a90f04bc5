// The Activity page against the real service on both stores: a cloud shop reads the
// service's pages, a local shop merges its own entries with the service's newest first and
// falls back to its own with a note when the service cannot be reached.

#include "ActivityLogPage.h"
#include "ActivityRecorder.h"
#include "CloudTestSupport.h"
#include "SyncedTill.h"
#include "Toasts.h"

using namespace vq;
using namespace vq::staff;
namespace cloudtest = vq::cloud::test;

namespace {

// a1 comes from both sides but shows once. c3 and b2 share the newest time, so the larger id, c3,
// leads; d4 and a1 follow by time.
TEST(MergeActivityTest, NewestFirstTheLargerIdFirstOnEqualTimesEachOnce)
{
    const auto entry = [](const char* id, const char* at) { return QJsonObject { { "id", id }, { "createdAt", at } }; };
    const QList<QJsonObject> device { entry("a1", "2026-12-10T09:00:00.000Z"), entry("c3", "2026-12-12T09:00:00.000Z") };
    const QList<QJsonObject> service { entry("b2", "2026-12-12T09:00:00.000Z"), entry("a1", "2026-12-10T09:00:00.000Z"),
        entry("d4", "2026-12-11T09:00:00.000Z") };
    QStringList ids;
    for (const QJsonObject& e : mergeActivity(device, service))
        ids << e.value("id").toString();
    EXPECT_EQ(ids, (QStringList { "c3", "b2", "d4", "a1" }));
}

// Runs once per service backend. open() makes a business in the given mode with an owner and a
// cashier in the manager role, then a till logged in as the owner. toasts is parented to the
// till's owner, so it goes with the till.
class ActivityPageCloud : public cloudtest::CloudTest {
protected:
    void open(const QString& mode)
    {
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), mode);
        owner = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
        manager = cloud->addPerson(shop, QStringLiteral("cashier"), QStringLiteral("0241000002"), QStringLiteral("manager"));
        base = QStringLiteral("http://127.0.0.1:%1").arg(cloud->port());
        till = std::make_unique<test::SyncedTill>(*Session::fromJson(cloud->login(owner)), base);
        toasts = new Toasts(&till->owner);
    }
    // The till, and the toasts it owns, are destroyed before the base class tears the service
    // down.
    void TearDown() override
    {
        till.reset();
        CloudTest::TearDown();
    }

    // Page clock and entry stamps both come from the service's clock, so the page's date window
    // and the entries' times agree.
    QDateTime serviceNow() const { return QDateTime::fromMSecsSinceEpoch(cloud->now(), QTimeZone::utc()); }
    // The qint64 cast keeps minutes times 60000 in 64-bit arithmetic.
    QString minutesAgo(int minutes) const { return vq::cloud::isoTime(cloud->now() - qint64(minutes) * 60000); }

    // An entry on the service's log, as its routes and applied records write them.
    void onService(const char* action, const QString& summary, const QString& actorId, int minutesBefore,
        bool flagged = false, const QString& id = cloudtest::newId())
    {
        // Writes straight into the service's own table. Each call gets a fresh id unless one is
        // pinned for tie tests.
        auto c = cloud->context().db().acquire();
        c->exec(QStringLiteral("INSERT INTO activity_log (id, business_id, actor_id, action, summary, flagged, created_at)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?)"),
            { id, shop, actorId, QString::fromLatin1(action), summary, flagged, minutesAgo(minutesBefore) });
    }
    // Goes through the device's recorder on the till's database. On failure the ASSERT ends only
    // this helper, not the test that called it.
    void onDevice(const char* action, const QString& summary, int minutesBefore, const QString& actorId)
    {
        activity::ActivityRecorder recorder(till->db());
        activity::ActivityInput input;
        input.businessId = shop;
        input.actorId = actorId;
        input.action = QString::fromLatin1(action);
        input.summary = summary;
        input.createdAt = minutesAgo(minutesBefore);
        ASSERT_TRUE(recorder.record(input).has_value());
    }

    // Both environments share the till's database and auth. The reports side takes the service
    // clock and the staff side the API client. The page loads asynchronously, so it is settled
    // before being handed back.
    std::unique_ptr<ActivityLogPage> page()
    {
        reports::ReportsEnv r;
        r.database = &till->db();
        r.auth = till->auth;
        r.toasts = toasts;
        r.clock = [this] { return serviceNow(); };
        StaffEnv s;
        s.database = &till->db();
        s.auth = till->auth;
        s.api = till->api;
        s.toasts = toasts;
        auto made = std::make_unique<ActivityLogPage>(r, s);
        settle(*made);
        return made;
    }
    static void settle(ActivityLogPage& page)
    {
        // Waits up to 20 seconds for loading to end; filter and page changes reload, so tests
        // settle after each.
        ASSERT_TRUE(test::waitUntil([&] { return !page.loading(); }, 20000));
    }
    static QStringList summaries(const ActivityLogPage& page)
    {
        QStringList out;
        for (const QJsonObject& e : page.entryRows().rows())
            out << e.value("summary").toString();
        return out;
    }

    QString shop;
    QString base;
    cloudtest::Person owner;
    cloudtest::Person manager;
    std::unique_ptr<test::SyncedTill> till;
    Toasts* toasts = nullptr;
};

TEST_P(ActivityPageCloud, ALocalShopMergesItsOwnEntriesWithTheServicesNewestFirst)
{
    // Ordered by age, the merge gives the service's role at 5 minutes, the device's void at 30,
    // the service's team change at 60 and the device's stock change at 90.
    open(QStringLiteral("local"));
    onDevice("sale.voided", QStringLiteral("Voided INV-00AB12 (₵45.00): rung up twice"), 30, manager.user.id);
    onDevice("stock.adjusted", QStringLiteral("Took 3 off Milo 400g (damage): wet carton"), 90, owner.user.id);
    onService("team.added", QStringLiteral("Added Kofi to the team as Cashier"), owner.user.id, 60);
    onService("role.created", QStringLiteral("Made the role Stock keeper"), owner.user.id, 5);

    auto log = page();
    EXPECT_EQ(log->headline(),
        QStringLiteral("This month: voids, returns, price and stock changes, and changes to roles and the team."));
    EXPECT_EQ(log->note(), QString());
    EXPECT_EQ(summaries(*log),
        (QStringList { "Made the role Stock keeper", "Voided INV-00AB12 (₵45.00): rung up twice",
            "Added Kofi to the team as Cashier", "Took 3 off Milo 400g (damage): wet carton" }));
    EXPECT_EQ(log->message(), QString());

    // Filters reach both sides and send the page back to the first.
    log->setKindIndex(int(log->kinds().indexOf(QStringLiteral("Voids"))));
    settle(*log);
    EXPECT_EQ(summaries(*log), QStringList { "Voided INV-00AB12 (₵45.00): rung up twice" });
    log->setKindIndex(int(log->kinds().indexOf(QStringLiteral("Roles made"))));
    settle(*log);
    EXPECT_EQ(summaries(*log), QStringList { "Made the role Stock keeper" });
    // Kind index 0 with flagged only: nothing here is flagged, so the empty-filter message shows.
    log->setKindIndex(0);
    log->setFlaggedOnly(true);
    settle(*log);
    EXPECT_EQ(log->message(), QStringLiteral("Nothing recorded for these filters."));

    // The service away: the device's own entries, with the note.
    test::SyncedTill away(*till->auth->session(), QStringLiteral("http://127.0.0.1:1"));
    // This till points at a port with no service, so every call fails while the session stays the
    // same.
    reports::ReportsEnv r;
    r.auth = away.auth;
    r.clock = [this] { return serviceNow(); };
    StaffEnv s;
    // The staff side reads the first till's database, so the device's entries are there to fall
    // back on; the service's two entries are gone.
    s.database = &till->db();
    s.auth = away.auth;
    s.api = away.api;
    ActivityLogPage offline(r, s);
    settle(offline);
    EXPECT_EQ(offline.note(),
        QStringLiteral("Showing what this device recorded. Changes to roles and the team show once you are online."));
    EXPECT_EQ(summaries(offline),
        (QStringList { "Voided INV-00AB12 (₵45.00): rung up twice", "Took 3 off Milo 400g (damage): wet carton" }));
}

TEST_P(ActivityPageCloud, ALocalShopGathersEveryServicePageAndCutsPagesOfTwenty)
{
    open(QStringLiteral("local"));
    // More than one service page of a hundred, and ties on the time broken by the id.
    for (int i = 0; i < 130; ++i)
        onService("role.changed", QStringLiteral("Changed the role %1").arg(i, 3, 10, QChar('0')), owner.user.id, 200 - i);
    // Entry i lands 200 - i minutes back, so 129, at 71 minutes, is the newest of the batch and
    // 000 the oldest; the padding in arg gives 000. This entry and the void below share the
    // one-minute mark, so ids set their order.
    onService("role.changed", QStringLiteral("tie, smaller id"), owner.user.id, 1, false, QStringLiteral("00000000-0000-4000-8000-000000000001"));
    onDevice("sale.voided", QStringLiteral("Voided INV-000001 (₵5.00): wrong item"), 1, owner.user.id);

    auto log = page();
    // 131 service entries plus one device entry make 132, which takes seven pages of 20, the last
    // holding 12.
    EXPECT_EQ(log->pageCount(), 7) << "132 entries in pages of 20";
    ASSERT_EQ(log->entryRows().rows().size(), 20);
    EXPECT_EQ(summaries(*log).mid(0, 3),
        (QStringList { "Voided INV-000001 (₵5.00): wrong item", "tie, smaller id", "Changed the role 129" }));
    // Six moves from page 1 reach page 7, and each reload must settle before the next.
    for (int i = 0; i < 6; ++i) {
        log->nextPage();
        settle(*log);
    }
    EXPECT_EQ(log->page(), 7);
    EXPECT_EQ(summaries(*log).size(), 12);
    EXPECT_EQ(summaries(*log).last(), QStringLiteral("Changed the role 000"));
}

TEST_P(ActivityPageCloud, ACloudShopReadsTheServicesPageAndNeedsTheNetwork)
{
    open(QStringLiteral("cloud"));
    // Flagged, and by the manager: the only entry the person and flagged filters below keep.
    onService("sale.completed", QStringLiteral("Sold INV-00AB13 (₵12.00) outside their role"), manager.user.id, 10, true);
    onService("sale.voided", QStringLiteral("Voided INV-00AB14 (₵8.00): customer left"), manager.user.id, 20);
    // A device entry of a cloud shop is the service's to show, never read twice.
    onDevice("product.created", QStringLiteral("Added Milo 400g at ₵45.00"), 15, owner.user.id);

    auto log = page();
    EXPECT_EQ(summaries(*log),
        (QStringList { "Sold INV-00AB13 (₵12.00) outside their role", "Voided INV-00AB14 (₵8.00): customer left" }));
    // The model exposes the flag and the kind label through its own roles.
    const QModelIndex first = log->entries()->index(0, 0);
    EXPECT_TRUE(first.data(ActivityRows::FlaggedRole).toBool());
    EXPECT_EQ(first.data(ActivityRows::KindRole).toString(), QStringLiteral("Sales off the till role"));
    // The people list starts with the everyone choice and fills with owner and manager once the
    // service answers, so the test waits for it.
    EXPECT_TRUE(test::waitUntil([&] { return log->people().size() == 3; })) << "everyone, then the service's people";
    log->setPersonIndex(int(log->people().indexOf(manager.user.name)));
    log->setFlaggedOnly(true);
    settle(*log);
    EXPECT_EQ(summaries(*log), QStringList { "Sold INV-00AB13 (₵12.00) outside their role" });

    // Clearing the access token leaves the till unable to call the service. A cloud shop does not
    // fall back to the device, so it shows the message and no rows.
    Session offline = *till->auth->session();
    offline.accessToken.clear();
    till->auth->sessionRefreshed(offline);
    log->reload();
    settle(*log);
    EXPECT_EQ(log->message(), QStringLiteral("The activity log needs an internet connection."));
    EXPECT_TRUE(log->entryRows().rows().isEmpty());
}

// Runs every TEST_P above once per backend, named by backendName.
INSTANTIATE_TEST_SUITE_P(Stores, ActivityPageCloud, cloudtest::allBackends(), cloudtest::backendName);

} // namespace
