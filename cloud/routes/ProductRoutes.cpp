// The catalogue on the service: products (list, one, create, change, delete, the
// categories in use) and the stock movement log, each scoped to the caller's shop.
// A create or change that arrives twice with the same id is the same product: the
// device sends it once online and again from its outbox.

#include "Routes.h"

#include "Access.h"
#include "Product.h"
#include "ProductRules.h"
#include "UserError.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "storage/Schema.h"
#include "BranchStore.h"
#include "sync/ChangeFeed.h"
#include "sync/Stock.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace vq::cloud {

namespace sql {

    std::vector<Migration> catalogueMigrations()
    {
        // Returns the catalogue's one schema step under a fixed name. Each table keeps a few
        // columns for filtering and sorting next to the full JSON `record`, which is what the
        // readers below parse back into a product or a movement.
        return {
            { QStringLiteral("catalogue-001-products-stock-movements"),
                [](Connection& c) {
                    // Deleting a business cascades to both tables. The partial index on `is_set =
                    // 1` covers the scan of a shop's sets that looks for a set containing a
                    // product, and the `(business_id, created_at)` indexes match the newest-first
                    // paging of both lists.
                    c.execScript(QStringLiteral(R"(
CREATE TABLE products (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  sku TEXT NOT NULL,
  barcode TEXT NOT NULL,
  category TEXT,
  is_set INTEGER NOT NULL DEFAULT 0,
  record TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX products_business_created ON products (business_id, created_at);
CREATE INDEX products_business_sets ON products (business_id) WHERE is_set = 1;
CREATE TABLE stock_movements (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  product_id TEXT NOT NULL,
  branch_id TEXT,
  type TEXT NOT NULL,
  reason TEXT,
  created_by_id TEXT,
  record TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX stock_movements_business_created ON stock_movements (business_id, created_at);
CREATE INDEX stock_movements_product ON stock_movements (product_id);
)"));
                } },
        };
    }

} // namespace sql

namespace routes {
    namespace {

        using catalogue::Product;
        using http::HttpError;

        // Shared by the read and change routes, so a product of another shop gets the same answer
        // as one that does not exist.
        const QString kNotFound = QStringLiteral("This product was not found.");

        // Writes the single-line JSON text kept in the `record` columns; `parse` turns it back
        // into an object.
        QString compact(const QJsonObject& object)
        {
            return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }

        // Text that is not a JSON object gives an empty object rather than an error, since
        // `QJsonDocument::object()` returns an empty object in that case.
        QJsonObject parse(const QString& text)
        {
            return QJsonDocument::fromJson(text.toUtf8()).object();
        }

        // The caller's role is combined with the stored access of their user. When no user row is
        // found, the access is `std::nullopt` and `effectiveAccess` works from the role alone.
        // `ctx` is not read.
        void requireManager(const Context& ctx, sql::Connection& c, const Caller& caller)
        {
            const auto user = accounts::findUser(c, caller.userId);
            const auto access = user ? accounts::accessFor(c, *user) : std::nullopt;
            const access::Access effective = access::effectiveAccess(caller.role, access);
            if (!access::can(&effective, u"products.manage"))
                throw http::forbidden(QStringLiteral("Adding and editing products is not part of your role"));
            Q_UNUSED(ctx);
        }

        // Scoped to the shop: an id that exists only under another business gives `std::nullopt`,
        // just like an unknown id.
        std::optional<Product> findProduct(sql::Connection& c, const QString& businessId, const QString& id)
        {
            const auto rows = c.exec(
                QStringLiteral("SELECT record FROM products WHERE id = ? AND business_id = ?"), { id, businessId });
            if (rows.empty())
                return std::nullopt;
            return Product::fromJson(parse(rows.first().text(u"record")));
        }

        // Stores the product; refuses an id that belongs to another shop. The stock is the
        // sum of the movements synced tills send meanwhile, so a change of the product's
        // fields keeps the stored quantity rather than the one read before the lock.
        void storeProduct(sql::Connection& c, Product p)
        {
            // The shop's next change number is taken before the write and saved in `change_seq`,
            // so the row is marked as changed for sync.
            const qint64 change = sync::nextChange(c, p.businessId);
            // For a product that is not a set, the stored quantity wins over the one carried in
            // `p`. For example, if the request read 10 and a till's movements brought the row down
            // to 7 meanwhile, 7 is written and `isLowStock` is worked out again from 7.
            if (const auto current = findProduct(c, p.businessId, p.id); current && !p.isSet()) {
                p.quantityInStock = current->quantityInStock;
                p.isLowStock = catalogue::computeIsLowStock(p.quantityInStock, p.lowStockThreshold);
            }
            // On an id clash the row is updated only when it belongs to the same shop.
            // `created_at` is not in the update list, so a product keeps its first creation time.
            const auto result = c.exec(
                QStringLiteral(
                    "INSERT INTO products (id, business_id, name, sku, barcode, category, is_set, record, created_at, "
                    "updated_at, change_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (id) DO UPDATE SET name = excluded.name, sku = excluded.sku, "
                    "barcode = excluded.barcode, category = excluded.category, is_set = excluded.is_set, "
                    "record = excluded.record, updated_at = excluded.updated_at, change_seq = excluded.change_seq "
                    "WHERE products.business_id = excluded.business_id"),
                { p.id, p.businessId, p.name, p.sku, p.barcode, p.category, p.isSet(), compact(p.toJson()), p.createdAt,
                    p.updatedAt, change });
            // No row inserted or updated means the id is already held by another business, so the
            // write is refused with 409 rather than taking over that product.
            if (result.rowsAffected() == 0)
                throw HttpError(409, QStringLiteral("This product id is already in use."));
        }

        // A set's stock is its scarcest part's; the service keeps none of its own.
        QJsonObject withSetStock(sql::Connection& c, Product p)
        {
            // Each part's stock is read from this shop's products. A part that is not found is not
            // put in the hash, and `stock.value(id)` then hands `setStock` a default `Decimal` for
            // it. `isLowStock` is always false for a set.
            if (p.isSet()) {
                QHash<QString, Decimal> stock;
                for (const catalogue::SetPart& part : p.setParts)
                    if (const auto found = findProduct(c, p.businessId, part.productId))
                        stock.insert(part.productId, found->quantityInStock);
                p.quantityInStock = catalogue::setStock(p.setParts, [&](const QString& id) { return stock.value(id); });
                p.isLowStock = false;
            }
            return p.toJson();
        }

        // Builds the lookups `checkSetRules` needs. Both lambdas capture the connection by
        // reference, so the lookup must not outlive `c`.
        catalogue::SetRuleLookup setLookup(sql::Connection& c, const QString& businessId)
        {
            catalogue::SetRuleLookup lookup;
            // Looks a product up by id alone, with no shop condition in the query.
            lookup.product = [&c](const QString& id) -> std::optional<Product> {
                const auto rows = c.exec(QStringLiteral("SELECT record FROM products WHERE id = ?"), { id });
                if (rows.empty())
                    return std::nullopt;
                return Product::fromJson(parse(rows.first().text(u"record")));
            };
            // The first argument is ignored and the shop is taken from the captured `businessId`.
            // The lambda scans every set of the shop except `productId` itself and returns the
            // first one that lists `productId` as a part.
            lookup.setContaining
                = [&c, businessId](const QString&, const QString& productId) -> std::optional<Product> {
                const auto rows = c.exec(
                    QStringLiteral("SELECT record FROM products WHERE business_id = ? AND is_set = 1 AND id <> ?"),
                    { businessId, productId });
                for (const sql::Row& row : rows) {
                    const Product set = Product::fromJson(parse(row.text(u"record")));
                    for (const catalogue::SetPart& part : set.setParts)
                        if (part.productId == productId)
                            return set;
                }
                return std::nullopt;
            };
            return lookup;
        }

        // ---- Reading a body into a product ------------------------------------------------

        class Fields {
        public:
            // Gathers every problem in `m_problems` instead of stopping at the first, so that
            // `check()` can answer with all of them at once.
            explicit Fields(const QJsonObject& body)
                : m_body(body)
            {
            }

            // A key that is present counts even when its value is `null`. A change that sends
            // `null` therefore clears the field, because `text` then returns an empty string.
            bool has(const char* key) const { return m_body.contains(QLatin1String(key)); }

            // The text of a field; its length is one of the product's limits, checked later.
            QString text(const char* key)
            {
                // A missing or `null` field gives an empty string without a problem.
                const QJsonValue v = m_body.value(QLatin1String(key));
                if (v.isNull() || v.isUndefined())
                    return {};
                // Any other JSON type is recorded as a problem and treated as empty, so applying
                // the fields can carry on and report more problems.
                if (!v.isString()) {
                    m_problems << QStringLiteral("The field \"%1\" must be text.").arg(QLatin1String(key));
                    return {};
                }
                const QString t = v.toString().trimmed();
                // Text holding a NUL character is flagged, but the trimmed text is still returned.
                // The 400 raised by `check()` stops it from being stored.
                if (t.contains(QChar(0)))
                    m_problems << QStringLiteral("The field \"%1\" holds a character that cannot be stored.")
                                      .arg(QLatin1String(key));
                return t;
            }

            // A missing or `null` amount gives `std::nullopt` and no problem. A value that cannot
            // be read as a decimal, or a negative one, records the caller's `problem` and also
            // gives `std::nullopt`.
            std::optional<Decimal> amount(const char* key, const QString& problem)
            {
                const QJsonValue v = m_body.value(QLatin1String(key));
                if (v.isNull() || v.isUndefined())
                    return std::nullopt;
                const auto d = catalogue::decimalFromJson(v);
                if (!d || d->isNegative()) {
                    m_problems << problem;
                    return std::nullopt;
                }
                return d;
            }

            const QJsonObject& body() const { return m_body; }
            void fail(const QString& problem) { m_problems << problem; }
            // Throws 400 carrying every problem gathered so far; it does nothing when there are
            // none.
            void check() const
            {
                if (!m_problems.isEmpty())
                    throw HttpError(400, m_problems);
            }

        private:
            QJsonObject m_body;
            QStringList m_problems;
        };

        // One message shared by the cost, selling and lowest prices.
        const QString kPriceProblem = QStringLiteral("Prices must be amounts of 0 or more, for example 42.00.");

        // Applies the body's fields to `p` (all of them on create, the present ones on
        // change) and checks every product rule. Throws 400 with every problem.
        void applyFields(Fields& f, Product& p, bool creating, sql::Connection& c)
        {
            // On create every field is read, so absent ones become empty or take their defaults.
            // On change, only the keys that are present are touched.
            if (creating || f.has("name"))
                p.name = f.text("name");
            if (creating || f.has("sku"))
                p.sku = f.text("sku");
            if (creating || f.has("barcode"))
                p.barcode = f.text("barcode");
            // An empty category is stored as none, and the categories route skips both null and
            // empty categories.
            if (creating || f.has("category")) {
                const QString category = f.text("category");
                p.category = category.isEmpty() ? std::nullopt : std::optional<QString>(category);
            }
            if (creating || f.has("imageUrl")) {
                const QString url = f.text("imageUrl");
                p.imageUrl = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
            }
            // Any value that is not a JSON boolean counts as `false`.
            if (creating || f.has("taxExempt"))
                p.taxExempt = f.body().value("taxExempt").toBool(false);
            if (creating || f.has("unit")) {
                // A missing unit falls back to "piece". An unknown unit name records a problem but
                // still sets `Piece`, so the other fields go on being checked.
                const auto unit = catalogue::unitFromName(f.body().value("unit").toString(QStringLiteral("piece")));
                if (!unit)
                    f.fail(QStringLiteral(
                        "Choose one of the units: piece, carton, crate, bag, bottle, tin, kg or litre."));
                p.unit = unit.value_or(catalogue::Unit::Piece);
            }
            // The old value is cleared first, so a missing or unreadable value leaves no case
            // size. Only a positive whole number within both limits is kept: 12 gives 12, while
            // 12.5 fails the rounding test and 0 fails `isPositive`, and each of those records
            // `unitsPerCaseRule()`.
            if (creating || f.has("unitsPerCase")) {
                const auto perCase = catalogue::decimalFromJson(f.body().value("unitsPerCase"));
                p.unitsPerCase.reset();
                if (perCase && perCase->isPositive() && catalogue::isWithinAmountLimit(*perCase)
                    && perCase->rounded(0) == *perCase && *perCase <= Decimal(catalogue::kMaxUnitsPerCase))
                    p.unitsPerCase = perCase->toString().toInt();
                else if (perCase)
                    f.fail(catalogue::unitsPerCaseRule());
            }
            // A missing price counts as a default `Decimal`. Each price is passed through
            // `priceToCents` before it is stored.
            if (creating || f.has("costPrice"))
                p.costPrice = catalogue::priceToCents(f.amount("costPrice", kPriceProblem).value_or(Decimal()));
            if (creating || f.has("sellingPrice"))
                p.sellingPrice = catalogue::priceToCents(f.amount("sellingPrice", kPriceProblem).value_or(Decimal()));
            // The lowest price stays optional: it is absent unless a valid amount is sent.
            if (creating || f.has("lowestPrice")) {
                const auto lowest = f.amount("lowestPrice", kPriceProblem);
                p.lowestPrice = lowest ? std::optional<Decimal>(catalogue::priceToCents(*lowest)) : std::nullopt;
            }
            if (creating || f.has("lowStockThreshold"))
                p.lowStockThreshold = f.amount(
                    "lowStockThreshold", QStringLiteral("The low-stock threshold is a quantity of 0 or more."));
            if (creating || f.has("priceTiers"))
                p.priceTiers = catalogue::normalisePriceTiers(f.body().value("priceTiers"));
            if (creating || f.has("setParts"))
                p.setParts = catalogue::normaliseSetParts(f.body().value("setParts"));
            // Problems with the fields are reported before the set rules run, so those rules only
            // ever see well-typed fields.
            f.check();

            try {
                // The set rules run on create, or when a change sends `setParts`. On create the id
                // is passed as empty. A `UserError` refusal becomes a 400 carrying its sentence.
                if (p.isSet() && (creating || f.has("setParts")))
                    catalogue::checkSetRules(
                        p.businessId, creating ? QString() : p.id, p.setParts, setLookup(c, p.businessId));
            } catch (const UserError& refusal) {
                throw HttpError(400, refusal.sentence());
            }
            // A set carries no unit of its own, no case size and no threshold. This is forced
            // after the rules, whatever the body sent.
            if (p.isSet()) {
                p.unit = catalogue::Unit::Piece;
                p.unitsPerCase.reset();
                p.lowStockThreshold.reset();
            }
            // The limit checks run on the final values, defaults and set overrides included, and a
            // second `check()` reports them.
            for (const QString& problem : catalogue::limitProblems(p))
                f.fail(problem);
            f.check();
            // The SKU and barcode are generated only once every check has passed. A change that
            // empties either field gets a new generated value.
            if (p.sku.isEmpty())
                p.sku = catalogue::generateSku(p.name);
            if (p.barcode.isEmpty())
                p.barcode = catalogue::generateBarcode();
        }

        // An opening movement, booked on its branch row like every applied movement. The
        // product already holds the opening total, so only the movement and the row move.
        void addMovement(sql::Connection& c, const QJsonObject& m, const QString& branchId)
        {
            // One `Changes` per movement hands out the change number of the insert and of the
            // branch stock row. `store()` at the end saves what was handed out.
            sync::Changes changes(c, m.value("businessId").toString());
            // A movement id that already exists inserts nothing. A resent opening movement
            // therefore adds no stock: the second `rowsAffected()` is 0, so `addBranchStock` is
            // skipped.
            const auto inserted = c.exec(
                QStringLiteral("INSERT INTO stock_movements (id, business_id, product_id, branch_id, type, reason, "
                               "created_by_id, record, created_at, change_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                               "ON CONFLICT (id) DO NOTHING"),
                { m.value("id").toString(), m.value("businessId").toString(), m.value("productId").toString(), branchId,
                    m.value("type").toString(), m.value("reason").toString(), m.value("createdById").toString(),
                    compact(m), m.value("createdAt").toString(), changes.next() });
            if (inserted.rowsAffected() > 0)
                sync::addBranchStock(c, changes, m.value("businessId").toString(), branchId, m.value("productId").toString(),
                catalogue::decimalFromJson(m.value("quantityChange")).value_or(Decimal()));
            changes.store();
        }

        // The id is trimmed and lowercased, and anything that does not look like a UUID gives an
        // empty string. A value that is not text also gives an empty string through `toString()`.
        QString validId(const QJsonValue& value)
        {
            const QString id = value.toString().trimmed().toLower();
            return catalogue::looksLikeUuid(id) ? id : QString();
        }

        // The opening stock of a new product, as movements carrying the device's ids.
        void writeOpeningStock(sql::Connection& c, const Context& ctx, const Product& p, const QJsonObject& body,
            const Caller& caller)
        {
            // The branch the caller holds at this moment is worked out once. Each movement then
            // asks `bookingBranch` for its branch, passing that held branch and the named one when
            // the body gives it as text.
            const auto held = branches::heldBranchOf(c, caller, ctx.now());
            const auto branchOf = [&](const QJsonValue& named) {
                return branches::bookingBranch(c, p.businessId, held,
                    named.isString() ? std::optional<QString>(named.toString()) : std::nullopt, ctx.now());
            };
            // The device's movement id is used when it is valid, and a fresh UUID otherwise. The
            // movement is dated with the product's creation time.
            const auto movement = [&](const QString& id, const Decimal& quantity, const QString& branchId) {
                return QJsonObject {
                    { "id", id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id },
                    { "productId", p.id },
                    { "businessId", p.businessId },
                    { "type", "restock" },
                    { "quantityChange", catalogue::quantityText(quantity) },
                    { "reason", "Opening stock" },
                    { "createdById", caller.userId },
                    { "createdAt", p.createdAt },
                    { "branchId", branchId },
                    { "expiresOn", QJsonValue::Null },
                    { "batchId", QJsonValue::Null },
                };
            };
            // A per-branch list takes precedence over the single quantity. Entries with no
            // readable quantity, or with zero or less, are skipped, and the `return` keeps the
            // single-quantity path from booking on top of the list.
            const QJsonArray perBranch = body.value("openingStock").toArray();
            if (!perBranch.isEmpty()) {
                for (const QJsonValue& entry : perBranch) {
                    const QJsonObject o = entry.toObject();
                    const auto quantity = catalogue::decimalFromJson(o.value("quantityInStock"));
                    if (quantity && quantity->isPositive()) {
                        const QString branchId = branchOf(o.value("branchId"));
                        addMovement(c, movement(validId(o.value("movementId")), *quantity, branchId), branchId);
                    }
                }
                return;
            }
            // Without a list, one movement books the product's whole opening quantity on one
            // branch, and only when that quantity is above zero.
            if (p.quantityInStock.isPositive()) {
                const QString branchId = branchOf(body.value("branchId"));
                addMovement(c, movement(validId(body.value("openingStockMovementId")), p.quantityInStock, branchId),
                    branchId);
            }
        }

        // The branch prices typed with a new product, for someone allowed to set them.
        void storeNewBranchPrices(
            sql::Connection& c, const Context& ctx, const Caller& caller, const Product& p, const QJsonObject& body)
        {
            // With no prices sent, no permission is needed. Otherwise the permission is checked
            // first, then each branch must exist in the shop. Either refusal is thrown before the
            // create route commits.
            const QJsonArray prices = body.value("branchPrices").toArray();
            if (prices.isEmpty())
                return;
            const auto user = accounts::findUser(c, caller.userId);
            const access::Access a
                = access::effectiveAccess(caller.role, user ? accounts::accessFor(c, *user) : std::nullopt);
            if (!access::can(&a, u"products.branchPrices"))
                throw http::forbidden(QStringLiteral("Setting prices for a branch is not part of your role"));
            sync::Changes changes(c, p.businessId);
            for (const QJsonValue& entry : prices) {
                const QJsonObject price = entry.toObject();
                const auto branch = branches::findBranch(c, p.businessId, price.value("branchId").toString());
                if (!branch)
                    throw http::notFound(QStringLiteral("This branch was not found."));
                branches::storeBranchPrice(c, changes, p.businessId, branch->id, p.id,
                    branches::checkedBranchPrice(price, p.toJson()), isoTime(ctx.now()));
            }
            changes.store();
        }

        // Gives the total that becomes the new product's stock. Entries that cannot be read count
        // as default `Decimal`s, and negative entries lower the sum; the create route refuses a
        // total below zero.
        Decimal openingQuantity(const QJsonObject& body)
        {
            const QJsonArray perBranch = body.value("openingStock").toArray();
            if (perBranch.isEmpty())
                return catalogue::decimalFromJson(body.value("quantityInStock")).value_or(Decimal());
            Decimal total;
            for (const QJsonValue& entry : perBranch)
                total += catalogue::decimalFromJson(entry.toObject().value("quantityInStock")).value_or(Decimal());
            return total;
        }

    } // namespace

    // Each route is wrapped by `forMember`, which hands the handler a connection and the caller,
    // and every query is limited to `caller.businessId`.
    void registerProductRoutes(http::Router& router, Context& ctx)
    {
        // Lists the shop's distinct, non-empty categories in sorted order.
        router.get(QStringLiteral("/products/categories"),
            forMember(
                ctx, [](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
                    const auto rows
                        = c.exec(QStringLiteral("SELECT DISTINCT category FROM products WHERE business_id = ? "
                                                "AND category IS NOT NULL AND category <> '' ORDER BY category"),
                            { caller.businessId });
                    QJsonArray out;
                    for (const sql::Row& row : rows)
                        out.append(row.text(u"category"));
                    response.json(out);
                }));

        // Paged list of products, newest first, with `id` as a tie-break so pages stay stable when
        // creation times are equal.
        router.get(QStringLiteral("/products"),
            forMember(ctx,
                [](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                    const auto [page, size] = paging(request);
                    const QString search = request.queryValue(u"search").value_or(QString()).trimmed();
                    QString where = QStringLiteral(" WHERE business_id = ?");
                    sql::Params params { caller.businessId };
                    // The search is matched with `LIKE`, using `\` as the escape character,
                    // against the lowercased name, SKU and barcode. The same pattern is bound
                    // three times.
                    if (!search.isEmpty()) {
                        where += QStringLiteral(" AND (LOWER(name) LIKE ? ESCAPE '\\' OR LOWER(sku) LIKE ? ESCAPE '\\' "
                                                "OR LOWER(barcode) LIKE ? ESCAPE '\\')");
                        const QString pattern = likePattern(search);
                        params.insert(params.end(), { pattern, pattern, pattern });
                    }
                    // The count runs with the filter parameters alone. `LIMIT` and `OFFSET` are
                    // appended to `params` only afterwards, so the same list serves both queries.
                    // For example, page 3 with size 20 gives `LIMIT 20 OFFSET 40`.
                    const qint64 total = c.exec(QStringLiteral("SELECT COUNT(*) AS n FROM products") + where, params)
                                             .first()
                                             .integer(u"n");
                    params.push_back(qint64(size));
                    params.push_back(qint64(page - 1) * size);
                    QJsonArray items;
                    for (const sql::Row& row : c.exec(QStringLiteral("SELECT record FROM products") + where
                                 + QStringLiteral(" ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?"),
                             params))
                        items.append(withSetStock(c, Product::fromJson(parse(row.text(u"record")))));
                    response.json(
                        QJsonObject { { "items", items }, { "total", total }, { "page", page }, { "pageSize", size } });
                }));

        // Returns one product of the caller's shop, with a set's stock worked out from its parts.
        router.get(QStringLiteral("/products/{id}"),
            forMember(ctx,
                [](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                    const auto p = findProduct(c, caller.businessId, request.pathParam(QStringLiteral("id")));
                    if (!p)
                        throw http::notFound(kNotFound);
                    response.json(withSetStock(c, *p));
                }));

        // Creating needs `products.manage`. The body is parsed before the transaction begins.
        router.post(QStringLiteral("/products"),
            forMember(ctx,
                [&ctx](
                    const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                    requireManager(ctx, c, caller);
                    const http::Body body = http::Body::parse(request);
                    sql::Transaction tx(c);
                    // A valid client id makes the create repeatable. An id held by another shop is
                    // not found here, so the request takes the new-product path, where
                    // `storeProduct` answers 409.
                    const QString givenId = validId(body.object().value("id"));
                    const QString now = isoTime(ctx.now());
                    // The same product sent again (from the outbox after an online save): keep
                    // its creation and its opening stock, take the fields.
                    if (!givenId.isEmpty()) {
                        // The resend is handled as a change: only the keys that are present are
                        // applied. No opening stock and no branch prices are written, and the
                        // stored creation time is kept.
                        if (auto existing = findProduct(c, caller.businessId, givenId)) {
                            Fields f(body.object());
                            applyFields(f, *existing, false, c);
                            existing->updatedAt = now;
                            existing->isLowStock = !existing->isSet()
                                && catalogue::computeIsLowStock(existing->quantityInStock, existing->lowStockThreshold);
                            storeProduct(c, *existing);
                            tx.commit();
                            response.json(withSetStock(c, *existing));
                            return;
                        }
                    }
                    // A new product takes the given id, or a fresh UUID when none is given, and
                    // has the same creation and update time.
                    Product p;
                    p.id = givenId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : givenId;
                    p.businessId = caller.businessId;
                    p.createdAt = now;
                    p.updatedAt = now;
                    Fields f(body.object());
                    applyFields(f, p, true, c);
                    // Checked after the fields, so a body with bad fields gets the 400 listing
                    // those fields first.
                    const Decimal opening = openingQuantity(body.object());
                    if (opening.isNegative())
                        throw http::badRequest(QStringLiteral("Stock cannot be below zero."));
                    // A set holds no stock of its own and is stored with zero.
                    p.quantityInStock = p.isSet() ? Decimal() : opening.normalized();
                    p.isLowStock = !p.isSet() && catalogue::computeIsLowStock(p.quantityInStock, p.lowStockThreshold);
                    storeProduct(c, p);
                    // The product row is written before its opening movements and branch prices,
                    // and all of them commit together in one transaction.
                    if (!p.isSet())
                        writeOpeningStock(c, ctx, p, body.object(), caller);
                    storeNewBranchPrices(c, ctx, caller, p, body.object());
                    tx.commit();
                    response.json(withSetStock(c, p), 201);
                }));

        // Changing a product needs `products.manage`. It applies only the keys that are sent,
        // inside one transaction.
        router.patch(QStringLiteral("/products/{id}"),
            forMember(ctx,
                [&ctx](
                    const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                    requireManager(ctx, c, caller);
                    const http::Body body = http::Body::parse(request);
                    sql::Transaction tx(c);
                    auto p = findProduct(c, caller.businessId, request.pathParam(QStringLiteral("id")));
                    if (!p)
                        throw http::notFound(kNotFound);
                    const bool wasSet = p->isSet();
                    Fields f(body.object());
                    applyFields(f, *p, false, c);
                    // Turning a product into a set is refused while it still holds stock, and the
                    // message names the quantity. A product that was already a set is not checked
                    // again.
                    if (p->isSet() && !wasSet && !p->quantityInStock.isZero())
                        throw http::badRequest(
                            QStringLiteral("This product has %1 in stock. Sell, move or write it off "
                                           "first, since a set holds no stock of its own")
                                .arg(catalogue::quantityText(p->quantityInStock)));
                    // A set's stored stock is forced to zero. For any other product,
                    // `storeProduct` replaces the quantity with the stored one anyway.
                    if (p->isSet())
                        p->quantityInStock = Decimal();
                    p->updatedAt = isoTime(ctx.now());
                    p->isLowStock
                        = !p->isSet() && catalogue::computeIsLowStock(p->quantityInStock, p->lowStockThreshold);
                    storeProduct(c, *p);
                    tx.commit();
                    response.json(withSetStock(c, *p));
                }));

        // Deleting checks the same `products.manage` permission inline, with its own message.
        router.del(QStringLiteral("/products/{id}"),
            forMember(ctx,
                [&ctx](
                    const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                    const auto user = accounts::findUser(c, caller.userId);
                    const auto access = user ? accounts::accessFor(c, *user) : std::nullopt;
                    const access::Access effective = access::effectiveAccess(caller.role, access);
                    if (!access::can(&effective, u"products.manage"))
                        throw http::forbidden(QStringLiteral("Deleting products is not part of your role"));
                    const QString id = request.pathParam(QStringLiteral("id"));
                    sql::Transaction tx(c);
                    const auto p = findProduct(c, caller.businessId, id);
                    // Membership in a set is checked before whether the product exists. An id that
                    // is gone but is still listed in a set is refused with "This product" in place
                    // of its name.
                    if (const auto set = setLookup(c, caller.businessId).setContaining(caller.businessId, id))
                        throw HttpError(409,
                            QStringLiteral("%1 is a part of the set %2. Take it out of the set first")
                                .arg(p ? p->name : QStringLiteral("This product"), set->name));
                    // Deleting what is already gone is done: the device may send it twice.
                    if (!p) {
                        response.empty();
                        return;
                    }
                    // Only opening-stock restocks may be deleted together with the product. Any
                    // other movement of it in this shop blocks the delete with 409.
                    const auto others
                        = c.exec(QStringLiteral("SELECT COUNT(*) AS n FROM stock_movements WHERE "
                                                "business_id = ? AND product_id = ? AND NOT (type = 'restock' "
                                                "AND reason = 'Opening stock')"),
                            { caller.businessId, id });
                    if (others.first().integer(u"n") > 0)
                        throw HttpError(409, QStringLiteral("Cannot delete a product with recorded stock movements"));
                    // The opening movements are deleted first, then the product row, in the same
                    // transaction.
                    c.exec(QStringLiteral("DELETE FROM stock_movements WHERE business_id = ? AND product_id = ?"),
                        { caller.businessId, id });
                    c.exec(QStringLiteral("DELETE FROM products WHERE business_id = ? AND id = ?"),
                        { caller.businessId, id });
                    tx.commit();
                    Q_UNUSED(ctx);
                    response.empty();
                }));

        // Paged movement log of the shop, newest first, joined with product and user names. Both
        // joins are limited to the same business.
        router.get(QStringLiteral("/stock-movements"),
            forMember(ctx,
                [](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                    const auto [page, size] = paging(request);
                    QString where = QStringLiteral(" WHERE m.business_id = ?");
                    sql::Params params { caller.businessId };
                    const QString search = request.queryValue(u"search").value_or(QString()).trimmed();
                    // The search matches the lowercased product name or the reason.
                    if (!search.isEmpty()) {
                        where += QStringLiteral(
                            " AND (LOWER(p.name) LIKE ? ESCAPE '\\' OR LOWER(m.reason) LIKE ? ESCAPE '\\')");
                        const QString pattern = likePattern(search);
                        params.insert(params.end(), { pattern, pattern });
                    }
                    const QString date = request.queryValue(u"date").value_or(QString()).trimmed();
                    // The date must be a real day in `yyyy-MM-dd` form. It then becomes a prefix
                    // pattern, the day followed by `%`, matched against `created_at`.
                    if (!date.isEmpty()) {
                        if (!QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid())
                            throw http::badRequest(QStringLiteral("The date must be a day written as YYYY-MM-DD."));
                        where += QStringLiteral(" AND m.created_at LIKE ?");
                        params.push_back(date + u'%');
                    }
                    // An empty `branchId` applies no branch filter.
                    if (const auto branch = request.queryValue(u"branchId"); branch && !branch->isEmpty()) {
                        where += QStringLiteral(" AND m.branch_id = ?");
                        params.push_back(*branch);
                    }
                    const QString from
                        = QStringLiteral(" FROM stock_movements m LEFT JOIN products p ON p.id = m.product_id "
                                         "AND p.business_id = m.business_id LEFT JOIN users u ON u.id = "
                                         "m.created_by_id AND u.business_id = m.business_id");
                    // As in the product list, the count uses only the filter parameters, and the
                    // paging values are appended afterwards.
                    const qint64 total
                        = c.exec(QStringLiteral("SELECT COUNT(*) AS n") + from + where, params).first().integer(u"n");
                    params.push_back(qint64(size));
                    params.push_back(qint64(page - 1) * size);
                    QJsonArray items;
                    for (const sql::Row& row :
                        c.exec(QStringLiteral("SELECT m.record AS record, p.name AS product_name, u.name AS user_name")
                                + from + where
                                + QStringLiteral(" ORDER BY m.created_at DESC, m.id DESC LIMIT ? OFFSET ?"),
                            params)) {
                        // The stored record is returned with the names of the product and of the
                        // user added from the joins.
                        QJsonObject m = parse(row.text(u"record"));
                        m.insert("productName", row.text(u"product_name"));
                        m.insert("createdByName", row.text(u"user_name"));
                        items.append(m);
                    }
                    response.json(
                        QJsonObject { { "items", items }, { "total", total }, { "page", page }, { "pageSize", size } });
                }));
    }

} // namespace routes
} // namespace vq::cloud
