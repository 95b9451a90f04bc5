/*
 * Plain helpers used by the watcher and the bell. alertLevel classifies a figure; knownEntry turns
 * an alert into a "productId:level" string; newAlerts compares a list against the stored strings
 * to choose what to notify; notificationText words the notification. KnownAlerts keeps those
 * strings as a compact JSON array under one key per person, shop and branch.
 */
#include "StockAlerts.h"

#include "KeyValueStore.h"
#include "ScreenSupport.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace vq::stock {

std::optional<AlertLevel> alertLevel(const Decimal& quantity, const std::optional<Decimal>& threshold)
{
    // Zero or a negative figure is out, whatever the threshold. With a threshold of 3, a figure of
    // 3 is low and 4 gives no alert; with no threshold, only out can happen.
    if (!quantity.isPositive())
        return AlertLevel::Out;
    if (threshold && quantity <= *threshold)
        return AlertLevel::Low;
    return std::nullopt;
}

void sortAlerts(QList<StockAlert>& alerts)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // Uses a fresh collator and compares names directly on each call, with no cached keys.
    std::stable_sort(alerts.begin(), alerts.end(), [&](const StockAlert& a, const StockAlert& b) {
        if (a.level != b.level)
            return a.level == AlertLevel::Out;
        return collator.compare(a.name, b.name) < 0;
    });
}

QString knownEntry(const StockAlert& alert)
{
    return alert.productId + (alert.level == AlertLevel::Out ? QStringLiteral(":out") : QStringLiteral(":low"));
}

QStringList knownEntries(const QList<StockAlert>& alerts)
{
    QStringList entries;
    entries.reserve(alerts.size());
    for (const StockAlert& alert : alerts)
        entries << knownEntry(alert);
    return entries;
}

QList<StockAlert> newAlerts(const std::optional<QStringList>& known, const QList<StockAlert>& alerts)
{
    if (!known)
        return {};
    // Example: the known list is ["p-1:out"]. Now p-1 is low, so it is skipped because it was
    // already seen out. If the known list is ["p-2:low"] and p-2 is now out, "p-2:out" is unseen,
    // so p-2 is fresh.
    const QSet<QString> seen(known->cbegin(), known->cend());
    QList<StockAlert> fresh;
    for (const StockAlert& alert : alerts) {
        if (seen.contains(knownEntry(alert)))
            continue;
        if (alert.level == AlertLevel::Low && seen.contains(alert.productId + QStringLiteral(":out")))
            continue;
        fresh << alert;
    }
    return fresh;
}

NotificationText notificationText(const QList<StockAlert>& fresh)
{
    if (fresh.isEmpty())
        return {};
    if (fresh.size() == 1) {
        const StockAlert& alert = fresh.first();
        if (alert.level == AlertLevel::Out)
            return { QStringLiteral("%1 is out of stock").arg(alert.name),
                QStringLiteral("None left to sell. Restock it soon.") };
        return { QStringLiteral("%1 is running low").arg(alert.name),
            QStringLiteral("%1 left. Restock it soon.").arg(catalogue::quantityForPeople(alert.quantity)) };
    }
    QStringList named;
    // Example: five fresh alerts name the first three, add " and 2 more", and use the title "5
    // products need restocking".
    for (qsizetype i = 0; i < fresh.size() && i < 3; ++i) {
        const StockAlert& alert = fresh[i];
        named << (alert.level == AlertLevel::Out
                ? QStringLiteral("%1 (out of stock)").arg(alert.name)
                : QStringLiteral("%1 (%2 left)").arg(alert.name, catalogue::quantityForPeople(alert.quantity)));
    }
    QString body = named.join(QStringLiteral(", "));
    if (fresh.size() > 3)
        body += QStringLiteral(" and %1 more").arg(fresh.size() - 3);
    return { QStringLiteral("%1 products need restocking").arg(fresh.size()), body + u'.' };
}

// ---- Known alerts ---------------------------------------------------------------------------

KnownAlerts::KnownAlerts(KeyValueStore* storage)
    : m_storage(storage)
{
}

QString KnownAlerts::keyFor(const QString& userId, const QString& businessId, const std::optional<QString>& branchId)
{
    // An empty branch id is treated like no branch and stored under "all".
    return QStringLiteral("tillharbour.stockAlerts.known.%1.%2.%3")
        .arg(userId, businessId, branchId && !branchId->isEmpty() ? *branchId : QStringLiteral("all"));
}

std::optional<QStringList> KnownAlerts::read(const QString& key) const
{
    if (!m_storage)
        return std::nullopt;
    const auto text = m_storage->get(key);
    if (!text)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    // Unreadable counts as never seen: the next list is taken as known without notifying.
    if (!doc.isArray())
        return std::nullopt;
    QStringList entries;
    // Elements that are not strings are skipped, while the rest of the array is kept.
    for (const QJsonValue& v : doc.array())
        if (v.isString())
            entries << v.toString();
    return entries;
}

void KnownAlerts::write(const QString& key, const QStringList& entries) const
{
    if (!m_storage)
        return;
    m_storage->set(key, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(entries)).toJson(QJsonDocument::Compact)));
}

} // namespace vq::stock
