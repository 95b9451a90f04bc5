// Sales history on a busy shop's device: VQ_BENCH_SALES past sales (default 1 000 000)
// of 1 to 4 items each from 400 products, by 6 cashiers, one in ten with a customer's
// name, spread over a year.
//
//   bench_history                          the database in a temporary folder
//   VQ_BENCH_SALES=100000 bench_history    a smaller shop, for a quick look
//
// Goals: the first page under 30 ms (everyone's, and a cashier's own); a search such as
// "Milo" under 300 ms; a sale by its number under 300 ms.

#include "LocalDatabase.h"
#include "SalesHistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace vq;

namespace {

// Three cashiers' worth of spread is avoided: sale i is rung up by cashier i % 6, so cashier-2
// owns every sixth sale.
constexpr int kProducts = 400;
constexpr int kCashiers = 6;
const QString kBusiness = QStringLiteral("b1");

// Pads the index to twelve decimal digits after a fixed prefix, so product 7 becomes
// "00000000-0000-4000-9000-000000000007".
QString productId(int i)
{
    return QStringLiteral("00000000-0000-4000-9000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

// The first group is i in eight hex digits (255 gives "000000ff") and the last is i multiplied and
// reduced, so ids keep the index order only in their first group.
QString saleId(int i)
{
    // Spread like random identifiers, so that a number search is not helped by order.
    const quint64 mixed = (quint64(i) * 2654435761u) % 281474976710656ull;
    return QStringLiteral("%1-0000-4000-8000-%2").arg(i, 8, 16, QLatin1Char('0')).arg(mixed, 12, 16, QLatin1Char('0'));
}

struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    int sales = 0;

    // Builds the whole shop on construction; nothing is timed here because shop() is called before
    // each benchmark's timing loop.
    Shop()
    {
        // An unset variable gives 1 000 000; a value Qt cannot read as a number gives 0, which
        // leaves the sales table empty.
        sales = qEnvironmentVariableIsSet("VQ_BENCH_SALES") ? qEnvironmentVariableIntValue("VQ_BENCH_SALES") : 1'000'000;
        db = LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
        static const char* names[] = { "Royal Aroma Rice 5kg", "Frytol Oil 1L", "Gino Tomato Paste", "Peak Milk Tin",
            "Ideal Milk", "Voltic Water 1.5L", "Coca-Cola 50cl", "Indomie Chicken", "Sardine Titus", "Sugar Cubes" };
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (int c = 0; c < kCashiers; ++c)
                tx.put(Table::Users, { { "id", QStringLiteral("cashier-%1").arg(c) }, { "businessId", kBusiness },
                                         { "name", QStringLiteral("Cashier %1").arg(c) } });
            // Names repeat every ten products with the index appended, e.g. product 12 is "Gino
            // Tomato Paste 12".
            for (int p = 0; p < kProducts; ++p) {
                // Three of the 400 are Milo, as in a real provisions shop.
                const QString name = p == 7 ? QStringLiteral("Milo 400g Tin")
                    : p == 123               ? QStringLiteral("Milo Sachet 20g")
                    : p == 311               ? QStringLiteral("Milo Refill 500g")
                                             : QStringLiteral("%1 %2").arg(QString::fromLatin1(names[p % 10])).arg(p);
                tx.put(Table::Products, { { "id", productId(p) }, { "businessId", kBusiness }, { "name", name },
                                            { "createdAt", "2025-01-01T00:00:00.000Z" } });
            }
        });
        const QDateTime start = QDateTime::fromString(QStringLiteral("2025-12-01T07:00:00.000Z"), Qt::ISODateWithMs);
        // Sales are evenly spaced over a year: 1 000 000 sales give 31 536 ms apart, and std::max
        // stops a division by zero when there are no sales.
        const qint64 stepMs = 365LL * 86400000 / std::max(1, sales);
        constexpr int kBatch = 20'000;
        // Sales are written in transactions of 20 000 each, so 1 000 000 sales take 50
        // transactions and the last one is cut short by std::min.
        for (int first = 0; first < sales; first += kBatch) {
            db->transaction([&](LocalDatabase::Tx& tx) {
                for (int i = first; i < std::min(sales, first + kBatch); ++i) {
                    const QString id = saleId(i);
                    QJsonObject sale { { "id", id }, { "businessId", kBusiness },
                        { "cashierId", QStringLiteral("cashier-%1").arg(i % kCashiers) }, { "total", "25.00" },
                        { "subtotal", "25.00" }, { "discount", "0.00" }, { "paymentMethod", "cash" },
                        { "status", "completed" }, { "taxBase", "0" }, { "taxTotal", "0" }, { "taxes", QJsonArray() },
                        { "createdAt", start.addMSecs(i * stepMs).toString(Qt::ISODateWithMs) } };
                    // Only sales 0, 10, 20 and so on carry a name, and i % 977 repeats names, so
                    // "Customer 12" is shared by several sales.
                    if (i % 10 == 0)
                        sale.insert("customerName", QStringLiteral("Customer %1").arg(i % 977));
                    tx.put(Table::Sales, sale);
                    // Sale 0 gets one item and sale 3 four, cycling, for an average of 2.5 items
                    // per sale.
                    const int lines = 1 + i % 4;
                    for (int l = 0; l < lines; ++l) {
                        // The modulo keeps the index inside the 400 products; for i = 1 and l = 0
                        // it picks product 319.
                        const int p = int((quint64(i) * 7919u + quint64(l) * 104729u) % kProducts);
                        tx.put(Table::SaleItems, { { "id", id + QString::number(l) }, { "saleId", id },
                                                     { "productId", productId(p) }, { "quantity", "1" },
                                                     { "unitPriceAtSale", "6.25" }, { "lineTotal", "6.25" } });
                    }
                }
            });
        }
    }
};

// A function-local static builds the database once on first use and all benchmarks then share it.
Shop& shop()
{
    static Shop s;
    return s;
}

history::DeviceListRequest request(const QString& search, bool ownOnly)
{
    history::DeviceListRequest r;
    r.businessId = kBusiness;
    r.ownOnly = ownOnly;
    r.userId = QStringLiteral("cashier-2");
    r.search = search;
    return r;
}

void BM_FirstPage(benchmark::State& state)
{
    Shop& s = shop();
    // Arg(0) lists everyone's sales, Arg(1) only cashier-2's.
    const bool own = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(history::deviceList(*s.db, request({}, own)));
    state.SetLabel(own ? "a cashier's own" : "everyone's");
}
BENCHMARK(BM_FirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state)
{
    Shop& s = shop();
    // Case 1 looks up the middle sale by "INV-" and the last six hex digits of its id in upper
    // case; case 2 searches by customer name.
    const QString text = state.range(0) == 0 ? QStringLiteral("Milo")
        : state.range(0) == 1                ? QStringLiteral("INV-") + saleId(s.sales / 2).right(6).toUpper()
                                             : QStringLiteral("Customer 12");
    qint64 found = 0;
    // The count from the last run is kept only for the label.
    for (auto _ : state)
        found = history::deviceList(*s.db, request(text, false)).total;
    state.SetLabel(QStringLiteral("\"%1\": %2 sales").arg(text).arg(found).toStdString());
}
BENCHMARK(BM_Search)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DayPicked(benchmark::State& state)
{
    Shop& s = shop();
    history::DeviceListRequest r = request({}, false);
    // This day falls about half a year into the span the sales cover, so it holds sales whatever
    // the sales count is, so long as the sales reach that far.
    r.day = QDate(2026, 6, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(history::deviceList(*s.db, r));
}
BENCHMARK(BM_DayPicked)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
