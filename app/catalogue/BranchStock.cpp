/*
 * Reads one branch's stock rows from the device database into a map from product id to quantity,
 * or returns nothing when no branch is named or the shop keeps no branch stock rows at all, so
 * callers then fall back to the products' own figures.
 */
#include "BranchStock.h"

#include "LocalDatabase.h"
#include "Product.h"

#include <QJsonArray>

namespace vq::catalogue {

std::optional<QHash<QString, Decimal>> branchQuantities(
    const LocalDatabase& database, const QString& businessId, const QString& branchId)
{
    const auto shop = database.forBusiness(businessId);
    if (branchId.isEmpty() || shop.count(Table::BranchStock) == 0)
        return std::nullopt;
    // Every key of the branch lies between (branch, "") and (branch, U+FFFF).
    const QList<QJsonObject> rows = shop.range(Table::BranchStock, u"[branchId+productId]",
        KeyRange::between(QJsonArray { branchId, QString() }, QJsonArray { branchId, QString(QChar(0xFFFF)) }));
    QHash<QString, Decimal> out;
    out.reserve(rows.size());
    // A quantity that does not read as a decimal is stored as a default Decimal, so the product
    // still appears in the map.
    for (const QJsonObject& row : rows)
        out.insert(
            row.value("productId").toString(), decimalFromJson(row.value("quantityInStock")).value_or(Decimal()));
    return out;
}

} // namespace vq::catalogue
