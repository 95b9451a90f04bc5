/*
 * Shows stock alerts as desktop notifications and turns a click on one into the clicked signal,
 * after first bringing the set window forward. On Windows a tray icon shows one message at a time
 * and remembers the tag of the last one. Elsewhere each alert is a Notify call to
 * org.freedesktop.Notifications on a session bus, and m_ids maps each tag to the id the server
 * returned, so the next alert with that tag replaces the old one. The server's ActionInvoked and
 * NotificationClosed signals are matched back to a tag through m_ids. A service watcher keeps
 * m_serviceThere current, and show does nothing while supported() is false.
 */
#include "SystemNotifier.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWindow>

#ifdef _WIN32
#include <QApplication>
#include <QSystemTrayIcon>
#else
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#endif

namespace vq::host {

void SystemNotifier::setWindow(QWindow* window)
{
    m_window = window;
}

void SystemNotifier::activated(const QString& tag)
{
    // m_window is a QPointer, so a window destroyed since setWindow reads as null here and only
    // the signal goes out.
    if (m_window) {
        // A minimized window is restored with showNormal; any other window is shown in its current
        // state, so a maximized one stays maximized.
        if (m_window->windowState() == Qt::WindowMinimized)
            m_window->showNormal();
        else
            m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
    // Emitted even when no window is set, so the application hears of every click.
    emit clicked(tag);
}

#ifdef _WIN32

// ---- Windows: the tray --------------------------------------------------------------------

SystemNotifier::SystemNotifier(QObject* parent)
    : DesktopNotifier(parent)
{
    // Without a tray or tray messages m_tray stays null, so supported() is false and show returns
    // at once.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        return;
    // Parented to the notifier, so the icon is deleted with it.
    m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
    m_tray->setToolTip(QStringLiteral("Vendorquill"));
    // The tray keeps only the latest message, so a click on the message reports the tag of the
    // last show.
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] { activated(m_lastTag); });
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click on the icon counts; context-menu, double-click and middle-click
        // activations are ignored.
        if (reason == QSystemTrayIcon::Trigger)
            activated(m_lastTag);
    });
}

SystemNotifier::~SystemNotifier() = default;

bool SystemNotifier::supported() const
{
    return m_tray != nullptr;
}

void SystemNotifier::show(const QString& tag, const QString& title, const QString& body)
{
    if (!m_tray)
        return;
    // A tray shows one message at a time, so a newer one replaces the older anyway.
    m_lastTag = tag;
    m_tray->show();
    // 10000 ms is only a hint for how long the message stays; the system may ignore it.
    m_tray->showMessage(title, body, QSystemTrayIcon::Information, 10000);
}

#else

// ---- Linux: org.freedesktop.Notifications --------------------------------------------------

namespace {
    const QString kService = QStringLiteral("org.freedesktop.Notifications");
    const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
    // The action every notification server sends for a click on the notification itself.
    const QString kDefaultAction = QStringLiteral("default");
} // namespace

SystemNotifier::SystemNotifier(QObject* parent)
    : SystemNotifier(QDBusConnection::sessionBus(), parent)
{
}

SystemNotifier::SystemNotifier(const QDBusConnection& bus, QObject* parent)
    : DesktopNotifier(parent)
    , m_bus(bus)
{
    // With no bus, no signal is connected and m_serviceThere stays false, so supported() is false
    // for the notifier's whole life.
    if (!m_bus.isConnected()) {
        qInfo().noquote() << "No session bus: stock alerts stay in the bell";
        return;
    }
    // Any sender: the server's unique name changes when it restarts; ids tell ours apart.
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(actionInvoked(uint, QString)));
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
        SLOT(notificationClosed(uint, uint)));
    // Sets the first value of m_serviceThere and keeps it current afterwards.
    watchService();
}

SystemNotifier::~SystemNotifier() = default;

void SystemNotifier::watchService()
{
    auto* watcher = new QDBusServiceWatcher(kService, m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { m_serviceThere = true; });
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        m_serviceThere = false;
        // Ids from a server that has gone mean nothing to the next one, so every tag starts a
        // fresh notification.
        m_ids.clear();
    });
    QDBusConnectionInterface* bus = m_bus.interface();
    if (!bus)
        return;
    // A server the bus starts on demand counts as there.
    m_serviceThere = bus->isServiceRegistered(kService).value();
    if (!m_serviceThere) {
        // ListActivatableNames is a bus daemon method that lists services the bus can start when
        // first called.
        const QDBusReply<QStringList> startable = bus->call(QStringLiteral("ListActivatableNames"));
        m_serviceThere = startable.isValid() && startable.value().contains(kService);
    }
}

bool SystemNotifier::supported() const
{
    return m_bus.isConnected() && m_serviceThere;
}

void SystemNotifier::show(const QString& tag, const QString& title, const QString& body)
{
    if (!supported())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("desktop-entry"), QStringLiteral("vendorquill") },
        { QStringLiteral("category"), QStringLiteral("x-vendorquill.stock") } };
    // Notify's arguments in order: application name, the id to replace (0 asks for a new
    // notification), icon, summary, body, actions as key and label pairs, hints, and an expiry of
    // -1 for the server's default.
    call << QStringLiteral("Vendorquill") << m_ids.value(tag, 0u) << QStringLiteral("vendorquill") << title << body
         << QStringList { kDefaultAction, QStringLiteral("Open Vendorquill") } << hints << qint32(-1);
    // Never waits on the GUI thread: the answer only tells which id to replace next time.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, tag](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) {
            qWarning().noquote() << "The desktop did not show a stock alert:" << reply.error().message();
            return;
        }
        // A later show with the same tag passes this id as the one to replace.
        m_ids.insert(tag, reply.value());
    });
}

void SystemNotifier::actionInvoked(uint id, const QString& action)
{
    // QHash::key gives an empty tag when no entry holds this id, so notifications that other
    // programs raised are ignored.
    const QString tag = m_ids.key(id);
    if (tag.isEmpty() || action != kDefaultAction)
        return;
    activated(tag);
}

// A closed notification can't be replaced, so the tag's next alert starts a new one.
void SystemNotifier::notificationClosed(uint id, uint)
{
    const QString tag = m_ids.key(id);
    if (!tag.isEmpty())
        m_ids.remove(tag);
}

#endif

} // namespace vq::host
