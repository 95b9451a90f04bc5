// The customer book on a busy shop's device: 2 000 customers, and VQ_BENCH_SALES past
// sales (default 1 000 000), one in ten of them on credit to one of the customers.
//
//   bench_customers                          the database in a temporary folder
//   VQ_BENCH_SALES=100000 bench_customers    a smaller shop, for a quick look
//
// Goals: the list of 2 000 customers under 50 ms; one customer's statement under 100 ms.

#include "CustomerBook.h"
#include "LocalDatabase.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace vq;

namespace {

// Credit sales are spread over these as (i / 10) % kCustomers, so the default 1 000 000 sales give
// each customer 50 of them.
constexpr int kCustomers = 2'000;
const QString kBusiness = QStringLiteral("b1");

// i is zero-padded to twelve digits, so customerId(7) ends in 000000000007; sale ids use another
// fixed prefix, so they never share an id with a customer.
QString customerId(int i)
{
    return QStringLiteral("00000000-0000-4000-9000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;

    Shop()
    {
        // A value that is not an integer reads as 0, which leaves the book with customers and no
        // sales.
        const int sales
            = qEnvironmentVariableIsSet("VQ_BENCH_SALES") ? qEnvironmentVariableIntValue("VQ_BENCH_SALES") : 1'000'000;
        db = LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
        // Names are numbered (i * 7919) % 2000, which hits each number from 0 to 1999 once because
        // 7919 shares no factor with 2000; customer 1 is named Customer 1919, so name order
        // differs from id order.
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (int i = 0; i < kCustomers; ++i)
                tx.put(Table::Customers,
                    { { "id", customerId(i) }, { "businessId", kBusiness },
                        { "name", QStringLiteral("Customer %1").arg((i * 7919) % kCustomers) },
                        { "phone", "024 555 1234" }, { "note", QJsonValue::Null }, { "balance", "0.00" },
                        { "createdAt", "2026-01-01T00:00:00.000Z" }, { "updatedAt", "2026-01-01T00:00:00.000Z" } });
        });
        // The default 1 000 000 sales make 50 transactions; min() cuts the last batch short when
        // the count is not a multiple of 20 000.
        constexpr int kBatch = 20'000;
        for (int start = 0; start < sales; start += kBatch) {
            db->transaction([&](LocalDatabase::Tx& tx) {
                for (int i = start; i < std::min(sales, start + kBatch); ++i) {
                    const bool credit = i % 10 == 0;
                    QJsonObject sale {
                        { "id", QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')) },
                        { "businessId", kBusiness }, { "cashierId", "c1" }, { "total", "25.00" },
                        { "paymentMethod", credit ? "credit" : "cash" }, { "status", "completed" },
                        { "createdAt", QStringLiteral("2026-01-01T00:00:00.000Z") }
                    };
                    if (credit)
                        sale.insert("customerId", customerId((i / 10) % kCustomers));
                    tx.put(Table::Sales, sale);
                }
            });
        }
    }
};

// Built on the first call and kept for the whole run, so both benchmarks share one filled
// database, and the filling happens before either timing loop starts.
Shop& shop()
{
    static Shop s;
    return s;
}

void BM_CustomerList(benchmark::State& state)
{
    Shop& s = shop();
    for (auto _ : state)
        benchmark::DoNotOptimize(customers::customersOf(*s.db, kBusiness));
    state.SetLabel("2000 customers");
}
BENCHMARK(BM_CustomerList)->Unit(benchmark::kMillisecond);

void BM_Statement(benchmark::State& state)
{
    Shop& s = shop();
    // Customer 7 gets sales 70, 20 070, 40 070 and so on: 50 of them under the default count, 5
    // with VQ_BENCH_SALES=100000.
    for (auto _ : state)
        benchmark::DoNotOptimize(customers::statementOf(*s.db, kBusiness, customerId(7)));
}
BENCHMARK(BM_Statement)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
