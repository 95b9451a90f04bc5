/*
 * Checks the window placement rules against the free areas of real screen sizes. fitFirstWindow
 * sizes a first window to one free area. choosePlacement keeps a stored placement only while it
 * still fits one of the screens, and otherwise falls back to the first screen's fit.
 * encodePlacement and decodePlacement turn a placement into stored text and back.
 * startingPlacement reads that text from the key-value store and must still produce a usable
 * window when the text is unreadable.
 */
#include "KeyValueStore.h"
#include "TempDir.h"
#include "WindowPlacement.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::host;

namespace {

// Free areas (screen minus taskbar) of screens counters really have.
const QRect kLaptop1366 { 0, 0, 1366, 728 };
const QRect kFullHd { 0, 0, 1920, 1040 };
// Starts at x 1920, just right of kFullHd, so a placement at x 2000 lies wholly on this monitor
// and one at x 1500 crosses both.
const QRect kSecondMonitorRight { 1920, 0, 1280, 984 };
const QRect kTiny { 0, 0, 800, 560 };

// Grows a content rect by the typical frame to get the whole window, title bar included, so
// containment checks cover what the person actually sees and can grab.
QRect outer(const QRect& content) { return content.marginsAdded(kTypicalFrame); }

} // namespace

TEST(WindowPlacement, TheFirstWindowFitsTheScreenWithItsFrameAndNeverGoesBelowTheMinimum)
{
    const struct {
        const char* name;
        QRect available;
        QSize expected;
    } cases[] = {
        { "counter laptop: shorter than the till's layout", kLaptop1366, { 1280, 689 } },
        { "full HD: the preferred size", kFullHd, { 1280, 800 } },
        { "narrow and short: both sides shrink", { 0, 0, 1024, 700 }, { 1008, 661 } },
        { "smaller than the minimum: the minimum", kTiny, { 800, 600 } },
        { "a taskbar on the left moves the area", { 60, 0, 1306, 768 }, { 1280, 729 } },
    };
    // The expected sizes are the free area less 16 across and 39 down, capped at 1280 by 800: 1024
    // by 700 gives 1008 by 661, 1366 by 728 gives 1280 by 689, and 1306 wide is capped to 1280.
    // The tiny area yields the 800 by 600 minimum even though it is taller than the screen.
    for (const auto& c : cases) {
        const QRect g = fitFirstWindow(c.available);
        EXPECT_EQ(g.size(), c.expected) << c.name;
        // Only when the window plus that 16 by 39 frame fits the area can the whole window lie
        // inside it; for the tiny case, 816 across exceeds 800, so only the edge checks below
        // apply.
        if (c.expected.width() + 16 <= c.available.width() && c.expected.height() + 39 <= c.available.height()) {
            // Whole window, title bar included, on the free area: "Complete sale" is reachable.
            EXPECT_TRUE(c.available.contains(outer(g))) << c.name;
        }
        // The title bar is never above the free area, so the window can always be moved.
        EXPECT_GE(g.top() - kTypicalFrame.top(), c.available.top()) << c.name;
        // Same rule for the left edge, which matters when a left taskbar starts the free area at x
        // 60.
        EXPECT_GE(g.left() - kTypicalFrame.left(), c.available.left()) << c.name;
    }
}

TEST(WindowPlacement, AKeptPlacementIsRestoredOnlyWhileItFitsAScreen)
{
    // Kept geometry is the content area: y 10 is refused because its frame would reach above the
    // screen, 800 tall plus frame exceeds the laptop's 728, and 700 by 500 is below the 800 by 600
    // minimum.
    const QList<QRect> twoScreens { kFullHd, kSecondMonitorRight };
    const struct {
        const char* name;
        Placement kept;
        QList<QRect> screens;
        bool restored;
    } cases[] = {
        { "where the person left it", { { 200, 150, 1000, 700 }, false }, twoScreens, true },
        { "on the second monitor", { { 2000, 100, 1100, 800 }, false }, twoScreens, true },
        { "the second monitor is gone", { { 2000, 100, 1100, 800 }, false }, { kFullHd }, false },
        { "title bar above the screen", { { 200, 10, 1000, 700 }, false }, twoScreens, false },
        { "taller than the laptop it now runs on", { { 40, 40, 1280, 800 }, false }, { kLaptop1366 }, false },
        { "straddling two screens", { { 1500, 100, 1000, 700 }, false }, twoScreens, false },
        { "below the minimum size", { { 100, 100, 700, 500 }, false }, twoScreens, false },
        { "maximized stays maximized", { { 100, 100, 1000, 700 }, true }, twoScreens, true },
    };
    for (const auto& c : cases) {
        const Placement chosen = choosePlacement(c.kept, c.screens);
        if (c.restored) {
            EXPECT_EQ(chosen, c.kept) << c.name;
        } else {
            // A refused placement falls back to the first listed screen's first-window fit, yet
            // keeps whatever maximized flag was stored.
            EXPECT_EQ(chosen.geometry, fitFirstWindow(c.screens.first())) << c.name;
            EXPECT_EQ(chosen.maximized, c.kept.maximized) << c.name;
        }
    }
    // Having nothing stored at all takes the same fallback.
    EXPECT_EQ(choosePlacement(std::nullopt, { kLaptop1366 }).geometry, fitFirstWindow(kLaptop1366));
}

TEST(WindowPlacement, KeptTextRoundTripsAndAnythingElseReadsAsNothing)
{
    // A negative x, as for a monitor left of the main one, and the maximized flag must both
    // survive the trip through text.
    const Placement placement { { -1800, 40, 1100, 760 }, true };
    EXPECT_EQ(decodePlacement(encodePlacement(placement)), placement);
    // Each text is wrong in exactly one way: empty, not JSON, an array, a missing height, a quoted
    // width, a fractional x, a quoted flag, or an x of 1e9; all must decode to nullopt rather than
    // a partial placement.
    for (const char* text : { "", "1280x800", "[]", R"({"x":1,"y":2,"width":900})",
             R"({"x":1,"y":2,"width":"900","height":700})", R"({"x":1.5,"y":2,"width":900,"height":700})",
             R"({"x":1,"y":2,"width":900,"height":700,"maximized":"yes"})",
             R"({"x":1e9,"y":2,"width":900,"height":700})" })
        EXPECT_EQ(decodePlacement(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(WindowPlacement, TheKeptPlacementLivesUnderTheDevicesOwnKey)
{
    QTemporaryDir dir;
    KeyValueStore storage(dir.filePath("storage.ini"));
    // Text that decodes to nothing is planted under the window key so startingPlacement has to
    // cope with it.
    storage.set(kWindowKey, QStringLiteral("not a placement"));
    // Unreadable storage never stops the start: a first window on this computer's screen.
    const Placement start = startingPlacement(storage);
    EXPECT_GE(start.geometry.width(), kMinimumWindow.width());
    EXPECT_FALSE(start.maximized);
    EXPECT_TRUE(kWindowKey.startsWith(QLatin1String("tillharbour.")));
}
