// Load on the cloud service: requests per second and latency percentiles of
// POST /auth/refresh and GET /businesses/me with many concurrent clients on loopback.
//
//   bench_cloud_load [--backend sqlite|postgres] [--clients 32] [--seconds 5]
//
// The service runs in this process on a free loopback port, on a new SQLite file or a
// new schema of the PostgreSQL database named by --pg-url or VQ_TEST_PG_URL (dropped
// afterwards). Every client keeps one connection open and sends its next request as
// soon as the answer arrives. Each phase is bounded in time and in requests.

#include "Access.h"
#include "service/Accounts.h"
#include "service/CloudService.h"
#include "service/Context.h"
#include "storage/Sql.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <thread>

using namespace vq::cloud;
using Steady = std::chrono::steady_clock;

namespace {

// Upper bound on requests per client in one phase, so a phase ends at the deadline or at this
// count, whichever comes first.
constexpr long kMaxRequestsPerClient = 2'000'000;

// Settings taken from the command line; pgUrl starts from VQ_TEST_PG_URL and --pg-url replaces it,
// and dbConnections is passed on as the service's database pool size.
struct Options {
    QString backend = QStringLiteral("sqlite");
    QString pgUrl = qEnvironmentVariable("VQ_TEST_PG_URL");
    int clients = 32;
    double seconds = 5;
    int dbConnections = 8;
};

// Result of one timed phase: latenciesUs holds one entry per request from all clients in
// microseconds, errors counts steps that returned false, and elapsed is wall seconds from the
// release of the clients to the last join.
struct Phase {
    std::vector<std::uint32_t> latenciesUs;
    long errors = 0;
    double elapsed = 0;
};

// Nearest-rank pick from an ascending list, returned in milliseconds: the index is p*(n-1)
// rounded, so 200 samples at p=0.99 give 197.51, index 197. The min keeps p above 1 in range, and
// an empty list gives 0.
double percentile(std::vector<std::uint32_t>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const std::size_t i = std::min(sorted.size() - 1, std::size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[i] / 1000.0;
}

void report(const char* name, const Options& o, Phase& phase)
{
    // Sorting in place is what lets percentile and back() read the list as ascending; requests per
    // second divides all samples, failed ones included, by the phase's elapsed time.
    std::sort(phase.latenciesUs.begin(), phase.latenciesUs.end());
    const double n = double(phase.latenciesUs.size());
    std::printf("%-22s %-8s clients=%d requests=%.0f errors=%ld  %8.0f req/s  p50=%.2f ms  p99=%.2f ms  max=%.2f ms\n",
        name, o.backend.toUtf8().constData(), o.clients, n, phase.errors, n / phase.elapsed,
        percentile(phase.latenciesUs, 0.50), percentile(phase.latenciesUs, 0.99),
        phase.latenciesUs.empty() ? 0.0 : phase.latenciesUs.back() / 1000.0);
    // Flushed so each phase's line appears before the next phase starts, even when stdout is a
    // pipe.
    std::fflush(stdout);
}

// Runs `step` on every client until the time is up; a step returns false on an error.
template <typename Step> Phase run(const Options& o, int port, Step step)
{
    // Each thread writes only its own vector, so no lock is needed; the vectors are merged only
    // after every thread has joined.
    std::vector<std::vector<std::uint32_t>> perClient(o.clients);
    std::atomic<long> errors { 0 };
    // Threads spin on this flag until all are created, so the clients start sending together.
    std::atomic<bool> go { false };
    const auto start = Steady::now();
    // The deadline counts from before the threads are spawned, so their creation uses up part of
    // the phase, while elapsed is measured from begun.
    const auto deadline
        = start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(o.seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < o.clients; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            auto& lat = perClient[i];
            // Reserved up front so the vector rarely grows while requests are being timed; longer
            // runs still grow it.
            lat.reserve(200000);
            while (!go.load())
                std::this_thread::yield();
            // A request still in flight at the deadline completes and is recorded, so a phase can
            // run slightly past --seconds.
            for (long n = 0; n < kMaxRequestsPerClient && Steady::now() < deadline; ++n) {
                const auto t0 = Steady::now();
                // The client index lets the step use that client's own tokens over its one
                // kept-alive connection.
                const bool ok = step(i, client);
                // Latency is recorded for failed requests as well, as a 32-bit count of
                // microseconds.
                lat.push_back(
                    std::uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - t0).count()));
                if (!ok)
                    ++errors;
            }
        });
    }
    const auto begun = Steady::now();
    go = true;
    for (auto& t : threads)
        t.join();
    Phase phase;
    // Measured after the join, so the last in-flight requests are included.
    phase.elapsed = std::chrono::duration<double>(Steady::now() - begun).count();
    phase.errors = errors;
    for (auto& v : perClient)
        phase.latenciesUs.insert(phase.latenciesUs.end(), v.begin(), v.end());
    return phase;
}

// Reads one string member of a JSON object body; a body that is not a JSON object, or a missing or
// non-string member, yields an empty QString.
QString field(const std::string& body, const char* name)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body))
        .object()
        .value(QString::fromLatin1(name))
        .toString();
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    // Arguments are read as key and value pairs; unknown keys are skipped and a trailing key
    // without a value is ignored. A non-numeric count parses as 0 and is clamped up to the
    // minimum.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString key = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (key == u"--backend")
            o.backend = value;
        else if (key == u"--pg-url")
            o.pgUrl = value;
        else if (key == u"--clients")
            o.clients = std::clamp(value.toInt(), 1, 256);
        else if (key == u"--seconds")
            o.seconds = std::clamp(value.toDouble(), 0.5, 60.0);
        else if (key == u"--db-connections")
            o.dbConnections = std::clamp(value.toInt(), 1, 128);
    }

    // The directory and the SQLite file in it are removed when dir goes out of scope at the end of
    // main.
    QTemporaryDir dir;
    ServiceConfig config;
    config.port = 0;
    config.logRequests = false;
    // Tied to the client count, with 16 to spare.
    config.threads = o.clients + 16;
    config.dbConnections = o.dbConnections;
    // Sign-in is not measured here; cheap hashing keeps the set-up short.
    config.passwordCost = { 1, 8 * 1024 * 1024 };
    QString schema;
    if (o.backend == u"postgres") {
        if (o.pgUrl.isEmpty()) {
            std::fprintf(stderr, "Give --pg-url or set VQ_TEST_PG_URL (scripts/start-test-postgres.sh starts one).\n");
            return 2;
        }
        // Id128 gives bare hexadecimal digits, so the schema name needs no quoting in the SQL
        // below.
        schema = QStringLiteral("bench_") + QUuid::createUuid().toString(QUuid::Id128);
        sql::Database::open(o.pgUrl, 1)->acquire()->exec(QStringLiteral("CREATE SCHEMA ") + schema);
        QUrl url(o.pgUrl);
        QUrlQuery query(url);
        // The PostgreSQL options parameter sets search_path on each connection opened with this
        // URL, so the service's tables land in the new schema.
        query.addQueryItem(QStringLiteral("options"), QStringLiteral("-csearch_path=") + schema);
        url.setQuery(query);
        config.databaseUrl = url.toString(QUrl::FullyEncoded);
    } else {
        config.sqlitePath = dir.filePath(QStringLiteral("bench.sqlite"));
    }

    // Declared outside the block so the service is destroyed before the schema is dropped.
    int exitCode = 0;
    {
        CloudService service(config);
        service.start();
        {
            // One business and its owner are written in a single transaction and committed before
            // any sign-in.
            auto c = service.context().db().acquire();
            sql::Transaction tx(*c);
            const QString shop = accounts::createBusiness(
                *c, service.context(), { QStringLiteral("Load Test Shop"), accounts::kModeCloud, false });
            accounts::NewUser owner;
            owner.businessId = shop;
            owner.name = QStringLiteral("Load Tester");
            owner.phone = QStringLiteral("0209999999");
            owner.password = QStringLiteral("load-test-password");
            owner.role = vq::access::kOwnerRole;
            accounts::createUser(*c, service.context(), owner);
            tx.commit();
        }

        // One session per client, each with its own chain of refresh tokens.
        std::vector<std::string> access(o.clients);
        std::vector<std::string> refresh(o.clients);
        httplib::Client setup("127.0.0.1", service.port());
        // The sign-ins run one after another on a single connection, before any timing starts.
        for (int i = 0; i < o.clients; ++i) {
            auto r = setup.Post(
                "/auth/login", R"({"identifier":"0209999999","password":"load-test-password"})", "application/json");
            if (!r || r->status != 200) {
                std::fprintf(stderr, "sign-in failed\n");
                return 1;
            }
            access[i] = field(r->body, "accessToken").toStdString();
            refresh[i] = field(r->body, "refreshToken").toStdString();
        }

        // The first phase only reads with the access tokens, so no token changes between requests.
        Phase me = run(o, service.port(), [&](int i, httplib::Client& client) {
            auto r = client.Get("/businesses/me", { { "Authorization", "Bearer " + access[i] } });
            return r && r->status == 200;
        });
        report("GET /businesses/me", o, me);

        Phase renew = run(o, service.port(), [&](int i, httplib::Client& client) {
            // Each success replaces refresh[i], so the next request sends the newest token; only
            // thread i touches slot i.
            const std::string body = R"({"refreshToken":")" + refresh[i] + R"("})";
            auto r = client.Post("/auth/refresh", body, "application/json");
            if (!r || r->status != 200) {
                // A static counter shared by every thread limits the messages to the first three
                // failures.
                static std::atomic<int> shown { 0 };
                if (shown++ < 3)
                    std::fprintf(stderr, "refresh failed: %d %s\n", r ? r->status : 0,
                        r ? r->body.c_str() : httplib::to_string(r.error()).c_str());
                return false;
            }
            refresh[i] = field(r->body, "refreshToken").toStdString();
            return true;
        });
        report("POST /auth/refresh", o, renew);
        // Any failed request in either phase makes the run exit with 1.
        exitCode = (me.errors || renew.errors) ? 1 : 0;
        service.stop();
    }
    // The schema is only set for PostgreSQL, and it is dropped only after the service's
    // connections have gone with it.
    if (!schema.isEmpty())
        sql::Database::open(o.pgUrl, 1)
            ->acquire()
            ->exec(QStringLiteral("DROP SCHEMA ") + schema + QStringLiteral(" CASCADE"));
    return exitCode;
}
