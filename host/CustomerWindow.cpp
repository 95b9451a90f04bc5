/*
 * Opens the customer-facing window on demand and reuses it while it exists. It picks a monitor for
 * the window by comparing screen geometries with the till window's.
 */
#include "CustomerWindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace vq::host {

// Monitors are matched by top-left corner only. With the main window at (0,0) and monitors at
// (0,0) and (1920,0), the second is chosen; when the main monitor is unknown, the first is chosen.
std::optional<QRect> customerMonitor(const std::optional<QRect>& mainMonitor, const QList<QRect>& monitors)
{
    for (const QRect& monitor : monitors)
        if (!mainMonitor || monitor.topLeft() != mainMonitor->topLeft())
            return monitor;
    return std::nullopt;
}

CustomerWindow::CustomerWindow(Factory factory, QWindow* mainWindow)
    : m_factory(std::move(factory))
    , m_main(mainWindow)
{
    // The program ends with the till's window; the customer's must not keep it running.
    if (mainWindow)
        QObject::connect(mainWindow, &QWindow::visibleChanged, mainWindow, [this](bool visible) {
            // Hiding the till window closes the customer window, whose own visibility handler then
            // deletes it.
            if (!visible && m_window)
                m_window->close();
        });
}

CustomerWindow::~CustomerWindow()
{
    // The QPointer gives null once the window has been deleted, and deleting null does nothing.
    delete m_window.data();
}

HostResult CustomerWindow::open()
{
    if (m_window) {
        if (m_window->visibility() == QWindow::Minimized)
            m_window->showNormal();
        m_window->raise();
        m_window->requestActivate();
        return HostResult::success();
    }
    QString error;
    QWindow* window = m_factory(&error);
    // A factory that fails without giving a reason gets a generic message.
    if (!window)
        return HostResult::failure(error.isEmpty() ? QStringLiteral("The customer screen's window could not be made") : error);
    // Held in a QPointer, m_window becomes null when deleteLater runs, which sends the next open()
    // through the factory again.
    m_window = window;
    window->setObjectName(QStringLiteral("customer-screen"));
    window->setTitle(QStringLiteral("Vendorquill, customer screen"));
    window->resize(kCustomerWindow);
    window->setMinimumSize(kMinimumCustomerWindow);
    // A closed window is gone, so the next open makes a new one that says hello again.
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible)
            window->deleteLater();
    });

    std::optional<QRect> mainMonitor;
    if (m_main && m_main->screen())
        mainMonitor = m_main->screen()->geometry();
    QList<QRect> monitors;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        monitors.append(screen->geometry());
    if (const std::optional<QRect> target = customerMonitor(mainMonitor, monitors)) {
        // The chosen rectangle is mapped back to its QScreen by its position in the list built
        // from the same screens.
        QScreen* screen = screens.value(monitors.indexOf(*target));
        window->setScreen(screen);
        window->setPosition(target->topLeft());
        window->showFullScreen();
    } else {
        window->show();
    }
    window->requestActivate();
    return HostResult::success();
}

std::function<void(const QJsonObject&, HostBridge::Reply)> CustomerWindow::handler()
{
    // The handler ignores the command's arguments and captures this, so the CustomerWindow must
    // outlive the handler.
    return [this](const QJsonObject&, HostBridge::Reply reply) { reply(open()); };
}

} // namespace vq::host
