/*
 * Tests the sign-in screen models directly, without QML: the login form, the PIN screen with its
 * list of people, lock-out, online and offline PIN outcomes, and PIN setup. The fixture builds a
 * world on a local test cloud and a recording host bridge, starts the context so the route is
 * /login, and gives the PIN store a clock that reads a field the tests advance by hand. Tests
 * install per-endpoint handlers on the cloud, and some hold each request on a gate so that the
 * person can act while it is pending and the answer can arrive late. Screens are made fresh
 * through helpers, and typePin waits until the screen is no longer busy.
 */
#include "AuthStore.h"
#include "DeviceSessions.h"
#include "Environment.h"
#include "Fixtures.h"
#include "HostBridge.h"
#include "Links.h"
#include "LoginScreenModel.h"
#include "PinScreenModel.h"
#include "PinSetupModel.h"
#include "SignInWorld.h"
#include "TempDir.h"
#include "TestCloud.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vq;

namespace {

// Records the host commands the program asks for and answers each with success.
class RecordingHost : public HostBridge {
public:
    // Each command is recorded first and then answered with success from a zero-delay timer, so
    // the reply arrives only after invoke has returned and the event loop runs.
    void invoke(const QString& command, const QJsonObject& arguments, Reply reply) override
    {
        calls.append({ command, arguments });
        QTimer::singleShot(0, [reply] { reply(HostResult::success()); });
    }
    QList<QPair<QString, QJsonObject>> calls;
};

// A person who has signed in on the device before.
Session person(const QString& id, const QString& name, const QString& role, const QString& phone)
{
    // Starts from the role's fixture session and overwrites the id, name and phone. An empty phone
    // is stored as an empty string, not left out.
    Session s = test::sessionFor(role);
    s.user.insert("id", id);
    s.user.insert("name", name);
    s.user.insert("phone", phone);
    return s;
}

// Members are built in declaration order: cloud and host exist before world is given the base
// address and &host.
class SignInScreensTest : public ::testing::Test {
protected:
    SignInScreensTest()
        : world(cloud.base(), &host)
    {
        world.context().start(); // the first navigation: the login screen
        // The lambda reads now on each call, so a test that adds to now moves the PIN store's time
        // without waiting.
        world.signIn().pins().setClock([this] { return now; });
    }

    std::unique_ptr<LoginScreenModel> loginScreen()
    {
        return std::make_unique<LoginScreenModel>(
            &world.signIn(), &world.router(), &world.toasts());
    }
    std::unique_ptr<PinScreenModel> pinScreen()
    {
        return std::make_unique<PinScreenModel>(&world.signIn(), &world.router());
    }

    // Esi has a PIN on this device; Kojo has signed in here but set none.
    void twoPeople()
    {
        // Esi and Kojo are remembered in this order, and only Esi is given PIN 2580.
        world.signIn().deviceSessions().remember(person("u-esi", "Esi Badu", "cashier", "0241234567"));
        world.signIn().deviceSessions().remember(person("u-kojo", "Kojo Antwi", "owner", "0207654321"));
        ASSERT_TRUE(world.signIn().pins().setPinNow("u-esi", "b1", "2580"));
    }

    // Types the digits and waits for the answer to the fourth.
    void typePin(PinScreenModel& screen, const QString& digits)
    {
        // Subtracting '0' turns each character into its digit value.
        for (QChar d : digits)
            screen.pressDigit(d.unicode() - '0');
        // A failed ASSERT in a void helper returns only from the helper, and the calling test goes
        // on.
        ASSERT_TRUE(test::waitUntil([&] { return !screen.busy(); }, 20000));
    }

    bool routeBecomes(const QString& path)
    {
        // Uses waitUntil's default time-out.
        return test::waitUntil([&] { return world.router().path() == path; });
    }

    test::TestCloud cloud;
    RecordingHost host;
    test::SignInWorld world;
    // A fixed millisecond value that tests only ever add to.
    qint64 now = 1'700'000'000'000;
};

} // namespace

// These cases expect an identifier of only spaces to be refused, while a one-space password is
// accepted.
TEST_F(SignInScreensTest, LoginFormRules)
{
    auto screen = loginScreen();
    struct Case {
        QString identifier;
        QString password;
        bool canSubmit;
    };
    const Case cases[] = {
        { "", "", false }, { "0241234567", "", false }, { "   ", "secret", false }, { "0241234567", "secret", true },
        { "esi@example.com", " ", true }, // a password is taken as typed
    };
    for (const Case& c : cases) {
        screen->setIdentifier(c.identifier);
        screen->setPassword(c.password);
        EXPECT_EQ(screen->canSubmit(), c.canSubmit) << c.identifier.toStdString() << "/" << c.password.toStdString();
    }
    EXPECT_EQ(screen->submitLabel(), "Log in");
    EXPECT_EQ(screen->passwordToggleLabel(), "Show password");
    screen->setPasswordVisible(true);
    EXPECT_EQ(screen->passwordToggleLabel(), "Hide password");
    EXPECT_TRUE(screen->desktop());
    EXPECT_TRUE(screen->noPinNotice().isEmpty());

    // While signing in, the button says so and cannot be pressed again.
    cloud.server().Post("/auth/login", [](const httplib::Request&, httplib::Response& res) {
        // The delay keeps the request open long enough to read the Logging in… label and the
        // disabled button before the 401 arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        test::TestCloud::json(res, 401, { { "message", "Invalid phone number, email or password." } });
    });
    screen->setIdentifier("0241234567");
    screen->setPassword("secret");
    screen->submit();
    EXPECT_EQ(screen->submitLabel(), "Logging in…");
    EXPECT_FALSE(screen->canSubmit());
    ASSERT_TRUE(test::waitUntil([&] { return !screen->loading(); }));
    // The 401's message becomes the only toast.
    EXPECT_EQ(world.toastTexts(), QStringList { "Invalid phone number, email or password." });
}

TEST_F(SignInScreensTest, SigningInWelcomesBackAndLandsOnTheHomeOfTheRole)
{
    struct Case {
        const char* role;
        const char* home;
    };
    const Case cases[] = { { "owner", "/products" }, { "manager", "/checkout" }, { "cashier", "/checkout" } };
    const Case* current = nullptr;
    // current is captured by reference, so each case's answer carries that case's role and a user
    // id built from it, such as u-owner.
    cloud.server().Post("/auth/login", [&current](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 200, test::sessionAnswer(QString("u-") + current->role, current->role, "a", "r"));
    });
    for (const Case& c : cases) {
        current = &c;
        // Each pass signs out first so the next password sign-in starts from /login; on the first
        // pass nobody is signed in yet.
        world.context().shell().logOut();
        ASSERT_EQ(world.router().path(), "/login");
        ASSERT_FALSE(world.auth().signedIn());
        auto screen = loginScreen();
        screen->setIdentifier("0241234567");
        screen->setPassword("secret");
        screen->submit();
        EXPECT_TRUE(routeBecomes(c.home))
            << c.role << " landed on " << world.router().path().toStdString() << " error "
            << world.auth().error().toStdString() << " signed in " << world.auth().signedIn();
        // value(size - 1) yields an empty string when there are no toasts, where last() would not
        // be safe.
        EXPECT_EQ(world.toastTexts().value(world.toastTexts().size() - 1), "Welcome back!") << c.role;
    }
}

TEST_F(SignInScreensTest, DesktopExtrasOpenTheProgramsOwnResetAndThePinScreen)
{
    auto screen = loginScreen();
    screen->forgotPassword();
    EXPECT_EQ(world.router().path(), "/forgot-password");
    // The reset opens in the program's own route, so the host bridge receives no command.
    EXPECT_TRUE(host.calls.empty()) << "nothing opens in the browser";

    screen->continueWithPin();
    EXPECT_EQ(world.router().path(), "/pin");
}

TEST_F(SignInScreensTest, ThePinScreenListsThePeopleOfThisDevice)
{
    // Built before twoPeople, so the device has no one to list.
    auto empty = pinScreen();
    EXPECT_FALSE(empty->hasPeople());
    EXPECT_EQ(
        PinScreenModel::kNobodyYet, "No one has signed in on this device yet, log in with email and password first.");

    twoPeople();
    auto screen = pinScreen();
    const auto& people = screen->peopleList().people();
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0].name, "Esi Badu");
    EXPECT_EQ(people[0].initials, "EB");
    // The role label here is the raw role name.
    EXPECT_EQ(people[0].roleLabel, "cashier");
    EXPECT_TRUE(people[0].hasPin);
    EXPECT_EQ(people[1].name, "Kojo Antwi");
    EXPECT_FALSE(people[1].hasPin);
    EXPECT_TRUE(screen->choosing());
}

TEST_F(SignInScreensTest, APersonWithoutAPinIsHandedToTheLoginScreen)
{
    twoPeople();
    world.router().navigate("/pin");
    auto screen = pinScreen();
    // Kojo has no PIN, so choosing him hands his phone number to the login screen and moves there.
    screen->choose("u-kojo");
    ASSERT_TRUE(routeBecomes("/login"));
    auto login = loginScreen();
    EXPECT_EQ(login->identifier(), "0207654321");
    EXPECT_EQ(login->noPinNotice(), LoginScreenModel::kNoPinNotice);
    // The hand-over is used once.
    EXPECT_TRUE(loginScreen()->identifier().isEmpty());

    // Someone without a phone number is handed over with their email.
    Session emailOnly = person("u-ama", "Ama Owusu", "cashier", QString());
    // The email is the fallback identifier when the phone is empty.
    emailOnly.user.insert("email", "ama@example.com");
    world.signIn().deviceSessions().remember(emailOnly);
    world.router().navigate("/pin");
    auto again = pinScreen();
    again->choose("u-ama");
    ASSERT_TRUE(routeBecomes("/login"));
    EXPECT_EQ(loginScreen()->identifier(), "ama@example.com");
}

TEST_F(SignInScreensTest, PreselectionOpensTheKeypadOnlyForSomeoneWithAPin)
{
    twoPeople();
    auto screen = pinScreen();
    // Kojo has no PIN, so preselecting him keeps the list; Esi has one, so the keypad opens with
    // her name.
    screen->load("u-kojo");
    EXPECT_TRUE(screen->choosing());
    screen->load("u-esi");
    EXPECT_FALSE(screen->choosing());
    EXPECT_EQ(screen->chosenName(), "Esi Badu");
    screen->chooseDifferent();
    EXPECT_TRUE(screen->choosing());
}

TEST_F(SignInScreensTest, KeyboardDigitsAndBackspaceWorkLikeTheKeypad)
{
    twoPeople();
    auto screen = pinScreen();
    screen->choose("u-esi");
    // Digits are taken from the key code or, when the key code is unknown, from the text.
    EXPECT_TRUE(screen->handleKey(Qt::Key_1, "1"));
    EXPECT_TRUE(screen->handleKey(Qt::Key_unknown, "9")); // a keypad digit arrives as text
    EXPECT_EQ(screen->digitCount(), 2);
    EXPECT_TRUE(screen->handleKey(Qt::Key_Backspace, {}));
    EXPECT_EQ(screen->digitCount(), 1);
    // A letter is not handled and adds no digit.
    EXPECT_FALSE(screen->handleKey(Qt::Key_A, "a"));
    EXPECT_EQ(screen->digitCount(), 1);

    // A wrong PIN leaves a notice and no digits; deleting a digit clears the notice.
    typePin(*screen, "111");
    // The one digit left above and the three typed make 1111, a full but wrong PIN for Esi, whose
    // PIN is 2580.
    EXPECT_EQ(screen->notice(), PinScreenModel::kWrongNotice);
    EXPECT_EQ(screen->digitCount(), 0);
    screen->pressDigit(4);
    screen->deleteDigit();
    EXPECT_TRUE(screen->notice().isEmpty());
}

TEST_F(SignInScreensTest, WrongPinsLockWithACountdownAndTheRightOneSignsInOffline)
{
    twoPeople();
    world.router().navigate("/pin");
    auto screen = pinScreen();
    screen->choose("u-esi");
    // The first three wrong PINs give the plain notice, the fourth warns of the last try, and the
    // fifth locks.
    const QString expected[] = { PinScreenModel::kWrongNotice, PinScreenModel::kWrongNotice,
        PinScreenModel::kWrongNotice, PinScreenModel::kLastTryNotice };
    for (const QString& notice : expected) {
        typePin(*screen, "1111");
        EXPECT_EQ(screen->notice(), notice);
        EXPECT_EQ(screen->digitCount(), 0);
    }
    typePin(*screen, "1111");
    EXPECT_TRUE(screen->locked());
    EXPECT_EQ(screen->notice(), "Too many incorrect PINs. Try again in 30s, or log in with email and password.");

    screen->pressDigit(2);
    EXPECT_EQ(screen->digitCount(), 0) << "digits are ignored while locked";
    // 12.5 s of the 30 s lock pass; 17.5 s remain, shown as 18s, so the countdown rounds up.
    now += 12'500;
    // tick re-reads the injected clock and refreshes the notice.
    screen->tick();
    EXPECT_EQ(screen->notice(), "Too many incorrect PINs. Try again in 18s, or log in with email and password.");
    // 12.5 s plus 17.5 s make the full 30 s, so the lock ends and the notice clears.
    now += 17'500;
    screen->tick();
    EXPECT_FALSE(screen->locked());
    EXPECT_TRUE(screen->notice().isEmpty());

    // No credential on this device: the right PIN opens an offline session.
    typePin(*screen, "2580");
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_TRUE(world.auth().session()->isOffline());
    EXPECT_EQ(world.auth().session()->userName(), "Esi Badu");
    EXPECT_TRUE(routeBecomes("/checkout"));
    // No credential means no request was made to the PIN login endpoint.
    EXPECT_EQ(cloud.count("POST", "/auth/pin/login"), 0);
}

TEST_F(SignInScreensTest, ACredentialSignsInOnlineAndARefusedOneIsRemoved)
{
    twoPeople();
    world.signIn().deviceSessions().setCredential("u-esi", PinCredential { "cred-1", "vqp_SECRET", true });
    int status = 200;
    QJsonObject seenBody;
    // Records the body of each request; status chooses between a session answer and a refusal.
    cloud.server().Post("/auth/pin/login", [&](const httplib::Request& req, httplib::Response& res) {
        seenBody = test::TestCloud::bodyOf(req);
        if (status == 200)
            test::TestCloud::json(res, 200, test::sessionAnswer("u-esi", "cashier", "a-pin", "r-pin"));
        else
            test::TestCloud::json(res, status,
                { { "message", "PIN sign-in is no longer set up for this device. Log in with your password." } });
    });

    auto screen = pinScreen();
    screen->choose("u-esi");
    typePin(*screen, "2580");
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_EQ(world.auth().session()->accessToken, "a-pin");
    // The stored credential's id and secret are sent together with the typed PIN.
    EXPECT_EQ(seenBody, (QJsonObject { { "credentialId", "cred-1" }, { "secret", "vqp_SECRET" }, { "pin", "2580" } }));
    EXPECT_TRUE(routeBecomes("/checkout"));

    world.context().shell().logOut();
    // A 401 now refuses the credential.
    status = 401;
    auto again = pinScreen();
    again->choose("u-esi");
    typePin(*again, "2580");
    EXPECT_FALSE(world.auth().signedIn());
    EXPECT_EQ(again->notice(), "PIN sign-in is no longer set up for this device. Log in with your password.");
    // The refused credential is removed from the device.
    EXPECT_FALSE(world.signIn().deviceSessions().hasCredential("u-esi"));

    // Without the credential the PIN still opens an offline session, and the shell
    // asks for the password to reconnect.
    typePin(*again, "2580");
    // The same PIN, now without a credential, opens an offline session with no request.
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_TRUE(world.auth().session()->isOffline());
    // Without a credential the banner asks for a full sign-in; a new credential makes the shell
    // emit changed and the banner offers Reconnect.
    EXPECT_EQ(world.context().shell().offlineBannerAction(), "Sign in");
    QSignalSpy shellChanges(&world.context().shell(), &Shell::changed);
    world.signIn().deviceSessions().setCredential("u-esi", PinCredential { "cred-2", "vqp_NEW", true });
    EXPECT_GE(shellChanges.count(), 1);
    EXPECT_EQ(world.context().shell().offlineBannerAction(), "Reconnect");
    // Two requests: the accepted one and the refused one; the offline attempt sent none.
    EXPECT_EQ(cloud.count("POST", "/auth/pin/login"), 2);
}

TEST_F(SignInScreensTest, OtherRefusalsShowTheMessageRuleAndSignInNobody)
{
    twoPeople();
    world.signIn().deviceSessions().setCredential("u-esi", PinCredential { "cred-1", "vqp_SECRET", true });
    // A 500 is neither a session nor a 401.
    cloud.server().Post("/auth/pin/login", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    auto screen = pinScreen();
    screen->choose("u-esi");
    typePin(*screen, "2580");
    EXPECT_FALSE(world.auth().signedIn());
    EXPECT_EQ(screen->notice(), "Could not sign you back in, log in with email and password.");
    EXPECT_EQ(screen->digitCount(), 0);
    // The credential survives any refusal other than a 401.
    EXPECT_TRUE(world.signIn().deviceSessions().hasCredential("u-esi")) << "only a 401 removes the credential";
}

TEST(SignInScreensOffline, ACorrectPinWithoutNetworkOpensAnOfflineSessionDespiteACredential)
{
    QString gone;
    {
        // The test cloud is destroyed at the end of this scope, so its base address points at a
        // port nobody serves.
        test::TestCloud closed;
        gone = closed.base();
    }
    test::SignInWorld world(gone);
    world.signIn().deviceSessions().remember(person("u-esi", "Esi Badu", "cashier", "0241234567"));
    world.signIn().deviceSessions().setCredential("u-esi", PinCredential { "cred-1", "vqp_SECRET", true });
    ASSERT_TRUE(world.signIn().pins().setPinNow("u-esi", "b1", "2580"));

    PinScreenModel screen(&world.signIn(), &world.router());
    screen.choose("u-esi");
    for (int d : { 2, 5, 8, 0 })
        screen.pressDigit(d);
    ASSERT_TRUE(test::waitUntil([&] { return world.auth().signedIn(); }, 20000));
    EXPECT_TRUE(world.auth().session()->isOffline());
    // The connection failure is not treated as a refusal, so the credential is kept.
    EXPECT_TRUE(world.signIn().deviceSessions().hasCredential("u-esi")) << "a missing network refuses nothing";
}

TEST_F(SignInScreensTest, PinSetUpDigitSlots)
{
    PinSetupModel setup(&world.signIn(), &world.toasts());
    struct Case {
        QString typed;
        QString kept;
        bool canSave;
    };
    // Characters outside 0 to 9 are dropped, including ones Unicode counts as digits; only the
    // first four digits are kept; saving needs exactly four.
    const Case cases[] = {
        { "12a3", "123", false },
        { "1234567", "1234", true },
        { " 9 8 ", "98", false },
        { "٣٤", "", false },
        { "0000", "0000", true },
    };
    // The cases run with a signed-in cashier.
    world.auth().sessionRestored(test::sessionFor("cashier"));
    for (const Case& c : cases) {
        setup.setPin(c.typed);
        EXPECT_EQ(setup.pin(), c.kept) << c.typed.toStdString();
        EXPECT_EQ(setup.canSave(), c.canSave) << c.typed.toStdString();
    }
    EXPECT_EQ(setup.saveLabel(), "Save");
}

TEST_F(SignInScreensTest, APinSetWhileOfflineWorksOfflineOnly)
{
    // Without access and refresh tokens the restored session is offline.
    Session offline = test::sessionFor("cashier");
    offline.accessToken.clear();
    offline.refreshToken.clear();
    world.auth().sessionRestored(offline);
    // An earlier credential, expected to be dropped once a PIN is set offline.
    world.signIn().deviceSessions().setCredential("u-cashier", PinCredential { "old", "vqp_OLD", true });

    PinSetupModel setup(&world.signIn(), &world.toasts());
    setup.setPin("4321");
    setup.save();
    // While saving, the label changes and a second save is refused.
    EXPECT_EQ(setup.saveLabel(), "Saving…");
    EXPECT_FALSE(setup.canSave());
    ASSERT_TRUE(test::waitUntil([&] { return !setup.saving(); }, 20000));
    EXPECT_EQ(world.toastTexts().last(), PinSetupModel::kOfflineOnly);
    EXPECT_TRUE(world.signIn().pins().hasPin("u-cashier"));
    EXPECT_FALSE(world.signIn().deviceSessions().hasCredential("u-cashier"));
    // An offline save never calls the registration endpoint.
    EXPECT_EQ(cloud.count("POST", "/auth/pin"), 0);
}

TEST_F(SignInScreensTest, APinSetOnlineIsRegisteredAndReplacesTheEarlierCredential)
{
    world.auth().sessionRestored(test::sessionFor("cashier"));
    std::vector<QJsonObject> bodies;
    int status = 201;
    int issued = 0;
    // Each call is numbered, so the nth success returns credential cred-n with secret vqp_n; any
    // other status returns a refusal.
    cloud.server().Post("/auth/pin", [&](const httplib::Request& req, httplib::Response& res) {
        bodies.push_back(test::TestCloud::bodyOf(req));
        ++issued;
        test::TestCloud::json(res, status,
            status == 201 ? QJsonObject { { "credentialId", QString("cred-%1").arg(issued) },
                { "secret", QString("vqp_%1").arg(issued) } }
                          : QJsonObject { { "message", "No" } });
    });
    PinSetupModel setup(&world.signIn(), &world.toasts());
    auto save = [&](const QString& pin) {
        setup.setPin(pin);
        setup.save();
        ASSERT_TRUE(test::waitUntil([&] { return !setup.saving(); }, 20000));
    };

    save("1357");
    EXPECT_EQ(world.toastTexts().last(), PinSetupModel::kRegistered);
    ASSERT_TRUE(world.signIn().deviceSessions().get("u-cashier")->pinCredential);
    EXPECT_EQ(world.signIn().deviceSessions().get("u-cashier")->pinCredential->id, "cred-1");
    EXPECT_TRUE(world.signIn().deviceSessions().get("u-cashier")->pinCredential->approves);
    // The first registration sends only the PIN; the second also names cred-1, the credential it
    // replaces.
    EXPECT_EQ(bodies.at(0), (QJsonObject { { "pin", "1357" } }));

    save("2468");
    EXPECT_EQ(bodies.at(1), (QJsonObject { { "pin", "2468" }, { "replaceCredentialId", "cred-1" } }));
    EXPECT_EQ(world.signIn().deviceSessions().get("u-cashier")->pinCredential->id, "cred-2");

    // A failed registration still keeps the PIN on the device, but drops the old credential and
    // toasts that it works offline only.
    status = 500;
    save("9999");
    EXPECT_EQ(world.toastTexts().last(), PinSetupModel::kOfflineOnly);
    EXPECT_FALSE(world.signIn().deviceSessions().hasCredential("u-cashier"));
    EXPECT_EQ(world.signIn().pins().verifyNow("u-cashier", "9999").outcome, PinCheck::Outcome::Ok);
}

// A correct PIN waits for the service; the person is never held there. Each way out
// ends the wait at once, and the service's answer, when it finally comes, changes
// nothing. With no way chosen, the transport time-out opens an offline session.
TEST_F(SignInScreensTest, WhileTheServiceIsAskedThePersonCanCancelOrSignInOffline)
{
    twoPeople();
    world.signIn().deviceSessions().setCredential("u-esi", PinCredential { "cred-1", "vqp_SECRET", true });
    // A 400 ms transfer time-out lets the time-out case end well within its 5 s wait.
    world.context().api().setTransferTimeout(std::chrono::milliseconds(400));

    enum class Then { SignedOut, Offline };
    struct Case {
        const char* way;
        std::function<void(PinScreenModel&)> act; // empty: wait for the time-out
        Then then;
    };
    const Case cases[] = {
        { "the Cancel button", [](PinScreenModel& s) { s.cancelSignIn(); }, Then::SignedOut },
        { "the Escape key", [](PinScreenModel& s) { EXPECT_TRUE(s.handleKey(Qt::Key_Escape, {})); }, Then::SignedOut },
        { "the Backspace key", [](PinScreenModel& s) { EXPECT_TRUE(s.handleKey(Qt::Key_Backspace, {})); },
            Then::SignedOut },
        { "choosing a different name", [](PinScreenModel& s) { s.chooseDifferent(); }, Then::SignedOut },
        { "signing in offline", [](PinScreenModel& s) { s.signInOffline(); }, Then::Offline },
        { "the time-out", {}, Then::Offline },
    };

    // One gate per case, so each case's request is held until that case opens its gate.
    test::GateOpener opener;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        opener.gates.push_back(test::Gate::make());
    auto calls = std::make_shared<std::atomic<int>>(0);
    cloud.server().Post("/auth/pin/login", [gates = opener.gates, calls](const httplib::Request&, httplib::Response& res) {
        // The nth request waits on the nth gate; the shared atomic counter is safe to use from the
        // server thread.
        const int call = (*calls)++;
        gates.at(std::size_t(call))->wait();
        test::TestCloud::json(res, 200, test::sessionAnswer("u-esi", "cashier", "a-late", "r-late"));
    });

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.way);
        // A previous case that ended signed in is signed out first.
        if (world.auth().signedIn())
            world.context().shell().logOut();
        auto screen = pinScreen();
        screen->choose("u-esi");
        for (int d : { 2, 5, 8, 0 })
            screen->pressDigit(d);
        ASSERT_TRUE(test::waitUntil([&] { return screen->waitingForService(); }, 20000));
        EXPECT_TRUE(screen->busy());
        // A fifth digit while waiting is ignored, and the four being sent stay.
        screen->pressDigit(1);
        EXPECT_EQ(screen->digitCount(), 4) << "the PIN being sent is not typed over";

        if (c.act)
            c.act(*screen);
        else
            ASSERT_TRUE(test::waitUntil([&] { return !screen->waitingForService(); }, 5000));
        EXPECT_FALSE(screen->waitingForService());
        EXPECT_FALSE(screen->busy());
        EXPECT_EQ(screen->digitCount(), 0);

        // The service answers late; the answer belongs to an attempt the person left.
        opener.gates[i]->open();
        ASSERT_TRUE(test::waitUntil([&] { return opener.gates[i]->answered(); }));
        test::waitUntil([] { return false; }, 300);

        if (c.then == Then::SignedOut) {
            EXPECT_FALSE(world.auth().signedIn());
            EXPECT_TRUE(screen->notice().isEmpty());
            // Some ways out return to the list of people, so the keypad is tested only when it is
            // showing.
            if (!screen->choosing()) {
                screen->pressDigit(7);
                EXPECT_EQ(screen->digitCount(), 1) << "the keypad works again";
            }
        } else {
            ASSERT_TRUE(world.auth().signedIn());
            EXPECT_TRUE(world.auth().session()->isOffline()) << "the late online answer replaced nothing";
            EXPECT_EQ(world.auth().session()->userId(), "u-esi");
            EXPECT_TRUE(routeBecomes("/checkout"));
        }
        // No case got a 401, so the credential is always kept.
        EXPECT_TRUE(world.signIn().deviceSessions().hasCredential("u-esi"));
    }
    // Each case sent exactly one PIN request.
    EXPECT_EQ(calls->load(), int(std::size(cases)));
}

// Whatever the order of answers, the sign-in the person did last is the one that counts.
TEST_F(SignInScreensTest, ASlowPasswordSignInNeverReplacesANewerPinSession)
{
    twoPeople();
    test::GateOpener opener;
    // One gate per case holds Kojo's password request open.
    for (int i = 0; i < 3; ++i)
        opener.gates.push_back(test::Gate::make());
    auto calls = std::make_shared<std::atomic<int>>(0);
    cloud.server().Post("/auth/login", [gates = opener.gates, calls](const httplib::Request&, httplib::Response& res) {
        gates.at(std::size_t((*calls)++))->wait();
        test::TestCloud::json(res, 200, test::sessionAnswer("u-kojo", "owner", "a-kojo", "r-kojo"));
    });
    // The PIN login answers at once, so Esi's session is made while Kojo's request is still held.
    cloud.server().Post("/auth/pin/login", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 200, test::sessionAnswer("u-esi", "cashier", "a-esi", "r-esi"));
    });

    struct Case {
        const char* what;
        bool credential; // Esi's PIN signs in online
        bool leaveLoginScreen; // the login screen is closed before the PIN is typed
    };
    const Case cases[] = {
        { "offline PIN session", false, false },
        { "online PIN session", true, false },
        { "login screen closed first", true, true },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto& gate = opener.gates[i];
        SCOPED_TRACE(c.what);
        if (world.auth().signedIn())
            world.context().shell().logOut();
        if (c.credential)
            world.signIn().deviceSessions().setCredential("u-esi", PinCredential { "cred-1", "vqp_SECRET", true });
        else
            world.signIn().deviceSessions().clearCredential("u-esi");

        auto login = loginScreen();
        login->setIdentifier("0207654321");
        login->setPassword("kojo-password");
        login->submit();
        // The password request has reached the server and is held there.
        ASSERT_TRUE(test::waitUntil([&] { return gate->waiting(); }));
        EXPECT_TRUE(login->loading());
        // The login screen model is destroyed while its request is still pending.
        if (c.leaveLoginScreen)
            login.reset();

        auto screen = pinScreen();
        screen->choose("u-esi");
        typePin(*screen, "2580");
        ASSERT_TRUE(world.auth().signedIn());
        EXPECT_EQ(world.auth().session()->userId(), "u-esi");
        // The PIN session ends the pending password sign-in's loading state.
        EXPECT_FALSE(world.auth().loading()) << "the left sign-in no longer says Logging in…";

        // Kojo's password answer now arrives, after Esi's session.
        gate->open();
        ASSERT_TRUE(test::waitUntil([&] { return gate->answered(); }));
        test::waitUntil([] { return false; }, 300);
        EXPECT_EQ(world.auth().session()->userId(), "u-esi");
        // Esi's session is online only when she had a credential.
        EXPECT_EQ(world.auth().session()->isOffline(), !c.credential);
        // Esi's remembered device session still has a business after the late answer.
        EXPECT_FALSE(world.signIn().deviceSessions().get("u-esi")->business.isEmpty());
        EXPECT_EQ(world.signIn().keptSession()->userId(), "u-esi") << "the kept session is Esi's too";
    }
}
