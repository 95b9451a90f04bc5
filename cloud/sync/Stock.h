#pragma once

// Stock on the service is the sum of the movements applied: every movement is written
// once (keyed by the device's id) and, only when it was new, its change is added to the
// product and to the stock row of its branch. So two tills selling the same product
// offline both count, and a movement pushed twice counts once.

#include "ChangeFeed.h"
#include "Decimal.h"
#include "storage/Sql.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace vq::catalogue {
struct Product;
}

namespace vq::cloud::sync {

enum class Inserted { Yes, AlreadyThere, OtherShop };

// Writes the movement (its `id`, `productId`, `quantityChange` and the rest as given)
// and, when new, adds its change to the product of the shop (a product the service does
// not hold yet gets its movements counted when it arrives) and to the branch row of
// `stockBranchId` (created when missing: the service keeps every branch's figure).
// `current`, when given, is the product as this transaction holds it (just read by the
// caller): it is not read again, and it is updated with the new stock.
Inserted addMovement(sql::Connection& c, Changes& changes, const QString& businessId, const QJsonObject& movement,
    const std::optional<QString>& stockBranchId, catalogue::Product* current = nullptr);

// Adds a change to the branch's row of the product, making the row when missing.
void addBranchStock(sql::Connection& c, Changes& changes, const QString& businessId, const QString& branchId,
    const QString& productId, const Decimal& change);

// The sum of the shop's movements of a product: the stock of a product that arrives after
// some of its movements did.
Decimal movementTotal(sql::Connection& c, const QString& businessId, const QString& productId);

} // namespace vq::cloud::sync
