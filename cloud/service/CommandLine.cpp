#include "CommandLine.h"

#include "Access.h"
#include "Accounts.h"
#include "ApprovalKeys.h"
#include "CloudService.h"
#include "Crypto.h"
#include "Context.h"
#include "Demo.h"
#include "Maintenance.h"
#include "http/Http.h"
#include "storage/Schema.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sodium.h>
#include <thread>

namespace vq::cloud {
namespace {

    const char kUsage[] = R"(vendorquill-cloud: the Vendorquill cloud service and its admin commands.

Usage:
  vendorquill-cloud serve [--demo] [store options] [serve options]
  vendorquill-cloud demo [store options]
  vendorquill-cloud create-business --name NAME [--mode cloud|local] --owner-name NAME
        [--owner-phone PHONE] [--owner-email EMAIL] [password option] [store options]
  vendorquill-cloud add-user [--business ID] --name NAME [--phone PHONE] [--email EMAIL]
        [--role owner|cashier|super_admin] [--shop-role cashier|manager|ROLE_ID]
        [password option] [store options]
  vendorquill-cloud maintenance on|off [--app web] [--message TEXT] [--ends-at ISO-TIME]
        [--support-whatsapp 0XXXXXXXXX] [store options]
  vendorquill-cloud help

Commands:
  serve            Serve the HTTP API. With --demo the demo shops are created first
                   (once; running it again creates nothing new) and their sign-in
                   details are printed.
  demo             Create the demo shops and print their sign-in details: a cloud
                   shop and a local shop, each with an owner, a manager and a cashier.
  create-business  Create a business with its owner and its ready-made Cashier and
                   Manager roles; prints the business id.
  add-user         Add a person to a business (a cashier gets the Cashier role unless
                   --shop-role says otherwise), or a super admin (no --business).
  maintenance      Switch the maintenance notice of an application on or off.

Store options:
  --data-dir DIR        where the SQLite file, the pictures and the demo sign-in details live
                        (default: the per-user data folder, ~/.local/share/vendorquill-cloud)
  --database-url URL    use PostgreSQL instead (postgresql://user:password@host:port/db);
                        also read from VQ_CLOUD_DATABASE_URL
  --argon-ops N         Argon2id passes for password and PIN hashes (default 2)
  --argon-mem-kib N     Argon2id memory in KiB (default 65536)

Password option (create-business, add-user):
  --password-file FILE  read the password from the first line of FILE
  --password-stdin      read the password from the first line of standard input
  Without either, a random password is made and printed once.

Serve options:
  --listen ADDRESS            address to listen on (default 127.0.0.1)
  --port N                    port (default 8787; 0 picks a free one)
  --public-url URL            the address devices reach the service at, used in picture
                              addresses (default: the Host of each request); also read
                              from VQ_CLOUD_PUBLIC_URL
  --access-token-minutes N    lifetime of access tokens (default 15)
  --refresh-token-days N      lifetime of refresh tokens (default 30)
  --pin-attempts N            wrong PINs before a PIN credential is locked (default 5)
  --pin-lock-seconds N        how long it stays locked (default 300)
  --threads N                 request threads (default 48)
  --max-connections N         open connections in all (default 1024) and
  --max-connections-per-address N   from one client address (default 64)
  --max-body-kib N            largest request body most addresses take (default 1024)
  --max-hashes N              password and PIN hashes computed at once (default 2)
  --sign-in-failures N        failed sign-ins per account before a pause (default 10)
  --sign-in-failures-per-address N  failed sign-ins per client address (default 100)
  --sign-in-lock-minutes N    the pause (default 15)
  --refresh-grace-seconds N   a just-replaced refresh token still renews (default 60)
  --trust-forwarded-for       take the client address from X-Forwarded-For (behind a proxy)
  --db-connections N          connections to the database (default 8)
  --branding-logo FILE        PNG served at /public/branding/logo instead of the built-in one
  --quiet                     no request log

Mail options (serve; confirmation links and password reset codes):
  --smtp-host HOST            the mail server; without it registration and password
                              resets answer that mail is not set up
  --smtp-port N               its port (default 587)
  --smtp-tls MODE             starttls (default), tls (from the first byte, port 465)
                              or none (a relay on this machine only)
  --smtp-from ADDRESS         the sender address of account mail
  --smtp-user NAME            sign in to the mail server as NAME, with the password from
  --smtp-password-file FILE   the first line of FILE, or from VQ_CLOUD_SMTP_PASSWORD
  Links in mail point at --public-url; set it to the address people's browsers reach.

Endpoints:
  POST /auth/login              identifier (phone or email), password -> session
  POST /auth/refresh            refreshToken -> accessToken, refreshToken (the old one stops working)
  POST /auth/pin                (signed in) pin, replaceCredentialId? -> credentialId, secret
  POST /auth/pin/login          credentialId, secret, pin -> session
  GET  /businesses/me           (signed in) the business
  GET  /businesses/me/access    (signed in) the access record
  GET  /businesses/me/roles     (owner) the shop roles with memberCount
  POST /auth/register           businessName, ownerName, ownerEmail, ownerPhone, ownerPassword,
                                referralCode? -> session (the business waits for its email)
  POST /auth/verify-email       token -> alreadyConfirmed; GET /verify-email?token= is the
                                page the confirmation mail links to
  POST /auth/verify-email/resend  (owner) a new confirmation link
  PATCH /auth/verify-email/email  (owner) email: a new address, and a link to it
  POST /auth/forgot-password    identifier (email) -> message; mails a 6-digit code
  POST /auth/reset-password     identifier, code, newPassword
  GET  /public/maintenance      maintenance switches keyed by application name
  GET  /public/branding/logo    the brand logo (PNG)
  GET  /public/health           {"status":"ok"} once the database answers
)";

    struct Args {
        QString command;
        QStringList positional;
        QMap<QString, QString> options;
        QSet<QString> flags;

        bool has(const QString& name) const { return options.contains(name); }
        QString value(const QString& name, const QString& fallback = {}) const { return options.value(name, fallback); }
    };

    class UsageError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    const QSet<QString> kFlags
        = { QStringLiteral("demo"), QStringLiteral("quiet"), QStringLiteral("password-stdin"), QStringLiteral("help"),
              QStringLiteral("trust-forwarded-for") };

    Args parse(int argc, char** argv)
    {
        Args args;
        QStringList words;
        for (int i = 1; i < argc; ++i)
            words << QString::fromLocal8Bit(argv[i]);
        if (!words.isEmpty() && !words.first().startsWith(u"--"))
            args.command = words.takeFirst();
        else
            args.command = QStringLiteral("serve");
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString& word = words[i];
            if (!word.startsWith(u"--")) {
                args.positional << word;
                continue;
            }
            QString name = word.mid(2);
            const qsizetype eq = name.indexOf(u'=');
            if (eq >= 0) {
                args.options.insert(name.left(eq), name.mid(eq + 1));
            } else if (kFlags.contains(name)) {
                args.flags.insert(name);
            } else {
                if (i + 1 >= words.size() || words[i + 1].startsWith(u"--"))
                    throw UsageError("--" + name.toStdString() + " needs a value");
                args.options.insert(name, words[++i]);
            }
        }
        return args;
    }

    qint64 number(const Args& args, const QString& name, qint64 fallback, qint64 min, qint64 max)
    {
        if (!args.has(name))
            return fallback;
        bool ok = false;
        const qint64 n = args.value(name).toLongLong(&ok);
        if (!ok || n < min || n > max)
            throw UsageError(
                QStringLiteral("--%1 must be a whole number from %2 to %3").arg(name).arg(min).arg(max).toStdString());
        return n;
    }

    void print(const QString& text)
    {
        std::fputs(text.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }

    QString defaultDataDir()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/vendorquill-cloud");
    }

    // The approval secret: VQ_CLOUD_APPROVAL_SECRET (64 hex digits), which every process of
    // one service must share; else a file in the data folder, made on the first start, which
    // serves a service that runs as one process on one machine.
    QByteArray approvalSecret(const QString& dataDir)
    {
        const auto fromHex = [](const QByteArray& text) -> QByteArray {
            const QByteArray trimmed = text.trimmed();
            static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
            if (!hex.match(QString::fromLatin1(trimmed)).hasMatch())
                return {};
            return QByteArray::fromHex(trimmed);
        };
        if (qEnvironmentVariableIsSet("VQ_CLOUD_APPROVAL_SECRET")) {
            const QByteArray secret = fromHex(qgetenv("VQ_CLOUD_APPROVAL_SECRET"));
            if (secret.isEmpty())
                throw UsageError("VQ_CLOUD_APPROVAL_SECRET must be 64 hexadecimal digits");
            return secret;
        }
        QFile file(QDir(dataDir).filePath(QStringLiteral("approval-secret")));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray secret = fromHex(file.readAll());
            if (secret.isEmpty())
                throw UsageError(QStringLiteral("%1 must hold 64 hexadecimal digits").arg(file.fileName()).toStdString());
            return secret;
        }
        if (!QDir().mkpath(dataDir))
            return {};
        crypto::initialise();
        QByteArray secret(approvalkeys::kSecretBytes, Qt::Uninitialized);
        randombytes_buf(secret.data(), std::size_t(secret.size()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(secret.toHex() + '\n') <= 0)
            return {};
        return secret;
    }

    ServiceConfig storeConfig(const Args& args)
    {
        ServiceConfig config;
        const QString dataDir = args.value(QStringLiteral("data-dir"), defaultDataDir());
        config.sqlitePath = QDir(dataDir).filePath(QStringLiteral("vendorquill-cloud.sqlite"));
        config.dataDir = dataDir;
        config.publicUrl = args.value(QStringLiteral("public-url"), qEnvironmentVariable("VQ_CLOUD_PUBLIC_URL"));
        config.databaseUrl = args.value(QStringLiteral("database-url"), qEnvironmentVariable("VQ_CLOUD_DATABASE_URL"));
        config.passwordCost.opsLimit = number(args, QStringLiteral("argon-ops"), 2, 1, 64);
        config.passwordCost.memLimitBytes
            = std::size_t(number(args, QStringLiteral("argon-mem-kib"), 64 * 1024, 8, 4 * 1024 * 1024)) * 1024;
        config.logRequests = !args.flags.contains(QStringLiteral("quiet"));
        config.approvalSecret = approvalSecret(dataDir);
        return config;
    }

    QString demoCredentialsFile(const Args& args)
    {
        return QDir(args.value(QStringLiteral("data-dir"), defaultDataDir()))
            .filePath(QStringLiteral("demo-credentials.json"));
    }

    // A password from a file or standard input, else a new random one (printed once).
    QString password(const Args& args, bool* generated)
    {
        *generated = false;
        if (args.has(QStringLiteral("password-file")) || args.has(QStringLiteral("owner-password-file"))) {
            const QString path
                = args.value(QStringLiteral("password-file"), args.value(QStringLiteral("owner-password-file")));
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw UsageError("could not read the password file " + path.toStdString());
            return QString::fromUtf8(file.readLine()).remove(u'\n').remove(u'\r');
        }
        if (args.flags.contains(QStringLiteral("password-stdin"))) {
            std::string line;
            std::getline(std::cin, line);
            return QString::fromStdString(line).remove(u'\r');
        }
        *generated = true;
        return crypto::randomPassword(16);
    }

    // Opens the store for an admin command: no HTTP server, quiet, same schema steps.
    struct Store {
        explicit Store(const ServiceConfig& config)
            : config(config)
        {
            const QString location = config.databaseUrl.isEmpty() ? config.sqlitePath : config.databaseUrl;
            db = sql::Database::open(location, 1);
            sql::upgradeSchema(*db);
            context = std::make_unique<Context>(*db, this->config);
        }
        ServiceConfig config;
        std::unique_ptr<sql::Database> db;
        std::unique_ptr<Context> context;
    };

    MailSettings mailSettings(const Args& args)
    {
        MailSettings mail;
        mail.host = args.value(QStringLiteral("smtp-host"));
        mail.port = int(number(args, QStringLiteral("smtp-port"), mail.port, 1, 65535));
        mail.sender = args.value(QStringLiteral("smtp-from"));
        const QString tls = args.value(QStringLiteral("smtp-tls"), QStringLiteral("starttls"));
        if (tls == u"starttls")
            mail.tls = MailSettings::Tls::StartTls;
        else if (tls == u"tls")
            mail.tls = MailSettings::Tls::Implicit;
        else if (tls == u"none")
            mail.tls = MailSettings::Tls::None;
        else
            throw UsageError("--smtp-tls must be starttls, tls or none");
        if (!mail.host.isEmpty() && !accounts::normalizeEmail(mail.sender))
            throw UsageError("--smtp-from must be the sender's email address");
        mail.username = args.value(QStringLiteral("smtp-user"));
        if (args.has(QStringLiteral("smtp-password-file"))) {
            QFile file(args.value(QStringLiteral("smtp-password-file")));
            if (!file.open(QIODevice::ReadOnly))
                throw UsageError("could not read the SMTP password file " + file.fileName().toStdString());
            mail.password = QString::fromUtf8(file.readLine()).remove(u'\n').remove(u'\r');
        } else {
            mail.password = qEnvironmentVariable("VQ_CLOUD_SMTP_PASSWORD");
        }
        return mail;
    }

    int serve(const Args& args)
    {
        ServiceConfig config = storeConfig(args);
        config.host = args.value(QStringLiteral("listen"), config.host);
        config.port = int(number(args, QStringLiteral("port"), config.port, 0, 65535));
        config.accessTokenTtlMs = number(args, QStringLiteral("access-token-minutes"), 15, 1, 24 * 60) * 60 * 1000;
        config.refreshTokenTtlMs = number(args, QStringLiteral("refresh-token-days"), 30, 1, 365) * 24 * 60 * 60 * 1000;
        config.pinMaxAttempts = int(number(args, QStringLiteral("pin-attempts"), 5, 1, 100));
        config.pinLockMs = number(args, QStringLiteral("pin-lock-seconds"), 300, 1, 24 * 60 * 60) * 1000;
        config.threads = int(number(args, QStringLiteral("threads"), config.threads, 1, 1024));
        config.dbConnections = int(number(args, QStringLiteral("db-connections"), config.dbConnections, 1, 256));
        config.maxConnections
            = int(number(args, QStringLiteral("max-connections"), config.maxConnections, 16, 1'000'000));
        config.maxConnectionsPerAddress = int(number(
            args, QStringLiteral("max-connections-per-address"), config.maxConnectionsPerAddress, 1, 1'000'000));
        config.maxBodyBytes
            = std::size_t(number(args, QStringLiteral("max-body-kib"), qint64(config.maxBodyBytes / 1024), 1, 1024 * 1024))
            * 1024;
        config.maxConcurrentHashes
            = int(number(args, QStringLiteral("max-hashes"), config.maxConcurrentHashes, 1, 256));
        config.signInMaxFailuresPerIdentifier = int(
            number(args, QStringLiteral("sign-in-failures"), config.signInMaxFailuresPerIdentifier, 1, 100000));
        config.signInMaxFailuresPerAddress = int(number(args, QStringLiteral("sign-in-failures-per-address"),
            config.signInMaxFailuresPerAddress, 1, 1000000));
        config.signInLockMs = number(args, QStringLiteral("sign-in-lock-minutes"), 15, 1, 24 * 60) * 60 * 1000;
        config.refreshGraceMs = number(args, QStringLiteral("refresh-grace-seconds"), 60, 0, 3600) * 1000;
        config.trustForwardedFor = args.flags.contains(QStringLiteral("trust-forwarded-for"));
        if (args.has(QStringLiteral("branding-logo"))) {
            QFile logo(args.value(QStringLiteral("branding-logo")));
            if (!logo.open(QIODevice::ReadOnly))
                throw UsageError("could not read the logo " + logo.fileName().toStdString());
            config.brandingLogo = logo.readAll();
            config.brandingLogoType = "image/png";
        }

        config.mail = mailSettings(args);
        if (config.mail.configured() && config.publicUrl.isEmpty())
            print(QStringLiteral("Note: links in account mail point at http://%1 (set --public-url to the address"
                                 " people's browsers reach).\n")
                      .arg(config.host));

        // Signals are taken by one thread that stops the server; every other thread,
        // including the request threads created from here, leaves them blocked.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        CloudService service(config);
        if (args.flags.contains(QStringLiteral("demo"))) {
            const auto accounts = demo::seed(service.context(), demoCredentialsFile(args));
            print(QStringLiteral("Demo shops are ready. Sign in with a phone number or email and its password:\n")
                + demo::describe(accounts) + QStringLiteral("  (kept in %1)\n").arg(demoCredentialsFile(args)));
        }
        const int port = service.bind();
        print(QStringLiteral("Store: %1\n").arg(config.storeDescription()));
        print(QStringLiteral("Vendorquill cloud service listening on http://%1:%2\n").arg(config.host).arg(port));

        std::thread waiter([stopSignals, &service]() mutable {
            int received = 0;
            sigwait(&stopSignals, &received);
            service.stop();
        });
        service.run();
        // Wake the waiter if the server ended by itself, so it never outlives the service.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        print(QStringLiteral("Stopped.\n"));
        return 0;
    }

    int seedDemo(const Args& args)
    {
        Store store(storeConfig(args));
        const auto accounts = demo::seed(*store.context, demoCredentialsFile(args));
        print(QStringLiteral("Demo shops are ready. Sign in with a phone number or email and its password:\n")
            + demo::describe(accounts));
        return 0;
    }

    int createBusiness(const Args& args)
    {
        bool generated = false;
        const QString secret = password(args, &generated);
        Store store(storeConfig(args));
        auto c = store.db->acquire();
        sql::Transaction tx(*c);
        accounts::NewBusiness business { args.value(QStringLiteral("name")),
            args.value(QStringLiteral("mode"), accounts::kModeCloud), false };
        const QString id = accounts::createBusiness(*c, *store.context, business);
        accounts::NewUser owner;
        owner.businessId = id;
        owner.name = args.value(QStringLiteral("owner-name"));
        owner.phone = args.value(QStringLiteral("owner-phone"));
        owner.email = args.value(QStringLiteral("owner-email"));
        owner.password = secret;
        owner.role = access::kOwnerRole;
        const accounts::User user = accounts::createUser(*c, *store.context, owner);
        tx.commit();
        print(QStringLiteral("Business %1 (%2) created with owner %3 (user %4).\n")
                  .arg(id, business.mode, user.name, user.id));
        if (generated)
            print(QStringLiteral("Owner password: %1\n").arg(secret));
        return 0;
    }

    int addUser(const Args& args)
    {
        bool generated = false;
        const QString secret = password(args, &generated);
        Store store(storeConfig(args));
        auto c = store.db->acquire();
        sql::Transaction tx(*c);
        accounts::NewUser user;
        if (args.has(QStringLiteral("business")))
            user.businessId = args.value(QStringLiteral("business"));
        user.name = args.value(QStringLiteral("name"));
        user.phone = args.value(QStringLiteral("phone"));
        user.email = args.value(QStringLiteral("email"));
        user.password = secret;
        user.role = args.value(QStringLiteral("role"), access::kCashierRole);
        if (args.has(QStringLiteral("shop-role")) && user.businessId) {
            const QString wanted = args.value(QStringLiteral("shop-role"));
            const auto preset = accounts::presetRoleId(*c, *user.businessId, wanted);
            user.roleId = preset ? *preset : wanted;
        }
        const accounts::User created = accounts::createUser(*c, *store.context, user);
        tx.commit();
        print(QStringLiteral("User %1 (%2) added as %3.\n").arg(created.id, created.name, created.role));
        if (generated)
            print(QStringLiteral("Password: %1\n").arg(secret));
        return 0;
    }

    int switchMaintenance(const Args& args)
    {
        const QString state = args.positional.value(0);
        if (state != u"on" && state != u"off")
            throw UsageError("say `maintenance on` or `maintenance off`");
        Store store(storeConfig(args));
        maintenance::Switch value;
        value.app = args.value(QStringLiteral("app"), value.app);
        value.enabled = state == u"on";
        if (args.has(QStringLiteral("message")))
            value.message = args.value(QStringLiteral("message"));
        if (args.has(QStringLiteral("ends-at")))
            value.endsAt = args.value(QStringLiteral("ends-at"));
        if (args.has(QStringLiteral("support-whatsapp")))
            value.supportWhatsapp = args.value(QStringLiteral("support-whatsapp"));
        auto c = store.db->acquire();
        maintenance::set(*c, *store.context, value);
        print(QStringLiteral("Maintenance for %1 is %2.\n").arg(value.app, state));
        return 0;
    }

} // namespace

int runCommandLine(int argc, char** argv)
{
    try {
        const Args args = parse(argc, argv);
        if (args.flags.contains(QStringLiteral("help")) || args.command == u"help") {
            print(QString::fromUtf8(kUsage));
            return 0;
        }
        if (args.command == u"serve")
            return serve(args);
        if (args.command == u"demo")
            return seedDemo(args);
        if (args.command == u"create-business")
            return createBusiness(args);
        if (args.command == u"add-user")
            return addUser(args);
        if (args.command == u"maintenance")
            return switchMaintenance(args);
        throw UsageError("unknown command " + args.command.toStdString() + " (see vendorquill-cloud help)");
    } catch (const UsageError& error) {
        std::fprintf(stderr, "vendorquill-cloud: %s\n", error.what());
        return 2;
    } catch (const http::HttpError& refusal) {
        for (const QString& message : refusal.messages())
            std::fprintf(stderr, "vendorquill-cloud: %s\n", message.toUtf8().constData());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vendorquill-cloud: %s\n", error.what());
        return 1;
    }
}

} // namespace vq::cloud
