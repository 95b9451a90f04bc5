#pragma once

#include "Routes.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

namespace vq {

class AuthStore;

// Navigation for the whole window. Screens ask for a path; the router runs the
// table's redirects and guards and publishes the screen to show.
class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString path READ path NOTIFY navigated)
    Q_PROPERTY(QString screen READ screen NOTIFY navigated)
    Q_PROPERTY(QUrl screenUrl READ screenUrl NOTIFY navigated)
    Q_PROPERTY(bool inShell READ inShell NOTIFY navigated)
    Q_PROPERTY(bool onCustomerScreen READ onCustomerScreen NOTIFY navigated)
    Q_PROPERTY(QVariantMap params READ params NOTIFY navigated)
    Q_PROPERTY(QVariantMap query READ query NOTIFY navigated)

public:
    Router(AuthStore* auth, bool desktop, QObject* parent = nullptr);
    static Router* create(QQmlEngine*, QJSEngine*);
    static Router* instance();
    static void setInstance(Router* router);

    Q_INVOKABLE void navigate(const QString& url);
    // From now on every navigation shows this one screen, outside the shell: for a
    // start that cannot go on (the shop data cannot be used).
    void holdAt(const QString& path, const QString& screen);
    bool held() const { return m_held.has_value(); }
    // Where the signed-in user lands: the guards and sign-in screens send people here.
    Q_INVOKABLE void goHome();

    QString path() const { return m_resolution.path; }
    QString screen() const;
    QUrl screenUrl() const;
    bool inShell() const { return m_resolution.route && m_resolution.route->inShell; }
    bool onCustomerScreen() const { return m_resolution.path.startsWith(QLatin1String("/customer-screen")); }
    QVariantMap params() const;
    QVariantMap query() const;

    // A QML file for each screen name; names without a file show a placeholder.
    Q_INVOKABLE static QUrl urlForScreen(const QString& screen);
    // Whether a module of this build provides the screen (the shell leaves out what is absent).
    Q_INVOKABLE static bool hasScreen(const QString& screen);

signals:
    void navigated();

private:
    AuthStore* m_auth;
    bool m_desktop;
    Resolution m_resolution;
    std::optional<Route> m_held;
};

} // namespace vq
