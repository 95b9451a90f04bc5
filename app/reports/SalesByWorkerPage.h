#pragma once

// Sales by worker `app-sales-by-worker`: one row per member of the team for the period,
// with those who sold nothing at 0, and its CSV download.

#include "ReportPage.h"
#include "StaffReports.h"

namespace vq::reports {

class SalesByWorkerPage : public ReportPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasAnswer READ hasAnswer NOTIFY changed)
    Q_PROPERTY(BarListModel* workers READ workers CONSTANT)
    Q_PROPERTY(bool showBargained READ showBargained NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY changed)

public:
    explicit SalesByWorkerPage(QObject* parent = nullptr);
    SalesByWorkerPage(ReportsEnv env, QObject* parent = nullptr);

    bool hasAnswer() const { return m_answer.has_value(); }
    BarListModel* workers() { return &m_workers; }
    // "Bargained off" is shown when the shop lets prices be bargained or someone did.
    bool showBargained() const;
    int page() const { return m_page; }
    int pageCount() const;
    QString pageLabel() const;
    const std::optional<WorkerReportAnswer>& answer() const { return m_answer; }

    Q_INVOKABLE void goToPage(int page);
    Q_INVOKABLE void exportCsv();
    void reload() override;

private:
    void show(const WorkerReportAnswer& answer);

    std::optional<WorkerReportAnswer> m_answer;
    BarListModel m_workers;
    int m_page = 1;
};

// The rows of the CSV download, a header first.
QList<QStringList> workerReportRows(const WorkerReportAnswer& answer);

} // namespace vq::reports
