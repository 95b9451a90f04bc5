/*
 * Tests the shell's navigation helpers and Shell state. Plain-value tests cover which routes a
 * session's access shows, how visible items split into tabs and a more list, matching of the
 * active route, and the connectivity label's order. A fixture wires a KeyValueStore in a temporary
 * directory, an AuthStore, a Router and a Shell that reads all three. It covers the sidebar
 * choice, the offline banner, sign-out and the screen choice. One last test drives AuthStore alone
 * through refresh, failure and sign-out.
 */
#include "AuthStore.h"
#include "Fixtures.h"
#include "KeyValueStore.h"
#include "Navigation.h"
#include "Router.h"
#include "Shell.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace vq;

namespace {
// Reduces nav items to their routes, so lists compare as plain strings in order.
QStringList routes(const QList<NavItem>& items)
{
    QStringList out;
    for (const NavItem& i : items)
        out << i.route;
    return out;
}
} // namespace

TEST(Navigation, MenuFollowsTheAccessRecord)
{
    // A cashier sees two routes. Adding the manager preset keys adds products, stock, reports and
    // customers in that order.
    EXPECT_EQ(routes(visibleNavItems(test::sessionFor("cashier"))), (QStringList{"/checkout", "/sales-history"}));
    EXPECT_EQ(routes(visibleNavItems(test::sessionFor("owner"))).size(), 11);
    EXPECT_EQ(routes(visibleNavItems(test::sessionFor("cashier", access::managerPresetKeys()))),
              (QStringList{"/checkout", "/sales-history", "/products", "/stock", "/reports", "/customers"}));
}

TEST(Navigation, TabBarChoice)
{
    struct Case {
        QStringList visible;
        QStringList tabs;
        QStringList more;
    };
    const QStringList seven{"/checkout", "/sales-history", "/products", "/stock", "/reports", "/customers", "/team"};
    // Five or fewer items all become tabs. Six or seven give four tabs and put the rest under
    // more. In the seven-item case checkout, products and reports come ahead of sales history
    // rather than in list order.
    const Case cases[] = {
        {{"/checkout", "/sales-history"}, {"/checkout", "/sales-history"}, {}},
        {{"/checkout", "/sales-history", "/products", "/stock", "/reports"},
         {"/checkout", "/sales-history", "/products", "/stock", "/reports"},
         {}},
        {seven, {"/checkout", "/products", "/reports", "/sales-history"}, {"/stock", "/customers", "/team"}},
        {{"/sales-history", "/team", "/activity", "/referrals", "/settings", "/guide"},
         {"/sales-history", "/team", "/activity", "/referrals"},
         {"/settings", "/guide"}},
    };
    for (const Case& c : cases) {
        QList<NavItem> items;
        for (const QString& r : c.visible)
            items << NavItem{r, {}, r, {}};
        const TabChoice choice = chooseTabs(items);
        EXPECT_EQ(routes(choice.tabs), c.tabs);
        EXPECT_EQ(routes(choice.more), c.more);
    }
}

TEST(Navigation, ActiveItem)
{
    EXPECT_TRUE(isActiveRoute("/stock", "/stock"));
    // A route matches itself or a path under it, including query or fragment, but not a longer
    // name sharing its prefix, as /stocktake shows.
    EXPECT_TRUE(isActiveRoute("/stock", "/stock/transfers?x=1"));
    EXPECT_FALSE(isActiveRoute("/stock", "/stocktake"));
    EXPECT_TRUE(isActiveRoute("/reports", "/reports#top"));
}

TEST(Navigation, ConnectivityLabel)
{
    struct Case {
        Connectivity c;
        const char* label;
    };
    // Read top to bottom, the cases rank the labels: Local only, then Offline, then Syncing…, then
    // the singular or plural refusal count, then the sync time, and Online when the time is empty.
    const Case cases[] = {
        {{"local", false, true, true, "10:15"}, "Local only"},
        {{"cloud", false, false, true, "10:15"}, "Offline"},
        {{"cloud", true, true, true, "10:15"}, "Offline"},
        {{"cloud", true, false, true, "10:15"}, "Syncing…"},
        {{"cloud", true, false, false, "10:15"}, "Synced 10:15"},
        {{"cloud", true, false, false, ""}, "Online"},
        {{"cloud", true, false, false, "10:15", 1}, "1 change not accepted yet"},
        {{"cloud", true, false, false, "10:15", 2}, "2 changes not accepted yet"},
        // A failed cycle or a cycle under way says so first; refusals wait for a result.
        {{"cloud", true, true, false, "10:15", 2}, "Offline"},
        {{"cloud", true, false, true, "10:15", 2}, "Syncing…"},
        {{"local", true, false, false, "", 2}, "Local only"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectivityLabel(c.c), QString::fromUtf8(c.label));
}

class ShellFixture : public ::testing::Test {
protected:
    // Declared first, so the directory exists when storage takes its file path from it.
    QTemporaryDir dir;
    KeyValueStore storage{dir.filePath("kv.ini")};
    AuthStore auth{nullptr};
    Router router{&auth, true};
    Shell shell{&auth, &router, &storage};
};

TEST_F(ShellFixture, SidebarChoiceIsKeptAndDefaultsByWidth)
{
    // Below 1024 the sidebar defaults to narrow, and from 1024 to wide. Once toggled, the stored
    // choice overrides the width, as staying narrow at 1600 shows.
    shell.setWindowWidth(1000);
    EXPECT_FALSE(shell.sidebarWide());
    shell.setWindowWidth(1024);
    EXPECT_TRUE(shell.sidebarWide());
    shell.toggleSidebar();
    EXPECT_EQ(storage.get("tillharbour.sidebar").value_or(""), "narrow");
    shell.setWindowWidth(1600);
    EXPECT_FALSE(shell.sidebarWide());
    shell.toggleSidebar();
    EXPECT_EQ(storage.get("tillharbour.sidebar").value_or(""), "wide");
}

TEST_F(ShellFixture, OfflineBannerNamesTheWayBack)
{
    Session offline = test::sessionFor("cashier");
    offline.accessToken.clear();
    // Clearing only the access token is enough here for the offline banner to show.
    auth.sessionRestored(offline);
    EXPECT_EQ(shell.offlineBannerText(), "You signed in while offline. Sales are saved on this device and will sync "
                                         "once you sign in with your password.");
    EXPECT_EQ(shell.offlineBannerAction(), "Sign in");
    // Once a PIN credential is known for this user, the banner points to the PIN screen, and a
    // click opens /pin for that user.
    shell.setHasPinCredential([](const QString& id) { return id == "u-cashier"; });
    EXPECT_TRUE(shell.offlineBannerText().endsWith("enter your PIN again."));
    shell.offlineBannerClicked();
    EXPECT_EQ(router.path(), "/pin");
    EXPECT_EQ(router.query().value("user").toString(), "u-cashier");
    // When the shell is told it is offline, the banner is hidden.
    shell.setOnline(false);
    EXPECT_TRUE(shell.offlineBannerText().isEmpty());
}

TEST_F(ShellFixture, LogOutReturnsToLogin)
{
    auth.sessionRestored(test::sessionFor("owner"));
    router.navigate("/settings");
    EXPECT_TRUE(router.inShell());
    shell.logOut();
    EXPECT_FALSE(auth.signedIn());
    EXPECT_EQ(router.path(), "/login");
}

TEST_F(ShellFixture, LocalShopOutsideTheHostGetsTheDesktopOnlyScreen)
{
    // A local-mode business gets the working screen while the bridge is present and desktop-only
    // without it. A session with pending email verification gets confirm-email.
    auth.sessionRestored(test::sessionFor("owner", std::nullopt, "local"));
    EXPECT_EQ(shell.screenChoice(), "working");
    shell.setBridgePresent(false);
    EXPECT_EQ(shell.screenChoice(), "desktop-only");
    Session pending = test::sessionFor("owner");
    pending.business.insert("emailVerificationPending", true);
    auth.sessionRestored(pending);
    EXPECT_EQ(shell.screenChoice(), "confirm-email");
}

TEST(AuthSlice, SessionRefreshedForAnotherUserChangesNothing)
{
    AuthStore auth(nullptr);
    // A refresh for another user is ignored, and the same user's refresh replaces the token.
    // botCheck stays on through a later failure without it, and only sign-out clears it along with
    // the error.
    auth.loginSucceeded(test::sessionFor("owner"));
    Session other = test::sessionFor("cashier");
    auth.sessionRefreshed(other);
    EXPECT_EQ(auth.session()->userRole(), "owner");
    Session renewed = test::sessionFor("owner");
    renewed.accessToken = "new";
    auth.sessionRefreshed(renewed);
    EXPECT_EQ(auth.session()->accessToken, "new");
    auth.loginFailed("Invalid credentials", true);
    auth.loginFailed("Again", false);
    EXPECT_TRUE(auth.state().botCheck);
    auth.loggedOut();
    EXPECT_FALSE(auth.signedIn());
    EXPECT_FALSE(auth.state().botCheck);
    EXPECT_TRUE(auth.error().isEmpty());
}
