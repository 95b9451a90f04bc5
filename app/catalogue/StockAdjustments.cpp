/*
 * Checks a manual stock adjustment, applies it and queues the resulting movement for sync inside
 * one database transaction, then records an activity entry. The clock fixes one timestamp for the
 * whole change, and summary builds the sentence the activity log shows.
 */
#include "StockAdjustments.h"

#include "ActivityRecorder.h"
#include "LocalDatabase.h"
#include "UserError.h"

#include <QDate>

namespace vq::catalogue {

StockAdjustments::StockAdjustments(LocalDatabase& database, activity::ActivityRecorder* activity, Clock clock)
    : m_db(database)
    , m_activity(activity)
    , m_clock(clock ? std::move(clock) : systemClock())
{
}

QString StockAdjustments::summary(
    const Decimal& pieces, const QString& productName, const QString& type, const std::optional<QString>& reason)
{
    // The sign picks the wording and only the magnitude is printed, so -3 reads "Took 3 off …".
    QString text = pieces.isNegative()
        ? QStringLiteral("Took %1 off %2 (%3)").arg(quantityText(pieces.abs()), productName, type)
        : QStringLiteral("Added %1 to %2 (%3)").arg(quantityText(pieces.abs()), productName, type);
    if (reason && !reason->trimmed().isEmpty())
        text += QStringLiteral(": ") + reason->trimmed();
    return text;
}

QJsonObject StockAdjustments::record(const QString& businessId, const QString& userId, const AdjustmentInput& input)
{
    static const QStringList types { QStringLiteral("restock"), QStringLiteral("adjustment"),
        QStringLiteral("damage") };
    // The checks run in this order and the first failure is thrown before anything is written.
    if (!types.contains(input.type))
        throw UserError(QStringLiteral("Choose Restock, Adjustment or Damage."));
    if (!input.quantity.isPositive())
        throw UserError(QStringLiteral("Enter a quantity above 0."));
    // The length limit counts the reason as typed, including surrounding spaces.
    if (input.reason && input.reason->size() > kMaxReasonLength)
        throw UserError(QStringLiteral("A reason is at most %1 characters.").arg(kMaxReasonLength));
    // An empty expiry means no expiry; otherwise it must be a real day in yyyy-MM-dd form, so
    // 2026-02-30 is refused.
    if (input.expiresOn && !input.expiresOn->isEmpty()
        && !QDate::fromString(*input.expiresOn, QStringLiteral("yyyy-MM-dd")).isValid())
        throw UserError(QStringLiteral("Enter the expiry date as a day, for example 2026-12-31."));

    const QDateTime now = m_clock();
    StockChange change;
    change.businessId = businessId;
    change.productId = input.productId;
    change.quantity = input.quantity;
    change.unit = input.unit;
    change.direction = input.direction;
    change.stockBranchId = input.branchId;
    change.movement.type = input.type;
    // An empty reason is stored as none. A reason of only spaces is kept here but left out of the
    // summary.
    change.movement.reason = input.reason && !input.reason->isEmpty() ? input.reason : std::nullopt;
    change.movement.createdById = userId;
    change.movement.branchId = input.branchId;
    change.movement.expiresOn = input.expiresOn && !input.expiresOn->isEmpty() ? input.expiresOn : std::nullopt;
    change.movement.batchId = input.batchId;
    change.messages = StockMessages::forAdjustment();
    change.lowStock = LowStockFlag::Recompute;

    // The outbox entry is queued in the same transaction as the change, under the movement's own
    // id and the same timestamp.
    const StockChangeResult result = m_db.transaction([&](LocalDatabase::Tx& tx) {
        StockChangeResult r = applyStockChange(tx, change, now);
        queueOutboxEntry(tx, QStringLiteral("stockMovement"), r.movement.value("id").toString(),
            QStringLiteral("create"), r.movement, businessId, isoTime(now));
        return r;
    });

    // The activity entry is written only after the transaction returns, and only when a recorder
    // was given. It uses the applied pieces and the stored product's name from the result.
    if (m_activity) {
        activity::ActivityInput entry;
        entry.businessId = businessId;
        entry.actorId = userId;
        entry.action = QStringLiteral("stock.adjusted");
        entry.summary = summary(result.pieces, result.product.name, input.type, input.reason);
        entry.branchId = input.branchId;
        m_activity->record(entry);
    }
    return result.movement;
}

} // namespace vq::catalogue
