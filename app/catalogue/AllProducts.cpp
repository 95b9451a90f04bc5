/*
 * Builds a shop's product list asynchronously for allProducts(). A Scan shared by every callback
 * carries the environment, the local products, the ids the service reported and the caller's
 * callback. readLocal() fills the local list on a worker thread; then either the answer is given
 * at once or askPage() walks the service's product pages collecting ids and finish() filters the
 * local list. The Scan lives as long as any pending callback holds its shared_ptr, and an asking
 * object that has been destroyed gets no answer.
 */
#include "AllProducts.h"

#include "CatalogueQueries.h"
#include "CloudApi.h"
#include "LocalDatabase.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace vq::catalogue {

namespace {

    constexpr int kPageSize = 100;

    struct Scan {
        CatalogueEnv env;
        QString businessId;
        QList<Product> local;
        QSet<QString> known;
        QPointer<QObject> context;
        std::function<void(const QList<Product>&)> done;

        void finish(bool filter)
        {
            // context is a QPointer, so it is null once the asking object is destroyed and done is
            // then never called.
            if (!context)
                return;
            if (!filter) {
                done(local);
                return;
            }
            QSet<QString> waiting;
            try {
                // Only entries still waiting to be sent keep a product the cloud does not list.
                for (const QJsonObject& entry : env.database->forBusiness(businessId).all(Table::Outbox))
                    if (entry.value("synced").toInt() == 0
                        && entry.value("entity").toString() == QLatin1String("product")
                        && entry.value("operation").toString() == QLatin1String("create"))
                        waiting.insert(entry.value("entityId").toString());
            } catch (const std::exception& error) {
                // Without the outbox it cannot tell which unknown products to keep, so every local
                // product is answered.
                qWarning().noquote() << "Could not read the unsent products:" << error.what();
                done(local);
                return;
            }
            QList<Product> kept;
            // Example: local A, B and C; the service listed A; an unsent product create waits for
            // C; the answer is A and C.
            for (const Product& p : std::as_const(local))
                if (known.contains(p.id) || waiting.contains(p.id))
                    kept.append(p);
            done(kept);
        }
    };

    void askPage(std::shared_ptr<Scan> scan, int page)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
        query.addQueryItem(QStringLiteral("pageSize"), QString::number(kPageSize));
        // The lambda holds a copy of the shared_ptr, so the Scan stays alive until the reply
        // arrives.
        scan->env.api->get(QStringLiteral("/products"), query, scan->context, [scan, page](const CloudResult& result) {
            if (!result.ok()) {
                // A failed page answers every local product, ignoring the ids gathered from
                // earlier pages.
                scan->finish(false);
                return;
            }
            const QJsonObject answer = result.value.toObject();
            const QJsonArray items = answer.value("items").toArray();
            const qsizetype before = scan->known.size();
            for (const QJsonValue& item : items)
                scan->known.insert(item.toObject().value("id").toString());
            const qint64 total = answer.value("total").toInteger();
            // Every page to the end: a product the list left out would be imported twice.
            // A page that adds nothing new ends it too, so a service that repeats itself
            // cannot keep the scan going for ever.
            if (items.size() < kPageSize || scan->known.size() >= total || scan->known.size() == before) {
                scan->finish(true);
                return;
            }
            askPage(scan, page + 1);
        });
    }

} // namespace

namespace {

    // A whole shop is tens of thousands of records: they are read on a worker thread's own
    // connection, so the screen that asked keeps answering meanwhile.
    void readLocal(std::shared_ptr<Scan> scan, std::function<void()> then)
    {
        struct Read {
            QList<Product> products;
            QString failure;
        };
        auto read = std::make_shared<Read>();
        // The thread captures only the database path, the shop id and the result holder by value,
        // so it never touches the Scan or the main thread's connection.
        QThread* worker = QThread::create([path = scan->env.database->path(), businessId = scan->businessId, read] {
            try {
                LocalDatabase::Options options;
                options.checkIntegrity = false; // the program's own connection checked it
                auto opened = LocalDatabase::open(path, options);
                if (!opened) {
                    read->failure = opened.error().detail;
                    return;
                }
                const std::unique_ptr<LocalDatabase> database = opened.take();
                read->products = CatalogueQueries(*database).allProducts(businessId);
            } catch (const std::exception& error) {
                read->failure = QString::fromUtf8(error.what());
            }
        });
        // The receiver is scan->context, so the handler runs on that object's thread and its
        // connection is dropped if that object is destroyed first.
        QObject::connect(worker, &QThread::finished, scan->context, [scan, read, then = std::move(then)] {
            if (read->failure.isEmpty()) {
                scan->local = std::move(read->products);
            } else {
                // The second connection failed: read here, slowly, rather than not at all.
                qWarning().noquote() << "Could not read the products in the background:" << read->failure;
                try {
                    // With no queries object the local list stays empty.
                    scan->local
                        = scan->env.queries ? scan->env.queries->allProducts(scan->businessId) : QList<Product>();
                } catch (const std::exception& error) {
                    qWarning().noquote() << "Could not read the products on this device:" << error.what();
                }
            }
            then();
        });
        // The thread object deletes itself after it finishes, so nothing else owns it.
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start(QThread::LowPriority);
    }

} // namespace

void allProducts(const CatalogueEnv& env, const QString& businessId, bool onlyServerKnown, QObject* context,
    std::function<void(const QList<Product>&)> done)
{
    auto scan = std::make_shared<Scan>();
    scan->env = env;
    scan->businessId = businessId;
    scan->context = context;
    scan->done = std::move(done);
    // The service is asked only when filtering was requested and an API, a database and a
    // connection are all there.
    const bool askCloud = onlyServerKnown && env.api && env.database && env.online();
    if (!env.database || !env.queries) {
        // Answered on a later turn of the event loop with an empty list, so done is never called
        // before allProducts() returns.
        QTimer::singleShot(0, context, [scan] { scan->finish(false); });
        return;
    }
    readLocal(scan, [scan, askCloud] {
        if (askCloud)
            askPage(scan, 1);
        else
            scan->finish(false);
    });
}

} // namespace vq::catalogue
