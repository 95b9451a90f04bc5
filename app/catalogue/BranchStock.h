#pragma once

// Branch stock on the device: how many pieces each product has at one branch.

#include "Decimal.h"

#include <QHash>
#include <QString>
#include <optional>

namespace vq {
class LocalDatabase;
}

namespace vq::catalogue {

// The pieces the branch holds, by product id (a product without a row is absent).
// Nothing when no branch is given (empty) or the shop keeps no branch stock rows at all:
// its products' own figures are then the stock. Reads the branch's rows through the key, not the whole table.
std::optional<QHash<QString, Decimal>> branchQuantities(
    const LocalDatabase& database, const QString& businessId, const QString& branchId);

} // namespace vq::catalogue
