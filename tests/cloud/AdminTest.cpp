// The admin commands and the demo seed: in-process and through the real program.

#include "CloudTestSupport.h"

#include "Access.h"
#include "service/Demo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

class AdminTest : public CloudTest { };

// Each row goes straight to accounts::createUser rather than over HTTP, and each must throw an
// HttpError with the listed status and text; the row count at the end then proves that no refused
// input left a user behind.
TEST_P(AdminTest, NewPeopleAreValidatedBeforeAnythingIsStored)
{
    const QString shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
    // The two 409 rows collide with this owner. One gives the phone as +233241000001 and the other
    // gives the email in capitals, so the duplicate checks must match the +233 form to 0241000001
    // and ignore letter case in emails.
    cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001"), {}, QStringLiteral("taken@adom.example"));

    // When inShop is false, businessId stays unset and the service answers with the
    // no-such-business refusal. The message field is compared with all refusal messages joined by
    // spaces, so each row must set off exactly that complaint and no other.
    const struct {
        const char* name;
        const char* phone;
        const char* email;
        const char* password;
        const char* role;
        bool inShop;
        int status;
        const char* message;
    } cases[] = {
        { "Ama", "024100000", "", "long-enough", "cashier", true, 400,
            "Use a 10-digit number starting with 0, like 0244000000." },
        { "Ama", "1241000009", "", "long-enough", "cashier", true, 400,
            "Use a 10-digit number starting with 0, like 0244000000." },
        { "Ama", "", "not-an-email", "long-enough", "cashier", true, 400, "That email address does not look right." },
        { "Ama", "", "", "long-enough", "cashier", true, 400, "Give a phone number or an email, so they can sign in." },
        { "Ama", "0241000009", "", "short", "cashier", true, 400, "Use at least 8 characters for the password." },
        { "", "0241000009", "", "long-enough", "cashier", true, 400, "Enter their name." },
        { "Ama", "0241000009", "", "long-enough", "cashier", false, 400, "There is no such business." },
        { "Ama", "0241000009", "", "long-enough", "manager", true, 400,
            "The role must be owner, cashier or super_admin." },
        { "Ama", "+233241000001", "", "long-enough", "cashier", true, 409,
            "That phone number already belongs to someone." },
        { "Ama", "", "TAKEN@adom.example", "long-enough", "cashier", true, 409,
            "That email address already belongs to someone." },
    };
    // One pooled connection serves every createUser call and the final count.
    auto c = cloud->context().db().acquire();
    for (const auto& tc : cases) {
        // Rows share names and phones, so the expected message is what tells a failing row apart.
        SCOPED_TRACE(tc.message);
        accounts::NewUser input;
        if (tc.inShop)
            input.businessId = shop;
        input.name = QString::fromLatin1(tc.name);
        input.phone = QString::fromLatin1(tc.phone);
        input.email = QString::fromLatin1(tc.email);
        input.password = QString::fromLatin1(tc.password);
        input.role = QString::fromLatin1(tc.role);
        // Reaching ADD_FAILURE means createUser returned normally, that is, it stored a person the
        // row expects to be refused.
        try {
            accounts::createUser(*c, cloud->context(), input);
            ADD_FAILURE() << "accepted";
        } catch (const http::HttpError& refusal) {
            EXPECT_EQ(refusal.status(), tc.status);
            EXPECT_EQ(refusal.messages().join(u' '), QString::fromUtf8(tc.message));
        }
    }
    // The 1 is the owner added at the start; any row that slipped past validation would raise it.
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM users")).first().integer(u"n"), 1);
}

// Seeding twice against one credentials file must leave every table count unchanged and give back
// the same passwords. After the file is deleted, the passwords are replaced, and real sign-ins
// check that the new ones work.
TEST_P(AdminTest, DemoSeedIsIdempotentAndItsPasswordsWork)
{
    const QString file = cloud->store().dataDir() + QStringLiteral("/demo-credentials.json");
    const auto first = demo::seed(cloud->context(), file);
    const auto second = demo::seed(cloud->context(), file);
    // Six accounts, matching the six users counted below and the six passwords ProgramTest expects
    // serve --demo to print.
    ASSERT_EQ(first.size(), 6u);
    auto c = cloud->context().db().acquire();
    // These totals are taken after the second seed and cover the whole database, so any row added
    // by the rerun would show here.
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM businesses")).first().integer(u"n"), 2);
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM users")).first().integer(u"n"), 6);
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM roles")).first().integer(u"n"), 4);
    // The passwords are compared index by index, so the seed must also return its accounts in the
    // same order each run.
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].password, second[i].password);
    // The cloud shop traded for a month when it was made, and only then: its sales, one
    // voided, one credit note, and the customers' part payments.
    const QString shop = c->exec(QStringLiteral("SELECT value FROM service_meta WHERE key = 'demo.cloudShop'"))
                             .first()
                             .text(u"value");
    // One query gives three numbers: the total, the voided sales counted by a conditional sum, and
    // the credit notes. COUNT(return_of_id) counts only rows where that column is not null.
    const sql::Row month = c->exec(QStringLiteral("SELECT COUNT(*) AS n, SUM(CASE WHEN status = 'voided' THEN 1 ELSE 0 "
                                                  "END) AS voided, COUNT(return_of_id) AS notes FROM sales "
                                                  "WHERE business_id = ?"),
                                { shop })
                               .first();
    // More than 150 sales for the shop's month of trading.
    EXPECT_GT(month.integer(u"n"), 150);
    EXPECT_EQ(month.integer(u"voided"), 1);
    EXPECT_EQ(month.integer(u"notes"), 1);
    EXPECT_GT(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM customer_payments WHERE business_id = ?"), { shop })
                  .first()
                  .integer(u"n"),
        0);
    // Every sale in the database belongs to the cloud shop, so the other shop was seeded with none
    // and the rerun added none to either.
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM sales")).first().integer(u"n"), month.integer(u"n"));
    // Its sellers worked shifts, all closed, and every sale names one.
    const sql::Result shifts = c->exec(QStringLiteral("SELECT record FROM shifts WHERE business_id = ?"), { shop });
    // The month must hold more than 25 shifts.
    EXPECT_GT(shifts.size(), 25u);
    // Each shift record is stored as JSON text. A closed shift carries logoutAt as a string, so a
    // missing or null value fails here.
    for (const sql::Row& shift : shifts)
        EXPECT_TRUE(QJsonDocument::fromJson(shift.text(u"record").toUtf8()).object().value("logoutAt").isString());
    // This counts ordinary sales (return_of_id IS NULL leaves out the credit note) whose record
    // text has no "shiftId":" with a string value. The pattern depends on the stored JSON having
    // no space after the colon.
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM sales WHERE business_id = ? AND return_of_id IS NULL "
                                     "AND record NOT LIKE '%\"shiftId\":\"%'"),
                   { shop })
                  .first()
                  .integer(u"n"),
        0);
    // 0x0077 masks the group and other bits of Qt's permission flags; any bit set there means
    // someone besides the file's owner can reach the demo passwords.
    EXPECT_EQ(QFile::permissions(file) & 0x0077, QFileDevice::Permissions()) << "others can read the demo passwords";

    // Without the kept file the passwords are replaced, and the new ones are the ones that work.
    QFile::remove(file);
    // The third seed finds the six users already there and keeps them, but issues fresh passwords
    // because the file is gone.
    const auto third = demo::seed(cloud->context(), file);
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM users")).first().integer(u"n"), 6);
    for (const demo::Account& a : third) {
        SCOPED_TRACE(a.email.toStdString());
        // Each account signs in through the in-process service's HTTP client, so a password only
        // passes if the stored hash was updated.
        const Reply r = cloud->client().post(QStringLiteral("/auth/login"),
            QJsonObject { { QStringLiteral("identifier"), a.email }, { QStringLiteral("password"), a.password } });
        ASSERT_EQ(r.status, 200);
        const QJsonObject session = r.object();
        EXPECT_EQ(
            session.value(QStringLiteral("business")).toObject().value(QStringLiteral("mode")).toString(), a.mode);
        EXPECT_EQ(session.value(QStringLiteral("access")).toObject().value(QStringLiteral("roleName")).toString(),
            a.roleLabel);

        // The cloud shop shows a newcomer the tax block of a VAT-registered receipt; the
        // local shop shows the plain one.
        const bool registered = a.mode == QLatin1String("cloud");
        const QJsonObject business = session.value(QStringLiteral("business")).toObject();
        const QJsonObject tax = business.value(QStringLiteral("tax")).toObject();
        EXPECT_EQ(tax.value(QStringLiteral("enabled")).toBool(), registered);
        QStringList enabledTaxes;
        for (const QJsonValue& component : tax.value(QStringLiteral("components")).toArray())
            if (component.toObject().value(QStringLiteral("enabled")).toBool())
                enabledTaxes << component.toObject().value(QStringLiteral("name")).toString();
        // Both shops list the same three enabled components in this order; only the block's
        // enabled flag and the TIN depend on the mode.
        EXPECT_EQ(enabledTaxes, (QStringList { "NHIL", "GETFund", "VAT" }));
        const QJsonValue tin
            = business.value(QStringLiteral("taxIdentity")).toObject().value(QStringLiteral("tin"));
        // The TIN must be a non-empty string exactly when the shop is registered; the streamed
        // value shows what was actually sent.
        EXPECT_EQ(tin.isString() && !tin.toString().isEmpty(), registered) << tin.toString().toStdString();
    }
    // One account is enough to show the passwords changed once the file was removed.
    EXPECT_NE(third[0].password, first[0].password);
}

// The real program, run as the operator would.
class ProgramTest : public CloudTest {
protected:
    // These store options go on every command the program runs: the test's data directory plus the
    // lowest hashing cost. The database URL is added only for the Postgres backend; other backends
    // find their store through the data directory alone.
    QStringList storeArgs() const
    {
        QStringList args { QStringLiteral("--data-dir"), cloud->store().dataDir(), QStringLiteral("--argon-ops"),
            QStringLiteral("1"), QStringLiteral("--argon-mem-kib"), QStringLiteral("8") };
        if (GetParam() == Backend::Postgres)
            args << QStringLiteral("--database-url") << cloud->store().location();
        return args;
    }

    // exitCode stays -1 only if the Run is never filled from a finished process.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // args is taken by value because storeArgs() is appended to it, so the command's own arguments
    // always come first. The input is written and the write channel closed before waiting, so a
    // command that reads stdin sees end of input instead of blocking until the 60 s timeout.
    Run run(QStringList args, const QByteArray& input = {})
    {
        QProcess p;
        p.start(QStringLiteral(VQ_CLOUD_BINARY), args << storeArgs());
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError()) };
    }

    // Starts `serve --demo`, reads the sign-in details and the address it printed.
    struct Served {
        // A port of 0 means no listening line has been seen yet; it also ends the read loop once
        // set.
        int port = 0;
        QMap<QString, QString> passwords; // by phone
        QString out;
    };
    // The caller owns the QProcess so it can stop the server. --port 0 lets the program pick a
    // free port, which is then read from its output. The loop polls stdout in 200 ms slices until
    // the listening line appears, 30 s pass, or the process exits. It re-matches the whole
    // gathered output each time because a line can arrive split across reads. Passwords are parsed
    // only after the loop, so they must be printed before the listening line.
    Served serveDemo(QProcess& p)
    {
        p.start(QStringLiteral(VQ_CLOUD_BINARY),
            QStringList { QStringLiteral("serve"), QStringLiteral("--demo"), QStringLiteral("--port"),
                QStringLiteral("0"), QStringLiteral("--quiet") }
                << storeArgs());
        Served served;
        static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        // This captures a 10-digit number starting with 0 and the first run of non-space
        // characters after "password: " on the same line.
        static const QRegularExpression person(QStringLiteral("(0\\d{9}) .* password: (\\S+)"));
        QElapsedTimer timer;
        timer.start();
        while (served.port == 0 && timer.elapsed() < 30000 && p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(200);
            served.out += QString::fromUtf8(p.readAllStandardOutput());
            if (const auto m = listening.match(served.out); m.hasMatch())
                served.port = m.captured(1).toInt();
        }
        for (auto it = person.globalMatch(served.out); it.hasNext();) {
            const auto m = it.next();
            // If a phone were printed twice, the later password would replace the earlier one in
            // the map.
            served.passwords.insert(m.captured(1), m.captured(2));
        }
        return served;
    }
};

// Two rounds of serve --demo run on one store. The second must find the same shop, print the same
// six sign-ins and add no rows. Each round must stop on terminate() with a normal exit and code 0.
TEST_P(ProgramTest, ServeDemoStartsReadyAndRunsAgainWithoutDuplicates)
{
    QString shopId;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess p;
        const Served served = serveDemo(p);
        ASSERT_NE(served.port, 0) << served.out.toStdString() << p.readAllStandardError().toStdString();
        ASSERT_EQ(served.passwords.size(), 6) << served.out.toStdString();

        // Client(served.port) reaches the spawned program, not the in-process service. The account
        // signed in here must belong to a shop in local mode.
        const Reply r
            = Client(served.port)
                  .post(QStringLiteral("/auth/login"),
                      QJsonObject { { QStringLiteral("identifier"), QStringLiteral("0200000203") },
                          { QStringLiteral("password"), served.passwords.value(QStringLiteral("0200000203")) } });
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        const QJsonObject business = r.object().value(QStringLiteral("business")).toObject();
        EXPECT_EQ(business.value(QStringLiteral("mode")).toString(), QStringLiteral("local"));
        if (round == 0)
            shopId = business.value(QStringLiteral("id")).toString();
        else
            EXPECT_EQ(business.value(QStringLiteral("id")).toString(), shopId);

        // terminate() only asks the process to stop; the checks below require the program to
        // handle that request and exit cleanly rather than be killed.
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
    // The counts are read through the test's own context on the same store after both rounds.
    auto c = cloud->context().db().acquire();
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM businesses")).first().integer(u"n"), 2);
    EXPECT_EQ(c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM users")).first().integer(u"n"), 6);
}

// The CLI and the in-process service share one store. People created by the program must be able
// to sign in through the service, and maintenance changes made by the program must show at once on
// the service's public endpoint.
TEST_P(ProgramTest, AdminCommandsCreateShopsPeopleAndSwitchMaintenance)
{
    const Run created
        = run({ QStringLiteral("create-business"), QStringLiteral("--name"), QStringLiteral("Kumasi Hardware"),
            QStringLiteral("--mode"), QStringLiteral("local"), QStringLiteral("--owner-name"),
            QStringLiteral("Esi Quaye"), QStringLiteral("--owner-phone"), QStringLiteral("0551234567") });
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    // captured(1) is empty when the pattern does not match, which the ASSERT below reports along
    // with the whole output.
    const auto businessId
        = QRegularExpression(QStringLiteral("Business (\\S+) \\(local\\)")).match(created.out).captured(1);
    const auto ownerPassword
        = QRegularExpression(QStringLiteral("Owner password: (\\S+)")).match(created.out).captured(1);
    ASSERT_FALSE(businessId.isEmpty()) << created.out.toStdString();
    ASSERT_FALSE(ownerPassword.isEmpty());

    // --shop-role is a separate option from the account role; createUser's role field refuses
    // "manager", yet this person signs in below with roleName Manager. The trailing newline on
    // stdin must not become part of the password, because the login below sends it without one.
    const Run added
        = run({ QStringLiteral("add-user"), QStringLiteral("--business"), businessId, QStringLiteral("--name"),
                  QStringLiteral("Kojo Mensah"), QStringLiteral("--email"), QStringLiteral("kojo@kumasi.example"),
                  QStringLiteral("--shop-role"), QStringLiteral("manager"), QStringLiteral("--password-stdin") },
            "typed-on-stdin\n");
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // A password read from stdin must never be echoed to stdout.
    EXPECT_FALSE(added.out.contains(u"typed-on-stdin"));

    auto client = cloud->client();
    const Reply ownerLogin = client.post(QStringLiteral("/auth/login"),
        QJsonObject { { QStringLiteral("identifier"), QStringLiteral("0551234567") },
            { QStringLiteral("password"), ownerPassword } });
    ASSERT_EQ(ownerLogin.status, 200);
    EXPECT_EQ(ownerLogin.object().value(QStringLiteral("business")).toObject().value(QStringLiteral("mode")).toString(),
        QStringLiteral("local"));
    const Reply managerLogin = client.post(QStringLiteral("/auth/login"),
        QJsonObject { { QStringLiteral("identifier"), QStringLiteral("kojo@kumasi.example") },
            { QStringLiteral("password"), QStringLiteral("typed-on-stdin") } });
    ASSERT_EQ(managerLogin.status, 200);
    EXPECT_EQ(
        managerLogin.object().value(QStringLiteral("access")).toObject().value(QStringLiteral("roleName")).toString(),
        QStringLiteral("Manager"));

    // The running service sees the switch at once.
    const Run on = run({ QStringLiteral("maintenance"), QStringLiteral("on"), QStringLiteral("--message"),
        QStringLiteral("Back soon"), QStringLiteral("--support-whatsapp"), QStringLiteral("0244000000") });
    ASSERT_EQ(on.exitCode, 0) << on.err.toStdString();
    QJsonObject web
        = client.get(QStringLiteral("/public/maintenance")).object().value(QStringLiteral("web")).toObject();
    EXPECT_EQ(web.value(QStringLiteral("enabled")), QJsonValue(true));
    EXPECT_EQ(web.value(QStringLiteral("message")).toString(), QStringLiteral("Back soon"));
    // The off switch must also exit with 0 before its effect is checked.
    ASSERT_EQ(run({ QStringLiteral("maintenance"), QStringLiteral("off") }).exitCode, 0);
    web = client.get(QStringLiteral("/public/maintenance")).object().value(QStringLiteral("web")).toObject();
    EXPECT_EQ(web.value(QStringLiteral("enabled")), QJsonValue(false));
}

// Exit code 1 marks a refusal of the input itself; exit code 2 marks a usage error such as an
// unknown command, an unknown maintenance state or an option with no value. In every case the
// reason must appear on stderr.
TEST_P(ProgramTest, RefusalsExitNonZeroWithTheReason)
{
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        { { QStringLiteral("add-user"), QStringLiteral("--business"), QStringLiteral("nope"), QStringLiteral("--name"),
              QStringLiteral("X"), QStringLiteral("--phone"), QStringLiteral("12") },
            1, "Use a 10-digit number starting with 0" },
        { { QStringLiteral("maintenance"), QStringLiteral("sideways") }, 2, "maintenance on" },
        { { QStringLiteral("maintenance"), QStringLiteral("on"), QStringLiteral("--support-whatsapp"),
              QStringLiteral("+233244000000") },
            1, "0 followed by nine digits" },
        { { QStringLiteral("launch-rockets") }, 2, "unknown command" },
        { { QStringLiteral("serve"), QStringLiteral("--port") }, 2, "--port needs a value" },
    };
    // Only part of each message is matched, so the full wording on stderr can carry more text.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.says);
        const Run r = run(tc.args);
        EXPECT_EQ(r.exitCode, tc.exitCode);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(tc.says))) << r.err.toStdString();
    }
}

// Each suite runs once per backend from allBackends(), and backendName names each instance.
INSTANTIATE_TEST_SUITE_P(Backends, AdminTest, allBackends(), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ProgramTest, allBackends(), backendName);

} // namespace
