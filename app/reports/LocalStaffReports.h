#pragma once

// The shift report and sales by worker worked out on the device, through the creation-time
// index: a shift's sales are never older than the shift, so only sales from the earliest
// start on the page onwards are read.

#include "LocalReports.h"
#include "StaffReports.h"

namespace vq::reports {

struct StaffRequest {
    QString businessId;
    ReportPeriod period;
    std::optional<QString> branchId;
    // The signed-in user lacks `reports.view`: their own shifts or row only.
    std::optional<QString> onlyCashierId;
    int page = 1;
    int pageSize = kStaffPageSize;
};

ShiftReportAnswer localShiftReport(const LocalDatabase& db, const StaffRequest& request, const QDateTime& now);
WorkerReportAnswer localWorkerReport(const LocalDatabase& db, const StaffRequest& request, const QDateTime& now);

// The outbox kinds each page waits for before the server's answer can be trusted.
QStringList shiftReportEntities();
QStringList workerReportEntities();

} // namespace vq::reports
