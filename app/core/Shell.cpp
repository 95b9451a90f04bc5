/*
 * A QML singleton fed by the sign-in store, the router and key-value storage. Session changes
 * rebuild the menu, tab and "more" list models, each navigation moves their current path, and the
 * header, banners and status bar read derived properties that all notify through the single
 * changed signal. create returns whatever setInstance stored, so setInstance must run before QML
 * first asks for the singleton. Connectivity arrives through setOnline, setSyncState and
 * setSyncRefusals, and the five-minute business refresh runs between viewStarted and viewStopped.
 */
#include "Shell.h"

#include "AuthStore.h"
#include "DateTime.h"
#include "Environment.h"
#include "KeyValueStore.h"
#include "Router.h"

namespace vq {

namespace {
Shell* s_instance = nullptr;
const QString kSidebarKey = QStringLiteral("tillharbour.sidebar");
} // namespace

Shell::Shell(AuthStore* auth, Router* router, KeyValueStore* storage, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_router(router)
    , m_storage(storage)
{
    connect(m_auth, &AuthStore::changed, this, &Shell::refreshItems);
    connect(m_router, &Router::navigated, this, [this] {
        m_nav.setCurrentPath(m_router->path());
        m_tabs.setCurrentPath(m_router->path());
        m_more.setCurrentPath(m_router->path());
    });
    refreshItems();
    m_businessRefresh.setInterval(kBusinessRefreshMs);
    connect(&m_businessRefresh, &QTimer::timeout, this, [this] {
        // The timer keeps ticking while offline; a tick then asks for nothing.
        if (m_connectivity.online)
            m_auth->businessRefreshRequested();
    });
}

Shell* Shell::create(QQmlEngine*, QJSEngine*)
{
    // Keeps the QML engine from deleting the instance it did not create.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void Shell::setInstance(Shell* shell) { s_instance = shell; }

void Shell::refreshItems()
{
    const auto& session = m_auth->session();
    // With no session all three models are emptied.
    const QList<NavItem> visible = session ? visibleNavItems(*session) : QList<NavItem>{};
    const TabChoice choice = chooseTabs(visible);
    m_nav.setItems(visible);
    m_tabs.setItems(choice.tabs);
    m_more.setItems(choice.more);
    m_connectivity.mode = session ? session->mode() : QString();
    emit changed();
}

bool Shell::sidebarWide() const
{
    const auto kept = m_storage->get(kSidebarKey);
    // A kept choice beats the window width. With nothing kept, a 900-pixel window is narrow and
    // 1280 is wide; toggling on 1280 then keeps "narrow".
    if (kept == QLatin1String("wide"))
        return true;
    if (kept == QLatin1String("narrow"))
        return false;
    return m_windowWidth >= 1024;
}

void Shell::setWindowWidth(int width)
{
    // An unchanged width emits nothing.
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    emit changed();
}

void Shell::toggleSidebar()
{
    m_storage->set(kSidebarKey, sidebarWide() ? QStringLiteral("narrow") : QStringLiteral("wide"));
    emit changed();
}

QString Shell::connectivityLabel() const { return vq::connectivityLabel(m_connectivity); }
bool Shell::connectivityGreen() const { return m_connectivity.mode == QLatin1String("cloud"); }

void Shell::setOnline(bool online)
{
    if (online == m_connectivity.online)
        return;
    m_connectivity.online = online;
    emit changed();
    // cameOnline fires only on a change from offline to online; repeated calls with the same value
    // return early above.
    if (online)
        emit cameOnline();
}

void Shell::setSyncState(bool syncing, bool failed, const QString& lastSyncedTime)
{
    m_connectivity.syncing = syncing;
    m_connectivity.syncFailed = failed;
    m_connectivity.lastSyncedTime = lastSyncedTime;
    emit changed();
}

void Shell::setSyncRefusals(int refused, const QString& reason)
{
    m_connectivity.refused = refused;
    // With nothing refused the reason is dropped, so a stale reason cannot reappear.
    m_refusedReason = refused > 0 ? reason : QString();
    emit changed();
}

QString Shell::connectivityDetail() const
{
    // Nothing to explain when nothing was refused or while the label reads "Offline".
    if (m_connectivity.refused == 0 || connectivityLabel() == QLatin1String("Offline"))
        return {};
    return m_refusedReason;
}

QString Shell::businessInitials() const { return datetime::initials(m_auth->businessName()); }

QString Shell::logoUrl() const
{
    const auto& session = m_auth->session();
    return session ? session->business.value("logoUrl").toString() : QString();
}

void Shell::setHasPinCredential(std::function<bool(const QString&)> check)
{
    m_hasPinCredential = std::move(check);
    emit changed();
}

QString Shell::offlineBannerText() const
{
    const auto& session = m_auth->session();
    // Shown only for a session opened without an access token while the network is up.
    if (!session || !session->isOffline() || !m_connectivity.online)
        return {};
    // Without a check function the banner asks for the password.
    const bool hasPin = m_hasPinCredential && m_hasPinCredential(session->userId());
    return QStringLiteral("You signed in while offline. Sales are saved on this device and will sync once you ")
        + (hasPin ? QStringLiteral("enter your PIN again") : QStringLiteral("sign in with your password")) + '.';
}

QString Shell::offlineBannerAction() const
{
    // The action is empty exactly when the banner text is, which also ensures a session exists for
    // the lookup below.
    if (offlineBannerText().isEmpty())
        return {};
    const auto& session = m_auth->session();
    const bool hasPin = m_hasPinCredential && m_hasPinCredential(session->userId());
    return hasPin ? QStringLiteral("Reconnect") : QStringLiteral("Sign in");
}

void Shell::offlineBannerClicked()
{
    const auto& session = m_auth->session();
    if (!session)
        return;
    // "Reconnect" opens the PIN screen for this user; "Sign in" logs out to the sign-in screen.
    if (offlineBannerAction() == QLatin1String("Reconnect")) {
        m_router->navigate(QStringLiteral("/pin?user=") + session->userId());
        return;
    }
    logOut();
}

QString Shell::screenChoice() const
{
    const auto& session = m_auth->session();
    // Email confirmation is checked first, so it wins over the desktop-only screen.
    if (session && session->emailVerificationPending())
        return QStringLiteral("confirm-email");
    if (session && session->isLocalShop() && !m_bridgePresent && !Environment::current().localShopsInBrowser)
        return QStringLiteral("desktop-only");
    return QStringLiteral("working");
}

void Shell::viewStarted()
{
    m_auth->businessRefreshRequested();
    m_businessRefresh.start();
    emit started();
}

void Shell::viewStopped() { m_businessRefresh.stop(); }

void Shell::logOut()
{
    // Emptying the slice is what makes the sign-in service forget the kept session.
    if (m_auth->signedIn())
        m_auth->loggedOut();
    // The sign-in screen is opened even when no one was signed in.
    m_router->navigate(QStringLiteral("/login"));
}

} // namespace vq
