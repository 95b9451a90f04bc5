// The service's side of synchronisation under a shop's real load: two tills push their
// queued entries (mostly sales, with stock changes, customers and payments) in batches
// of 100 as the device's outbox sends them, at the same time, and then a new till pulls
// everything page by page.
//
//   bench_cloud_sync [--backend sqlite|postgres] [--entries 10000] [--products 200]
//
// The service runs in this process on a free loopback port, on a new SQLite file or a
// new schema of the PostgreSQL database named by --pg-url or VQ_TEST_PG_URL (dropped
// afterwards). Reports seconds and entries per second for the push, batch latency
// percentiles, and the time of the full pull.

#include "Access.h"
#include "service/Accounts.h"
#include "service/CloudService.h"
#include "service/Context.h"
#include "storage/Sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <thread>

using namespace vq::cloud;
using Steady = std::chrono::steady_clock;

namespace {

// Records per POST /sync, used both for the catalogue and for the tills' pushes.
constexpr int kBatch = 100;
// The entries are split by integer division, so each till gets entries / kTills; 10001 entries
// give 5000 per till.
constexpr int kTills = 2;

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Every record gets a fresh outboxId; entityId is the id of the thing created.
QJsonObject syncRecord(const QString& entity, const QString& op, const QString& id, const QJsonObject& payload)
{
    return QJsonObject { { "outboxId", newId() }, { "entityId", id }, { "entity", entity }, { "operation", op },
        { "payload", payload } };
}

// One till's outbox: sales of the shop's products, with a stock change every fifth
// entry, and a customer with a payment every tenth.
QJsonArray outbox(int entries, const QStringList& products, int seed)
{
    // The customer test comes first, so an i ending in 9 takes that branch even though it also
    // meets i % 5 == 4. Ten iterations therefore yield 8 sales, 1 stock change, 1 customer and 1
    // payment: 11 records.
    QJsonArray records;
    QString customer;
    // The loop is bounded by the record count, not by i, because one customer step can add two
    // records.
    for (int i = 0; records.size() < entries; ++i) {
        // Products are stepped by 7 and offset by seed, so the tills start apart; with 200
        // products, seed 1 picks products 1, 8 and 15 for i = 0, 1 and 2.
        const QString product = products[(i * 7 + seed) % products.size()];
        if (i % 10 == 9) {
            // The payment's partyId refers to this customer, created just before it in the same
            // outbox.
            customer = newId();
            records.append(
                syncRecord("customer", "create", customer, { { "name", QStringLiteral("Customer %1").arg(i) } }));
            // The payment is skipped when the customer took the last slot, so the outbox holds
            // exactly entries records.
            if (records.size() < entries)
                records.append(syncRecord("customerPayment", "create", newId(),
                    { { "partyId", customer }, { "amount", "20.00" }, { "paymentMethod", "momo" },
                        { "paidOn", "2026-03-02" } }));
        } else if (i % 5 == 4) {
            const QString id = newId();
            records.append(syncRecord("stockMovement", "create", id,
                { { "id", id }, { "productId", product }, { "type", "restock" }, { "quantityChange", "12" },
                    { "createdAt", "2026-03-02T09:00:00.000Z" } }));
        } else {
            // A sale of one line, 2 pieces at 5.00, with fresh ids for the line and for its stock
            // movement.
            records.append(syncRecord("sale", "create", newId(),
                { { "items",
                      QJsonArray { QJsonObject { { "id", newId() }, { "productId", product }, { "quantity", "2" },
                          { "unit", "piece" }, { "unitPriceAtSale", "5.00" }, { "lineTotal", "10.00" },
                          { "stockMovementId", newId() } } } },
                    { "subtotal", "10.00" }, { "discount", "0.00" }, { "total", "10.00" }, { "paymentMethod", "cash" },
                    { "createdAt", "2026-03-02T10:00:00.000Z" } }));
        }
    }
    return records;
}

double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    // The same rounded nearest-rank pick as the load benchmark, here on milliseconds.
    return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    QString backend = QStringLiteral("sqlite");
    QString pgUrl = qEnvironmentVariable("VQ_TEST_PG_URL");
    int entries = 10000;
    int productCount = 200;
    // Entries are clamped to at least 100, and products to at least 1, which keeps the modulo in
    // outbox off zero.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString key = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (key == u"--backend")
            backend = value;
        else if (key == u"--pg-url")
            pgUrl = value;
        else if (key == u"--entries")
            entries = std::clamp(value.toInt(), 100, 1'000'000);
        else if (key == u"--products")
            productCount = std::clamp(value.toInt(), 1, 100'000);
    }

    QTemporaryDir dir;
    ServiceConfig config;
    config.port = 0;
    config.logRequests = false;
    config.threads = 16;
    config.dbConnections = 8;
    config.dataDir = dir.path();
    // Cheap hashing, since the owner signs in only once.
    config.passwordCost = { 1, 8 * 1024 * 1024 };
    QString schema;
    if (backend == u"postgres") {
        if (pgUrl.isEmpty()) {
            std::fprintf(stderr, "Give --pg-url or set VQ_TEST_PG_URL (scripts/start-test-postgres.sh starts one).\n");
            return 2;
        }
        schema = QStringLiteral("bench_") + QUuid::createUuid().toString(QUuid::Id128);
        sql::Database::open(pgUrl, 1)->acquire()->exec(QStringLiteral("CREATE SCHEMA ") + schema);
        QUrl url(pgUrl);
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("options"), QStringLiteral("-csearch_path=") + schema);
        url.setQuery(query);
        config.databaseUrl = url.toString(QUrl::FullyEncoded);
    } else {
        config.sqlitePath = dir.filePath(QStringLiteral("bench.sqlite"));
    }

    // Set by a failed pull or by refused entries, and returned after the schema is dropped.
    int exitCode = 0;
    {
        CloudService service(config);
        service.start();
        {
            auto c = service.context().db().acquire();
            sql::Transaction tx(*c);
            const QString shop = accounts::createBusiness(
                *c, service.context(), { QStringLiteral("Sync Bench Shop"), accounts::kModeCloud, false });
            accounts::NewUser owner;
            owner.businessId = shop;
            owner.name = QStringLiteral("Bench Owner");
            owner.phone = QStringLiteral("0209999998");
            owner.password = QStringLiteral("sync-bench-password");
            owner.role = vq::access::kOwnerRole;
            accounts::createUser(*c, service.context(), owner);
            tx.commit();
        }
        httplib::Client setup("127.0.0.1", service.port());
        // The long read timeout keeps large batches and pull pages from being cut off by the
        // library's shorter default.
        setup.set_read_timeout(120, 0);
        const auto login = setup.Post(
            "/auth/login", R"({"identifier":"0209999998","password":"sync-bench-password"})", "application/json");
        if (!login || login->status != 200) {
            std::fprintf(stderr, "sign-in failed\n");
            return 1;
        }
        // One access token, built into the headers once, is shared by both tills and by the pull.
        const httplib::Headers auth { { "Authorization",
            "Bearer "
                + QJsonDocument::fromJson(QByteArray::fromStdString(login->body))
                      .object()
                      .value("accessToken")
                      .toString()
                      .toStdString() } };

        // The catalogue is pushed before the tills start, so every productId in their outboxes
        // names a product already sent; these answers are not checked.
        QStringList products;
        QJsonArray catalogue;
        for (int i = 0; i < productCount; ++i) {
            products << newId();
            catalogue.append(syncRecord("product", "create", products.last(),
                { { "name", QStringLiteral("Product %1").arg(i) }, { "sellingPrice", "5.00" },
                    { "quantityInStock", "1000" }, { "openingStockMovementId", newId() } }));
        }
        // Batches of at most kBatch: 250 products go as 100, 100 and 50.
        for (qsizetype at = 0; at < catalogue.size(); at += kBatch) {
            QJsonArray batch;
            for (qsizetype i = at; i < std::min(catalogue.size(), at + kBatch); ++i)
                batch.append(catalogue[i]);
            setup.Post("/sync", auth,
                QJsonDocument(QJsonObject { { "records", batch } }).toJson(QJsonDocument::Compact).toStdString(),
                "application/json");
        }

        // The outboxes are built before the clock starts, so creating them is not timed.
        std::vector<QJsonArray> queues;
        for (int t = 0; t < kTills; ++t)
            queues.push_back(outbox(entries / kTills, products, t));
        std::vector<std::vector<double>> latencies(kTills);
        // Counts refused entries, not batches: a whole batch when the request fails, else each
        // result whose success is not true.
        std::atomic<long> refused { 0 };
        const auto start = Steady::now();
        std::vector<std::thread> tills;
        for (int t = 0; t < kTills; ++t) {
            tills.emplace_back([&, t] {
                httplib::Client client("127.0.0.1", service.port());
                client.set_read_timeout(120, 0);
                // A const reference is enough because the queues are not changed while the threads
                // run.
                const QJsonArray& queue = queues[t];
                for (qsizetype at = 0; at < queue.size(); at += kBatch) {
                    QJsonArray batch;
                    for (qsizetype i = at; i < std::min(queue.size(), at + kBatch); ++i)
                        batch.append(queue[i]);
                    // The timer starts before the batch is turned into JSON text inside the call,
                    // so that work is part of each batch latency.
                    const auto t0 = Steady::now();
                    const auto r = client.Post("/sync", auth,
                        QJsonDocument(QJsonObject { { "records", batch } })
                            .toJson(QJsonDocument::Compact)
                            .toStdString(),
                        "application/json");
                    latencies[t].push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
                    if (!r || r->status != 200) {
                        refused += batch.size();
                        continue;
                    }
                    // A response without a results array adds nothing to refused.
                    for (const QJsonValue& v :
                        QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value("results").toArray())
                        if (!v.toObject().value("success").toBool())
                            ++refused;
                }
            });
        }
        for (auto& t : tills)
            t.join();
        // Measured from before the threads were spawned, so their start-up counts toward the push
        // time.
        const double pushSeconds = std::chrono::duration<double>(Steady::now() - start).count();
        std::vector<double> all;
        for (const auto& l : latencies)
            all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        std::printf("push   %-8s entries=%d tills=%d refused=%ld  %.2f s  %.0f entries/s  batch p50=%.1f ms p99=%.1f "
                    "ms max=%.1f ms\n",
            backend.toUtf8().constData(), entries, kTills, refused.load(), pushSeconds, entries / pushSeconds,
            percentile(all, 0.5), percentile(all, 0.99), all.empty() ? 0.0 : all.back());

        // The pull reuses the setup connection and token, as a till with no cursor yet.
        const auto pullStart = Steady::now();
        std::string cursor;
        long records = 0;
        int pages = 0;
        for (;;) {
            std::string path = "/sync?pageSize=500";
            if (!cursor.empty())
                path += "&cursor=" + cursor;
            const auto r = setup.Get(path, auth);
            if (!r || r->status != 200) {
                std::fprintf(stderr, "pull failed\n");
                exitCode = 1;
                break;
            }
            ++pages;
            const QJsonObject page = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
            // Every array member of a page is counted, whatever its key, so records totals all
            // entity kinds.
            for (auto it = page.begin(); it != page.end(); ++it)
                if (it.value().isArray())
                    records += it.value().toArray().size();
            // A missing or empty cursor ends the loop after this page.
            cursor = page.value("cursor").toString().toStdString();
            if (cursor.empty())
                break;
        }
        std::printf("pull   %-8s records=%ld pages=%d  %.2f s\n", backend.toUtf8().constData(), records, pages,
            std::chrono::duration<double>(Steady::now() - pullStart).count());
        // Any refused entry fails the run, even when the pull succeeded.
        if (refused.load() > 0)
            exitCode = 1;
        service.stop();
    }
    // Only PostgreSQL runs set schema; the drop comes after the service and its connections are
    // gone.
    if (!schema.isEmpty())
        sql::Database::open(pgUrl, 1)->acquire()->exec(
            QStringLiteral("DROP SCHEMA ") + schema + QStringLiteral(" CASCADE"));
    return exitCode;
}
