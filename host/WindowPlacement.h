#pragma once

// Where the main window opens. A counter laptop's screen is often 1366 x 768 with a
// taskbar, smaller than the window the till is laid out for, and a window taller than
// the screen hides "Complete sale". So the first window is fitted into the screen's
// free area, and later the size and position the person chose are restored, but only
// while they still fit a screen (a second monitor may be gone).

#include <QList>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QString>
#include <optional>

class QWindow;

namespace vq {
class KeyValueStore;
}

namespace vq::host {

// The key in the device's key-value storage.
inline const QString kWindowKey = QStringLiteral("tillharbour.window");

inline constexpr QSize kPreferredWindow { 1280, 800 };
inline constexpr QSize kMinimumWindow { 800, 600 };
// What a typical Windows title bar and border add around the window's content; the
// real frame is known only once the window is shown.
inline constexpr QMargins kTypicalFrame { 8, 31, 8, 8 };

// The content area of the window and whether it was maximized.
struct Placement {
    QRect geometry;
    bool maximized = false;
    bool operator==(const Placement&) const = default;
};

// The content area of a first window: the preferred size, made smaller to fit the free
// area with its frame (never below the minimum), centred in that area.
QRect fitFirstWindow(const QRect& available, const QMargins& frame = kTypicalFrame);

// True when the content area and the title bar above it lie inside one screen's free
// area, at no less than the minimum size.
bool fitsAScreen(const QRect& geometry, const QList<QRect>& availableAreas, const QMargins& frame = kTypicalFrame);

// The kept placement when it still fits, else a first window on the first (primary) area.
Placement choosePlacement(const std::optional<Placement>& kept, const QList<QRect>& availableAreas,
    const QMargins& frame = kTypicalFrame);

QString encodePlacement(const Placement& placement);
// Nothing for text that is not a placement this program wrote.
std::optional<Placement> decodePlacement(const QString& text);

// The placement to open with, from storage and this computer's screens.
Placement startingPlacement(const KeyValueStore& storage);

// Follows the window while it is open and keeps its last placement when the program
// ends: the size and position it had while neither maximized nor minimized, and
// whether it was maximized.
class WindowKeeper {
public:
    WindowKeeper(QWindow* window, KeyValueStore& storage);
    void save();

private:
    QWindow* m_window;
    KeyValueStore& m_storage;
    QRect m_normal;
    // Ends the connections with the keeper, whichever of it and the window goes first.
    QObject m_connections;
};

} // namespace vq::host
