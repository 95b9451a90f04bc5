/*
 * Remembers, per shop and per product, when a push the cloud accepted last touched that product
 * and whether the product itself was edited. markPushed turns accepted sync records into product
 * ids through productsTouchedBy and stores each with mark, where a later mark for the same product
 * replaces an earlier one. marks then reads one shop's entries, dropping any that have reached
 * kLifetimeMs.
 */
#include "RecentlySynced.h"

#include <QJsonArray>

namespace vq::catalogue {

QStringList productsTouchedBy(const QString& entity, const QString& entityId, const QJsonObject& payload)
{
    QStringList ids;
    if (entity == QLatin1String("product")) {
        const QString id = payload.value("id").toString();
        // A product entry's own id comes from its payload, falling back to the record's entityId
        // when the payload has none.
        ids.append(id.isEmpty() ? entityId : id);
    } else if (entity == QLatin1String("stockMovement")) {
        ids.append(payload.value("productId").toString());
    } else if (entity == QLatin1String("sale") || entity == QLatin1String("saleReturn")) {
        for (const QJsonValue& item : payload.value("items").toArray())
            ids.append(item.toObject().value("productId").toString());
    }
    // Records without a product id add an empty string, and so do entities other than the four
    // handled; those are removed here, so an unknown entity yields an empty list.
    ids.removeAll(QString());
    return ids;
}

void RecentlySynced::mark(const QString& businessId, const QString& productId, bool edited, const QDateTime& when)
{
    m_marks[businessId][productId] = Mark { when, edited };
}

void RecentlySynced::markPushed(
    const QString& businessId, const QList<QJsonObject>& acceptedRecords, const QDateTime& when)
{
    for (const QJsonObject& record : acceptedRecords) {
        const QString entity = record.value("entity").toString();
        // A product delete marks nothing, so a deleted product is not held back as recently
        // synced.
        if (entity == QLatin1String("product") && record.value("operation").toString() == QLatin1String("delete"))
            continue;
        for (const QString& id :
            productsTouchedBy(entity, record.value("entityId").toString(), record.value("payload").toObject()))
            mark(businessId, id, false, when);
    }
    // This second pass runs after every stock-only mark, so edited wins. For example, a batch with
    // a sale of product A and then an update of A leaves A marked edited, whatever their order.
    for (const QJsonObject& record : acceptedRecords) {
        const QString operation = record.value("operation").toString();
        if (record.value("entity").toString() == QLatin1String("product")
            && (operation == QLatin1String("create") || operation == QLatin1String("update")))
            for (const QString& id : productsTouchedBy(QStringLiteral("product"), record.value("entityId").toString(),
                     record.value("payload").toObject()))
                mark(businessId, id, true, when);
    }
}

QHash<QString, bool> RecentlySynced::marks(const QString& businessId, const QDateTime& now)
{
    QHash<QString, bool> out;
    auto shop = m_marks.find(businessId);
    if (shop == m_marks.end())
        return out;
    for (auto it = shop->begin(); it != shop->end();) {
        // A mark exactly kLifetimeMs old is already dropped. Only the asked shop's marks are
        // pruned here.
        if (it->when.msecsTo(now) >= kLifetimeMs) {
            it = shop->erase(it);
            continue;
        }
        out.insert(it.key(), it->edited);
        ++it;
    }
    return out;
}

} // namespace vq::catalogue
