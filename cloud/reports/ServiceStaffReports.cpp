/*
 * Builds the service's shift report and sales-by-worker pages from the store. Each function opens
 * one read transaction, turns the stored JSON records and the shop's people into inputs for the
 * shared reporting helpers, and leaves paging to those helpers. shiftReport reads every shift of
 * the business and lets shiftPage pick the page. It then reads only the sales from that page's
 * start onward and attaches them and the cashiers' names. workerReport streams each sale's figures
 * into a tally seeded with the people.
 */
#include "ServiceStaffReports.h"

#include "ServiceReports.h"

#include <QJsonDocument>
#include <QTimeZone>

namespace vq::cloud::reporting {

namespace {

    // Text that does not parse as a JSON object yields an empty object rather than an error.
    QJsonObject parse(const QString& text)
    {
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    // The shop's people as the device keeps them (id, name, role, createdAt), oldest first.
    QList<QJsonObject> members(sql::Connection& c, const QString& businessId)
    {
        QList<QJsonObject> out;
        // Removed people are left out, and ties on created_at fall back to id, so the order is
        // stable between calls.
        for (const sql::Row& row : c.exec(QStringLiteral("SELECT id, name, role, created_at FROM users WHERE "
                                                         "business_id = ? AND removed_at IS NULL ORDER BY created_at, id"),
                 { businessId }))
            out.append(QJsonObject { { "id", row.text(u"id") }, { "name", row.text(u"name") }, { "role", row.text(u"role") },
                { "createdAt",
                    QDateTime::fromMSecsSinceEpoch(row.integer(u"created_at"), QTimeZone::utc())
                        .toString(Qt::ISODateWithMs) } });
        return out;
    }

} // namespace

vq::reports::ShiftReportAnswer shiftReport(sql::Connection& c, const StaffQuery& query, const QDateTime& now)
{
    // The window is worked out once, so the shift read and the sale read use the same bounds.
    const TimeWindow window = vq::reports::windowOf(query.period, now);
    sql::Transaction tx(c, sql::TxMode::Read);
    QList<QJsonObject> shifts;
    for (const sql::Row& row : c.exec(QStringLiteral("SELECT record FROM shifts WHERE business_id = ?"),
             { query.businessId })) {
        QJsonObject shift = parse(row.text(u"record"));
        // The business is filtered in SQL, but the cashier is filtered here in memory, because the
        // cashier id lives inside the record JSON.
        if (!query.onlyCashierId || shift.value(u"cashierId").toString() == *query.onlyCashierId)
            shifts.append(std::move(shift));
    }
    vq::reports::ShiftReportAnswer page
        = vq::reports::shiftPage(shifts, window, query.branchId, query.page, query.pageSize);
    QList<QJsonObject> sales;
    QString where = QStringLiteral("business_id = ? AND created_at >= ? AND status <> 'voided'");
    // shiftSalesFrom gives the earliest time the chosen page needs, so older sales are never read.
    // Voided sales are excluded in SQL.
    sql::Params params { query.businessId, vq::reports::shiftSalesFrom(page, window) };
    if (query.onlyCashierId) {
        where += QStringLiteral(" AND cashier_id = ?");
        params.push_back(*query.onlyCashierId);
    }
    for (const sql::Row& row : c.exec(QStringLiteral("SELECT record FROM sales WHERE ") + where, params))
        sales.append(parse(row.text(u"record")));
    vq::reports::addShiftSales(page, sales, window, query.branchId);
    // Maps id to name for nameShiftCashiers; if an id repeats, the later row wins.
    QHash<QString, QString> names;
    for (const QJsonObject& member : members(c, query.businessId))
        names.insert(member.value(u"id").toString(), member.value(u"name").toString());
    vq::reports::nameShiftCashiers(page, names);
    tx.commit();
    return page;
}

vq::reports::WorkerReportAnswer workerReport(sql::Connection& c, const StaffQuery& query, const QDateTime& now)
{
    const TimeWindow window = vq::reports::windowOf(query.period, now);
    sql::Transaction tx(c, sql::TxMode::Read);
    // The tally is seeded with the shop's people before any sale is added.
    vq::reports::WorkerTally tally(members(c, query.businessId));
    eachSaleFigures(c, query.businessId, window, { query.onlyCashierId, query.branchId },
        [&](const SaleFigures& sale) { tally.add(sale); });
    // Committed before finish and paging, which work only on memory.
    tx.commit();
    QList<vq::reports::WorkerRow> rows = tally.finish();
    // The sale filter already limited sales to this cashier; this also drops the other people's
    // rows that the seeded tally produced.
    if (query.onlyCashierId)
        rows.removeIf([&](const vq::reports::WorkerRow& row) { return row.cashierId != *query.onlyCashierId; });
    return vq::reports::workerPage(rows, query.page, query.pageSize);
}

} // namespace vq::cloud::reporting
