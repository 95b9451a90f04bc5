#include "ActivityLog.h"

#include <QJsonArray>
#include <QUuid>

namespace vq::cloud::activity {

void record(sql::Connection& c, const QString& businessId, const Entry& e)
{
    c.exec(QStringLiteral("INSERT INTO activity_log (id, business_id, branch_id, actor_id, approved_by_id, action, "
                          "summary, flagged, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { QUuid::createUuid().toString(QUuid::WithoutBraces), businessId, e.branchId, e.actorId, e.approvedById,
            e.action, e.summary, e.flagged, e.createdAt });
}

QJsonObject page(sql::Connection& c, const QString& businessId, const Filter& filter, int page, int pageSize)
{
    QString where = QStringLiteral(" WHERE a.business_id = ?");
    sql::Params params { businessId };
    if (!filter.fromIso.isEmpty()) {
        where += QStringLiteral(" AND a.created_at >= ?");
        params.push_back(filter.fromIso);
    }
    if (!filter.toIso.isEmpty()) {
        where += QStringLiteral(" AND a.created_at <= ?");
        params.push_back(filter.toIso);
    }
    if (filter.actorId) {
        where += QStringLiteral(" AND a.actor_id = ?");
        params.push_back(*filter.actorId);
    }
    if (filter.action) {
        where += QStringLiteral(" AND a.action = ?");
        params.push_back(*filter.action);
    }
    if (filter.flaggedOnly)
        where += QStringLiteral(" AND a.flagged = 1");

    const qint64 total
        = c.exec(QStringLiteral("SELECT COUNT(*) AS n FROM activity_log a") + where, params).first().integer(u"n");
    params.push_back(qint64(pageSize));
    params.push_back(qint64(page - 1) * pageSize);
    // Names come from the users of this business only: an id pushed by a device never
    // reveals a person of another shop.
    const auto rows = c.exec(
        QStringLiteral("SELECT a.id, a.actor_id, a.action, a.summary, a.flagged, a.created_at,"
                       " actor.name AS actor_name, approver.name AS approver_name"
                       " FROM activity_log a"
                       " LEFT JOIN users actor ON actor.id = a.actor_id AND actor.business_id = a.business_id"
                       " LEFT JOIN users approver ON approver.id = a.approved_by_id"
                       "  AND approver.business_id = a.business_id")
            + where + QStringLiteral(" ORDER BY a.created_at DESC, a.id DESC LIMIT ? OFFSET ?"),
        params);
    QJsonArray items;
    for (const sql::Row& row : rows) {
        const auto approver = row.optText(u"approver_name");
        items.append(QJsonObject {
            { QStringLiteral("id"), row.text(u"id") },
            { QStringLiteral("actorId"), row.text(u"actor_id") },
            { QStringLiteral("actorName"), row.optText(u"actor_name").value_or(QStringLiteral("Someone in your shop")) },
            { QStringLiteral("approvedByName"), approver ? QJsonValue(*approver) : QJsonValue(QJsonValue::Null) },
            { QStringLiteral("action"), row.text(u"action") },
            { QStringLiteral("summary"), row.text(u"summary") },
            { QStringLiteral("flagged"), row.flag(u"flagged") },
            { QStringLiteral("createdAt"), row.text(u"created_at") },
        });
    }
    return QJsonObject { { QStringLiteral("items"), items }, { QStringLiteral("total"), total } };
}

} // namespace vq::cloud::activity
