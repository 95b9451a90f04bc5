/*
 * Tests how sign-in sessions are kept between starts of the app. The fixture pairs a TestCloud
 * HTTP server with a SignInWorld built from the server's base address. Each test scripts the
 * server's answers and drives sign-in, refresh or sign-out through the world's auth store and
 * services. It then restarts the world and inspects key-value storage, the secrets file, the local
 * database and the router. Together the tests check that tokens and PIN secrets are written only
 * to the credential store, and that unusable or mismatched kept data gives no session. They also
 * check how failed sign-ins, overlapping sign-ins and business refreshes end.
 */
#include "AuthStore.h"
#include "DeviceSessions.h"
#include "Fixtures.h"
#include "SignInWorld.h"
#include "TempDir.h"
#include "TestCloud.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>

#include <chrono>
#include <gtest/gtest.h>

using namespace vq;
using namespace std::chrono_literals;

namespace {

// Returns the file's whole content, or an empty array when the file cannot be opened, so a missing
// secrets or database file reads as holding nothing instead of failing the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SessionKeepingTest : public ::testing::Test {
protected:
    // The world is built from the server's base address, which works because cloud is declared
    // before world and members are initialised in declaration order.
    SessionKeepingTest()
        : world(cloud.base())
    {
    }

    // Copies the answer and status into the handler, so every sign-in in the test gets the same
    // reply; call it before logIn.
    void answerLogin(const QJsonObject& answer, int status = 200)
    {
        cloud.server().Post("/auth/login", [answer, status](const httplib::Request&, httplib::Response& res) {
            test::TestCloud::json(res, status, answer);
        });
    }

    // Signs in with a password and waits until the answer has been handled.
    void logIn()
    {
        // The handlers in this file ignore the identifier and password, except in
        // OnlyTheLatestSignInCounts, which reads the identifier.
        world.signIn().logIn("0241234567", "secret-password");
        // An ASSERT in a void helper only returns from the helper, so the calling test carries on
        // and its own expectations then fail.
        ASSERT_TRUE(test::waitUntil([&] { return !world.auth().loading(); }));
    }

    // Everything the device wrote to disk except the secrets file.
    QByteArray everythingButSecrets()
    {
        // Flushes pending QSettings writes so the storage file on disk holds the latest values
        // before its bytes are read.
        world.storage().settings().sync();
        QByteArray all = readAll(world.storagePath());
        // The possible -wal and -journal side files are added as well, because data can sit in
        // them before it reaches the main database file.
        for (const char* suffix : { "", "-wal", "-journal" })
            all += readAll(world.databasePath() + suffix);
        return all;
    }

    // Declared before world, so it is built first and destroyed last, and the server stays up
    // while the world shuts down.
    test::TestCloud cloud;
    test::SignInWorld world;
};

} // namespace

TEST_F(SessionKeepingTest, ASignedInSessionIsKeptWithItsTokensInTheCredentialStoreOnly)
{
    answerLogin(test::sessionAnswer("u1", "cashier", "access-AAAA", "refresh-RRRR"));
    logIn();
    ASSERT_TRUE(world.auth().signedIn());

    // The kept session JSON must name the user but hold neither token.
    const auto kept = world.storage().getJson(SignInService::kSessionKey);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->contains("accessToken"));
    EXPECT_FALSE(kept->contains("refreshToken"));
    EXPECT_EQ(kept->value("user").toObject().value("id").toString(), "u1");

    // Searching raw bytes finds a token in any form the settings file or database might hold it,
    // not only under a known field name.
    const QByteArray onDisk = everythingButSecrets();
    EXPECT_FALSE(onDisk.contains("access-AAAA"));
    EXPECT_FALSE(onDisk.contains("refresh-RRRR"));
    const QByteArray secrets = readAll(world.secretsPath());
    EXPECT_TRUE(secrets.contains("access-AAAA"));
    EXPECT_TRUE(secrets.contains("refresh-RRRR"));

    // Signing in also remembers the person on the device, with their name and business, and caches
    // their user row.
    const auto device = world.signIn().deviceSessions().get("u1");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name(), "Esi Badu");
    EXPECT_EQ(device->business.value("name").toString(), "Adom Provisions");
    EXPECT_TRUE(world.database().reader().get(Table::Users, "u1").has_value()) << "the users cache";

    // The next start restores the whole session and lands on the cashier's home.
    world.restart();
    ASSERT_TRUE(world.auth().signedIn());
    // Both tokens come back after the restart even though only the secrets file holds them.
    EXPECT_EQ(world.auth().session()->accessToken, "access-AAAA");
    EXPECT_EQ(world.auth().session()->refreshToken, "refresh-RRRR");
    world.context().start();
    EXPECT_EQ(world.router().path(), "/checkout");
}

TEST_F(SessionKeepingTest, SigningOutForgetsTheSessionButKeepsThePeopleOfTheDevice)
{
    answerLogin(test::sessionAnswer("u1", "owner", "access-AAAA", "refresh-RRRR"));
    logIn();
    // A PIN and a PIN credential are added so the test can show that sign-out drops the session
    // but leaves these.
    ASSERT_TRUE(world.signIn().pins().setPinNow("u1", "b1", "2580"));
    world.signIn().deviceSessions().setCredential("u1", PinCredential { "cred-1", "vqp_SSSS", true });

    // Signing out through the shell also covers the router's move to /login.
    world.context().shell().logOut();
    EXPECT_FALSE(world.auth().signedIn());
    EXPECT_EQ(world.router().path(), "/login");
    EXPECT_FALSE(world.storage().get(SignInService::kSessionKey).has_value());
    EXPECT_FALSE(readAll(world.secretsPath()).contains("access-AAAA"));

    world.restart();
    world.context().start();
    EXPECT_FALSE(world.auth().signedIn());
    EXPECT_EQ(world.router().path(), "/login");
    // The person, their PIN and their credential survive sign-out and a restart, with exactly one
    // person remembered.
    EXPECT_TRUE(world.signIn().pins().hasPin("u1"));
    EXPECT_TRUE(world.signIn().deviceSessions().hasCredential("u1"));
    EXPECT_EQ(world.signIn().deviceSessions().all().size(), 1);
}

TEST_F(SessionKeepingTest, KeptSessionsThatCannotBeUsedGiveNoSession)
{
    struct Case {
        const char* what;
        QString value;
    };
    // Each value fails a different check. The last one claims its tokens are kept, but the secrets
    // file is removed just before, so no tokens can be found.
    const Case cases[] = {
        { "not JSON", "{ broken" },
        { "a list", "[1,2]" },
        { "no user", R"({"accessToken":"a","refreshToken":"r"})" },
        { "a user without id", R"({"user":{"name":"Esi"}})" },
        { "tokens said to be kept but missing", R"({"user":{"id":"u1","role":"cashier"},"tokensKept":true})" },
    };
    for (const Case& c : cases) {
        // Removing the secrets file each round stops tokens written in an earlier round from
        // completing this round's session.
        QFile::remove(world.secretsPath());
        world.storage().set(SignInService::kSessionKey, c.value);
        world.restart();
        EXPECT_FALSE(world.auth().signedIn()) << c.what;
    }
}

TEST_F(SessionKeepingTest, AKeptOperatorAccountIsDeleted)
{
    // A kept session for a super_admin account is not restored.
    world.storage().setJson(SignInService::kSessionKey, test::sessionAnswer("admin", "super_admin", "a", "r"));
    world.restart();
    EXPECT_FALSE(world.auth().signedIn());
    // The kept key is deleted rather than left for the next start, and no person is remembered for
    // it.
    EXPECT_FALSE(world.storage().get(SignInService::kSessionKey).has_value());
    EXPECT_TRUE(world.signIn().deviceSessions().all().isEmpty());
}

TEST_F(SessionKeepingTest, TokensAnEarlierVersionKeptInTheClearMoveToTheCredentialStore)
{
    // Stores the session the old way, with both tokens inside the kept JSON.
    world.storage().setJson(
        SignInService::kSessionKey, test::sessionAnswer("u1", "owner", "access-OLD1", "refresh-OLD1"));
    world.restart();
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_EQ(world.auth().session()->accessToken, "access-OLD1");
    // The first start moves the tokens into the secrets file and strips them from every other
    // file.
    EXPECT_FALSE(everythingButSecrets().contains("access-OLD1"));
    EXPECT_TRUE(readAll(world.secretsPath()).contains("access-OLD1"));
    // A second restart proves the moved tokens can be read back on their own.
    world.restart();
    EXPECT_EQ(world.auth().session()->refreshToken, "refresh-OLD1");
}

TEST_F(SessionKeepingTest, AnOfflineSessionIsKeptAndRestoredOffline)
{
    Session offline = test::sessionFor("cashier");
    // With both tokens cleared the session counts as offline, and there are no tokens to find
    // after the restart.
    offline.accessToken.clear();
    offline.refreshToken.clear();
    world.auth().sessionRestored(offline);
    world.restart();
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_TRUE(world.auth().session()->isOffline());
}

TEST_F(SessionKeepingTest, ARefreshForAnotherUserChangesNothingAndIsNotSaved)
{
    answerLogin(test::sessionAnswer("u1", "owner", "a1", "r1"));
    logIn();
    // The kept string is captured so it can be compared unchanged after the refresh for another
    // user.
    const QString keptBefore = world.storage().get(SignInService::kSessionKey).value_or(QString());

    Session other = test::sessionFor("cashier");
    // Changing the user id to u2 makes this refresh belong to someone other than the signed-in u1.
    other.user.insert("id", "u2");
    other.accessToken = "a-other";
    world.auth().sessionRefreshed(other);

    EXPECT_EQ(world.auth().session()->userId(), "u1");
    EXPECT_EQ(world.auth().session()->accessToken, "a1");
    EXPECT_EQ(world.storage().get(SignInService::kSessionKey).value_or(QString()), keptBefore);
    EXPECT_FALSE(world.signIn().deviceSessions().get("u2").has_value());
    EXPECT_FALSE(readAll(world.secretsPath()).contains("a-other"));
}

TEST_F(SessionKeepingTest, FailedSignInsEndInTheMessageRuleAndStoreNothing)
{
    // noTokens carries empty token strings; noUser has tokens but no user object.
    QJsonObject noTokens = test::sessionAnswer("u1", "owner", "", "");
    QJsonObject noUser = test::sessionAnswer("u1", "owner", "a", "r");
    noUser.remove("user");
    struct Case {
        const char* what;
        int status;
        std::optional<QJsonObject> body; // nothing: the answer is not JSON
        QString error;
        bool botCheck;
    };
    // A message list is joined with single spaces. Answers without a usable message, or with a
    // body missing tokens or user, fall back to Invalid credentials.
    const Case cases[] = {
        { "wrong password", 401, QJsonObject { { "message", "Invalid phone number, email or password." } },
            "Invalid phone number, email or password.", false },
        { "a list of problems", 400,
            QJsonObject { { "message", QJsonArray { "Enter your password.", "Enter your phone number or email." } } },
            "Enter your password. Enter your phone number or email.", false },
        { "server error without a body", 500, QJsonObject {}, "Invalid credentials", false },
        { "an answer that is not JSON", 200, std::nullopt, "Invalid credentials", false },
        { "an answer without tokens", 200, noTokens, "Invalid credentials", false },
        { "an answer without the user", 200, noUser, "Invalid credentials", false },
        { "an operator account", 200, test::sessionAnswer("admin", "super_admin", "a", "r"),
            "Super admin accounts sign in to the admin portal, not the shop app.", false },
        { "a bot check demand", 403,
            QJsonObject { { "code", "turnstile_required" }, { "message", "Complete the check" } }, "Complete the check",
            true },
    };
    // httplib keeps the first handler for a path, so one handler answers from `current`.
    const Case* current = nullptr;
    // The handler reads the case through a pointer that the loop moves before each sign-in. A case
    // without a body sends HTML, so the client gets an answer that is not JSON.
    cloud.server().Post("/auth/login", [&current](const httplib::Request&, httplib::Response& res) {
        if (current->body)
            test::TestCloud::json(res, current->status, *current->body);
        else
            res.set_content("<html>sign in</html>", "text/html");
    });
    for (const Case& c : cases) {
        current = &c;
        world.auth().loggedOut(); // the bot-check flag only ever turns on within one sign-in story
        logIn();
        EXPECT_FALSE(world.auth().signedIn()) << c.what;
        EXPECT_EQ(world.auth().error(), c.error) << c.what;
        // Only the 403 answer with code turnstile_required raises the botCheck flag.
        EXPECT_EQ(world.auth().state().botCheck, c.botCheck) << c.what;
        EXPECT_FALSE(world.storage().get(SignInService::kSessionKey).has_value()) << c.what;
        EXPECT_TRUE(world.signIn().deviceSessions().all().isEmpty()) << c.what;
    }
}

TEST_F(SessionKeepingTest, NoServiceMeansTheUnreachableSentence)
{
    QString gone;
    {
        // The server is destroyed at the end of this block, leaving an address with nothing
        // listening on it.
        test::TestCloud closed;
        gone = closed.base();
    }
    // A separate world is needed because the fixture's world points at the live server.
    test::SignInWorld offlineWorld(gone);
    offlineWorld.signIn().logIn("0241234567", "pw");
    ASSERT_TRUE(test::waitUntil([&] { return !offlineWorld.auth().loading(); }));
    EXPECT_EQ(offlineWorld.auth().error(), CloudApi::kUnreachable);
}

TEST_F(SessionKeepingTest, OnlyTheLatestSignInCounts)
{
    // The first sign-in's answer is held back 300ms, so it arrives after the second sign-in has
    // finished.
    cloud.server().Post("/auth/login", [](const httplib::Request& req, httplib::Response& res) {
        const QString who = test::TestCloud::bodyOf(req).value("identifier").toString();
        if (who == "first")
            std::this_thread::sleep_for(300ms);
        test::TestCloud::json(res, 200, test::sessionAnswer("u-" + who, "owner", "a-" + who, "r-" + who));
    });
    world.signIn().logIn("first", "pw");
    // Waiting for the server to count the first request makes sure it is in flight before the
    // second sign-in starts.
    test::waitUntil([&] { return cloud.count("POST", "/auth/login") == 1; });
    world.signIn().logIn("second", "pw");
    ASSERT_TRUE(test::waitUntil([&] { return world.auth().signedIn(); }));
    // A condition that never holds turns waitUntil into a plain wait, long enough for the delayed
    // first answer to be handled before the checks.
    test::waitUntil([] { return false; }, 500); // the first answer arrives meanwhile
    EXPECT_EQ(world.auth().session()->userId(), "u-second");
    // The stale answer must not even be remembered as a person on the device.
    EXPECT_FALSE(world.signIn().deviceSessions().get("u-first").has_value());
}

TEST_F(SessionKeepingTest, BusinessRefreshReplacesBusinessAndAccessButKeepsAccessWhenItsCallFails)
{
    answerLogin(test::sessionAnswer("u1", "cashier", "a1", "r1"));
    logIn();
    // Written between refreshes only, while the server waits for the next call.
    int accessStatus = 200;
    int businessStatus = 200;
    QString businessName = "Adom Provisions Ltd";
    // The handlers capture the status variables and the name by reference, so each refresh sees
    // the values set just before it.
    cloud.server().Get("/businesses/me", [&](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, businessStatus,
            businessStatus == 200 ? QJsonObject { { "id", "b1" }, { "name", businessName }, { "mode", "cloud" } }
                                  : QJsonObject {});
    });
    cloud.server().Get("/businesses/me/access", [&](const httplib::Request&, httplib::Response& res) {
        access::Role manager;
        manager.id = "r-manager";
        manager.name = "Manager";
        manager.permissions = access::managerPresetKeys();
        test::TestCloud::json(res, accessStatus,
            accessStatus == 200 ? access::buildAccess("cashier", &manager).toJson() : QJsonObject {});
    });
    // Each sessionChangedByEvent emission is counted as one save of the session.
    QSignalSpy saves(&world.auth(), &AuthStore::sessionChangedByEvent);

    // Takes the combined request count first and waits for exactly two more, one per endpoint. A
    // short extra wait then lets the answers be handled after the server has counted them.
    auto refreshAndWait = [&] {
        const int before = cloud.count("GET", "/businesses/me") + cloud.count("GET", "/businesses/me/access");
        world.auth().businessRefreshRequested();
        ASSERT_TRUE(test::waitUntil([&] {
            return cloud.count("GET", "/businesses/me") + cloud.count("GET", "/businesses/me/access") == before + 2;
        }));
        test::waitUntil([] { return false; }, 100);
    };

    // The first refresh applies the Manager role to the access record, to the user's roleName and
    // to the remembered person.
    refreshAndWait();
    ASSERT_EQ(saves.count(), 1);
    EXPECT_EQ(world.auth().businessName(), "Adom Provisions Ltd");
    ASSERT_TRUE(world.auth().session()->access);
    EXPECT_EQ(world.auth().session()->access->roleName, "Manager");
    EXPECT_EQ(world.auth().session()->user.value("roleName").toString(), "Manager");
    EXPECT_EQ(world.signIn().deviceSessions().get("u1")->access->roleName, "Manager");

    // With the access call failing, the business name still changes and one more save happens, but
    // the earlier access stays.
    accessStatus = 500;
    businessName = "Adom Provisions (Kumasi)";
    refreshAndWait();
    ASSERT_EQ(saves.count(), 2);
    EXPECT_EQ(world.auth().businessName(), "Adom Provisions (Kumasi)");
    EXPECT_EQ(world.auth().session()->access->roleName, "Manager") << "a failed access call keeps the access";

    // Once the business call also fails, the refresh changes nothing, so no save is emitted.
    businessStatus = 500;
    refreshAndWait();
    EXPECT_EQ(saves.count(), 2) << "a failed business call changes nothing";
}

TEST_F(SessionKeepingTest, ShellStartAsksForABusinessRefresh)
{
    answerLogin(test::sessionAnswer("u1", "owner", "a1", "r1"));
    cloud.server().Get("/businesses/me", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 200, QJsonObject { { "id", "b1" }, { "name", "Adom" }, { "mode", "cloud" } });
    });
    cloud.server().Get("/businesses/me/access", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 200, access::buildAccess("owner", nullptr).toJson());
    });
    logIn();
    // Starting the shell view asks for a business refresh, and one served access request proves
    // that it did.
    world.context().shell().viewStarted();
    ASSERT_TRUE(test::waitUntil([&] { return cloud.count("GET", "/businesses/me/access") == 1; }));
    world.context().shell().viewStopped();
}

TEST_F(SessionKeepingTest, RememberingAPersonAgainKeepsTheirCredential)
{
    answerLogin(test::sessionAnswer("u1", "owner", "a1", "r1"));
    logIn();
    world.signIn().deviceSessions().setCredential("u1", PinCredential { "cred-1", "vqp_SSSS", true });
    // Refreshing with the same session remembers u1 again, which must not drop the credential set
    // just before.
    world.auth().sessionRefreshed(*world.auth().session());
    const auto record = world.database().reader().get(Table::DeviceSessions, "u1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("pinCredential").toObject().value("id").toString(), "cred-1");
    EXPECT_TRUE(record->value("pinCredential").toObject().value("approves").toBool());
    // The database record keeps the credential's id and approves flag but never its secret.
    EXPECT_FALSE(record->value("pinCredential").toObject().contains("secret"));
    EXPECT_FALSE(everythingButSecrets().contains("vqp_SSSS"));

    std::optional<PinCredential> read;
    // credential answers through a callback, and the secret it returns comes from the credential
    // store.
    world.signIn().deviceSessions().credential("u1", nullptr, [&](std::optional<PinCredential> c) { read = c; });
    ASSERT_TRUE(test::waitUntil([&] { return read.has_value(); }));
    EXPECT_EQ(read->secret, "vqp_SSSS");
}

// The same keeping with the operating system's credential store; run by
// `test_signin_keychain` inside a private D-Bus session with a GNOME keyring.
TEST(SignInKeychain, SessionTokensAndPinSecretsLiveInTheCredentialStore)
{
    // The test runs only when the environment variable is exactly 1.
    if (qEnvironmentVariable("VQ_TEST_SECRET_SERVICE") != "1")
        GTEST_SKIP() << "no Secret Service here: run through tests/core/with-secret-service.sh";
    // A separate service name for the tests; the PIN secret stored under it is removed at the end.
    const QString service = QStringLiteral("com.tillharbour.desktop.tests.signin");
    test::TestCloud cloud;
    cloud.server().Post("/auth/login", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 200, test::sessionAnswer("u1", "owner", "access-KKKK", "refresh-KKKK"));
    });
    // The third argument supplies the secret store, so this world keeps secrets in the system
    // keychain instead of the file.
    test::SignInWorld world(
        cloud.base(), nullptr, [service] { return std::make_unique<KeychainSecretStore>(service); });
    world.signIn().logIn("0241234567", "pw");
    ASSERT_TRUE(test::waitUntil([&] { return world.auth().signedIn(); }));
    world.signIn().deviceSessions().setCredential("u1", PinCredential { "cred-1", "vqp_KKKK", true });

    world.restart(); // the keychain store finishes its queue before it goes
    // With the keychain store in use, no secrets file may appear at all.
    EXPECT_FALSE(QFile::exists(world.secretsPath()));
    world.storage().settings().sync();
    EXPECT_FALSE(readAll(world.storagePath()).contains("access-KKKK"));
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_EQ(world.auth().session()->accessToken, "access-KKKK");
    EXPECT_EQ(world.auth().session()->refreshToken, "refresh-KKKK");

    std::optional<PinCredential> credential;
    bool answered = false;
    // A separate answered flag is needed because the callback may deliver nullopt, which
    // credential alone could not tell apart from no answer yet.
    world.signIn().deviceSessions().credential("u1", nullptr, [&](std::optional<PinCredential> c) {
        credential = c;
        answered = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->secret, "vqp_KKKK");

    // After sign-out and a restart, the session secret is gone from the keychain. The PIN secret,
    // which sign-out keeps, is removed directly.
    world.context().shell().logOut();
    world.restart();
    EXPECT_FALSE(world.auth().signedIn());
    KeychainSecretStore direct(service);
    EXPECT_EQ(direct.readNow(SignInService::kSessionSecretKey), std::nullopt);
    direct.remove(DeviceSessions::secretKey("u1"));
}

// The session (key-value storage) and its tokens (credential store) live apart; after
// the credential store changed (a fallback to the file, a restored profile), tokens
// kept for one person could meet another's session. Only matching tokens are used.
TEST_F(SessionKeepingTest, KeptTokensAreUsedOnlyForThePersonTheyWereKeptWith)
{
    struct Case {
        const char* what;
        QJsonObject secret;
        bool signedIn;
    };
    const Case cases[] = {
        { "kept for this person", { { "userId", "u1" }, { "accessToken", "a-u1" }, { "refreshToken", "r-u1" } },
            true },
        { "kept for someone else", { { "userId", "u2" }, { "accessToken", "a-u2" }, { "refreshToken", "r-u2" } },
            false },
        { "kept without a person", { { "accessToken", "a-old" }, { "refreshToken", "r-old" } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds a kept session that says its tokens are kept elsewhere, with both token fields
        // removed entirely.
        QJsonObject kept = test::sessionAnswer("u1", "cashier", "", "");
        kept.remove("accessToken");
        kept.remove("refreshToken");
        kept.insert("tokensKept", true);
        world.storage().setJson(SignInService::kSessionKey, kept);
        // The session secret is written straight into the secrets file as JSON text, with a
        // matching userId, a different one or none.
        FileSecretStore(world.secretsPath())
            .write(SignInService::kSessionSecretKey, QString::fromUtf8(QJsonDocument(c.secret).toJson()));
        world.restart();

        ASSERT_EQ(world.auth().signedIn(), c.signedIn);
        if (c.signedIn) {
            EXPECT_EQ(world.auth().session()->accessToken, "a-u1");
            continue;
        }
        // Nothing of the mismatch is kept: the next start is signed out too, and the
        // person still finds their name on the PIN screen.
        EXPECT_FALSE(readAll(world.secretsPath()).contains(c.secret.value("accessToken").toString().toUtf8()));
        // A mismatch also removes the kept session key, not only the stale tokens.
        EXPECT_FALSE(world.storage().get(SignInService::kSessionKey).has_value());
        world.restart();
        world.context().start();
        EXPECT_FALSE(world.auth().signedIn());
        EXPECT_EQ(world.router().path(), "/login");
    }
}

TEST_F(SessionKeepingTest, KeptTokensCarryTheirPerson)
{
    answerLogin(test::sessionAnswer("u1", "owner", "access-AAAA", "refresh-RRRR"));
    logIn();
    // The session secret is a JSON object that names its user next to the tokens. A missing entry
    // becomes an empty string, which parses to an empty object.
    const QJsonObject secret = QJsonDocument::fromJson(
        FileSecretStore(world.secretsPath()).readNow(SignInService::kSessionSecretKey).value_or(QString()).toUtf8())
                                   .object();
    EXPECT_EQ(secret.value("userId").toString(), "u1");
    EXPECT_EQ(secret.value("accessToken").toString(), "access-AAAA");
}

// A record written before secrets left the database, or restored from a backup,
// still holds its PIN credential's secret. Whatever touches the record first moves
// the secret into the credential store before it is stripped.
TEST_F(SessionKeepingTest, APinSecretStillInARecordMovesToTheCredentialStore)
{
    struct Case {
        const char* what;
        std::function<void(test::SignInWorld&)> touch;
    };
    const Case cases[] = {
        { "remembered at sign-in",
            [](test::SignInWorld& w) {
                // Restoring a session for u1 remembers the person again, which touches the
                // existing record.
                w.auth().sessionRestored(*Session::fromJson(test::sessionAnswer("u1", "owner", "a1", "r1")));
            } },
        { "read for a PIN sign-in",
            [](test::SignInWorld& w) {
                std::optional<PinCredential> read;
                // Reading the credential for a PIN sign-in is the other way to touch the record;
                // the old secret must still come back.
                w.signIn().deviceSessions().credential("u1", nullptr, [&](std::optional<PinCredential> c) { read = c; });
                ASSERT_TRUE(test::waitUntil([&] { return read.has_value(); }));
                EXPECT_EQ(read->secret, "vqp_OLD1");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts without a secrets file, so a secret found afterwards can only have
        // come from the record.
        QFile::remove(world.secretsPath());
        // The record is written directly in a transaction, bypassing DeviceSessions, so it can
        // hold its secret inline.
        world.database().transaction([](LocalDatabase::Tx& tx) {
            tx.put(Table::DeviceSessions,
                QJsonObject { { "userId", "u1" },
                    { "user", test::sessionAnswer("u1", "owner", "", "").value("user") },
                    { "business", QJsonValue::Null },
                    { "pinCredential", QJsonObject { { "id", "cred-old" }, { "secret", "vqp_OLD1" }, { "approves", true } } } });
        });
        c.touch(world);

        const auto record = world.database().reader().get(Table::DeviceSessions, "u1");
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->value("pinCredential").toObject().contains("secret"));
        EXPECT_EQ(record->value("pinCredential").toObject().value("id").toString(), "cred-old");
        // The secret now sits in the file store under the key DeviceSessions gives u1.
        EXPECT_EQ(FileSecretStore(world.secretsPath()).readNow(DeviceSessions::secretKey("u1")), QString("vqp_OLD1"));

        std::optional<PinCredential> after;
        world.signIn().deviceSessions().credential("u1", nullptr, [&](std::optional<PinCredential> cr) { after = cr; });
        ASSERT_TRUE(test::waitUntil([&] { return after.has_value(); }));
        EXPECT_EQ(after->secret, "vqp_OLD1");
        // Signing out between rounds keeps the first case's session from carrying into the second.
        world.auth().loggedOut();
    }
}
