#pragma once

// The shift report `app-shift-report`: the shifts started in the period with what each
// took by payment method and what its drawer should hold, and one shift's page with its
// drawer figures and its sales.

#include "ReportPage.h"
#include "StaffReports.h"

namespace vq::reports {

// "13 Dec 2026, 08:00, still open", "13 Dec 2026, 08:00 to 17:30", or both dates when the
// shift ended on another day (Ghana time).
QString shiftTimes(const ShiftReportRow& row);
// Whole minutes from start to end (or `now` while open), never negative: "45m", "1h 30m",
// with " so far" while open.
QString shiftLength(const ShiftReportRow& row, const QDateTime& now);

// Listed sales (from the sales history's list) as rows: the invoice number, "<date and
// time> · <n> items · <payment>", the total, and a fraction of 1 for a voided sale.
QList<BarRow> saleListRows(const QList<QJsonObject>& sales);

class ShiftReportPage : public ReportPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasAnswer READ hasAnswer NOTIFY changed)
    Q_PROPERTY(BarListModel* shifts READ shifts CONSTANT)
    Q_PROPERTY(QString withoutShiftNote READ withoutShiftNote NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY changed)
    // One shift's page; empty `openShiftId` shows the list.
    Q_PROPERTY(QString openShiftId READ openShiftId NOTIFY openShiftChanged)
    Q_PROPERTY(QString shiftName READ shiftName NOTIFY openShiftChanged)
    Q_PROPERTY(bool shiftIsOpen READ shiftIsOpen NOTIFY openShiftChanged)
    Q_PROPERTY(QString shiftWhen READ shiftWhen NOTIFY openShiftChanged)
    Q_PROPERTY(BarListModel* shiftFigures READ shiftFigures CONSTANT)
    Q_PROPERTY(QString drawerNote READ drawerNote NOTIFY openShiftChanged)
    Q_PROPERTY(QString creditNote READ creditNote NOTIFY openShiftChanged)
    Q_PROPERTY(BarListModel* shiftSales READ shiftSales CONSTANT)
    Q_PROPERTY(bool shiftSalesLoading READ shiftSalesLoading NOTIFY openShiftChanged)
    Q_PROPERTY(int shiftSalesPage READ shiftSalesPage NOTIFY openShiftChanged)
    Q_PROPERTY(int shiftSalesPageCount READ shiftSalesPageCount NOTIFY openShiftChanged)

public:
    explicit ShiftReportPage(QObject* parent = nullptr);
    ShiftReportPage(ReportsEnv env, QObject* parent = nullptr);

    bool hasAnswer() const { return m_answer.has_value(); }
    BarListModel* shifts() { return &m_shifts; }
    QString withoutShiftNote() const;
    int page() const { return m_page; }
    int pageCount() const;
    QString pageLabel() const;
    const std::optional<ShiftReportAnswer>& answer() const { return m_answer; }

    QString openShiftId() const { return m_openShiftId; }
    QString shiftName() const;
    bool shiftIsOpen() const;
    QString shiftWhen() const;
    BarListModel* shiftFigures() { return &m_figures; }
    QString drawerNote() const;
    QString creditNote() const;
    BarListModel* shiftSales() { return &m_sales; }
    bool shiftSalesLoading() const { return m_salesLoading; }
    int shiftSalesPage() const { return m_salesPage; }
    int shiftSalesPageCount() const;

    Q_INVOKABLE void goToPage(int page);
    Q_INVOKABLE void openShift(const QString& shiftId);
    Q_INVOKABLE void backToShifts();
    Q_INVOKABLE void goToShiftSalesPage(int page);
    void reload() override;

signals:
    void openShiftChanged();

private:
    void show(const ShiftReportAnswer& answer);
    const ShiftReportRow* openRow() const;
    void showOpenShift();
    void loadShiftSales();

    std::optional<ShiftReportAnswer> m_answer;
    BarListModel m_shifts;
    int m_page = 1;
    QString m_openShiftId;
    BarListModel m_figures;
    BarListModel m_sales;
    bool m_salesLoading = false;
    int m_salesPage = 1;
    qint64 m_salesTotal = 0;
};

} // namespace vq::reports
