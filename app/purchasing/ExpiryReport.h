#pragma once

// Which goods on the shelves have expired or will expire soon. What a shelf holds is
// taken to come from its latest deliveries (as when the oldest is sold first): each
// shelf's quantity is walked over its deliveries newest first, and the dated deliveries
// that still hold some of it become batches. A pure function of plain rows, so that the
// device, the cloud service and the benchmark compute the very same report.

#include "Decimal.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace vq::purchasing {

inline constexpr int kExpiryWindows[] = { 14, 30, 90 };
inline constexpr int kDefaultExpiryWindow = 30;

// A restock or a transfer in (a positive change).
struct Delivery {
    QString id;
    QString productId;
    QString branchId; // empty when the shop keeps no branch stock rows
    Decimal pieces;
    QString receivedAt; // its createdAt
    QString expiresOn; // YYYY-MM-DD, or empty
};

// What one product holds at one branch (no branch when the shop keeps no branch rows).
struct Shelf {
    QString productId;
    QString branchId;
    Decimal pieces;
};

struct ExpiryProduct {
    QString name;
    QString unit; // the stored unit name
    std::optional<int> unitsPerCase;
    Decimal costPrice;
};

struct ExpiryInput {
    QList<Delivery> deliveries;
    QSet<QString> writtenOff; // ids named by some movement's batchId
    QList<Shelf> shelves;
    QHash<QString, ExpiryProduct> products;
    QHash<QString, QString> branchNames;
    QDate today;
    int days = kDefaultExpiryWindow;
};

struct ExpiryItem {
    QString id; // the delivery's
    QString productId;
    QString name;
    QString unit;
    QString branchId;
    QString branchName;
    QString receivedAt;
    QString expiresOn;
    int daysLeft = 0;
    Decimal onHand; // selling units, rounded down to 2 decimals
    Decimal pieces; // unrounded
    Decimal value; // 2 decimals
};

struct ExpiryGroup {
    int count = 0;
    Decimal value;
    QList<ExpiryItem> items;
};

struct ExpiryReport {
    QString today;
    int days = kDefaultExpiryWindow;
    ExpiryGroup expired;
    ExpiryGroup soon;

    QJsonObject toJson() const;
    static ExpiryReport fromJson(const QJsonObject& json);
    bool hasItems() const { return expired.count + soon.count > 0; }
};

ExpiryReport computeExpiry(const ExpiryInput& input);

// "Expired 3 days ago", "Expired yesterday", "Expires today", "Expires tomorrow", "In 5 days".
QString daysLeftWording(int daysLeft);

} // namespace vq::purchasing
