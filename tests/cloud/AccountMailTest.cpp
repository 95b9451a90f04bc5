// Registration, email confirmation and password reset over HTTP on both stores, with
// the mail delivered to a real SMTP server and each flow finished from what it received.

#include "CloudTestSupport.h"
#include "MailServer.h"

#include "Access.h"

#include <QUrl>
#include <QUrlQuery>

using namespace vq::cloud;
using namespace vq::cloud::test;
using vq::test::MailServer;
using vq::test::ReceivedMail;

namespace {

// Plain SMTP on loopback, to the test's own server.
MailSettings mailTo(const MailServer& server)
{
    // Points the service at the test's SMTP server. The 10-second timeout caps how long a send may
    // wait before the request fails.
    MailSettings mail;
    mail.host = QStringLiteral("127.0.0.1");
    mail.port = server.port();
    mail.sender = QStringLiteral("accounts@vendorquill.test");
    mail.tls = MailSettings::Tls::None;
    mail.timeoutMs = 10000;
    return mail;
}

// send() takes a raw body, unlike post(), so the object is serialised here as compact JSON.
QByteArray jsonBytes(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A valid cloud registration. Its default email and phone are the ones later tests log in with and
// read mail for. Tests pass other values to register a second owner who clashes on nothing.
QJsonObject registration(const QString& email = QStringLiteral("ama@adomprovisions.test"),
    const QString& phone = QStringLiteral("0244000111"))
{
    return { { "businessName", "Adom Provisions" }, { "mode", "cloud" }, { "ownerName", "Ama Owusu" },
        { "ownerEmail", email }, { "ownerPhone", phone }, { "ownerPassword", "adom-shop-2026" } };
}

// Runs once per store backend. Each test gets its own SMTP server and a cloud service configured
// to deliver to it.
class AccountMailTest : public CloudTest {
protected:
    // configure() dereferences mailServer, so the server is created and checked before the base
    // setup runs.
    void SetUp() override
    {
        mailServer = std::make_unique<MailServer>();
        ASSERT_TRUE(mailServer->started()) << mailServer->output().toStdString();
        CloudTest::SetUp();
    }
    // With mailDown set, the port is swapped for MailServer::closedPort(). Sends then fail while
    // the rest of the mail settings stay as they are.
    void configure(ServiceConfig& config) override
    {
        config.mail = mailTo(*mailServer);
        if (mailDown)
            config.mail.port = MailServer::closedPort();
    }

    Reply post(const QString& path, const QJsonObject& body, const QString& token = {})
    {
        return cloud->client().post(path, body, token);
    }
    Reply send(const char* method, const QString& path, const QJsonObject& body, const QString& token)
    {
        return cloud->client().send(method, path, jsonBytes(body), token);
    }
    // Reads through the service's own database connection. The table name is pasted into the SQL,
    // so callers pass only fixed names.
    qint64 count(const QString& table)
    {
        auto c = cloud->context().db().acquire();
        return c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).first().integer(u"n");
    }
    // The path and query of the confirmation link in the newest mail to `address`.
    QString linkTo(const QString& address, int mails = 1)
    {
        // When fewer than `mails` messages to the address are returned, an empty path comes back,
        // and the callers' assertions catch it.
        const auto received = mailServer->messagesTo(address, mails);
        if (received.size() < mails)
            return {};
        const QString link = received.last().find(QStringLiteral("(https?://\\S+)"));
        const qsizetype path = link.indexOf(u'/', link.indexOf(QStringLiteral("//")) + 2);
        return link.mid(path);
    }
    QString codeTo(const QString& address, int mails = 1)
    {
        const auto received = mailServer->messagesTo(address, mails);
        // The code is six digits on a line of their own in the newest mail. The result is empty
        // when too few mails arrived, so the size-6 assertion reports it.
        return received.size() < mails ? QString() : received.last().find(QStringLiteral("\\n(\\d{6})\\n"));
    }
    Reply logIn(const QString& identifier, const QString& password)
    {
        // The identifier may be an email or a phone number; both are used below.
        return post(QStringLiteral("/auth/login"), { { "identifier", identifier }, { "password", password } });
    }

    std::unique_ptr<MailServer> mailServer;
    // Read by configure(). MailDownTest sets it before setup.
    bool mailDown = false;
};

TEST_P(AccountMailTest, ANewOwnerRegistersConfirmsFromTheMailAndSignsIn)
{
    // Registration answers 201 with a signed-in session: owner role, cloud mode, and email
    // confirmation still pending.
    const Reply created = post(QStringLiteral("/auth/register"), registration());
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    const QJsonObject session = created.object();
    const QString token = session.value(u"accessToken").toString();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(session.value(u"user").toObject().value(u"role").toString(), QStringLiteral("owner"));
    EXPECT_EQ(session.value(u"business").toObject().value(u"mode").toString(), QStringLiteral("cloud"));
    EXPECT_TRUE(session.value(u"business").toObject().value(u"emailVerificationPending").toBool());

    const auto mails = mailServer->messagesTo(QStringLiteral("ama@adomprovisions.test"));
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.first().subject, QStringLiteral("Confirm your email for Vendorquill"));
    EXPECT_TRUE(mails.first().text.contains(QStringLiteral("Hello Ama Owusu")));
    // The link names this service itself, never the address the request came in on.
    EXPECT_TRUE(mails.first().text.contains(cloud->service().baseUrl() + QStringLiteral("/verify-email?token=")));

    const QString link = linkTo(QStringLiteral("ama@adomprovisions.test"));
    const Reply page = cloud->client().get(link);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Email confirmed")) << page.body.toStdString();
    // With no referrer, the token in this page's URL is not passed on when the page is left.
    EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
    EXPECT_FALSE(cloud->client()
                     .get(QStringLiteral("/businesses/me"), token)
                     .object()
                     .value(u"emailVerificationPending")
                     .toBool());

    // The link worked once; opened again it only says so.
    EXPECT_TRUE(cloud->client().get(link).body.contains("Your email is already confirmed"));
    // The token is taken fully decoded from the link's query, so the JSON endpoint receives the
    // value the page received.
    const QString raw = QUrlQuery(QUrl(link).query()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const Reply again = post(QStringLiteral("/auth/verify-email"), { { "token", raw } });
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(again.object().value(u"alreadyConfirmed").toBool());

    // After confirming, the owner signs in by email and by phone with the registered password.
    EXPECT_EQ(logIn(QStringLiteral("ama@adomprovisions.test"), QStringLiteral("adom-shop-2026")).status, 200);
    EXPECT_EQ(logIn(QStringLiteral("0244000111"), QStringLiteral("adom-shop-2026")).status, 200);
}

TEST_P(AccountMailTest, BadRegistrationsAreRefusedWithTheirSentenceAndSendNothing)
{
    // An owner is registered first so the 409 case has an address to clash with.
    ASSERT_EQ(post(QStringLiteral("/auth/register"), registration()).status, 201);
    struct Case {
        const char* field;
        QJsonValue value;
        int status;
        QString sentence;
    };
    const Case cases[] = {
        { "ownerPhone", "233244000222", 400, QStringLiteral("Use a 10-digit number starting with 0, like 0244000000.") },
        { "ownerPhone", "024400022", 400, QStringLiteral("Use a 10-digit number starting with 0, like 0244000000.") },
        { "ownerEmail", "ama@", 400, QStringLiteral("That email address does not look right.") },
        { "ownerPassword", "short", 400, QStringLiteral("Use at least 8 characters for the password.") },
        { "businessName", "   ", 400, QStringLiteral("Enter the business name.") },
        { "ownerName", QJsonValue::Null, 400, QStringLiteral("Enter your name.") },
        { "mode", "local", 400,
            QStringLiteral("A new business starts in the cloud; move it to this computer afterwards.") },
        { "ownerEmail", " AMA@adomprovisions.TEST ", 409, QStringLiteral("That email address already belongs to someone.") },
    };
    // Each case starts from a valid body for a second owner and overrides one field. After all
    // cases, only the first business exists and only its confirmation mail was sent.
    for (const Case& c : cases) {
        QJsonObject body = registration(QStringLiteral("kofi@adom.test"), QStringLiteral("0244000222"));
        // The duplicate email arrives padded and in mixed case. The 409 shows the address is
        // trimmed and lowercased before comparison.
        if (c.field == std::string("ownerEmail") && c.status == 409)
            body.insert("ownerPhone", "0244000333");
        body.insert(QLatin1String(c.field), c.value);
        const Reply r = post(QStringLiteral("/auth/register"), body);
        EXPECT_EQ(r.status, c.status) << c.field;
        EXPECT_TRUE(r.message().contains(c.sentence)) << c.field << ": " << r.message().toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("businesses")), 1);
    EXPECT_EQ(mailServer->messages().size(), 1);
}

TEST_P(AccountMailTest, AForgottenPasswordIsReplacedWithTheMailedCodeOnce)
{
    // The confirmation mail is the first message to this address, so the reset code arrives as the
    // second.
    const Reply created = post(QStringLiteral("/auth/register"), registration());
    ASSERT_EQ(created.status, 201);
    const QString refresh = created.object().value(u"refreshToken").toString();

    // The identifier is padded and in mixed case and still finds the owner.
    const Reply asked
        = post(QStringLiteral("/auth/forgot-password"), { { "identifier", " Ama@AdomProvisions.test " } });
    ASSERT_EQ(asked.status, 200) << asked.body.toStdString();
    EXPECT_FALSE(asked.object().value(u"message").toString().isEmpty());
    const QString code = codeTo(QStringLiteral("ama@adomprovisions.test"), 2);
    ASSERT_EQ(code.size(), 6);
    EXPECT_EQ(mailServer->messagesTo(QStringLiteral("ama@adomprovisions.test"), 2).last().subject,
        QStringLiteral("Your Vendorquill password reset code"));

    // Chosen to differ from the real code: 000000, unless the mailed code happens to be 000000.
    const QString wrong = code == u"000000" ? QStringLiteral("000001") : QStringLiteral("000000");
    const Reply refused = post(QStringLiteral("/auth/reset-password"),
        { { "identifier", "ama@adomprovisions.test" }, { "code", wrong }, { "newPassword", "new-secret-99" } });
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.message(), QStringLiteral("That code is not right or has expired. Ask for a new one."));

    const QJsonObject reset { { "identifier", "ama@adomprovisions.test" }, { "code", code },
        { "newPassword", "new-secret-99" } };
    EXPECT_EQ(post(QStringLiteral("/auth/reset-password"), reset).status, 204);
    EXPECT_EQ(logIn(QStringLiteral("ama@adomprovisions.test"), QStringLiteral("adom-shop-2026")).status, 401);
    EXPECT_EQ(logIn(QStringLiteral("ama@adomprovisions.test"), QStringLiteral("new-secret-99")).status, 200);
    // Works once, and the sessions opened with the old password are over.
    EXPECT_EQ(post(QStringLiteral("/auth/reset-password"), reset).status, 400);
    EXPECT_EQ(post(QStringLiteral("/auth/refresh"), { { "refreshToken", refresh } }).status, 401);
}

TEST_P(AccountMailTest, AnUnknownAddressGetsTheSameAnswerAndNoMail)
{
    ASSERT_EQ(post(QStringLiteral("/auth/register"), registration()).status, 201);
    const Reply known = post(QStringLiteral("/auth/forgot-password"), { { "identifier", "ama@adomprovisions.test" } });
    const Reply unknown = post(QStringLiteral("/auth/forgot-password"), { { "identifier", "nobody@adom.test" } });
    // Known and unknown addresses get the same status and body, so the reply does not reveal
    // whether an account exists.
    EXPECT_EQ(known.status, unknown.status);
    EXPECT_EQ(known.body, unknown.body);
    // The known owner has two mails, confirmation and reset, and none went to the unknown address.
    EXPECT_EQ(mailServer->messagesTo(QStringLiteral("ama@adomprovisions.test"), 2).size(), 2);
    for (const ReceivedMail& m : mailServer->messages())
        EXPECT_NE(m.to, QStringLiteral("nobody@adom.test"));
    // Nor can a code be guessed for it.
    const Reply guess = post(QStringLiteral("/auth/reset-password"),
        { { "identifier", "nobody@adom.test" }, { "code", "123456" }, { "newPassword", "new-secret-99" } });
    EXPECT_EQ(guess.status, 400);
}

// Registering sends mail 1, so the first code is mail 2 and the second is mail 3.
TEST_P(AccountMailTest, CodesLastFifteenMinutesAndFiveTries)
{
    ASSERT_EQ(post(QStringLiteral("/auth/register"), registration()).status, 201);
    const QString who = QStringLiteral("ama@adomprovisions.test");
    auto reset = [&](const QString& code) {
        return post(QStringLiteral("/auth/reset-password"),
            { { "identifier", who }, { "code", code }, { "newPassword", "new-secret-99" } })
            .status;
    };

    ASSERT_EQ(post(QStringLiteral("/auth/forgot-password"), { { "identifier", who } }).status, 200);
    const QString late = codeTo(who, 2);
    // Moving the service clock forward exactly 15 minutes (900000 ms) is enough for the first code
    // to be refused.
    cloud->advance(15 * 60 * 1000);
    EXPECT_EQ(reset(late), 400);

    ASSERT_EQ(post(QStringLiteral("/auth/forgot-password"), { { "identifier", who } }).status, 200);
    const QString code = codeTo(who, 3);
    const QString wrong = code == u"999999" ? QStringLiteral("999998") : QStringLiteral("999999");
    // After five wrong tries, the right code is refused as well and the old password still works.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reset(wrong), 400);
    EXPECT_EQ(reset(code), 400) << "the right code after five wrong ones";
    EXPECT_EQ(logIn(who, QStringLiteral("adom-shop-2026")).status, 200);

    // Stored only as hashes.
    auto c = cloud->context().db().acquire();
    // Only the first stored code row is inspected. It must be an argon2id hash string that does
    // not contain the digits.
    const auto row = c->exec(QStringLiteral("SELECT code_hash FROM password_reset_codes")).first();
    EXPECT_TRUE(row.text(u"code_hash").startsWith(QStringLiteral("$argon2id$")));
    EXPECT_FALSE(row.text(u"code_hash").contains(code));
    // Every email confirmation row stores a 64-character hash instead of the token.
    for (const sql::Row& r : c->exec(QStringLiteral("SELECT token_hash FROM email_confirmations")))
        EXPECT_EQ(r.text(u"token_hash").size(), 64);
}

TEST_P(AccountMailTest, ResendAndChangeOfEmailSendANewLinkThatAloneWorks)
{
    const Reply created = post(QStringLiteral("/auth/register"), registration());
    ASSERT_EQ(created.status, 201);
    const QString token = created.object().value(u"accessToken").toString();
    const QString first = linkTo(QStringLiteral("ama@adomprovisions.test"));

    // Resending needs the owner's access token. The new link differs from the first, and the first
    // stops confirming.
    const Reply resent = post(QStringLiteral("/auth/verify-email/resend"), {}, token);
    ASSERT_EQ(resent.status, 200) << resent.body.toStdString();
    const QString second = linkTo(QStringLiteral("ama@adomprovisions.test"), 2);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(cloud->client().get(first).body.contains("This link could not be confirmed"));

    const Reply changed
        = send("PATCH", QStringLiteral("/auth/verify-email/email"), { { "email", "  Ama.New@Example.COM " } }, token);
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_EQ(changed.object().value(u"email").toString(), QStringLiteral("ama.new@example.com"));
    // The link to the old address no longer confirms; the new one does.
    EXPECT_EQ(cloud->client().get(second).status, 400);
    // The link mailed to the new address confirms, and the owner then signs in with it.
    EXPECT_EQ(cloud->client().get(linkTo(QStringLiteral("ama.new@example.com"))).status, 200);
    EXPECT_EQ(logIn(QStringLiteral("ama.new@example.com"), QStringLiteral("adom-shop-2026")).status, 200);

    // Once confirmed, a further resend is answered with a sentence rather than a new mail.
    EXPECT_EQ(post(QStringLiteral("/auth/verify-email/resend"), {}, token).message(),
        QStringLiteral("Your email is already confirmed."));
}

TEST_P(AccountMailTest, OnlyTheOwnerResendsOrChangesTheAddress)
{
    const Reply created = post(QStringLiteral("/auth/register"), registration());
    ASSERT_EQ(created.status, 201);
    const QString businessId = created.object().value(u"business").toObject().value(u"id").toString();
    // A cashier added directly to the same business gets 403 on both owner-only requests, and a
    // request with no token gets 401.
    const Person cashier = cloud->addPerson(businessId, vq::access::kCashierRole, QStringLiteral("0244000999"));
    const QString cashierToken = cloud->login(cashier).value(u"accessToken").toString();
    EXPECT_EQ(post(QStringLiteral("/auth/verify-email/resend"), {}, cashierToken).status, 403);
    EXPECT_EQ(send("PATCH", QStringLiteral("/auth/verify-email/email"), { { "email", "x@y.test" } }, cashierToken).status,
        403);
    EXPECT_EQ(post(QStringLiteral("/auth/verify-email/resend"), {}).status, 401);
    const QString owner = created.object().value(u"accessToken").toString();
    // An invalid new address gets the same sentence registration uses.
    const Reply taken = send("PATCH", QStringLiteral("/auth/verify-email/email"), { { "email", "not an address" } }, owner);
    EXPECT_EQ(taken.status, 400);
    EXPECT_EQ(taken.message(), QStringLiteral("That email address does not look right."));
    // A link without a token, or with a forged one, confirms nothing.
    EXPECT_TRUE(cloud->client().get(QStringLiteral("/verify-email")).body.contains("missing its code"));
    EXPECT_EQ(post(QStringLiteral("/auth/verify-email"), { { "token", "vqe_forged" } }).status, 400);
}

class MailDownTest : public AccountMailTest {
protected:
    // mailDown must be set before the base setup so configure() sees it.
    void SetUp() override
    {
        mailDown = true;
        AccountMailTest::SetUp();
    }
};

TEST_P(MailDownTest, RequestsAnswerWithASentenceAndLeaveNothingHalfMade)
{
    const QString down = QStringLiteral("We could not send the email just now. Please try again in a few minutes.");
    const Reply r = post(QStringLiteral("/auth/register"), registration());
    // A failed send turns registration into a 503 with no business, user or confirmation row left
    // behind.
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.message(), down);
    EXPECT_EQ(count(QStringLiteral("businesses")), 0);
    EXPECT_EQ(count(QStringLiteral("users")), 0);
    EXPECT_EQ(count(QStringLiteral("email_confirmations")), 0);

    // An owner whose business waits for its email, made without mail.
    const QString shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
    {
        auto c = cloud->context().db().acquire();
        // No WHERE clause: the failed registration left no business, so only the one just created
        // is marked pending.
        c->exec(QStringLiteral("UPDATE businesses SET email_verification_pending = 1"));
    }
    // The owner is added directly, so no mail is needed to exist. Resend and change of address
    // then fail with the same sentence.
    const Person owner = cloud->addPerson(
        shop, vq::access::kOwnerRole, QStringLiteral("0244000111"), {}, QStringLiteral("ama@adomprovisions.test"));
    const QString token = cloud->login(owner).value(u"accessToken").toString();
    EXPECT_EQ(post(QStringLiteral("/auth/verify-email/resend"), {}, token).message(), down);
    EXPECT_EQ(send("PATCH", QStringLiteral("/auth/verify-email/email"), { { "email", "new@adom.test" } }, token).message(),
        down);
    // Login with the original address still works, so the failed change did not store the new
    // address.
    EXPECT_EQ(logIn(QStringLiteral("ama@adomprovisions.test"), owner.password).status, 200)
        << "the address is unchanged";

    // Known or unknown, a reset request fails alike.
    const Reply known = post(QStringLiteral("/auth/forgot-password"), { { "identifier", "ama@adomprovisions.test" } });
    const Reply unknown = post(QStringLiteral("/auth/forgot-password"), { { "identifier", "nobody@adom.test" } });
    // The reset request fails alike for both addresses, and no code row is stored.
    EXPECT_EQ(known.status, 503);
    EXPECT_EQ(known.body, unknown.body);
    EXPECT_EQ(count(QStringLiteral("password_reset_codes")), 0);
}

// Each suite runs once per backend from allBackends(), named by backendName.
INSTANTIATE_TEST_SUITE_P(Stores, AccountMailTest, allBackends(), backendName);
INSTANTIATE_TEST_SUITE_P(Stores, MailDownTest, allBackends(), backendName);

} // namespace
