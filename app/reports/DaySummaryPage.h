/*
 * Declares the close-of-day page object that QML binds to: text properties that share one changed
 * signal, and five bar lists exposed as constant models whose rows are replaced on each load.
 */
#pragma once

// The close of day `app-day-summary`: one day of the shop (or of the branch being read),
// with day navigation, the WhatsApp message and Copy.

#include "ReportPage.h"

namespace vq::reports {

// Every text getter reads only m_summary or m_day, so the one changed signal covers them all.
class DaySummaryPage : public ReportPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString day READ day NOTIFY changed)
    Q_PROPERTY(QString dayLabel READ dayLabel NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY changed)
    Q_PROPERTY(bool hasDay READ hasDay NOTIFY changed)
    Q_PROPERTY(bool quietDay READ quietDay NOTIFY changed)
    Q_PROPERTY(QString netSales READ netSales NOTIFY changed)
    Q_PROPERTY(QString salesAndReturns READ salesAndReturns NOTIFY changed)
    Q_PROPERTY(QString transactions READ transactions NOTIFY changed)
    Q_PROPERTY(QString averageLine READ averageLine NOTIFY changed)
    Q_PROPERTY(QString openShifts READ openShifts NOTIFY changed)
    Q_PROPERTY(BarListModel* payments READ payments CONSTANT)
    Q_PROPERTY(BarListModel* adjustments READ adjustments CONSTANT)
    Q_PROPERTY(BarListModel* topSellers READ topSellers CONSTANT)
    Q_PROPERTY(BarListModel* lowStock READ lowStock CONSTANT)
    Q_PROPERTY(QString lowStockTitle READ lowStockTitle NOTIFY changed)
    Q_PROPERTY(QString lowStockMore READ lowStockMore NOTIFY changed)
    Q_PROPERTY(BarListModel* branches READ branches CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit DaySummaryPage(QObject* parent = nullptr);
    DaySummaryPage(ReportsEnv env, QObject* parent = nullptr);

    // day is the key form that pickDay takes, and dayLabel the medium date shown to people.
    QString day() const { return dayKey(m_day); }
    QString dayLabel() const { return mediumDate(m_day); }
    QString subtitle() const;
    bool canGoNext() const;
    // False until the first summary arrives, and still true after later failed loads.
    bool hasDay() const { return m_summary.has_value(); }
    bool quietDay() const;
    QString netSales() const;
    QString salesAndReturns() const;
    QString transactions() const;
    QString averageLine() const;
    QString openShifts() const;
    // The model objects live as long as the page, which is why these properties are CONSTANT.
    BarListModel* payments() { return &m_payments; }
    BarListModel* adjustments() { return &m_adjustments; }
    BarListModel* topSellers() { return &m_top; }
    BarListModel* lowStock() { return &m_low; }
    QString lowStockTitle() const;
    QString lowStockMore() const;
    BarListModel* branches() { return &m_branches; }
    QString message() const;
    const std::optional<DaySummary>& summary() const { return m_summary; }

    Q_INVOKABLE void previousDay();
    Q_INVOKABLE void nextDay();
    // A day typed or picked as YYYY-MM-DD; empty goes back to today. A day after today,
    // or text that is not a day, is refused with its sentence.
    Q_INVOKABLE void pickDay(const QString& text);
    Q_INVOKABLE void shareOnWhatsApp();
    Q_INVOKABLE void copyMessage();

    // Reads the day in m_day again, for the branch being read.
    void reload() override;

private:
    void show(const DaySummary& summary);
    void goTo(QDate day);

    // Never after today's shop date: the constructor starts at today and goTo clamps.
    QDate m_day;
    // Empty until the first load, and replaced only by a successful one.
    std::optional<DaySummary> m_summary;
    BarListModel m_payments;
    BarListModel m_adjustments;
    BarListModel m_top;
    BarListModel m_low;
    BarListModel m_branches;
};

} // namespace vq::reports
