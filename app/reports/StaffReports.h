#pragma once

// The shift report and the sales-by-worker page: what each shift took and what its drawer
// should hold, and one row per member of the team. Like the other figures, this works on
// records as stored and never reads a database: the device and the service each gather
// the shifts and sales through their own indexes and hand them here, so both answer the
// same page.

#include "ReportFigures.h"

#include <QDateTime>

namespace vq::reports {

inline constexpr int kStaffPageSize = 20;

struct ShiftReportRow {
    QString shiftId;
    QString cashierId;
    QString name; // empty when this shop's people do not include them
    QString loginAt;
    std::optional<QString> logoutAt; // nothing while open
    std::optional<Decimal> openingFloat; // nothing when the drawer was not counted
    int salesCount = 0;
    Decimal total;
    PaymentBreakdown byMethod;

    bool open() const { return !logoutAt; }
    // The opening float plus the cash the shift took, to two decimals; nothing when no
    // float was given, since the drawer's start is then unknown.
    std::optional<Decimal> drawerShouldHold() const;

    QJsonObject toJson() const;
    static ShiftReportRow fromJson(const QJsonObject& json);
};

struct ShiftReportAnswer {
    QList<ShiftReportRow> items;
    qint64 total = 0; // shifts started in the window
    int page = 1;
    int pageSize = kStaffPageSize;
    CountAndTotal withoutShift; // sales of the window rung up with no shift

    QJsonObject toJson() const;
    static ShiftReportAnswer fromJson(const QJsonObject& json);
};

// The shifts started in the window (in the branch, when one is read), newest start
// first, and the requested page of them without figures yet.
ShiftReportAnswer shiftPage(QList<QJsonObject> shifts, const TimeWindow& window,
    const std::optional<QString>& branchId, int page, int pageSize);
// The earliest sale time the page's figures can need: a shift's sales are never made
// before it started, and sales without a shift count only inside the window.
QString shiftSalesFrom(const ShiftReportAnswer& page, const TimeWindow& window);
// Adds every sale that is not voided: to its shift when the shift is on the page,
// whatever the sale's own time (a shift may run past midnight); without a shift, to the
// without-shift figures when it lies in the window and the branch. Returns lower the
// totals but add no sale.
void addShiftSales(ShiftReportAnswer& page, const QList<QJsonObject>& sales, const TimeWindow& window,
    const std::optional<QString>& branchId);
// Names the cashiers from the shop's people (id to name).
void nameShiftCashiers(ShiftReportAnswer& page, const QHash<QString, QString>& names);

struct WorkerReportAnswer {
    QList<WorkerRow> items;
    qint64 total = 0;
    int page = 1;
    int pageSize = kStaffPageSize;

    QJsonObject toJson() const;
    static WorkerReportAnswer fromJson(const QJsonObject& json);
};
// The requested page of the rows.
WorkerReportAnswer workerPage(const QList<WorkerRow>& rows, int page, int pageSize);

} // namespace vq::reports
