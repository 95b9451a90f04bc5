// Stock counts and stock alerts on a shop with many products.
//
// Counts (10 000 products by default): one keystroke of the count's search, as the page
// runs it (the filter and the table's reset), for a text typed letter by letter, a
// scanned barcode and clearing the box; opening the page (products and stored count).
//
// Alerts (50 000 products by default): the watcher's new list after a sale (one product
// noted), after a pulled page (500 noted), after a first pull (every product noted in
// one page), and starting over on a change of person or branch (beside reading every
// product record, which it cannot go below). Starting over reads the shop on a worker
// connection: the CPU column of those is the GUI thread's share, the `ProcessCPU`
// variants count every thread, and the real time is how long until the new list shows.
//
//   bench_stock
//   bench_stock --products=N   N products for the alerts (the count keeps 10 000)

#include "AlertWatcher.h"
#include "AuthStore.h"
#include "DeviceRecords.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "Product.h"
#include "ProductCount.h"
#include "ProductRules.h"
#include "Session.h"
#include "StockCountPage.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace vq;
using namespace vq::stock;

namespace {

int kAlertProducts = 50000;
constexpr int kCountProducts = 10000;
const QString kShop = QStringLiteral("shop");

const char* const kWords[] = { "Milo", "Peak", "Gino", "Frytol", "Rice", "Sugar", "Milk", "Tomato", "Sardine", "Soap",
    "Omo", "Key", "Voltic", "Coke", "Malt", "Bread", "Indomie", "Ideal" };

Session owner()
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.user = { { "id", "u-owner" }, { "businessId", kShop }, { "name", "Ama" }, { "role", "owner" } };
    s.business = { { "id", kShop }, { "name", "Bench shop" }, { "mode", "local" } };
    return s;
}

// A shop of `count` products, one in eight low or out, in its own database.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<KeyValueStore> storage;
    QObject owner;
    AuthStore* auth = nullptr;
    QStringList ids;
    QString barcode;

    explicit Shop(int count)
    {
        db = LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
        storage = std::make_unique<KeyValueStore>(dir.filePath(QStringLiteral("settings.ini")));
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (int i = 0; i < count; ++i) {
                catalogue::Product p;
                p.id = catalogue::newId();
                p.businessId = kShop;
                p.name = QStringLiteral("%1 %2 %3g")
                             .arg(QLatin1String(kWords[i % 18]), QLatin1String(kWords[(i / 18) % 18]))
                             .arg(50 + i % 950);
                p.sku = QStringLiteral("SKU-%1").arg(i, 6, 10, QLatin1Char('0'));
                p.barcode = catalogue::generateBarcode();
                p.costPrice = Decimal(5 + i % 40);
                p.sellingPrice = Decimal(8 + i % 40);
                p.quantityInStock = Decimal(i % 8 == 0 ? i % 3 : 100 + i % 50);
                p.lowStockThreshold = Decimal(10);
                p.createdAt = catalogue::isoTime(QDateTime::fromSecsSinceEpoch(1767225600 + i));
                p.updatedAt = p.createdAt;
                tx.put(Table::Products, p.toJson());
                ids << p.id;
                if (i == count / 2)
                    barcode = p.barcode;
            }
        });
        auth = new AuthStore(&owner);
        auth->sessionRestored(vq::Session(::owner()));
    }
};

Shop& countShop()
{
    static Shop shop(kCountProducts);
    return shop;
}

Shop& alertShop()
{
    static Shop shop(kAlertProducts);
    return shop;
}

StockEnv countEnv()
{
    Shop& shop = countShop();
    StockEnv env;
    env.database = shop.db.get();
    env.auth = shop.auth;
    env.storage = shop.storage.get();
    return env;
}

void BM_CountPageOpen(benchmark::State& state)
{
    const StockEnv env = countEnv();
    for (auto _ : state) {
        StockCountPage page(env);
        benchmark::DoNotOptimize(page.rowCount());
    }
}
BENCHMARK(BM_CountPageOpen)->Unit(benchmark::kMillisecond);

// One iteration is one keystroke: the text typed letter by letter, then the box cleared
// (every product shown again), over and over.
void BM_CountSearchKeystroke(benchmark::State& state, const char* typed)
{
    StockCountPage page(countEnv());
    const QString text = QString::fromLatin1(typed);
    QStringList keystrokes;
    for (qsizetype i = 1; i <= text.size(); ++i)
        keystrokes << text.left(i);
    keystrokes << QString();
    qsizetype next = 0;
    for (auto _ : state) {
        page.setSearch(keystrokes[next]);
        next = (next + 1) % keystrokes.size();
        benchmark::DoNotOptimize(page.rowCount());
    }
}
BENCHMARK_CAPTURE(BM_CountSearchKeystroke, name, "sardine milo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountSearchKeystroke, sku, "sku-0049")->Unit(benchmark::kMillisecond);

// A scanner types the whole barcode in one go, then Enter.
void BM_CountSearchScannedBarcode(benchmark::State& state)
{
    StockCountPage page(countEnv());
    const QString code = countShop().barcode;
    for (auto _ : state) {
        page.setSearch(code);
        benchmark::DoNotOptimize(page.rowCount());
        page.setSearch(QString());
    }
}
BENCHMARK(BM_CountSearchScannedBarcode)->Unit(benchmark::kMillisecond);

// ---- Alerts ---------------------------------------------------------------------------------

struct Watching {
    std::unique_ptr<AlertWatcher> watcher;
    Watching()
    {
        Shop& shop = alertShop();
        AlertWatcher::Services s;
        s.database = shop.db.get();
        s.auth = shop.auth;
        s.storage = shop.storage.get();
        watcher = std::make_unique<AlertWatcher>(s);
    }
};

Watching& watching()
{
    static Watching w;
    return w;
}

// Until the watcher's start over on its worker has answered.
void untilLoaded(AlertWatcher& watcher)
{
    if (!watcher.loading())
        return;
    QEventLoop loop;
    QObject::connect(&watcher, &AlertWatcher::loaded, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_AlertsAfterNotes(benchmark::State& state)
{
    AlertWatcher& watcher = *watching().watcher;
    const QStringList& ids = alertShop().ids;
    const QStringList noted = ids.mid(0, std::min<qsizetype>(state.range(0), ids.size()));
    for (auto _ : state) {
        catalogue::ProductChangeNotes::notify(kShop, noted);
        watcher.flush();
        untilLoaded(watcher);
        benchmark::DoNotOptimize(watcher.alerts().size());
    }
    state.counters["alerts"] = double(watcher.alerts().size());
}
BENCHMARK(BM_AlertsAfterNotes)->Arg(1)->Arg(500)->Arg(1 << 30)->ArgName("noted")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertsAfterNotes)
    ->Arg(1 << 30)
    ->ArgName("noted")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_AlertsStartOver(benchmark::State& state)
{
    AlertWatcher& watcher = *watching().watcher;
    for (auto _ : state) {
        watcher.reload();
        untilLoaded(watcher);
        benchmark::DoNotOptimize(watcher.alerts().size());
    }
    state.counters["alerts"] = double(watcher.alerts().size());
}
BENCHMARK(BM_AlertsStartOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertsStartOver)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// A pull writing page after page: ten requests to start over while one runs are one more
// run, not ten.
void BM_AlertsStartOverTenTimesAtOnce(benchmark::State& state)
{
    AlertWatcher& watcher = *watching().watcher;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i)
            watcher.reload();
        untilLoaded(watcher);
        benchmark::DoNotOptimize(watcher.alerts().size());
    }
}
BENCHMARK(BM_AlertsStartOverTenTimesAtOnce)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// What starting over cannot go below: reading every product record of the shop.
void BM_ReadEveryProduct(benchmark::State& state)
{
    const auto shop = alertShop().db->forBusiness(kShop);
    for (auto _ : state) {
        qsizetype read = 0;
        shop.each(Table::Products, [&](const QJsonObject& record) { read += record.size(); });
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadEveryProduct)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    kAlertProducts = bench::takeProductCount(argc, argv, kAlertProducts, 10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
