#pragma once

#include "Navigation.h"

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <functional>

namespace vq {

class AuthStore;
class Router;
class KeyValueStore;

// The frame around every signed-in screen: header, menu, tab bar and status bar.
class Shell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QAbstractListModel* navItems READ navItems CONSTANT)
    Q_PROPERTY(QAbstractListModel* tabItems READ tabItems CONSTANT)
    Q_PROPERTY(QAbstractListModel* moreItems READ moreItems CONSTANT)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool sidebarWide READ sidebarWide NOTIFY changed)
    Q_PROPERTY(QString connectivityLabel READ connectivityLabel NOTIFY changed)
    Q_PROPERTY(bool connectivityGreen READ connectivityGreen NOTIFY changed)
    Q_PROPERTY(QString connectivityDetail READ connectivityDetail NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(QString businessInitials READ businessInitials NOTIFY changed)
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY changed)
    Q_PROPERTY(QString offlineBannerText READ offlineBannerText NOTIFY changed)
    Q_PROPERTY(QString offlineBannerAction READ offlineBannerAction NOTIFY changed)
    Q_PROPERTY(QString screenChoice READ screenChoice NOTIFY changed)

public:
    static constexpr int kBusinessRefreshMs = 300000;

    Shell(AuthStore* auth, Router* router, KeyValueStore* storage, QObject* parent = nullptr);
    static Shell* create(QQmlEngine*, QJSEngine*);
    static void setInstance(Shell* shell);

    QAbstractListModel* navItems() { return &m_nav; }
    QAbstractListModel* tabItems() { return &m_tabs; }
    QAbstractListModel* moreItems() { return &m_more; }
    bool hasMore() const { return m_more.rowCount() > 0; }

    bool sidebarWide() const;
    // With nothing kept, the menu starts wide on windows at least 1024 pixels wide.
    Q_INVOKABLE void setWindowWidth(int width);
    Q_INVOKABLE void toggleSidebar();

    QString connectivityLabel() const;
    bool connectivityGreen() const;
    bool online() const { return m_connectivity.online; }
    void setOnline(bool online);
    void setSyncState(bool syncing, bool failed, const QString& lastSyncedTime);
    // Changes the service did not accept, with its reason for the first of them.
    void setSyncRefusals(int refused, const QString& reason);
    // The service's reason behind the label, shown when the label is pointed at.
    QString connectivityDetail() const;

    QString businessInitials() const;
    QString logoUrl() const;

    // Whether the person signed in offline holds a PIN credential on this device.
    void setHasPinCredential(std::function<bool(const QString& userId)> check);
    // A credential was set or removed: the offline banner may read differently.
    void pinCredentialsChanged() { emit changed(); }
    QString offlineBannerText() const;
    QString offlineBannerAction() const;
    Q_INVOKABLE void offlineBannerClicked();

    // "confirm-email", "desktop-only" or "working": the single screen the shell shows.
    QString screenChoice() const;
    void setBridgePresent(bool present) { m_bridgePresent = present; }

    Q_INVOKABLE void logOut();

    // The working layout appeared: a business refresh now and every five minutes
    // while online, until the view goes away.
    Q_INVOKABLE void viewStarted();
    Q_INVOKABLE void viewStopped();

signals:
    void changed();
    // The account menu's "Set up PIN"; the shell view opens its dialog.
    void pinSetupRequested();
    // The shell view started (after its own business refresh was asked for).
    void started();
    // The network came back after being away.
    void cameOnline();

private:
    void refreshItems();

    AuthStore* m_auth;
    Router* m_router;
    KeyValueStore* m_storage;
    NavListModel m_nav;
    NavListModel m_tabs;
    NavListModel m_more;
    Connectivity m_connectivity;
    QString m_refusedReason;
    int m_windowWidth = 1280;
    bool m_bridgePresent = true;
    std::function<bool(const QString&)> m_hasPinCredential;
    QTimer m_businessRefresh;
};

} // namespace vq
