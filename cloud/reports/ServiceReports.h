#pragma once

// The service's reports: the same figures as the device's engine (vq_reports_core),
// read from the service's store through its indexes. Scoping (business, branch, cashier)
// is decided by the routes before these are called; every query here filters on the
// business it is given.

#include "LocalReports.h"
#include "ReportFigures.h"
#include "storage/Sql.h"

#include <functional>

namespace vq::cloud::reporting {

using vq::reports::DaySummary;
using vq::reports::ReportPeriod;
using vq::reports::ReportSummary;
using vq::reports::SaleFilter;
using vq::reports::SaleRecord;
using vq::reports::TaxReport;
using vq::reports::TimeWindow;

struct SummaryQuery {
    QString businessId;
    ReportPeriod period;
    std::optional<QString> cashierId;
    std::optional<QString> branchId;
};

using vq::SaleFigures;

// What the summary reads of each counted sale, from the figure columns beside the records,
// in the order of sortForReport; the record handed over is reused for the next sale. Runs
// inside the caller's transaction.
void eachSaleFigures(sql::Connection& c, const QString& businessId, const TimeWindow& window,
    const SaleFilter& filter, const std::function<void(const SaleFigures&)>& visit);

QList<SaleRecord> salesIn(sql::Connection& c, const QString& businessId, const TimeWindow& window,
    const SaleFilter& filter);
Decimal stockValuation(sql::Connection& c, const QString& businessId, const std::optional<QString>& branchId);

ReportSummary summary(sql::Connection& c, const SummaryQuery& query, const QDateTime& now);
DaySummary daySummary(sql::Connection& c, const QString& businessId, QDate day, const std::optional<QString>& branchId);
TaxReport taxReport(sql::Connection& c, const QString& businessId, const ReportPeriod& period,
    const std::optional<QString>& branchId, bool taxEnabled, const QDateTime& now);

} // namespace vq::cloud::reporting
