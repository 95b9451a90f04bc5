#pragma once

// What the till reads from the device besides products: the cashier's open shift and the
// business's customers for credit sales.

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

// The business's customers sorted by name.
QList<QJsonObject> customersOf(const LocalDatabase& db, const QString& businessId);

// Saves a customer added at the till for a credit sale (trimmed name, trimmed phone or
// none, no note, balance 0.00) with its outbox entry, in one transaction. Answers the id.
QString addCustomerAtTill(LocalDatabase& db, const QString& businessId, const QString& name, const QString& phone);

} // namespace vq::till
