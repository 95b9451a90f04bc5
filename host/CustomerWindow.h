#pragma once

// The host's side of `open_customer_screen`: one window labelled `customer-screen`,
// brought forward when it exists, else made and laid over the first monitor that is not
// the till's, full screen, so that the customer faces it and the cashier keeps the till.

#include "HostBridge.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWindow>
#include <functional>
#include <optional>

namespace vq::host {

inline constexpr QSize kCustomerWindow { 1024, 640 };
inline constexpr QSize kMinimumCustomerWindow { 480, 360 };

// The monitor the customer's window covers: the first whose position differs from the
// main window's monitor, or the first of all when the main window's is unknown. Nothing
// when every monitor is the main window's (one screen: the window stays a window).
std::optional<QRect> customerMonitor(const std::optional<QRect>& mainMonitor, const QList<QRect>& monitors);

class CustomerWindow {
public:
    // Makes the window, not yet shown; on failure nothing, with the reason in *error.
    using Factory = std::function<QWindow*(QString* error)>;

    // `mainWindow`: the till's window, whose monitor the customer's window avoids and whose
    // closing closes it too.
    CustomerWindow(Factory factory, QWindow* mainWindow);
    ~CustomerWindow();

    HostResult open();
    QWindow* window() const { return m_window; }

    // The bridge's handler for `open_customer_screen`.
    std::function<void(const QJsonObject&, HostBridge::Reply)> handler();

private:
    Factory m_factory;
    QPointer<QWindow> m_main;
    QPointer<QWindow> m_window;
};

} // namespace vq::host
