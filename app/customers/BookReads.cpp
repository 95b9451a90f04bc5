/*
 * Merges the device's and the service's customer lists, and orders customers by name with a
 * case-blind collator.
 */
#include "BookReads.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace vq::customers {

QList<QJsonObject> mergeCustomerLists(
    const QList<QJsonObject>& device, const QList<QJsonObject>& service, const QSet<QString>& waiting)
{
    // Device copies are kept only for ids in waiting, and every other device customer gives way to
    // the service's copy.
    QHash<QString, QJsonObject> ahead;
    for (const QJsonObject& customer : device) {
        const QString id = customer.value(u"id").toString();
        if (waiting.contains(id))
            ahead.insert(id, customer);
    }
    QList<QJsonObject> merged;
    merged.reserve(service.size() + ahead.size());
    QSet<QString> seen;
    // Service entries with an empty id, or an id already seen, are skipped, so each customer
    // appears once.
    for (const QJsonObject& customer : service) {
        const QString id = customer.value(u"id").toString();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        merged.append(ahead.contains(id) ? ahead.value(id) : customer);
    }
    // Waiting customers that the service has not returned yet are appended here, before the final
    // sort.
    for (auto it = ahead.cbegin(); it != ahead.cend(); ++it)
        if (!seen.contains(it.key()))
            merged.append(it.value());
    sortByName(merged);
    return merged;
}

void sortByName(QList<QJsonObject>& customers)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // stable_sort keeps customers whose names compare equal in the order they arrived.
    std::stable_sort(customers.begin(), customers.end(), [&](const QJsonObject& a, const QJsonObject& b) {
        return collator.compare(a.value(u"name").toString(), b.value(u"name").toString()) < 0;
    });
}

} // namespace vq::customers
