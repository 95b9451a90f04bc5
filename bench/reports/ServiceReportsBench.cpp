// The service's summary on PostgreSQL over a shop of --sales=N sales (default 1 000 000)
// spread evenly over the 400 days before 11 March 2026, each with one line, a few voided:
// today and a month, and the month from the records parsed whole for comparison. Goal: a
// month under 500 ms.
//
//   eval "$(scripts/start-test-postgres.sh)"
//   bench_service_reports [--sales=N] [--pg-url=URL] [--schema=NAME]
//
// The shop lives in a new schema of the database named by --pg-url or VQ_TEST_PG_URL,
// dropped afterwards; --schema=NAME keeps it under that name and reuses it on later runs
// (seeding a million sales takes minutes). The records are written by the database
// itself, in the shape the sync writes them; the schema is the service's own.

#include "ReportPeriod.h"
#include "reports/ServiceReports.h"
#include "storage/Schema.h"
#include "storage/Sql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

using namespace vq;
using namespace vq::cloud;

namespace {

const QString kBusiness = QStringLiteral("b1");
const QDateTime kNow = QDateTime::fromString("2026-03-11T20:00:00.000Z", Qt::ISODateWithMs);
constexpr int kDays = 400;

int g_sales = 1'000'000;
std::unique_ptr<sql::Database> g_db;

std::optional<QByteArray> takeArgument(int& argc, char** argv, const char* name)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], prefix.constData(), size_t(prefix.size())) == 0) {
            const QByteArray value(argv[i] + prefix.size());
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            return value;
        }
    }
    return std::nullopt;
}

void seed(sql::Connection& c, int sales)
{
    // One statement per table: the database builds the records itself, far faster than a
    // million round trips.
    const QString first = kNow.addDays(-kDays).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString step = QString::number(double(kDays) * 86'400'000.0 / sales, 'f', 3);
    const QString rows = QStringLiteral(
        "SELECT g, '00000000-0000-4000-8000-' || lpad(g::text, 12, '0') AS id, "
        "to_char(timestamp '%1' + (g * %2) * interval '1 millisecond', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') AS at, "
        "CASE WHEN g % 97 = 0 THEN 'voided' ELSE 'completed' END AS status, "
        "CASE WHEN g % 3 = 0 THEN 'momo' ELSE 'cash' END AS method "
        "FROM generate_series(0, %3) g")
                             .arg(first, step)
                             .arg(sales - 1);
    sql::Transaction tx(c);
    c.exec(QStringLiteral("INSERT INTO businesses (id, name, mode, profile, created_at, updated_at) "
                          "VALUES (?, 'Bench shop', 'cloud', '{}', 0, 0)"),
        { kBusiness });
    c.exec(QStringLiteral(
        "INSERT INTO products (id, business_id, name, sku, barcode, record, created_at, updated_at) "
        "SELECT 'p' || g, 'b1', 'Product ' || g, 'p' || g, '', json_build_object('id', 'p' || g, 'businessId', 'b1', "
        "'name', 'Product ' || g, 'quantityInStock', '40', 'costPrice', '8.00', 'unit', 'piece')::text, "
        "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM generate_series(0, 499) g"));
    c.exec(QStringLiteral(
        "INSERT INTO sales (id, business_id, cashier_id, customer_id, return_of_id, status, record, created_at, "
        "change_seq) SELECT id, 'b1', 'c1', NULL, NULL, status, json_build_object('id', id, 'businessId', 'b1', "
        "'cashierId', 'c1', 'branchId', NULL, 'subtotal', '25.00', 'discount', '0.00', 'total', '25.00', "
        "'taxBase', '21.55', 'taxTotal', '3.45', 'taxes', json_build_array(json_build_object('name', 'VAT', "
        "'rate', '15', 'amount', '3.45')), 'paymentMethod', method, 'status', status, 'createdAt', at)::text, at, g "
        "FROM (%1) x")
               .arg(rows));
    c.exec(QStringLiteral(
        "INSERT INTO sale_items (id, business_id, sale_id, product_id, return_of_item_id, position, record) "
        "SELECT id || '-1', 'b1', id, 'p' || (g % 500), NULL, 0, json_build_object('id', id || '-1', 'saleId', id, "
        "'productId', 'p' || (g % 500), 'quantity', '1', 'unitPriceAtSale', '25.00', 'askingPrice', '27.00', "
        "'lineTotal', '25.00', 'taxExempt', false)::text FROM (%1) x")
               .arg(rows));
    tx.commit();
    // A shop's older rows are settled: vacuumed, as the database's own upkeep leaves them.
    // One statement each: VACUUM refuses to run inside the transaction a list of them makes.
    for (const char* table : { "sales", "sale_items", "products" })
        c.execScript(QStringLiteral("VACUUM ANALYZE ") + QLatin1String(table));
}

void summaryOf(benchmark::State& state, const reports::ReportPeriod& period)
{
    auto c = g_db->acquire();
    int counted = 0;
    for (auto _ : state)
        counted = reporting::summary(*c, { kBusiness, period, std::nullopt, std::nullopt }, kNow).transactionCount;
    state.counters["sales"] = counted;
}

void BM_ServiceToday(benchmark::State& state)
{
    summaryOf(state, reports::ReportPeriod::today());
}
void BM_ServiceMonth(benchmark::State& state)
{
    summaryOf(state, reports::ReportPeriod::custom(QDate(2026, 2, 9), QDate(2026, 3, 10)));
}

// The same month worked out from every record parsed whole, as the service did before it
// kept figure columns: the figure to compare with.
void BM_ServiceMonthFromRecords(benchmark::State& state)
{
    auto c = g_db->acquire();
    const auto period = reports::ReportPeriod::custom(QDate(2026, 2, 9), QDate(2026, 3, 10));
    const reports::TimeWindow window = reports::windowOf(period, kNow);
    int counted = 0;
    for (auto _ : state) {
        sql::Transaction tx(*c, sql::TxMode::Read);
        counted = reports::summarize(
            period, window, reporting::salesIn(*c, kBusiness, window, {}), Decimal(), {}, std::nullopt)
                      .transactionCount;
        tx.commit();
    }
    state.counters["sales"] = counted;
}

BENCHMARK(BM_ServiceToday)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ServiceMonth)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ServiceMonthFromRecords)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString pgUrl = qEnvironmentVariable("VQ_TEST_PG_URL");
    if (const auto url = takeArgument(argc, argv, "pg-url"))
        pgUrl = QString::fromLocal8Bit(*url);
    if (const auto sales = takeArgument(argc, argv, "sales"))
        g_sales = std::max(1, sales->toInt());
    const auto kept = takeArgument(argc, argv, "schema");
    benchmark::Initialize(&argc, argv);
    if (pgUrl.isEmpty()) {
        std::fprintf(stderr, "Give --pg-url or set VQ_TEST_PG_URL (scripts/start-test-postgres.sh starts one).\n");
        return 2;
    }
    // Only a plain name goes into the statements below.
    QString schema
        = kept ? QString::fromLatin1(*kept) : QStringLiteral("bench_") + QUuid::createUuid().toString(QUuid::Id128);
    if (!std::all_of(schema.cbegin(), schema.cend(), [](QChar ch) { return ch.isLetterOrNumber() || ch == u'_'; })) {
        std::fprintf(stderr, "A schema name holds letters, digits and underscores only.\n");
        return 2;
    }
    schema = schema.toLower();
    bool existed = false;
    {
        auto admin = sql::Database::open(pgUrl, 1);
        auto c = admin->acquire();
        existed = !c->exec(QStringLiteral("SELECT 1 AS present FROM information_schema.schemata WHERE schema_name = ?"),
                        { schema })
                       .empty();
        if (!existed)
            c->exec(QStringLiteral("CREATE SCHEMA ") + schema);
    }
    QUrl url(pgUrl);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("options"), QStringLiteral("-csearch_path=") + schema);
    url.setQuery(query);
    g_db = sql::Database::open(url.toString(QUrl::FullyEncoded), 1);

    QElapsedTimer upgrading;
    upgrading.start();
    sql::upgradeSchema(*g_db);
    benchmark::AddCustomContext("schema_upgrade_ms", std::to_string(upgrading.elapsed()));
    {
        auto c = g_db->acquire();
        const bool seeded = !c->exec(QStringLiteral("SELECT 1 AS present FROM sales LIMIT 1")).empty();
        if (!seeded) {
            QElapsedTimer seeding;
            seeding.start();
            seed(*c, g_sales);
            benchmark::AddCustomContext("seed_ms", std::to_string(seeding.elapsed()));
        }
        benchmark::AddCustomContext(
            "sales", c->exec(QStringLiteral("SELECT count(*) AS n FROM sales")).first().text(u"n").toStdString());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_db.reset();
    if (!kept)
        sql::Database::open(pgUrl, 1)->acquire()->exec(
            QStringLiteral("DROP SCHEMA ") + schema + QStringLiteral(" CASCADE"));
    return 0;
}
