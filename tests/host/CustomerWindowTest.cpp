/*
 * Tests how the customer's screen picks a monitor and how its window behaves. customerMonitor is
 * checked as a plain function over rectangles. The Counter fixture builds a shown till window and
 * a CustomerWindow whose factory counts every window it makes, so a test can tell reuse from
 * remaking. On one monitor the window must open as a normal window, come forward when opened
 * again, go away when it or the till closes, and pass on a factory's error text. On two monitors
 * it must fill the monitor the till is not on.
 */
#include "CustomerWindow.h"
#include "TempDir.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::host;

// The table pins the rule: the pick is the first listed monitor whose top-left corner differs from
// the till's, or the first monitor when the till's is unknown, and nothing when none qualifies.
// With the till on right (1920,0) and the list right, above, left, the pick is above, the first in
// list order.
TEST(CustomerMonitor, FirstMonitorThatIsNotTheTills)
{
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1024, 768);
    const QRect above(0, -900, 1600, 900);
    struct Case {
        const char* what;
        std::optional<QRect> main;
        QList<QRect> monitors;
        std::optional<QRect> picked;
    };
    const Case cases[] = {
        { "one monitor", left, { left }, std::nullopt },
        { "till on the first", left, { left, right }, right },
        { "till on the second", right, { left, right }, left },
        { "three monitors", right, { right, above, left }, above },
        { "main window's monitor unknown", std::nullopt, { left, right }, left },
        // A monitor of another size at the same corner is still the till's.
        { "same corner", left, { QRect(0, 0, 1280, 720) }, std::nullopt },
        { "no monitor information", left, {}, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(customerMonitor(c.main, c.monitors), c.picked) << c.what;
}

namespace {

// The till and the customer's window as the program makes them, on whatever monitors the
// offscreen platform was given.
struct Counter {
    // Declared before customer, which is built with &main and a lambda that touches made; members
    // are initialised in declaration order, so both exist first.
    QWindow main;
    int made = 0;
    // The factory ignores the error pointer and always succeeds; made counts its calls.
    CustomerWindow customer { [this](QString*) {
                                 ++made;
                                 return new QWindow;
                             },
        &main };

    // A shown till window on the primary screen gives the customer window a known till monitor.
    Counter()
    {
        main.resize(1280, 800);
        main.setScreen(QGuiApplication::primaryScreen());
        main.show();
    }
};

} // namespace

TEST(CustomerWindowOnOneMonitor, OpensAsAWindowAndOpeningAgainBringsItForward)
{
    // The expectations below, a normal window rather than full screen, hold only when there is no
    // second monitor to cover.
    if (QGuiApplication::screens().size() != 1)
        GTEST_SKIP() << "this test needs exactly one monitor";
    Counter counter;
    std::optional<HostResult> answer;
    // Through the command handler with empty arguments; answer is asserted straight after, so this
    // handler replies before it returns.
    counter.customer.handler()({}, [&](const HostResult& r) { answer = r; });
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error.toStdString() : "");
    QWindow* window = counter.customer.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "customer-screen");
    EXPECT_EQ(window->title(), "Vendorquill, customer screen");
    EXPECT_EQ(window->size(), QSize(1024, 640));
    EXPECT_EQ(window->minimumSize(), QSize(480, 360));
    EXPECT_NE(window->visibility(), QWindow::FullScreen);
    EXPECT_TRUE(window->isVisible());

    // Minimising and then opening again must restore the same window instead of asking the factory
    // for another.
    window->showMinimized();
    EXPECT_TRUE(counter.customer.open().ok);
    EXPECT_EQ(counter.customer.window(), window) << "a second window was made";
    EXPECT_EQ(counter.made, 1);
    EXPECT_NE(window->visibility(), QWindow::Minimized);

    // Closed, it is gone; the next open makes a fresh one.
    window->close();
    // The window is dropped only after the close is handled, so the test waits instead of checking
    // at once.
    ASSERT_TRUE(test::waitUntil([&] { return counter.customer.window() == nullptr; }));
    EXPECT_TRUE(counter.customer.open().ok);
    EXPECT_EQ(counter.made, 2);

    // The till's window closing takes the customer's with it.
    counter.main.close();
    ASSERT_TRUE(test::waitUntil([&] { return counter.customer.window() == nullptr; }));
}

// The factory's error text comes back unchanged as the result's error, with ok false.
TEST(CustomerWindowOnOneMonitor, AWindowThatCannotBeMadeSaysWhy)
{
    QWindow main;
    CustomerWindow customer([](QString* error) -> QWindow* {
        *error = QStringLiteral("qrc:/CustomerScreenWindow.qml: module not installed");
        return nullptr;
    }, &main);
    const HostResult answer = customer.open();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "qrc:/CustomerScreenWindow.qml: module not installed");
}

// Run with an offscreen platform of two monitors (see CMakeLists.txt).
TEST(CustomerWindowOnTwoMonitors, CoversTheMonitorThatIsNotTheTills)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() != 2)
        GTEST_SKIP() << "this test needs two monitors";
    // Each monitor takes the till's place in turn, so the pick is checked in both directions.
    for (QScreen* tills : screens) {
        SCOPED_TRACE(tills->name().toStdString());
        Counter counter;
        counter.main.setScreen(tills);
        // Moving the till inside the chosen monitor's geometry makes its screen follow; the assert
        // stops here if the platform did not.
        counter.main.setPosition(tills->geometry().topLeft() + QPoint(40, 40));
        ASSERT_EQ(counter.main.screen(), tills);
        ASSERT_TRUE(counter.customer.open().ok);
        QWindow* window = counter.customer.window();
        ASSERT_NE(window, nullptr);
        // With exactly two monitors, the customer's is whichever one is not the till's.
        QScreen* customers = screens[0] == tills ? screens[1] : screens[0];
        EXPECT_EQ(window->screen(), customers);
        EXPECT_EQ(window->visibility(), QWindow::FullScreen);
        // Full screen here means the window's geometry equals the whole monitor's.
        EXPECT_EQ(window->geometry(), customers->geometry());
    }
}
