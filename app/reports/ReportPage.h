#pragma once

// What every report page shares: the period picker's state, the shop being read (its
// business, whether it is local, the branch being read) and a generation that lets a
// page drop answers to a question it no longer asks (another period, another branch).

#include "BarListModel.h"
#include "LocalReports.h"
#include "LocalStaffReports.h"
#include "ReportsContext.h"

#include <QObject>
#include <QQmlEngine>

#include <functional>

namespace vq {
struct Session;
}

namespace vq::reports {

class ReportPage : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int rangeIndex READ rangeIndex NOTIFY periodChanged)
    Q_PROPERTY(QStringList rangeLabels READ rangeLabels CONSTANT)
    Q_PROPERTY(QString customFrom READ customFrom NOTIFY periodChanged)
    Q_PROPERTY(QString customTo READ customTo NOTIFY periodChanged)
    Q_PROPERTY(QString customMessage READ customMessage NOTIFY periodChanged)
    Q_PROPERTY(QString customHint READ customHint CONSTANT)
    Q_PROPERTY(QString today READ todayKey NOTIFY periodChanged)
    Q_PROPERTY(QString periodLabel READ periodLabel NOTIFY periodChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    int rangeIndex() const { return m_pickerIndex; }
    QStringList rangeLabels() const;
    QString customFrom() const { return m_customFrom; }
    QString customTo() const { return m_customTo; }
    QString customMessage() const { return m_customMessage; }
    QString customHint() const;
    QString todayKey() const;
    QString periodLabel() const { return rangeLabel(m_period); }
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }
    const ReportPeriod& period() const { return m_period; }

    // Today, this week and this month apply at once; Custom shows the dates, starting from
    // the last ones used (else the last seven days) and applies them when they pass.
    Q_INVOKABLE void chooseRange(int index);
    Q_INVOKABLE void setCustomRange(const QString& from, const QString& to);
    Q_INVOKABLE void navigate(const QString& path);
    Q_INVOKABLE virtual void reload() = 0;

signals:
    void periodChanged();
    void changed();

protected:
    ReportPage(ReportsEnv env, Range initial, QObject* parent);

    const Session* session() const;
    bool can(QStringView permission) const;
    std::optional<QString> branchBeingRead() const;
    // A page of the shift or worker list as this person may read it: their own rows only
    // without reports.view.
    StaffRequest staffRequest(const Session& session, int page) const;
    LocalFirstShop shop(const QStringList& entities) const;
    QDateTime now() const { return m_env.clock(); }
    // A new question: answers to older ones are dropped.
    int nextGeneration() { return ++m_generation; }
    bool current(int generation) const { return generation == m_generation; }
    void setLoading(bool loading);
    void setError(const QString& error);
    void toastError(const QString& error);
    // The failure of the read asked at `generation`: the page says it and a toast too
    // (the answer's own sentence, else `fallback`); a failure of an older question is dropped.
    std::function<void(const QString&)> failure(int generation, QString fallback);
    // Saves rows as CSV in the downloads folder and says where.
    void saveCsv(const QString& fileName, const QList<QStringList>& rows);

    ReportsEnv m_env;
    ReportPeriod m_period;

private:
    int m_pickerIndex = 0;
    QString m_customFrom;
    QString m_customTo;
    QString m_customMessage;
    bool m_loading = false;
    QString m_error;
    int m_generation = 0;
};

// "₵1,234.50".
QString money(const Decimal& amount);

} // namespace vq::reports
