/*
 * Works out the shift report and the sales-by-worker page from the device's own database. The
 * shift report narrows shifts to one cashier when asked and lets shiftPage choose the page. It
 * then reads sales through the createdAt index from shiftSalesFrom onwards, hands them to
 * addShiftSales, and names each cashier from the business's users. The worker page takes the rows
 * of LocalReports::workers and cuts them into pages with workerPage.
 */
#include "LocalStaffReports.h"

namespace vq::reports {

QStringList shiftReportEntities()
{
    return { QStringLiteral("shift"), QStringLiteral("sale"), QStringLiteral("saleReturn") };
}

QStringList workerReportEntities()
{
    return summaryEntities();
}

ShiftReportAnswer localShiftReport(const LocalDatabase& db, const StaffRequest& request, const QDateTime& now)
{
    const TimeWindow window = windowOf(request.period, now);
    const auto shop = db.forBusiness(request.businessId);
    QList<QJsonObject> shifts = shop.all(Table::Shifts);
    if (request.onlyCashierId)
        shifts.removeIf([&](const QJsonObject& s) { return s.value(u"cashierId").toString() != *request.onlyCashierId; });
    // The page is chosen before any sale is read, so the shifts on that page alone decide how far
    // back the sales read reaches.
    ShiftReportAnswer page = shiftPage(shifts, window, request.branchId, request.page, request.pageSize);
    QList<QJsonObject> sales;
    for (QJsonObject& sale :
        shop.range(Table::Sales, u"createdAt", KeyRange::atLeast(shiftSalesFrom(page, window)))) {
        if (!request.onlyCashierId || sale.value(u"cashierId").toString() == *request.onlyCashierId)
            sales.append(std::move(sale));
    }
    addShiftSales(page, sales, window, request.branchId);
    QHash<QString, QString> names;
    for (const QJsonObject& user : shop.all(Table::Users))
        names.insert(user.value(u"id").toString(), user.value(u"name").toString());
    nameShiftCashiers(page, names);
    return page;
}

WorkerReportAnswer localWorkerReport(const LocalDatabase& db, const StaffRequest& request, const QDateTime& now)
{
    QList<WorkerRow> rows = LocalReports(db).workers(request.businessId, request.period, request.branchId, now);
    // Narrowing after the full list keeps the cashier's own row even when they sold nothing in the
    // window, since workers lists every user.
    if (request.onlyCashierId)
        rows.removeIf([&](const WorkerRow& row) { return row.cashierId != *request.onlyCashierId; });
    return workerPage(rows, request.page, request.pageSize);
}

} // namespace vq::reports
