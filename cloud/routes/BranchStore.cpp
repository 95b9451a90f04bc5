/*
 * Keeps a shop's branches, per-branch prices and stock transfers in SQL tables. The migration
 * creates the three tables and gives existing cloud shops a main branch through ensureMainBranch,
 * which the other functions also use as the fallback branch. heldBranch and heldBranchOf decide
 * whether a caller is confined to one branch, and bookingBranch picks the branch a write lands on
 * from that held branch, a named branch or the main one. checkedBranchPrice validates a price body
 * before storeBranchPrice upserts it under a fresh change sequence number. recordTransfer
 * validates and stores a transfer in one transaction, writing two stock movements and an activity
 * log entry, and recentTransfers lists stored transfers.
 */
#include "BranchStore.h"

#include "Product.h"
#include "ProductRules.h"
#include "UserError.h"
#include "http/Http.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "service/Tokens.h"
#include "storage/Schema.h"
#include "sync/ChangeFeed.h"
#include "sync/Stock.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

namespace vq::cloud {

namespace sql {

    // The single migration both creates the tables and seeds main branches in the same step, so
    // shops that existed before branches were introduced have a main branch as soon as the tables
    // do.
    std::vector<Migration> branchMigrations()
    {
        return {
            { QStringLiteral("branches-001-branches-prices-transfers"),
                [](Connection& c) {
                    // The partial unique index on business_id where is_default = 1 allows at most
                    // one main branch per business. branch_prices holds one JSON record per
                    // business, branch and product, indexed by business and change_seq. Transfer
                    // quantities and pieces are stored as text.
                    c.execScript(QStringLiteral(R"(
CREATE TABLE branches (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  address TEXT,
  phone TEXT,
  is_default INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX branches_business ON branches (business_id);
CREATE UNIQUE INDEX branches_business_main ON branches (business_id) WHERE is_default = 1;
CREATE TABLE branch_prices (
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  record TEXT NOT NULL,
  change_seq BIGINT NOT NULL,
  PRIMARY KEY (business_id, branch_id, product_id)
);
CREATE INDEX branch_prices_business_change ON branch_prices (business_id, change_seq);
CREATE TABLE stock_transfers (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  product_id TEXT NOT NULL,
  from_branch_id TEXT NOT NULL,
  to_branch_id TEXT NOT NULL,
  quantity TEXT NOT NULL,
  unit TEXT NOT NULL,
  pieces TEXT NOT NULL,
  reason TEXT,
  created_by_id TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX stock_transfers_business_created ON stock_transfers (business_id, created_at);
)"));
                    // Every cloud shop already on the service gets its main branch now.
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    // Seeding goes through ensureMainBranch rather than a plain insert, so a shop
                    // that already has a default branch keeps it instead of getting a second one.
                    for (const Row& row : c.exec(QStringLiteral("SELECT id FROM businesses WHERE mode = 'cloud'")))
                        branches::ensureMainBranch(c, row.text(u"id"), now);
                } },
        };
    }

} // namespace sql

namespace branches {

    namespace {
        // Shared column list for every branch SELECT, so fromRow always finds the names it reads.
        const QString kColumns = QStringLiteral("id, business_id, name, address, phone, is_default, is_active");

        // address and phone are read as optional, so NULL columns become nullopt rather than empty
        // strings.
        Branch fromRow(const sql::Row& row)
        {
            return Branch { row.text(u"id"), row.text(u"business_id"), row.text(u"name"), row.optText(u"address"),
                row.optText(u"phone"), row.flag(u"is_default"), row.flag(u"is_active") };
        }

        // An absent value becomes an explicit JSON null instead of a dropped key, so clients
        // always receive the key.
        QJsonValue orNull(const std::optional<QString>& text)
        {
            return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
        }
    } // namespace

    // Uses camelCase keys; an address or phone that is not set comes out as null.
    QJsonObject Branch::toJson() const
    {
        return QJsonObject { { "id", id }, { "businessId", businessId }, { "name", name },
            { "address", orNull(address) }, { "phone", orNull(phone) }, { "isDefault", isDefault },
            { "isActive", isActive } };
    }

    // Returns the business's default branch, creating one named kMainBranchName when none exists.
    // The steps are: read, insert if absent, read again. The insert's ON CONFLICT DO NOTHING lets
    // a concurrent creation lose quietly, and the final SELECT returns whichever row won.
    Branch ensureMainBranch(sql::Connection& c, const QString& businessId, qint64 now)
    {
        const auto main
            = c.exec(QStringLiteral("SELECT %1 FROM branches WHERE business_id = ? AND is_default = 1").arg(kColumns),
                { businessId });
        // Fast path: an existing main branch is returned without writing anything.
        if (!main.empty())
            return fromRow(main.first());
        // The partial unique index keeps one main branch even when two requests get here.
        c.exec(QStringLiteral("INSERT INTO branches (id, business_id, name, is_default, is_active, created_at, "
                              "updated_at) VALUES (?, ?, ?, 1, 1, ?, ?) ON CONFLICT DO NOTHING"),
            { QUuid::createUuid().toString(QUuid::WithoutBraces), businessId, kMainBranchName, now, now });
        // The row is read back instead of being built from the inserted values, because the
        // surviving row may be another request's, with a different id.
        return fromRow(
            c.exec(QStringLiteral("SELECT %1 FROM branches WHERE business_id = ? AND is_default = 1").arg(kColumns),
                 { businessId })
                .first());
    }

    // The lookup is limited to the given business, so an id belonging to another business gives
    // nullopt. Closed branches are returned too, and callers check isActive themselves.
    std::optional<Branch> findBranch(sql::Connection& c, const QString& businessId, const QString& branchId)
    {
        const auto rows
            = c.exec(QStringLiteral("SELECT %1 FROM branches WHERE business_id = ? AND id = ?").arg(kColumns),
                { businessId, branchId });
        if (rows.empty())
            return std::nullopt;
        return fromRow(rows.first());
    }

    // Lists the main branch first, then others by name case-insensitively, with id breaking ties.
    // When includeClosed is true, the %2 placeholder becomes an empty string; otherwise it adds
    // the is_active filter.
    QList<Branch> listBranches(sql::Connection& c, const QString& businessId, bool includeClosed)
    {
        QList<Branch> out;
        for (const sql::Row& row :
            c.exec(QStringLiteral("SELECT %1 FROM branches WHERE business_id = ?%2 ORDER BY is_default DESC, "
                                  "LOWER(name), id")
                       .arg(kColumns, includeClosed ? QString() : QStringLiteral(" AND is_active = 1")),
                { businessId }))
            out.append(fromRow(row));
        return out;
    }

    // A caller is held to a branch unless their role is the owner role or their access grants
    // "branches.all".
    bool isHeld(const QString& role, const access::Access& access)
    {
        return role != access::kOwnerRole && !access::can(&access, u"branches.all");
    }

    // Returns the branch a held caller is confined to, or nullopt for callers who may see every
    // branch. The user's own branch is used only if it exists in this business and is active.
    // Otherwise the caller falls back to the main branch, which is created if missing. For
    // example, a clerk whose branch was closed gets the main branch id.
    std::optional<QString> heldBranch(sql::Connection& c, const QString& businessId, const QString& role,
        const access::Access& access, const std::optional<QString>& ownBranchId, qint64 now)
    {
        if (!isHeld(role, access))
            return std::nullopt;
        if (ownBranchId && !ownBranchId->isEmpty())
            if (const auto own = findBranch(c, businessId, *ownBranchId); own && own->isActive)
                return own->id;
        return ensureMainBranch(c, businessId, now).id;
    }

    // If the user row is missing, effectiveAccess receives nullopt and no own branch is passed, so
    // a held caller ends up on the main branch.
    std::optional<QString> heldBranchOf(sql::Connection& c, const Caller& caller, qint64 now)
    {
        const auto user = accounts::findUser(c, caller.userId);
        const access::Access access
            = access::effectiveAccess(caller.role, user ? accounts::accessFor(c, *user) : std::nullopt);
        return heldBranch(c, caller.businessId, caller.role, access, user ? user->branchId : std::nullopt, now);
    }

    // Picks the branch a write is booked to. A held branch always wins over the one named in the
    // request. A named branch is used only if it belongs to the business, and closed ones are
    // accepted here. Everything else goes to the main branch. For example, held = nullopt with an
    // unknown named id gives the main branch.
    QString bookingBranch(sql::Connection& c, const QString& businessId, const std::optional<QString>& held,
        const std::optional<QString>& named, qint64 now)
    {
        if (held)
            return *held;
        if (named && !named->isEmpty())
            if (const auto branch = findBranch(c, businessId, *named))
                return branch->id;
        return ensureMainBranch(c, businessId, now).id;
    }

    // Upserts the price record for one product at one branch and returns it. Each save takes
    // changes.next() as change_seq, so a re-saved price gets a newer sequence and replaces the old
    // record whole.
    QJsonObject storeBranchPrice(sql::Connection& c, sync::Changes& changes, const QString& businessId,
        const QString& branchId, const QString& productId, const QJsonObject& prices, const QString& now)
    {
        QJsonObject record { { "branchId", branchId }, { "productId", productId }, { "businessId", businessId },
            { "sellingPrice", prices.value("sellingPrice") }, { "costPrice", prices.value("costPrice") },
            { "lowestPrice", prices.value("lowestPrice") }, { "priceTiers", prices.value("priceTiers") },
            { "updatedAt", now } };
        // value() returns undefined for keys missing from prices, so these are stored as null and
        // the record always carries all four keys.
        for (const char* key : { "sellingPrice", "costPrice", "lowestPrice", "priceTiers" })
            if (record.value(QLatin1String(key)).isUndefined())
                record.insert(QLatin1String(key), QJsonValue::Null);
        c.exec(QStringLiteral("INSERT INTO branch_prices (business_id, branch_id, product_id, record, change_seq) "
                              "VALUES (?, ?, ?, ?, ?) ON CONFLICT (business_id, branch_id, product_id) DO UPDATE SET "
                              "record = excluded.record, change_seq = excluded.change_seq"),
            { businessId, branchId, productId, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)),
                changes.next() });
        return record;
    }

    // Validates an incoming branch price body and returns the normalised fields. Each price may be
    // a string or a number, and numbers are formatted to two decimals, so 42.5 becomes "42.50". An
    // empty string, null or an absent key means null, leaving the shop's price in force. Any other
    // JSON type is turned into "?" so that it fails the pattern.
    QJsonObject checkedBranchPrice(const QJsonObject& body, const QJsonObject& productJson)
    {
        // Allows up to nine digits before the point and at most two after, with no sign. "42" and
        // "42.5" pass, while "-1", "1e3" and a double of 1e10 (which formats as "10000000000.00")
        // fail.
        static const QRegularExpression amount(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,2})?$"));
        QJsonObject out;
        const struct {
            const char* key;
            const char* words;
        } fields[]
            = { { "sellingPrice", "selling price" }, { "costPrice", "cost price" }, { "lowestPrice", "lowest price" } };
        for (const auto& field : fields) {
            const QJsonValue v = body.value(QLatin1String(field.key));
            QString text;
            if (v.isString())
                text = v.toString().trimmed();
            else if (v.isDouble())
                text = QString::number(v.toDouble(), 'f', 2);
            else if (!v.isNull() && !v.isUndefined())
                text = QStringLiteral("?");
            if (text.isEmpty()) {
                out.insert(QLatin1String(field.key), QJsonValue::Null);
                continue;
            }
            if (!amount.match(text).hasMatch())
                throw http::badRequest(
                    QStringLiteral("Enter the %1 as an amount, for example 42.00, or leave it empty for the shop's.")
                        .arg(QLatin1String(field.words)));
            out.insert(QLatin1String(field.key), catalogue::moneyText(Decimal::fromString(text)));
        }
        // A price left null in this body falls back to the product's own price, so the lowest
        // price is compared with the selling price that actually applies. For example, a body with
        // lowestPrice 50 and no selling price, for a product selling at 40, is refused.
        const auto valueOf = [&](const char* key) -> std::optional<Decimal> {
            if (out.value(QLatin1String(key)).isString())
                return Decimal::fromString(out.value(QLatin1String(key)).toString());
            return catalogue::decimalFromJson(productJson.value(QLatin1String(key)));
        };
        const auto selling = valueOf("sellingPrice");
        const auto lowest = valueOf("lowestPrice");
        // If either price is unknown, the comparison is skipped.
        if (selling && lowest && *lowest > *selling)
            throw http::badRequest(QStringLiteral("The lowest price cannot be more than the selling price here."));
        // Tiers are normalised only when they arrive as an array; any other value is stored as
        // null.
        const QJsonValue tiers = body.value("priceTiers");
        out.insert("priceTiers",
            tiers.isArray() ? QJsonValue(catalogue::priceTiersToJson(catalogue::normalisePriceTiers(tiers)))
                            : QJsonValue(QJsonValue::Null));
        return out;
    }

    namespace {
        // Shared transfer query for listings and read-backs. The joins also match on business_id,
        // and being LEFT JOINs, a transfer is still returned when its product or branch row does
        // not match. The query ends in a WHERE clause, so callers append conditions that start
        // with AND.
        QString transferSelect()
        {
            return QStringLiteral(
                "SELECT t.id, t.product_id, t.from_branch_id, t.to_branch_id, t.quantity, t.unit, t.reason, "
                "t.created_at, p.name AS product_name, f.name AS from_name, d.name AS to_name "
                "FROM stock_transfers t LEFT JOIN products p ON p.id = t.product_id AND p.business_id = t.business_id "
                "LEFT JOIN branches f ON f.id = t.from_branch_id AND f.business_id = t.business_id "
                "LEFT JOIN branches d ON d.id = t.to_branch_id AND d.business_id = t.business_id "
                "WHERE t.business_id = ?");
        }

        // Shapes a joined row for clients; the stored pieces column is not included.
        QJsonObject transferJson(const sql::Row& row)
        {
            return QJsonObject { { "id", row.text(u"id") }, { "createdAt", row.text(u"created_at") },
                { "productId", row.text(u"product_id") }, { "productName", row.text(u"product_name") },
                { "fromBranchId", row.text(u"from_branch_id") }, { "fromBranchName", row.text(u"from_name") },
                { "toBranchId", row.text(u"to_branch_id") }, { "toBranchName", row.text(u"to_name") },
                { "quantity", row.text(u"quantity") }, { "unit", row.text(u"unit") },
                { "reason", orNull(row.optText(u"reason")) } };
        }

        // Reads one transfer back through the same query and shape used for listings.
        std::optional<QJsonObject> storedTransfer(sql::Connection& c, const QString& businessId, const QString& id)
        {
            const auto rows = c.exec(transferSelect() + QStringLiteral(" AND t.id = ?"), { businessId, id });
            if (rows.empty())
                return std::nullopt;
            return transferJson(rows.first());
        }

        // The branch a transfer names, which must be an open branch of the shop.
        Branch openBranch(sql::Connection& c, const QString& businessId, const QString& id, const QString& missing)
        {
            // Checks run in order: an empty id gives the caller's own message (400), an unknown id
            // gives 404, and a closed branch gives 400 naming it.
            if (id.isEmpty())
                throw http::badRequest(missing);
            const auto branch = findBranch(c, businessId, id);
            if (!branch)
                throw http::notFound(QStringLiteral("This branch was not found."));
            if (!branch->isActive)
                throw http::badRequest(
                    QStringLiteral("%1 is closed. Reopen it in Settings, Branches, first.").arg(branch->name));
            return *branch;
        }
    } // namespace

    // Records a transfer idempotently by id. The client may supply a UUID, and a repeat with the
    // same id returns the stored transfer with false instead of moving stock again; a new transfer
    // returns true.
    Transferred recordTransfer(sql::Connection& c, const Context& ctx, const QString& businessId, const QString& userId,
        const std::optional<QString>& held, const QJsonObject& body)
    {
        // Lower-casing means the same UUID sent in upper case still counts as a repeat.
        const QString givenId = body.value("id").toString().trimmed().toLower();
        if (!givenId.isEmpty() && !catalogue::looksLikeUuid(givenId))
            throw http::badRequest(QStringLiteral("This transfer's id is not valid."));
        const QString id = givenId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : givenId;

        sql::Transaction tx(c);
        // Takes the shop's change counter first: the shop's writers queue here, so a
        // repeat of this transfer waiting behind the first one then sees it stored.
        sync::Changes changes(c, businessId);
        // This lookup is not limited to the business, so an id already used by another shop is
        // refused with 409 rather than answered with that shop's data.
        const auto owner = c.exec(QStringLiteral("SELECT business_id FROM stock_transfers WHERE id = ?"), { id });
        if (!owner.empty()) {
            if (owner.first().text(u"business_id") != businessId)
                throw http::HttpError(409, QStringLiteral("This transfer id is already in use."));
            // A repeat returns what is stored without checking the new body again.
            return { *storedTransfer(c, businessId, id), false };
        }

        const QString productId = body.value("productId").toString().trimmed();
        if (productId.isEmpty())
            throw http::badRequest(QStringLiteral("Choose a product to move."));
        const auto productRows = c.exec(
            QStringLiteral("SELECT record FROM products WHERE id = ? AND business_id = ?"), { productId, businessId });
        if (productRows.empty())
            throw http::notFound(QStringLiteral("This product was not found."));
        const catalogue::Product product = catalogue::Product::fromJson(
            QJsonDocument::fromJson(productRows.first().text(u"record").toUtf8()).object());
        // Sets are refused before any branch or quantity checks run.
        if (product.isSet())
            throw http::badRequest(QStringLiteral("A set has no stock of its own. Move its parts instead."));

        QString fromId = body.value("fromBranchId").toString().trimmed();
        // Only the source is forced for a held caller; the destination may be any open branch of
        // the shop.
        if (held) {
            // Someone held to a branch moves stock out of their own branch only.
            if (!fromId.isEmpty() && fromId != *held)
                throw http::forbidden(QStringLiteral("You can only move stock out of the branch you work in."));
            fromId = *held;
        }
        const Branch from = openBranch(c, businessId, fromId, QStringLiteral("Choose the branch the stock leaves."));
        const Branch to = openBranch(c, businessId, body.value("toBranchId").toString().trimmed(),
            QStringLiteral("Choose the branch the stock goes to."));
        if (from.id == to.id)
            throw http::badRequest(QStringLiteral("Choose two different branches."));

        const QString quantityProblem = QStringLiteral("Enter a quantity above 0 with at most 2 decimals.");
        const auto quantity = catalogue::decimalFromJson(body.value("quantity"));
        // The quantity must be positive, have at most two decimals (rounding to two places must
        // leave it unchanged) and be no more than 1,000,000,000. For example, 1.005 fails because
        // rounding changes it.
        if (!quantity || !quantity->isPositive() || quantity->rounded(2) != *quantity
            || *quantity > Decimal(1'000'000'000))
            throw http::badRequest(quantityProblem);
        // Converts the quantity into pieces according to the product's unit. A conversion refusal
        // becomes a 400 carrying its own sentence, and a result that is not positive is refused
        // with the quantity message.
        Decimal pieces;
        try {
            pieces = catalogue::quantityToPieces(product, *quantity).normalized();
        } catch (const UserError& refusal) {
            throw http::badRequest(refusal.sentence());
        }
        if (!pieces.isPositive())
            throw http::badRequest(quantityProblem);

        const QString reason = body.value("reason").toString().trimmed();
        if (reason.size() > 200)
            throw http::badRequest(QStringLiteral("Keep the reason to 200 characters or fewer."));

        // The From row is locked until the commit: PostgreSQL by FOR UPDATE, SQLite by the
        // write lock this transaction took when it began.
        const QString lock = c.dialect() == sql::Dialect::Postgres ? QStringLiteral(" FOR UPDATE") : QString();
        // Stock is read in pieces; a missing branch_stock row counts as zero.
        const auto fromRow
            = c.exec(QStringLiteral("SELECT quantity FROM branch_stock WHERE business_id = ? AND branch_id = ? AND "
                                    "product_id = ?")
                    + lock,
                { businessId, from.id, product.id });
        const Decimal available = fromRow.empty() ? Decimal() : Decimal::fromString(fromRow.first().text(u"quantity"));
        const catalogue::Unit unit = product.unit;
        // On a shortfall, the refusal reports what the source branch holds in selling units,
        // clamped at zero, and is raised as a 409 before any row is written.
        if (available < pieces) {
            const Decimal units
                = catalogue::stockInSellingUnits(unit, product.unitsPerCase, Decimal::max(available, Decimal()));
            throw http::HttpError(409,
                QStringLiteral("%1 has only %2 %3 of %4. Nothing was moved.")
                    .arg(from.name, units.toShortString(), catalogue::unitWordFor(unit, units == Decimal(1)),
                        product.name));
        }

        // One timestamp is shared by the transfer row, both movements and the log entry.
        const QString createdAt = isoTime(ctx.now());
        // The entered quantity is stored normalised, alongside the pieces it converts to.
        const QString quantityText = quantity->normalized().toShortString();
        c.exec(QStringLiteral("INSERT INTO stock_transfers (id, business_id, product_id, from_branch_id, to_branch_id, "
                              "quantity, unit, pieces, reason, created_by_id, created_at) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { id, businessId, product.id, from.id, to.id, quantityText, catalogue::unitName(unit),
                pieces.toShortString(), reason.isEmpty() ? sql::Value() : sql::Value(reason), userId, createdAt });
        const QString summaryReason = reason.isEmpty() ? QString() : QStringLiteral(": ") + reason;
        // Each branch gets its own movement of type "transfer" carrying the transfer id, written
        // through sync::addMovement with the shared change counter. The source gets minus pieces
        // and the destination plus pieces, so the two changes sum to zero.
        const auto move = [&](const Branch& branch, const Decimal& change) {
            const QJsonObject m { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) },
                { "productId", product.id }, { "businessId", businessId }, { "branchId", branch.id },
                { "type", "transfer" }, { "quantityChange", catalogue::quantityText(change) },
                { "reason", QStringLiteral("Moved from %1 to %2%3").arg(from.name, to.name, summaryReason) },
                { "transferId", id }, { "createdById", userId }, { "createdAt", createdAt },
                { "expiresOn", QJsonValue::Null }, { "batchId", QJsonValue::Null } };
            sync::addMovement(c, changes, businessId, m, branch.id);
        };
        move(from, -pieces);
        move(to, pieces);
        // The log entry is filed under the source branch and uses the entered quantity and unit,
        // not pieces.
        c.exec(QStringLiteral("INSERT INTO activity_log (id, business_id, branch_id, actor_id, approved_by_id, action, "
                              "summary, flagged, created_at) VALUES (?, ?, ?, ?, NULL, ?, ?, 0, ?)"),
            { QUuid::createUuid().toString(QUuid::WithoutBraces), businessId, from.id, userId,
                QStringLiteral("stock.transferred"),
                QStringLiteral("Moved %1 %2 of %3 from %4 to %5")
                    .arg(quantityText, catalogue::unitWordFor(unit, *quantity == Decimal(1)), product.name, from.name,
                        to.name),
                createdAt });
        // The change counter is stored before reading back and committing, so it commits together
        // with the rows. The read-back inside the transaction gives the returned JSON its joined
        // product and branch names.
        changes.store();
        const QJsonObject stored = *storedTransfer(c, businessId, id);
        tx.commit();
        return { stored, true };
    }

    // Lists transfers newest first, with id breaking ties on equal times. A held caller sees only
    // transfers into or out of their branch. The limit is bound as a parameter rather than
    // formatted into the SQL.
    QJsonArray recentTransfers(
        sql::Connection& c, const QString& businessId, const std::optional<QString>& held, int limit)
    {
        QString sql = transferSelect();
        sql::Params params { businessId };
        if (held) {
            sql += QStringLiteral(" AND (t.from_branch_id = ? OR t.to_branch_id = ?)");
            params.push_back(*held);
            params.push_back(*held);
        }
        sql += QStringLiteral(" ORDER BY t.created_at DESC, t.id DESC LIMIT ?");
        params.push_back(qint64(limit));
        QJsonArray out;
        for (const sql::Row& row : c.exec(sql, params))
            out.append(transferJson(row));
        return out;
    }

} // namespace branches
} // namespace vq::cloud
