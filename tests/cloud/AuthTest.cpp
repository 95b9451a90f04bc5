// Signing in, token renewal and PIN credentials over HTTP, on both stores.

#include "CloudTestSupport.h"

#include "Access.h"
#include "service/Crypto.h"
#include "service/Tokens.h"

#include <mutex>
#include <thread>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Keys are taken as Latin-1, and a repeated key keeps its last value because QJsonObject::insert
// replaces.
QJsonObject json(std::initializer_list<std::pair<const char*, QJsonValue>> fields)
{
    QJsonObject o;
    for (const auto& [k, v] : fields)
        o.insert(QString::fromLatin1(k), v);
    return o;
}

// The refresh grace: tests advance to exactly this or one millisecond past it to probe the edge.
constexpr qint64 kGraceMs = 60 * 1000;

class AuthTest : public CloudTest {
protected:
    // The numbers that the timing tests below depend on are set here. Access tokens last 10
    // minutes and refresh tokens 24 hours. Three wrong PINs lock a credential for 60 seconds.
    void configure(ServiceConfig& c) override
    {
        c.refreshGraceMs = kGraceMs;
        c.accessTokenTtlMs = 10 * 60 * 1000;
        c.refreshTokenTtlMs = 24 * 60 * 60 * 1000;
        c.pinMaxAttempts = 3;
        c.pinLockMs = 60 * 1000;
    }

    // The owner has both a phone and an email so that sign-in can be tried by either; the cashier
    // is given a phone only.
    void SetUp() override
    {
        CloudTest::SetUp();
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
        owner = cloud->addPerson(
            shop, vqa::kOwnerRole, QStringLiteral("0241000001"), {}, QStringLiteral("owner@adom.example"));
        cashier = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000002"), QStringLiteral("cashier"));
    }

    Reply login(const QString& identifier, const QString& password)
    {
        return cloud->client().post(
            QStringLiteral("/auth/login"), json({ { "identifier", identifier }, { "password", password } }));
    }
    Reply refresh(const QString& token)
    {
        return cloud->client().post(QStringLiteral("/auth/refresh"), json({ { "refreshToken", token } }));
    }
    Reply me(const QString& accessToken) { return cloud->client().get(QStringLiteral("/businesses/me"), accessToken); }
    QJsonObject registerPin(const QString& accessToken, const QString& pin, const QString& replace = {})
    {
        QJsonObject body = json({ { "pin", pin } });
        if (!replace.isEmpty())
            body.insert(QStringLiteral("replaceCredentialId"), replace);
        const Reply r = cloud->client().post(QStringLiteral("/auth/pin"), body, accessToken);
        EXPECT_EQ(r.status, 201) << r.body.toStdString();
        return r.object();
    }
    // The id and the secret are passed exactly as the credential object holds them, so tests can
    // change either one to probe a refusal.
    Reply pinLogin(const QJsonObject& credential, const QString& pin)
    {
        return cloud->client().post(QStringLiteral("/auth/pin/login"),
            json({ { "credentialId", credential.value(QStringLiteral("credentialId")) },
                { "secret", credential.value(QStringLiteral("secret")) }, { "pin", pin } }));
    }

    QString shop;
    Person owner;
    Person cashier;
};

// The local form, +233 with spaces, 233 without the plus, and the email padded with spaces and in
// mixed case must all find the owner. The session must carry prefixed tokens, a user without any
// password field, and owner access equal to buildAccess for the owner role.
TEST_P(AuthTest, SignsInByPhoneInAnyFormOrByEmail)
{
    for (const QString& identifier : { QStringLiteral("0241000001"), QStringLiteral("+233 241 000 001"),
             QStringLiteral("233241000001"), QStringLiteral("  Owner@ADOM.example ") }) {
        SCOPED_TRACE(identifier.toStdString());
        const Reply r = login(identifier, owner.password);
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        const QJsonObject session = r.object();
        EXPECT_TRUE(session.value(QStringLiteral("accessToken")).toString().startsWith(u"vqa_"));
        EXPECT_TRUE(session.value(QStringLiteral("refreshToken")).toString().startsWith(u"vqr_"));
        const QJsonObject user = session.value(QStringLiteral("user")).toObject();
        EXPECT_EQ(user.value(QStringLiteral("id")).toString(), owner.user.id);
        EXPECT_EQ(user.value(QStringLiteral("businessId")).toString(), shop);
        EXPECT_EQ(user.value(QStringLiteral("phone")).toString(), QStringLiteral("0241000001"));
        EXPECT_EQ(user.value(QStringLiteral("email")).toString(), QStringLiteral("owner@adom.example"));
        EXPECT_EQ(user.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
        EXPECT_EQ(user.value(QStringLiteral("roleName")).toString(), QStringLiteral("Owner"));
        EXPECT_TRUE(user.contains(QStringLiteral("tourSeenAt")));
        EXPECT_FALSE(user.contains(QStringLiteral("password")));
        EXPECT_FALSE(user.contains(QStringLiteral("passwordHash")));
        const QJsonObject business = session.value(QStringLiteral("business")).toObject();
        EXPECT_EQ(business.value(QStringLiteral("id")).toString(), shop);
        EXPECT_EQ(business.value(QStringLiteral("mode")).toString(), QStringLiteral("cloud"));
        const auto granted = vqa::Access::fromJson(session.value(QStringLiteral("access")).toObject());
        EXPECT_EQ(granted, vqa::buildAccess(vqa::kOwnerRole, nullptr));
    }
}

// A wrong password, an unknown phone, an unknown email and text that is no phone at all all get
// the same 401 and wording, so the answer never tells which part was wrong.
TEST_P(AuthTest, RefusesWrongCredentialsAlike)
{
    const struct {
        const char* identifier;
        const char* password;
    } cases[] = {
        { "0241000001", "not-the-password" },
        { "0249999999", "whatever-it-is" },
        { "nobody@adom.example", "whatever-it-is" },
        { "not a phone", "whatever-it-is" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const Reply r = login(QString::fromLatin1(c.identifier), QString::fromLatin1(c.password));
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.message(), QStringLiteral("Invalid phone number, email or password."));
    }
}

// Several problems in one body are reported together, joined by spaces; an empty body, for
// example, gives both missing-field messages.
TEST_P(AuthTest, BadBodiesAreRefusedWithAMessageNeverA500)
{
    const struct {
        const char* path;
        const char* body;
        const char* message;
    } cases[] = {
        { "/auth/login", "{not json", "The request body is not valid JSON." },
        { "/auth/login", "[1, 2]", "The request body must be a JSON object." },
        { "/auth/login", "", "Enter your phone number or email. Enter your password." },
        { "/auth/login", R"({"identifier": 241000001, "password": true})",
            "The field \"identifier\" must be text. The field \"password\" must be text." },
        { "/auth/login", R"({"identifier": "   ", "password": "x"})", "Enter your phone number or email." },
        { "/auth/refresh", R"({})", "The refresh token is missing." },
        { "/auth/refresh", R"({"refreshToken": ["a"]})", "The field \"refreshToken\" must be text." },
        { "/auth/pin/login", R"({"credentialId": "x"})",
            "The PIN credential's secret is missing. Enter your 4-digit PIN." },
    };
    auto client = cloud->client();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        const Reply r = client.send("POST", QString::fromLatin1(c.path), QByteArray(c.body));
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.message(), QString::fromUtf8(c.message));
    }
}

// Every body goes to each of the four routes, with a valid token, and must get a 4xx with a
// message. The bodies include bare JSON scalars, wrong field types, invalid UTF-8 bytes, 3000
// nested brackets and escaped NUL characters.
TEST_P(AuthTest, NoBodyMakesAnyRouteFail)
{
    const QString token = cloud->login(owner).value(QStringLiteral("accessToken")).toString();
    const QByteArray bodies[] = {
        "",
        "null",
        "\"text\"",
        "42",
        "{}",
        R"({"identifier": {}, "password": [], "refreshToken": 1.5, "pin": null, "credentialId": false, "secret": {}})",
        "{\"identifier\": \"\xff\xfe\", \"password\": \"\xc3\"}",
        QByteArray(3000, '['),
        "{\"pin\": \"1234\", \"replaceCredentialId\": 7}",
        R"({"identifier": "a\u0000@b.example", "password": "x", "refreshToken": "\u0000", "credentialId": "\u0000",
            "secret": "s", "pin": "1234", "replaceCredentialId": "\u0000"})",
    };
    auto client = cloud->client();
    for (const char* path : { "/auth/login", "/auth/refresh", "/auth/pin", "/auth/pin/login" }) {
        for (const QByteArray& body : bodies) {
            SCOPED_TRACE(std::string(path) + " " + body.left(60).toStdString());
            const Reply r = client.send("POST", QString::fromLatin1(path), body, token);
            EXPECT_GE(r.status, 400);
            EXPECT_LT(r.status, 500);
            EXPECT_FALSE(r.message().isEmpty());
        }
    }
}

// A super admin's session has a null business and null access, so the shop endpoint answers 403
// rather than 401.
TEST_P(AuthTest, SuperAdminSignInCarriesTheRoleButNoShop)
{
    const Person admin = cloud->addSuperAdmin(QStringLiteral("ops@vendorquill.example"));
    const QJsonObject session = cloud->login(admin);
    EXPECT_EQ(session.value(QStringLiteral("user")).toObject().value(QStringLiteral("role")).toString(),
        QStringLiteral("super_admin"));
    EXPECT_TRUE(session.value(QStringLiteral("business")).isNull());
    EXPECT_TRUE(session.value(QStringLiteral("access")).isNull());
    const Reply r = me(session.value(QStringLiteral("accessToken")).toString());
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.message(), QStringLiteral("This account does not belong to a shop."));
}

// Each renewal issues a new refresh token. Using an old one after the grace ends the whole
// session: the newer refresh token and its access token both fail, while a separate sign-in of the
// same person keeps working.
TEST_P(AuthTest, RefreshTokensRotateAndACopiedOneEndsTheSession)
{
    const QJsonObject session = cloud->login(cashier);
    const QString firstRefresh = session.value(QStringLiteral("refreshToken")).toString();

    const Reply renewed = refresh(firstRefresh);
    ASSERT_EQ(renewed.status, 200) << renewed.body.toStdString();
    // The answer is laid over the program's session: only the two tokens.
    EXPECT_EQ(renewed.object().keys(), (QStringList { QStringLiteral("accessToken"), QStringLiteral("refreshToken") }));
    const QString secondAccess = renewed.object().value(QStringLiteral("accessToken")).toString();
    const QString secondRefresh = renewed.object().value(QStringLiteral("refreshToken")).toString();
    EXPECT_NE(secondRefresh, firstRefresh);
    EXPECT_EQ(me(secondAccess).status, 200);

    // The first token again once the grace has passed: someone holds a copy, so the
    // session ends for everyone.
    cloud->advance(kGraceMs + 1);
    const Reply replay = refresh(firstRefresh);
    EXPECT_EQ(replay.status, 401);
    EXPECT_EQ(replay.message(), QStringLiteral("Your session has ended. Log in again."));
    EXPECT_EQ(refresh(secondRefresh).status, 401);
    EXPECT_EQ(me(secondAccess).status, 401);

    // Another sign-in of the same person is untouched.
    const QJsonObject other = cloud->login(cashier);
    EXPECT_EQ(me(other.value(QStringLiteral("accessToken")).toString()).status, 200);
}

// Two copies of the program on one till renewing at the same moment: each gets a pair
// of its own for the one session, and the session goes on.
TEST_P(AuthTest, SimultaneousRenewalsWithOneTokenEachGetAPairOfTheSameSession)
{
    const QString token = cloud->login(owner).value(QStringLiteral("refreshToken")).toString();
    constexpr int kThreads = 6;
    std::mutex mutex;
    QStringList refreshTokens;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            const Reply r
                = Client(cloud->port()).post(QStringLiteral("/auth/refresh"), json({ { "refreshToken", token } }));
            EXPECT_EQ(r.status, 200) << r.body.toStdString();
            std::lock_guard lock(mutex);
            refreshTokens << r.object().value(QStringLiteral("refreshToken")).toString();
        });
    }
    for (auto& t : threads)
        t.join();
    // After duplicates are removed, six tokens left means every thread received its own.
    refreshTokens.removeDuplicates();
    EXPECT_EQ(refreshTokens.size(), kThreads);
    auto c = cloud->context().db().acquire();
    // Counting the distinct session ids proves that no renewal started a second session.
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(DISTINCT session_id) AS n FROM refresh_tokens"))
                  .first()
                  .integer(u"n"),
        1);
    for (const QString& next : refreshTokens)
        EXPECT_EQ(refresh(next).status, 200);
}

// The answer to a renewal was lost: the program sends the token it still holds.
TEST_P(AuthTest, AJustReplacedRefreshTokenRenewsTheSameSessionWithinTheGrace)
{
    const QJsonObject session = cloud->login(cashier);
    const QString first = session.value(QStringLiteral("refreshToken")).toString();
    const Reply lost = refresh(first);
    ASSERT_EQ(lost.status, 200);

    const struct {
        qint64 after;
        int status;
    } cases[] = { { 0, 200 }, { kGraceMs, 200 }, { 1, 401 } };
    QStringList issued = { lost.object().value(QStringLiteral("refreshToken")).toString() };
    for (const auto& c : cases) {
        cloud->advance(c.after);
        SCOPED_TRACE(testing::Message() << "retry at +" << c.after << " ms");
        const Reply retry = refresh(first);
        ASSERT_EQ(retry.status, c.status) << retry.body.toStdString();
        // Once a retry is refused, the loop stops, because the session is over.
        if (c.status != 200)
            break;
        const QString access = retry.object().value(QStringLiteral("accessToken")).toString();
        const QString next = retry.object().value(QStringLiteral("refreshToken")).toString();
        EXPECT_FALSE(issued.contains(next));
        issued << next;
        EXPECT_EQ(me(access).status, 200);
        // Still stored only as hashes.
        auto db = cloud->context().db().acquire();
        // The raw token must not be stored; its SHA-256 hex digest must be.
        EXPECT_TRUE(
            db->exec(QStringLiteral("SELECT 1 FROM refresh_tokens WHERE token_hash = ?"), { next }).empty());
        EXPECT_FALSE(db->exec(QStringLiteral("SELECT 1 FROM refresh_tokens WHERE token_hash = ?"),
                           { crypto::sha256Hex(next) })
                         .empty());
    }
    // Past the grace it counts as a copy: the whole session, every pair of it, has ended.
    for (const QString& token : issued)
        EXPECT_EQ(refresh(token).status, 401);
}

// This reuses AuthTest's settings and only drops the grace to zero.
class NoGraceAuthTest : public AuthTest {
protected:
    void configure(ServiceConfig& c) override
    {
        AuthTest::configure(c);
        c.refreshGraceMs = 0;
    }
};

TEST_P(NoGraceAuthTest, WithoutAGraceAReusedTokenEndsTheSessionAtOnce)
{
    const QString first = cloud->login(owner).value(QStringLiteral("refreshToken")).toString();
    const Reply renewed = refresh(first);
    ASSERT_EQ(renewed.status, 200);
    // With zero grace, a reuse 1 ms later ends the session, including the pair just issued.
    cloud->advance(1);
    EXPECT_EQ(refresh(first).status, 401);
    EXPECT_EQ(refresh(renewed.object().value(QStringLiteral("refreshToken")).toString()).status, 401);
}

INSTANTIATE_TEST_SUITE_P(Backends, NoGraceAuthTest, allBackends(), backendName);

// An access token is refused once exactly its 10-minute lifetime has passed. Renewal still works,
// since the refresh token has time left, but after a further 24 hours the renewed refresh token is
// refused as well.
TEST_P(AuthTest, ExpiredTokensAnswer401AndRenewalRestoresAccess)
{
    const QJsonObject session = cloud->login(owner);
    const QString accessToken = session.value(QStringLiteral("accessToken")).toString();
    EXPECT_EQ(me(accessToken).status, 200);

    cloud->advance(10 * 60 * 1000); // exactly the lifetime
    const Reply expired = me(accessToken);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.message(), QStringLiteral("Your session has expired. Log in again."));

    const Reply renewed = refresh(session.value(QStringLiteral("refreshToken")).toString());
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(me(renewed.object().value(QStringLiteral("accessToken")).toString()).status, 200);

    cloud->advance(24 * 60 * 60 * 1000);
    EXPECT_EQ(refresh(renewed.object().value(QStringLiteral("refreshToken")).toString()).status, 401);
}

// The timeline: the owner signs in at 0 and the cashier at 12 h, and the sweep runs at 24 h. The
// owner's refresh token runs out exactly then, while both access tokens are long past their 10
// minutes. Only the owner's session goes, and the cashier can still renew.
TEST_P(AuthTest, SweepForgetsOnlyWhatCanNoLongerBeUsed)
{
    const QJsonObject idle = cloud->login(owner); // never renewed
    cloud->advance(12 * 60 * 60 * 1000);
    const QJsonObject recent = cloud->login(cashier);
    cloud->advance(12 * 60 * 60 * 1000); // the first sign-in's refresh token has just run out

    auto c = cloud->context().db().acquire();
    EXPECT_EQ(tokens::sweep(*c, cloud->now()), 1);
    const auto count = [&](const char* table) {
        return c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QString::fromLatin1(table)))
            .first()
            .integer(u"n");
    };
    EXPECT_EQ(count("auth_sessions"), 1);
    EXPECT_EQ(count("refresh_tokens"), 1);
    EXPECT_EQ(count("access_tokens"), 0); // both access tokens had expired
    EXPECT_EQ(refresh(recent.value(QStringLiteral("refreshToken")).toString()).status, 200);
    EXPECT_EQ(refresh(idle.value(QStringLiteral("refreshToken")).toString()).status, 401);
}

// A missing header gets its own message. A forged token with the right prefix is refused, and so
// is a refresh token presented as a bearer token.
TEST_P(AuthTest, MissingOrForgedBearerIs401)
{
    auto client = cloud->client();
    const Reply none = client.get(QStringLiteral("/businesses/me"));
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.message(), QStringLiteral("Log in to continue."));
    EXPECT_EQ(client.get(QStringLiteral("/businesses/me"), QStringLiteral("vqa_forged")).status, 401);
    // The refresh token is not an access token.
    EXPECT_EQ(me(cloud->login(owner).value(QStringLiteral("refreshToken")).toString()).status, 401);
}

// Passwords and PINs are stored as Argon2id hashes, while access tokens and PIN secrets are stored
// as SHA-256 hex digests; lookups by the raw values must find nothing.
TEST_P(AuthTest, SecretsAreStoredOnlyAsHashes)
{
    const QJsonObject session = cloud->login(owner);
    const QString accessToken = session.value(QStringLiteral("accessToken")).toString();
    const QJsonObject credential = registerPin(accessToken, QStringLiteral("4821"));

    auto c = cloud->context().db().acquire();
    const QString passwordHash
        = c->exec(QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), { owner.user.id })
              .first()
              .text(u"password_hash");
    EXPECT_TRUE(passwordHash.startsWith(u"$argon2id$")) << passwordHash.toStdString();
    EXPECT_FALSE(passwordHash.contains(owner.password));
    EXPECT_FALSE(c->exec(QStringLiteral("SELECT token_hash FROM access_tokens WHERE token_hash = ?"),
                      { crypto::sha256Hex(accessToken) })
                     .empty());
    EXPECT_TRUE(
        c->exec(QStringLiteral("SELECT token_hash FROM access_tokens WHERE token_hash = ?"), { accessToken }).empty());
    const auto pinRow = c->exec(QStringLiteral("SELECT secret_hash, pin_hash FROM pin_credentials WHERE id = ?"),
        { credential.value(QStringLiteral("credentialId")).toString() });
    ASSERT_FALSE(pinRow.empty());
    EXPECT_EQ(
        pinRow.first().text(u"secret_hash"), crypto::sha256Hex(credential.value(QStringLiteral("secret")).toString()));
    EXPECT_TRUE(pinRow.first().text(u"pin_hash").startsWith(u"$argon2id$"));
}

// This runs every path that handles a secret, including a replay and a failed sign-in, and then
// searches the whole log for each raw value.
TEST_P(AuthTest, NothingSecretReachesTheLog)
{
    const QJsonObject session = cloud->login(owner);
    const QString accessToken = session.value(QStringLiteral("accessToken")).toString();
    const QString refreshToken = session.value(QStringLiteral("refreshToken")).toString();
    const QJsonObject credential = registerPin(accessToken, QStringLiteral("4821"));
    pinLogin(credential, QStringLiteral("4821"));
    refresh(refreshToken);
    cloud->advance(kGraceMs + 1);
    refresh(refreshToken); // a replay is logged as an event
    login(QStringLiteral("0241000001"), QStringLiteral("a-wrong-password"));

    const QStringList lines = cloud->logLines();
    ASSERT_FALSE(lines.isEmpty());
    const QString all = lines.join(u'\n');
    for (const QString& secret : { owner.password, QStringLiteral("a-wrong-password"), accessToken, refreshToken,
             credential.value(QStringLiteral("secret")).toString(), QStringLiteral("4821") })
        EXPECT_FALSE(all.contains(secret)) << "logged: " << secret.toStdString();
}

// A correct PIN signs the cashier in with full session data. A wrong secret and an unknown
// credential get plain 401s, and only a wrong PIN gets the distinct "Incorrect PIN." message.
TEST_P(AuthTest, PinCredentialSignsInAndIsRefusedWhenWrong)
{
    const QString accessToken = cloud->login(cashier).value(QStringLiteral("accessToken")).toString();
    const QJsonObject credential = registerPin(accessToken, QStringLiteral("0007"));
    ASSERT_FALSE(credential.value(QStringLiteral("credentialId")).toString().isEmpty());
    ASSERT_FALSE(credential.value(QStringLiteral("secret")).toString().isEmpty());

    const Reply ok = pinLogin(credential, QStringLiteral("0007"));
    ASSERT_EQ(ok.status, 200) << ok.body.toStdString();
    EXPECT_EQ(
        ok.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), cashier.user.id);
    EXPECT_EQ(ok.object().value(QStringLiteral("access")).toObject().value(QStringLiteral("roleName")).toString(),
        QStringLiteral("Cashier"));
    EXPECT_EQ(me(ok.object().value(QStringLiteral("accessToken")).toString()).status, 200);

    QJsonObject wrongSecret = credential;
    wrongSecret.insert(QStringLiteral("secret"), QStringLiteral("vqp_guess"));
    EXPECT_EQ(pinLogin(wrongSecret, QStringLiteral("0007")).status, 401);
    QJsonObject unknown = credential;
    unknown.insert(QStringLiteral("credentialId"), QStringLiteral("no-such-credential"));
    EXPECT_EQ(pinLogin(unknown, QStringLiteral("0007")).status, 401);
    const Reply wrongPin = pinLogin(credential, QStringLiteral("0008"));
    EXPECT_EQ(wrongPin.status, 401);
    EXPECT_EQ(wrongPin.message(), QStringLiteral("Incorrect PIN."));
}

// The third wrong PIN locks the credential for pinLockMs, which is 60 s, and Retry-After gives the
// same seconds. The credential is still locked at +59 s and open at +60 s. A success resets the
// count, so two later misses do not lock it again.
TEST_P(AuthTest, RepeatedWrongPinsLockTheCredentialForAWhile)
{
    const QString accessToken = cloud->login(cashier).value(QStringLiteral("accessToken")).toString();
    const QJsonObject credential = registerPin(accessToken, QStringLiteral("2468"));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pinLogin(credential, QStringLiteral("1111")).status, 401) << "attempt " << i + 1;
    // Locked: even the right PIN waits, and the answer is not 401 so the device keeps its credential.
    const Reply locked = pinLogin(credential, QStringLiteral("2468"));
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.message(),
        QStringLiteral("Too many incorrect PINs. Try again in 60s, or log in with email and password."));
    EXPECT_EQ(locked.header("Retry-After"), "60");

    cloud->advance(59 * 1000);
    EXPECT_EQ(pinLogin(credential, QStringLiteral("2468")).status, 429);
    cloud->advance(1000);
    EXPECT_EQ(pinLogin(credential, QStringLiteral("2468")).status, 200);
    // The count started again: two wrong PINs do not lock.
    EXPECT_EQ(pinLogin(credential, QStringLiteral("1111")).status, 401);
    EXPECT_EQ(pinLogin(credential, QStringLiteral("1111")).status, 401);
    EXPECT_EQ(pinLogin(credential, QStringLiteral("2468")).status, 200);
}

// Eight wrong guesses arrive at once. Exactly pinMaxAttempts (3) of them are checked and the rest
// get 429, so counting attempts and locking must happen as one step.
TEST_P(AuthTest, SimultaneousPinGuessesNeverExceedTheLimit)
{
    const QString accessToken = cloud->login(cashier).value(QStringLiteral("accessToken")).toString();
    const QJsonObject credential = registerPin(accessToken, QStringLiteral("2468"));
    constexpr int kThreads = 8;
    std::atomic<int> checked { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            const Reply r = Client(cloud->port())
                                .post(QStringLiteral("/auth/pin/login"),
                                    json({ { "credentialId", credential.value(QStringLiteral("credentialId")) },
                                        { "secret", credential.value(QStringLiteral("secret")) }, { "pin", "9999" } }));
            if (r.status == 401)
                ++checked;
            else
                EXPECT_EQ(r.status, 429);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(checked.load(), 3);
}

// Replacing retires only a credential that the caller owns. When the cashier names the owner's
// credential, a new cashier PIN is still registered (201), and the owner's PIN keeps working.
TEST_P(AuthTest, ReplacingACredentialRetiresOnlyTheCallersOwn)
{
    const QString cashierToken = cloud->login(cashier).value(QStringLiteral("accessToken")).toString();
    const QString ownerToken = cloud->login(owner).value(QStringLiteral("accessToken")).toString();
    const QJsonObject ownersPin = registerPin(ownerToken, QStringLiteral("1357"));
    const QJsonObject first = registerPin(cashierToken, QStringLiteral("1111"));

    const QJsonObject second
        = registerPin(cashierToken, QStringLiteral("2222"), first.value(QStringLiteral("credentialId")).toString());
    EXPECT_EQ(pinLogin(first, QStringLiteral("1111")).status, 401);
    EXPECT_EQ(pinLogin(second, QStringLiteral("2222")).status, 200);

    // Naming someone else's credential changes nothing for them.
    registerPin(cashierToken, QStringLiteral("3333"), ownersPin.value(QStringLiteral("credentialId")).toString());
    EXPECT_EQ(pinLogin(ownersPin, QStringLiteral("1357")).status, 200);
}

// Without a token the route answers 401 before it looks at the PIN.
TEST_P(AuthTest, PinRegistrationNeedsASignInAndFourDigits)
{
    auto client = cloud->client();
    EXPECT_EQ(client.post(QStringLiteral("/auth/pin"), json({ { "pin", "1234" } })).status, 401);
    const QString token = cloud->login(cashier).value(QStringLiteral("accessToken")).toString();
    const struct {
        QJsonValue pin;
        const char* message;
    } cases[] = {
        { QStringLiteral("12a4"), "The PIN must be exactly 4 digits." },
        { QStringLiteral("12345"), "The PIN must be exactly 4 digits." },
        { QStringLiteral(""), "Enter a 4-digit PIN." },
        { 1234, "The field \"pin\" must be text." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Reply r
            = client.post(QStringLiteral("/auth/pin"), QJsonObject { { QStringLiteral("pin"), c.pin } }, token);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.message(), QString::fromUtf8(c.message));
    }
}

// removed_at is set straight in the database. The right password or PIN then gets 403 with code
// account_removed, while a wrong password gets the ordinary 401, so removal shows only to someone
// who holds the right secret. Existing tokens stop working.
TEST_P(AuthTest, RemovedPeopleCanNoLongerSignInOrUseTheirTokens)
{
    const QJsonObject session = cloud->login(cashier);
    const QJsonObject credential
        = registerPin(session.value(QStringLiteral("accessToken")).toString(), QStringLiteral("1111"));
    cloud->context().db().acquire()->exec(
        QStringLiteral("UPDATE users SET removed_at = ? WHERE id = ?"), { cloud->now(), cashier.user.id });

    // Their own password or PIN gets the distinct refusal that tells their device to forget
    // them; a wrong password is refused like any other.
    const Reply byPassword = login(*cashier.user.phone, cashier.password);
    EXPECT_EQ(byPassword.status, 403);
    EXPECT_EQ(byPassword.object().value(u"code").toString(), QStringLiteral("account_removed"));
    EXPECT_EQ(login(*cashier.user.phone, QStringLiteral("not-their-password")).status, 401);
    EXPECT_EQ(me(session.value(QStringLiteral("accessToken")).toString()).status, 401);
    EXPECT_EQ(refresh(session.value(QStringLiteral("refreshToken")).toString()).status, 401);
    const Reply byPin = pinLogin(credential, QStringLiteral("1111"));
    EXPECT_EQ(byPin.status, 403);
    EXPECT_EQ(byPin.object().value(u"code").toString(), QStringLiteral("account_removed"));
}

// A second service on the same store, with a higher password cost, re-hashes at sign-in. The
// stored hash then carries the new parameters, and the first service still accepts the password
// against the upgraded hash.
TEST_P(AuthTest, StrongerHashSettingsUpgradeStoredHashesAtSignIn)
{
    // The person was stored with the test's cheap settings; a service with other limits
    // re-hashes at the next successful sign-in.
    TestCloud stronger(GetParam(), [&](ServiceConfig& c) {
        c.passwordCost = { 2, 16 * 1024 };
        cloud->store().applyTo(c);
    });
    const Reply r = Client(stronger.port())
                        .post(QStringLiteral("/auth/login"),
                            json({ { "identifier", *owner.user.phone }, { "password", owner.password } }));
    ASSERT_EQ(r.status, 200);
    const QString hash = stronger.context()
                             .db()
                             .acquire()
                             ->exec(QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), { owner.user.id })
                             .first()
                             .text(u"password_hash");
    EXPECT_TRUE(hash.contains(u"m=16,t=2")) << hash.toStdString();
    EXPECT_EQ(login(*owner.user.phone, owner.password).status, 200);
}

// AuthTest is instantiated here for every backend, with backendName naming each instance.
INSTANTIATE_TEST_SUITE_P(Backends, AuthTest, allBackends(), backendName);

} // namespace
