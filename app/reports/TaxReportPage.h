#pragma once

// The tax report `app-tax-report`: taxable, exempt and untaxed takings, the amount before
// tax and each tax, for the period and day by day, from what each sale stored when it was
// rung up; and its CSV download.

#include "ReportPage.h"

namespace vq::reports {

class TaxReportPage : public ReportPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(bool taxOff READ taxOff NOTIFY changed)
    Q_PROPERTY(QString taxableLabel READ taxableLabel NOTIFY changed)
    Q_PROPERTY(QString taxable READ taxable NOTIFY changed)
    Q_PROPERTY(QString exempt READ exempt NOTIFY changed)
    Q_PROPERTY(QString base READ base NOTIFY changed)
    Q_PROPERTY(QString taxTotal READ taxTotal NOTIFY changed)
    Q_PROPERTY(QString untaxedNote READ untaxedNote NOTIFY changed)
    Q_PROPERTY(QString breakdownTitle READ breakdownTitle NOTIFY changed)
    Q_PROPERTY(BarListModel* breakdown READ breakdown CONSTANT)
    Q_PROPERTY(QStringList columns READ columns NOTIFY changed)
    Q_PROPERTY(BarListModel* days READ days CONSTANT)

public:
    explicit TaxReportPage(QObject* parent = nullptr);
    TaxReportPage(ReportsEnv env, QObject* parent = nullptr);

    bool hasReport() const { return m_report.has_value(); }
    bool taxOff() const;
    QString taxableLabel() const { return QStringLiteral("Taxable sales, %1").arg(periodLabel()); }
    QString taxable() const;
    QString exempt() const;
    QString base() const;
    QString taxTotal() const;
    QString untaxedNote() const;
    QString breakdownTitle() const { return QStringLiteral("Breakdown, %1").arg(periodLabel()); }
    BarListModel* breakdown() { return &m_breakdown; }
    QStringList columns() const;
    BarListModel* days() { return &m_days; }
    const std::optional<TaxReport>& report() const { return m_report; }

    Q_INVOKABLE void exportCsv();
    void reload() override;

private:
    void show(const TaxReport& report);

    std::optional<TaxReport> m_report;
    BarListModel m_breakdown;
    BarListModel m_days;
};

} // namespace vq::reports
