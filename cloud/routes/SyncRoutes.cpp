// Synchronisation of the devices of a cloud shop.
//
// POST /sync  body { "businessId"?, "records": [ { outboxId, entityId, entity, operation,
//             payload } ] }  (at most 1000 records)
//   answers { "results": [ { "outboxId", "success", "message"? } ] }, one result per
//   record in the order sent. `message` says why a record was not accepted (it stays
//   queued on the device and is sent again). When the body names a `businessId` other
//   than the caller's shop, every record answers false: a till never pushes one shop's
//   changes under another's sign-in.
//
// GET /sync   query `since` (the `syncedAt` of the device's last complete pull, left out
//             on the first pull), `cursor` (from the previous page of the same pull),
//             `pageSize` (records per page, 1 to 2000, default 500)
//   answers { products, stockMovements, sales (each with `items`), shifts, customers,
//   customerPayments, branchStock, branchPrices, purchaseOrders, syncedAt, cursor? }.
//   Someone held to a branch gets that branch's stock rows and prices only, and each
//   product carries that branch's figure as its `quantityInStock`: their device reads
//   its own stock.
//   Paging: while an answer carries `cursor`, more pages follow; ask again with the same
//   `since` and `cursor` set to it. The last page has no `cursor`; write every page and
//   then store that page's `syncedAt` (the same text on every page of one pull) as the
//   next `since`.
//   `syncedAt` is the service's time of the pull; the change number behind it is kept on
//   the service, so nothing committed while another pull was reading is ever skipped,
//   and the device's clock plays no part. A `since` the service did not hand out reads
//   everything.

#include "Routes.h"

#include "Access.h"
#include "BranchStore.h"
#include "Product.h"
#include "ProductRules.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "sync/Apply.h"
#include "sync/ChangeFeed.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vq::cloud::routes {
namespace {

    constexpr int kMaxRecords = 1000;
    constexpr int kDefaultPageSize = 500;
    constexpr int kMaxPageSize = 2000;

    QJsonObject parse(const QString& text)
    {
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    // The kinds of a pull, in the order pages walk through them.
    struct Kind {
        const char* name;
        const char* table;
    };
    constexpr Kind kKinds[] = {
        { "products", "products" },
        { "stockMovements", "stock_movements" },
        { "sales", "sales" },
        { "shifts", "shifts" },
        { "customers", "customers" },
        { "customerPayments", "customer_payments" },
        { "branchStock", "branch_stock" },
        { "branchPrices", "branch_prices" },
        { "purchaseOrders", "purchase_orders" },
    };
    constexpr int kKindCount = int(std::size(kKinds));

    // Where a pull stands: the change numbers it covers (from, to], the kind it is in and
    // the last change number sent of that kind, and the pull's time.
    struct Position {
        qint64 from = 0;
        qint64 to = 0;
        int kind = 0;
        qint64 after = 0;
        qint64 syncedAtMs = 0;

        QString cursor() const
        {
            return QStringLiteral("%1.%2.%3.%4.%5").arg(from).arg(to).arg(kind).arg(after).arg(syncedAtMs);
        }

        static std::optional<Position> fromCursor(const QString& text)
        {
            const QStringList parts = text.split(u'.');
            if (parts.size() != 5)
                return std::nullopt;
            qint64 n[5];
            for (int i = 0; i < 5; ++i) {
                bool ok = false;
                n[i] = parts[i].toLongLong(&ok);
                if (!ok || n[i] < 0)
                    return std::nullopt;
            }
            if (n[0] > n[1] || n[2] >= kKindCount)
                return std::nullopt;
            return Position { n[0], n[1], int(n[2]), n[3], n[4] };
        }
    };

    // The held branch's figures in place of the products' own.
    void useBranchFigures(sql::Connection& c, const QString& businessId, const QString& branchId, QJsonArray& products)
    {
        if (products.isEmpty())
            return;
        sql::Params params { businessId, branchId };
        for (const QJsonValue& p : products)
            params.push_back(p.toObject().value("id").toString());
        const QString marks = QStringLiteral("?,").repeated(products.size()).chopped(1);
        QHash<QString, QString> quantities;
        for (const sql::Row& row : c.exec(QStringLiteral("SELECT product_id, quantity FROM branch_stock WHERE "
                                                         "business_id = ? AND branch_id = ? AND product_id IN (%1)")
                                              .arg(marks),
                 params))
            quantities.insert(row.text(u"product_id"), row.text(u"quantity"));
        for (qsizetype i = 0; i < products.size(); ++i) {
            catalogue::Product p = catalogue::Product::fromJson(products[i].toObject());
            if (p.isSet())
                continue;
            p.quantityInStock = Decimal::fromString(quantities.value(p.id, QStringLiteral("0")));
            p.isLowStock = catalogue::computeIsLowStock(p.quantityInStock, p.lowStockThreshold);
            products[i] = p.toJson();
        }
    }

    QJsonArray readKind(sql::Connection& c, const QString& businessId, const std::optional<QString>& held,
        const Kind& kind, const Position& at, int limit, qint64* last)
    {
        const QString table = QLatin1String(kind.table);
        const bool branchStock = table == u"branch_stock";
        const bool perBranch = branchStock || table == u"branch_prices";
        const QString columns = branchStock ? QStringLiteral("branch_id, product_id, quantity, change_seq")
            : perBranch                     ? QStringLiteral("record, change_seq")
                                            : QStringLiteral("id, record, change_seq");
        sql::Params wanted { businessId, std::max(at.from, at.after), at.to };
        QString onlyHeld;
        if (perBranch && held) {
            onlyHeld = QStringLiteral(" AND branch_id = ?");
            wanted.push_back(*held);
        }
        wanted.push_back(qint64(limit));
        const auto rows = c.exec(QStringLiteral("SELECT %1 FROM %2 WHERE business_id = ? AND change_seq > ? AND "
                                                "change_seq <= ?%3 ORDER BY change_seq LIMIT ?")
                                     .arg(columns, table, onlyHeld),
            wanted);
        QJsonArray out;
        QStringList saleIds;
        for (const sql::Row& row : rows) {
            *last = row.integer(u"change_seq");
            if (branchStock) {
                out.append(QJsonObject { { "branchId", row.text(u"branch_id") },
                    { "productId", row.text(u"product_id") }, { "quantityInStock", row.text(u"quantity") } });
                continue;
            }
            out.append(parse(row.text(u"record")));
            if (table == u"sales")
                saleIds << row.text(u"id");
        }
        if (table == u"products" && held)
            useBranchFigures(c, businessId, *held, out);
        if (saleIds.isEmpty())
            return out;
        // Each sale travels with its items.
        QHash<QString, QJsonArray> items;
        sql::Params params { businessId };
        for (const QString& id : saleIds)
            params.push_back(id);
        const QString marks = QStringLiteral("?,").repeated(saleIds.size()).chopped(1);
        for (const sql::Row& row : c.exec(QStringLiteral("SELECT sale_id, record FROM sale_items WHERE business_id = ? "
                                                         "AND sale_id IN (%1) ORDER BY sale_id, position")
                                              .arg(marks),
                 params))
            items[row.text(u"sale_id")].append(parse(row.text(u"record")));
        for (qsizetype i = 0; i < out.size(); ++i) {
            QJsonObject sale = out[i].toObject();
            sale.insert("items", items.value(sale.value("id").toString()));
            out[i] = sale;
        }
        return out;
    }

    void pull(
        Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller)
    {
        int pageSize = kDefaultPageSize;
        if (const auto size = request.queryValue(u"pageSize")) {
            bool ok = false;
            pageSize = size->toInt(&ok);
            if (!ok || pageSize < 1 || pageSize > kMaxPageSize)
                throw http::badRequest(
                    QStringLiteral("The page size must be a whole number from 1 to %1.").arg(kMaxPageSize));
        }
        Position at;
        if (const auto cursor = request.queryValue(u"cursor"); cursor && !cursor->isEmpty()) {
            const auto parsed = Position::fromCursor(*cursor);
            if (!parsed)
                throw http::badRequest(QStringLiteral("This sync position is not valid. Start the pull again."));
            at = *parsed;
        } else {
            const QString since = request.queryValue(u"since").value_or(QString()).trimmed();
            at.syncedAtMs = ctx.now();
            sql::Transaction tx(c);
            at.from = sync::changeOfPull(c, caller.businessId, since);
            // Read the counter before any row: every change up to it has committed.
            at.to = sync::committedChange(c, caller.businessId);
            at.from = std::min(at.from, at.to);
            sync::rememberPull(c, caller.businessId, isoTime(at.syncedAtMs), at.to, at.syncedAtMs);
            tx.commit();
        }

        std::optional<QString> held;
        {
            sql::Transaction tx(c);
            held = branches::heldBranchOf(c, caller, ctx.now());
            tx.commit();
        }
        QJsonObject answer;
        for (const Kind& kind : kKinds)
            answer.insert(QLatin1String(kind.name), QJsonArray());
        int room = pageSize;
        while (at.kind < kKindCount) {
            const Kind& kind = kKinds[at.kind];
            qint64 last = at.after;
            const QJsonArray rows = readKind(c, caller.businessId, held, kind, at, room, &last);
            answer.insert(QLatin1String(kind.name), rows);
            room -= int(rows.size());
            if (room == 0) {
                at.after = last;
                break;
            }
            ++at.kind;
            at.after = 0;
        }
        answer.insert("syncedAt", isoTime(at.syncedAtMs));
        if (at.kind < kKindCount)
            answer.insert("cursor", at.cursor());
        response.json(answer);
    }

    void push(
        Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller)
    {
        const QJsonParseError noError {};
        QJsonParseError error = noError;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw http::badRequest(QStringLiteral("The changes could not be read. Send them as a JSON object with a "
                                                  "list of records."));
        const QJsonObject body = doc.object();
        const QJsonValue records = body.value("records");
        if (!records.isArray())
            throw http::badRequest(QStringLiteral("Send the changes as a list of records."));
        if (records.toArray().size() > kMaxRecords)
            throw http::HttpError(413, QStringLiteral("Send at most %1 changes at a time.").arg(kMaxRecords));
        const QJsonValue named = body.value("businessId");
        const bool otherShop = !(named.isUndefined() || named.isNull()) && named.toString() != caller.businessId;

        sync::Pusher pusher { caller.businessId, caller.userId, {} };
        const auto user = accounts::findUser(c, caller.userId);
        pusher.access = access::effectiveAccess(caller.role, user ? accounts::accessFor(c, *user) : std::nullopt);
        {
            sql::Transaction tx(c);
            pusher.heldBranchId = branches::heldBranch(
                c, caller.businessId, caller.role, pusher.access, user ? user->branchId : std::nullopt, ctx.now());
            tx.commit();
        }

        // Records that can be applied go in one batch; the others are answered as they are.
        std::vector<QJsonObject> batch;
        std::vector<std::optional<sync::Outcome>> answered;
        for (const QJsonValue& value : records.toArray()) {
            const QJsonValue outboxId = value.toObject().value("outboxId");
            if (!value.isObject() || !outboxId.isString() || outboxId.toString().isEmpty())
                answered.push_back(sync::Outcome { false, QStringLiteral("This change has no outbox id.") });
            else if (otherShop)
                answered.push_back(sync::Outcome { false,
                    QStringLiteral("These changes belong to another shop. Sign in to that shop to send them.") });
            else {
                answered.push_back(std::nullopt);
                batch.push_back(value.toObject());
            }
        }
        const std::vector<sync::Outcome> applied = sync::applyBatch(c, ctx, pusher, batch);
        QJsonArray results;
        std::size_t next = 0;
        const QJsonArray list = records.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QJsonValue outboxId = list[i].toObject().value("outboxId");
            const sync::Outcome& outcome = answered[std::size_t(i)] ? *answered[std::size_t(i)] : applied[next++];
            QJsonObject result { { "outboxId", outboxId.isString() ? outboxId : QJsonValue(QJsonValue::Null) },
                { "success", outcome.success } };
            if (!outcome.success)
                result.insert("message", outcome.message);
            results.append(result);
        }
        response.json(QJsonObject { { "results", results } });
    }

} // namespace

void registerSyncRoutes(http::Router& router, Context& ctx)
{
    router.post(QStringLiteral("/sync"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                push(ctx, request, response, c, caller);
            }));
    router.get(QStringLiteral("/sync"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                pull(ctx, request, response, c, caller);
            }));
}

} // namespace vq::cloud::routes
