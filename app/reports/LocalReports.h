#pragma once

// Reports worked out on the device from its own database. Every read goes through an
// index range (sales by `createdAt`, their items by `saleId`), so a month of a busy shop
// never parses the years of sales before it.

#include "LocalDatabase.h"
#include "ReportFigures.h"

#include <QDateTime>

namespace vq::reports {

struct SummaryRequest {
    QString businessId;
    // The signed-in user lacks `reports.view`: the summary is of their own sales only,
    // whatever cashier was asked for.
    bool ownSalesOnly = false;
    QString userId;
    ReportPeriod period;
    std::optional<QString> cashierId;
    std::optional<QString> branchId;
};

class LocalReports {
public:
    explicit LocalReports(const LocalDatabase& db)
        : m_db(db)
    {
    }

    ReportSummary summary(const SummaryRequest& request, const QDateTime& now) const;
    DaySummary daySummary(const QString& businessId, QDate day, const std::optional<QString>& branchId) const;
    // Sales by worker for the window and branch; every user of the business is listed.
    QList<WorkerRow> workers(const QString& businessId, const ReportPeriod& period,
        const std::optional<QString>& branchId, const QDateTime& now) const;
    TaxReport taxReport(const QString& businessId, const ReportPeriod& period,
        const std::optional<QString>& branchId, bool taxEnabled, const QDateTime& now) const;

    // The sales of a window through the filter (voided ones too when asked), with items.
    enum class Voided { Skip, Keep };
    QList<SaleRecord> salesIn(const QString& businessId, const TimeWindow& window, const SaleFilter& filter,
        Voided voided = Voided::Skip) const;
    // What the stock of the business (or of one branch) is worth.
    Decimal stockValuation(const QString& businessId, const std::optional<QString>& branchId) const;

private:
    QList<SaleRecord> withItems(const LocalDatabase::BusinessScope& shop, const QList<QJsonObject>& sales) const;
    QHash<QString, QString> productNames(const QList<QJsonObject>& products) const;

    const LocalDatabase& m_db;
};

// The outbox kinds each report waits for before the server's answer can be trusted.
QStringList summaryEntities();
QStringList daySummaryEntities();
QStringList taxEntities();

} // namespace vq::reports
