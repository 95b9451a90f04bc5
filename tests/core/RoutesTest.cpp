/*
 * Tests route resolution. resolveRoute takes a URL, an optional session and a desktop-build flag,
 * follows redirects and access guards, and returns the path, route entry, query and parameters it
 * lands on. Sessions are built for each role and permission mix, and a final check walks
 * routeTable to keep every shell screen guarded.
 */
#include "Fixtures.h"
#include "Routes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace vq;

namespace {

// One resolution to check: the session to use, or none for a visitor, the URL asked for, and the
// path and screen it must end on.
struct Case {
    const char* name;
    std::optional<Session> session;
    const char* url;
    const char* path;
    const char* screen;
};

// Built once at namespace scope with the fixture helpers; the manager is a cashier carrying the
// Manager preset role.
const Session kManager = test::managerSession();
const Session kCashier = test::sessionFor("cashier");
const Session kOwner = test::sessionFor("owner");
const Session kBooksOnly = test::sessionFor("cashier", QStringList{"books.manage"});
// A cashier whose custom role grants no permissions at all.
const Session kNothing = test::sessionFor("cashier", QStringList{});
const Session kReportsNoBranches = test::sessionFor("cashier", QStringList{"reports.view"});
// A kept record from an older program with a role this one does not know and no access
// record: its home screen is guarded against it, which must not send it in circles.
const Session kUnknownRoleWithoutAccess = test::sessionFor("storekeeper");

} // namespace

TEST(Routes, RedirectsAndGuardsLandWhereTheyShould)
{
    // Each case traces one rule. Visitors go to login, old addresses redirect, and the branch
    // report needs both the reports and branches keys. A manager refused /team lands on /checkout,
    // while an empty URL takes them to /products. Sessions with nothing else they may open end on
    // sales history, which has no guard, so they never loop.
    const Case cases[] = {
        {"empty path, visitor", std::nullopt, "", "/login", "app-login"},
        {"kept owner lands on products", kOwner, "", "/products", "app-product-list"},
        {"kept cashier lands on the till", kCashier, "/", "/checkout", "app-checkout"},
        {"cashier without the till but with books", kBooksOnly, "", "/customers", "app-customers"},
        {"cashier with nothing", kNothing, "/login", "/sales-history", "app-sales-history-list"},
        {"manager opening team", kManager, "/team", "/checkout", "app-checkout"},
        {"manager opening activity", kManager, "/activity", "/checkout", "app-checkout"},
        {"manager on products", kManager, "/products/new", "/products/new", "app-product-form"},
        {"kept manager lands on products, which they may keep", kManager, "", "/products", "app-product-list"},
        {"owner opening the old customers address", kOwner, "/books/customers", "/customers", "app-customers"},
        {"visitor opening the till", std::nullopt, "/checkout", "/login", "app-login"},
        {"register is not in the desktop build", std::nullopt, "/register", "/login", "app-login"},
        {"signed in user on forgot password", kOwner, "/forgot-password", "/products", "app-product-list"},
        {"pin screen has no guard", kOwner, "/pin?user=u1", "/pin", "app-pin"},
        {"parameters", kOwner, "/products/milo-400g/edit", "/products/milo-400g/edit", "app-product-form"},
        {"branch report needs both keys", kReportsNoBranches, "/reports/branches", "/reports", "app-reports-dashboard"},
        {"manager may see branches", kManager, "/reports/branches", "/reports/branches", "app-branch-report"},
        {"unknown address goes home", kCashier, "/no/such/page", "/checkout", "app-checkout"},
        {"customer screen", std::nullopt, "/customer-screen", "/customer-screen", "app-customer-screen"},
        {"cashier refused reports goes home", kCashier, "/reports/tax", "/checkout", "app-checkout"},
        {"owner on settings", kOwner, "/settings", "/settings", "app-settings"},
        {"owner on backups", kOwner, "/settings/backup", "/settings/backup", "app-backup"},
        {"cashier refused backups goes home", kCashier, "/settings/backup", "/checkout", "app-checkout"},
        {"unknown role without access is not sent in circles", kUnknownRoleWithoutAccess, "", "/sales-history",
         "app-sales-history-list"},
    };
    for (const Case& c : cases) {
        // true selects the desktop build, where register is not offered.
        const Resolution r = resolveRoute(QString::fromLatin1(c.url), c.session ? &*c.session : nullptr, true);
        EXPECT_EQ(r.path, QString::fromLatin1(c.path)) << c.name;
        // Asserted rather than expected, since the next line dereferences the route.
        ASSERT_NE(r.route, nullptr) << c.name;
        EXPECT_EQ(r.route->screen, QString::fromLatin1(c.screen)) << c.name;
    }
}

TEST(Routes, KeepsQueryAndParameters)
{
    const Resolution pin = resolveRoute("/pin?user=abc&x=1#top", nullptr, true);
    // The query is kept without its leading ? and without the #top fragment.
    EXPECT_EQ(pin.query, "user=abc&x=1");
    const Resolution worker = resolveRoute("/reports/workers/c-9", &kOwner, true);
    // The cashierId parameter is taken from the last path segment.
    EXPECT_EQ(worker.params.value("cashierId"), "c-9");
}

TEST(Routes, RegisterOpensOutsideTheDesktopBuild)
{
    // Outside the desktop build, register resolves to itself.
    EXPECT_EQ(resolveRoute("/register", nullptr, false).path, "/register");
}

TEST(Routes, EveryShellScreenHasTheGuardsOfTheAccessTable)
{
    // Every in-shell entry with a screen must require sign-in and carry a permission or role
    // guard. The exception is sales-history, which must carry none; it is the landing place the
    // earlier cases rely on for sessions with nothing else.
    for (const Route& r : routeTable()) {
        if (!r.inShell || r.screen.isEmpty())
            continue;
        EXPECT_TRUE(r.signedIn) << r.path.toStdString();
        if (r.path == "sales-history")
            EXPECT_TRUE(r.permissionGuards.isEmpty() && r.roles.isEmpty());
        else
            EXPECT_TRUE(!r.permissionGuards.isEmpty() || !r.roles.isEmpty()) << r.path.toStdString();
    }
}
