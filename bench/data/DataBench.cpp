// Device database figures: bulk put and business-wide read of 100 000 products, opening
// a file that size, and one sale's transaction against bare SQLite writing the same rows.
//
// Files go to $VQ_BENCH_DIR, else the system temporary folder; it must be a real disk
// for the synchronous=FULL figures to mean anything.

#include "LocalDatabase.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <numeric>
#include <variant>
#include <vector>

using namespace vq;

namespace {

// Products written for the business that is read; the large file adds 10 000 for a second
// business, 110 000 rows in all.
constexpr int kProducts = 100000;

// An unset VQ_BENCH_DIR and an empty one both fall back to the system temporary folder.
QString benchFolder()
{
    const QString folder = qEnvironmentVariable("VQ_BENCH_DIR");
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

// Each call gets a new, uniquely named folder under the bench folder; the folder and its files are
// removed when the returned pointer is destroyed, and failing to create it stops the program.
std::unique_ptr<QTemporaryDir> makeDir()
{
    auto dir = std::make_unique<QTemporaryDir>(benchFolder() + "/vq-data-bench-XXXXXX");
    if (!dir->isValid())
        qFatal("cannot make a folder in %s", qPrintable(benchFolder()));
    return dir;
}

// Any open failure ends the run with the path and the reported detail, so every caller below uses
// the pointer without checking it.
std::unique_ptr<LocalDatabase> openAt(const QString& path)
{
    OpenResult opened = LocalDatabase::open(path);
    if (!opened)
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(opened.error().detail));
    return opened.take();
}

// A product as the catalogue writes it: about 700 bytes of JSON.
QJsonObject product(int i, const QString& businessId)
{
    // The id depends only on i, not on the business, so the same index gives the same id for any
    // business; the barcode pads i to five digits, which holds every index below 100 000.
    const QString id = QStringLiteral("6f1c2a4e-0b7d-4c1e-9a57-%1").arg(i, 12, 10, QChar('0'));
    return QJsonObject {
        { "id", id },
        { "businessId", businessId },
        { "name", QStringLiteral("Milo chocolate malt drink tin 400g #%1").arg(i) },
        { "sku", QStringLiteral("MILO-400-%1").arg(i) },
        { "barcode", QStringLiteral("60012345%1").arg(i, 5, 10, QChar('0')) },
        { "category", "Beverages" },
        { "description", "Chocolate malt drink powder, sold per tin or per carton of twelve." },
        { "unit", "piece" },
        { "unitsPerCase", 12 },
        { "costPrice", "21.40" },
        { "sellingPrice", "25.50" },
        { "lowestPrice", "24.00" },
        { "quantityInStock", "144" },
        { "lowStockThreshold", "12" },
        { "isLowStock", false },
        { "taxExempt", false },
        { "isSet", false },
        { "setParts", QJsonArray {} },
        { "bulkPrices",
            QJsonArray { QJsonObject { { "minQuantity", "12" }, { "price", "24.50" } },
                QJsonObject { { "minQuantity", "48" }, { "price", "23.90" } } } },
        { "imageUrl", QStringLiteral("https://cdn.example.invalid/p/%1.webp").arg(id) },
        { "photoVersion", 3 },
        { "createdById", "0d7e6a1f-6b1b-4f9e-8d7e-2f6c1c9e5a11" },
        { "createdAt",
            QStringLiteral("2024-05-01T08:%1:%2.000Z")
                .arg(i / 60 % 60, 2, 10, QChar('0'))
                .arg(i % 60, 2, 10, QChar('0')) },
        { "updatedAt", "2024-06-11T14:03:27.511Z" },
    };
}

QList<QJsonObject> products(int count, const QString& businessId)
{
    QList<QJsonObject> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(product(i, businessId));
    return out;
}

void BM_BulkPut100kProducts(benchmark::State& state)
{
    // The records are built once, outside the loop; each iteration pauses the clock to make a
    // fresh folder and empty file, so every timed putMany writes 100 000 new rows. Items processed
    // come to iterations × 100 000, 300 000 for the three iterations.
    const QList<QJsonObject> records = products(kProducts, "b1");
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = makeDir();
        auto db = openAt(dir->filePath("tillharbour"));
        state.ResumeTiming();
        db->transaction([&](LocalDatabase::Tx& tx) { tx.putMany(Table::Products, records); });
    }
    state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_BulkPut100kProducts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One file of 100 000 products of the business read, among 10 000 of another.
struct LargeFile {
    // Declared before path because members are initialised in declaration order and path is read
    // from dir.
    std::unique_ptr<QTemporaryDir> dir = makeDir();
    QString path = dir->filePath("tillharbour");
    LargeFile()
    {
        // This connection belongs to the constructor and closes when it returns; each benchmark
        // then opens its own on the finished file.
        auto db = openAt(path);
        db->transaction([&](LocalDatabase::Tx& tx) {
            tx.putMany(Table::Products, products(kProducts, "b1"));
            QList<QJsonObject> others = products(10000, "b2");
            for (QJsonObject& other : others)
                other.insert("id", other.value("id").toString() + "-b2");
            tx.putMany(Table::Products, others);
        });
    }
};

// Built on first use and shared by the three benchmarks that read it, so the file is filled once
// per run.
LargeFile& largeFile()
{
    static LargeFile file;
    return file;
}

void BM_ReadAll100kByBusiness(benchmark::State& state)
{
    auto db = openAt(largeFile().path);
    for (auto _ : state) {
        const QList<QJsonObject> all = db->forBusiness("b1").all(Table::Products);
        // Exactly 100 000 rows must come back: the 10 000 b2 rows in the same table must not be
        // counted.
        if (all.size() != kProducts)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(all.data());
    }
    state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_ReadAll100kByBusiness)->Unit(benchmark::kMillisecond)->UseRealTime();

// The till's scan: one product of the business by barcode, among 110 000.
void BM_BarcodeLookupAmong110k(benchmark::State& state)
{
    auto db = openAt(largeFile().path);
    const auto shop = db->forBusiness("b1");
    int i = 0;
    for (auto _ : state) {
        // Indexes advance by 7919 modulo 100 000, which reaches each index once before repeating
        // because 7919 shares no factor with 100 000; the second lookup asks for index 7919,
        // barcode 6001234507919.
        const QString barcode = QStringLiteral("60012345%1").arg(i++ * 7919 % kProducts, 5, 10, QChar('0'));
        const QList<QJsonObject> found = shop.where(Table::Products, u"barcode", barcode);
        // The b2 products reuse the barcodes of indexes 0 to 9 999, so for those the single hit
        // depends on the lookup being scoped to b1.
        if (found.size() != 1)
            state.SkipWithError("barcode not found");
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_BarcodeLookupAmong110k)->Unit(benchmark::kMicrosecond);

// Opening checks the whole file (quick_check) before trusting it.
void BM_Open110kProductFile(benchmark::State& state)
{
    const QString path = largeFile().path;
    // The database returned by openAt is destroyed at the end of the statement, so each iteration
    // times one open and one close.
    for (auto _ : state)
        benchmark::DoNotOptimize(openAt(path).get());
}
BENCHMARK(BM_Open110kProductFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- One sale: 12 puts over 6 tables ---------------------------------------------------

struct Put {
    Table table;
    QJsonObject record;
};

// The writes of completing a credit sale of three products: stock off each product, a
// movement each, three items, the sale, its outbox entry and the customer's balance.
QList<Put> saleWrites(int n)
{
    // Only the sale and the ids built from it change with n; the three products keep the ids of
    // indexes 0 to 2 and the customer stays cu1, so after the first call those are updates of the
    // same rows while movements, items, sale and outbox entry are new rows.
    const QString sale = QStringLiteral("a7b3c9d1-5e2f-4a6b-8c0d-%1").arg(n, 12, 10, QChar('0'));
    const QString now = "2024-06-11T14:03:27.511Z";
    QList<Put> writes;
    QJsonArray items;
    for (int line = 0; line < 3; ++line) {
        QJsonObject p = product(line, "b1");
        // Stock falls by one per sale number: sale 1 leaves 99999.
        p.insert("quantityInStock", QString::number(100000 - n));
        writes.append({ Table::Products, p });
        writes.append({ Table::StockMovements,
            QJsonObject { { "id", QStringLiteral("%1-m%2").arg(sale).arg(line) }, { "productId", p.value("id") },
                { "businessId", "b1" }, { "type", "sale" }, { "quantityChange", "-1" }, { "reason", QJsonValue() },
                { "createdById", "c1" }, { "createdAt", now } } });
        const QJsonObject item { { "id", QStringLiteral("%1-i%2").arg(sale).arg(line) }, { "saleId", sale },
            { "productId", p.value("id") }, { "quantity", "1" }, { "unitPriceAtSale", "25.50" },
            { "unitType", "piece" }, { "lineTotal", "25.50" }, { "taxExempt", false }, { "unitCostAtSale", "21.40" },
            { "askingPrice", QJsonValue() }, { "bulkPrice", false } };
        writes.append({ Table::SaleItems, item });
        items.append(item);
    }
    // Three lines at 25.50 make the 76.50 subtotal and total; tax base 63.92 plus tax 12.58 also
    // adds up to 76.50.
    const QJsonObject saleRecord { { "id", sale }, { "businessId", "b1" }, { "cashierId", "c1" }, { "shiftId", "sh1" },
        { "branchId", QJsonValue() }, { "subtotal", "76.50" }, { "discount", "0.00" }, { "total", "76.50" },
        { "taxBase", "63.92" }, { "taxTotal", "12.58" },
        { "taxes",
            QJsonArray {
                QJsonObject { { "componentId", "vat" }, { "name", "VAT" }, { "rate", "15" }, { "amount", "9.59" } } } },
        { "paymentMethod", "credit" }, { "status", "completed" }, { "customerId", "cu1" }, { "syncedAt", QJsonValue() },
        { "createdAt", now } };
    writes.append({ Table::Sales, saleRecord });
    // The outbox payload is the sale record with its three items nested under items.
    QJsonObject payload = saleRecord;
    payload.insert("items", items);
    writes.append({ Table::Outbox,
        QJsonObject { { "id", sale + "-o" }, { "entity", "sale" }, { "entityId", sale }, { "operation", "create" },
            { "payload", payload }, { "businessId", "b1" }, { "createdAt", now }, { "synced", 0 } } });
    writes.append({ Table::Customers,
        QJsonObject { { "id", "cu1" }, { "businessId", "b1" }, { "name", "Ama Mensah" }, { "phone", "+233241234567" },
            { "balance", QString::number(n) } } });
    return writes;
}

// The same rows into the same layout through the SQLite C API alone: statements prepared
// once, values and JSON text made before the clock starts.
const char* bareUpsert(Table table)
{
    // Each statement lists the indexed columns in the same order as bareColumns gives for its
    // table, then doc last; write() binds purely by that order, so the two switches must change
    // together. A table outside these six stops the program.
    switch (table) {
    case Table::Products:
        return R"(INSERT INTO "products" ("id", "businessId", "barcode", "sku", "createdAt", "doc") VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT ("id") DO UPDATE SET "businessId" = excluded."businessId", "barcode" = excluded."barcode", "sku" = excluded."sku", "createdAt" = excluded."createdAt", "doc" = excluded."doc")";
    case Table::StockMovements:
        return R"(INSERT INTO "stockMovements" ("id", "businessId", "productId", "createdAt", "doc") VALUES (?, ?, ?, ?, ?) ON CONFLICT ("id") DO UPDATE SET "businessId" = excluded."businessId", "productId" = excluded."productId", "createdAt" = excluded."createdAt", "doc" = excluded."doc")";
    case Table::SaleItems:
        return R"(INSERT INTO "saleItems" ("id", "saleId", "productId", "doc") VALUES (?, ?, ?, ?) ON CONFLICT ("id") DO UPDATE SET "saleId" = excluded."saleId", "productId" = excluded."productId", "doc" = excluded."doc")";
    case Table::Sales:
        return R"(INSERT INTO "sales" ("id", "businessId", "cashierId", "createdAt", "returnOfId", "voidedAt", "customerId", "doc") VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT ("id") DO UPDATE SET "businessId" = excluded."businessId", "cashierId" = excluded."cashierId", "createdAt" = excluded."createdAt", "returnOfId" = excluded."returnOfId", "voidedAt" = excluded."voidedAt", "customerId" = excluded."customerId", "doc" = excluded."doc")";
    case Table::Outbox:
        return R"(INSERT INTO "outbox" ("id", "synced", "businessId", "entity", "createdAt", "doc") VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT ("id") DO UPDATE SET "synced" = excluded."synced", "businessId" = excluded."businessId", "entity" = excluded."entity", "createdAt" = excluded."createdAt", "doc" = excluded."doc")";
    case Table::Customers:
        return R"(INSERT INTO "customers" ("id", "businessId", "doc") VALUES (?, ?, ?) ON CONFLICT ("id") DO UPDATE SET "businessId" = excluded."businessId", "doc" = excluded."doc")";
    default:
        qFatal("no bare statement");
    }
}

QStringList bareColumns(Table table)
{
    switch (table) {
    case Table::Products:
        return { "id", "businessId", "barcode", "sku", "createdAt" };
    case Table::StockMovements:
        return { "id", "businessId", "productId", "createdAt" };
    case Table::SaleItems:
        return { "id", "saleId", "productId" };
    case Table::Sales:
        return { "id", "businessId", "cashierId", "createdAt", "returnOfId", "voidedAt", "customerId" };
    case Table::Outbox:
        return { "id", "synced", "businessId", "entity", "createdAt" };
    default:
        // Customers take this default pair, which matches the customers statement.
        return { "id", "businessId" };
    }
}

// One row ready to bind: texts already UTF-8, numbers as integers, the record as JSON.
struct BareRow {
    // Borrowed from the writer's map and valid only while that writer lives; a monostate column is
    // bound as NULL.
    sqlite3_stmt* statement;
    QList<std::variant<std::monostate, QByteArray, qint64>> columns;
    QByteArray doc;
};

class BareWriter {
public:
    explicit BareWriter(const QString& path)
    {
        // Opening through LocalDatabase and closing at once creates the same tables and indexes,
        // so the statements prepared below find them.
        openAt(path).reset(); // the same tables and indexes; then our layer steps aside
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        exec("PRAGMA journal_mode = WAL");
        // With WAL and synchronous FULL every COMMIT waits for the disk to sync, the cost both
        // paths share.
        exec("PRAGMA synchronous = FULL");
        for (Table table :
            { Table::Products, Table::StockMovements, Table::SaleItems, Table::Sales, Table::Outbox, Table::Customers })
            m_statements[table] = prepare(bareUpsert(table));
        // BEGIN IMMEDIATE takes the write lock when the transaction starts rather than at its
        // first write.
        m_begin = prepare("BEGIN IMMEDIATE");
        m_commit = prepare("COMMIT");
    }
    // Statements are finalized before the connection is closed.
    ~BareWriter()
    {
        for (const auto& [table, statement] : m_statements)
            sqlite3_finalize(statement);
        sqlite3_finalize(m_begin);
        sqlite3_finalize(m_commit);
        sqlite3_close_v2(m_db);
    }

    // Everything costly happens here, so callers do it outside the clock: each record becomes
    // compact JSON and each indexed column UTF-8 text, an integer or NULL. A key the record lacks,
    // such as returnOfId in the sale, reads as undefined and is bound as NULL, as is a JSON null
    // such as branchId.
    QList<BareRow> rows(const QList<Put>& writes) const
    {
        QList<BareRow> out;
        for (const Put& write : writes) {
            BareRow row { m_statements.at(write.table), {},
                QJsonDocument(write.record).toJson(QJsonDocument::Compact) };
            for (const QString& column : bareColumns(write.table)) {
                const QJsonValue value = write.record.value(column);
                if (value.isString())
                    row.columns.append(value.toString().toUtf8());
                else if (value.isDouble())
                    row.columns.append(value.toInteger());
                else
                    row.columns.append(std::monostate {});
            }
            out.append(row);
        }
        return out;
    }

    // SQLITE_STATIC tells SQLite not to copy the bytes, so rows must outlive the call. Positions
    // run from 1 over the columns and the JSON takes the next one: a product has five columns, so
    // its doc goes to position 6. Every position is bound again for each row, so no value from a
    // statement's previous use carries over.
    void write(const QList<BareRow>& rows)
    {
        step(m_begin);
        for (const BareRow& row : rows) {
            int position = 1;
            for (const auto& column : row.columns) {
                if (const auto* text = std::get_if<QByteArray>(&column))
                    sqlite3_bind_text(row.statement, position++, text->constData(), int(text->size()), SQLITE_STATIC);
                else if (const auto* number = std::get_if<qint64>(&column))
                    sqlite3_bind_int64(row.statement, position++, *number);
                else
                    sqlite3_bind_null(row.statement, position++);
            }
            sqlite3_bind_text(row.statement, position, row.doc.constData(), int(row.doc.size()), SQLITE_STATIC);
            step(row.statement);
        }
        step(m_commit);
    }

private:
    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("%s: %s", sql, sqlite3_errmsg(m_db));
    }
    // SQLITE_PREPARE_PERSISTENT marks the statement as long-lived, as each one is reused for every
    // sale.
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            qFatal("%s: %s", sql, sqlite3_errmsg(m_db));
        return statement;
    }
    // Every statement used here finishes in one step; any result other than SQLITE_DONE stops the
    // program. Resetting at once readies the statement for the next row or sale.
    void step(sqlite3_stmt* statement)
    {
        if (sqlite3_step(statement) != SQLITE_DONE)
            qFatal("%s", sqlite3_errmsg(m_db));
        sqlite3_reset(statement);
    }

    sqlite3* m_db = nullptr;
    std::map<Table, sqlite3_stmt*> m_statements;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
};

// The same twelve puts through the layer in one transaction, so its figure compares directly with
// BareWriter::write.
void writeThroughLocalDatabase(LocalDatabase& db, const QList<Put>& writes)
{
    db.transaction([&](LocalDatabase::Tx& tx) {
        for (const Put& write : writes)
            tx.put(write.table, write.record);
    });
}

void BM_SaleTransaction_LocalDatabase(benchmark::State& state)
{
    auto dir = makeDir();
    auto db = openAt(dir->filePath("tillharbour"));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Records are made with the clock paused; ++n gives each iteration a new sale id, so only
        // the inserts and updates are timed.
        const QList<Put> writes = saleWrites(++n);
        state.ResumeTiming();
        writeThroughLocalDatabase(*db, writes);
    }
}
BENCHMARK(BM_SaleTransaction_LocalDatabase)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_SaleTransaction_BareSqlite(benchmark::State& state)
{
    auto dir = makeDir();
    BareWriter bare(dir->filePath("tillharbour"));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Both building the records and turning them into BareRow happen with the clock paused,
        // leaving binding, stepping and the commit.
        const QList<BareRow> rows = bare.rows(saleWrites(++n));
        state.ResumeTiming();
        bare.write(rows);
    }
}
BENCHMARK(BM_SaleTransaction_BareSqlite)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The two side by side, alternating every sale, so that both meet the same disk: fsync
// times on a shared machine drift far more than the difference being measured.
void BM_SaleTransaction_Paired(benchmark::State& state)
{
    auto dir = makeDir();
    // Two files in one folder, so both writers meet the same disk.
    auto db = openAt(dir->filePath("ours"));
    BareWriter bare(dir->filePath("bare"));
    std::vector<double> ours, baseline;
    int n = 0;
    for (auto _ : state) {
        const QList<Put> writes = saleWrites(++n);
        const QList<BareRow> rows = bare.rows(writes);
        const auto time = [](auto&& run) {
            const auto start = std::chrono::steady_clock::now();
            run();
            return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        };
        // Odd sales run ours first and even sales bare first, so any gain from going second is
        // split evenly between them.
        if (n % 2) {
            ours.push_back(time([&] { writeThroughLocalDatabase(*db, writes); }));
            baseline.push_back(time([&] { bare.write(rows); }));
        } else {
            baseline.push_back(time([&] { bare.write(rows); }));
            ours.push_back(time([&] { writeThroughLocalDatabase(*db, writes); }));
        }
    }
    // Takes the values by copy because nth_element reorders them; with an even count it returns
    // the upper of the two middle values, e.g. index 2 of four.
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const auto total
        = [](const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); };
    state.counters["ours_median_us"] = median(ours);
    state.counters["bare_median_us"] = median(baseline);
    state.counters["ours_mean_us"] = total(ours) / double(ours.size());
    state.counters["bare_mean_us"] = total(baseline) / double(baseline.size());
    // The difference of totals as a share of the bare total: 1 100 us against 1 000 us gives 10.
    state.counters["added_pct_of_total"] = 100.0 * (total(ours) - total(baseline)) / total(baseline);
}
BENCHMARK(BM_SaleTransaction_Paired)->Unit(benchmark::kMicrosecond)->MinTime(5.0)->UseRealTime();

// What the layer itself costs per sale: turning the twelve records into JSON.
void BM_SerializeSaleRecords(benchmark::State& state)
{
    // Built once; only the JSON conversion of the twelve records is timed, the same conversion
    // rows() performs for the bare path.
    const QList<Put> writes = saleWrites(1);
    for (auto _ : state)
        for (const Put& write : writes)
            benchmark::DoNotOptimize(QJsonDocument(write.record).toJson(QJsonDocument::Compact).size());
}
BENCHMARK(BM_SerializeSaleRecords)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
