// The product import at its limits.
//
// - ReadAndCheckWorkbook: a 2 000-row workbook of about 5 MB (a long notes column the
//   import does not read makes up the size, as suppliers' lists carry) read and checked
//   against a shop of 5 000 products. Goal: under 2 s.
// - DuplicateCheck: 2 000 rows held against 50 000 products (half the rows clash by
//   barcode). Goal: under 200 ms.
// - ImportRows: 2 000 ready rows added one per turn of the event loop, as the page runs
//   them, on a device file with full sync. Goal: under 60 s.
//
//   bench_import

#include "ImportCheck.h"
#include "LocalDatabase.h"
#include "ProductImporter.h"
#include "ProductRepository.h"
#include "SheetReader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <benchmark/benchmark.h>

using namespace vq;
using namespace vq::import;

namespace {

// Every benchmark checks its result against this count: rows read as ready, half of them as
// clashes, and rows added.
constexpr int kRows = 2000;

// Each product gets a 13-character code of "20" and its index padded to eleven digits, e.g. 50
// gives "2000000000050", which DuplicateCheck's odd rows are built to match.
QList<ExistingProduct> shopOf(int count)
{
    QList<ExistingProduct> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append({ QStringLiteral("Shop product %1").arg(i), QStringLiteral("20%1").arg(i, 11, 10, QChar(u'0')),
            QStringLiteral("SKU-%1").arg(i) });
    return out;
}

// Each character is a random lowercase letter; Qt::Uninitialized skips filling a string whose
// every slot is overwritten.
QString randomText(QRandomGenerator& random, int length)
{
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        text[i] = QChar(u'a' + random.bounded(26));
    return text;
}

// A supplier's list: the twelve columns and a notes column of random words.
QByteArray workbookOfSize(const QString& path, int notesLength)
{
    // A fixed seed writes the same workbook, and so the same file size, on every run.
    QRandomGenerator random(17);
    lxw_workbook* workbook = workbook_new(path.toLocal8Bit().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Products");
    // Thirteen headings with Notes last at column 12; the SKU and Photo columns stay empty in
    // every row.
    const char* headings[] = { "Name", "Selling price (GH₵)", "Cost price (GH₵)", "Category", "Unit",
        "Units per case", "Opening stock", "Low stock alert", "Barcode", "SKU", "VAT exempt", "Photo", "Notes" };
    for (int c = 0; c < 13; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), headings[c], nullptr);
    for (int r = 1; r <= kRows; ++r) {
        const auto row = lxw_row_t(r);
        worksheet_write_string(sheet, row, 0, QStringLiteral("Item %1 %2").arg(r).arg(randomText(random, 8)).toUtf8().constData(), nullptr);
        // Cost is always 2.5 below the selling price, e.g. row 1 sells at 11.5 and costs 9.
        worksheet_write_number(sheet, row, 1, 10 + r % 90 + 0.5, nullptr);
        worksheet_write_number(sheet, row, 2, 8 + r % 90, nullptr);
        worksheet_write_string(sheet, row, 3, r % 2 ? "Beverages" : "Grains", nullptr);
        worksheet_write_string(sheet, row, 4, r % 3 ? "piece" : "carton", nullptr);
        worksheet_write_string(sheet, row, 5, "12", nullptr);
        worksheet_write_string(sheet, row, 6, "24", nullptr);
        worksheet_write_string(sheet, row, 7, "6", nullptr);
        // Barcodes start with "30", never the shop's "20", so no row clashes and every row can be
        // ready.
        worksheet_write_string(sheet, row, 8, QStringLiteral("30%1").arg(r, 11, 10, QChar(u'0')).toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, row, 10, r % 5 ? "no" : "yes", nullptr);
        // The notes column is what brings the file to its size.
        worksheet_write_string(sheet, row, 12, randomText(random, notesLength).toUtf8().constData(), nullptr);
    }
    // The workbook is only written to disk on close, so the file is read back after this.
    workbook_close(workbook);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void ReadAndCheckWorkbook(benchmark::State& state)
{
    QTemporaryDir dir;
    // Random letters pack to about five eighths, so this lands just under 5 MB.
    QByteArray bytes = workbookOfSize(dir.filePath("list.xlsx"), 3900);
    // Falls back to shorter notes if the first file goes over the import's size limit.
    if (bytes.size() > kMaxFileBytes)
        bytes = workbookOfSize(dir.filePath("list.xlsx"), 3600);
    const QList<ExistingProduct> shop = shopOf(5000);
    for (auto _ : state) {
        // Only reading and checking are timed; the bytes are made once above.
        const Preview preview = check(readFile(QStringLiteral("list.xlsx"), bytes), shop, {});
        benchmark::DoNotOptimize(preview.ready);
        if (preview.ready != kRows)
            state.SkipWithError("the rows did not read as ready");
    }
    state.counters["fileMB"] = double(bytes.size()) / (1024.0 * 1024.0);
}
// Three iterations bound a run whose single pass can take seconds.
BENCHMARK(ReadAndCheckWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);

void DuplicateCheck(benchmark::State& state)
{
    const QList<ExistingProduct> shop = shopOf(50000);
    SheetTable table;
    table.add({ 1, { { 1, "Name" }, { 2, "Price" }, { 3, "Barcode" } } });
    for (int i = 0; i < kRows; ++i)
        table.add({ i + 2,
            { { 1, QStringLiteral("New %1").arg(i) }, { 2, "5" },
                { 3, i % 2 ? QStringLiteral("20%1").arg(i * 25, 11, 10, QChar(u'0')) : QStringLiteral("31%1").arg(i) } } });
    for (auto _ : state) {
        const Preview preview = check(table, shop, {});
        if (preview.duplicates != kRows / 2)
            state.SkipWithError("the clashes were not all found");
    }
}
BENCHMARK(DuplicateCheck)->Unit(benchmark::kMillisecond);

void ImportRows(benchmark::State& state)
{
    SheetTable table;
    table.add({ 1, { { 1, "Name" }, { 2, "Price" }, { 3, "Opening stock" } } });
    for (int i = 0; i < kRows; ++i)
        table.add({ i + 2, { { 1, QStringLiteral("Item %1").arg(i) }, { 2, "12.50" }, { 3, i % 4 ? "10" : "" } } });
    // Checked once against an empty shop, so the same ready rows are imported in every iteration.
    const Preview preview = check(table, {}, {});
    for (auto _ : state) {
        // A new database in a new folder is made untimed, so each import starts on an empty file.
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = LocalDatabase::open(dir.filePath("tillharbour")).take();
        catalogue::ProductRepository repository(*db, {});
        ProductImporter importer(repository, {});
        int progressed = 0;
        // Keeps the last done count, compared with kRows once the loop ends.
        QObject::connect(&importer, &ProductImporter::progress, [&](int done, int) { progressed = done; });
        QEventLoop loop;
        QObject::connect(&importer, &ProductImporter::finished, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        importer.start(QStringLiteral("shop"), preview.rows, { QStringLiteral("u1"), std::nullopt });
        // Runs the event loop the importer adds its rows on, until finished quits it.
        loop.exec();
        if (progressed != kRows)
            state.SkipWithError("not every row was added");
    }
}
// One iteration in wall time, since the run is mostly waiting on the event loop and synced writes.
BENCHMARK(ImportRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The Qt application must exist before any benchmark makes Qt objects or event loops.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
