/*
 * Stores activity entries in the device's activity table and reads them back for one business.
 * record builds one entry: a fresh UUID, the actor's and approver's names looked up in the users
 * table, and the time from the injected clock unless the input carries one. It writes the entry in
 * a transaction and catches any exception, logging it so the caller goes on. query reads a time
 * window from a compound index in descending order and applies the other filters in memory.
 */
#include "ActivityRecorder.h"

#include "DateTime.h"

#include "LocalDatabase.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QUuid>

namespace vq::activity {

Q_LOGGING_CATEGORY(lcActivity, "vq.activity")

const QList<ActionInfo>& actions()
{
    // A function-local static, so the list is built once, on first call, and every caller shares
    // it.
    static const QList<ActionInfo> all {
        { "sale.voided", "Voids" },
        { "sale.returned", "Returns" },
        { "sale.discounted", "Discounts" },
        { "sale.credit", "Credit sales" },
        { "sale.completed", "Sales off the till role" },
        { "product.created", "Products added" },
        { "product.repriced", "Price changes" },
        { "product.deleted", "Products removed" },
        { "stock.adjusted", "Stock changes" },
        { "stock.transferred", "Transfers" },
        { "role.created", "Roles made" },
        { "role.changed", "Roles changed" },
        { "role.deleted", "Roles deleted" },
        { "team.added", "Added to the team" },
        { "team.roleChanged", "Given another role" },
        { "team.removed", "Removed from the team" },
    };
    return all;
}

QString actionLabel(const QString& action)
{
    // A linear search over the list. An unknown action comes back unchanged, so "sale.held" is
    // shown as "sale.held".
    for (const ActionInfo& info : actions())
        if (info.action == action)
            return info.label;
    return action;
}

ActivityRecorder::ActivityRecorder(LocalDatabase& database, Clock clock)
    : m_db(database)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

namespace {

    std::optional<QString> userName(const LocalDatabase& db, const QString& userId)
    {
        // An empty id, a missing user and an empty name all answer nothing, which leaves the
        // fallback to the caller.
        if (userId.isEmpty())
            return std::nullopt;
        const auto user = db.reader().get(Table::Users, userId);
        if (!user)
            return std::nullopt;
        const QString name = user->value("name").toString();
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }

    QJsonValue orNull(const std::optional<QString>& text)
    {
        // An absent value is stored as JSON null rather than leaving the key out.
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    }

} // namespace

std::optional<QJsonObject> ActivityRecorder::record(const ActivityInput& input) noexcept
{
    try {
        const QString createdAt = input.createdAt.isEmpty()
            ? datetime::toIso(m_clock())
            : input.createdAt;
        // A name is looked up only when an approver id is given. An unknown approver is stored as
        // null, not as the unknown-actor text.
        const std::optional<QString> approvedBy
            = input.approvedById ? userName(m_db, *input.approvedById) : std::nullopt;
        const QJsonObject entry {
            { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) },
            { "businessId", input.businessId },
            { "branchId", orNull(input.branchId) },
            { "actorId", input.actorId },
            { "actorName", userName(m_db, input.actorId).value_or(kUnknownActorName) },
            { "approvedByName", orNull(approvedBy) },
            { "action", input.action },
            { "summary", input.summary },
            { "flagged", input.flagged },
            { "createdAt", createdAt },
        };
        m_db.transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::ActivityLog, entry); });
        return entry;
    } catch (const std::exception& error) {
        qCWarning(lcActivity).noquote() << "Could not record" << input.action << "on this device:" << error.what();
    } catch (...) {
        qCWarning(lcActivity).noquote() << "Could not record" << input.action << "on this device";
    }
    return std::nullopt;
}

QList<QJsonObject> ActivityRecorder::query(const ActivityQuery& q) const
{
    // The compound index orders by business, then time, then id: reading it backwards
    // gives newest first with the larger id first among equal times.
    const QJsonArray lower { q.businessId, q.from };
    // Neither bound holds a time when it is open. An empty `from` gives a lower bound of just the
    // business with an empty time, which sorts below every time. U+FFFF sorts after every
    // character of an ISO time, so an empty `to` leaves the window open at the top.
    const QJsonArray upper { q.businessId, q.to.isEmpty() ? QString(QChar(0xFFFF)) : q.to };
    const QList<QJsonObject> rows = m_db.forBusiness(q.businessId)
                                        .range(Table::ActivityLog, u"[businessId+createdAt]",
                                            KeyRange::between(lower, upper), Query { Order::Descending, -1 });
    QList<QJsonObject> out;
    for (const QJsonObject& row : rows) {
        // The index narrows by business and time only, so actor, action and flagged are filtered
        // here while the newest-first order is kept.
        if (q.actorId && row.value("actorId").toString() != *q.actorId)
            continue;
        if (q.action && row.value("action").toString() != *q.action)
            continue;
        if (q.flaggedOnly && !row.value("flagged").toBool())
            continue;
        out.append(row);
    }
    return out;
}

} // namespace vq::activity
