#pragma once

// The reports client of the cloud service (`/reports/...`), and the local-first rule by
// which a report worked out on the device gives way to the service's answer only when
// the service is known to hold everything the device has.

#include "CloudApi.h"
#include "LocalDatabase.h"
#include "ReportFigures.h"
#include "StaffReports.h"

#include <QDateTime>
#include <QDebug>
#include <QLoggingCategory>

#include <functional>
#include <optional>

namespace vq::reports {

Q_DECLARE_LOGGING_CATEGORY(lcReports)

template <class T> using Answer = std::function<void(const std::optional<T>& report, const QString& error)>;

class ReportsApi {
public:
    explicit ReportsApi(CloudApi& api)
        : m_api(api)
    {
    }

    // Period parameters: `range`, and `from` and `to` for a custom period.
    static CloudQuery periodQuery(const ReportPeriod& period, const std::optional<QString>& branchId);

    void summary(const ReportPeriod& period, const std::optional<QString>& cashierId,
        const std::optional<QString>& branchId, QObject* context, Answer<ReportSummary> done);
    void daySummary(QDate day, const std::optional<QString>& branchId, QObject* context, Answer<DaySummary> done);
    void tax(const ReportPeriod& period, const std::optional<QString>& branchId, QObject* context,
        Answer<TaxReport> done);
    void shifts(const ReportPeriod& period, const std::optional<QString>& branchId, int page, int pageSize,
        QObject* context, Answer<ShiftReportAnswer> done);
    void workers(const ReportPeriod& period, const std::optional<QString>& branchId, int page, int pageSize,
        QObject* context, Answer<WorkerReportAnswer> done);

private:
    CloudApi& m_api;
};

// What the local-first rule needs to know about the shop being read.
struct LocalFirstShop {
    const LocalDatabase* database = nullptr;
    QString businessId;
    bool localShop = false;
    QStringList entities; // the outbox kinds the report depends on
    QDateTime now;
};

// True when the device holds unsent changes of the report's kinds from the last 24 hours:
// the service's answer would lack them. A failing check counts as not behind.
bool serverBehind(const LocalFirstShop& shop);

// Works the report out on the device and shows it; for a cloud shop whose server is not
// behind, then asks the service and shows its answer instead. `worthShowing` false keeps
// a local result back until the service answered (an empty page); `errorWhenAlone` shows
// the service's error rather than a held-back local result when the service fails.
template <class T> struct LocalFirstRead {
    std::function<T()> local;
    std::function<void(Answer<T>)> cloud;
    std::function<void(const T&)> show;
    std::function<void(const QString&)> fail;
    std::function<bool(const T&)> worthShowing = [](const T&) { return true; };
    bool errorWhenAlone = false;

    void run(const LocalFirstShop& shop) const
    {
        std::optional<T> mine;
        try {
            mine = local();
        } catch (const std::exception& error) {
            qCWarning(lcReports) << "Reading from the device failed, asking the server instead:" << error.what();
        }
        if (mine && (shop.localShop || serverBehind(shop))) {
            show(*mine);
            return;
        }
        if (shop.localShop) {
            fail(QString());
            return;
        }
        const bool shown = mine && worthShowing(*mine);
        if (shown)
            show(*mine);
        cloud([read = *this, mine, shown](const std::optional<T>& theirs, const QString& error) {
            if (theirs)
                read.show(*theirs);
            else if (shown)
                return; // the device's figures stay
            else if (mine && !read.errorWhenAlone)
                read.show(*mine);
            else
                read.fail(error);
        });
    }
};

} // namespace vq::reports
