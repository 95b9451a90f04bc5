#pragma once

// Stock alerts: the products that ran low or out, worked out on the device, and which of
// them are new to the person so that each is notified once.
//
// Plain data and functions; AlertWatcher keeps them up to date with the database.

#include "Decimal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vq {
class KeyValueStore;
}

namespace vq::stock {

enum class AlertLevel { Out, Low };

struct StockAlert {
    QString productId;
    QString name;
    QString sku;
    Decimal quantity; // the quantity considered, in pieces
    AlertLevel level = AlertLevel::Low;

    bool operator==(const StockAlert&) const = default;
};

// What a product brings to the alert list.
struct AlertProduct {
    QString id;
    QString name;
    QString sku;
    Decimal quantity; // the product's own figure
    std::optional<Decimal> threshold;
    bool isSet = false;
};

// Out at or below 0; low at or below a threshold; otherwise none.
std::optional<AlertLevel> alertLevel(const Decimal& quantity, const std::optional<Decimal>& threshold);

// Out before low, then by name as people sort them.
void sortAlerts(QList<StockAlert>& alerts);

// "p-1:out": how an alert is remembered.
QString knownEntry(const StockAlert& alert);
QStringList knownEntries(const QList<StockAlert>& alerts);

// The alerts new to someone who last saw `known`: none when nothing was known yet (the
// first list on a device notifies nothing). A product that fell from low to out is new
// again; one that went from out to low is not.
QList<StockAlert> newAlerts(const std::optional<QStringList>& known, const QList<StockAlert>& alerts);

struct NotificationText {
    QString title;
    QString body;
};
// One alert names its product; several are summed up with the first three named.
NotificationText notificationText(const QList<StockAlert>& fresh);

// The known alerts of one person, shop and branch being read, in the device's storage.
class KnownAlerts {
public:
    explicit KnownAlerts(KeyValueStore* storage);

    // "tillharbour.stockAlerts.known.{user}.{business}.{branch or all}"
    static QString keyFor(const QString& userId, const QString& businessId, const std::optional<QString>& branchId);

    // Nothing when this scope never had a list.
    std::optional<QStringList> read(const QString& key) const;
    void write(const QString& key, const QStringList& entries) const;

private:
    KeyValueStore* m_storage;
};

} // namespace vq::stock
