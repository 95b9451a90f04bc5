/*
 * Applies a batch of records pushed by a till or device to the shop's tables inside one
 * transaction. applyBatch opens the transaction and the shop's change counter, then passes each
 * record to applyOne, which runs it behind a savepoint. dispatch checks the record's entity,
 * operation, id and shop and calls the matching apply function. A record that cannot be applied
 * throws Refusal or UserError; it rolls back to its savepoint and is answered false with a
 * sentence, while the other records stand. Most apply functions first look for their id, so a
 * record sent twice is answered true without being written again.
 */
#include "Apply.h"
#include "Approval.h"

#include "ChangeFeed.h"
#include "Money.h"
#include "Product.h"
#include "ProductRules.h"
#include "Refund.h"
#include "Stock.h"
#include "http/Http.h"
#include "routes/BranchStore.h"
#include "routes/PurchaseOrderStore.h"
#include "Tax.h"
#include "UserError.h"
#include "service/Accounts.h"
#include "service/ActivityLog.h"
#include "service/ApprovalKeys.h"
#include "service/Context.h"
#include "storage/Sql.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace vq::cloud::sync {
namespace {

    using catalogue::Product;

    // A record that is not applied; the device keeps it and sends it again.
    struct Refusal {
        // The sentence sent back to the device as this record's answer.
        QString message;
    };

    // The answer for a record whose product, sale, shift, customer or order is not held yet. The
    // device keeps the record and sends it again, so a record that arrives before what it refers
    // to is applied on a later push.
    const QString kNotYet = QStringLiteral("It refers to something that has not reached the service yet; it will be "
                                           "sent again.");

    // Records are stored as compact JSON text in each table's record column.
    QString compact(const QJsonObject& o)
    {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    QJsonObject parse(const QString& text)
    {
        // Text that is not a JSON object parses to an empty object rather than throwing.
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    QJsonValue orNull(const std::optional<QString>& text)
    {
        // Lets an absent optional field be stored as JSON null, not as an empty string.
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    }

    // The invoice number people see: INV- and the id's last six characters without hyphens.
    QString invoiceNumber(const QString& saleId)
    {
        // Example: for an id ending in "-0a1b2c3d4e5f", the hyphens go, the last six characters
        // are "3d4e5f", and the number is INV-3D4E5F.
        QString plain = saleId;
        plain.remove(u'-');
        return QStringLiteral("INV-") + plain.right(6).toUpper();
    }

    QString shortest(const Decimal& d)
    {
        return d.toShortString();
    }

    // ---- Reading a payload -----------------------------------------------------------------

    class Payload {
    public:
        // Wraps one JSON object and turns each read into a checked value. Every failed check
        // throws Refusal naming the field, so apply functions can read a payload without testing
        // each field themselves.
        explicit Payload(const QJsonObject& o)
            : m_o(o)
        {
        }

        QString id(const char* key, const QString& what) const
        {
            // Ids are trimmed and lowered before the check, so ids differing only in case or
            // surrounding spaces name the same record.
            const QString v = m_o.value(QLatin1String(key)).toString().trimmed().toLower();
            if (!catalogue::looksLikeUuid(v))
                throw Refusal { QStringLiteral("The %1 of this change is missing or not a valid id.").arg(what) };
            return v;
        }

        std::optional<QString> optionalId(const char* key, const QString& what) const
        {
            const QJsonValue v = m_o.value(QLatin1String(key));
            // Null, an absent key and an empty string all mean no id; any other value must be a
            // valid id or the record is refused.
            if (v.isNull() || v.isUndefined() || (v.isString() && v.toString().isEmpty()))
                return std::nullopt;
            return id(key, what);
        }

        std::optional<QString> optionalText(const char* key, int maxLength) const
        {
            const QJsonValue v = m_o.value(QLatin1String(key));
            if (v.isNull() || v.isUndefined())
                return std::nullopt;
            if (!v.isString())
                throw Refusal { QStringLiteral("The field \"%1\" must be text.").arg(QLatin1String(key)) };
            const QString t = v.toString().trimmed();
            // Length is counted after trimming. A NUL character is refused with the same message
            // as an overlong text.
            if (t.size() > maxLength || t.contains(QChar(0)))
                throw Refusal { QStringLiteral("The field \"%1\" is longer than %2 characters.")
                                    .arg(QLatin1String(key))
                                    .arg(maxLength) };
            return t;
        }

        QString text(const char* key, int maxLength) const
        {
            const auto t = optionalText(key, maxLength);
            // A text that is empty after trimming counts as missing, so a required field cannot be
            // only spaces.
            if (!t || t->isEmpty())
                throw Refusal { QStringLiteral("The field \"%1\" is missing.").arg(QLatin1String(key)) };
            return *t;
        }

        // An ISO time as the device writes it.
        QString time(const char* key) const
        {
            const QString t = text(key, 40);
            // Only the parse is checked; the text is stored as the device wrote it, not
            // reformatted.
            if (!QDateTime::fromString(t, Qt::ISODateWithMs).isValid())
                throw Refusal { QStringLiteral("The field \"%1\" is not a time.").arg(QLatin1String(key)) };
            return t;
        }

        Decimal amount(const char* key) const
        {
            const auto d = optionalAmount(key);
            if (!d)
                throw Refusal { QStringLiteral("The field \"%1\" must be a number.").arg(QLatin1String(key)) };
            return *d;
        }

        std::optional<Decimal> optionalAmount(const char* key) const
        {
            const QJsonValue v = m_o.value(QLatin1String(key));
            if (v.isNull() || v.isUndefined())
                return std::nullopt;
            const auto d = catalogue::decimalFromJson(v);
            // Amounts beyond a trillion are typing accidents or attacks, never a shop's.
            if (!d || d->abs() > Decimal(1'000'000'000'000))
                throw Refusal { QStringLiteral("The field \"%1\" must be a number.").arg(QLatin1String(key)) };
            return d;
        }

        const QJsonObject& object() const { return m_o; }

    private:
        QJsonObject m_o;
    };

    // ---- Activity --------------------------------------------------------------------------

    // One way of writing an entry, shared with the team and role routes.
    using Activity = activity::Entry;
    using activity::record;

    // ---- Shared look-ups -------------------------------------------------------------------

    std::optional<Product> findProduct(sql::Connection& c, const QString& businessId, const QString& id)
    {
        // Matching both id and business_id keeps another shop's product out of sight here.
        const auto rows = c.exec(
            QStringLiteral("SELECT record FROM products WHERE id = ? AND business_id = ?"), { id, businessId });
        if (rows.empty())
            return std::nullopt;
        return Product::fromJson(parse(rows.first().text(u"record")));
    }

    // The shop's products with these ids, read in one statement; an id the service does
    // not hold maps to nothing.
    QHash<QString, std::optional<Product>> findProducts(
        sql::Connection& c, const QString& businessId, const QStringList& ids)
    {
        // Every asked id gets an entry first, so an id the service does not hold is present and
        // empty.
        QHash<QString, std::optional<Product>> found;
        for (const QString& id : ids)
            found.insert(id, std::nullopt);
        if (ids.isEmpty())
            return found;
        sql::Params params { businessId };
        for (const QString& id : ids)
            params.push_back(id);
        // One `?` per id: three ids give "?,?,?" once the last comma is chopped. businessId is the
        // first parameter because it binds to the first `?`.
        const QString marks = QStringLiteral("?,").repeated(ids.size()).chopped(1);
        for (const sql::Row& row :
            c.exec(QStringLiteral("SELECT id, record FROM products WHERE business_id = ? AND id IN (%1)").arg(marks),
                params))
            found.insert(row.text(u"id"), Product::fromJson(parse(row.text(u"record"))));
        return found;
    }

    // Whether an id is free, ours already, or another shop's.
    enum class Owner { None, Us, Other };
    Owner ownerOf(sql::Connection& c, const QString& table, const QString& id, const QString& businessId)
    {
        // Looks the id up across all shops, unlike findRecord, so a free id can be told from
        // another shop's. The table name goes into the SQL text rather than a parameter; every
        // caller here passes a literal name.
        const auto rows = c.exec(QStringLiteral("SELECT business_id FROM %1 WHERE id = ?").arg(table), { id });
        if (rows.empty())
            return Owner::None;
        return rows.first().text(u"business_id") == businessId ? Owner::Us : Owner::Other;
    }

    const QString kOtherShopsId = QStringLiteral("This id belongs to another shop's record.");

    std::optional<QJsonObject> findRecord(
        sql::Connection& c, const QString& table, const QString& businessId, const QString& id)
    {
        // Scoped to the shop, so another shop's record reads as missing; ownerOf tells the two
        // apart.
        const auto rows = c.exec(
            QStringLiteral("SELECT record FROM %1 WHERE id = ? AND business_id = ?").arg(table), { id, businessId });
        if (rows.empty())
            return std::nullopt;
        return parse(rows.first().text(u"record"));
    }

    // Moves a customer's balance by `change` (two decimals); answers the customer's name.
    std::optional<QString> moveBalance(sql::Connection& c, Changes& changes, const QString& businessId,
        const QString& customerId, const Decimal& change)
    {
        // A customer that is not held answers nullopt and changes nothing.
        auto customer = findRecord(c, QStringLiteral("customers"), businessId, customerId);
        if (!customer)
            return std::nullopt;
        // A missing or unreadable balance counts as zero. A positive change raises what the
        // customer owes: credit sales add their total, payments subtract their amount. Example:
        // 10.00 moved by -4.00 stores 6.00.
        const Decimal balance = catalogue::decimalFromJson(customer->value("balance")).value_or(Decimal());
        customer->insert("balance", catalogue::moneyText((balance + change).roundMoney()));
        // The update takes a fresh number from the batch's change counter, as every write here
        // does.
        c.exec(QStringLiteral("UPDATE customers SET record = ?, change_seq = ? WHERE id = ? AND business_id = ?"),
            { compact(*customer), changes.next(), customerId, businessId });
        return customer->value("name").toString();
    }

    // A stock change of `pieces` to a product (spread over a set's parts under derived ids),
    // written as movements copied from `base`. Answers whether the first movement was new.
    // `known` is the product as the caller just read it in this transaction: it is not read
    // again, and it is kept up to date with the stock this change moved.
    Inserted moveStock(sql::Connection& c, Changes& changes, const QString& businessId, const QString& productId,
        const Decimal& pieces, const QString& movementId, QJsonObject base, const std::optional<QString>& stockBranchId,
        std::optional<Product>* known = nullptr)
    {
        base.insert("businessId", businessId);
        QList<catalogue::ExpandedChange> parts;
        std::optional<Product> read;
        // Without a product from the caller, it is read here into the local, so both paths go on
        // with one reference.
        if (!known) {
            read = findProduct(c, businessId, productId);
            known = &read;
        }
        const std::optional<Product>& product = *known;
        // A set never holds stock itself; its change is spread into movements of its parts under
        // derived ids.
        if (product && product->isSet()) {
            // A part the service does not hold still gets its movement; it counts once the
            // part arrives.
            parts = catalogue::expandChange(*product, pieces, movementId, [](const QString&) { return true; });
        } else {
            // A plain product, or one not held yet, gets one movement under the device's own id.
            parts.append({ productId, pieces, movementId });
        }
        // Stays Yes for a change that produces no part at all.
        Inserted first = Inserted::Yes;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QJsonObject m = base;
            m.insert("id", parts[i].movementId);
            m.insert("productId", parts[i].productId);
            m.insert("quantityChange", catalogue::quantityText(parts[i].pieces));
            // A set's parts are other products, read as their movements are written.
            Product* current = product && !product->isSet() ? &**known : nullptr;
            const Inserted result = addMovement(c, changes, businessId, m, stockBranchId, current);
            // Only the first movement's result is answered; a plain product has only one.
            if (i == 0)
                first = result;
            // A movement id held by another shop refuses the whole record, which then rolls back
            // to its savepoint.
            if (result == Inserted::OtherShop)
                throw Refusal { kOtherShopsId };
        }
        return first;
    }

    // Pieces of a quantity in a product's selling unit; an unknown product counts pieces.
    Decimal piecesOf(const std::optional<Product>& product, const Decimal& quantity)
    {
        // Without a product the quantity itself is taken as pieces, rounded to two decimals.
        if (!product)
            return quantity.roundMoney().normalized();
        try {
            return catalogue::quantityToPieces(*product, quantity).normalized();
        } catch (const UserError&) {
            return quantity.roundMoney().normalized();
        }
    }

    bool allowed(const Pusher& who, QStringView key)
    {
        // Checks the pusher's own access; actorAccess supplies the access of a cashier named on
        // the record.
        return access::can(&who.access, key);
    }

    // Where the pusher's change is booked: their own branch when they are held to one,
    // else the branch the record names when it is the shop's, else the main branch. So
    // every movement lands on a branch row and the rows add up to the product's stock.
    QString branchFor(sql::Connection& c, const Context& ctx, const Pusher& who, const std::optional<QString>& named)
    {
        return branches::bookingBranch(c, who.businessId, who.heldBranchId, named, ctx.now());
    }

    // ---- Products ----------------------------------------------------------------------------

    void applyProduct(sql::Connection& c, const Context& ctx, const Pusher& who, const QString& op,
        const QString& productId, const Payload& payload)
    {
        // Every product operation needs products.manage; only the message differs for a delete.
        if (!allowed(who, u"products.manage"))
            throw Refusal { op == u"delete" ? QStringLiteral("Deleting products is not part of your role")
                                            : QStringLiteral("Adding and editing products is not part of your role") };
        // Ownership is checked before any write, so an id another shop holds is refused before the
        // upsert below is reached.
        const Owner owner = ownerOf(c, QStringLiteral("products"), productId, who.businessId);
        if (owner == Owner::Other)
            throw Refusal { kOtherShopsId };
        const QString now = isoTime(ctx.now());

        if (op == u"delete") {
            if (owner == Owner::None)
                return; // already gone: the delete was sent twice, or made online first
            // Read only for the name in the activity entry; the id is used when the product is
            // gone.
            const auto p = findProduct(c, who.businessId, productId);
            // Only opening-stock restocks may exist. A product with any other movement (a sale, an
            // adjustment, damage) cannot be deleted, so its history keeps its product.
            const auto others = c.exec(QStringLiteral("SELECT COUNT(*) AS n FROM stock_movements WHERE business_id = ? "
                                                      "AND product_id = ? AND NOT (type = 'restock' AND reason = "
                                                      "'Opening stock')"),
                { who.businessId, productId });
            if (others.first().integer(u"n") > 0)
                throw Refusal { QStringLiteral("Cannot delete a product with recorded stock movements") };
            // Movements and branch rows are deleted before the product, so no row is left naming a
            // removed product.
            c.exec(QStringLiteral("DELETE FROM stock_movements WHERE business_id = ? AND product_id = ?"),
                { who.businessId, productId });
            c.exec(QStringLiteral("DELETE FROM branch_stock WHERE business_id = ? AND product_id = ?"),
                { who.businessId, productId });
            c.exec(
                QStringLiteral("DELETE FROM products WHERE business_id = ? AND id = ?"), { who.businessId, productId });
            record(c, who.businessId,
                { QStringLiteral("product.deleted"), QStringLiteral("Removed %1").arg(p ? p->name : productId),
                    who.userId, std::nullopt, std::nullopt, false, now });
            return;
        }

        // The record is rebuilt from the payload; the service's own fields below then overwrite
        // what the device sent.
        Product incoming = Product::fromJson(payload.object());
        incoming.name = incoming.name.trimmed();
        incoming.priceTiers = catalogue::normalisePriceTiers(payload.object().value("priceTiers"));
        // The device checked the same limits before it queued the record, so a refusal
        // here is a record no device of ours wrote.
        if (const QStringList problems = catalogue::limitProblems(incoming); !problems.isEmpty())
            throw Refusal { problems.first() };
        // Id, shop, set parts and timestamps are set after the limit check and override whatever
        // the payload carried.
        incoming.id = productId;
        incoming.businessId = who.businessId;
        incoming.setParts = catalogue::normaliseSetParts(payload.object().value("setParts"));
        incoming.updatedAt = now;
        // An empty SKU or barcode is generated, so every stored product has both.
        if (incoming.sku.isEmpty())
            incoming.sku = catalogue::generateSku(incoming.name);
        if (incoming.barcode.isEmpty())
            incoming.barcode = catalogue::generateBarcode();
        // Fields that only the outbox entry carries are not part of the record.
        for (const char* key : { "openingStock", "openingStockMovementId", "branchPrices", "branchId" })
            incoming.raw.remove(QLatin1String(key));

        const auto existing = findProduct(c, who.businessId, productId);
        if (existing) {
            // The stock is the service's: the sum of movements, never the device's figure.
            incoming.createdAt = existing->createdAt;
            // A set's stock is always zero; a plain product keeps the service's count, whatever
            // figure the device sent.
            incoming.quantityInStock = incoming.isSet() ? Decimal() : existing->quantityInStock;
            // A price change writes a product.repriced entry with both the old and the new price.
            if (existing->sellingPrice != incoming.sellingPrice)
                record(c, who.businessId,
                    { QStringLiteral("product.repriced"),
                        QStringLiteral("Changed the price of %1 from %2 to %3")
                            .arg(incoming.name, formatMoneyAbsolute(existing->sellingPrice),
                                formatMoneyAbsolute(incoming.sellingPrice)),
                        who.userId, std::nullopt, std::nullopt, false, now });
        } else {
            // A new product keeps the device's creation time when it sent one.
            if (incoming.createdAt.isEmpty())
                incoming.createdAt = now;
            // Sales of it may have arrived first (an update can stand for a create the
            // service never had): they count from the start.
            incoming.quantityInStock = incoming.isSet() ? Decimal() : movementTotal(c, who.businessId, productId);
        }
        // Sets are never low on stock.
        incoming.isLowStock
            = !incoming.isSet() && catalogue::computeIsLowStock(incoming.quantityInStock, incoming.lowStockThreshold);
        // The upsert's WHERE leaves another shop's row untouched, so even a clash after the
        // ownership check cannot take the row over.
        const auto store = [&] {
            c.exec(
                QStringLiteral(
                    "INSERT INTO products (id, business_id, name, sku, barcode, category, is_set, record, created_at, "
                    "updated_at, change_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (id) DO UPDATE SET name = excluded.name, sku = excluded.sku, "
                    "barcode = excluded.barcode, category = excluded.category, is_set = excluded.is_set, "
                    "record = excluded.record, updated_at = excluded.updated_at, change_seq = excluded.change_seq "
                    "WHERE products.business_id = excluded.business_id"),
                { incoming.id, incoming.businessId, incoming.name, incoming.sku, incoming.barcode, incoming.category,
                    incoming.isSet(), compact(incoming.toJson()), incoming.createdAt, incoming.updatedAt,
                    who.changes->next() });
        };
        // Stored once now. A new plain product is stored again below, with the stock its opening
        // movements added.
        store();
        // An update, or a create of a product already held, ends here: opening stock and branch
        // prices are applied only when a product is first created.
        if (existing || op != u"create")
            return;

        // A new product: its opening stock arrives as movements with the device's ids,
        // and any of its movements that came before it count too.
        if (!incoming.isSet()) {
            const QJsonObject base { { "type", "restock" }, { "reason", "Opening stock" },
                { "createdById", who.userId }, { "createdAt", incoming.createdAt }, { "expiresOn", QJsonValue::Null },
                { "batchId", QJsonValue::Null } };
            // Opening stock comes either per branch in this array, or as one quantity with one
            // movement id at the top level.
            const QJsonArray perBranch = payload.object().value("openingStock").toArray();
            const auto opening
                = [&](const QString& movementId, const Decimal& quantity, const std::optional<QString>& branchId) {
                      QJsonObject m = base;
                      m.insert("id", movementId);
                      m.insert("productId", productId);
                      m.insert("businessId", who.businessId);
                      m.insert("quantityChange", catalogue::quantityText(quantity));
                      m.insert("branchId", orNull(branchId));
                      // A movement id held by another shop refuses the whole product.
                      if (addMovement(c, *who.changes, who.businessId, m, branchId) == Inserted::OtherShop)
                          throw Refusal { kOtherShopsId };
                  };
            if (!perBranch.isEmpty()) {
                for (const QJsonValue& entry : perBranch) {
                    const Payload row(entry.toObject());
                    const auto quantity = row.optionalAmount("quantityInStock");
                    const auto named = row.optionalText("branchId", 64);
                    const QString branchId = branchFor(c, ctx, who, named);
                    // A positive quantity becomes a movement. A zero or missing quantity for a
                    // named branch still creates that branch's stock row at zero.
                    if (quantity && quantity->isPositive())
                        opening(row.id("movementId", QStringLiteral("opening stock movement")), *quantity, branchId);
                    else if (named)
                        addBranchStock(c, *who.changes, who.businessId, branchId, productId, Decimal());
                }
            } else if (const auto single = payload.optionalId("openingStockMovementId",
                           QStringLiteral("opening stock "
                                          "movement"))) {
                // A missing quantity counts as zero and books nothing.
                const Decimal quantity = payload.optionalAmount("quantityInStock").value_or(Decimal());
                if (quantity.isPositive())
                    opening(*single, quantity, branchFor(c, ctx, who, payload.optionalText("branchId", 64)));
            }
            // Stock is read again as the sum of all the product's movements, so movements that
            // arrived before the product count too.
            incoming.quantityInStock = movementTotal(c, who.businessId, productId);
            incoming.isLowStock = catalogue::computeIsLowStock(incoming.quantityInStock, incoming.lowStockThreshold);
            store();
        }
        // Its own prices at some branches, typed on the product form with the product.
        if (allowed(who, u"products.branchPrices")) {
            const QJsonObject product = incoming.toJson();
            for (const QJsonValue& entry : payload.object().value("branchPrices").toArray()) {
                const QJsonObject price = entry.toObject();
                // A branch id the shop does not hold is skipped without a refusal.
                const auto branch = branches::findBranch(c, who.businessId, price.value("branchId").toString());
                if (!branch)
                    continue;
                try {
                    branches::storeBranchPrice(c, *who.changes, who.businessId, branch->id, productId,
                        branches::checkedBranchPrice(price, product), now);
                } catch (const http::HttpError& refusal) {
                    // The device checked the same rules; a price no device of ours wrote
                    // is left out rather than holding the product back.
                    ctx.log(QStringLiteral("A branch price of a new product was left out: ")
                        + refusal.messages().join(u' '));
                }
            }
        }
        // The product.created entry is written last, and only for a new product.
        record(c, who.businessId,
            { QStringLiteral("product.created"),
                QStringLiteral("Added %1 at %2").arg(incoming.name, formatMoneyAbsolute(incoming.sellingPrice)),
                who.userId, payload.optionalText("branchId", 64), std::nullopt, false, now });
    }

    // ---- Stock movements -----------------------------------------------------------------------

    void applyStockMovement(
        sql::Connection& c, const Context& ctx, const Pusher& who, const QString& movementId, const Payload& payload)
    {
        // The product id is checked before anything is read, so a malformed movement is refused
        // without touching the store.
        const QString productId = payload.id("productId", QStringLiteral("product"));
        const QString type = payload.text("type", 20);
        static const QSet<QString> kTypes { QStringLiteral("restock"), QStringLiteral("adjustment"),
            QStringLiteral("damage"), QStringLiteral("sale"), QStringLiteral("transfer") };
        // Only these type texts are stored; any other is refused.
        if (!kTypes.contains(type))
            throw Refusal { QStringLiteral("A stock change is a restock, an adjustment or damage.") };
        const Decimal change = payload.amount("quantityChange");
        // The branch named on the record is replaced by the pusher's booking branch before it is
        // stored on the movement.
        const std::optional<QString> branchId = branchFor(c, ctx, who, payload.optionalText("branchId", 64));
        const auto reason = payload.optionalText("reason", 255);
        auto product = findProduct(c, who.businessId, productId);
        // A product that is not held is either another shop's, which is refused for good, or not
        // arrived yet, which is sent again later.
        if (!product) {
            if (ownerOf(c, QStringLiteral("products"), productId, who.businessId) == Owner::Other)
                throw Refusal { kOtherShopsId };
            throw Refusal { kNotYet };
        }
        // The movement is the payload itself with its checked fields overwritten, so other fields
        // the device sent are kept.
        QJsonObject base = payload.object();
        base.insert("type", type);
        base.insert("reason", orNull(reason));
        base.insert("branchId", orNull(branchId));
        if (!base.value("createdById").isString())
            base.insert("createdById", who.userId);
        // A missing createdAt becomes the service's time; a present one must parse.
        const QString createdAt
            = payload.object().value("createdAt").isString() ? payload.time("createdAt") : isoTime(ctx.now());
        base.insert("createdAt", createdAt);
        // A movement already held (sent twice) writes no second activity entry.
        if (moveStock(c, *who.changes, who.businessId, productId, change, movementId, base, branchId, &product)
            != Inserted::Yes)
            return;
        const Decimal amount = change.abs();
        QString summary = change.isNegative()
            ? QStringLiteral("Took %1 off %2 (%3)").arg(shortest(amount), product->name, type)
            : QStringLiteral("Added %1 to %2 (%3)").arg(shortest(amount), product->name, type);
        if (reason && !reason->isEmpty())
            summary += QStringLiteral(": ") + *reason;
        // The entry is flagged as outside the role when the pusher lacks stock.adjust; the
        // movement is applied either way.
        record(c, who.businessId,
            { QStringLiteral("stock.adjusted"), summary, who.userId, branchId, std::nullopt,
                !allowed(who, u"stock.adjust"), createdAt });
    }

    // The access of a member of the shop, or nothing for anyone else (removed, another
    // shop's, or an id the till made up).
    std::optional<access::Access> memberAccess(sql::Connection& c, const QString& businessId, const QString& userId)
    {
        if (userId.isEmpty())
            return std::nullopt;
        const auto user = accounts::findUser(c, userId);
        // A user of another shop gets no access here, so their role can neither approve nor act
        // for this shop.
        if (!user || user->businessId != businessId)
            return std::nullopt;
        const auto rows = c.exec(QStringLiteral("SELECT removed_at FROM users WHERE id = ?"), { userId });
        // A member whose removed_at is set is treated like a stranger.
        if (rows.empty() || !rows.first().isNull(u"removed_at"))
            return std::nullopt;
        return access::effectiveAccess(user->role, accounts::accessFor(c, *user));
    }

    // The person the till names as approver, when they are a member of the shop whose
    // role allows the action and not the person who asked. An approval that fails this
    // is not trusted: the action still stands, written as outside the role. An approval
    // whose signature is missing or does not check out under the approver's key still
    // stands too (the till acted on it), but its entry is flagged.
    struct Approval {
        std::optional<QString> approverId;
        bool claimed = false;
        bool signatureValid = false;
        // Flags only a claimed approval whose signature did not check; no claim at all is not
        // unverified.
        bool unverified() const { return claimed && !signatureValid; }
    };
    Approval approvalOf(sql::Connection& c, const Context& ctx, const Pusher& who, const Payload& payload,
        QStringView permission, const QString& askedBy, const QString& action, const QString& entityId)
    {
        Approval out;
        const QString named = payload.optionalText("approvedById", 64).value_or(QString());
        out.claimed = !named.isEmpty();
        // Approving one's own action counts as claimed but approves nothing: approverId stays
        // empty and, with no signature checked, the approval is unverified.
        if (!out.claimed || named == askedBy)
            return out;
        const auto approverAccess = memberAccess(c, who.businessId, named);
        // The approver must be a current member whose role holds the permission.
        if (approverAccess && access::can(&*approverAccess, permission))
            out.approverId = named;
        const auto proof = vq::approval::ApprovalProof::readFrom(payload.object(), askedBy);
        // The signature is checked only for a trusted approver whose proof names a credential; in
        // every other case signatureValid stays false.
        if (out.approverId && proof && proof->credentialId) {
            const auto key = approvalkeys::keyFor(c, ctx.config(), *proof->credentialId, named);
            out.signatureValid
                = vq::approval::checkSignature(*proof, key, action, entityId) == vq::approval::SignatureCheck::Valid;
        }
        return out;
    }

    // What the person who did it may do: the cashier named on the record when they are a
    // member of the shop, else whoever pushes it.
    access::Access actorAccess(sql::Connection& c, const Pusher& who, const QString& actorId)
    {
        if (actorId == who.userId)
            return who.access;
        // An actor who is not a current member falls back to the pusher's access.
        return memberAccess(c, who.businessId, actorId).value_or(who.access);
    }

    // ---- Sales ---------------------------------------------------------------------------------

    const QSet<QString> kPaymentMethods { QStringLiteral("cash"), QStringLiteral("momo"), QStringLiteral("card"),
        QStringLiteral("credit") };

    TaxSettings taxSettingsOf(sql::Connection& c, const QString& businessId)
    {
        const auto business = accounts::businessJson(c, businessId);
        // A shop with no stored record uses the default tax settings.
        return business ? TaxSettings::fromJson(business->value("tax").toObject()) : defaultTaxSettings();
    }

    void applySaleCreate(
        sql::Connection& c, const Context& ctx, const Pusher& who, const QString& saleId, const Payload& payload)
    {
        const QJsonArray items = payload.object().value("items").toArray();
        // Every field is read and checked before any write, so a malformed sale is refused without
        // changing the store.
        if (items.isEmpty())
            throw Refusal { QStringLiteral("A sale needs at least one item.") };
        const Decimal subtotal = payload.amount("subtotal");
        const Decimal discount = payload.optionalAmount("discount").value_or(Decimal());
        const Decimal total = payload.amount("total");
        const QString method = payload.text("paymentMethod", 10);
        if (!kPaymentMethods.contains(method))
            throw Refusal { QStringLiteral("A sale is paid by cash, MoMo, card or credit.") };
        const QString createdAt = payload.time("createdAt");
        // The cashier the till names is stored as sent; actorAccess below decides whose access the
        // entries are judged by.
        const QString cashierId = payload.optionalText("cashierId", 64).value_or(who.userId);
        const auto shiftId = payload.optionalText("shiftId", 64);
        const std::optional<QString> branchId = branchFor(c, ctx, who, payload.optionalText("branchId", 64));
        const auto customerId = payload.optionalId("customerId", QStringLiteral("customer"));
        // A credit sale must name the customer whose balance it raises.
        if (method == u"credit" && !customerId)
            throw Refusal { QStringLiteral("Pick the customer this sale is on credit to") };

        struct Line {
            Payload item;
            QString id;
            QString productId;
            QString movementId;
            Decimal quantity;
            Decimal lineTotal;
        };
        QList<Line> lines;
        QSet<QString> itemIds;
        for (const QJsonValue& v : items) {
            const Payload item(v.toObject());
            Line line { item, item.id("id", QStringLiteral("sale item")),
                item.id("productId", QStringLiteral("product")),
                item.id("stockMovementId", QStringLiteral("stock movement")), item.amount("quantity"),
                item.amount("lineTotal") };
            // Read here only to check that it is a number; it is read again when the item is
            // stored.
            item.amount("unitPriceAtSale");
            if (!line.quantity.isPositive())
                throw Refusal { QStringLiteral("Every item of a sale needs a quantity above zero.") };
            // Item ids must be unique within the sale; a clash with another sale's item fails the
            // multi-row insert below instead.
            if (itemIds.contains(line.id))
                throw Refusal { QStringLiteral("A sale lists the same item twice.") };
            itemIds.insert(line.id);
            lines.append(line);
        }

        // A sale pushed again after a lost answer is found by its own insert below; what
        // comes before it only reads.
        const auto pushedBefore = [&] {
            // Called only where the sale cannot go on: it tells a resend, answered true, from an
            // id that another shop holds.
            switch (ownerOf(c, QStringLiteral("sales"), saleId, who.businessId)) {
            case Owner::Us:
                return true;
            case Owner::Other:
                throw Refusal { kOtherShopsId };
            case Owner::None:
                break;
            }
            return false;
        };
        std::optional<QString> customerName = payload.optionalText("customerName", 120);
        if (customerId) {
            const auto customer = findRecord(c, QStringLiteral("customers"), who.businessId, *customerId);
            // A missing customer either means this sale was already applied, answered true, or
            // that the sale must wait for the customer.
            if (!customer) {
                if (pushedBefore())
                    return;
                throw Refusal { kNotYet };
            }
            // For a credit sale the stored customer's name replaces the till's.
            if (method == u"credit")
                customerName = customer->value("name").toString();
        }

        // Items as the receipt had them; the device's tax and cost figures win where sent.
        QStringList productIds;
        // Distinct product ids in first-seen order, so findProducts needs one statement.
        for (const Line& line : lines)
            if (!productIds.contains(line.productId))
                productIds.append(line.productId);
        QHash<QString, std::optional<Product>> products = findProducts(c, who.businessId, productIds);
        QList<TaxLine> taxLines;
        QList<QJsonObject> storedItems;
        Decimal lineSum;
        for (const Line& line : lines) {
            const std::optional<Product>& product = products[line.productId];
            const QJsonObject& sent = line.item.object();
            // The till's taxExempt wins when it sent a boolean; otherwise the product's flag is
            // used, and an unknown product is taxed.
            const bool exempt
                = sent.value("taxExempt").isBool() ? sent.value("taxExempt").toBool() : (product && product->taxExempt);
            // Cost comes from the till, else the product's cost price, else zero, rounded to two
            // decimals.
            const Decimal cost = line.item.optionalAmount("unitCostAtSale")
                                     .value_or(product ? product->costPrice : Decimal())
                                     .roundMoney();
            QJsonObject stored {
                { "id", line.id },
                { "saleId", saleId },
                { "productId", line.productId },
                { "quantity", shortest(line.quantity) },
                { "unitPriceAtSale", catalogue::moneyText(line.item.amount("unitPriceAtSale").roundMoney()) },
                { "unitType", line.item.optionalText("unit", 20).value_or(QStringLiteral("piece")) },
                { "lineTotal", catalogue::moneyText(line.lineTotal.roundMoney()) },
                { "taxExempt", exempt },
                { "unitCostAtSale", catalogue::moneyText(cost) },
                { "askingPrice",
                    line.item.optionalAmount("askingPrice")
                        ? QJsonValue(catalogue::moneyText(line.item.amount("askingPrice").roundMoney()))
                        : QJsonValue(QJsonValue::Null) },
                { "bulkPrice", sent.value("bulkPrice").toBool(false) },
            };
            // productName is stored only for a product the service holds.
            if (product)
                stored.insert("productName", product->name);
            storedItems.append(stored);
            taxLines.append({ line.lineTotal, exempt });
            lineSum += line.lineTotal;
        }

        // Tax as printed on the receipt; worked out here only for a till that did not send it.
        QString taxBase;
        QString taxTotal;
        QJsonArray taxes;
        bool figuresAddUp = true;
        // Either key present means the till worked the tax out: its figures are stored as sent and
        // only checked.
        if (payload.object().contains("taxTotal") || payload.object().contains("taxes")) {
            const Decimal base = payload.optionalAmount("taxBase").value_or(Decimal()).roundMoney();
            const Decimal sum = payload.optionalAmount("taxTotal").value_or(Decimal()).roundMoney();
            Decimal components;
            for (const QJsonValue& t : payload.object().value("taxes").toArray()) {
                const auto amount = catalogue::decimalFromJson(t.toObject().value("amount"));
                if (!t.isObject() || !amount)
                    throw Refusal { QStringLiteral("A tax of this sale has no amount.") };
                components += *amount;
                taxes.append(t);
            }
            taxBase = catalogue::moneyText(base);
            taxTotal = catalogue::moneyText(sum);
            // Checks that the components add up to the tax total, that base plus tax stays within
            // the sale total, and that the base is not negative. Example: base 100.00, tax 15.00
            // in components 10.00 and 5.00, total 115.00 passes.
            figuresAddUp = components.roundMoney() == sum && base + sum <= total.roundMoney() && !base.isNegative();
        } else {
            // Without tax figures, the total is spread over the lines by exemption and taxed with
            // the shop's settings.
            const TaxBreakdown tax = computeTax(allocateToTotal(taxLines, total), taxSettingsOf(c, who.businessId));
            taxBase = catalogue::moneyText(tax.base);
            taxTotal = catalogue::moneyText(tax.total);
            for (const TaxAmount& a : tax.components)
                taxes.append(a.toJson());
        }
        // Every sale is also checked: subtotal less discount and the total are each no more than
        // the lines' sum, and the total is not negative. A failed check does not refuse the sale;
        // it adds a flagged entry at the end.
        figuresAddUp = figuresAddUp && (subtotal - discount).roundMoney() <= lineSum.roundMoney()
            && total.roundMoney() <= lineSum.roundMoney() && !total.isNegative();

        // The stored record is built by the service: only checked fields come from the payload,
        // and the sale starts completed, with no void or return details.
        const QJsonObject sale {
            { "id", saleId },
            { "businessId", who.businessId },
            { "cashierId", cashierId },
            { "shiftId", orNull(shiftId) },
            { "branchId", orNull(branchId) },
            { "subtotal", catalogue::moneyText(subtotal.roundMoney()) },
            { "discount", catalogue::moneyText(discount.roundMoney()) },
            { "total", catalogue::moneyText(total.roundMoney()) },
            { "customerName", orNull(customerName) },
            { "customerId", orNull(customerId) },
            { "taxBase", taxBase },
            { "taxTotal", taxTotal },
            { "taxes", taxes },
            { "paymentMethod", method },
            { "status", "completed" },
            { "voidedAt", QJsonValue::Null },
            { "voidReason", QJsonValue::Null },
            { "returnOfId", QJsonValue::Null },
            { "returnReason", QJsonValue::Null },
            { "syncedAt", isoTime(ctx.now()) },
            { "createdAt", createdAt },
        };
        // ON CONFLICT DO NOTHING makes this insert the duplicate check: zero rows affected means
        // the id is already taken.
        const auto inserted = c.exec(
            QStringLiteral("INSERT INTO sales (id, business_id, cashier_id, customer_id, return_of_id, status, record, "
                           "created_at, change_seq) VALUES (?, ?, ?, ?, NULL, 'completed', ?, ?, ?) "
                           "ON CONFLICT (id) DO NOTHING"),
            { saleId, who.businessId, cashierId, customerId, compact(sale), createdAt, who.changes->next() });
        if (inserted.rowsAffected() == 0) {
            // Taken by this shop means a resend after a lost answer, answered true with nothing
            // written twice.
            if (pushedBefore())
                return;
            throw Refusal { kOtherShopsId }; // the id is taken, and not by this shop
        }

        // The items in as few statements as the store takes; an item id already taken (here
        // or in another shop) fails the insert, which refuses the record.
        constexpr qsizetype kItemsPerInsert = 100;
        // Example: 250 items go in as inserts of 100, 100 and 50 rows, each row binding six
        // parameters.
        for (qsizetype from = 0; from < storedItems.size(); from += kItemsPerInsert) {
            const qsizetype count = std::min(kItemsPerInsert, storedItems.size() - from);
            sql::Params params;
            for (qsizetype i = from; i < from + count; ++i) {
                const QJsonObject& item = storedItems.at(i);
                // The item's index in the sale is its position, so loadSale reads the items back
                // in the till's order.
                params.insert(params.end(),
                    { item.value("id").toString(), who.businessId, saleId, item.value("productId").toString(),
                        qint64(i), compact(item) });
            }
            c.exec(QStringLiteral("INSERT INTO sale_items (id, business_id, sale_id, product_id, return_of_item_id, "
                                  "position, record) VALUES ")
                    + QStringLiteral("(?, ?, ?, ?, NULL, ?, ?),").repeated(count).chopped(1),
                params);
        }
        // One base for every line's movement; moveStock adds the id, product and quantity.
        const QJsonObject movement { { "type", "sale" }, { "reason", QJsonValue::Null }, { "createdById", cashierId },
            { "createdAt", createdAt }, { "branchId", QJsonValue::Null }, { "expiresOn", QJsonValue::Null },
            { "batchId", QJsonValue::Null } };
        for (const Line& line : lines) {
            // Sale movements carry no branch: the sale records where it happened. Two lines
            // of one product see each other's stock through the same product.
            std::optional<Product>& product = products[line.productId];
            // The quantity is negated because a sale takes pieces off the shelf: 3 pieces sold
            // move -3.
            moveStock(c, *who.changes, who.businessId, line.productId, -piecesOf(product, line.quantity),
                line.movementId, movement, branchId, &product);
        }
        // Only a credit sale raises the customer's balance, by the rounded total.
        if (method == u"credit" && customerId)
            moveBalance(c, *who.changes, who.businessId, *customerId, total.roundMoney());

        const QString invoice = invoiceNumber(saleId);
        const access::Access cashier = actorAccess(c, who, cashierId);
        // The percent is the discount's share of the subtotal to two decimals: 5.00 off 40.00
        // gives 12.5. A zero subtotal gives 0.
        if (discount.isPositive()) {
            const QString percent = subtotal.isPositive()
                ? (discount / subtotal * Decimal(100)).rounded(2).toShortString()
                : QStringLiteral("0");
            const Approval approval = approvalOf(
                c, ctx, who, payload, u"sales.discount", cashierId, vq::approval::kSaleDiscounted, saleId);
            // checkDiscount answers a problem only for a percent beyond the cashier's role. The
            // entry is flagged when it is beyond the role with no trusted approver, or when the
            // claimed approval's signature does not check.
            const bool withinRole = !access::checkDiscount(&cashier, percent).has_value();
            // A discount within the role needs no entry; one approved or beyond the role does.
            if (approval.claimed || !withinRole)
                record(c, who.businessId,
                    { QStringLiteral("sale.discounted"),
                        QStringLiteral("Gave %1 (%2%) off %3").arg(formatMoneyAbsolute(discount), percent, invoice),
                        cashierId, branchId, approval.approverId,
                        (!approval.approverId && !withinRole) || approval.unverified(), createdAt });
        }
        // A credit sale always gets an entry, flagged when the cashier's role lacks sales.credit.
        if (method == u"credit")
            record(c, who.businessId,
                { QStringLiteral("sale.credit"),
                    QStringLiteral("Sold %1 on credit to %2 on %3")
                        .arg(formatMoneyAbsolute(total), customerName.value_or(QStringLiteral("a customer")), invoice),
                    cashierId, branchId, std::nullopt, !access::can(&cashier, u"sales.credit"), createdAt });
        // A sale by someone whose role cannot sell is still kept, with a flagged entry.
        if (!access::can(&cashier, u"sales.sell"))
            record(c, who.businessId,
                { QStringLiteral("sale.completed"),
                    QStringLiteral("Sold %1 (%2) outside their role").arg(invoice, formatMoneyAbsolute(total)),
                    cashierId, branchId, std::nullopt, true, createdAt });
        // A sale whose sums fail the checks above is kept as sent, with a flagged entry.
        if (!figuresAddUp)
            record(c, who.businessId,
                { QStringLiteral("sale.completed"),
                    QStringLiteral("The figures of %1 (%2) do not add up; kept as the till sent them")
                        .arg(invoice, formatMoneyAbsolute(total)),
                    cashierId, branchId, std::nullopt, true, createdAt });
    }

    struct StoredSale {
        QJsonObject record;
        QList<QJsonObject> items;
    };

    std::optional<StoredSale> loadSale(sql::Connection& c, const QString& businessId, const QString& saleId)
    {
        const auto sale = findRecord(c, QStringLiteral("sales"), businessId, saleId);
        if (!sale)
            return std::nullopt;
        // Items are read only within this shop, in stored position order.
        StoredSale out { *sale, {} };
        for (const sql::Row& row : c.exec(QStringLiteral("SELECT record FROM sale_items WHERE sale_id = ? AND "
                                                         "business_id = ? ORDER BY position"),
                 { saleId, businessId }))
            out.items.append(parse(row.text(u"record")));
        return out;
    }

    // The earlier credit notes of a sale, as the shared refund computation reads them.
    QList<RefundCreditNote> creditNotesOf(sql::Connection& c, const QString& businessId, const QString& saleId)
    {
        QList<RefundCreditNote> notes;
        // Notes are read in created_at, then id order, with one further query per note for its
        // items.
        for (const sql::Row& row :
            c.exec(QStringLiteral("SELECT id, record FROM sales WHERE business_id = ? AND return_of_id = ? ORDER BY "
                                  "created_at, id"),
                { businessId, saleId })) {
            QList<QJsonObject> items;
            for (const sql::Row& item :
                c.exec(QStringLiteral("SELECT record FROM sale_items WHERE sale_id = ? AND business_id = ? ORDER BY "
                                      "position"),
                    { row.text(u"id"), businessId }))
                items.append(parse(item.text(u"record")));
            notes.append(RefundCreditNote::fromRecords(parse(row.text(u"record")), items));
        }
        return notes;
    }

    // Who did it: the member the record names, else whoever pushes it. A name that is not a
    // member of this shop is never written onto the shop's records.
    QString actorOf(sql::Connection& c, const Pusher& who, const Payload& payload, const char* field)
    {
        const auto named = payload.optionalText(field, 64);
        // The pusher, or a blank name, needs no look-up.
        if (!named || named->isEmpty() || *named == who.userId)
            return who.userId;
        const auto user = accounts::findUser(c, *named);
        // An unknown id or another shop's user falls back to the pusher.
        return user && user->businessId == who.businessId ? *named : who.userId;
    }

    void applyVoid(
        sql::Connection& c, const Context& ctx, const Pusher& who, const QString& saleId, const Payload& payload)
    {
        const QString reason = payload.text("reason", 200);
        const QString voidedAt
            = payload.object().value("voidedAt").isString() ? payload.time("voidedAt") : isoTime(ctx.now());
        const QString actorId = actorOf(c, who, payload, "voidedById");
        // The device's movement ids per sold item, so the pull brings back the very movements
        // the device wrote. Older tills send none; their voids get new ids here.
        QHash<QString, QString> movementIds;
        // Maps each sold item's id to the movement id the device used to put its stock back.
        for (const QJsonValue& v : payload.object().value("lines").toArray()) {
            const Payload line(v.toObject());
            movementIds.insert(line.id("saleItemId", QStringLiteral("sold item")),
                line.id("stockMovementId", QStringLiteral("stock movement")));
        }
        auto sale = loadSale(c, who.businessId, saleId);
        // As for stock movements: another shop's sale is refused for good, and a missing one
        // waits.
        if (!sale) {
            if (ownerOf(c, QStringLiteral("sales"), saleId, who.businessId) == Owner::Other)
                throw Refusal { kOtherShopsId };
            throw Refusal { kNotYet };
        }
        QJsonObject& s = sale->record;
        // A credit note is a sales row with returnOfId set; it cannot be voided.
        if (s.value("returnOfId").isString())
            throw Refusal { QStringLiteral("A credit note cannot be voided.") };
        if (s.value("status").toString() == u"voided")
            return; // voided already, here or by another till
        const RefundSale sold = RefundSale::fromRecords(s, sale->items);
        const QList<RefundCreditNote> notes = creditNotesOf(c, who.businessId, saleId);
        // What each item still has out of the shop after the earlier credit notes; a fully
        // returned item has nothing left.
        const QHash<QString, Decimal> left = returnableQuantities(sold, notes);
        Decimal refunded;
        // Credit notes store negative totals, so their absolute values are added up.
        for (const RefundCreditNote& note : notes)
            refunded += note.total.abs();
        const QString invoice = invoiceNumber(saleId);
        // Stock goes back to the branch that sold it (the main one for a sale without).
        const std::optional<QString> branchId = branches::bookingBranch(c, who.businessId, std::nullopt,
            s.value("branchId").isString() ? std::optional<QString>(s.value("branchId").toString()) : std::nullopt,
            ctx.now());
        // A till that had not heard of another till's return voids the whole sale: it is
        // applied, but stock and money go back only for what is still out of the shop.
        const bool capped = !notes.isEmpty();
        for (const QJsonObject& item : sale->items) {
            const QString itemId = item.value("id").toString();
            const Decimal back = left.value(itemId);
            // Only items with a positive remainder move stock back. Example: 5 sold and 2 returned
            // on a note, so the void puts back 3.
            if (!back.isPositive())
                continue;
            const QString productId = item.value("productId").toString();
            const QJsonObject movement { { "type", "adjustment" },
                { "reason", QStringLiteral("Voided sale %1: %2").arg(invoice, reason) }, { "createdById", actorId },
                { "createdAt", voidedAt }, { "branchId", orNull(branchId) }, { "expiresOn", QJsonValue::Null },
                { "batchId", QJsonValue::Null } };
            // A sold item the device gave no id for gets a fresh random one. A resent void stops
            // at the voided check above before it gets here.
            const QString movementId = movementIds.value(itemId, QUuid::createUuid().toString(QUuid::WithoutBraces));
            moveStock(c, *who.changes, who.businessId, productId,
                piecesOf(findProduct(c, who.businessId, productId), back), movementId, movement, branchId);
        }
        const Decimal total = catalogue::decimalFromJson(s.value("total")).value_or(Decimal());
        if (s.value("customerId").isString()) {
            // The customer owes nothing more for this sale; returns already took their share off.
            Decimal change = total - refunded;
            if (change.isNegative())
                change = Decimal();
            moveBalance(c, *who.changes, who.businessId, s.value("customerId").toString(), -change);
        }
        // The status is set both in the JSON record and in the status column that the update
        // writes.
        s.insert("status", "voided");
        s.insert("voidedAt", voidedAt);
        s.insert("voidReason", reason);
        s.insert("voidedById", actorId);
        c.exec(QStringLiteral("UPDATE sales SET status = 'voided', record = ?, change_seq = ? WHERE id = ? AND "
                              "business_id = ?"),
            { compact(s), who.changes->next(), saleId, who.businessId });
        // The approval is checked against the actor, not the pusher, so naming oneself as approver
        // approves nothing.
        const Approval approval
            = approvalOf(c, ctx, who, payload, u"sales.void", actorId, vq::approval::kSaleVoided, saleId);
        const access::Access actor = actorAccess(c, who, actorId);
        const bool outsideRole
            = (!access::can(&actor, u"sales.void") && !approval.approverId) || approval.unverified();
        QString summary = QStringLiteral("Voided %1 (%2): %3").arg(invoice, formatMoneyAbsolute(total), reason);
        // A capped void is flagged even within the role, and its summary says only the rest went
        // back.
        if (capped)
            summary
                += QStringLiteral(". Part of it had already been returned, so only the rest went back on the shelf");
        record(c, who.businessId,
            { QStringLiteral("sale.voided"), summary, actorId, branchId, approval.approverId, outsideRole || capped,
                voidedAt });
    }

    Decimal floorZero(const Decimal& d)
    {
        return d.isNegative() ? Decimal() : d;
    }

    // What the till handed over for a credit note: its money exactly as the till recorded
    // it (the money has left the drawer), or nothing from a till that sent none.
    struct HandedOver {
        Decimal refund;
        Decimal taxBase;
        Decimal taxTotal;
        QJsonArray taxes;
        QHash<QString, Decimal> lineRefunds; // per sold item
    };

    std::optional<HandedOver> handedOver(const Payload& payload)
    {
        // A till that sent no total sent no money; the service's own computation is then used.
        const auto total = payload.optionalAmount("total");
        if (!total)
            return std::nullopt;
        HandedOver out;
        // All money is kept as positive amounts rounded to two decimals, whatever sign the till
        // used; the note stores it negated.
        out.refund = total->abs().roundMoney();
        out.taxBase = payload.optionalAmount("taxBase").value_or(Decimal()).abs().roundMoney();
        out.taxTotal = payload.optionalAmount("taxTotal").value_or(Decimal()).abs().roundMoney();
        for (const QJsonValue& v : payload.object().value("taxes").toArray()) {
            TaxAmount tax = TaxAmount::fromJson(v.toObject());
            tax.amount = tax.amount.abs().roundMoney();
            out.taxes.append(tax.toJson());
        }
        for (const QJsonValue& v : payload.object().value("lines").toArray()) {
            const Payload line(v.toObject());
            // Line refunds are keyed by sold item id; a line without a lineTotal keeps the
            // service's figure.
            if (const auto refund = line.optionalAmount("lineTotal"))
                out.lineRefunds.insert(line.object().value("saleItemId").toString(), refund->abs().roundMoney());
        }
        return out;
    }

    bool sameMoney(const HandedOver& given, const Refund& computed)
    {
        // The totals must match exactly; a line is compared only when the till sent its refund.
        if (given.refund != computed.refund || given.taxBase != computed.taxBase || given.taxTotal != computed.taxTotal)
            return false;
        for (const RefundLine& line : computed.lines)
            if (given.lineRefunds.contains(line.saleItemId) && given.lineRefunds.value(line.saleItemId) != line.refund)
                return false;
        return true;
    }

    void applyReturn(
        sql::Connection& c, const Context& ctx, const Pusher& who, const QString& noteId, const Payload& payload)
    {
        const QString saleId = payload.id("saleId", QStringLiteral("sale"));
        const QString reason = payload.text("reason", 200);
        const QString createdAt
            = payload.object().value("createdAt").isString() ? payload.time("createdAt") : isoTime(ctx.now());
        const auto shiftId = payload.optionalText("shiftId", 64);
        const QString actorId = actorOf(c, who, payload, "cashierId");
        struct Asked {
            QString id;
            QString movementId;
            QString saleItemId;
            Decimal quantity;
        };
        QList<Asked> asked;
        QSet<QString> seen;
        // Each line names the sold item it returns. The same sold item twice is refused, so one
        // item's quantity is never split across lines.
        for (const QJsonValue& v : payload.object().value("lines").toArray()) {
            const Payload line(v.toObject());
            Asked a { line.id("id", QStringLiteral("returned line")),
                line.id("stockMovementId", QStringLiteral("stock movement")),
                line.id("saleItemId", QStringLiteral("sold item")), line.amount("quantity") };
            if (!a.quantity.isPositive())
                throw Refusal { QStringLiteral("Say how many of each item came back") };
            if (seen.contains(a.saleItemId))
                throw Refusal { QStringLiteral("A line of the sale is listed twice") };
            seen.insert(a.saleItemId);
            asked.append(a);
        }
        if (asked.isEmpty())
            throw Refusal { QStringLiteral("Pick at least one item that came back") };
        // Read before the resend check, so a resend with unreadable money is still refused.
        const std::optional<HandedOver> given = handedOver(payload);

        // The note's own id already held by this shop means a resend: answered true, with nothing
        // written again.
        switch (ownerOf(c, QStringLiteral("sales"), noteId, who.businessId)) {
        case Owner::Us:
            return;
        case Owner::Other:
            throw Refusal { kOtherShopsId };
        case Owner::None:
            break;
        }
        const auto sale = loadSale(c, who.businessId, saleId);
        if (!sale) {
            if (ownerOf(c, QStringLiteral("sales"), saleId, who.businessId) == Owner::Other)
                throw Refusal { kOtherShopsId };
            throw Refusal { kNotYet };
        }
        const QJsonObject& s = sale->record;
        if (s.value("returnOfId").isString())
            throw Refusal { QStringLiteral("Items cannot be returned from a credit note") };
        QHash<QString, QJsonObject> soldById;
        for (const QJsonObject& item : sale->items)
            soldById.insert(item.value("id").toString(), item);
        // Every returned line must belong to this sale before anything is written.
        for (const Asked& a : asked)
            if (!soldById.contains(a.saleItemId))
                throw Refusal { QStringLiteral("A returned line is not on this sale") };

        const bool voided = s.value("status").toString() == u"voided";
        const RefundSale sold = RefundSale::fromRecords(s, sale->items);
        const QList<RefundCreditNote> before = creditNotesOf(c, who.businessId, saleId);
        const QHash<QString, Decimal> left = returnableQuantities(sold, before);
        QList<RefundRequestLine> requested;
        for (const Asked& a : asked)
            requested.append({ a.saleItemId, a.quantity });

        // The service works the refund out over its own records with the till's very rule.
        // A return that no longer fits (another till took the same pieces back, or voided
        // the sale, while this one was offline) is still applied as recorded, capped for
        // stock, and flagged.
        const auto computed = computeRefund(sold, before, requested);
        // The Refund alternative means the request fits what is still out; any other answer marks
        // the return as capped.
        const Refund* refund = std::get_if<Refund>(&computed);
        const bool capped = voided || !refund;
        std::optional<Refund> fallback;
        if (!refund) {
            // What the till's rule gives for the part that was still out of the shop.
            QList<RefundRequestLine> stillOut;
            // Each line is cut down to what is still out: 4 asked with 3 left asks 3, and a line
            // with nothing left is dropped.
            for (const Asked& a : asked)
                if (left.value(a.saleItemId).isPositive())
                    stillOut.append({ a.saleItemId, Decimal::min(a.quantity, left.value(a.saleItemId)) });
            const auto capped = computeRefund(sold, before, stillOut);
            if (const Refund* r = std::get_if<Refund>(&capped))
                fallback = *r;
        }
        const Refund* ours = refund ? refund : (fallback ? &*fallback : nullptr);
        // The till's money is compared only for a return that fit; a capped one is flagged anyway.
        const bool differs = given && ours && !capped && !sameMoney(*given, *ours);

        Decimal refundTotal, taxBase, taxTotal;
        QJsonArray taxes;
        QHash<QString, Decimal> lineRefund;
        // The till's figures win when sent, since they are what the till paid out; the service's
        // fill any line the till did not price.
        if (given) {
            refundTotal = given->refund;
            taxBase = given->taxBase;
            taxTotal = given->taxTotal;
            taxes = given->taxes;
            lineRefund = given->lineRefunds;
        } else if (ours) {
            refundTotal = ours->refund;
            taxBase = ours->taxBase;
            taxTotal = ours->taxTotal;
            for (const TaxAmount& tax : ours->taxes)
                taxes.append(tax.toJson());
        }
        if (ours)
            for (const RefundLine& line : ours->lines)
                if (!lineRefund.contains(line.saleItemId))
                    lineRefund.insert(line.saleItemId, line.refund);
        QJsonArray noteTaxes;
        for (const QJsonValue& t : taxes) {
            QJsonObject tax = t.toObject();
            // Taxes are stored negative, as is all of a credit note's money.
            tax.insert("amount", shortest(-TaxAmount::fromJson(tax).amount));
            noteTaxes.append(tax);
        }

        const QString invoice = invoiceNumber(saleId);
        // Stock goes back to the branch that sold it (the main one for a sale without).
        const std::optional<QString> branchId = branches::bookingBranch(c, who.businessId, std::nullopt,
            s.value("branchId").isString() ? std::optional<QString>(s.value("branchId").toString()) : std::nullopt,
            ctx.now());
        // Returned lines take positions in the order the till listed them.
        int position = 0;
        for (const Asked& a : asked) {
            const QJsonObject& soldItem = soldById[a.saleItemId];
            // A returned line's id must be new; one already held by any shop, this one included,
            // refuses the record.
            if (ownerOf(c, QStringLiteral("sale_items"), a.id, who.businessId) != Owner::None)
                throw Refusal { kOtherShopsId };
            const QString productId = soldItem.value("productId").toString();
            const auto product = findProduct(c, who.businessId, productId);
            const QJsonObject item {
                { "id", a.id },
                { "saleId", noteId },
                { "productId", productId },
                { "quantity", shortest(-a.quantity) },
                { "unitPriceAtSale", soldItem.value("unitPriceAtSale") },
                { "unitType", soldItem.value("unitType") },
                { "taxExempt", soldItem.value("taxExempt").toBool() },
                { "unitCostAtSale",
                    soldItem.value("unitCostAtSale").isString() ? soldItem.value("unitCostAtSale")
                                                                : QJsonValue(QStringLiteral("0")) },
                { "lineTotal", shortest(-lineRefund.value(a.saleItemId)) },
                { "returnOfItemId", a.saleItemId },
                { "productName", product ? product->name : soldItem.value("productName").toString() },
            };
            c.exec(QStringLiteral("INSERT INTO sale_items (id, business_id, sale_id, product_id, return_of_item_id, "
                                  "position, record) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                { a.id, who.businessId, noteId, productId, a.saleItemId, qint64(position++), compact(item) });
            const QJsonObject movement { { "type", "adjustment" },
                { "reason", QStringLiteral("Returned from sale %1: %2").arg(invoice, reason) },
                { "createdById", actorId }, { "createdAt", createdAt }, { "branchId", orNull(branchId) },
                { "expiresOn", QJsonValue::Null }, { "batchId", QJsonValue::Null } };
            // A voided sale's stock already went back, so its return moves nothing; otherwise at
            // most what is still out moves. Example: 4 asked with 3 left moves 3.
            const Decimal back = voided ? Decimal() : Decimal::min(a.quantity, left.value(a.saleItemId));
            moveStock(
                c, *who.changes, who.businessId, productId, piecesOf(product, back), a.movementId, movement, branchId);
        }

        const auto customerId = s.value("customerId").isString()
            ? std::optional<QString>(s.value("customerId").toString())
            : std::nullopt;
        // The note mirrors a sale with every money figure negative, no discount, the sale's
        // customer and payment method, and returnOfId pointing back to the sale.
        const QJsonObject note {
            { "id", noteId },
            { "businessId", who.businessId },
            { "cashierId", actorId },
            { "shiftId", orNull(shiftId) },
            { "branchId", orNull(branchId) },
            { "subtotal", shortest(-refundTotal) },
            { "discount", "0" },
            { "total", shortest(-refundTotal) },
            { "customerName", s.value("customerName") },
            { "customerId", orNull(customerId) },
            { "taxBase", shortest(-taxBase) },
            { "taxTotal", shortest(-taxTotal) },
            { "taxes", noteTaxes },
            { "paymentMethod", s.value("paymentMethod") },
            { "status", "completed" },
            { "voidedAt", QJsonValue::Null },
            { "voidReason", QJsonValue::Null },
            { "returnOfId", saleId },
            { "returnReason", reason },
            { "syncedAt", isoTime(ctx.now()) },
            { "createdAt", createdAt },
        };
        // No conflict clause: the ownership check above found the note's id free within this
        // transaction.
        c.exec(QStringLiteral("INSERT INTO sales (id, business_id, cashier_id, customer_id, return_of_id, status, "
                              "record, created_at, change_seq) VALUES (?, ?, ?, ?, ?, 'completed', ?, ?, ?)"),
            { noteId, who.businessId, actorId, customerId, saleId, compact(note), createdAt, who.changes->next() });
        // Only a customer sale that is not voided lowers the balance; the void already took the
        // whole sale off.
        if (customerId && !voided) {
            // Never more off the balance than the sale still owes: a second till's return of
            // the same item was already taken off.
            Decimal refundedBefore;
            for (const RefundCreditNote& earlier : before)
                refundedBefore += earlier.total.abs();
            const Decimal total = catalogue::decimalFromJson(s.value("total")).value_or(Decimal());
            const Decimal owed = floorZero(total - refundedBefore);
            // Example: a sale of 100.00 with earlier notes of 80.00 still owes 20.00, so a refund
            // of 30.00 lowers the balance by only 20.00.
            moveBalance(c, *who.changes, who.businessId, *customerId, -Decimal::min(refundTotal, owed));
        }
        const Approval approval
            = approvalOf(c, ctx, who, payload, u"sales.return", actorId, vq::approval::kSaleReturned, saleId);
        const access::Access actor = actorAccess(c, who, actorId);
        QString summary
            = QStringLiteral("Took a return of %1 on %2: %3").arg(formatMoneyAbsolute(refundTotal), invoice, reason);
        if (voided)
            summary += QStringLiteral(". The sale was already voided, so no stock went back");
        else if (capped)
            summary += QStringLiteral(". More came back than was sold, so stock went back only up to what was sold");
        else if (differs)
            summary += QStringLiteral(". The till's refund differs from the service's %1")
                           .arg(formatMoneyAbsolute(ours->refund));
        // Flagged when capped, when the money differs, when outside the role with no trusted
        // approver, or when an approval was claimed without a valid signature.
        record(c, who.businessId,
            { QStringLiteral("sale.returned"), summary, actorId, branchId, approval.approverId,
                capped || differs || (!access::can(&actor, u"sales.return") && !approval.approverId)
                    || approval.unverified(),
                createdAt });
    }

    // ---- Shifts ----------------------------------------------------------------------------------

    void applyShift(
        sql::Connection& c, const Pusher& who, const QString& op, const QString& shiftId, const Payload& payload)
    {
        const Owner owner = ownerOf(c, QStringLiteral("shifts"), shiftId, who.businessId);
        if (owner == Owner::Other)
            throw Refusal { kOtherShopsId };
        if (op == u"create") {
            const QString loginAt = payload.time("loginAt");
            // Booked to the cashier the till names only when they are a member of this shop,
            // as sales and voids are: a shift must never name another shop's person.
            const QString cashierId = actorOf(c, who, payload, "cashierId");
            const auto openingFloat = payload.optionalAmount("openingFloat");
            // A negative float is refused; a missing one is stored as null.
            if (openingFloat && openingFloat->isNegative())
                throw Refusal { QStringLiteral("Enter an amount like 200 or 150.50, or leave it blank.") };
            // The payload is checked before the resend test, so a malformed resend is still
            // refused.
            if (owner == Owner::Us)
                return;
            // The opening float is stored as the text that was sent, once it has passed the number
            // check above.
            const QJsonObject shift {
                { "id", shiftId },
                { "businessId", who.businessId },
                { "cashierId", cashierId },
                { "branchId", orNull(payload.optionalText("branchId", 64)) },
                { "loginAt", loginAt },
                { "logoutAt", QJsonValue::Null },
                { "openingFloat", orNull(payload.optionalText("openingFloat", 20)) },
                { "createdAt", loginAt },
            };
            c.exec(
                QStringLiteral("INSERT INTO shifts (id, business_id, cashier_id, record, change_seq) VALUES (?, ?, ?, "
                               "?, ?)"),
                { shiftId, who.businessId, cashierId, compact(shift), who.changes->next() });
            return;
        }
        // A shift update is its logout.
        const QString logoutAt = payload.time("logoutAt");
        auto shift = findRecord(c, QStringLiteral("shifts"), who.businessId, shiftId);
        // A logout for a shift that is not held waits for the shift to arrive.
        if (!shift)
            throw Refusal { kNotYet };
        if (shift->value("logoutAt").isString())
            return; // a closed shift never reopens nor moves its end
        shift->insert("logoutAt", logoutAt);
        c.exec(QStringLiteral("UPDATE shifts SET record = ?, change_seq = ? WHERE id = ? AND business_id = ?"),
            { compact(*shift), who.changes->next(), shiftId, who.businessId });
    }

    // ---- Customers and payments ---------------------------------------------------------------------

    void applyCustomer(
        sql::Connection& c, const Context& ctx, const Pusher& who, const QString& customerId, const Payload& payload)
    {
        const QString name = payload.text("name", 80);
        const auto phone = payload.optionalText("phone", 20);
        const auto note = payload.optionalText("note", 200);
        const Owner owner = ownerOf(c, QStringLiteral("customers"), customerId, who.businessId);
        if (owner == Owner::Other)
            throw Refusal { kOtherShopsId };
        const QString now = isoTime(ctx.now());
        // An existing customer keeps their balance and createdAt; only the name, phone, note and
        // updatedAt come from the payload. A new customer starts at 0.00.
        QJsonObject customer = owner == Owner::Us
            ? *findRecord(c, QStringLiteral("customers"), who.businessId, customerId)
            : QJsonObject { { "id", customerId }, { "businessId", who.businessId }, { "balance", "0.00" },
                  { "createdAt", now } };
        customer.insert("name", name);
        // An empty phone or note is stored as null.
        customer.insert("phone", phone && !phone->isEmpty() ? QJsonValue(*phone) : QJsonValue(QJsonValue::Null));
        customer.insert("note", note && !note->isEmpty() ? QJsonValue(*note) : QJsonValue(QJsonValue::Null));
        customer.insert("updatedAt", now);
        // The upsert's WHERE leaves another shop's row unchanged should the id clash after the
        // check above.
        c.exec(
            QStringLiteral("INSERT INTO customers (id, business_id, record, change_seq) VALUES (?, ?, ?, ?) "
                           "ON CONFLICT (id) DO UPDATE SET record = excluded.record, change_seq = excluded.change_seq "
                           "WHERE customers.business_id = excluded.business_id"),
            { customerId, who.businessId, compact(customer), who.changes->next() });
    }

    void applyPayment(sql::Connection& c, const Context& ctx, const Pusher& who, const QString& op,
        const QString& paymentId, const Payload& payload)
    {
        static const QSet<QString> kMethods { QStringLiteral("cash"), QStringLiteral("momo"), QStringLiteral("card"),
            QStringLiteral("bank") };
        const Owner owner = ownerOf(c, QStringLiteral("customer_payments"), paymentId, who.businessId);
        if (owner == Owner::Other)
            throw Refusal { kOtherShopsId };
        const QString now = isoTime(ctx.now());
        // A delete marks the payment deleted rather than removing it, and puts its amount back on
        // the customer's balance.
        if (op == u"delete") {
            auto payment = findRecord(c, QStringLiteral("customer_payments"), who.businessId, paymentId);
            if (!payment)
                throw Refusal { kNotYet };
            // A payment already deleted is left alone, so a resent delete does not raise the
            // balance twice.
            if (payment->value("deletedAt").isString())
                return;
            payment->insert("deletedAt", now);
            payment->insert("updatedAt", now);
            c.exec(QStringLiteral(
                       "UPDATE customer_payments SET record = ?, change_seq = ? WHERE id = ? AND business_id = ?"),
                { compact(*payment), who.changes->next(), paymentId, who.businessId });
            moveBalance(c, *who.changes, who.businessId, payment->value("partyId").toString(),
                catalogue::decimalFromJson(payment->value("amount")).value_or(Decimal()));
            return;
        }
        const QString partyId = payload.id("partyId", QStringLiteral("customer"));
        const Decimal amount = payload.amount("amount").roundMoney();
        if (!amount.isPositive())
            throw Refusal { QStringLiteral("Enter an amount above zero") };
        const QString method = payload.text("paymentMethod", 10);
        if (!kMethods.contains(method))
            throw Refusal { QStringLiteral("A payment is made by cash, MoMo, card or bank transfer.") };
        // paidOn must be a calendar day written as yyyy-MM-dd.
        const QString paidOn = payload.text("paidOn", 10);
        if (!QDate::fromString(paidOn, QStringLiteral("yyyy-MM-dd")).isValid())
            throw Refusal { QStringLiteral("The payment's date must be a day written as YYYY-MM-DD.") };
        const auto note = payload.optionalText("note", 200);
        // Every check runs before the resend test; a payment already held is not applied again.
        if (owner == Owner::Us)
            return;
        // The customer must be held; a payment that arrives before them waits.
        if (!findRecord(c, QStringLiteral("customers"), who.businessId, partyId))
            throw Refusal { kNotYet };
        const QString createdAt = payload.object().value("createdAt").isString() ? payload.time("createdAt") : now;
        const QJsonObject payment {
            { "id", paymentId },
            { "partyId", partyId },
            { "businessId", who.businessId },
            { "branchId", orNull(payload.optionalText("branchId", 64)) },
            { "amount", catalogue::moneyText(amount) },
            { "paymentMethod", method },
            { "paidOn", paidOn },
            { "note", note && !note->isEmpty() ? QJsonValue(*note) : QJsonValue(QJsonValue::Null) },
            { "createdById", who.userId },
            { "createdAt", createdAt },
            { "updatedAt", now },
            { "deletedAt", QJsonValue::Null },
        };
        c.exec(
            QStringLiteral("INSERT INTO customer_payments (id, business_id, party_id, record, change_seq) VALUES (?, "
                           "?, ?, ?, ?)"),
            { paymentId, who.businessId, partyId, compact(payment), who.changes->next() });
        // A payment lowers what the customer owes: a balance of 50.00 and a payment of 20.00 leave
        // 30.00.
        moveBalance(c, *who.changes, who.businessId, partyId, -amount);
    }

    // ---- Purchase orders ---------------------------------------------------------------------------
    // A device writes its orders offline and pushes each step. The service numbers a new
    // order; a change, a receipt or a cancellation of an order that another device already
    // received or cancelled is settled as it stands (the device pulls the service's copy),
    // so the step is answered true and books nothing: sending it again could not help.

    void applyPurchaseOrder(sql::Connection& c, const Context& ctx, const Pusher& who, const QString& op,
        const QString& orderId, const Payload& payload)
    {
        if (!allowed(who, u"purchases.manage"))
            throw Refusal { purchasing::messages::kNotYours };
        // The order functions get the pusher's shop, user and held branch.
        const purchaseorders::Actor actor { who.businessId, who.userId, who.heldBranchId };
        const QJsonObject body = payload.object();
        // A time field is checked only when the body carries it as a string; otherwise the order
        // function gets nothing, or, for a create, the service's time.
        const auto at = [&](const char* key) -> std::optional<QString> {
            if (!body.value(QLatin1String(key)).isString())
                return std::nullopt;
            return payload.time(key);
        };
        try {
            if (op == u"create") {
                purchaseorders::create(c, ctx, *who.changes, actor, orderId, purchasing::readOrderBody(body),
                    at("createdAt").value_or(isoTime(ctx.now())));
                return;
            }
            purchaseorders::Claimed claimed;
            if (op == u"update")
                claimed = purchaseorders::change(c, ctx, *who.changes, actor, orderId, purchasing::readOrderBody(body));
            else if (op == u"receive")
                claimed = purchaseorders::receive(c, ctx, *who.changes, actor, orderId, body, at("receivedAt"));
            else
                claimed = purchaseorders::cancel(c, ctx, *who.changes, actor, orderId, at("cancelledAt"));
            // Only an order that is not found is sent again; any other claim is answered as
            // applied, as the rule above says.
            if (claimed.claim == purchaseorders::Claim::NotFound)
                throw Refusal { kNotYet };
        } catch (const http::HttpError& refused) {
            // Refusals from the shared order functions become this record's answer, their messages
            // joined by spaces.
            throw Refusal { refused.messages().join(u' ') };
        }
    }

    // ---- Dispatch -------------------------------------------------------------------------------------

    void dispatch(sql::Connection& c, const Context& ctx, const Pusher& who, const QJsonObject& rec)
    {
        const QString entity = rec.value("entity").toString();
        const QString op = rec.value("operation").toString();
        // The record id is normalised as Payload ids are before use.
        const QString entityId = rec.value("entityId").toString().trimmed().toLower();
        if (!catalogue::looksLikeUuid(entityId))
            throw Refusal { QStringLiteral("This change has no valid record id.") };
        const QJsonValue rawPayload = rec.value("payload");
        // A missing or null payload is allowed and reads as an empty object; any other non-object
        // is refused.
        if (!rawPayload.isObject() && !(rawPayload.isNull() || rawPayload.isUndefined()))
            throw Refusal { QStringLiteral("This change carries no record.") };
        QJsonObject body = rawPayload.toObject();
        // A payload naming another shop is refused; one naming no shop is taken as the pusher's.
        if (body.contains("businessId") && body.value("businessId").toString() != who.businessId)
            throw Refusal { QStringLiteral("This change belongs to another shop.") };
        const Payload payload(body);

        // Matches the entity, then the operation. A known entity with an operation it does not
        // take is refused at once rather than falling through to the next entity; the operation is
        // cut to 20 characters in the answer.
        const auto is = [&](const char* e, std::initializer_list<const char*> ops) {
            if (entity != QLatin1String(e))
                return false;
            for (const char* o : ops)
                if (op == QLatin1String(o))
                    return true;
            throw Refusal { QStringLiteral("A %1 change cannot be \"%2\".").arg(entity, op.left(20)) };
        };
        if (is("product", { "create", "update", "delete" }))
            applyProduct(c, ctx, who, op, entityId, payload);
        else if (is("stockMovement", { "create" }))
            applyStockMovement(c, ctx, who, entityId, payload);
        else if (is("sale", { "create", "update" }))
            op == u"create" ? applySaleCreate(c, ctx, who, entityId, payload)
                            : applyVoid(c, ctx, who, entityId, payload);
        else if (is("saleReturn", { "create" }))
            applyReturn(c, ctx, who, entityId, payload);
        else if (is("shift", { "create", "update" }))
            applyShift(c, who, op, entityId, payload);
        else if (is("customer", { "create", "update" }))
            applyCustomer(c, ctx, who, entityId, payload);
        else if (is("customerPayment", { "create", "delete" }))
            applyPayment(c, ctx, who, op, entityId, payload);
        else if (is("purchaseOrder", { "create", "update", "receive", "cancel" }))
            applyPurchaseOrder(c, ctx, who, op, entityId, payload);
        else
            throw Refusal {
                QStringLiteral("The service does not know this kind of change (%1).").arg(entity.left(40))
            };
    }

} // namespace

namespace {

    // One record inside the batch's transaction, behind the savepoint the batch set before
    // it: a refused record rolls back to it and leaves the others standing. `last` says
    // whether another record follows; if so the savepoint is released and set again for
    // it in one round trip, so a batch of a hundred records costs a hundred and one.
    Outcome applyOne(
        sql::Connection& c, const Context& ctx, const Pusher& pusher, const QJsonObject& record, bool last)
    {
        // After the last record the savepoint is only released; otherwise it is released and set
        // again for the next record in one script.
        const auto next = [&c, last] {
            if (last)
                c.exec(QStringLiteral("RELEASE SAVEPOINT sync_record"));
            else
                c.execScript(QStringLiteral("RELEASE SAVEPOINT sync_record; SAVEPOINT sync_record"));
        };
        const auto undo = [&c, &next] {
            // Rolling back to a savepoint leaves it open, so it is then released as after a
            // success.
            c.exec(QStringLiteral("ROLLBACK TO SAVEPOINT sync_record"));
            next();
        };
        try {
            dispatch(c, ctx, pusher, record);
            next();
            return { true, {} };
        } catch (const Refusal& refusal) {
            undo();
            return { false, refusal.message };
        } catch (const UserError& refusal) {
            undo();
            return { false, refusal.sentence() };
        } catch (const sql::Error& e) {
            // Busy and connection errors abort the whole batch; applyBatch retries busy ones.
            if (e.kind() == sql::Error::Kind::Connection || e.kind() == sql::Error::Kind::Busy)
                throw; // the whole batch is answered by the failure and sent again
            undo();
            ctx.log(QStringLiteral("sync: could not apply %1 %2: %3")
                        .arg(record.value("entity").toString().left(40), record.value("entityId").toString().left(64),
                            QString::fromUtf8(e.what())));
            // Any other store error refuses only this record; the full error is logged, and the
            // device gets a plain sentence.
            if (e.kind() == sql::Error::Kind::UniqueViolation)
                return { false, QStringLiteral("This change clashes with a record the service already holds.") };
            return { false, QStringLiteral("This change could not be saved just now; it will be sent again.") };
        }
    }

} // namespace

std::vector<Outcome> applyBatch(
    sql::Connection& c, const Context& ctx, const Pusher& pusher, const std::vector<QJsonObject>& records)
{
    // One commit for the batch keeps a push of thousands of entries fast; the answers go
    // out only after it, so an answer never claims what a failed commit lost. The shop's
    // change counter, taken first by every record, keeps two tills' batches in turn.
    for (int attempt = 0;; ++attempt) {
        try {
            std::vector<Outcome> outcomes;
            outcomes.reserve(records.size());
            // A write transaction; on SQLite it takes the writer gate and BEGIN IMMEDIATE.
            sql::Transaction tx(c);
            // Each attempt makes a fresh transaction, counter and outcome list, so nothing from a
            // rolled-back attempt reaches the answers.
            Changes changes(c, pusher.businessId);
            Pusher who = pusher;
            // Apply functions reach the counter through this copy; the caller's pusher is left
            // unchanged.
            who.changes = &changes;
            if (!records.empty())
                c.exec(QStringLiteral("SAVEPOINT sync_record"));
            for (std::size_t i = 0; i < records.size(); ++i)
                outcomes.push_back(applyOne(c, ctx, who, records[i], i + 1 == records.size()));
            // The counter's state is stored before the commit, so it commits with the records.
            changes.store();
            tx.commit();
            return outcomes;
        } catch (const sql::Error& e) {
            // By the time the handler runs, tx's destructor has rolled back. A busy error is
            // retried on attempts 0 to 2, so four attempts in all; any other error, or a fourth
            // busy, reaches the caller.
            if (e.kind() == sql::Error::Kind::Busy && attempt < 3)
                continue;
            throw;
        }
    }
}

} // namespace vq::cloud::sync
