#pragma once

// The reports dashboard `app-reports-dashboard`: the period's takings at a glance (the
// day's trend, how it was paid, what sold best) and then the figures.

#include "ReportPage.h"

namespace vq::reports {

class ReportsDashboardPage : public ReportPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
    Q_PROPERTY(QString glance READ glance NOTIFY changed)
    Q_PROPERTY(QString salesLabel READ salesLabel NOTIFY changed)
    Q_PROPERTY(QString revenue READ revenue NOTIFY changed)
    Q_PROPERTY(QString transactions READ transactions NOTIFY changed)
    Q_PROPERTY(QString averageSale READ averageSale NOTIFY changed)
    Q_PROPERTY(QString stockValuation READ stockValuation NOTIFY changed)
    Q_PROPERTY(QString bargained READ bargained NOTIFY changed)
    Q_PROPERTY(QString topTitle READ topTitle NOTIFY changed)
    Q_PROPERTY(BarListModel* trend READ trend CONSTANT)
    Q_PROPERTY(BarListModel* payments READ payments CONSTANT)
    Q_PROPERTY(BarListModel* topItems READ topItems CONSTANT)
    Q_PROPERTY(bool showDaySummary READ showDaySummary NOTIFY changed)
    Q_PROPERTY(bool showTax READ showTax NOTIFY changed)
    Q_PROPERTY(bool showCustomers READ showCustomers NOTIFY changed)

public:
    explicit ReportsDashboardPage(QObject* parent = nullptr);
    ReportsDashboardPage(ReportsEnv env, QObject* parent = nullptr);

    bool hasSummary() const { return m_summary.has_value(); }
    QString glance() const;
    QString salesLabel() const;
    QString revenue() const;
    QString transactions() const;
    QString averageSale() const;
    QString stockValuation() const;
    QString bargained() const;
    QString topTitle() const;
    BarListModel* trend() { return &m_trend; }
    BarListModel* payments() { return &m_payments; }
    BarListModel* topItems() { return &m_top; }
    bool showDaySummary() const { return can(u"reports.daySummary"); }
    bool showTax() const;
    bool showCustomers() const { return can(u"books.manage"); }
    const std::optional<ReportSummary>& summary() const { return m_summary; }

    void reload() override;

private:
    void show(const ReportSummary& summary);

    std::optional<ReportSummary> m_summary;
    BarListModel m_trend;
    BarListModel m_payments;
    BarListModel m_top;
};

// The four payment methods as bars, each a share of what was taken; colours shared by
// every report so that MoMo looks the same everywhere.
QList<BarRow> paymentBars(const PaymentBreakdown& payments);
// The takings per day as columns, each against the best day.
QList<BarRow> trendBars(const QList<TrendPoint>& trend);
// The best sellers with their quantity, each against the first.
QList<BarRow> topItemBars(const QList<ItemFigure>& items);

} // namespace vq::reports
