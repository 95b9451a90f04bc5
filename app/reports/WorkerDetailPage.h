#pragma once

// The worker detail `app-worker-detail`: one member's figures for the period, their
// takings day by day, what they sold and their transactions.

#include "ReportPage.h"

#include <QColor>

namespace vq::reports {

// The badge colour of a person: chosen from their id, so it stays the same everywhere.
QColor workerColour(const QString& cashierId);

class WorkerDetailPage : public ReportPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString cashierId READ cashierId NOTIFY changed)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString role READ role NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QColor colour READ colour NOTIFY changed)
    Q_PROPERTY(QString salesLabel READ salesLabel NOTIFY changed)
    Q_PROPERTY(QString salesCount READ salesCount NOTIFY changed)
    Q_PROPERTY(QString revenue READ revenue NOTIFY changed)
    Q_PROPERTY(QString averageSale READ averageSale NOTIFY changed)
    Q_PROPERTY(QString bargained READ bargained NOTIFY changed)
    Q_PROPERTY(QString trendTitle READ trendTitle NOTIFY changed)
    Q_PROPERTY(BarListModel* trend READ trend CONSTANT)
    Q_PROPERTY(BarListModel* items READ items CONSTANT)
    Q_PROPERTY(QString transactionsTitle READ transactionsTitle NOTIFY changed)
    Q_PROPERTY(BarListModel* transactions READ transactions CONSTANT)
    Q_PROPERTY(bool transactionsLoading READ transactionsLoading NOTIFY changed)
    Q_PROPERTY(int transactionsPage READ transactionsPage NOTIFY changed)
    Q_PROPERTY(int transactionsPageCount READ transactionsPageCount NOTIFY changed)

public:
    explicit WorkerDetailPage(QObject* parent = nullptr);
    WorkerDetailPage(ReportsEnv env, QObject* parent = nullptr);

    QString cashierId() const { return m_cashierId; }
    bool hasSummary() const { return m_summary.has_value(); }
    QString name() const;
    QString role() const;
    QString initials() const;
    QColor colour() const { return workerColour(m_cashierId); }
    QString salesLabel() const { return QStringLiteral("Sales, %1").arg(periodLabel()); }
    QString salesCount() const;
    QString revenue() const;
    QString averageSale() const;
    // Empty when the shop does not bargain and nothing was bargained off.
    QString bargained() const;
    QString trendTitle() const { return QStringLiteral("Daily sales, %1").arg(periodLabel()); }
    BarListModel* trend() { return &m_trend; }
    BarListModel* items() { return &m_items; }
    QString transactionsTitle() const { return QStringLiteral("Transactions, %1").arg(periodLabel()); }
    BarListModel* transactions() { return &m_transactions; }
    bool transactionsLoading() const { return m_transactionsLoading; }
    int transactionsPage() const { return m_transactionsPage; }
    int transactionsPageCount() const;

    Q_INVOKABLE void open(const QString& cashierId);
    Q_INVOKABLE void goToTransactionsPage(int page);
    void reload() override;

private:
    void show(const ReportSummary& summary);
    void loadTransactions();

    QString m_cashierId;
    QString m_localName; // from this device's people, while the summary is on its way
    std::optional<ReportSummary> m_summary;
    BarListModel m_trend;
    BarListModel m_items;
    BarListModel m_transactions;
    bool m_transactionsLoading = false;
    int m_transactionsPage = 1;
    qint64 m_transactionsTotal = 0;
};

} // namespace vq::reports
