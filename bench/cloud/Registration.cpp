// A new owner's registration as the service answers it: the checks, the Argon2id hash of
// the password at the service's production cost, the confirmation mail handed to a real
// SMTP server on loopback (Debian's aiosmtpd), and the business, owner, roles, main
// branch, link and session written in one transaction. The goal is under 500 ms.
//
//   bench_cloud_registration [--backend sqlite|postgres] [--count 20]
//
// The service runs in this process on a free loopback port, on a new SQLite file or a new
// schema of the PostgreSQL database named by --pg-url or VQ_TEST_PG_URL (dropped
// afterwards). Reports wall time percentiles per registration and the process CPU time
// per registration (the fairer figure on a loaded machine).

#include "MailServer.h"
#include "service/CloudService.h"
#include "service/Context.h"
#include "storage/Sql.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <sys/resource.h>

using namespace vq::cloud;
using Steady = std::chrono::steady_clock;

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString argument(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool postgres = argument(args, "--backend", "sqlite") == u"postgres";
    const int count = std::max(1, argument(args, "--count", "20").toInt());

    vq::test::MailServer mail;
    if (!mail.started()) {
        std::fprintf(stderr, "could not start the SMTP server (python3-aiosmtpd): %s\n", qPrintable(mail.output()));
        return 1;
    }

    QTemporaryDir dir;
    ServiceConfig config;
    QString schema;
    if (postgres) {
        const QString url = argument(args, "--pg-url", qEnvironmentVariable("VQ_TEST_PG_URL"));
        if (url.isEmpty()) {
            std::fprintf(stderr, "--backend postgres needs --pg-url or VQ_TEST_PG_URL\n");
            return 1;
        }
        schema = QStringLiteral("bench_reg_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        auto admin = sql::Database::open(url, 1);
        admin->acquire()->exec(QStringLiteral("CREATE SCHEMA ") + schema);
        QUrl withSchema(url);
        QUrlQuery query(withSchema);
        query.addQueryItem(QStringLiteral("options"), QStringLiteral("-csearch_path=") + schema);
        withSchema.setQuery(query);
        config.databaseUrl = withSchema.toString(QUrl::FullyEncoded);
    } else {
        config.sqlitePath = dir.filePath(QStringLiteral("cloud.sqlite"));
    }
    config.dataDir = dir.path();
    config.port = 0;
    config.logRequests = false;
    // The production cost: libsodium's interactive limits (2 passes, 64 MiB).
    config.passwordCost = {};
    config.mail.host = QStringLiteral("127.0.0.1");
    config.mail.port = mail.port();
    config.mail.sender = QStringLiteral("accounts@vendorquill.test");
    config.mail.tls = MailSettings::Tls::None;

    std::vector<double> wallMs;
    double cpu = 0;
    {
        CloudService service(config);
        service.start();
        httplib::Client client("127.0.0.1", service.port());
        client.set_read_timeout(30);
        // One registration first, so connections and caches are warm.
        for (int i = -1; i < count; ++i) {
            const int n = i + 1;
            const QJsonObject body { { "businessName", QStringLiteral("Bench Shop %1").arg(n) }, { "mode", "cloud" },
                { "ownerName", "Ama Owusu" }, { "ownerEmail", QStringLiteral("owner%1@bench.test").arg(n) },
                { "ownerPhone", QStringLiteral("02%1").arg(n, 8, 10, QChar(u'0')) },
                { "ownerPassword", "bench-password-2026" } };
            const std::string data = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
            const double cpuBefore = cpuSeconds();
            const auto started = Steady::now();
            const auto r = client.Post("/auth/register", data, "application/json");
            const double ms = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
            const double cpuSpent = cpuSeconds() - cpuBefore;
            if (!r || r->status != 201) {
                std::fprintf(stderr, "registration %d failed: %d %s\n", n, r ? r->status : 0,
                    r ? r->body.c_str() : "no answer");
                return 1;
            }
            if (i >= 0) {
                wallMs.push_back(ms);
                cpu += cpuSpent;
            }
        }
        service.stop();
    }
    if (postgres) {
        auto admin = sql::Database::open(argument(args, "--pg-url", qEnvironmentVariable("VQ_TEST_PG_URL")), 1);
        admin->acquire()->exec(QStringLiteral("DROP SCHEMA ") + schema + QStringLiteral(" CASCADE"));
    }

    std::sort(wallMs.begin(), wallMs.end());
    const auto at = [&](double q) { return wallMs[std::min(wallMs.size() - 1, std::size_t(q * wallMs.size()))]; };
    std::printf("registrations: %d on %s, Argon2id 2 passes / 64 MiB, mail to a local SMTP server\n", count,
        postgres ? "PostgreSQL" : "SQLite");
    std::printf("wall per registration: median %.1f ms, p90 %.1f ms, max %.1f ms (goal < 500 ms)\n", at(0.5),
        at(0.9), wallMs.back());
    std::printf("process CPU per registration (service and client): %.1f ms\n", 1000.0 * cpu / count);
    // A loaded machine stretches the wall time; the figures are read, not judged here.
    return 0;
}
