/*
 * Applies one stock movement to a shop's stock. addMovement inserts the movement keyed by its id.
 * Only when that insert took does it add the quantityChange to the product's stored record and,
 * through addBranchStock, to the branch's row. Each of these writes is stamped with a number from
 * the transaction's Changes. movementTotal recomputes a product's stock from every stored
 * movement.
 */
#include "Stock.h"

#include "ChangeFeed.h"
#include "Product.h"
#include "ProductRules.h"

#include <QJsonDocument>

namespace vq::cloud::sync {

namespace {
    QString compact(const QJsonObject& o)
    {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
}

Inserted addMovement(sql::Connection& c, Changes& changes, const QString& businessId, const QJsonObject& m,
    const std::optional<QString>& stockBranchId, catalogue::Product* current)
{
    const QString id = m.value("id").toString();
    const QString productId = m.value("productId").toString();
    // The number is taken before the insert so that the product row gets the same number as its
    // movement; a repeated movement still uses one up.
    const qint64 change = changes.next();
    const auto inserted
        = c.exec(QStringLiteral("INSERT INTO stock_movements (id, business_id, product_id, branch_id, type, reason, "
                                "created_by_id, record, created_at, change_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                "ON CONFLICT (id) DO NOTHING"),
            { id, businessId, productId,
                m.value("branchId").isString() ? sql::Value(m.value("branchId").toString()) : sql::Value(),
                m.value("type").toString(),
                m.value("reason").isString() ? sql::Value(m.value("reason").toString()) : sql::Value(),
                m.value("createdById").toString(), compact(m), m.value("createdAt").toString(), change });
    // When no row was inserted, the id exists already: if it is this shop's, the movement is a
    // repeat, and otherwise, or if it cannot be read back, it counts as another shop's; in both
    // cases no stock moves.
    if (inserted.rowsAffected() == 0) {
        const auto owner = c.exec(QStringLiteral("SELECT business_id FROM stock_movements WHERE id = ?"), { id });
        return !owner.empty() && owner.first().text(u"business_id") == businessId ? Inserted::AlreadyThere
                                                                                  : Inserted::OtherShop;
    }
    // A missing or unreadable quantityChange counts as zero, so the movement is stored but moves
    // nothing.
    const Decimal delta = catalogue::decimalFromJson(m.value("quantityChange")).value_or(Decimal());
    std::optional<catalogue::Product> read;
    // The caller's product is reused only when it is the movement's product, so the caller's copy
    // ends up holding the stock this transaction writes.
    catalogue::Product* product = current && current->id == productId ? current : nullptr;
    if (!product) {
        const auto rows = c.exec(
            QStringLiteral("SELECT record FROM products WHERE id = ? AND business_id = ?"), { productId, businessId });
        // A product the shop does not hold yet is skipped here, while the movement row stays
        // stored.
        if (!rows.empty())
            product = &read.emplace(catalogue::Product::fromJson(
                QJsonDocument::fromJson(rows.first().text(u"record").toUtf8()).object()));
    }
    // Products whose isSet() is true are not adjusted. Otherwise, stock 10 with a change of -3
    // becomes 7, and the low-stock flag is recomputed from the new figure.
    if (product && !product->isSet()) {
        product->quantityInStock = (product->quantityInStock + delta).normalized();
        product->isLowStock = catalogue::computeIsLowStock(product->quantityInStock, product->lowStockThreshold);
        c.exec(QStringLiteral("UPDATE products SET record = ?, change_seq = ? WHERE id = ? AND business_id = ?"),
            { compact(product->toJson()), change, productId, businessId });
    }
    // An absent or empty branch id leaves branch stock untouched.
    if (stockBranchId && !stockBranchId->isEmpty())
        addBranchStock(c, changes, businessId, *stockBranchId, productId, delta);
    return Inserted::Yes;
}

void addBranchStock(sql::Connection& c, Changes& changes, const QString& businessId, const QString& branchId,
    const QString& productId, const Decimal& delta)
{
    // The row is read and then upserted with the sum, and a missing row starts from zero: a change
    // of -2 gives -2 with no row, or 3 over an existing 5.
    const qint64 change = changes.next();
    const auto rows = c.exec(QStringLiteral("SELECT quantity FROM branch_stock WHERE business_id = ? AND branch_id = ? "
                                            "AND product_id = ?"),
        { businessId, branchId, productId });
    const Decimal current = rows.empty() ? Decimal() : Decimal::fromString(rows.first().text(u"quantity"));
    const QString quantity = catalogue::quantityText((current + delta).normalized());
    c.exec(QStringLiteral("INSERT INTO branch_stock (business_id, branch_id, product_id, quantity, change_seq) "
                          "VALUES (?, ?, ?, ?, ?) ON CONFLICT (business_id, branch_id, product_id) DO UPDATE SET "
                          "quantity = excluded.quantity, change_seq = excluded.change_seq"),
        { businessId, branchId, productId, quantity, change });
}

Decimal movementTotal(sql::Connection& c, const QString& businessId, const QString& productId)
{
    Decimal total;
    // Every stored movement of the product counts, whatever its branch, and unreadable changes
    // count as zero.
    for (const sql::Row& row :
        c.exec(QStringLiteral("SELECT record FROM stock_movements WHERE business_id = ? AND product_id = ?"),
            { businessId, productId }))
        total += catalogue::decimalFromJson(
            QJsonDocument::fromJson(row.text(u"record").toUtf8()).object().value("quantityChange"))
                     .value_or(Decimal());
    return total.normalized();
}

} // namespace vq::cloud::sync
