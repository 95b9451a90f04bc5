#pragma once

// Restocks, adjustments and damage write-offs entered on the Stock page (and, through
// the same rule, stock counts and expiry write-offs): one transaction that applies the
// stock change rule and queues the movement for the cloud, then the activity entry.

#include "DeviceRecords.h"
#include "StockChange.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace vq {
class LocalDatabase;
namespace activity {
    class ActivityRecorder;
}
} // namespace vq

namespace vq::catalogue {

inline constexpr int kMaxReasonLength = 255;

struct AdjustmentInput {
    QString productId;
    QString type; // restock, adjustment or damage
    Decimal quantity;
    QuantityUnit unit = QuantityUnit::ProductUnit;
    StockDirection direction = StockDirection::Increase;
    std::optional<QString> reason;
    std::optional<QString> branchId;
    std::optional<QString> expiresOn; // YYYY-MM-DD, restock only
    std::optional<QString> batchId; // damage only
};

class StockAdjustments {
public:
    StockAdjustments(LocalDatabase& database, activity::ActivityRecorder* activity, Clock clock = systemClock());

    // Records the change and answers the movement as recorded for the named product (for
    // a set, the set with the whole change). Refusals are vq::UserError; nothing is
    // written then.
    QJsonObject record(const QString& businessId, const QString& userId, const AdjustmentInput& input);

    // "Took 3 off Milo (damage): wet carton", "Added 24 to Milo (restock)".
    static QString summary(
        const Decimal& pieces, const QString& productName, const QString& type, const std::optional<QString>& reason);

private:
    LocalDatabase& m_db;
    activity::ActivityRecorder* m_activity;
    Clock m_clock;
};

} // namespace vq::catalogue
