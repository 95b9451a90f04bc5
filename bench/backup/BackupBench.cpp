// Backup and restore of a three-year local shop: 5 000 products, 100 000 sales with
// 250 000 items, 300 000 stock movements, 2 000 photos, a thousand shifts and the
// credit book. Goals: the backup under 20 s; the restore under 40 s and under 500 MB
// resident.
//
// The shop is built once per run (about a minute) in $VQ_BENCH_DIR, else the system
// temporary folder. `--sales=N` scales sales, items and movements for a quicker look.

#include "LocalDatabase.h"
#include "MakeBackup.h"
#include "ReadBackup.h"
#include "Resident.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <memory>

using namespace vq;

namespace {

constexpr auto kShop = "c2d6a9f0-3b1e-4f7a-9d2c-5e8b1a4f6c30";
int g_sales = 100000;

QString benchFolder()
{
    const QString folder = qEnvironmentVariable("VQ_BENCH_DIR");
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

std::unique_ptr<LocalDatabase> openAt(const QString& path)
{
    OpenResult opened = LocalDatabase::open(path);
    if (!opened)
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(opened.error().detail));
    return opened.take();
}

QString uuid(char kind, qint64 n)
{
    return QStringLiteral("%1e5d1c2a-0b7d-4c1e-9a57-%2").arg(QLatin1Char(kind)).arg(n, 12, 10, QLatin1Char('0'));
}

QString isoDay(qint64 n, qint64 of)
{
    // Spread over three years, oldest first.
    const qint64 secondsAgo = (of - n) * (3LL * 365 * 86400) / of;
    return QDateTime::fromSecsSinceEpoch(1765700000 - secondsAgo, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Peak resident memory since the last reset, in kB (Linux).
long peakKb(bool reset)
{
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void buildShop(LocalDatabase& db)
{
    const int products = 5000;
    const int sales = g_sales;
    const int movements = g_sales * 3;
    const int photos = 2000;
    db.transaction([&](LocalDatabase::Tx& tx) {
        for (int i = 0; i < products; ++i)
            tx.put(Table::Products,
                QJsonObject { { "id", uuid('p', i) }, { "businessId", kShop },
                    { "name", QStringLiteral("Milo chocolate malt drink tin 400g #%1").arg(i) },
                    { "sku", QStringLiteral("MILO-400-%1").arg(i) },
                    { "barcode", QStringLiteral("60012345%1").arg(i, 5, 10, QChar('0')) }, { "category", "Beverages" },
                    { "description", "Chocolate malt drink powder, sold per tin or per carton of twelve." },
                    { "unit", "piece" }, { "unitsPerCase", 12 }, { "costPrice", "21.40" }, { "sellingPrice", "25.50" },
                    { "quantityInStock", "144" }, { "lowStockThreshold", "12" }, { "isSet", false },
                    { "bulkPrices", QJsonArray { QJsonObject { { "minQuantity", "12" }, { "price", "24.50" } } } },
                    { "createdAt", isoDay(i, products) }, { "updatedAt", isoDay(i, products) } });
        for (int i = 0; i < sales; ++i) {
            const QString sale = uuid('s', i);
            const QString at = isoDay(i, sales);
            tx.put(Table::Sales,
                QJsonObject { { "id", sale }, { "businessId", kShop }, { "cashierId", uuid('u', i % 4) },
                    { "cashierName", "Akosua Mensah" }, { "shiftId", uuid('h', i / 100) }, { "subtotal", "76.50" },
                    { "discount", "0.00" }, { "total", "76.50" }, { "paymentMethod", i % 9 == 0 ? "credit" : "cash" },
                    { "taxBase", "62.20" }, { "taxTotal", "14.30" },
                    { "taxes",
                        QJsonArray { QJsonObject { { "componentId", "nhil" }, { "name", "NHIL" }, { "rate", "2.5" },
                                         { "basis", "base" }, { "amount", "1.56" } },
                            QJsonObject { { "componentId", "getfund" }, { "name", "GETFund" }, { "rate", "2.5" },
                                { "basis", "base" }, { "amount", "1.56" } },
                            QJsonObject { { "componentId", "vat" }, { "name", "VAT" }, { "rate", "15" },
                                { "basis", "levied" }, { "amount", "9.80" } } } },
                    { "createdAt", at } });
            for (int k = 0; k < (i % 2 == 0 ? 2 : 3); ++k)
                tx.put(Table::SaleItems,
                    QJsonObject { { "id", uuid('i', qint64(i) * 3 + k) }, { "saleId", sale },
                        { "productId", uuid('p', (i * 7 + k) % products) },
                        { "productName", "Milo chocolate malt drink tin 400g" }, { "quantity", "1" },
                        { "unitPrice", "25.50" }, { "lineTotal", "25.50" }, { "unit", "piece" } });
        }
        for (int i = 0; i < movements; ++i)
            tx.put(Table::StockMovements,
                QJsonObject { { "id", uuid('m', i) }, { "businessId", kShop }, { "productId", uuid('p', i % products) },
                    { "type", i % 3 == 0 ? "restock" : "sale" }, { "quantityChange", i % 3 == 0 ? 24 : -1 },
                    { "reason", QJsonValue::Null }, { "createdById", uuid('u', i % 4) },
                    { "createdAt", isoDay(i, movements) } });
        for (int i = 0; i < sales / 100; ++i)
            tx.put(Table::Shifts,
                QJsonObject { { "id", uuid('h', i) }, { "businessId", kShop }, { "cashierId", uuid('u', i % 4) },
                    { "openingFloat", "200.00" }, { "closingCash", "1480.50" }, { "status", "closed" },
                    { "openedAt", isoDay(i, sales / 100) }, { "closedAt", isoDay(i, sales / 100) } });
        for (int i = 0; i < 5000; ++i)
            tx.put(Table::ActivityLog,
                QJsonObject { { "id", uuid('a', i) }, { "businessId", kShop }, { "action", "stock.adjusted" },
                    { "summary", "Akosua restocked Milo tin 400g by 24" }, { "createdAt", isoDay(i, 5000) } });
        for (int i = 0; i < 300; ++i)
            tx.put(Table::Customers,
                QJsonObject { { "id", uuid('c', i) }, { "businessId", kShop }, { "name", "Auntie Ama" },
                    { "phone", "+233241234567" }, { "balance", "120.00" }, { "createdAt", isoDay(i, 300) } });
        for (int i = 0; i < 2000; ++i)
            tx.put(Table::CustomerPayments,
                QJsonObject { { "id", uuid('y', i) }, { "businessId", kShop }, { "partyId", uuid('c', i % 300) },
                    { "amount", "20.00" }, { "createdAt", isoDay(i, 2000) } });
        // Photos are WebP: random bytes stand for them, which do not compress either.
        QRandomGenerator random(7);
        for (int i = 0; i < photos; ++i) {
            QByteArray bytes(24 * 1024 + int(random.bounded(24 * 1024)), Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            tx.putImage(QJsonObject { { "key", "product:" + uuid('p', i) }, { "businessId", kShop },
                            { "contentType", "image/webp" }, { "updatedAt", isoDay(i, photos) } },
                bytes);
        }
    });
}

struct World {
    QTemporaryDir dir { benchFolder() + "/vq-backup-bench-XXXXXX" };
    std::unique_ptr<LocalDatabase> shop;
    QString backup;
};

World& world()
{
    static World w = [] {
        World made;
        if (!made.dir.isValid())
            qFatal("cannot make a folder in %s", qPrintable(benchFolder()));
        made.shop = openAt(made.dir.filePath("shop"));
        QElapsedTimer timer;
        timer.start();
        buildShop(*made.shop);
        std::fprintf(stderr, "built the shop in %.1f s\n", double(timer.elapsed()) / 1000);
        return made;
    }();
    return w;
}

void BM_Backup(benchmark::State& state)
{
    World& w = world();
    const long before = peakKb(true);
    for (auto _ : state) {
        const backup::SavedBackup saved
            = backup::saveBackup(*w.shop, kShop, "Ama Provisions", w.dir.filePath("downloads"));
        w.backup = saved.path;
    }
    state.counters["archive_MB"] = double(QFileInfo(w.backup).size()) / (1 << 20);
    state.counters["peak_growth_MB"] = double(peakKb(false) - before) / 1024;
}
BENCHMARK(BM_Backup)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Restore(benchmark::State& state)
{
    World& w = world();
    if (w.backup.isEmpty())
        w.backup = backup::saveBackup(*w.shop, kShop, "Ama Provisions", w.dir.filePath("downloads")).path;
    // The second computer: an empty database.
    auto second = openAt(w.dir.filePath("second"));
    const long before = vq::bench::residentKb();
    peakKb(true);
    for (auto _ : state)
        backup::restoreBackup(*second, w.backup, kShop);
    state.counters["peak_resident_MB"] = double(peakKb(false)) / 1024;
    state.counters["resident_before_MB"] = double(before) / 1024;
    state.counters["sales"] = double(second->forBusiness(kShop).count(Table::Sales));
}
BENCHMARK(BM_Restore)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--sales=", 8) == 0) {
            g_sales = std::max(100, atoi(argv[i] + 8));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    benchmark::AddCustomContext("sales", std::to_string(g_sales));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
