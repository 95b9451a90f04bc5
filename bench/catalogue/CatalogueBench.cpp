// The catalogue with many products on the device: searching the list, finding a
// scanned code, opening the products page, an adjustment of a ten-part set, the product
// form's look-ups (opening it, the part picker, the SKU check, saving a set), opening a
// worker thread's connection, the stock log with ten movements per product, and reading
// every product for the photos and import pages.
//
//   bench_catalogue                     50 000 products
//   bench_catalogue --products=100000   any other count

#include "ActivityRecorder.h"
#include "CatalogueQueries.h"
#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "ProductCount.h"
#include "ProductRepository.h"
#include "ProductRules.h"
#include "Resident.h"
#include "StockAdjustments.h"

#include "WorkerConnection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

using namespace vq;
using namespace vq::catalogue;

namespace {

int kProducts = 50000;
const QString kShop = QStringLiteral("shop");

const char* const kWords[] = { "Milo", "Peak", "Gino", "Frytol", "Rice", "Sugar", "Milk", "Tomato", "Sardine", "Soap",
    "Omo", "Key", "Voltic", "Coke", "Malt", "Bread", "Indomie", "Ideal" };

struct World {
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<CatalogueQueries> queries;
    std::unique_ptr<activity::ActivityRecorder> activity;
    std::unique_ptr<StockAdjustments> adjustments;
    std::unique_ptr<ProductRepository> repository;
    QString lastBarcode;
    QString setId;

    World()
    {
        db = LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (int i = 0; i < kProducts; ++i) {
                Product p;
                p.id = newId();
                p.businessId = kShop;
                p.name = QStringLiteral("%1 %2 %3g")
                             .arg(QLatin1String(kWords[i % 18]), QLatin1String(kWords[(i / 18) % 18]))
                             .arg(50 + i % 950);
                p.sku = QStringLiteral("SKU-%1").arg(i, 6, 10, QLatin1Char('0'));
                p.barcode = generateBarcode();
                p.category = QLatin1String(kWords[i % 7]);
                p.costPrice = Decimal(5 + i % 40);
                p.sellingPrice = Decimal(8 + i % 40);
                p.quantityInStock = Decimal(100 + i % 50);
                p.lowStockThreshold = Decimal(10);
                p.priceTiers = { { Decimal(12), Decimal(7) } };
                p.createdAt = isoTime(QDateTime::fromSecsSinceEpoch(1767225600 + i));
                p.updatedAt = p.createdAt;
                if (i < 10)
                    partIds.append(p.id);
                if (i == kProducts - 1) {
                    p.setParts.clear();
                    for (int k = 0; k < 10; ++k)
                        p.setParts.append({ partIds.at(k), 1 + k % 3 });
                    setId = p.id;
                    p.quantityInStock = Decimal();
                }
                lastBarcode = p.barcode;
                tx.put(Table::Products, p.toJson());
            }
        });
        queries = std::make_unique<CatalogueQueries>(*db);
        activity = std::make_unique<activity::ActivityRecorder>(*db);
        adjustments = std::make_unique<StockAdjustments>(*db, activity.get());
        repository = std::make_unique<ProductRepository>(*db, ProductRepository::Options {});
        queries->searchPage(kShop, 1, 20, QStringLiteral("warm")); // prepares the statements
    }

    QStringList partIds;
};

World& world()
{
    static World w;
    return w;
}

void BM_SearchText(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        const ProductPage page = w.queries->searchPage(kShop, 1, 20, QStringLiteral("tomato 7"));
        benchmark::DoNotOptimize(page.total);
    }
}
BENCHMARK(BM_SearchText)->Unit(benchmark::kMillisecond);

void BM_FindByCode(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        auto found = w.queries->findByCode(kShop, w.lastBarcode);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindByCode)->Unit(benchmark::kMicrosecond);

// The first search after start, on services built afresh: what the GUI thread waits
// for when a person types into the products page's search box right after start.
void BM_FirstSearch(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        CatalogueQueries queries(*w.db);
        benchmark::DoNotOptimize(queries.searchPage(kShop, 1, 20, QStringLiteral("tomato 7")).total);
    }
}
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// The searches the text index answers least well: one or two characters (no trigram
// holds them) and a text nearly every product contains (every product's SKU starts so).
void BM_SearchHardTexts(benchmark::State& state, const char* text)
{
    World& w = world();
    for (auto _ : state) {
        const ProductPage page = w.queries->searchPage(kShop, 1, 20, QString::fromLatin1(text));
        benchmark::DoNotOptimize(page.total);
    }
}
BENCHMARK_CAPTURE(BM_SearchHardTexts, oneCharacter, "7")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchHardTexts, twoCharactersNoMatch, "zq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchHardTexts, everyProduct, "sku")->Unit(benchmark::kMillisecond);

// The last page of a search every product matches.
void BM_SearchLastPageOfEveryProduct(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        const ProductPage page = w.queries->searchPage(kShop, kProducts / 20, 20, QStringLiteral("sku"));
        benchmark::DoNotOptimize(page.items.size());
    }
}
BENCHMARK(BM_SearchLastPageOfEveryProduct)->Unit(benchmark::kMillisecond);

// The first search after a sync pull wrote 5 000 products (new names, so the index
// changes too), and the pull's own writing of them with the index kept by triggers.
void BM_FirstSearchAfterPull(benchmark::State& state)
{
    World& w = world();
    const QList<QJsonObject> stored
        = w.db->forBusiness(kShop).range(Table::Products, u"createdAt", KeyRange {}, Query { Order::Descending, 5000 });
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        QStringList ids;
        w.db->transaction([&](LocalDatabase::Tx& tx) {
            for (QJsonObject record : stored) {
                record.insert("name", QStringLiteral("Pulled %1 ").arg(round) + record.value("name").toString());
                tx.put(Table::Products, record);
                ids.append(record.value("id").toString());
            }
        });
        ProductChangeNotes::notify(kShop, ids);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            w.queries->searchPage(kShop, 1, 20, QStringLiteral("pulled %1 tomato").arg(round)).total);
    }
}
BENCHMARK(BM_FirstSearchAfterPull)->Unit(benchmark::kMillisecond)->Iterations(3);

// A sync pull's page of 500 products written in one transaction, renamed each time.
void BM_PullPageWrite500(benchmark::State& state)
{
    World& w = world();
    const QList<QJsonObject> stored
        = w.db->forBusiness(kShop).range(Table::Products, u"createdAt", KeyRange {}, Query { Order::Ascending, 500 });
    int round = 0;
    for (auto _ : state) {
        ++round;
        w.db->transaction([&](LocalDatabase::Tx& tx) {
            for (QJsonObject record : stored) {
                record.insert("name", QStringLiteral("Page %1 item").arg(round));
                tx.put(Table::Products, record);
            }
        });
    }
}
BENCHMARK(BM_PullPageWrite500)->Unit(benchmark::kMillisecond);

// Opening the products page the first time, on services built afresh.
void BM_ProductsPageColdLoad(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        CatalogueQueries queries(*w.db);
        ProductPage page = queries.searchPage(kShop, 1, 24, QString());
        page.items = queries.withSetStock(page.items, kShop, std::nullopt);
        benchmark::DoNotOptimize(page.items.size());
    }
}
BENCHMARK(BM_ProductsPageColdLoad)->Unit(benchmark::kMillisecond);

// Opening it again, or turning pages.
void BM_ProductsPageLoad(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        ProductPage page = w.queries->searchPage(kShop, 1, 24, QString());
        page.items = w.queries->withSetStock(page.items, kShop, std::nullopt);
        benchmark::DoNotOptimize(page.items.size());
    }
}
BENCHMARK(BM_ProductsPageLoad)->Unit(benchmark::kMillisecond);

// A restock of one ten-part set, end to end: the rule, the outbox entry, the activity
// entry, and the next search seeing the new stock.
void BM_AdjustTenPartSet(benchmark::State& state)
{
    World& w = world();
    AdjustmentInput in;
    in.productId = w.setId;
    in.type = QStringLiteral("restock");
    in.quantity = Decimal(1);
    in.direction = StockDirection::Increase;
    in.reason = QStringLiteral("Delivery");
    for (auto _ : state) {
        const QJsonObject movement = w.adjustments->record(kShop, QStringLiteral("u1"), in);
        benchmark::DoNotOptimize(movement);
        benchmark::DoNotOptimize(w.queries->searchPage(kShop, 1, 20, QStringLiteral("milo")).total);
    }
}
BENCHMARK(BM_AdjustTenPartSet)->Unit(benchmark::kMillisecond);

// Opening the product form to edit a product, on services built afresh: the categories
// it offers, the product its address names, and its set parts.
void BM_ProductFormOpen(benchmark::State& state)
{
    World& w = world();
    const auto set = w.queries->byId(kShop, w.setId);
    const QString slug = productSlug(*set);
    for (auto _ : state) {
        CatalogueQueries queries(*w.db);
        benchmark::DoNotOptimize(queries.categories(kShop).size());
        const auto found = queries.findBySlug(kShop, slug);
        if (!found || found->id != w.setId)
            state.SkipWithError("the slug did not name the set");
        QStringList parts;
        for (const SetPart& part : found->setParts)
            parts.append(part.productId);
        benchmark::DoNotOptimize(queries.byIds(kShop, parts).size());
    }
}
BENCHMARK(BM_ProductFormOpen)->Unit(benchmark::kMillisecond);

// A keystroke in the set editor's part search: a text one product in 18 holds, and one
// every product holds (every SKU starts so).
void BM_ProductFormPartSearch(benchmark::State& state, const char* text)
{
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.queries->partCandidates(kShop, QString::fromLatin1(text), {}, 8).size());
}
BENCHMARK_CAPTURE(BM_ProductFormPartSearch, oneIn18, "sardine")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProductFormPartSearch, everyProduct, "sku")->Unit(benchmark::kMillisecond);

// The SKU check the form runs on every change once the SKU was typed.
void BM_ProductFormSkuCheck(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.repository->skuTakenBy(kShop, QStringLiteral("sku-000777"), w.setId));
}
BENCHMARK(BM_ProductFormSkuCheck)->Unit(benchmark::kMicrosecond);

// Saving the ten-part set from the form: the set rules (no part is a set, the set is no
// other set's part), the record, its outbox entry and its activity entry.
void BM_ProductFormSaveSet(benchmark::State& state)
{
    World& w = world();
    const auto set = w.queries->byId(kShop, w.setId);
    ProductChanges changes;
    changes.setParts = set->setParts;
    int round = 0;
    for (auto _ : state) {
        changes.name = QStringLiteral("Gift box %1").arg(++round);
        benchmark::DoNotOptimize(w.repository->update(kShop, w.setId, changes, RecordingContext {}).name);
    }
}
BENCHMARK(BM_ProductFormSaveSet)->Unit(benchmark::kMillisecond);

// A worker thread's own connection to the file the program already opened (the till's
// list read, each batch of a sync push): no integrity check, and the text index is not
// counted again.
void BM_WorkerConnectionOpen(benchmark::State& state)
{
    World& w = world();
    LocalDatabase::Options options;
    options.checkIntegrity = false;
    for (auto _ : state) {
        auto opened = LocalDatabase::open(w.db->path(), options);
        if (!opened)
            state.SkipWithError("the second connection did not open");
        benchmark::DoNotOptimize(opened.ok());
    }
}
BENCHMARK(BM_WorkerConnectionOpen)->Unit(benchmark::kMillisecond);

// What the program holds with every product written and searched once.
void BM_ResidentWithProducts(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.queries->searchPage(kShop, 1, 20, QStringLiteral("milo")).total);
    state.counters["residentMB"] = double(bench::residentKb()) / 1024.0;
}
BENCHMARK(BM_ResidentWithProducts)->Unit(benchmark::kMillisecond)->Iterations(1);

// The stock log of a shop that sold for a while: ten movements per product, three a
// minute, written once for every benchmark below.
constexpr int kMovementsPerProduct = 10;

void writeMovements()
{
    static bool written = false;
    if (written)
        return;
    written = true;
    World& w = world();
    const QList<QJsonObject> products = w.db->forBusiness(kShop).all(Table::Products);
    const qint64 movements = qint64(products.size()) * kMovementsPerProduct;
    constexpr qint64 batch = 50000;
    for (qint64 from = 0; from < movements; from += batch) {
        w.db->transaction([&](LocalDatabase::Tx& tx) {
            for (qint64 i = from; i < std::min(movements, from + batch); ++i) {
                const QJsonObject& product = products.at(i % products.size());
                tx.put(Table::StockMovements,
                    QJsonObject { { "id", newId() }, { "productId", product.value("id") }, { "businessId", kShop },
                        { "type", i % 7 == 0 ? "restock" : "sale" }, { "quantityChange", i % 7 == 0 ? "12" : "-1" },
                        { "reason", i % 7 == 0 ? QJsonValue(QStringLiteral("Delivery %1").arg(i)) : QJsonValue() },
                        { "createdById", "u1" },
                        { "createdAt", isoTime(QDateTime::fromSecsSinceEpoch(1767225600 + i * 20)) },
                        { "branchId", QJsonValue() } });
            }
        });
    }
}

// The stock page opened: the first page of the whole log, on services built afresh.
void BM_StockLogFirstPage(benchmark::State& state)
{
    writeMovements();
    World& w = world();
    const SignedInUser me { QStringLiteral("u1"), QStringLiteral("Ama") };
    for (auto _ : state) {
        CatalogueQueries queries(*w.db);
        const MovementPage page = queries.movementPage(kShop, 1, 20, QString(), QString(), me);
        if (page.items.size() != 20 || page.items.first().value("productName").toString().isEmpty())
            state.SkipWithError("the first page is not full and named");
        benchmark::DoNotOptimize(page.total);
    }
    state.counters["movements"] = double(w.db->forBusiness(kShop).count(Table::StockMovements));
}
BENCHMARK(BM_StockLogFirstPage)->Unit(benchmark::kMillisecond);

// A page deep in the log, and the first page of one day.
void BM_StockLogPage(benchmark::State& state, int page, bool oneDay)
{
    writeMovements();
    World& w = world();
    const QString day = oneDay ? QStringLiteral("2026-01-20") : QString();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.queries->movementPage(kShop, page, 20, QString(), day, {}).total);
}
BENCHMARK_CAPTURE(BM_StockLogPage, page500, 500, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StockLogPage, oneDay, 1, true)->Unit(benchmark::kMillisecond);

// A search of the log looks at every movement: a product name, and a reason.
void BM_StockLogSearch(benchmark::State& state, const char* text)
{
    writeMovements();
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.queries->movementPage(kShop, 1, 20, QString::fromLatin1(text), QString(), {}).total);
}
BENCHMARK_CAPTURE(BM_StockLogSearch, product, "sardine")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_StockLogSearch, reason, "delivery 7")->Unit(benchmark::kMillisecond)->Iterations(2);

// The same search as the stock page runs it: on a worker connection, the answer taken on
// this (the GUI) thread. The CPU column is the GUI thread's share; real time is how long
// until the rows show.
void BM_StockLogSearchBesideTheGuiThread(benchmark::State& state, const char* text)
{
    writeMovements();
    World& w = world();
    WorkerConnection worker(w.db->path());
    const QString search = QString::fromLatin1(text);
    for (auto _ : state) {
        QEventLoop loop;
        qint64 total = -1;
        worker.run<MovementPage>(
            &loop,
            [search](LocalDatabase& database) {
                return CatalogueQueries(database).movementPage(kShop, 1, 20, search, QString(), {});
            },
            [&](WorkerAnswer<MovementPage> answer) {
                total = answer.value ? answer.value->total : -1;
                loop.quit();
            });
        loop.exec();
        if (total < 0)
            state.SkipWithError("the worker did not answer");
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK_CAPTURE(BM_StockLogSearchBesideTheGuiThread, product, "sardine")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_StockLogSearchBesideTheGuiThread, reason, "delivery 7")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Every product of the shop, as the photos and import pages compare against (read on a
// worker thread's connection in the program).
void BM_AllProducts(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.queries->allProducts(kShop).size());
}
BENCHMARK(BM_AllProducts)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kProducts = bench::takeProductCount(argc, argv, kProducts, 11);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
