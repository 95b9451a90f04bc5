#pragma once

// The service's shift report and sales by worker: the same pages as the device's, read
// from the service's store. Scoping (business, branch, own shifts or row) is decided by
// the routes before these are called.

#include "StaffReports.h"
#include "storage/Sql.h"

namespace vq::cloud::reporting {

struct StaffQuery {
    QString businessId;
    vq::reports::ReportPeriod period;
    std::optional<QString> branchId;
    // Set for a caller without `reports.view`: their own shifts or row only.
    std::optional<QString> onlyCashierId;
    int page = 1;
    int pageSize = vq::reports::kStaffPageSize;
};

vq::reports::ShiftReportAnswer shiftReport(sql::Connection& c, const StaffQuery& query, const QDateTime& now);
vq::reports::WorkerReportAnswer workerReport(sql::Connection& c, const StaffQuery& query, const QDateTime& now);

} // namespace vq::cloud::reporting
