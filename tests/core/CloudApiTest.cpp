/*
 * Checks CloudApi against a local test server that records each request's headers. It covers how a
 * failure becomes one message for the user, where the Bearer token is and is not sent, how an
 * offline session refuses calls without any traffic, and how concurrent 401s share one renewal and
 * when a failed renewal signs out. It also covers unusable answers, time-outs, a caller that has
 * gone away, and full percent-encoding of query values. The fixture joins an AuthStore and a
 * CloudApi whose base is the test server's /api. Each test restores a session, registers handlers,
 * and then blocks in getNow or postNow until the callback fires. The static helpers message and
 * isBotCheckRequired are tested on hand-built CloudFailure values.
 */
#include "CloudApi.h"
#include "AuthStore.h"
#include "Fixtures.h"
#include "TempDir.h"
#include "TestCloud.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <mutex>
#include <gtest/gtest.h>

using namespace vq;
using namespace std::chrono_literals;

namespace {

// A signed-in cashier whose tokens the test server checks.
Session sessionWith(const QString& accessToken, const QString& refreshToken)
{
    // Starts from the shared cashier session and swaps only the two tokens. An empty pair makes an
    // offline session.
    Session s = test::sessionFor(QStringLiteral("cashier"));
    s.accessToken = accessToken;
    s.refreshToken = refreshToken;
    return s;
}

class CloudApiTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so cloud already exists when its base address forms
    // the API's base, and auth exists before api takes its address.
    CloudApiTest()
        : auth(nullptr)
        , api(&network, &auth, cloud.base() + QStringLiteral("/api"))
    {
    }

    // Sends a GET and waits for its answer.
    CloudResult getNow(const QString& path)
    {
        // If the wait runs out, the test is marked failed and a default CloudResult is returned
        // instead of throwing on an empty optional.
        std::optional<CloudResult> answer;
        api.get(path, nullptr, [&](const CloudResult& r) { answer = r; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(CloudResult {});
    }
    CloudResult postNow(const QString& path, const QJsonObject& body)
    {
        std::optional<CloudResult> answer;
        api.post(path, body, nullptr, [&](const CloudResult& r) { answer = r; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(CloudResult {});
    }

    test::TestCloud cloud;
    QNetworkAccessManager network;
    AuthStore auth;
    CloudApi api;
};

} // namespace

// Status 0 always gives kUnreachable, even with a body. A non-empty message text is used as is. A
// non-empty list is joined with ". " without doubling a full stop already at an item's end, so
// "Enter your password." and "Enter a 4-digit PIN." become "Enter your password. Enter a 4-digit
// PIN." Any other body gives the fallback.
TEST(CloudApiMessage, FollowsTheOneRule)
{
    const QString fallback = QStringLiteral("Could not load the targets");
    struct Case {
        const char* what;
        int status;
        std::optional<QJsonValue> body;
        QString expected;
    };
    const Case cases[] = {
        { "no answer", 0, std::nullopt, CloudApi::kUnreachable },
        { "offline session even with a body", 0, QJsonObject { { "message", "ignored" } }, CloudApi::kUnreachable },
        { "a list of texts", 400,
            QJsonObject { { "message", QJsonArray { "Name is required", "Price must be positive" } } },
            "Name is required. Price must be positive" },
        { "a list of sentences", 400,
            QJsonObject { { "message", QJsonArray { "Enter your password.", "Enter a 4-digit PIN." } } },
            "Enter your password. Enter a 4-digit PIN." },
        { "a text", 409, QJsonObject { { "message", "That barcode is taken" } }, "That barcode is taken" },
        { "an empty text", 400, QJsonObject { { "message", "" } }, fallback },
        { "an empty list", 400, QJsonObject { { "message", QJsonArray {} } }, fallback },
        { "no message", 500, QJsonObject { { "error", "boom" } }, fallback },
        { "no body", 500, std::nullopt, fallback },
        { "a message of the wrong kind", 422, QJsonObject { { "message", 42 } }, fallback },
        { "a body that is a list", 400, QJsonArray { "x" }, fallback },
    };
    for (const Case& c : cases) {
        // Only the status and the body vary between cases. The status text and url do not change
        // the message.
        const CloudFailure failure { c.status, {}, "http://x/y", c.body };
        EXPECT_EQ(CloudApi::message(failure, fallback), c.expected) << c.what;
    }
}

// A bot-check demand needs both status 403 and that code. Either one alone, or no body at all, is
// not a demand.
TEST(CloudApiMessage, BotCheckDemand)
{
    const QJsonObject demand { { "code", "turnstile_required" }, { "message", "Complete the check" } };
    EXPECT_TRUE(CloudApi::isBotCheckRequired(CloudFailure { 403, {}, {}, demand }));
    EXPECT_FALSE(CloudApi::isBotCheckRequired(CloudFailure { 400, {}, {}, demand }));
    EXPECT_FALSE(CloudApi::isBotCheckRequired(CloudFailure { 403, {}, {}, QJsonObject { { "code", "other" } } }));
    EXPECT_FALSE(CloudApi::isBotCheckRequired(CloudFailure { 403, {}, {}, std::nullopt }));
}

// Five requests go out in order: two GETs under the base, a GET to an absolute address outside it,
// and two uploads. Only the first two may carry Bearer a1, and the cookie set by the first answer
// must not come back on the second.
TEST_F(CloudApiTest, TokenGoesOnlyToTheBaseAddressAndNoCookiesAreKept)
{
    cloud.server().Get("/api/businesses/me", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "tracker=1; Path=/");
        test::TestCloud::json(res, 200, { { "id", "b1" } });
    });
    cloud.server().Get(
        "/elsewhere", [](const httplib::Request&, httplib::Response& res) { test::TestCloud::json(res, 200, {}); });
    // The handler writes this on the server's thread before it answers, so the value is set by the
    // time the upload's wait returns.
    std::string uploaded; // written by the server before it answers
    cloud.server().Put("/storage/photo.webp", [&](const httplib::Request& req, httplib::Response& res) {
        uploaded = req.body + " as " + req.get_header_value("Content-Type");
        res.status = 200;
    });
    cloud.server().Put(
        "/api/uploads/photo.webp", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    auth.sessionRestored(sessionWith("a1", "r1"));

    ASSERT_TRUE(getNow("/businesses/me").ok());
    ASSERT_TRUE(getNow("/businesses/me").ok());
    // get also takes an absolute address. Because this one is not under the /api base, no token is
    // attached.
    ASSERT_TRUE(getNow(cloud.base() + "/elsewhere").ok());

    auto upload = [&](const QString& url) {
        std::optional<CloudResult> answer;
        api.upload(
            QUrl(url), QByteArray("RIFF....WEBP"), "image/webp", nullptr, [&](const CloudResult& r) { answer = r; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(CloudResult {});
    };
    EXPECT_TRUE(upload(cloud.base() + "/storage/photo.webp").ok());
    // An upload never carries the token, even to an address under the base.
    EXPECT_TRUE(upload(cloud.base() + "/api/uploads/photo.webp").ok());

    const auto seen = cloud.seen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].authorization, "Bearer a1");
    EXPECT_EQ(seen[1].authorization, "Bearer a1");
    EXPECT_EQ(seen[1].cookie, "") << "a cookie set by the service must not come back";
    EXPECT_EQ(seen[2].authorization, "") << "an address outside the base";
    EXPECT_EQ(seen[3].authorization, "");
    EXPECT_EQ(seen[4].authorization, "");
    EXPECT_EQ(uploaded, "RIFF....WEBP as image/webp");
}

// No session has been restored, so the store has nothing to sign with and no Authorization header
// is sent.
TEST_F(CloudApiTest, NoTokenWithoutASession)
{
    cloud.server().Get("/api/public/maintenance",
        [](const httplib::Request&, httplib::Response& res) { test::TestCloud::json(res, 200, {}); });
    ASSERT_TRUE(getNow("/public/maintenance").ok());
    EXPECT_EQ(cloud.seen().at(0).authorization, "");
}

TEST_F(CloudApiTest, OfflineSessionRefusesCloudCallsWithoutTrafficButSendsSignIn)
{
    cloud.server().Post("/api/auth/pin/login", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 401, { { "message", "Refused" } });
    });
    // Empty access and refresh tokens make this a session signed in offline.
    Session offline = sessionWith(QString(), QString());
    auth.sessionRestored(offline);

    // The refusal is made locally: status 0, the "Signed in offline" text and the full url, with
    // no request reaching the server.
    const CloudResult refused = getNow("/businesses/me");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure->status, 0);
    EXPECT_EQ(refused.failure->statusText, "Signed in offline");
    EXPECT_EQ(refused.failure->url, cloud.base() + "/api/businesses/me");
    EXPECT_EQ(CloudApi::message(*refused.failure, "fallback"), CloudApi::kUnreachable);
    // total counts every request the server saw, so zero proves that nothing left the program.
    EXPECT_EQ(cloud.total(), 0);

    // The PIN sign-in path is still sent from an offline session. The server's 401 is handed back
    // as is.
    const CloudResult sent
        = postNow("/auth/pin/login", { { "credentialId", "c" }, { "secret", "s" }, { "pin", "1234" } });
    EXPECT_EQ(sent.failure->status, 401);
    EXPECT_EQ(cloud.count("POST", "/api/auth/pin/login"), 1);
    EXPECT_TRUE(auth.signedIn()) << "a refused sign-in call is never renewed and never signs out";
}

// Each of three GETs with a1 gets a 401. The refresh handler sleeps so that all three wait on the
// same renewal, which trades r1 for a2 and r2, and each GET is then repeated with a2.
TEST_F(CloudApiTest, ThreeConcurrentUnauthorizedCallsShareOneRenewal)
{
    std::atomic<int> refreshes { 0 };
    cloud.server().Get("/api/businesses/me", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == "Bearer a2")
            test::TestCloud::json(res, 200, { { "id", "b1" } });
        else
            test::TestCloud::json(res, 401, { { "message", "Token expired" } });
    });
    cloud.server().Post("/api/auth/refresh", [&](const httplib::Request& req, httplib::Response& res) {
        ++refreshes;
        std::this_thread::sleep_for(100ms); // long enough for all three 401s to meet it
        if (test::TestCloud::bodyOf(req).value("refreshToken").toString() != "r1") {
            test::TestCloud::json(res, 401, { { "message", "Unknown refresh token" } });
            return;
        }
        test::TestCloud::json(res, 200, { { "accessToken", "a2" }, { "refreshToken", "r2" } });
    });
    auth.sessionRestored(sessionWith("a1", "r1"));
    // The one shared renewal should save the changed session exactly once.
    QSignalSpy refreshedSaves(&auth, &AuthStore::sessionChangedByEvent);

    std::vector<std::optional<CloudResult>> answers(3);
    // Each callback writes to its own element by reference. The vector is never resized
    // afterwards, so those references stay valid.
    for (auto& answer : answers)
        api.get("/businesses/me", nullptr, [&answer](const CloudResult& r) { answer = r; });
    ASSERT_TRUE(test::waitUntil([&] { return answers[0] && answers[1] && answers[2]; }));

    for (const auto& answer : answers) {
        ASSERT_TRUE(answer->ok());
        EXPECT_EQ(answer->value.toObject().value("id").toString(), "b1");
    }
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(cloud.count("GET", "/api/businesses/me"), 6) << "three 401s and three repeats";
    EXPECT_EQ(auth.session()->accessToken, "a2");
    EXPECT_EQ(auth.session()->refreshToken, "r2");
    EXPECT_EQ(auth.session()->businessName(), "Adom Provisions") << "the answer is laid over the session";
    EXPECT_EQ(refreshedSaves.count(), 1);
}

// A refresh refused with a 401 signs the user out and emits signedOutAfterFailedRenewal once. The
// caller receives the refresh's failure and message, not the GET's 401.
TEST_F(CloudApiTest, RefusedRenewalSignsOut)
{
    cloud.server().Get("/api/businesses/me", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 401, { { "message", "Token expired" } });
    });
    cloud.server().Post("/api/auth/refresh", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 401, { { "message", "Your session has ended. Log in again." } });
    });
    auth.sessionRestored(sessionWith("a1", "r1"));
    QSignalSpy signedOut(&api, &CloudApi::signedOutAfterFailedRenewal);

    const CloudResult result = getNow("/businesses/me");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure->status, 401);
    EXPECT_EQ(result.failure->url, cloud.base() + "/api/auth/refresh") << "the caller gets the renewal's failure";
    EXPECT_EQ(CloudApi::message(*result.failure, "x"), "Your session has ended. Log in again.");
    EXPECT_FALSE(auth.signedIn());
    EXPECT_EQ(signedOut.count(), 1);
}

// The GET sleeps 150 ms, so the refresh token can be replaced while the call is in flight. The
// renewal is refused, yet because the stored refresh token changed after the call began, the user
// stays signed in with r9 and no sign-out is signalled.
TEST_F(CloudApiTest, RefusedRenewalKeepsTheUserWhenAnotherRenewalReplacedTheRefreshToken)
{
    cloud.server().Get("/api/businesses/me", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(150ms);
        test::TestCloud::json(res, 401, {});
    });
    cloud.server().Post("/api/auth/refresh",
        [](const httplib::Request&, httplib::Response& res) { test::TestCloud::json(res, 401, {}); });
    auth.sessionRestored(sessionWith("a1", "r1"));
    QSignalSpy signedOut(&api, &CloudApi::signedOutAfterFailedRenewal);

    std::optional<CloudResult> answer;
    api.get("/businesses/me", nullptr, [&](const CloudResult& r) { answer = r; });
    // While the call is on its way, the refresh token is replaced (as another
    // renewal, in another window of time, would do).
    auth.sessionRefreshed(sessionWith("a1", "r9"));
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));

    EXPECT_FALSE(answer->ok());
    EXPECT_EQ(cloud.count("POST", "/api/auth/refresh"), 1);
    EXPECT_TRUE(auth.signedIn());
    EXPECT_EQ(auth.session()->refreshToken, "r9");
    EXPECT_EQ(signedOut.count(), 0);
}

// A 401 that comes after one successful renewal is handed back instead of renewed again: one
// refresh, two GETs, the second sent with a2.
TEST_F(CloudApiTest, SecondUnauthorizedAfterRenewalIsHandedBack)
{
    cloud.server().Get("/api/businesses/me", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 401, { { "message", "Still no" } });
    });
    cloud.server().Post("/api/auth/refresh", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 200, { { "accessToken", "a2" }, { "refreshToken", "r2" } });
    });
    auth.sessionRestored(sessionWith("a1", "r1"));

    const CloudResult result = getNow("/businesses/me");
    EXPECT_EQ(result.failure->status, 401);
    EXPECT_EQ(cloud.count("POST", "/api/auth/refresh"), 1);
    EXPECT_EQ(cloud.count("GET", "/api/businesses/me"), 2);
    EXPECT_EQ(cloud.seen().back().authorization, "Bearer a2");
    EXPECT_TRUE(auth.signedIn());
}

// A 401 from the sign-in path means a wrong credential, not an expired token. It is returned with
// no refresh, and the existing session stays.
TEST_F(CloudApiTest, UnauthorizedSignInIsNeverRenewed)
{
    cloud.server().Post("/api/auth/login", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 401, { { "message", "Invalid phone number, email or password." } });
    });
    auth.sessionRestored(sessionWith("a1", "r1"));
    const CloudResult result = postNow("/auth/login", { { "identifier", "x" }, { "password", "y" } });
    EXPECT_EQ(result.failure->status, 401);
    EXPECT_EQ(cloud.count("POST", "/api/auth/refresh"), 0);
    EXPECT_TRUE(auth.signedIn());
}

// A refresh that answers 200 with an empty access token counts as a failed renewal and signs out.
// Keeping it would leave a token-less session, which would count as offline.
TEST_F(CloudApiTest, RenewalWithoutATokenNeverLeavesAnOfflineSession)
{
    cloud.server().Get("/api/businesses/me",
        [](const httplib::Request&, httplib::Response& res) { test::TestCloud::json(res, 401, {}); });
    cloud.server().Post("/api/auth/refresh", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 200, { { "accessToken", "" }, { "refreshToken", "r2" } });
    });
    auth.sessionRestored(sessionWith("a1", "r1"));
    const CloudResult result = getNow("/businesses/me");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(CloudApi::message(*result.failure, "Could not load the business"), "Could not load the business");
    EXPECT_FALSE(auth.signedIn()) << "a renewal that brought no token failed";
}

// A 200 that is not JSON still fails. An empty 500 and an HTML 502 give the fallback, a list
// message is joined, and a 204 succeeds with a null value.
TEST_F(CloudApiTest, AnswersThatCannotBeUsed)
{
    cloud.server().Get("/api/not-json",
        [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>gateway</html>", "text/html"); });
    cloud.server().Get("/api/empty-500", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    cloud.server().Get("/api/html-502", [](const httplib::Request&, httplib::Response& res) {
        res.status = 502;
        res.set_content("<html>bad gateway</html>", "text/html");
    });
    cloud.server().Get("/api/list-400", [](const httplib::Request&, httplib::Response& res) {
        test::TestCloud::json(res, 400, { { "message", QJsonArray { "Name is required", "Price must be positive" } } });
    });
    cloud.server().Get("/api/no-content", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

    struct Case {
        const char* path;
        bool ok;
        int status;
        QString message;
    };
    const QString fallback = QStringLiteral("Could not load the targets");
    const Case cases[] = {
        { "/not-json", false, 200, fallback },
        { "/empty-500", false, 500, fallback },
        { "/html-502", false, 502, fallback },
        { "/list-400", false, 400, "Name is required. Price must be positive" },
        { "/no-content", true, 204, {} },
    };
    for (const Case& c : cases) {
        const CloudResult r = getNow(c.path);
        EXPECT_EQ(r.ok(), c.ok) << c.path;
        if (!r.ok()) {
            EXPECT_EQ(r.failure->status, c.status) << c.path;
            EXPECT_EQ(CloudApi::message(*r.failure, fallback), c.message) << c.path;
        } else {
            EXPECT_TRUE(r.value.isNull()) << c.path;
        }
    }
}

// The TestCloud is destroyed at the end of its scope, so its port no longer listens. The refused
// connection must surface as status 0 and kUnreachable.
TEST(CloudApiUnreachable, NoServiceGivesStatusZero)
{
    QString base;
    {
        test::TestCloud gone; // bound, then closed: nothing listens there any more
        base = gone.base();
    }
    QNetworkAccessManager network;
    AuthStore auth(nullptr);
    CloudApi api(&network, &auth, base);
    std::optional<CloudResult> answer;
    api.get("/businesses/me", nullptr, [&](const CloudResult& r) { answer = r; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->failure->status, 0);
    EXPECT_EQ(CloudApi::message(*answer->failure, "x"), CloudApi::kUnreachable);
}

// The context object is deleted before the slow answer arrives, and the callback must not run. The
// first wait lets the request reach the server. The second always runs its full 300 ms, giving a
// late callback time to show.
TEST_F(CloudApiTest, NoAnswerAfterTheCallerIsGone)
{
    cloud.server().Get("/api/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(100ms);
        test::TestCloud::json(res, 200, {});
    });
    bool called = false;
    auto* screen = new QObject;
    api.get("/slow", screen, [&](const CloudResult&) { called = true; });
    delete screen;
    test::waitUntil([&] { return cloud.count("GET", "/api/slow") == 1; });
    test::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(called);
}

namespace {

// A service on loopback that accepts every connection and then stays silent, after
// sending `prefix` (nothing, or the start of an answer).
class SilentService {
public:
    // Accepts every pending connection, counts it, writes the prefix if there is one, and then
    // never reads or closes. The sockets stay children of the QTcpServer, which Qt makes their
    // parent.
    explicit SilentService(QByteArray prefix)
        : m_prefix(std::move(prefix))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_accepted;
                if (!m_prefix.isEmpty())
                    socket->write(m_prefix);
            }
        });
        // Listens on any free loopback port; base() reads that port back.
        m_server.listen(QHostAddress::LocalHost);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int accepted() const { return m_accepted; }

private:
    QByteArray m_prefix;
    QTcpServer m_server;
    int m_accepted = 0;
};

} // namespace

// Every call ends: a service that accepts and never answers (or stops half-way
// through its answer) fails the call as unreachable once the time-out has passed.
TEST(CloudApiTimeOut, ACallThatIsNeverAnsweredFailsLikeALostConnection)
{
    // Each case gets its own silent service, network manager, signed-in store and API, so no
    // connection or timer carries over between cases.
    struct Case {
        const char* what;
        QByteArray prefix;
        std::function<void(CloudApi&, CloudApi::Done)> call;
    };
    // Announces 200 bytes of body but sends only a few, so the reply stays open until the time-out
    // ends it.
    const QByteArray halfAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"id\":";
    const Case cases[] = {
        { "GET, nothing said", {}, [](CloudApi& a, CloudApi::Done d) { a.get("/businesses/me", nullptr, d); } },
        { "POST sign-in, nothing said", {},
            [](CloudApi& a, CloudApi::Done d) { a.post("/auth/pin/login", QJsonObject {}, nullptr, d); } },
        { "GET, half an answer", halfAnswer,
            [](CloudApi& a, CloudApi::Done d) { a.get("/businesses/me", nullptr, d); } },
        { "logo, half an answer", halfAnswer,
            [](CloudApi& a, CloudApi::Done d) { a.getBytes("/businesses/me/logo", nullptr, d); } },
        { "upload to a signed address, nothing said", {},
            [](CloudApi& a, CloudApi::Done d) {
                a.upload(QUrl(a.baseUrl() + "/storage/p.webp"), "RIFF", "image/webp", nullptr, d);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SilentService silent(c.prefix);
        QNetworkAccessManager network;
        AuthStore auth(nullptr);
        auth.sessionRestored(test::sessionFor(QStringLiteral("cashier")));
        CloudApi api(&network, &auth, silent.base());
        // The default is checked before the 300 ms time-out is set, so each case starts from
        // kDefaultTransferTimeout.
        EXPECT_EQ(api.transferTimeout(), CloudApi::kDefaultTransferTimeout);
        api.setTransferTimeout(300ms);

        std::optional<CloudResult> answer;
        c.call(api, [&](const CloudResult& r) { answer = r; });
        // Ten seconds leaves ample room around the 300 ms time-out.
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 10000));
        // Exactly one connection shows that the call was made once and was not retried.
        EXPECT_EQ(silent.accepted(), 1);
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->failure->status, 0);
        EXPECT_EQ(CloudApi::message(*answer->failure, "fallback"), CloudApi::kUnreachable);
        // A timed-out call, even a sign-in POST or an upload, must not sign the user out.
        EXPECT_TRUE(auth.signedIn());
    }
}

// Only the service's own refusal of the refresh token ends the session; a renewal
// that got no answer, or met a fault between here and the service, keeps it.
TEST_F(CloudApiTest, OnlyARefusedRenewalSignsOut)
{
    // NoAnswer holds the refresh at the gate, so the 300 ms time-out fires first. The other kinds
    // answer at once with a 503, a 200 HTML page, a 302, a 401 or a 400.
    enum Kind { NoAnswer, ServerFault, CaptivePortal, Redirect, Refused, BadRequest };
    std::atomic<int> kind { NoAnswer };
    auto gate = test::Gate::make();
    test::GateOpener opener { { gate } };
    cloud.server().Get("/api/businesses/me",
        [](const httplib::Request&, httplib::Response& res) { test::TestCloud::json(res, 401, {}); });
    cloud.server().Post("/api/auth/refresh", [&kind, gate](const httplib::Request&, httplib::Response& res) {
        switch (kind.load()) {
        case NoAnswer:
            gate->wait();
            res.status = 500;
            return;
        case ServerFault:
            test::TestCloud::json(res, 503, { { "message", "Down for maintenance" } });
            return;
        case CaptivePortal:
            res.set_content("<html>Log in to the hotspot</html>", "text/html");
            return;
        case Redirect:
            res.status = 302;
            res.set_header("Location", "http://portal.example/");
            return;
        case Refused:
            test::TestCloud::json(res, 401, { { "message", "Your session has ended. Log in again." } });
            return;
        case BadRequest:
            test::TestCloud::json(res, 400, { { "message", "refreshToken is required" } });
            return;
        }
    });
    api.setTransferTimeout(300ms);

    struct Case {
        const char* what;
        Kind kind;
        bool staysSignedIn;
        QString message;
    };
    // Only a 401 or a 400 from the refresh ends the session. A time-out, a 503, an HTML 200 and a
    // 302 keep it. Their messages are kUnreachable, the JSON message, and then the fallback for
    // the two answers without JSON.
    const Case cases[] = {
        { "no answer in time", NoAnswer, true, CloudApi::kUnreachable },
        { "a server fault", ServerFault, true, "Down for maintenance" },
        { "a captive portal's page", CaptivePortal, true, "fallback" },
        { "a redirect", Redirect, true, "fallback" },
        { "the token refused", Refused, false, "Your session has ended. Log in again." },
        { "the renewal refused as malformed", BadRequest, false, "refreshToken is required" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kind = c.kind;
        // Each case restores a fresh a1 and r1 session, because a case that signs out leaves no
        // session behind.
        auth.sessionRestored(sessionWith("a1", "r1"));
        QSignalSpy signedOut(&api, &CloudApi::signedOutAfterFailedRenewal);

        const CloudResult result = getNow("/businesses/me");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(CloudApi::message(*result.failure, "fallback"), c.message);
        EXPECT_EQ(auth.signedIn(), c.staysSignedIn);
        EXPECT_EQ(signedOut.count(), c.staysSignedIn ? 0 : 1);
        if (c.staysSignedIn) {
            // A kept session must still hold r1, so the next renewal can try again with it.
            EXPECT_EQ(auth.session()->refreshToken, "r1") << "kept for the next renewal";
        }
    }
    // Releases any refresh handler still held at the gate, so the server thread can finish.
    gate->open();
}

// Query values are text: every reserved character reaches the service as itself.
TEST_F(CloudApiTest, QueryValuesArriveExactlyAsGiven)
{
    // The handler runs on the server's thread, so the captured strings are guarded by the mutex on
    // both sides.
    std::mutex mutex;
    std::string seenSearch, seenKey;
    cloud.server().Get("/api/products", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        seenSearch = req.get_param_value("search");
        // The key a&b=c checks that keys are encoded as fully as values.
        seenKey = req.get_param_value("a&b=c");
        test::TestCloud::json(res, 200, {});
    });
    // Covers plus, equals, ampersand, a literal %41 that must not be decoded, hash, slash and
    // question mark, spaces at both ends, and non-ASCII text.
    const char* values[] = { "A+", "1+1=2", "salt & pepper", "50% off", "%41", "#7 bolts", "a/b?c", "café crème",
        "  spaced  ", "Ghana ₵" };
    // Generic lambda, so a CloudQuery and a QUrlQuery go through the same call. get accepts both.
    auto sendSearch = [&](const auto& query) {
        std::optional<CloudResult> answer;
        api.get("/products", query, nullptr, [&](const CloudResult& r) { answer = r; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(answer && answer->ok());
        std::lock_guard lock(mutex);
        return std::make_pair(seenSearch, seenKey);
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        CloudQuery query;
        query.addQueryItem("search", QString::fromUtf8(value));
        query.addQueryItem("a&b=c", "+");
        EXPECT_EQ(sendSearch(query), std::make_pair(std::string(value), std::string("+")));
    }
    // Screens that still build a QUrlQuery get the same full encoding.
    QUrlQuery older;
    older.addQueryItem("search", "A+ & B=1");
    older.addQueryItem("a&b=c", "+");
    EXPECT_EQ(sendSearch(older), std::make_pair(std::string("A+ & B=1"), std::string("+")));

    CloudQuery plus;
    plus.addQueryItem("search", "A+ & B");
    // A plus sign becomes %2B so it is not read as a space on arrival. A space becomes %20 and an
    // ampersand %26.
    EXPECT_EQ(CloudApi::encodeQuery(plus), "search=A%2B%20%26%20B");
}
