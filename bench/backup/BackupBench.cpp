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
#include "ThreeYearShop.h"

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

using vq::bench::benchFolder;
using vq::bench::openAt;

namespace {

constexpr auto kShop = "c2d6a9f0-3b1e-4f7a-9d2c-5e8b1a4f6c30";
int g_sales = 100000;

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
        vq::bench::buildThreeYearShop(*made.shop, kShop, g_sales);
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
    g_sales = vq::bench::takeSalesOption(argc, argv, g_sales);
    benchmark::AddCustomContext("sales", std::to_string(g_sales));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
