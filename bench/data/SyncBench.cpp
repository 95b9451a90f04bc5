// Synchronisation figures on loopback: pushing 10 000 queued entries (with the longest
// pause of the GUI thread while it runs, and the longest single event it handled, in
// processor and in wall time; the same pause with nothing running reads the machine's
// own load), the first pull of 50 000 products and 100 000
// sales (time and resident memory of the device), an idle cycle, and `has recent
// pending` over a 10 000-entry outbox.
//
// The service here is a small in-process HTTP server that accepts every record and
// hands out prepared pages, so the figures are the device's own work: reading and
// cutting the outbox, encoding, deleting accepted entries, writing pulled pages.
// Files go to $VQ_BENCH_DIR, else the system temporary folder.

#include "Resident.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "LocalDatabase.h"
#include "Outbox.h"
#include "PullWriter.h"
#include "SyncLoop.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

using namespace vq;

namespace {

// The GUI thread's own work per event, in CPU time: on a loaded machine the gap between
// timer ticks also counts the time the system gave other programs, which no change to
// the cycle can remove. Both figures are reported; the CPU figure names the culprit.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        const qint64 before = threadCpuNs();
        QElapsedTimer wall;
        wall.start();
        const char* type = receiver->metaObject()->className();
        const int kind = int(event->type());
        const bool handled = QCoreApplication::notify(receiver, event);
        const qint64 spent = threadCpuNs() - before;
        if (wall.nsecsElapsed() > s_longestWallNs) {
            s_longestWallNs = wall.nsecsElapsed();
            s_longestWallWhat = QStringLiteral("%1 event %2").arg(QLatin1String(type)).arg(kind);
        }
        if (spent > s_longestNs) {
            s_longestNs = spent;
            s_longestWhat = QStringLiteral("%1 event %2").arg(QLatin1String(type)).arg(kind);
        }
        return handled;
    }

    static qint64 threadCpuNs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    static void resetLongest()
    {
        s_longestNs = 0;
        s_longestWhat.clear();
        s_longestWallNs = 0;
        s_longestWallWhat.clear();
    }
    static inline qint64 s_longestNs = 0;
    static inline qint64 s_longestWallNs = 0;
    static inline QString s_longestWallWhat;
    static inline QString s_longestWhat;
};

QString benchFolder()
{
    const QString folder = qEnvironmentVariable("VQ_BENCH_DIR");
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

// Accepts every pushed record; serves `pages` in turn on GET /sync, then an empty page.
class BenchService {
public:
    BenchService()
    {
        m_server.Post("/sync", [](const httplib::Request& request, httplib::Response& response) {
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
            QJsonArray results;
            for (const QJsonValue& record : body.value("records").toArray())
                results.append(QJsonObject { { "outboxId", record.toObject().value("outboxId") }, { "success", true } });
            response.set_content(
                QJsonDocument(QJsonObject { { "results", results } }).toJson(QJsonDocument::Compact).toStdString(),
                "application/json");
        });
        m_server.Get("/sync", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            std::string body = R"({"syncedAt":"2026-12-13T12:00:00.000Z"})";
            if (m_next < m_pages.size())
                body = m_pages[m_next++];
            response.set_content(body, "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BenchService()
    {
        m_server.stop();
        m_thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    void setPages(std::vector<std::string> pages)
    {
        std::lock_guard lock(m_mutex);
        m_pages = std::move(pages);
        m_next = 0;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_pages;
    size_t m_next = 0;
};

struct Device {
    Device()
        : dir(benchFolder() + "/vq-sync-bench-XXXXXX")
    {
        db = LocalDatabase::open(dir.filePath("tillharbour")).take();
        auth = std::make_unique<AuthStore>(nullptr);
        Session s;
        s.accessToken = QStringLiteral("token");
        s.refreshToken = QStringLiteral("refresh");
        s.user = { { "id", "u1" }, { "businessId", "b1" }, { "name", "Esi" }, { "role", "owner" } };
        s.business = { { "id", "b1" }, { "name", "Adom" }, { "mode", "cloud" } };
        auth->sessionRestored(s);
    }

    void queue(int count)
    {
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (int i = 0; i < count; ++i) {
                const QString id = QStringLiteral("s%1").arg(i);
                QJsonArray items { QJsonObject { { "id", id + "-1" }, { "productId", "p1" }, { "quantity", "2" },
                    { "unitPrice", "12.50" }, { "lineTotal", "25.00" }, { "stockMovementId", id + "-m1" } } };
                Outbox::queue(tx, i % 3 ? QStringLiteral("sale") : QStringLiteral("stockMovement"), id,
                    QStringLiteral("create"),
                    QJsonObject { { "items", items }, { "subtotal", "25.00" }, { "total", "25.00" },
                        { "paymentMethod", "cash" }, { "cashierId", "u1" }, { "productId", "p1" },
                        { "createdAt", "2026-12-13T10:00:00.000Z" } },
                    QStringLiteral("b1"), QStringLiteral("2026-12-13T10:%1:00.000Z").arg(i % 60, 2, 10, QChar('0')));
            }
        });
    }

    // Runs one cycle to its end; answers the longest gap between 5 ms ticks of the
    // event loop meanwhile.
    qint64 runCycle(BenchService& service)
    {
        QNetworkAccessManager network;
        CloudApi api(&network, auth.get(), service.base());
        sync::SyncStatus status;
        sync::SyncEnv env;
        env.database = db.get();
        env.api = &api;
        env.auth = auth.get();
        env.status = &status;
        bool done = false;
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.restart());
        });
        sinceTick.start();
        ticker.start();
        // The GUI thread sleeps between events as the program's does; a loop that spins
        // on processEvents would use up its own share of the processor and then wait for it.
        QEventLoop events;
        sync::SyncLoop loop(env); // the first cycle starts at once
        QObject::connect(&loop, &sync::SyncLoop::cycleFinished, [&](const sync::CycleResult&) {
            done = true;
            events.quit();
        });
        if (!done)
            events.exec();
        longest = std::max(longest, sinceTick.elapsed());
        return longest;
    }

    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<AuthStore> auth;
};

void BM_Push10kEntries(benchmark::State& state)
{
    BenchService service;
    qint64 worstGap = 0;
    TimedApplication::resetLongest();
    for (auto _ : state) {
        state.PauseTiming();
        Device device;
        device.queue(10000);
        state.ResumeTiming();
        worstGap = std::max(worstGap, device.runCycle(service));
        if (Outbox::pendingCount(device.db->reader(), "b1") != 0)
            state.SkipWithError("entries left in the outbox");
    }
    state.counters["longest_gui_pause_ms"] = double(worstGap);
    state.counters["longest_gui_event_cpu_ms"] = double(TimedApplication::s_longestNs) / 1e6;
    state.counters["longest_gui_event_wall_ms"] = double(TimedApplication::s_longestWallNs) / 1e6;
    std::fprintf(stderr, "longest GUI-thread event: %s (CPU), %s (wall)\n", qPrintable(TimedApplication::s_longestWhat),
        qPrintable(TimedApplication::s_longestWallWhat));
}
BENCHMARK(BM_Push10kEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same tick gaps with nothing running at all: what the machine's own load costs the
// GUI thread, to read the push's figure against.
void BM_QuietGuiGapsFor10s(benchmark::State& state)
{
    qint64 longest = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
        QEventLoop events;
        QTimer::singleShot(10000, &events, &QEventLoop::quit);
        events.exec();
    }
    state.counters["longest_gui_pause_ms"] = double(longest);
}
BENCHMARK(BM_QuietGuiGapsFor10s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::vector<std::string> firstPullPages(int products, int sales, int perPage)
{
    std::vector<std::string> pages;
    const QString filler = QStringLiteral("Ghana Milo 400g tin, carton of 24");
    int p = 0, s = 0;
    while (p < products || s < sales) {
        QJsonArray productList, saleList;
        for (int i = 0; i < perPage && p < products; ++i, ++p)
            productList.append(QJsonObject { { "id", QStringLiteral("p%1").arg(p) }, { "name", filler },
                { "sku", QStringLiteral("SKU%1").arg(p) }, { "barcode", QStringLiteral("6001%1").arg(p, 9, 10, QChar('0')) },
                { "sellingPrice", "12.50" }, { "costPrice", "9.00" }, { "quantityInStock", "40" }, { "unit", "piece" },
                { "createdAt", "2026-11-01T08:00:00.000Z" } });
        for (int i = 0; i < perPage && s < sales && p >= products; ++i, ++s) {
            const QString id = QStringLiteral("s%1").arg(s);
            saleList.append(QJsonObject { { "id", id }, { "cashierId", "u1" }, { "branchId", "br1" },
                { "taxBase", "21.30" }, { "taxTotal", "3.70" }, { "subtotal", "25.00" }, { "discount", "0.00" },
                { "total", "25.00" }, { "paymentMethod", "cash" }, { "status", "completed" },
                { "createdAt", "2026-12-01T10:00:00.000Z" }, { "syncedAt", "2026-12-01T10:00:01.000Z" },
                { "items",
                    QJsonArray { QJsonObject { { "id", id + "-1" }, { "productId", "p1" }, { "quantity", "2" },
                        { "unitPrice", "12.50" }, { "lineTotal", "25.00" } } } } });
        }
        QJsonObject page { { "products", productList }, { "sales", saleList },
            { "syncedAt", "2026-12-13T12:00:00.000Z" } };
        const bool last = p >= products && s >= sales;
        if (!last)
            page.insert("cursor", QString::number(pages.size() + 1));
        pages.push_back(QJsonDocument(page).toJson(QJsonDocument::Compact).toStdString());
    }
    return pages;
}

void BM_FirstPull50kProducts100kSales(benchmark::State& state)
{
    BenchService service;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        service.setPages(firstPullPages(50000, 100000, 1000));
        Device device;
        const long before = vq::bench::residentKb();
        state.ResumeTiming();
        device.runCycle(service);
        state.PauseTiming();
        peak = std::max(peak, vq::bench::residentKb() - before);
        if (device.db->forBusiness("b1").count(Table::Sales) != 100000)
            state.SkipWithError("sales missing after the pull");
        state.ResumeTiming();
    }
    state.counters["resident_growth_MB"] = double(peak) / 1024.0;
    state.counters["resident_total_MB"] = double(vq::bench::residentKb()) / 1024.0;
}
BENCHMARK(BM_FirstPull50kProducts100kSales)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_IdleCycle(benchmark::State& state)
{
    BenchService service;
    Device device;
    for (auto _ : state)
        device.runCycle(service);
}
BENCHMARK(BM_IdleCycle)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_HasRecentPendingOver10k(benchmark::State& state)
{
    Device device;
    device.queue(10000);
    const QDateTime now = QDateTime::fromString("2026-12-13T12:00:00.000Z", Qt::ISODateWithMs);
    // Nothing of the asked kind waits: the worst case scans what the index offers.
    for (auto _ : state)
        benchmark::DoNotOptimize(Outbox::hasRecentPending(device.db->reader(), "b1", { "customerPayment" }, now));
}
BENCHMARK(BM_HasRecentPendingOver10k)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
