#pragma once

// Where the device is ahead of the service in the customer book: a customer with a
// change still waiting in the outbox. The rule is the one the pull keeps their device
// copy by: the customer itself, a payment or a sale naming them, a void or a return of
// their sale, and a payment's delete (found through the payment on the device).

#include "LocalDatabase.h"

#include <QSet>
#include <QString>

namespace vq::customers {

QSet<QString> customersWithWaitingChanges(const LocalDatabase::Reader& reader, const QString& businessId);

} // namespace vq::customers
