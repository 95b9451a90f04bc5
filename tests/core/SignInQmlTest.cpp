// The sign-in screens as a person uses them: the real QML in an offscreen window,
// typed at with key events.

#include "AuthStore.h"
#include "DeviceSessions.h"
#include "Fixtures.h"
#include "LoginScreenModel.h"
#include "PinScreenModel.h"
#include "PinSetupModel.h"
#include "Shell.h"
#include "SignInWorld.h"
#include "TempDir.h"
#include "TestCloud.h"

#include <QQmlApplicationEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// Drives the real sign-in QML in an offscreen window, typing with key events and mouse clicks, and
// checks the C++ models the screens create. Each test builds a fixture whose world talks to a
// local test cloud. The constructor exposes the world's context to QML, loads Main.qml from the
// core plugin's resources, waits for the window to be active, and only then starts the context, so
// the first route is shown in a live window. Models are found by searching the window's object
// tree, and keys are sent only once focus is in a named item. Any QML warning collected during a
// test fails it when the fixture is destroyed.
Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)

using namespace vq;

namespace {

class SignInQmlTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so cloud exists before world is given its base
    // address. The context is exposed before engine.load so Main.qml can reach it while it loads.
    SignInQmlTest()
        : world(cloud.base())
    {
        world.context().exposeToQml();
        // Connected before the load so that warnings raised while Main.qml is parsed and created
        // are also collected.
        QObject::connect(&engine, &QQmlApplicationEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& w : list)
                warnings << w.toString();
        });
        engine.load(QUrl(QStringLiteral("qrc:/Vendorquill/Core/Main.qml")));
        // value(0) yields nullptr when loading produced no root object; every test asserts on
        // window before using it.
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (window) {
            window->requestActivate();
            // Key clicks reach the focus item of the active window, so typing before activation
            // could be lost.
            QTest::qWaitForWindowActive(window);
        }
        world.context().start();
    }
    ~SignInQmlTest() override { EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString(); }

    // Polls the window's object tree until a T appears. On time-out it returns nullptr, which the
    // callers assert against. window must not be null here.
    template <class T> T* model()
    {
        T* found = nullptr;
        test::waitUntil([&] {
            found = window->findChild<T*>();
            return found != nullptr;
        });
        return found;
    }

    // Keys go where the cursor is; wait until it is in the named item.
    bool focusOn(const QString& objectName)
    {
        // Typing is sent to whatever item holds focus, so this waits until that item carries the
        // expected objectName.
        return test::waitUntil([&] {
            QQuickItem* item = window->activeFocusItem();
            return item && item->objectName() == objectName;
        });
    }

    // Each character becomes one key click of its Latin-1 code, so only Latin-1 text can be typed
    // this way.
    void type(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    test::TestCloud cloud;
    test::SignInWorld world;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    QStringList warnings;
};

} // namespace

TEST_F(SignInQmlTest, TheKeyboardTypesOnThePinPad)
{
    ASSERT_NE(window, nullptr);
    // The cashier must be remembered on the device and given PIN 2580 before the screen opens, or
    // the route's user could not be preselected.
    world.signIn().deviceSessions().remember(test::sessionFor("cashier"));
    ASSERT_TRUE(world.signIn().pins().setPinNow("u-cashier", "b1", "2580"));
    world.router().navigate("/pin?user=u-cashier");
    PinScreenModel* pin = model<PinScreenModel>();
    ASSERT_NE(pin, nullptr);
    ASSERT_FALSE(pin->choosing()) << "the route's user is chosen";
    // The key events below go to pinScreen only once it has focus.
    ASSERT_TRUE(focusOn("pinScreen"));

    type("25");
    EXPECT_EQ(pin->digitCount(), 2);
    // 2 then 5 gives two digits; Backspace drops the 5, leaving one.
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_EQ(pin->digitCount(), 1);
    type("580");
    // 2, then 5, 8 and 0 make the four digits 2580, which starts the check; a cashier's home is
    // /checkout.
    ASSERT_TRUE(test::waitUntil([&] { return world.auth().signedIn(); }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return world.router().path() == "/checkout"; }));
}

TEST_F(SignInQmlTest, TheSetUpPinDialogKeepsDigitsOnly)
{
    ASSERT_NE(window, nullptr);
    // A session without access and refresh tokens is restored as an offline session, so the PIN
    // set below can only be kept on the device.
    Session offline = test::sessionFor("owner");
    offline.accessToken.clear();
    offline.refreshToken.clear();
    world.auth().sessionRestored(offline);
    world.router().navigate("/products");
    ASSERT_TRUE(test::waitUntil([&] { return world.router().inShell(); }));

    // The dialog is opened by emitting the shell's request signal directly, as the shell would.
    emit world.context().shell().pinSetupRequested();
    PinSetupModel* setup = model<PinSetupModel>();
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(focusOn("pinSetupField"));
    // The letter and the space are dropped, leaving 123; three digits are not enough to save.
    type("1a2 3");
    EXPECT_EQ(setup->pin(), "123");
    EXPECT_FALSE(setup->canSave());
    type("45");
    EXPECT_EQ(setup->pin(), "1234");
    // With four digits, Return saves the PIN.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return world.signIn().pins().hasPin("u-owner"); }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return !world.toastTexts().isEmpty(); }));
    EXPECT_EQ(world.toastTexts().last(), PinSetupModel::kOfflineOnly);
}

TEST_F(SignInQmlTest, TheLoginFormSubmitsWithEnter)
{
    ASSERT_NE(window, nullptr);
    // Only the exact identifier and password answer 200; any other pair gets a 401 with the
    // refusal message.
    cloud.server().Post("/auth/login", [](const httplib::Request& req, httplib::Response& res) {
        const QJsonObject body = test::TestCloud::bodyOf(req);
        if (body.value("identifier") == "0241234567" && body.value("password") == "pw")
            test::TestCloud::json(res, 200, test::sessionAnswer("u1", "owner", "a", "r"));
        else
            test::TestCloud::json(res, 401, { { "message", "Invalid phone number, email or password." } });
    });
    LoginScreenModel* login = model<LoginScreenModel>();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(focusOn("identifierField"));
    type("0241234567");
    QTest::keyClick(window, Qt::Key_Return); // on to the password
    type("pw");
    EXPECT_EQ(login->identifier(), "0241234567");
    EXPECT_EQ(login->password(), "pw");
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return world.router().path() == "/products"; }));
    EXPECT_TRUE(world.toastTexts().contains("Welcome back!"));
}

// The wait for the service after a correct PIN, as the person sees it: a line that
// says so with Cancel and Sign in offline in place of the keypad; Escape cancels.
TEST_F(SignInQmlTest, WhileTheServiceIsAskedThePinScreenOffersAWayOut)
{
    ASSERT_NE(window, nullptr);
    // One gate per PIN attempt: the handler holds each request until its gate opens and then
    // answers 500.
    test::GateOpener opener { { test::Gate::make(), test::Gate::make() } };
    // The handler runs on the server's thread, so the call count is atomic and shared; the nth
    // call waits on the nth gate.
    auto calls = std::make_shared<std::atomic<int>>(0);
    cloud.server().Post("/auth/pin/login", [gates = opener.gates, calls](const httplib::Request&, httplib::Response& res) {
        gates.at(std::size_t((*calls)++))->wait();
        res.status = 500;
    });
    world.signIn().deviceSessions().remember(test::sessionFor("cashier"));
    world.signIn().deviceSessions().setCredential("u-cashier", PinCredential { "cred-1", "vqp_SECRET", true });
    ASSERT_TRUE(world.signIn().pins().setPinNow("u-cashier", "b1", "2580"));
    world.router().navigate("/pin?user=u-cashier");
    PinScreenModel* pin = model<PinScreenModel>();
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(focusOn("pinScreen"));

    // True only while the waiting block exists and is visible, that is while the screen waits for
    // the service.
    auto waitingBlock = [&] {
        auto* block = window->findChild<QQuickItem*>("waitingForService");
        return block && block->isVisible();
    };
    type("2580");
    ASSERT_TRUE(test::waitUntil(waitingBlock, 20000));
    // Escape ends the wait at once: the block hides and nobody is signed in, while the first
    // request is still held.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(pin->waitingForService());
    EXPECT_FALSE(waitingBlock());
    EXPECT_FALSE(world.auth().signedIn());

    type("2580");
    ASSERT_TRUE(test::waitUntil(waitingBlock, 20000));
    auto* offline = window->findChild<QQuickItem*>("signInOffline");
    ASSERT_NE(offline, nullptr);
    // Clicks the centre of the Sign in offline button, mapped to window coordinates.
    QTest::mouseClick(window, Qt::LeftButton, {}, offline->mapToScene(offline->boundingRect().center()).toPoint());
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_TRUE(world.auth().session()->isOffline());
    EXPECT_TRUE(test::waitUntil([&] { return world.router().path() == "/checkout"; }));
}
