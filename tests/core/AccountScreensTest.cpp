// The desktop's account screens against the real cloud service, whose mail goes to a real
// SMTP server: the confirmation gate from a new business to the working shop, a
// forgotten password replaced from the mailed code, and a person removed from the team
// who can no longer sign in here, with a PIN or a password, online or offline.

#include "AuthStore.h"
#include "ConfirmEmailModel.h"
#include "DeviceSessions.h"
#include "ForgotPasswordModel.h"
#include "LocalDatabase.h"
#include "LoginScreenModel.h"
#include "MailServer.h"
#include "PinScreenModel.h"
#include "PinSetupModel.h"
#include "RealCloud.h"
#include "Shell.h"
#include "SignInWorld.h"

#include <QJsonDocument>
#include <QUrl>
#include <httplib.h>

#include <gtest/gtest.h>

using namespace vq;
using vq::test::MailServer;

namespace {

// Plain calls to the service, as a browser or the owner's other device would make them.
struct Http {
    // Only the host and port of the base address are kept, so every path given to send is taken
    // from the server's root.
    explicit Http(const QString& base)
        : client(QUrl(base).host().toStdString(), QUrl(base).port())
    {
    }
    // The method text picks the httplib call: GET and DELETE send no body, PATCH sends the JSON
    // body, and any other text falls through to a POST with the body as compact JSON. A non-empty
    // token goes in a Bearer Authorization header.
    std::pair<int, QJsonObject> send(
        const char* method, const QString& path, const QJsonObject& body = {}, const QString& token = {})
    {
        httplib::Headers headers;
        if (!token.isEmpty())
            headers.emplace("Authorization", "Bearer " + token.toStdString());
        const std::string data = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        httplib::Result r = std::string(method) == "GET" ? client.Get(path.toStdString(), headers)
            : std::string(method) == "DELETE"            ? client.Delete(path.toStdString(), headers)
            : std::string(method) == "PATCH"
            ? client.Patch(path.toStdString(), headers, data, "application/json")
            : client.Post(path.toStdString(), headers, data, "application/json");
        // An empty result means the connection or the transfer failed. Status 0 with an empty
        // object lets callers compare the status without first checking for a response.
        if (!r)
            return { 0, {} };
        // A body that is not a JSON object, such as the empty body of a 204, gives an empty
        // QJsonObject.
        return { r->status, QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object() };
    }
    httplib::Client client;
};

// Each test gets its own mail server, a cloud service that sends its mail there, a raw HTTP client
// and a sign-in world, all pointed at the same service.
class AccountScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A build without the cloud binary skips these tests instead of failing them.
        if (!test::kCloudBinary)
            GTEST_SKIP() << "the cloud service is not part of this build";
        // The mail server must be listening before the service starts, because its port is passed
        // on the service's command line.
        ASSERT_TRUE(mail.started()) << mail.output().toStdString();
        QString why;
        // Plain SMTP on loopback with TLS off. If start fails it fills why, and that reason is
        // printed with the failed assertion.
        ASSERT_TRUE(cloud.start(&why,
            { "--smtp-host", "127.0.0.1", "--smtp-port", QString::number(mail.port()), "--smtp-tls", "none",
                "--smtp-from", "accounts@vendorquill.test" }))
            << why.toStdString();
        http = std::make_unique<Http>(cloud.base());
        world = std::make_unique<test::SignInWorld>(cloud.base());
        // The world's context is started only once the service is up, so its first calls reach a
        // live service.
        world->context().start();
    }

    // Twenty seconds leaves room for a real service and real mail delivery.
    bool waitFor(const std::function<bool()>& done) { return test::waitUntil(done, 20000); }

    // Drives the real login screen model and waits until the auth store stops loading. Whether the
    // sign-in was accepted is left for the caller to check on the auth store.
    void logIn(const QString& identifier, const QString& password)
    {
        LoginScreenModel login(&world->signIn(), &world->router(), &world->toasts());
        login.setIdentifier(identifier);
        login.setPassword(password);
        login.submit();
        ASSERT_TRUE(waitFor([&] { return !world->auth().loading(); }));
    }

    // The address after the host in the newest mail's link.
    QString linkPath(const QString& to, int mails)
    {
        // Asks for at least `mails` messages to the address. Fewer means the mail has not arrived,
        // and the empty path returned is what callers assert against.
        const auto received = mail.messagesTo(to, mails);
        if (received.size() < mails)
            return {};
        const QUrl link(received.last().find(QStringLiteral("(https?://\\S+)")));
        // Only the path and the fully encoded query are kept, so the link can be replayed through
        // Http against the local service whatever host the mail names.
        return link.path() + u'?' + link.query(QUrl::FullyEncoded);
    }

    MailServer mail;
    test::RealCloud cloud;
    std::unique_ptr<Http> http;
    std::unique_ptr<test::SignInWorld> world;
};

// Registering through the raw API mails one confirmation. Signing in afterwards lands on the
// confirm-email screen instead of the shop until the link is used.
TEST_F(AccountScreensTest, ANewOwnerWaitsAtTheGateUntilTheLinkIsPressed)
{
    const auto [status, session] = http->send("POST", "/auth/register",
        { { "businessName", "Nkwa Mini Mart" }, { "mode", "cloud" }, { "ownerName", "Kwesi Mensah" },
            { "ownerEmail", "kwesi@nkwa.test" }, { "ownerPhone", "0277000111" }, { "ownerPassword", "nkwa-mart-26" } });
    ASSERT_EQ(status, 201);
    ASSERT_EQ(mail.messagesTo("kwesi@nkwa.test").size(), 1);

    // The owner signs in with the registered phone number, not the email address.
    logIn("0277000111", "nkwa-mart-26");
    ASSERT_TRUE(world->auth().signedIn());
    EXPECT_EQ(world->context().shell().screenChoice(), "confirm-email");

    ConfirmEmailModel gate(&world->signIn(), &world->toasts());
    EXPECT_TRUE(gate.isOwner());
    EXPECT_TRUE(gate.sentToLine().contains("kwesi@nkwa.test"));

    // A resend sends a second mail to the same address and reports it in a toast once resending
    // clears.
    gate.resend();
    ASSERT_TRUE(waitFor([&] { return !gate.resending(); }));
    EXPECT_EQ(world->toastTexts().last(), "A new link is on its way to kwesi@nkwa.test");
    EXPECT_EQ(mail.messagesTo("kwesi@nkwa.test", 2).size(), 2);

    // A typo fixed: the address is sent trimmed and kept in lower case.
    gate.startChange();
    // startChange fills the field with the current address, so the user only edits it.
    EXPECT_EQ(gate.newEmail(), "kwesi@nkwa.test");
    gate.setNewEmail("  Kwesi.Mensah@Nkwa.TEST ");
    gate.sendChange();
    ASSERT_TRUE(waitFor([&] { return !gate.sendingChange(); }));
    EXPECT_FALSE(gate.changing());
    EXPECT_EQ(world->auth().session()->user.value("email").toString(), "kwesi.mensah@nkwa.test");
    // The toast shows the address trimmed but in its typed case, while the session keeps the
    // lower-case form.
    EXPECT_EQ(world->toastTexts().last(), "A new link is on its way to Kwesi.Mensah@Nkwa.TEST");

    // Pressed on a phone: the gate's next look at the business lets the owner in.
    const QString link = linkPath("kwesi.mensah@nkwa.test", 1);
    ASSERT_FALSE(link.isEmpty());
    // Opening the link with a plain GET confirms the address outside the program, as a phone
    // would.
    EXPECT_EQ(http->send("GET", link).first, 200);
    // checkNow makes the gate look at the business again at once, and the shell then switches to
    // the working screen.
    gate.checkNow();
    EXPECT_TRUE(waitFor([&] { return world->context().shell().screenChoice() == "working"; }));
}

TEST_F(AccountScreensTest, AForgottenPasswordIsReplacedOnTheProgramsOwnScreens)
{
    // Starting from /login, the forgot-password action must route to /forgot-password before the
    // form model is built.
    world->router().navigate("/login");
    LoginScreenModel login(&world->signIn(), &world->router(), &world->toasts());
    login.forgotPassword();
    ASSERT_EQ(world->router().path(), "/forgot-password");

    ForgotPasswordModel forgot(&world->signIn(), &world->router(), &world->toasts());
    forgot.send();
    EXPECT_EQ(forgot.emailError(), "Enter your email address.") << "an empty form only marks its field";
    forgot.setEmail("owner@");
    // A partial address gets the wording with an example address instead of the empty-field
    // message.
    EXPECT_EQ(forgot.emailError(), "Enter your email address, such as ama@example.com");
    // The demo shop owner's address.
    forgot.setEmail("akosua.owner@cloud-demo.example");
    forgot.send();
    // The label is checked right after send, while the request is still in flight.
    EXPECT_EQ(forgot.sendLabel(), "Sending…");
    ASSERT_TRUE(waitFor([&] { return !forgot.busy(); }));
    // Step 2 is where the code and the new password are entered. On failure the toasts are printed
    // to show why.
    ASSERT_EQ(forgot.step(), 2) << world->toastTexts().join(" | ").toStdString();
    const auto received = mail.messagesTo("akosua.owner@cloud-demo.example");
    ASSERT_EQ(received.size(), 1);
    // The code is taken from a line of the mail body that holds exactly six digits.
    const QString code = received.last().find(QStringLiteral("\\n(\\d{6})\\n"));
    ASSERT_EQ(code.size(), 6);

    struct Case {
        QString code, password, confirm;
        QString codeError, passwordError, confirmError;
    };
    // Each case breaks one rule and expects an error on that field only, with the other two empty:
    // a five-digit code, a five-character password against the 8-character minimum, and a
    // confirmation that differs.
    const Case refused[] = {
        { "12345", "long-enough-1", "long-enough-1", "Enter the 6-digit code from the email.", "", "" },
        { code, "short", "short", "", "Use at least 8 characters.", "" },
        { code, "long-enough-1", "long-enough-2", "", "", "Passwords do not match" },
    };
    for (const Case& c : refused) {
        forgot.setCode(c.code);
        forgot.setNewPassword(c.password);
        forgot.setConfirmPassword(c.confirm);
        EXPECT_FALSE(forgot.canReset()) << c.code.toStdString();
        EXPECT_EQ(forgot.codeError(), c.codeError);
        EXPECT_EQ(forgot.newPasswordError(), c.passwordError);
        EXPECT_EQ(forgot.confirmError(), c.confirmError);
    }
    // The code field still holds the mailed code from the last refused case, so only the passwords
    // need setting.
    forgot.setNewPassword("adom-again-26");
    forgot.setConfirmPassword("adom-again-26");
    ASSERT_TRUE(forgot.canReset());
    forgot.reset();
    // A successful reset returns to /login, and the last toast is the done text.
    ASSERT_TRUE(waitFor([&] { return world->router().path() == "/login"; }));
    EXPECT_EQ(world->toastTexts().last(), ForgotPasswordModel::kResetDone);

    // The new password must work through the ordinary login screen.
    logIn("akosua.owner@cloud-demo.example", "adom-again-26");
    EXPECT_TRUE(world->auth().signedIn());
}

TEST_F(AccountScreensTest, SomeoneRemovedFromTheTeamCanNoLongerSignInHere)
{
    // The cashier signs in on this till and sets a PIN the service knows.
    logIn(test::kCashierPhone, cloud.password(test::kCashierPhone));
    ASSERT_TRUE(world->auth().signedIn());
    const QString cashierId = world->auth().session()->userId();
    PinSetupModel setup(&world->signIn(), &world->toasts());
    // Saving sends the PIN to the service. The check after the wait shows that the device then
    // holds a credential for this cashier.
    setup.setPin("1357");
    setup.save();
    ASSERT_TRUE(waitFor([&] { return !setup.saving(); }));
    ASSERT_TRUE(world->signIn().deviceSessions().hasCredential(cashierId));
    // Logging out keeps the device credential, so the PIN screen can still offer this person.
    world->context().shell().logOut();

    // The owner removes them from another device.
    const auto [ok, ownerSession] = http->send("POST", "/auth/login",
        { { "identifier", test::kOwnerPhone }, { "password", cloud.password(test::kOwnerPhone) } });
    ASSERT_EQ(ok, 200);
    const QString ownerToken = ownerSession.value("accessToken").toString();
    // Removing a team member answers 204 with no body.
    ASSERT_EQ(http->send("DELETE", "/businesses/me/users/" + cashierId, {}, ownerToken).first, 204);

    // Their right PIN meets the service's refusal, and this device forgets them.
    world->router().navigate("/pin");
    PinScreenModel pin(&world->signIn(), &world->router());
    // After the fourth digit the screen is busy with the sign-in, and the test waits for it to
    // finish.
    pin.choose(cashierId);
    for (const int d : { 1, 3, 5, 7 })
        pin.pressDigit(d);
    ASSERT_TRUE(waitFor([&] { return !pin.busy(); }));
    EXPECT_FALSE(world->auth().signedIn());
    EXPECT_EQ(pin.notice(), "You are no longer on this shop's team. Ask the owner if this is a mistake.");
    // The service's refusal clears both the device credential and the local PIN.
    EXPECT_FALSE(world->signIn().deviceSessions().get(cashierId).has_value());
    EXPECT_FALSE(world->signIn().pins().hasPin(cashierId));
    // The user row is kept, marked with a removedAt text instead of being deleted.
    const auto kept = world->database().reader().get(Table::Users, cashierId);
    ASSERT_TRUE(kept.has_value()) << "their name stays for past sales";
    EXPECT_TRUE(kept->value("removedAt").isString());

    // Nor is there anything left to sign in with offline.
    cloud.stop();
    {
        // With the service stopped, the same PIN is checked only on the device. It reports NoPin,
        // because the refusal wiped the stored PIN.
        bool answered = false;
        world->signIn().signInWithPin(cashierId, "1357", nullptr, [&](const SignInService::PinSignIn& answer) {
            answered = true;
            EXPECT_EQ(answer.outcome, SignInService::PinSignIn::Outcome::Check);
            EXPECT_EQ(answer.check.outcome, PinCheck::Outcome::NoPin);
        });
        ASSERT_TRUE(waitFor([&] { return answered; }));
    }
    EXPECT_FALSE(world->auth().signedIn());
}

// A manager's PIN that exists only on this device is still cleared when a password sign-in is
// refused because they were removed.
TEST_F(AccountScreensTest, ARemovedPersonsPasswordSignInForgetsThemToo)
{
    logIn(test::kManagerPhone, cloud.password(test::kManagerPhone));
    ASSERT_TRUE(world->auth().signedIn());
    const QString managerId = world->auth().session()->userId();
    // A PIN kept only on this device (set while offline): the service never knew it.
    ASSERT_TRUE(world->signIn().pins().setPinNow(managerId, world->auth().session()->businessId(), "2468"));
    world->context().shell().logOut();

    const auto [ok, ownerSession] = http->send("POST", "/auth/login",
        { { "identifier", test::kOwnerPhone }, { "password", cloud.password(test::kOwnerPhone) } });
    ASSERT_EQ(ok, 200);
    // The owner's token from the raw login authorizes the removal, which answers 204.
    ASSERT_EQ(http->send("DELETE", "/businesses/me/users/" + managerId, {},
                  ownerSession.value("accessToken").toString())
                  .first,
        204);

    // Typed with the country code, the number still names them.
    logIn("+233 " + test::kManagerPhone.mid(1), cloud.password(test::kManagerPhone));
    // The number is typed as "+233 " plus the local number without its leading digit, for example
    // 0277000111 as +233 277000111. It still identifies the manager, so the error is the removal
    // message and not a wrong-password one.
    EXPECT_FALSE(world->auth().signedIn());
    EXPECT_EQ(world->auth().error(), "You are no longer on this shop's team. Ask the owner if this is a mistake.");
    EXPECT_FALSE(world->signIn().deviceSessions().get(managerId).has_value());
    EXPECT_FALSE(world->signIn().pins().hasPin(managerId));
}

} // namespace
