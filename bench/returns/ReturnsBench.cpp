// Returns and voids on a device holding 1 000 000 sales (2 000 000 sold items, one sale
// in fifty already with a credit note).
//
//   bench_returns                   the database in a temporary folder on the disk
//   bench_returns --sales=200000    another number of sales
//
// Goals: returnItems and voidSale under 50 ms each with synchronous=FULL. Finding a
// sale's credit notes goes through the sales' returnOfId index; without it each return
// and void would read every sale.

#include "LocalDatabase.h"
#include "Returns.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vq;

namespace {

int kSales = 1'000'000;
constexpr int kProducts = 1'000;
const QString kBusiness = QStringLiteral("b1");

QString productId(int i)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}
QString saleId(int s)
{
    return QStringLiteral("5a1e0000-0000-4000-8000-%1").arg(s, 12, 10, QLatin1Char('0'));
}
QString itemId(int s, int k)
{
    return QStringLiteral("17e00000-000%1-4000-8000-%2").arg(k).arg(s, 12, 10, QLatin1Char('0'));
}

const QJsonArray& saleTaxes()
{
    static const QJsonArray taxes {
        QJsonObject { { "componentId", "nhil" }, { "name", "NHIL" }, { "rate", "2.5" }, { "amount", "0.42" } },
        QJsonObject { { "componentId", "getfund" }, { "name", "GETFund" }, { "rate", "2.5" }, { "amount", "0.42" } },
        QJsonObject { { "componentId", "vat" }, { "name", "VAT" }, { "rate", "15" }, { "amount", "2.49" } },
    };
    return taxes;
}

struct Shop {
    QTemporaryDir dir { QDir::currentPath() + QStringLiteral("/bench-returns-XXXXXX") };
    std::unique_ptr<LocalDatabase> db;

    Shop()
    {
        db = LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (int i = 0; i < kProducts; ++i)
                tx.put(Table::Products,
                    QJsonObject { { "id", productId(i) }, { "businessId", kBusiness },
                        { "name", QStringLiteral("Item %1").arg(i) }, { "sellingPrice", "10.00" }, { "unit", "piece" },
                        { "quantityInStock", "100000000" }, { "setParts", QJsonArray {} },
                        { "createdAt", "2026-01-01T00:00:00.000Z" } });
        });
        const int batch = 20'000;
        for (int start = 0; start < kSales; start += batch) {
            db->transaction([&](LocalDatabase::Tx& tx) {
                for (int s = start; s < std::min(kSales, start + batch); ++s) {
                    const QString at = QStringLiteral("2025-%1-%2T10:00:00.000Z")
                                           .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                           .arg(1 + s % 28, 2, 10, QLatin1Char('0'));
                    tx.put(Table::Sales,
                        QJsonObject { { "id", saleId(s) }, { "businessId", kBusiness }, { "cashierId", "u1" },
                            { "createdAt", at }, { "subtotal", "20.00" }, { "discount", "0.00" }, { "total", "20.00" },
                            { "taxBase", "16.67" }, { "taxTotal", "3.33" }, { "taxes", saleTaxes() },
                            { "paymentMethod", "cash" }, { "status", "completed" } });
                    for (int k = 0; k < 2; ++k)
                        tx.put(Table::SaleItems,
                            QJsonObject { { "id", itemId(s, k) }, { "saleId", saleId(s) },
                                { "productId", productId((s * 2 + k) % kProducts) }, { "quantity", "2" },
                                { "unitPriceAtSale", "5.00" }, { "unitType", "piece" }, { "lineTotal", "10.00" },
                                { "taxExempt", false } });
                    // Every fiftieth sale already had one piece back.
                    if (s % 50 == 49) {
                        const QString note
                            = QStringLiteral("c0000000-0000-4000-8000-%1").arg(s, 12, 10, QLatin1Char('0'));
                        tx.put(Table::Sales,
                            QJsonObject { { "id", note }, { "businessId", kBusiness }, { "cashierId", "u1" },
                                { "createdAt", at }, { "total", "-5" }, { "taxBase", "-4.17" }, { "taxTotal", "-0.83" },
                                { "taxes", QJsonArray {} }, { "returnOfId", saleId(s) }, { "status", "completed" } });
                        tx.put(Table::SaleItems,
                            QJsonObject { { "id", note + QStringLiteral("-0") }, { "saleId", note },
                                { "productId", productId((s * 2) % kProducts) }, { "quantity", "-1" },
                                { "lineTotal", "-5" }, { "returnOfItemId", itemId(s, 0) } });
                    }
                }
            });
        }
    }
};

Shop& shop()
{
    static Shop instance;
    return instance;
}

const access::Access& manager()
{
    static const access::Access access = [] {
        access::Role role;
        role.id = QStringLiteral("r1");
        role.name = QStringLiteral("Manager");
        role.permissions = { QStringLiteral("sales.void"), QStringLiteral("sales.return") };
        return access::buildAccess(access::kCashierRole, &role);
    }();
    return access;
}

// Each iteration takes one piece back from a different sale spread over the year (some
// with an earlier credit note).
void BM_ReturnItems(benchmark::State& state)
{
    Shop& s = shop();
    // Kept across the runs Google Benchmark makes while it sizes the loop, so no sale is
    // taken back from twice.
    static int next = 7;
    for (auto _ : state) {
        next = (next + 7919) % kSales;
        returns::ReturnRequest request;
        request.actor = { kBusiness, QStringLiteral("u2"), &manager() };
        request.saleId = saleId(next);
        request.lines = { { itemId(next, 0), Decimal(1) } };
        request.reason = QStringLiteral("Damaged");
        benchmark::DoNotOptimize(returns::returnItems(*s.db, request));
    }
}
BENCHMARK(BM_ReturnItems)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_VoidSale(benchmark::State& state)
{
    Shop& s = shop();
    // Kept across runs: voiding a sale again would only measure the quiet no-op.
    static int next = 3;
    for (auto _ : state) {
        next = (next + 6007) % kSales;
        // A sale that a return above touched is refused; take the next one that is free.
        while (!returns::loadSale(*s.db, kBusiness, saleId(next))->creditNotes.isEmpty())
            next = (next + 1) % kSales;
        returns::VoidRequest request;
        request.actor = { kBusiness, QStringLiteral("u2"), &manager() };
        request.saleId = saleId(next);
        request.reason = QStringLiteral("Rung up twice");
        benchmark::DoNotOptimize(returns::voidSale(*s.db, request));
    }
}
BENCHMARK(BM_VoidSale)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the return panel reads when a sale opens.
void BM_Returnable(benchmark::State& state)
{
    Shop& s = shop();
    int next = 11;
    for (auto _ : state) {
        next = (next + 104729) % kSales;
        benchmark::DoNotOptimize(returns::returnable(*s.db, kBusiness, saleId(next)));
    }
}
BENCHMARK(BM_Returnable)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--sales=", 8) == 0)
            kSales = std::atoi(argv[i] + 8);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
