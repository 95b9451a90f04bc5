// The device's reports on a busy shop: --sales=N sales (or VQ_BENCH_SALES; default
// 1 000 000) spread evenly over the 400 days before 11 March 2026, each with one line, a
// few voided.
//
//   bench_reports                          the database in a temporary folder
//   bench_reports --sales=100000           a smaller shop, for a quick look
//   bench_reports --db=/tmp/shop           keeps the shop in that file and reuses it on
//                                          later runs (seeding a million sales takes
//                                          minutes); a file of an older version is
//                                          upgraded first, and the upgrade timed
//
// Goals: today under 300 ms, a month under 1 s, 366 days under 5 s, the close of day
// under 1 s; the tax report and sales by worker likewise (a month, 366 days).

#include "LocalReports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace vq;
using namespace vq::reports;

namespace {

const QString kBusiness = QStringLiteral("b1");
// Every period and report below is worked out against this fixed instant rather than the clock, so
// runs on different days read the same sales; seeding also counts back from it.
const QDateTime kNow = QDateTime::fromString("2026-03-11T20:00:00.000Z", Qt::ISODateWithMs);
constexpr int kDays = 400;
constexpr int kProducts = 500;

// Set in main: VQ_BENCH_SALES first, then --sales, so the argument wins when both are given.
int g_sales = 1'000'000;
QString g_path;

// Takes `--name=value` out of the arguments before Google Benchmark reads them.
std::optional<QByteArray> takeArgument(int& argc, char** argv, const char* name)
{
    // Only an argument that starts exactly with "--name=" matches, and only the first match is
    // taken; a later duplicate stays in argv.
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], prefix.constData(), size_t(prefix.size())) == 0) {
            // Copied before the shift below overwrites argv[i].
            const QByteArray value(argv[i] + prefix.size());
            // Moves every later argument down one slot and shrinks argc, so Google Benchmark never
            // sees this one.
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            return value;
        }
    }
    return std::nullopt;
}

struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;

    Shop()
    {
        // Without --db the file lives in the temporary folder and goes away with it at exit.
        const QString path = g_path.isEmpty() ? dir.filePath(QStringLiteral("tillharbour")) : g_path;
        // Checked before opening, because opening a missing path creates the file.
        const bool existed = QFileInfo::exists(path);
        QElapsedTimer opening;
        opening.start();
        auto opened = LocalDatabase::open(path);
        if (!opened) {
            fprintf(stderr, "Cannot open %s: %s\n", qPrintable(path), qPrintable(opened.error().detail));
            std::exit(1);
        }
        db = opened.take();
        benchmark::AddCustomContext("open_ms", std::to_string(opening.elapsed()));
        benchmark::AddCustomContext("opened_at_version", std::to_string(db->openedAtVersion()));
        // The count is read before seeding, so for a new file it is zero and the reported figure
        // falls back to g_sales.
        const qint64 stored = db->forBusiness(kBusiness).count(Table::Sales);
        benchmark::AddCustomContext("sales", std::to_string(existed ? stored : g_sales));
        // Reuse needs both a file that was already there and sales in it; an existing but empty
        // file is seeded like a new one.
        if (existed && stored > 0)
            return;
        const int sales = g_sales;
        const QDateTime first = kNow.addDays(-kDays);
        // Milliseconds between consecutive sales, truncated: 400 × 86 400 000 / 1 000 000 = 34
        // 560, so sale i is at first + 34.56 s × i and the last one lands shortly before kNow.
        const qint64 step = qint64(kDays) * 86'400'000 / sales;
        // Sales per transaction: a million sales take 50 transactions, and the last one holds
        // whatever remains.
        constexpr int kBatch = 20'000;
        for (int start = 0; start < sales; start += kBatch) {
            db->transaction([&](LocalDatabase::Tx& tx) {
                for (int i = start; i < std::min(sales, start + kBatch); ++i) {
                    // The index zero-padded to 12 digits, e.g. i = 42 ends in 000000000042, so ids
                    // are unique and sort in creation order.
                    const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
                    const QDateTime at = first.addMSecs(step * i);
                    // Every 97th sale, counting sale 0, is voided; a million sales give 10 310 of
                    // them, each voided ten minutes after it was made.
                    const bool voided = i % 97 == 0;
                    QJsonObject sale { { "id", id }, { "businessId", kBusiness }, { "cashierId", "c1" },
                        { "branchId", QJsonValue::Null }, { "subtotal", "25.00" }, { "discount", "0.00" },
                        { "total", "25.00" }, { "taxBase", "21.55" }, { "taxTotal", "3.45" },
                        { "taxes",
                            QJsonArray { QJsonObject { { "name", "VAT" }, { "rate", "15" }, { "amount", "3.45" } } } },
                        { "paymentMethod", i % 3 == 0 ? "momo" : "cash" },
                        { "status", voided ? "voided" : "completed" },
                        { "createdAt", at.toString(Qt::ISODateWithMs) } };
                    if (voided)
                        sale.insert("voidedAt", at.addSecs(600).toString(Qt::ISODateWithMs));
                    tx.put(Table::Sales, sale);
                    // Exactly one line per sale, with products cycling through p0 to p499.
                    tx.put(Table::SaleItems,
                        { { "id", id + "-1" }, { "saleId", id }, { "productId", QStringLiteral("p%1").arg(i % kProducts) },
                            { "quantity", "1" }, { "unitPriceAtSale", "25.00" }, { "askingPrice", "27.00" },
                            { "lineTotal", "25.00" }, { "taxExempt", false } });
                }
            });
        }
    }
};

Shop& shop()
{
    // Built on the first call only; main calls it before the benchmarks, so opening and seeding
    // are never timed.
    static Shop instance;
    return instance;
}

void summaryOf(benchmark::State& state, ReportPeriod period)
{
    LocalReports reports(*shop().db);
    SummaryRequest request { kBusiness, false, "c1", period, std::nullopt, std::nullopt };
    int counted = 0;
    // The count from the last pass is kept and shown as the "sales" counter, so the output tells
    // how many sales the period held.
    for (auto _ : state)
        counted = reports.summary(request, kNow).transactionCount;
    state.counters["sales"] = counted;
}

void BM_Today(benchmark::State& state)
{
    summaryOf(state, ReportPeriod::today());
}
void BM_Month(benchmark::State& state)
{
    summaryOf(state, ReportPeriod::custom(QDate(2026, 2, 9), QDate(2026, 3, 10)));
}
void BM_Days366(benchmark::State& state)
{
    // From 11 March 2025 to the day of kNow: the 366 days named in the goals.
    summaryOf(state, ReportPeriod::custom(QDate(2025, 3, 11), QDate(2026, 3, 11)));
}
void BM_DaySummary(benchmark::State& state)
{
    LocalReports reports(*shop().db);
    int counted = 0;
    for (auto _ : state)
        counted = reports.daySummary(kBusiness, QDate(2026, 3, 10), std::nullopt).transactions;
    state.counters["sales"] = counted;
}
void taxOf(benchmark::State& state, const ReportPeriod& period)
{
    LocalReports reports(*shop().db);
    int counted = 0;
    for (auto _ : state)
        counted = reports.taxReport(kBusiness, period, std::nullopt, true, kNow).totals.salesCount;
    state.counters["sales"] = counted;
}
void BM_TaxMonth(benchmark::State& state)
{
    taxOf(state, ReportPeriod::custom(QDate(2026, 2, 9), QDate(2026, 3, 10)));
}
void BM_TaxDays366(benchmark::State& state)
{
    taxOf(state, ReportPeriod::custom(QDate(2025, 3, 11), QDate(2026, 3, 11)));
}

void workersOf(benchmark::State& state, const ReportPeriod& period)
{
    LocalReports reports(*shop().db);
    int counted = 0;
    for (auto _ : state) {
        // Reset on every pass so that the counter holds one report's total, summed over the worker
        // rows.
        counted = 0;
        for (const WorkerRow& row : reports.workers(kBusiness, period, std::nullopt, kNow))
            counted += row.salesCount;
    }
    state.counters["sales"] = counted;
}
void BM_WorkersMonth(benchmark::State& state)
{
    workersOf(state, ReportPeriod::custom(QDate(2026, 2, 9), QDate(2026, 3, 10)));
}
void BM_WorkersDays366(benchmark::State& state)
{
    workersOf(state, ReportPeriod::custom(QDate(2025, 3, 11), QDate(2026, 3, 11)));
}

// Today is cheap, so it repeats for at least half a second; the longer spans run a fixed few
// passes, and the 366-day ones run once.
BENCHMARK(BM_Today)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Month)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Days366)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DaySummary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TaxMonth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TaxDays366)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WorkersMonth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WorkersDays366)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The variable is read before the argument so that --sales can override it; unlike the
    // argument, its value is not raised to at least 1.
    if (qEnvironmentVariableIsSet("VQ_BENCH_SALES"))
        g_sales = qEnvironmentVariableIntValue("VQ_BENCH_SALES");
    if (const auto sales = takeArgument(argc, argv, "sales"))
        g_sales = std::max(1, sales->toInt());
    if (const auto path = takeArgument(argc, argv, "db"))
        g_path = QString::fromLocal8Bit(*path);
    // Called only after our own arguments are taken out, so it does not meet --sales or --db.
    benchmark::Initialize(&argc, argv);
    // Opens, upgrades or seeds the shop now, with its open time and version recorded in the
    // context before any benchmark runs.
    shop();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
