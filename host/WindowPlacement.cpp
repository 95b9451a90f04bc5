/*
 * Decides where the main window first opens and keeps that choice across runs. startingPlacement
 * collects every screen's free area, primary first, and decodes the stored JSON. choosePlacement
 * then keeps the stored placement only when fitsAScreen accepts it; otherwise fitFirstWindow
 * centres a new window on the primary area. WindowKeeper records the windowed geometry on every
 * move or resize and writes it under kWindowKey, with the maximized flag, when the application is
 * about to quit. All geometries are content areas, with the frame margins added around them.
 */
#include "WindowPlacement.h"

#include "KeyValueStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace vq::host {

// Example: a 1366x728 free area with the typical frame gives width min(1280, 1350) = 1280 and
// height max(600, min(800, 689)) = 689. The outer size is then 1296x728, so x = (1366-1296)/2 + 8
// = 43 and y = 0 + 31 = 31.
QRect fitFirstWindow(const QRect& available, const QMargins& frame)
{
    const int width = std::max(kMinimumWindow.width(),
        std::min(kPreferredWindow.width(), available.width() - frame.left() - frame.right()));
    const int height = std::max(kMinimumWindow.height(),
        std::min(kPreferredWindow.height(), available.height() - frame.top() - frame.bottom()));
    const int outerWidth = width + frame.left() + frame.right();
    const int outerHeight = height + frame.top() + frame.bottom();
    // On a screen smaller than the minimum the window starts at the free area's corner,
    // so that its title bar stays reachable.
    const int x = available.left() + std::max(0, (available.width() - outerWidth) / 2) + frame.left();
    const int y = available.top() + std::max(0, (available.height() - outerHeight) / 2) + frame.top();
    return { x, y, width, height };
}

bool fitsAScreen(const QRect& geometry, const QList<QRect>& availableAreas, const QMargins& frame)
{
    // An invalid rectangle, or one below the minimum size, never fits, so a placement saved from a
    // tiny screen is fitted afresh.
    if (!geometry.isValid() || geometry.width() < kMinimumWindow.width()
        || geometry.height() < kMinimumWindow.height())
        return false;
    // The sides and bottom of a frame may be invisible borders that Windows lets hang
    // over the screen's edge; the title bar must be on the screen to move the window.
    const QRect withTitleBar = geometry.adjusted(0, -frame.top(), 0, 0);
    // Each test needs the whole rectangle inside one area, so a window that spans two monitors
    // fails even when together they cover it.
    return std::any_of(availableAreas.cbegin(), availableAreas.cend(),
        [&](const QRect& area) { return area.contains(withTitleBar); });
}

Placement choosePlacement(const std::optional<Placement>& kept, const QList<QRect>& availableAreas, const QMargins& frame)
{
    if (kept && fitsAScreen(kept->geometry, availableAreas, frame))
        return *kept;
    // With no screens listed, the window is fitted into an area of the preferred size at the
    // origin.
    const QRect primary = availableAreas.isEmpty() ? QRect(QPoint(0, 0), kPreferredWindow) : availableAreas.first();
    // A window that was maximized opens maximized again, wherever it lands.
    return { fitFirstWindow(primary, frame), kept && kept->maximized };
}

QString encodePlacement(const Placement& placement)
{
    const QRect& g = placement.geometry;
    const QJsonObject json { { "x", g.x() }, { "y", g.y() }, { "width", g.width() }, { "height", g.height() },
        { "maximized", placement.maximized } };
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<Placement> decodePlacement(const QString& text)
{
    // Text that is not a JSON object gives an empty object, whose fields are undefined and so fail
    // the checks below.
    const QJsonObject json = QJsonDocument::fromJson(text.toUtf8()).object();
    for (const char* field : { "x", "y", "width", "height" }) {
        const QJsonValue value = json.value(QLatin1String(field));
        // Whole numbers within any real desktop; anything else is not ours.
        if (!value.isDouble() || value.toDouble() != double(value.toInt()) || std::abs(value.toInt()) > 100000)
            return std::nullopt;
    }
    const QJsonValue maximized = json.value(QLatin1String("maximized"));
    // A missing flag reads as false. Any other non-boolean value rejects the whole text.
    if (!maximized.isUndefined() && !maximized.isBool())
        return std::nullopt;
    return Placement { QRect(json.value(QLatin1String("x")).toInt(), json.value(QLatin1String("y")).toInt(),
                           json.value(QLatin1String("width")).toInt(), json.value(QLatin1String("height")).toInt()),
        maximized.toBool() };
}

Placement startingPlacement(const KeyValueStore& storage)
{
    // The primary area goes first because choosePlacement fits a new window into the first area.
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    const std::optional<QString> kept = storage.get(kWindowKey);
    return choosePlacement(kept ? decodePlacement(*kept) : std::nullopt, areas);
}

WindowKeeper::WindowKeeper(QWindow* window, KeyValueStore& storage)
    : m_window(window)
    , m_storage(storage)
    , m_normal(window->geometry())
{
    const auto follow = [this] {
        // Changes made while the window is maximized, minimized or full screen are ignored, so
        // m_normal keeps the geometry to return to.
        if (m_window->visibility() == QWindow::Windowed)
            m_normal = m_window->geometry();
    };
    // m_connections is the context of every connection, so destroying the keeper also disconnects
    // these handlers.
    QObject::connect(window, &QWindow::xChanged, &m_connections, follow);
    QObject::connect(window, &QWindow::yChanged, &m_connections, follow);
    QObject::connect(window, &QWindow::widthChanged, &m_connections, follow);
    QObject::connect(window, &QWindow::heightChanged, &m_connections, follow);
    // The placement is written once, as the application is about to quit, not on every move.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &m_connections, [this] { save(); });
}

void WindowKeeper::save()
{
    m_storage.set(kWindowKey, encodePlacement({ m_normal, m_window->visibility() == QWindow::Maximized }));
}

} // namespace vq::host
