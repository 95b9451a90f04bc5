// Stock alerts: the levels, what counts as new, the notification's words, and the watcher
// on a real device database following sales, restocks, pulls and branches.

#include "AlertWatcher.h"
#include "DesktopNotifier.h"
#include "StockAlerts.h"
#include "StockAlertsBell.h"
#include "StockFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace vq;
using namespace vq::stock;

namespace {

Decimal d(const char* text)
{
    // Parses decimal text, so cases can be written as strings.
    return Decimal::fromString(std::string_view(text));
}

// ---- Levels -----------------------------------------------------------------------------------

struct LevelCase {
    const char* name;
    const char* quantity;
    // A quantity of zero or less counts as out even when no threshold is set.
    const char* threshold; // nullptr: none
    std::optional<AlertLevel> level;
};

class AlertLevels : public ::testing::TestWithParam<LevelCase> { };

TEST_P(AlertLevels, FromQuantityAndThreshold)
{
    const LevelCase& c = GetParam();
    // A null threshold in the case becomes an empty optional.
    const auto threshold = c.threshold ? std::optional<Decimal>(d(c.threshold)) : std::nullopt;
    EXPECT_EQ(alertLevel(d(c.quantity), threshold), c.level);
}

// The threshold is inclusive: equal to it is low, 0.01 above it is no alert. Zero or below is out
// whether or not there is a threshold, so out wins even when the threshold is 0. Without a
// threshold, a positive quantity gives no alert.
INSTANTIATE_TEST_SUITE_P(Levels, AlertLevels,
    ::testing::Values(LevelCase { "AtThreshold", "10", "10", AlertLevel::Low },
        LevelCase { "JustAbove", "10.01", "10", std::nullopt }, LevelCase { "ZeroWithThreshold", "0", "10", AlertLevel::Out },
        LevelCase { "NegativeWithout", "-2", nullptr, AlertLevel::Out },
        LevelCase { "OneWithout", "1", nullptr, std::nullopt },
        LevelCase { "ZeroThresholdAtZero", "0", "0", AlertLevel::Out }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What is new ------------------------------------------------------------------------------

StockAlert alert(const char* id, AlertLevel level, const char* name = "P", const char* quantity = "0")
{
    // Fields: id, name, an empty third field, quantity and level.
    return StockAlert { QString::fromLatin1(id), QString::fromLatin1(name), QString(), d(quantity), level };
}

TEST(NewAlerts, OnlyProductsNewToTheListOrFallenFromLowToOut)
{
    const QList<StockAlert> now { alert("a", AlertLevel::Out), alert("b", AlertLevel::Low), alert("c", AlertLevel::Low),
        alert("d", AlertLevel::Out) };
    // No stored list means the device has not listed before, so nothing counts as new.
    EXPECT_TRUE(newAlerts(std::nullopt, now).isEmpty()) << "the first list notifies nothing";
    // Known entries take the form "id:level", which is what knownEntry produces.
    const QStringList known { "a:low", "b:out", "c:low" };
    QStringList fresh;
    for (const StockAlert& a : newAlerts(known, now))
        fresh << knownEntry(a);
    // a moved from low to out, so it is new; d was not known, so it is new. b rose from out to low
    // and c stayed low, so neither is.
    EXPECT_EQ(fresh, (QStringList { "a:out", "d:out" }));
}

TEST(NotificationText, OneOutOneLowAndSeveral)
{
    const auto out = notificationText({ alert("a", AlertLevel::Out, "Milo 400g") });
    EXPECT_EQ(out.title, QStringLiteral("Milo 400g is out of stock"));
    EXPECT_EQ(out.body, QStringLiteral("None left to sell. Restock it soon."));
    const auto low = notificationText({ alert("a", AlertLevel::Low, "Rice 5kg", "1200") });
    EXPECT_EQ(low.title, QStringLiteral("Rice 5kg is running low"));
    // Quantities are shown with thousands separators: 1200 becomes "1,200".
    EXPECT_EQ(low.body, QStringLiteral("1,200 left. Restock it soon."));
    const auto five = notificationText({ alert("a", AlertLevel::Out, "Milo"), alert("b", AlertLevel::Low, "Rice", "3"),
        alert("c", AlertLevel::Low, "Soap", "2.5"), alert("d", AlertLevel::Out, "Sugar"), alert("e", AlertLevel::Out, "Oil") });
    EXPECT_EQ(five.title, QStringLiteral("5 products need restocking"));
    // With more than three alerts, the body names the first three and counts the rest: 5 − 3 = 2
    // more.
    EXPECT_EQ(five.body, QStringLiteral("Milo (out of stock), Rice (3 left), Soap (2.5 left) and 2 more."));
    const auto two = notificationText({ alert("a", AlertLevel::Out, "Milo"), alert("b", AlertLevel::Low, "Rice", "3") });
    // With three or fewer, every alert is named and the body ends with a full stop.
    EXPECT_EQ(two.body, QStringLiteral("Milo (out of stock), Rice (3 left)."));
}

// ---- The watcher ------------------------------------------------------------------------------

// Records what the watcher asks the system to show: the real notifier is tested against a
// notification service on a private bus (NotifierTest.cpp).
class RecordingNotifier : public DesktopNotifier {
public:
    // Tests switch available to see how callers react to a system that cannot notify.
    bool supported() const override { return available; }
    void show(const QString& tag, const QString& title, const QString& body) override
    {
        shown << QStringList { tag, title, body };
    }
    bool available = true;
    QList<QStringList> shown;
};

class StockAlertsWatch : public test::StockWorld {
protected:
    void SetUp() override
    {
        StockWorld::SetUp();
        // The first product starts at 20 with threshold 5 (no alert). Rice starts at 2 with
        // threshold 3 (low). Soap is at 0 with no threshold (out). Oil is at 9 with no threshold
        // (no alert).
        auto milo = product(QStringLiteral("p-milo"), QStringLiteral("Milo 400g"), "20");
        milo.lowStockThreshold = d("5");
        put(milo);
        auto rice = product(QStringLiteral("p-rice"), QStringLiteral("Rice 5kg"), "2");
        rice.lowStockThreshold = d("3");
        put(rice);
        put(product(QStringLiteral("p-soap"), QStringLiteral("Key soap"), "0"));
        put(product(QStringLiteral("p-oil"), QStringLiteral("Frytol oil"), "9"));
        // Notifications on this device start switched on.
        storage->set(AlertWatcher::kNotifyKey, QStringLiteral("on"));
    }

    void startWatching()
    {
        AlertWatcher::Services s;
        s.database = db.get();
        s.auth = auth;
        s.branch = branch;
        s.storage = storage.get();
        s.notifier = &notifier;
        s.router = router;
        watcher = std::make_unique<AlertWatcher>(s);
        // The env also gives the bell the watcher and the notifier, so a bell built later sees the
        // same state.
        env.alerts = watcher.get();
        env.notifier = &notifier;
        settle();
    }

    QStringList listed() const
    {
        QStringList entries;
        for (const StockAlert& a : watcher->alerts())
            entries << a.name + u'=' + a.quantity.toShortString();
        return entries;
    }

    void restock(const QString& productId, const char* pieces, std::optional<QString> at = std::nullopt)
    {
        catalogue::AdjustmentInput in;
        in.productId = productId;
        in.type = QStringLiteral("restock");
        in.quantity = dec(pieces);
        in.unit = catalogue::QuantityUnit::Pieces;
        in.direction = catalogue::StockDirection::Increase;
        in.branchId = at;
        // Recorded as the owner in business b1; with no branch given, the product's own figure
        // changes.
        adjustments->record(QStringLiteral("b1"), QStringLiteral("u-owner"), in);
    }

    // Waits for the coalesced re-read, and for a start over on the worker to answer.
    void settle()
    {
        // Three coalescing periods let batched change notes turn into a re-read; then wait until
        // any background read has answered.
        QTest::qWait(AlertWatcher::kCoalesceMs * 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher->loading(); }, 10000)) << "the shop was never read";
    }

    RecordingNotifier notifier;
    std::unique_ptr<AlertWatcher> watcher;
};

TEST_F(StockAlertsWatch, TheFirstListNotifiesNothingThenEachNewAlertOnce)
{
    startWatching();
    EXPECT_EQ(listed(), (QStringList { "Key soap=0", "Rice 5kg=2" }));
    EXPECT_TRUE(notifier.shown.isEmpty()) << "nothing is new on a device's first list";
    // The known list is stored per user, business and branch, here "all", so a restart can tell
    // old alerts from new ones.
    EXPECT_TRUE(storage->get(QStringLiteral("tillharbour.stockAlerts.known.u-owner.b1.all")).has_value());

    // 20 − 16 = 4, at or below the threshold of 5, so the product becomes low and is new.
    sell(QStringLiteral("p-milo"), "16"); // 4 left, threshold 5
    settle();
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown.last(),
        (QStringList { "stock-alerts", "Milo 400g is running low", "4 left. Restock it soon." }));
    // A single alert sends a click to that product's page.
    EXPECT_TRUE(watcher->clickTarget().startsWith(QStringLiteral("/products/"))) << watcher->clickTarget().toStdString();

    // 4 − 1 = 3 is still low, which is already known.
    sell(QStringLiteral("p-milo"), "1"); // still low: known
    settle();
    EXPECT_EQ(notifier.shown.size(), 1);

    // 3 − 3 = 0, so low becomes out, which counts as new.
    sell(QStringLiteral("p-milo"), "3"); // out
    settle();
    ASSERT_EQ(notifier.shown.size(), 2);
    EXPECT_EQ(notifier.shown.last().at(1), QStringLiteral("Milo 400g is out of stock"));

    // 0 + 2 = 2 is low again; moving up from out is not new.
    restock(QStringLiteral("p-milo"), "2"); // back to low from out: not new
    settle();
    EXPECT_EQ(notifier.shown.size(), 2);
    EXPECT_EQ(listed().first(), QStringLiteral("Key soap=0"));

    // 2 + 30 = 32 is above the threshold, so the product leaves the known list. Selling 30 brings
    // it back to 2, which is new again.
    restock(QStringLiteral("p-milo"), "30"); // recovers and leaves the list
    settle();
    sell(QStringLiteral("p-milo"), "30"); // falls again
    settle();
    ASSERT_EQ(notifier.shown.size(), 3);
    EXPECT_EQ(notifier.shown.last().at(1), QStringLiteral("Milo 400g is running low"));
}

TEST_F(StockAlertsWatch, KnownAlertsSurviveARestartOfTheProgram)
{
    startWatching();
    sell(QStringLiteral("p-oil"), "9");
    settle();
    ASSERT_EQ(notifier.shown.size(), 1);
    // The new watcher reads the known list from storage, so the oil product's alert is not
    // repeated.
    watcher.reset();
    startWatching();
    settle();
    EXPECT_EQ(notifier.shown.size(), 1) << "an alert notified once is not notified again";
}

TEST_F(StockAlertsWatch, StartingOverKeepsTheListFoldsRepeatsAndTakesChangesMadeMeanwhile)
{
    startWatching();
    QSignalSpy loads(watcher.get(), &AlertWatcher::loaded);
    watcher->reload();
    // reload starts reading on a worker and returns at once; until the read answers, the old list
    // stays listed.
    EXPECT_TRUE(watcher->loading()) << "the shop is read beside the GUI thread";
    EXPECT_EQ(listed(), (QStringList { "Key soap=0", "Rice 5kg=2" })) << "the list stays while the shop is read";
    watcher->reload();
    watcher->reload();
    sell(QStringLiteral("p-oil"), "9"); // noted while the shop is read
    // flush hands over the pending change note from the sale without waiting for the coalescing
    // timer.
    watcher->flush();
    settle();
    // The three reloads give a single loaded signal, yet the sale made meanwhile still reaches the
    // list.
    EXPECT_EQ(loads.size(), 1) << "three requests to start over are one read and one more";
    EXPECT_EQ(listed(), (QStringList { "Frytol oil=0", "Key soap=0", "Rice 5kg=2" }));
    EXPECT_EQ(notifier.shown.size(), 1);
}

TEST_F(StockAlertsWatch, APulledPageIsOneRecomputeAndOneNotification)
{
    startWatching();
    QSignalSpy changes(watcher.get(), &AlertWatcher::alertsChanged);
    QStringList ids;
    // All 500 products are written in one transaction with one change note, as a sync pull page
    // would be.
    db->transaction([&](LocalDatabase::Tx& tx) {
        for (int i = 0; i < 500; ++i) {
            auto p = product(QStringLiteral("p-new-%1").arg(i), QStringLiteral("Pulled %1").arg(i, 3, 10, QChar('0')), "0");
            tx.put(Table::Products, p.toJson());
            ids << p.id;
        }
        // The sync pull notes each page once, with every product it wrote.
        catalogue::ProductChangeNotes::notify(QStringLiteral("b1"), ids);
    });
    settle();
    // The whole page produces one recompute and one alertsChanged signal.
    EXPECT_EQ(changes.size(), 1);
    // The 500 new products plus soap and rice: 502.
    EXPECT_EQ(watcher->alerts().size(), 502);
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown.last().at(1), QStringLiteral("500 products need restocking"));
    EXPECT_EQ(notifier.shown.last().at(2),
        QStringLiteral("Pulled 000 (out of stock), Pulled 001 (out of stock), Pulled 002 (out of stock) and 497 more."));
    // Several new alerts send a click to the product list rather than one product.
    EXPECT_EQ(watcher->clickTarget(), QStringLiteral("/products"));
}

TEST_F(StockAlertsWatch, ReadingABranchAlertsOnItsFiguresAndLeavesOutProductsWithoutARow)
{
    // On br-2, the first product has 1 left, which is below its threshold of 5. Oil has 9 and no
    // threshold, so it gives no alert. Soap and rice have no br-2 row and are left out.
    openBranches({ "br-main", "br-2" }, "br-2");
    putBranchRow("br-2", "p-milo", "1");
    putBranchRow("br-2", "p-oil", "9");
    putBranchRow("br-main", "p-soap", "0");
    startWatching();
    EXPECT_EQ(listed(), (QStringList { "Milo 400g=1" }));

    branch->select(QStringLiteral("br-main"));
    // Switching branch empties the list at once, before the new branch has been read.
    EXPECT_TRUE(listed().isEmpty()) << "another branch's list is not shown while this one is read";
    settle();
    EXPECT_EQ(listed(), (QStringList { "Key soap=0" }));
    // The known list for br-main is stored under its own key.
    EXPECT_TRUE(storage->get(QStringLiteral("tillharbour.stockAlerts.known.u-owner.b1.br-main")).has_value());

    branch->select(QStringLiteral("all")); // no branch read: the products' own figures
    settle();
    // "all" reads each product's own figure, the same as the first list.
    EXPECT_EQ(listed(), (QStringList { "Key soap=0", "Rice 5kg=2" }));

    branch->select(QStringLiteral("br-2"));
    settle();
    // Selling all 9 at br-2 takes oil to 0 there, a new out alert.
    sell(QStringLiteral("p-oil"), "9", QStringLiteral("br-2"));
    settle();
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown.last().at(1), QStringLiteral("Frytol oil is out of stock"));
}

TEST_F(StockAlertsWatch, NothingIsShownWithNotificationsOffOrToPeopleWithoutAlerts)
{
    // With the key gone, notifications are off.
    storage->remove(AlertWatcher::kNotifyKey);
    startWatching();
    sell(QStringLiteral("p-oil"), "9");
    settle();
    EXPECT_TRUE(notifier.shown.isEmpty());
    // The watcher still lists oil, soap and rice.
    EXPECT_EQ(watcher->alerts().size(), 3) << "the bell still lists it";

    signIn(test::stockSession(QStringLiteral("cashier"), QStringLiteral("local"), QStringList { "sales.sell" }));
    // A session without stock.alerts is not allowed alerts and sees an empty list.
    EXPECT_FALSE(watcher->allowed());
    EXPECT_TRUE(watcher->alerts().isEmpty());
    signIn(test::stockSession(QStringLiteral("cashier"), QStringLiteral("local"), QStringList { "stock.alerts" }));
    // After the permitted session signs in, the list is read again.
    settle();
    EXPECT_TRUE(watcher->allowed());
    EXPECT_EQ(watcher->alerts().size(), 3);
}

TEST_F(StockAlertsWatch, TheBellCountsListsAndSwitchesNotifications)
{
    storage->remove(AlertWatcher::kNotifyKey);
    startWatching();
    StockAlertsBell bell(env);
    EXPECT_TRUE(bell.shown());
    // Two alerts: soap (out) and rice (low).
    EXPECT_EQ(bell.countText(), QStringLiteral("2"));
    EXPECT_EQ(bell.accessibleName(), QStringLiteral("Stock alerts, 2 to restock"));
    ASSERT_EQ(bell.rowCount(), 2);
    EXPECT_EQ(bell.data(bell.index(0), StockAlertsBell::NameRole).toString(), QStringLiteral("Key soap"));
    EXPECT_EQ(bell.data(bell.index(0), StockAlertsBell::LeftRole).toString(), QStringLiteral("None left"));
    EXPECT_EQ(bell.data(bell.index(0), StockAlertsBell::BadgeRole).toString(), QStringLiteral("Out of stock"));
    EXPECT_EQ(bell.data(bell.index(1), StockAlertsBell::LeftRole).toString(), QStringLiteral("2 left"));
    EXPECT_EQ(bell.data(bell.index(1), StockAlertsBell::BadgeRole).toString(), QStringLiteral("Running low"));

    EXPECT_EQ(bell.footText(),
        QStringLiteral("Get a notification on this device when a product runs low or out, while Vendorquill is open."));
    EXPECT_EQ(bell.footAction(), QStringLiteral("Notify me on this device"));
    // Clicking turns notifications on by writing the key; clicking again removes it.
    bell.footActionClicked();
    EXPECT_EQ(storage->get(AlertWatcher::kNotifyKey), QStringLiteral("on"));
    EXPECT_EQ(bell.footText(), QStringLiteral("Notifications are on for this device."));
    EXPECT_EQ(bell.footAction(), QStringLiteral("Turn off"));
    bell.footActionClicked();
    EXPECT_FALSE(storage->get(AlertWatcher::kNotifyKey).has_value());
    notifier.available = false;
    // When the notifier is unsupported, the foot explains why and offers no action.
    EXPECT_EQ(bell.footText(), QStringLiteral("This computer cannot show notifications."));
    EXPECT_EQ(bell.footAction(), QString());

    bell.toggle();
    EXPECT_TRUE(bell.panelOpen());
    bell.openProduct(QStringLiteral("p-rice"));
    EXPECT_FALSE(bell.panelOpen());
    // Opening a product closes the panel and routes to that product's edit page, by its path name.
    EXPECT_EQ(router->path(), QStringLiteral("/products/rice-5kg-rice-1/edit"));

    db->transaction([&](LocalDatabase::Tx& tx) {
        QStringList ids;
        for (int i = 0; i < 120; ++i) {
            auto p = product(QStringLiteral("p-x%1").arg(i), QStringLiteral("X %1").arg(i), "0");
            tx.put(Table::Products, p.toJson());
            ids << p.id;
        }
        catalogue::ProductChangeNotes::notify(QStringLiteral("b1"), ids);
    });
    settle();
    // 120 more out-of-stock products push the count past 99, so it shows "99+".
    EXPECT_EQ(bell.countText(), QStringLiteral("99+"));

    auth->loggedOut();
    EXPECT_FALSE(bell.shown());
    // After logout the bell is hidden and shows no count.
    EXPECT_EQ(bell.countText(), QString());
}

} // namespace
