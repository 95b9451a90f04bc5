#pragma once

// What the Customers screen shows of a cloud shop: the device's book first, then the
// service's where the device is not ahead of it (WaitingChanges.h says where it is).

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace vq::customers {

// The service's list in place of the device's, except that a customer the device is
// ahead on keeps the device's copy (also one the service does not have yet). Each
// customer appears once; the list is sorted by name.
QList<QJsonObject> mergeCustomerLists(
    const QList<QJsonObject>& device, const QList<QJsonObject>& service, const QSet<QString>& waiting);

// Sorts customers by name, ignoring case, as every list of them is shown.
void sortByName(QList<QJsonObject>& customers);

} // namespace vq::customers
