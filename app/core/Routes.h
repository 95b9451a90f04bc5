#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vq {

struct Session;

// One entry of the route table. A route either shows a screen or redirects.
struct Route {
    QString path;        // pattern without the leading "/", ":name" for a parameter
    QString screen;      // "app-…" screen name; empty for a redirect
    QString redirectTo;  // target path for a redirect
    bool inShell = false;
    bool signedIn = false;   // the signed-in guard
    bool signedOut = false;  // the signed-out guard
    bool notInDesktop = false;
    // Each inner list is one permission guard that passes on any of its keys;
    // every guard must pass.
    QList<QStringList> permissionGuards;
    QStringList roles; // role guard
};

const QList<Route>& routeTable();

// Where a navigation ends after redirects and guards.
struct Resolution {
    QString path;   // the final path with its leading "/" (query not included)
    QString query;  // without "?"
    const Route* route = nullptr;
    QHash<QString, QString> params;
};

// Runs the table's redirects and guards for `url` against the session. `desktop`
// is the build's claim. Unknown paths land where the empty path does.
Resolution resolveRoute(const QString& url, const Session* session, bool desktop);

// The path without query or fragment.
QString pathOf(const QString& url);

} // namespace vq
