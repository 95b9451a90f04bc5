#pragma once

// A cashier's turn at the till: starting with an optional opening float, ending, and the
// open shift the till and the shell read. Each change is one transaction with its outbox
// entry. No screen code: the shift store and the tests drive it.

#include "LocalDatabase.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace vq::shifts {

inline const QString kFloatRefusal = QStringLiteral("Enter an amount like 200 or 150.50, or leave it blank.");

struct Shift {
    QString id;
    QString businessId;
    QString cashierId;
    std::optional<QString> branchId;
    QString loginAt;
    std::optional<QString> logoutAt;
    std::optional<QString> openingFloat;
    QString createdAt;

    static Shift fromRecord(const QJsonObject& record);
    QJsonObject toRecord() const;
    bool operator==(const Shift&) const = default;
};

// The typed opening float: spaces, commas and "₵" removed; empty is no float; otherwise
// 1 to 7 digits with an optional point and 1 or 2 digits, kept as typed ("200" stays
// "200"). Nothing when the text is refused.
struct OpeningFloat {
    bool valid = false;
    std::optional<QString> amount;
};
OpeningFloat cleanOpeningFloat(const QString& typed);

// "00:05:09", "27:00:00": hours do not wrap at 24, and the clock never runs backwards
// past the start.
QString elapsedText(const QDateTime& since, const QDateTime& now);

class ShiftService {
public:
    using Clock = std::function<QDateTime()>;
    using MakeId = std::function<QString()>;
    explicit ShiftService(LocalDatabase& db, Clock clock = {}, MakeId makeId = {});

    // The user's open shift in the business: no `logoutAt`, the latest `loginAt`.
    std::optional<Shift> openShift(const QString& businessId, const QString& cashierId) const;
    // Answers the open shift when there is one (nothing written); otherwise writes a new
    // shift and its `shift`/`create` outbox entry.
    Shift start(const QString& businessId, const QString& cashierId, const std::optional<QString>& branchId,
        const std::optional<QString>& openingFloat);
    // Closes the open shift with its `shift`/`update` entry; nothing when none is open.
    std::optional<Shift> end(const QString& businessId, const QString& cashierId);

private:
    LocalDatabase& m_db;
    Clock m_clock;
    MakeId m_makeId;
};

} // namespace vq::shifts

namespace vq::shifts {
// The open shift as the records say, read inside or outside a transaction.
std::optional<QJsonObject> openShiftRecord(
    const LocalDatabase::Reader& reader, const QString& businessId, const QString& cashierId);
} // namespace vq::shifts
