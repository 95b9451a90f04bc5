// The till's product list alone, without the screen model: reading it from the device,
// the grid's search as a scanner types a code key by key, and the resident memory the list
// takes. Links only the till's rules, so it builds in minutes where bench_till needs the
// whole program's libraries.
//
//   bench_till_products                     50 000 products
//   bench_till_products --products=100000   another number

#include "ProductCount.h"
#include "Resident.h"
#include "TillShopProducts.h"
#include "LocalDatabase.h"
#include "TillProducts.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace vq;
using namespace vq::till;

namespace {

int kProducts = 50'000;
const QString kBusiness = QStringLiteral("b1");
constexpr int kGridPage = 24;

using bench::barcodeOf;
using bench::productId;
QJsonObject productRecord(int i) { return bench::productRecord(i, kBusiness); }

struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;

    Shop()
    {
        db = LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (int i = 0; i < kProducts; ++i)
                tx.put(Table::Products, productRecord(i));
        });
    }
};

Shop& shop()
{
    static Shop instance;
    return instance;
}

TillProducts& loaded()
{
    static TillProducts products = [] {
        TillProducts p;
        p.load(*shop().db, kBusiness, {});
        return p;
    }();
    return products;
}

// The grid's work for one text, as ProductGridModel does it: matches only as far as the
// cards it draws and one more; a text that extends a fully searched shorter one looks
// only through that one's matches.
struct Grid {
    const TillProducts* products;
    QString needle;
    std::optional<QList<int>> pool;
    QList<int> found;
    int scanned = 0;
    bool complete = false;

    void type(const QString& text)
    {
        const QString next = text.trimmed().toLower();
        std::optional<QList<int>> narrowed;
        if (!next.isEmpty() && !needle.isEmpty() && next.startsWith(needle) && complete)
            narrowed = found;
        needle = next;
        pool = std::move(narrowed);
        found.clear();
        scanned = 0;
        complete = false;
        ensure(kGridPage + 1);
    }

    void ensure(int count)
    {
        const int total = pool ? int(pool->size()) : int(products->size());
        while (!complete && found.size() < count) {
            if (scanned >= total) {
                complete = true;
                break;
            }
            if (!pool) {
                const int at = products->nextMatch(needle, scanned);
                if (at < 0) {
                    complete = true;
                    break;
                }
                found.append(at);
                scanned = at + 1;
                continue;
            }
            const int at = pool->at(scanned++);
            if (products->matches(at, needle))
                found.append(at);
        }
    }
};

// Reading every product into the till's list: what the till waits for on opening.
void BM_TillListRead(benchmark::State& state)
{
    for (auto _ : state) {
        TillProducts products;
        products.load(*shop().db, kBusiness, {});
        benchmark::DoNotOptimize(products.size());
    }
}
BENCHMARK(BM_TillListRead)->Unit(benchmark::kMillisecond)->Iterations(2);

// A scanner's 13 digits, each key searching the grid, then Enter finding the code.
void BM_ScannerBurstGridSearch(benchmark::State& state)
{
    const TillProducts& products = loaded();
    int n = 0;
    for (auto _ : state) {
        const QString code = barcodeOf((n++ * 7919) % kProducts);
        Grid grid { &products };
        for (qsizetype i = 1; i <= code.size(); ++i)
            grid.type(code.left(i));
        const TillProduct* found = products.findByCode(code);
        if (!found)
            state.SkipWithError("the scanned code was not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ScannerBurstGridSearch)->Unit(benchmark::kMicrosecond);

// One keystroke whose text few products hold: the whole list is looked through.
void BM_KeystrokeWholeList(benchmark::State& state)
{
    const TillProducts& products = loaded();
    bool flip = false;
    for (auto _ : state) {
        Grid grid { &products };
        grid.type(flip ? QStringLiteral("item 4999") : QStringLiteral("item 4998"));
        benchmark::DoNotOptimize(grid.found.size());
        flip = !flip;
    }
}
BENCHMARK(BM_KeystrokeWholeList)->Unit(benchmark::kMicrosecond);

// Resident memory with the list read (what writing the shop left free is handed back
// first): the list's share of the program's memory.
void BM_ResidentMemoryWithList(benchmark::State& state)
{
    malloc_trim(0);
    const long before = vq::bench::residentKb();
    const TillProducts& products = loaded();
    for (auto _ : state)
        benchmark::DoNotOptimize(products.size());
    malloc_trim(0);
    state.counters["rss_MB"] = double(vq::bench::residentKb()) / 1024.0;
    state.counters["list_MB"] = double(vq::bench::residentKb() - before) / 1024.0;
}
BENCHMARK(BM_ResidentMemoryWithList)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kProducts = bench::takeProductCount(argc, argv, kProducts, 1000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    shop(); // written before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
