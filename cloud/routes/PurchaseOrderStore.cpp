/*
 * Keeps a cloud shop's purchase orders as JSON records in purchase_orders, with number, status,
 * branch and change_seq copied into columns for filtering, and a per-shop counter that numbers new
 * orders. create is idempotent on the order id. change, receive and cancel each load the order,
 * refuse one that is not open, build the new record and write it through `claim`, whose update
 * only matches an open row, so of two racing writers the loser gets NotOpen with the record as it
 * now stands. Every write takes a number from the caller's sync::Changes, so these functions must
 * run inside the caller's write transaction. receive also puts the goods on the shelf as restock
 * movements and logs one activity entry; expiryReport gathers movements, write-offs, products and
 * shelves for computeExpiry.
 */
#include "PurchaseOrderStore.h"

#include "BranchStore.h"
#include "ExpiryReport.h"
#include "Product.h"
#include "ProductRules.h"
#include "http/Http.h"
#include "service/Accounts.h"
#include "service/ActivityLog.h"
#include "service/Context.h"
#include "sync/ChangeFeed.h"
#include "storage/Schema.h"
#include "sync/Stock.h"

#include <QDateTime>
#include <QTimeZone>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace vq::cloud {

namespace sql {
    // The full order lives in `record`; the other columns repeat its fields for the indexes. The
    // extra stock_movements index on (business_id, type) serves expiryReport's `type IN (...)`
    // query.
    std::vector<Migration> purchaseOrderMigrations()
    {
        return {
            { QStringLiteral("purchase-orders-001-orders-and-counter"),
                [](Connection& c) {
                    c.execScript(QStringLiteral(R"(
CREATE TABLE purchase_orders (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  number BIGINT NOT NULL,
  status TEXT NOT NULL,
  branch_id TEXT,
  record TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  change_seq BIGINT NOT NULL
);
CREATE UNIQUE INDEX purchase_orders_number ON purchase_orders (business_id, number);
CREATE INDEX purchase_orders_status ON purchase_orders (business_id, status, created_at);
CREATE INDEX purchase_orders_change ON purchase_orders (business_id, change_seq);
CREATE TABLE purchase_order_counters (
  business_id TEXT PRIMARY KEY REFERENCES businesses(id) ON DELETE CASCADE,
  last_number BIGINT NOT NULL
);
CREATE INDEX stock_movements_business_type ON stock_movements (business_id, type);
)"));
                } },
        };
    }
} // namespace sql

namespace purchaseorders {

    using purchasing::OrderLine;
    using purchasing::PurchaseOrder;

    namespace {

        QString compact(const QJsonObject& o)
        {
            return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }

        QJsonObject parse(const QString& text)
        {
            // Text that is not a JSON object gives an empty object rather than an error.
            return QJsonDocument::fromJson(text.toUtf8()).object();
        }

        QString newId()
        {
            return QUuid::createUuid().toString(QUuid::WithoutBraces);
        }

        // Ids a device made are kept (its receive names the lines by them); anything else
        // is replaced.
        QString keptId(const QString& given)
        {
            // A kept id is lowercased, so the same UUID given in upper or lower case maps to one
            // id.
            return catalogue::looksLikeUuid(given) ? given.toLower() : newId();
        }

        QString nameOf(sql::Connection& c, const QString& userId)
        {
            const auto user = accounts::findUser(c, userId);
            // A user who no longer exists is recorded with an empty name.
            return user ? user->name : QString();
        }

        qint64 nextNumber(sql::Connection& c, const QString& businessId)
        {
            // The upsert gives a shop's first order number 1 and then adds one each time: a
            // counter at 7 returns 8. It runs in the caller's transaction, so a rolled-back create
            // also rolls back its increment.
            const auto rows = c.exec(
                QStringLiteral("INSERT INTO purchase_order_counters (business_id, last_number) VALUES (?, 1) "
                               "ON CONFLICT (business_id) DO UPDATE SET last_number = "
                               "purchase_order_counters.last_number + 1 RETURNING last_number"),
                { businessId });
            return rows.first().integer(u"last_number");
        }

        // The order's lines from the input: every product must be one of the shop's and
        // not a set (a set has no stock of its own to receive). The ids of `previous`
        // lines are kept for the same product, so a device's receive still names them.
        QList<OrderLine> linesFor(sql::Connection& c, const QString& businessId, const purchasing::OrderInput& input,
            const QList<OrderLine>& previous)
        {
            // Previous line ids are entered first and ids sent with the input override them for
            // the same product. For example, a previous line for product P with id A and an input
            // line for P without an id keeps A, while an input id B replaces it with B.
            QHash<QString, QString> givenIds;
            for (const OrderLine& line : previous)
                givenIds.insert(line.productId, line.id);
            for (const purchasing::OrderLineInput& in : input.lines)
                if (!in.id.isEmpty())
                    givenIds.insert(in.productId, in.id);
            QList<OrderLine> lines;
            for (const purchasing::OrderLineInput& in : input.lines) {
                // The product must belong to this shop; an id from another shop is refused like an
                // unknown one.
                const auto rows = c.exec(QStringLiteral("SELECT record FROM products WHERE id = ? AND business_id = ?"),
                    { in.productId, businessId });
                if (rows.empty())
                    throw http::badRequest(QStringLiteral("A product on this order is not in your shop."));
                const catalogue::Product product = catalogue::Product::fromJson(parse(rows.first().text(u"record")));
                if (product.isSet())
                    throw http::badRequest(
                        QStringLiteral("%1 is a set: order its parts instead.").arg(product.name));
                OrderLine line;
                // A product with no earlier or given id, or one whose id is not a UUID, gets a
                // fresh id.
                line.id = keptId(givenIds.value(in.productId));
                line.productId = product.id;
                line.productName = product.name;
                line.unit = catalogue::unitName(product.unit);
                line.quantity = in.quantity;
                line.unitCost = in.unitCost;
                // The line total is rounded to two places: 3 at 1.25 gives 3.75.
                line.lineTotal = (in.quantity * in.unitCost).rounded(2);
                lines.append(line);
            }
            return lines;
        }

        void store(sql::Connection& c, sync::Changes& changes, const PurchaseOrder& order)
        {
            // Unlike `claim`, this update does not check the status, and it takes a new change
            // number on each call.
            c.exec(QStringLiteral("UPDATE purchase_orders SET status = ?, record = ?, change_seq = ? WHERE id = ? "
                                  "AND business_id = ?"),
                { order.status, compact(order.toJson()), changes.next(), order.id, order.businessId });
        }

        // The claim on an open order: only one writer changes the row from open.
        bool claim(sql::Connection& c, sync::Changes& changes, const PurchaseOrder& order)
        {
            // One affected row means this writer moved the order on from open. Zero means another
            // transaction changed the status first. A change number is taken even when the claim
            // fails.
            return c.exec(QStringLiteral("UPDATE purchase_orders SET status = ?, record = ?, change_seq = ? WHERE "
                                         "id = ? AND business_id = ? AND status = 'open'"),
                        { order.status, compact(order.toJson()), changes.next(), order.id, order.businessId })
                       .rowsAffected()
                == 1;
        }

        http::HttpError problems(const QStringList& list)
        {
            // Every input problem goes back together in one 400.
            return http::HttpError(400, list);
        }

    } // namespace

    // The lookup is scoped to the shop, so another shop's order id reads as not found.
    std::optional<PurchaseOrder> find(sql::Connection& c, const QString& businessId, const QString& id)
    {
        const auto rows = c.exec(
            QStringLiteral("SELECT record FROM purchase_orders WHERE id = ? AND business_id = ?"), { id, businessId });
        if (rows.empty())
            return std::nullopt;
        return PurchaseOrder::fromJson(parse(rows.first().text(u"record")));
    }

    QList<PurchaseOrder> list(sql::Connection& c, const QString& businessId, const QString& status,
        const std::optional<QString>& branchId)
    {
        // The parameters follow the placeholders in order, and the branch value is appended only
        // when the branch clause is added.
        sql::Params params { businessId, status };
        QString onlyBranch;
        if (branchId) {
            onlyBranch = QStringLiteral(" AND branch_id = ?");
            params.push_back(*branchId);
        }
        QList<PurchaseOrder> out;
        // Newest first; orders created in the same millisecond fall back to the higher number
        // first. At most 500 are returned.
        for (const sql::Row& row : c.exec(QStringLiteral("SELECT record FROM purchase_orders WHERE business_id = ? AND "
                                                         "status = ?%1 ORDER BY created_at DESC, number DESC LIMIT 500")
                                              .arg(onlyBranch),
                 params))
            out.append(PurchaseOrder::fromJson(parse(row.text(u"record"))));
        return out;
    }

    Written create(sql::Connection& c, const Context& ctx, sync::Changes& changes, const Actor& actor,
        const QString& id, const purchasing::OrderInput& input, const QString& createdAt)
    {
        // The id is looked up across all shops because it is the table's primary key. If the order
        // exists in this shop, it is returned unchanged with created=false and the input,
        // including its problems, is ignored. If it exists in another shop, the request gets 409.
        const auto owner = c.exec(QStringLiteral("SELECT business_id FROM purchase_orders WHERE id = ?"), { id });
        if (!owner.empty()) {
            if (owner.first().text(u"business_id") != actor.businessId)
                throw http::HttpError(409, QStringLiteral("This order id belongs to another shop."));
            return { *find(c, actor.businessId, id), false };
        }
        // Input problems are reported only after the replay check, so a retry of an order already
        // stored still succeeds.
        if (!input.problems.isEmpty())
            throw problems(input.problems);
        // Someone held to a branch orders for it; anyone else for the branch named, else
        // the main one.
        branches::Branch branch = branches::ensureMainBranch(c, actor.businessId, ctx.now());
        // The main branch is ensured first and used when no branch is named or the named one is
        // the main branch. A named branch that is unknown or inactive is refused.
        const std::optional<QString> wanted = actor.heldBranchId ? actor.heldBranchId : input.branchId;
        if (wanted && *wanted != branch.id) {
            const auto named = branches::findBranch(c, actor.businessId, *wanted);
            if (!named || !named->isActive)
                throw http::badRequest(QStringLiteral("This branch was not found."));
            branch = *named;
        }
        PurchaseOrder order;
        order.id = id;
        order.businessId = actor.businessId;
        // A new order has no previous lines, so only the ids sent with the input are kept.
        order.lines = linesFor(c, actor.businessId, input, {});
        order.number = nextNumber(c, actor.businessId);
        order.reference = purchasing::referenceFor(order.number);
        order.status = purchasing::kOpen;
        order.supplierName = input.supplierName;
        order.supplierPhone = input.supplierPhone;
        order.note = input.note;
        order.branchId = branch.id;
        order.branchName = branch.name;
        order.createdAt = createdAt;
        order.updatedAt = isoTime(ctx.now());
        order.createdById = actor.userId;
        order.createdByName = nameOf(c, actor.userId);
        order.total = purchasing::orderTotal(order.lines);
        // The created_at column holds the clock value used for sorting, while the record's
        // createdAt is the ISO text passed in.
        c.exec(QStringLiteral("INSERT INTO purchase_orders (id, business_id, number, status, branch_id, record, "
                              "created_at, change_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            { order.id, order.businessId, order.number, order.status, order.branchId, compact(order.toJson()),
                ctx.now(), changes.next() });
        return { order, true };
    }

    // The number, branch, status and creator are kept from the stored order; the lines, supplier,
    // note and total are replaced. Problems are reported only for an order that is still open, so
    // editing a closed order gives NotOpen even with bad input.
    Claimed change(sql::Connection& c, const Context& ctx, sync::Changes& changes, const Actor& actor,
        const QString& id, const purchasing::OrderInput& input)
    {
        auto found = find(c, actor.businessId, id);
        if (!found)
            return { Claim::NotFound, {} };
        if (!found->isOpen())
            return { Claim::NotOpen, *found };
        if (!input.problems.isEmpty())
            throw problems(input.problems);
        PurchaseOrder order = *found;
        order.lines = linesFor(c, actor.businessId, input, found->lines);
        order.supplierName = input.supplierName;
        order.supplierPhone = input.supplierPhone;
        order.note = input.note;
        order.total = purchasing::orderTotal(order.lines);
        order.updatedAt = isoTime(ctx.now());
        if (!claim(c, changes, order))
            return { Claim::NotOpen, *find(c, actor.businessId, id) };
        return { Claim::Done, order };
    }

    Claimed receive(sql::Connection& c, const Context& ctx, sync::Changes& changes, const Actor& actor,
        const QString& id, const QJsonObject& body, const std::optional<QString>& receivedAt)
    {
        auto found = find(c, actor.businessId, id);
        if (!found)
            return { Claim::NotFound, {} };
        if (!found->isOpen())
            return { Claim::NotOpen, *found };
        // The receive body is checked against the stored order, whose line ids it names.
        const purchasing::ReceiveInput in = purchasing::readReceiveBody(body, *found);
        if (!in.problems.isEmpty())
            throw problems(in.problems);
        PurchaseOrder order = *found;
        const QString when = receivedAt.value_or(isoTime(ctx.now()));
        purchasing::applyReceived(order, in.lines);
        order.receivedAt = when;
        order.receivedByName = nameOf(c, actor.userId);
        order.updatedAt = isoTime(ctx.now());
        // The claim happens before any stock is added, so the writer that loses a race adds none.
        if (!claim(c, changes, order))
            return { Claim::NotOpen, *find(c, actor.businessId, id) };

        // What came goes on the shelf at the order's branch, each line one restock.
        for (const purchasing::ReceivedLine& r : in.lines) {
            // Lines received with zero or less add no stock.
            if (!r.quantity.isPositive())
                continue;
            // Finds the order line named by the receive line; if several lines share an id, the
            // last one wins.
            const OrderLine* line = nullptr;
            for (const OrderLine& l : order.lines)
                if (l.id == r.lineId)
                    line = &l;
            const auto rows = c.exec(QStringLiteral("SELECT record FROM products WHERE id = ? AND business_id = ?"),
                { line->productId, actor.businessId });
            // A product removed since the order was written has no shelf to fill.
            if (rows.empty())
                continue;
            catalogue::Product product = catalogue::Product::fromJson(parse(rows.first().text(u"record")));
            // A product that has become a set since ordering gets no stock movement.
            if (product.isSet())
                continue;
            // A movement id sent by the device is kept when it is a UUID, so a resent receive
            // names the same movement. The quantity is converted to pieces for the product, and
            // the branch is null when the order has none.
            const QJsonObject movement {
                { "id", keptId(r.movementId) },
                { "productId", product.id },
                { "businessId", actor.businessId },
                { "type", QStringLiteral("restock") },
                { "quantityChange", catalogue::quantityText(catalogue::quantityToPieces(product, r.quantity)) },
                { "reason", QStringLiteral("Received with %1").arg(order.reference) },
                { "createdById", actor.userId },
                { "createdAt", when },
                { "branchId", order.branchId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(order.branchId) },
                { "expiresOn", r.expiresOn ? QJsonValue(*r.expiresOn) : QJsonValue(QJsonValue::Null) },
                { "batchId", QJsonValue::Null },
                { "purchaseOrderId", order.id },
            };
            const std::optional<QString> stockBranch
                = order.branchId.isEmpty() ? std::nullopt : std::optional<QString>(order.branchId);
            // Throwing here leaves the transaction uncommitted, so the claim and any movements
            // already added in this call are not kept.
            if (sync::addMovement(c, changes, actor.businessId, movement, stockBranch, &product)
                == sync::Inserted::OtherShop)
                throw http::HttpError(409, QStringLiteral("This delivery's stock id belongs to another shop."));
        }
        // One activity entry covers the whole delivery, stamped with the same time as the
        // movements.
        activity::record(c, actor.businessId,
            { QStringLiteral("stock.adjusted"),
                QStringLiteral("Received %1 from %2").arg(order.reference, order.supplierName), actor.userId,
                order.branchId.isEmpty() ? std::nullopt : std::optional<QString>(order.branchId), std::nullopt, false,
                when });
        return { Claim::Done, order };
    }

    Claimed cancel(sql::Connection& c, const Context& ctx, sync::Changes& changes, const Actor& actor,
        const QString& id, const std::optional<QString>& cancelledAt)
    {
        auto found = find(c, actor.businessId, id);
        if (!found)
            return { Claim::NotFound, {} };
        if (!found->isOpen())
            return { Claim::NotOpen, *found };
        PurchaseOrder order = *found;
        order.status = purchasing::kCancelled;
        // A cancel time from the caller is kept; without one the server clock is used. updatedAt
        // always uses the server clock.
        order.cancelledAt = cancelledAt.value_or(isoTime(ctx.now()));
        order.updatedAt = isoTime(ctx.now());
        if (!claim(c, changes, order))
            return { Claim::NotOpen, *find(c, actor.businessId, id) };
        return { Claim::Done, order };
    }

    QJsonObject expiryReport(sql::Connection& c, const QString& businessId, const std::optional<QString>& branchId,
        int days, qint64 now)
    {
        purchasing::ExpiryInput in;
        in.days = days;
        // "Today" is the UTC date of `now`, so a report run just after midnight UTC counts from
        // the new date.
        in.today = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).date();

        // If the shop has no branch_stock rows at all, the branch filter is dropped, deliveries
        // carry no branch and shelves come from each product's own quantityInStock.
        const bool branchRows = !c.exec(QStringLiteral("SELECT 1 AS found FROM branch_stock WHERE business_id = ? "
                                                       "LIMIT 1"),
                                      { businessId })
                                     .empty();
        sql::Params params { businessId };
        QString onlyBranch;
        if (branchId && branchRows) {
            onlyBranch = QStringLiteral(" AND branch_id = ?");
            params.push_back(*branchId);
        }
        // Restocks and transfers are the candidate deliveries. A movement whose quantity is
        // missing or not above zero, such as the outgoing side of a transfer, is skipped.
        for (const sql::Row& row : c.exec(QStringLiteral("SELECT id, product_id, branch_id, record FROM stock_movements "
                                                         "WHERE business_id = ? AND type IN ('restock', 'transfer')%1")
                                              .arg(onlyBranch),
                 params)) {
            const QJsonObject m = parse(row.text(u"record"));
            purchasing::Delivery d;
            d.pieces = catalogue::decimalFromJson(m.value("quantityChange")).value_or(Decimal());
            if (!d.pieces.isPositive())
                continue;
            d.id = row.text(u"id");
            d.productId = row.text(u"product_id");
            d.branchId = branchRows ? row.text(u"branch_id") : QString();
            d.receivedAt = m.value("createdAt").toString();
            d.expiresOn = m.value("expiresOn").toString();
            in.deliveries.append(d);
        }
        // Movements whose record carries a batchId string mark those batches as written off. The
        // LIKE only narrows the rows; the parse then drops an empty id. Restocks store batchId as
        // null, which this pattern does not match.
        for (const sql::Row& row :
            c.exec(QStringLiteral("SELECT record FROM stock_movements WHERE business_id = ? AND record LIKE ?"),
                { businessId, QStringLiteral("%\"batchId\":\"%") })) {
            const QString batch = parse(row.text(u"record")).value("batchId").toString();
            if (!batch.isEmpty())
                in.writtenOff.insert(batch);
        }
        // Every product in the shop gives the report its name, unit, case size and cost, whatever
        // branch is asked for.
        for (const sql::Row& row :
            c.exec(QStringLiteral("SELECT id, record FROM products WHERE business_id = ?"), { businessId })) {
            const catalogue::Product p = catalogue::Product::fromJson(parse(row.text(u"record")));
            in.products.insert(p.id,
                { p.name, catalogue::unitName(p.unit), p.unitsPerCase, p.costPrice });
            if (!branchRows)
                in.shelves.append({ p.id, QString(), p.quantityInStock });
        }
        if (branchRows) {
            // Branch shelves use the same branch filter and parameters as the movement query; a
            // quantity that does not parse counts as zero.
            for (const sql::Row& row : c.exec(
                     QStringLiteral("SELECT branch_id, product_id, quantity FROM branch_stock WHERE business_id = ?%1")
                         .arg(onlyBranch),
                     params))
                in.shelves.append({ row.text(u"product_id"), row.text(u"branch_id"),
                    Decimal::parse(row.text(u"quantity")).value_or(Decimal()) });
            for (const branches::Branch& b : branches::listBranches(c, businessId, true))
                in.branchNames.insert(b.id, b.name);
        }
        return purchasing::computeExpiry(in).toJson();
    }

} // namespace purchaseorders
} // namespace vq::cloud
