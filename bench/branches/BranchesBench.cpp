// Branch figures on the device: writing a pull of 10 000 products with their stock at
// 10 branches (100 000 branch rows) and a branch price each, page by page as the sync
// loop writes them (goal: stored under 3 s); and the quantity map of one branch of a
// shop with 50 000 products at 5 branches (goal: under 200 ms).
//
// Files go to $VQ_BENCH_DIR, else the system temporary folder.

#include "BranchStock.h"
#include "LocalDatabase.h"
#include "PullWriter.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace vq;

namespace {

// Times two branch paths on new temporary databases: storing the pages of a first pull through
// writePulledPage, and reading one branch's quantity map out of 250 000 stored branch-stock rows.
// pullPages builds every page before timing starts. It fills them with products, then branch
// stock, then branch prices, and cuts a page every kPageSize records. Opening and removing the
// database happen with timing paused.
const QString kShop = QStringLiteral("bench-shop");
constexpr int kPageSize = 2000; // the largest page the service hands out

QString productId(int i)
{
    // Pads the number to 12 digits so the id keeps the UUID shape, e.g. 7 gives ...-000000000007.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

QString branchId(int b)
{
    return QStringLiteral("b0000000-0000-4000-8000-%1").arg(b, 12, 10, QLatin1Char('0'));
}

QJsonObject product(int i)
{
    return { { "id", productId(i) }, { "businessId", kShop }, { "name", QStringLiteral("Product %1").arg(i) },
        { "sku", QStringLiteral("SKU-%1").arg(i) },
        { "barcode", QStringLiteral("2%1").arg(i, 12, 10, QLatin1Char('0')) }, { "category", "Provisions" },
        { "unit", "piece" }, { "costPrice", "4.00" }, { "sellingPrice", "6.00" }, { "lowestPrice", QJsonValue::Null },
        { "quantityInStock", "100" }, { "lowStockThreshold", "5" }, { "isLowStock", false },
        { "priceTiers", QJsonArray {} }, { "setParts", QJsonArray {} }, { "createdAt", "2026-01-01T00:00:00.000Z" },
        { "updatedAt", "2026-01-01T00:00:00.000Z" } };
}

std::unique_ptr<QTemporaryDir> makeDir()
{
    const QString folder = qEnvironmentVariable("VQ_BENCH_DIR");
    // QTemporaryDir replaces XXXXXX with a unique name, so runs never share a folder.
    return std::make_unique<QTemporaryDir>(
        (folder.isEmpty() ? QDir::tempPath() : folder) + "/vq-branches-bench-XXXXXX");
}

// The pages of a first pull: products, then branch stock, then branch prices.
QList<QJsonObject> pullPages(int products, int branches)
{
    QList<QJsonObject> pages;
    QHash<QString, QJsonArray> lists;
    // The count spans all kinds, so a page boundary may fall mid-kind. With 10 000 products at 10
    // branches that gives 5 product pages, 50 stock pages and 5 price pages, 60 in all.
    int inPage = 0;
    const auto flush = [&] {
        QJsonObject page { { "syncedAt", "2026-12-14T06:00:00.000Z" } };
        for (auto it = lists.begin(); it != lists.end(); ++it)
            page.insert(it.key(), it.value());
        pages.append(page);
        // Emptied so the next page holds only records added after this flush.
        lists.clear();
        inPage = 0;
    };
    const auto add = [&](const char* kind, const QJsonObject& record) {
        lists[QLatin1String(kind)].append(record);
        if (++inPage == kPageSize)
            flush();
    };
    for (int i = 0; i < products; ++i)
        add("products", product(i));
    for (int b = 0; b < branches; ++b)
        for (int i = 0; i < products; ++i)
            add("branchStock",
                { { "branchId", branchId(b) }, { "productId", productId(i) }, { "quantityInStock", "10" } });
    for (int i = 0; i < products; ++i)
        add("branchPrices",
            { { "branchId", branchId(i % branches) }, { "productId", productId(i) }, { "sellingPrice", "6.50" },
                { "costPrice", QJsonValue::Null }, { "lowestPrice", QJsonValue::Null },
                { "priceTiers", QJsonValue::Null }, { "updatedAt", "2026-12-01T00:00:00.000Z" } });
    // Sends the partial last page. With the counts above nothing is left, since every total is a
    // multiple of 2000.
    if (inPage > 0)
        flush();
    return pages;
}

void BM_StorePullOfTenThousandProductsAtTenBranches(benchmark::State& state)
{
    const QList<QJsonObject> pages = pullPages(10000, 10);
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = makeDir();
        auto db = LocalDatabase::open(dir->filePath("tillharbour")).take();
        state.ResumeTiming();
        for (qsizetype i = 0; i < pages.size(); ++i)
            sync::writePulledPage(*db, kShop, pages[i], i + 1 == pages.size());
        state.PauseTiming();
        // The database is released before its folder is removed, and both happen outside the timed
        // part.
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["pages"] = double(pages.size());
}
BENCHMARK(BM_StorePullOfTenThousandProductsAtTenBranches)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_QuantityMapOfABranchWithFiftyThousandProducts(benchmark::State& state)
{
    auto dir = makeDir();
    auto db = LocalDatabase::open(dir->filePath("tillharbour")).take();
    db->transaction([&](LocalDatabase::Tx& tx) {
        QList<QJsonObject> rows;
        for (int b = 0; b < 5; ++b)
            for (int i = 0; i < 50000; ++i)
                rows.append({ { "branchId", branchId(b) }, { "productId", productId(i) }, { "businessId", kShop },
                    { "quantityInStock", QString::number(i % 97) } });
        // All 250 000 rows, 5 branches of 50 000, go in with one transaction before timing begins.
        tx.putMany(Table::BranchStock, rows);
    });
    qsizetype size = 0;
    for (auto _ : state) {
        const auto map = catalogue::branchQuantities(*db, kShop, branchId(2));
        // An empty result counts as 0. Otherwise branch 2 is expected to give 50 000 entries.
        size = map ? map->size() : 0;
        benchmark::DoNotOptimize(size);
    }
    state.counters["products"] = double(size);
}
BENCHMARK(BM_QuantityMapOfABranchWithFiftyThousandProducts)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
