#pragma once

// The system's notifications for the stock alerts: the desktop's notification service
// (org.freedesktop.Notifications on the session bus) on Linux, a tray icon's message on
// Windows. A click brings the main window forward before the application hears of it.

#include "DesktopNotifier.h"

#include <QHash>
#include <QPointer>

#ifdef _WIN32
class QSystemTrayIcon;
#else
#include <QDBusConnection>
#endif

class QWindow;

namespace vq::host {

class SystemNotifier : public stock::DesktopNotifier {
    Q_OBJECT
public:
    explicit SystemNotifier(QObject* parent = nullptr);
#ifndef _WIN32
    // On a given bus; tests hand in their private session.
    SystemNotifier(const QDBusConnection& bus, QObject* parent = nullptr);
#endif
    ~SystemNotifier() override;

    // The window a click brings forward.
    void setWindow(QWindow* window);

    bool supported() const override;
    void show(const QString& tag, const QString& title, const QString& body) override;

private:
    void activated(const QString& tag);
    QPointer<QWindow> m_window;
#ifdef _WIN32
    QSystemTrayIcon* m_tray = nullptr;
    QString m_lastTag;
#else
    Q_SLOT void actionInvoked(uint id, const QString& action);
    Q_SLOT void notificationClosed(uint id, uint reason);
    void watchService();

    QDBusConnection m_bus;
    bool m_serviceThere = false;
    // The id the service gave each tag's notification, so the next one replaces it.
    QHash<QString, uint> m_ids;
#endif
};

} // namespace vq::host
