// The till under a busy shop's load: 50 000 products and 100 000 past sales on the device.
//
//   bench_till                      the database in a temporary folder on the disk
//   bench_till --products=100000    another number of products
//   VQ_BENCH_TMPFS=/dev/shm bench_till   ... and a copy on a RAM disk, where a flush costs
//                                         nothing, for the completeSale comparison
//
// Goals: a scan from Enter to the cart line under 2 ms, a recompute of a 100-line cart
// under 1 ms, completeSale of 10 lines under 10 ms with synchronous=FULL.

#include "ProductCount.h"
#include "Resident.h"
#include "TillShopProducts.h"
#include "AuthStore.h"
#include "DeviceRecords.h"
#include "CartView.h"
#include "LocalDatabase.h"
#include "Product.h"
#include "SaleCompletion.h"
#include "Session.h"
#include "TillModel.h"
#include "TillProducts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

using namespace vq;
using namespace vq::till;

namespace {

int kProducts = 50'000;
constexpr int kPastSales = 100'000;
const QString kBusiness = QStringLiteral("b1");

using bench::barcodeOf;
using bench::productId;
QJsonObject productRecord(int i) { return bench::productRecord(i, kBusiness); }

// A shop built once per run: its products and a year of sales with their items and
// movements.
struct Shop {
    QTemporaryDir diskDir { QDir::currentPath() + QStringLiteral("/bench-till-XXXXXX") };
    std::unique_ptr<QTemporaryDir> ramDir;
    QString diskPath;
    QString ramPath;

    Shop()
    {
        diskPath = diskDir.filePath(QStringLiteral("tillharbour"));
        auto db = LocalDatabase::open(diskPath).take();
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (int i = 0; i < kProducts; ++i)
                tx.put(Table::Products, productRecord(i));
        });
        const int batch = 10'000;
        for (int start = 0; start < kPastSales; start += batch) {
            db->transaction([&](LocalDatabase::Tx& tx) {
                for (int s = start; s < start + batch; ++s) {
                    const QString saleId
                        = QStringLiteral("5a1e0000-0000-4000-8000-%1").arg(s, 12, 10, QLatin1Char('0'));
                    const QString at = QStringLiteral("2025-%1-%2T10:00:00.000Z")
                                           .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                           .arg(1 + s % 28, 2, 10, QLatin1Char('0'));
                    tx.put(Table::Sales,
                        QJsonObject { { "id", saleId }, { "businessId", kBusiness }, { "cashierId", "u1" },
                            { "createdAt", at }, { "total", "20.00" }, { "status", "completed" } });
                    for (int k = 0; k < 2; ++k) {
                        const QString product = productId((s * 2 + k) % kProducts);
                        tx.put(Table::SaleItems,
                            QJsonObject { { "id", saleId + QStringLiteral("-%1").arg(k) }, { "saleId", saleId },
                                { "productId", product }, { "quantity", "1" }, { "unitPriceAtSale", "10.00" },
                                { "lineTotal", "10.00" } });
                        tx.put(Table::StockMovements,
                            QJsonObject { { "id", saleId + QStringLiteral("-m%1").arg(k) }, { "businessId", kBusiness },
                                { "productId", product }, { "type", "sale" }, { "quantityChange", "-1" },
                                { "createdAt", at } });
                    }
                }
            });
        }
        db.reset();
        if (const QByteArray ram = qgetenv("VQ_BENCH_TMPFS"); !ram.isEmpty()) {
            ramDir
                = std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(ram) + QStringLiteral("/bench-till-XXXXXX"));
            ramPath = ramDir->filePath(QStringLiteral("tillharbour"));
            QFile::copy(diskPath, ramPath);
        }
    }
};

Shop& shop()
{
    static Shop instance;
    return instance;
}

Session cashierSession()
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.user = { { "id", "u1" }, { "businessId", kBusiness }, { "name", "Kofi" }, { "role", "cashier" } };
    TaxSettings tax = defaultTaxSettings();
    tax.enabled = true;
    s.business = { { "id", kBusiness }, { "name", "Adom Provisions" }, { "mode", "local" }, { "tax", tax.toJson() } };
    return s;
}

// What opening the till needs: the disk database and a signed-in cashier.
struct TillWorld {
    std::unique_ptr<LocalDatabase> db = LocalDatabase::open(shop().diskPath).take();
    QObject parent;
    AuthStore* auth = new AuthStore(&parent);

    TillWorld() { auth->sessionRestored(cashierSession()); }

    // The till as the program builds it.
    TillModel* openTill()
    {
        TillModel::Services services;
        services.database = db.get();
        services.auth = auth;
        return new TillModel(std::move(services), &parent);
    }
};

// The till with its list in, over the disk database.
struct Counter : TillWorld {
    TillModel* till = openTill();

    Counter() { waitForProducts(*till); }

    static void waitForProducts(const TillModel& till)
    {
        while (till.productsLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
};

// The till opening on the shop: what the GUI thread spends before it can take the next
// key (the list itself is read on another thread).
void BM_TillOpensGuiThread(benchmark::State& state)
{
    TillWorld world;
    for (auto _ : state) {
        auto* till = world.openTill();
        state.PauseTiming();
        Counter::waitForProducts(*till);
        delete till;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TillOpensGuiThread)->Unit(benchmark::kMillisecond)->Iterations(3);

// From opening to the list ready for selling, on the reading thread.
void BM_TillListReady(benchmark::State& state)
{
    TillWorld world;
    for (auto _ : state) {
        auto* till = world.openTill();
        Counter::waitForProducts(*till);
        state.PauseTiming();
        delete till;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TillListReady)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first key typed while the list is still being read: the till answers at once.
void BM_FirstKeyWhileReading(benchmark::State& state)
{
    TillWorld world;
    for (auto _ : state) {
        state.PauseTiming();
        auto* till = world.openTill();
        state.ResumeTiming();
        till->setSearchText(QStringLiteral("mil"));
        state.PauseTiming();
        Counter::waitForProducts(*till);
        delete till;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstKeyWhileReading)->Unit(benchmark::kMicrosecond)->Iterations(3);

// The first search once the list is in: a text few products hold, so the whole list is
// looked through.
void BM_SearchKeystrokeWholeList(benchmark::State& state)
{
    Counter counter;
    bool flip = false;
    for (auto _ : state) {
        counter.till->setSearchText(flip ? QStringLiteral("item 4999") : QStringLiteral("item 4998"));
        benchmark::DoNotOptimize(counter.till->gridEmpty());
        flip = !flip;
    }
}
BENCHMARK(BM_SearchKeystrokeWholeList)->Unit(benchmark::kMicrosecond);

// A sync pull wrote 5 000 products: what the GUI thread spends on the note before it takes
// the next key (the list is read again on another thread).
void BM_TillAfterPullGuiThread(benchmark::State& state)
{
    Counter counter;
    QStringList ids;
    for (int i = 0; i < 5000; ++i)
        ids.append(productId(i * 7 % kProducts));
    for (auto _ : state) {
        catalogue::ProductChangeNotes::notify(kBusiness, ids);
        QCoreApplication::processEvents(); // the note's turn on the event loop
        state.PauseTiming();
        Counter::waitForProducts(*counter.till);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TillAfterPullGuiThread)->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory of this process with the till's list and the catalogue's page read
// (the shop's records were written by a connection that is closed by now).
void BM_ResidentMemoryTillLoaded(benchmark::State& state)
{
    Counter counter;
    for (auto _ : state)
        benchmark::DoNotOptimize(counter.till->tillProducts().size());
    // What building the shop left free in the heap is handed back first, so that the
    // figure is what the till holds.
    malloc_trim(0);
    state.counters["rss_MB"] = double(vq::bench::residentKb()) / 1024.0;
}
BENCHMARK(BM_ResidentMemoryTillLoaded)->Iterations(1);

// The scanner has typed the code; Enter finds the product, adds the line, recomputes the
// cart and clears the search box (the grid goes back to every product).
void BM_ScanEnterToCartLine(benchmark::State& state)
{
    Counter counter;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int product = (n++ * 7919) % kProducts;
        counter.till->setSearchText(barcodeOf(product));
        state.ResumeTiming();
        counter.till->addFromSearch();
        state.PauseTiming();
        if (counter.till->store().state().lines.size() != 1)
            state.SkipWithError("the scan did not add a line");
        counter.till->remove(productId(product));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScanEnterToCartLine)->Unit(benchmark::kMicrosecond);

// The whole scan as the scanner sends it: 13 key presses into the search box (each one
// searching the list) and Enter.
void BM_ScanTypedAndEntered(benchmark::State& state)
{
    Counter counter;
    int n = 0;
    for (auto _ : state) {
        const int product = (n++ * 7919) % kProducts;
        const QString code = barcodeOf(product);
        for (qsizetype i = 1; i <= code.size(); ++i)
            counter.till->setSearchText(code.left(i));
        counter.till->addFromSearch();
        state.PauseTiming();
        counter.till->remove(productId(product));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScanTypedAndEntered)->Unit(benchmark::kMicrosecond);

// Every total, tax row, note and refusal of a 100-line cart worked out again.
void BM_CartRecompute100Lines(benchmark::State& state)
{
    QList<QJsonObject> records;
    for (int i = 0; i < kProducts; ++i)
        records.append(productRecord(i));
    TillProducts products;
    products.build(records, {}, {}, {});
    CartState cart;
    for (int i = 0; i < 100; ++i) {
        const TillProduct& product = *products.byId(productId(i * 37));
        lineAdded(cart, product);
        lineQuantityChanged(cart, product.id, Decimal(1 + i % 13));
        if (i % 3 == 0)
            lineDiscountPercentChanged(cart, product.id, QStringLiteral("7.5"));
    }
    const access::Access access = access::buildAccess(access::kOwnerRole, nullptr);
    CartContext context;
    context.access = &access;
    context.business = BusinessRules::fromBusiness(cashierSession().business);
    context.products = &products;
    for (auto _ : state) {
        CartView view = deriveCart(cart, context);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_CartRecompute100Lines)->Unit(benchmark::kMicrosecond);

// The same through the screen model: one "+" on a 100-line cart, with the line rows and
// tax rows handed to the screen.
void BM_CartChangeOnScreen100Lines(benchmark::State& state)
{
    Counter counter;
    for (int i = 0; i < 100; ++i) {
        counter.till->addProduct(productId(i * 37));
        if (i % 3 == 0)
            counter.till->setLineDiscount(productId(i * 37), QStringLiteral("7.5"));
    }
    bool up = true;
    for (auto _ : state) {
        if (up)
            counter.till->increase(productId(0));
        else
            counter.till->decrease(productId(0));
        up = !up;
    }
}
BENCHMARK(BM_CartChangeOnScreen100Lines)->Unit(benchmark::kMicrosecond);

SaleRequest tenLines()
{
    SaleRequest request;
    request.businessId = kBusiness;
    request.cashierId = QStringLiteral("u1");
    request.tax = defaultTaxSettings();
    request.tax.enabled = true;
    Decimal subtotal;
    for (int i = 0; i < 10; ++i) {
        const int at = i * 4999 + 1;
        SaleRequestItem item;
        item.productId = productId(at);
        item.quantity = Decimal(2);
        item.unit = at % 11 == 0 ? QStringLiteral("carton") : QStringLiteral("piece");
        item.unitPriceAtSale = Decimal::fromString(std::string_view("10.00"));
        item.lineTotal = Decimal::fromString(std::string_view("20.00"));
        subtotal += item.lineTotal;
        request.items.append(item);
    }
    request.subtotal = subtotal;
    request.discount = Decimal().roundMoney();
    request.total = subtotal;
    return request;
}

void completeSales(benchmark::State& state, const QString& path)
{
    auto db = LocalDatabase::open(path).take();
    const SaleRequest request = tenLines();
    for (auto _ : state) {
        CompletedSale sale = completeSale(*db, request);
        benchmark::DoNotOptimize(sale);
    }
}

// synchronous=FULL on the disk: the commit waits for the flush.
void BM_CompleteSale10LinesDisk(benchmark::State& state)
{
    completeSales(state, shop().diskPath);
}
BENCHMARK(BM_CompleteSale10LinesDisk)->Unit(benchmark::kMicrosecond);

// The same on a RAM disk, where the flush returns at once: the difference is the flush.
void BM_CompleteSale10LinesRamDisk(benchmark::State& state)
{
    if (shop().ramPath.isEmpty()) {
        state.SkipWithError("set VQ_BENCH_TMPFS to a RAM disk folder (e.g. /dev/shm) to compare");
        return;
    }
    completeSales(state, shop().ramPath);
}
BENCHMARK(BM_CompleteSale10LinesRamDisk)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kProducts = bench::takeProductCount(argc, argv, kProducts, 50'000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    shop(); // built before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
