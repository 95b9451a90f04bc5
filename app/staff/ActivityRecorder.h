#pragma once

// The device's activity log: one-sentence records of what mattered (products added,
// repriced or removed, stock changes, voids, returns, approved discounts), kept in the
// `activityLog` table. Recording never fails the action it records: a failure is
// logged and the action goes on.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vq {
class LocalDatabase;
}

namespace vq::activity {

// An action name and the label that names its kind in the list and the filter.
struct ActionInfo {
    QString action; // "stock.adjusted"
    QString label; // "Stock changes"
};
const QList<ActionInfo>& actions();
// The label of an action; the action itself when unknown.
QString actionLabel(const QString& action);

struct ActivityInput {
    QString businessId;
    QString actorId;
    QString action;
    QString summary;
    std::optional<QString> branchId;
    std::optional<QString> approvedById;
    bool flagged = false;
    QString createdAt; // empty: now
};

struct ActivityQuery {
    QString businessId;
    QString from; // ISO time, inclusive; empty: open
    QString to; // ISO time, inclusive; empty: open
    std::optional<QString> actorId;
    std::optional<QString> action;
    bool flaggedOnly = false;
};

class ActivityRecorder {
public:
    using Clock = std::function<QDateTime()>;
    explicit ActivityRecorder(LocalDatabase& database, Clock clock = {});

    // Looks up the actor's and approver's names in the device's `users` table ("Someone
    // on this device" for an unknown actor) and adds the entry. Answers the entry, or
    // nothing when it could not be stored (logged as "Could not record <action> on this
    // device"). Never throws.
    std::optional<QJsonObject> record(const ActivityInput& input) noexcept;

    // The business's entries in the window, newest first (the larger id first on equal
    // times), optionally one actor, one action, or only flagged entries.
    QList<QJsonObject> query(const ActivityQuery& query) const;

private:
    LocalDatabase& m_db;
    Clock m_clock;
};

inline const QString kUnknownActorName = QStringLiteral("Someone on this device");

} // namespace vq::activity
