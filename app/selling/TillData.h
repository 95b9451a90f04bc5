#pragma once

// What the till reads from the device besides products: the cashier's open shift. Its
// credit customers come from the customer book (CustomerBook.h).

#include "TillProducts.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vq {
class LocalDatabase;
}

namespace vq::till {

// The user's open shift in the business: the one with no `logoutAt` and the latest
// `loginAt`; nothing when none is open.
std::optional<QJsonObject> openShiftOf(const LocalDatabase& db, const QString& businessId, const QString& userId);

} // namespace vq::till
