// Moving a three-year local shop (5 000 products, 100 000 sales with 250 000 items,
// 300 000 stock movements, 1 000 shifts, 5 000 activity entries, the credit book, 2 000
// photos) up to the cloud service and back down onto an empty computer, over loopback,
// with the program's own move, cloud client and device database. Goal: under five
// minutes each way. The service runs in this process on a SQLite file, so the CPU time
// reported is the device's and the service's together.
//
// The shop is built once per run in $VQ_BENCH_DIR, else the system temporary folder.
// `--sales=N` scales sales, items and movements for a quicker look.

#include "AuthStore.h"
#include "CloudApi.h"
#include "LocalDatabase.h"
#include "Resident.h"
#include "Session.h"
#include "ShopMove.h"
#include "ThreeYearShop.h"
#include "TempDir.h"
#include "service/Accounts.h"
#include "service/CloudService.h"
#include "service/Context.h"
#include "storage/Sql.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <memory>

using namespace vq;

using vq::bench::benchFolder;
using vq::bench::openAt;

namespace {

// Default number of sales, replaced in main by --sales before world() first builds the shop.
int g_sales = 100000;

// Adds user and system time of the whole process, service threads included, turning microseconds
// into seconds.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Holds all both moves share: the folder, the in-process service, the shop's id and owner login,
// the built shop as the first database and an empty second one.
struct World {
    QTemporaryDir dir { benchFolder() + "/vq-move-bench-XXXXXX" };
    std::unique_ptr<cloud::CloudService> service;
    QString shop;
    QString phone = QStringLiteral("0241000001");
    QString password = QStringLiteral("a long bench password");
    std::unique_ptr<LocalDatabase> first;
    std::unique_ptr<LocalDatabase> second;
};

World& world()
{
    // Built once, on the first call, and kept for both benchmarks; the down move therefore works
    // on whatever the service holds when it runs.
    static World w = [] {
        World made;
        if (!made.dir.isValid())
            qFatal("cannot make a folder in %s", qPrintable(benchFolder()));
        cloud::ServiceConfig config;
        // The port actually used is read back from service->port() when signing in.
        config.port = 0;
        config.sqlitePath = made.dir.filePath("service.sqlite");
        config.dataDir = made.dir.filePath("service-data");
        config.passwordCost = { 1, 8 * 1024 };
        config.logRequests = false;
        // Discards every log line so printing does not enter the timings.
        config.logSink = [](const QString&) {};
        made.service = std::make_unique<cloud::CloudService>(config);
        made.service->start();
        {
            auto c = made.service->context().db().acquire();
            // Business and owner are created in one transaction, committed only after both
            // succeed.
            cloud::sql::Transaction tx(*c);
            made.shop = cloud::accounts::createBusiness(
                *c, made.service->context(), { QStringLiteral("Nyame Bekyere Store"), cloud::accounts::kModeLocal, false });
            cloud::accounts::NewUser owner;
            owner.businessId = made.shop;
            owner.name = QStringLiteral("Yaw Owusu");
            owner.phone = made.phone;
            owner.password = made.password;
            owner.role = QStringLiteral("owner");
            cloud::accounts::createUser(*c, made.service->context(), owner);
            tx.commit();
        }
        made.first = openAt(made.dir.filePath("first"));
        QElapsedTimer timer;
        timer.start();
        // Building the shop happens here, outside any timing, and its duration goes to stderr.
        vq::bench::buildThreeYearShop(*made.first, made.shop, g_sales);
        std::fprintf(stderr, "built the shop in %.1f s\n", double(timer.elapsed()) / 1000);
        // The second database starts empty, as the computer the shop moves onto.
        made.second = openAt(made.dir.filePath("second"));
        return made;
    }();
    return w;
}

// Signs in as the owner over loopback and turns the reply into a session; any answer other than
// 200 stops the run.
Session signIn(World& w)
{
    httplib::Client client("127.0.0.1", w.service->port());
    const QByteArray body = QJsonDocument(QJsonObject { { "identifier", w.phone }, { "password", w.password } })
                                .toJson(QJsonDocument::Compact);
    const auto answer = client.Post("/auth/login", body.toStdString(), "application/json");
    if (!answer || answer->status != 200)
        qFatal("the bench could not sign in");
    return *Session::fromJson(QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object());
}

// Runs one move on the database and reports its time, CPU and progress counters.
void runMove(benchmark::State& state, LocalDatabase& db, moving::Direction direction)
{
    World& w = world();
    QObject owner;
    QNetworkAccessManager network;
    // The auth store and API client are children of owner, so they are deleted when runMove
    // returns.
    auto* auth = new AuthStore(&owner);
    auth->sessionRestored(signIn(w));
    auto* api = new CloudApi(&network, auth, w.service->baseUrl(), &owner);
    moving::ShopMove move({ &db, api, auth, nullptr });
    int tenths = 0;
    qint64 total = 0;
    // Logs each new tenth of progress, e.g. 120 000 of 400 000 gives 3, printed once tenths was 2;
    // total keeps the largest total seen.
    QObject::connect(&move, &moving::ShopMove::changed, &owner, [&] {
        total = std::max(total, move.total());
        if (move.total() > 0 && move.done() * 10 / move.total() > tenths) {
            tenths = int(move.done() * 10 / move.total());
            std::fprintf(stderr, "  %lld of %lld records\n", static_cast<long long>(move.done()),
                static_cast<long long>(move.total()));
        }
    });
    bool finished = false;
    QObject::connect(&move, &moving::ShopMove::finished, &owner, [&] { finished = true; });
    // CPU is measured across the whole loop, not per iteration.
    const double cpuBefore = cpuSeconds();
    for (auto _ : state) {
        bool asked = false;
        // A refusal from the service ends the run at once.
        move.ask(direction, [&](const QString& error) {
            if (!error.isEmpty())
                qFatal("the service refused the move: %s", qPrintable(error));
            asked = true;
        });
        // Waits up to an hour for the move to finish or fail.
        vq::test::waitUntil([&] { return finished || move.state() == moving::ShopMove::State::Failed; }, 3600 * 1000);
        if (!finished)
            qFatal("the move failed");
    }
    state.counters["cpu_s"] = cpuSeconds() - cpuBefore;
    state.counters["records"] = double(total);
    // Resident memory is read after the move, as the size the process grew to.
    state.counters["resident_MB"] = double(vq::bench::residentKb()) / 1024;
}

void BM_MoveUp(benchmark::State& state)
{
    World& w = world();
    runMove(state, *w.first, moving::Direction::Up);
}
BENCHMARK(BM_MoveUp)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_MoveDown(benchmark::State& state)
{
    World& w = world();
    runMove(state, *w.second, moving::Direction::Down);
    // Counts what arrived in the second database, to show the move brought the sales and photos
    // down.
    state.counters["sales"] = double(w.second->forBusiness(w.shop).count(Table::Sales));
    state.counters["photos"] = double(w.second->forBusiness(w.shop).count(Table::LocalImages));
}
BENCHMARK(BM_MoveDown)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The sales option is read before benchmark::Initialize parses the other arguments, and
    // recorded in the report's context.
    g_sales = vq::bench::takeSalesOption(argc, argv, g_sales);
    benchmark::AddCustomContext("sales", std::to_string(g_sales));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
