/*
 * Holds the app's route table and resolves a URL to one of its entries. resolveRoute strips the
 * query and slashes and takes the first route whose pattern matches segment by segment. It then
 * follows redirects and guard verdicts, each of which sets a new path to look up again. Unknown
 * paths restart from the empty path, which the table redirects to login. Guards check desktop
 * exclusion, signed-out-only screens, the need for a session, permission lists and owner-only
 * roles, sending a user who lacks access to their home route.
 */
#include "Routes.h"

#include "Access.h"
#include "Session.h"

#include <QRegularExpression>

namespace vq {

namespace {

Route screen(QString path, QString name)
{
    Route r;
    r.path = std::move(path);
    r.screen = std::move(name);
    return r;
}

// Each inner permission list goes to access::canAny, and every list must pass; reports/branches
// has two lists, so both checks must pass.
Route shellScreen(QString path, QString name, QList<QStringList> permissions = {}, QStringList roles = {})
{
    Route r = screen(std::move(path), std::move(name));
    r.inShell = true;
    r.signedIn = true;
    r.permissionGuards = std::move(permissions);
    r.roles = std::move(roles);
    return r;
}

// Redirects are followed before any guard runs, so the target's own guards decide.
Route redirect(QString path, QString to, bool inShell = false)
{
    Route r;
    r.path = std::move(path);
    r.redirectTo = std::move(to);
    r.inShell = inShell;
    r.signedIn = inShell;
    return r;
}

// The first match wins; the empty path matches only the first entry, since both split to no
// segments.
QList<Route> makeTable()
{
    const QStringList owner{QStringLiteral("owner")};
    QList<Route> t;
    t << redirect("", "login");
    Route login = screen("login", "app-login");
    login.signedOut = true;
    t << login;
    Route reg = screen("register", "app-register");
    reg.signedOut = true;
    reg.notInDesktop = true;
    t << reg;
    Route forgot = screen("forgot-password", "app-forgot-password");
    forgot.signedOut = true;
    t << forgot;
    // These three carry no guard flags, so they open whether or not someone is signed in.
    t << screen("pin", "app-pin") << screen("verify-email", "app-verify-email")
      << screen("customer-screen", "app-customer-screen");

    t << shellScreen("checkout", "app-checkout", {{"sales.sell"}})
      << shellScreen("sales-history", "app-sales-history-list")
      << shellScreen("products", "app-product-list", {{"products.manage"}})
      << shellScreen("products/new", "app-product-form", {{"products.manage"}})
      << shellScreen("products/import", "app-product-import", {{"products.manage"}})
      << shellScreen("products/photos", "app-product-photos", {{"products.manage"}})
      << shellScreen("products/:slug/edit", "app-product-form", {{"products.manage"}})
      << shellScreen("stock", "app-stock-movement-list", {{"stock.adjust"}})
      << shellScreen("stock/transfers", "app-stock-transfers", {{"stock.transfer"}})
      << shellScreen("stock/purchase-orders", "app-purchase-orders", {{"purchases.manage"}})
      << shellScreen("stock/purchase-orders/new", "app-purchase-order-form", {{"purchases.manage"}})
      << shellScreen("stock/purchase-orders/:id/edit", "app-purchase-order-form", {{"purchases.manage"}})
      << shellScreen("stock/count", "app-stock-count", {{"stock.count"}})
      << shellScreen("stock/expiry", "app-expiry", {{"stock.expiry"}})
      << shellScreen("team", "app-team-list", {}, owner)
      << shellScreen("activity", "app-activity-log", {}, owner)
      << shellScreen("reports", "app-reports-dashboard", {{"reports.view"}})
      << shellScreen("reports/tax", "app-tax-report", {{"reports.tax"}})
      << shellScreen("reports/branches", "app-branch-report", {{"reports.view"}, {"branches.all"}})
      << shellScreen("reports/shifts", "app-shift-report", {{"reports.view"}})
      << shellScreen("reports/day-summary", "app-day-summary", {{"reports.daySummary"}})
      << shellScreen("reports/product-insights", "app-product-insights", {{"reports.insights"}})
      << shellScreen("reports/targets", "app-sales-targets", {{"reports.targets"}})
      << shellScreen("customers", "app-customers", {{"books.manage"}})
      << redirect("books/customers", "customers", true)
      << shellScreen("reports/workers", "app-sales-by-worker", {{"reports.view"}})
      << shellScreen("reports/workers/:cashierId", "app-worker-detail", {{"reports.view"}})
      << shellScreen("referrals", "app-referrals-page", {}, owner)
      << shellScreen("settings", "app-settings", {}, owner)
      << shellScreen("settings/business", "app-business-settings", {}, owner)
      << shellScreen("settings/taxes", "app-tax-settings", {}, owner)
      << shellScreen("settings/branding", "app-branding-settings", {}, owner)
      << shellScreen("settings/account", "app-account-settings", {}, owner)
      << shellScreen("settings/printer", "app-printer-settings", {}, owner)
      << shellScreen("settings/branches", "app-branch-settings", {}, owner)
      << shellScreen("settings/backup", "app-backup", {}, owner)
      << shellScreen("settings/move", "app-move-shop", {}, owner)
      << shellScreen("guide", "app-guide-index", {}, owner)
      << shellScreen("guide/:slug", "app-guide-article", {}, owner);
    return t;
}

bool matches(const QString& pattern, const QString& path, QHash<QString, QString>* params)
{
    // Segments are compared one by one, and a ':' segment captures the path's value; e.g.
    // products/:slug/edit against products/milk/edit gives slug=milk. params is written only on a
    // match.
    const QStringList want = pattern.split('/', Qt::SkipEmptyParts);
    const QStringList have = path.split('/', Qt::SkipEmptyParts);
    if (want.size() != have.size())
        return false;
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(':'))
            found.insert(want[i].mid(1), have[i]);
        else if (want[i] != have[i])
            return false;
    }
    *params = found;
    return true;
}

// The guard's verdict: nothing when the navigation may pass, else where it goes.
std::optional<QString> guard(const Route& route, const Session* session, bool desktop)
{
    // Checks run in order and the first failure decides. A signed-in user on a signed-out screen
    // goes to products, whose own guard may send them on.
    if (route.notInDesktop && desktop)
        return QStringLiteral("login");
    if (route.signedOut && session)
        return QStringLiteral("products");
    const bool needsSession = route.signedIn || !route.permissionGuards.isEmpty() || !route.roles.isEmpty();
    if (needsSession && !session)
        return QStringLiteral("login");
    if (!session)
        return std::nullopt;
    const access::Access a = session->effectiveAccess();
    // The leading slash is dropped so the result compares with table paths.
    QString home = access::homeRouteFor(session->userRole(), &a).mid(1);
    // A staff role without an access record lands on the products page it may not
    // open; the sales history, open to everyone, ends that circle.
    if (home == route.path)
        home = QStringLiteral("sales-history");
    for (const QStringList& keys : route.permissionGuards)
        if (!access::canAny(&a, keys))
            return home;
    if (!route.roles.isEmpty() && !route.roles.contains(session->userRole()))
        return home;
    return std::nullopt;
}

} // namespace

const QList<Route>& routeTable()
{
    // Built once on first use, so Route pointers into it, as held by Resolution, stay valid for
    // the program's life.
    static const QList<Route> table = makeTable();
    return table;
}

QString pathOf(const QString& url)
{
    QString path = url;
    // Everything from the first ? or # is cut; e.g. products?q=a#top gives products.
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);
    return path;
}

Resolution resolveRoute(const QString& url, const Session* session, bool desktop)
{
    QString path = pathOf(url);
    QString query;
    const qsizetype q = url.indexOf('?');
    if (q >= 0) {
        query = url.mid(q + 1);
        const qsizetype hash = query.indexOf('#');
        if (hash >= 0)
            query.truncate(hash);
    }
    // Leading and trailing slashes are stripped, so "/products/" and "products" match the same
    // route.
    while (path.startsWith('/'))
        path.remove(0, 1);
    while (path.endsWith('/'))
        path.chop(1);

    // Redirect chains in the table are short; the bound only guards against a
    // table edited into a loop.
    for (int hop = 0; hop < 16; ++hop) {
        const Route* found = nullptr;
        QHash<QString, QString> params;
        for (const Route& route : routeTable()) {
            if (matches(route.path, path, &params)) {
                found = &route;
                break;
            }
        }
        // An unknown path drops its query and retries as the empty path, which redirects to login.
        if (!found) {
            path.clear();
            query.clear();
            continue;
        }
        if (!found->redirectTo.isEmpty()) {
            // A redirect keeps the query; a guard's verdict drops it.
            path = found->redirectTo;
            continue;
        }
        if (const auto elsewhere = guard(*found, session, desktop)) {
            path = *elsewhere;
            query.clear();
            continue;
        }
        // The published path gets its leading slash back.
        return Resolution{QLatin1Char('/') + path, query, found, params};
    }
    // After 16 hops without a screen the result is /login with no route, so Router::screen()
    // returns empty.
    return Resolution{QStringLiteral("/login"), {}, nullptr, {}};
}

} // namespace vq
