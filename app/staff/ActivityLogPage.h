#pragma once

// The owner's page "Activity" `app-activity-log`: who voided, returned, discounted,
// repriced or adjusted what, and the changes to roles and the team, with the period,
// person, kind and "outside their role" filters. A cloud shop reads the service's log a
// page at a time. A local shop reads its own entries and the service's (roles and the
// team live there), merged newest first; when the service cannot be reached it shows the
// device's alone, with a note that says so.

#include "ReportPage.h"
#include "StaffContext.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QQmlEngine>

namespace vq::staff {

// Newest first, the larger id first on equal times; an entry present in both lists
// (same id) is kept once.
QList<QJsonObject> mergeActivity(const QList<QJsonObject>& device, const QList<QJsonObject>& service);

class ActivityRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        WhenRole = Qt::UserRole + 1,
        ActorRole,
        ApprovedRole,
        SummaryRole,
        KindRole,
        FlaggedRole,
        MetaRole,
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(QList<QJsonObject> rows);
    const QList<QJsonObject>& rows() const { return m_rows; }

private:
    QList<QJsonObject> m_rows;
};

class ActivityLogPage : public reports::ReportPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString headline READ headline NOTIFY periodChanged)
    Q_PROPERTY(QStringList people READ people NOTIFY changed)
    Q_PROPERTY(int personIndex READ personIndex WRITE setPersonIndex NOTIFY changed)
    Q_PROPERTY(QStringList kinds READ kinds CONSTANT)
    Q_PROPERTY(int kindIndex READ kindIndex WRITE setKindIndex NOTIFY changed)
    Q_PROPERTY(bool flaggedOnly READ flaggedOnly WRITE setFlaggedOnly NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* entries READ entries CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY changed)

public:
    static constexpr int kPageSize = 20;
    static constexpr int kServicePageSize = 100;

    explicit ActivityLogPage(QObject* parent = nullptr);
    ActivityLogPage(reports::ReportsEnv reportsEnv, StaffEnv staffEnv, QObject* parent = nullptr);

    QString headline() const;
    QStringList people() const;
    int personIndex() const { return m_personIndex; }
    void setPersonIndex(int index);
    QStringList kinds() const;
    int kindIndex() const { return m_kindIndex; }
    void setKindIndex(int index);
    bool flaggedOnly() const { return m_flaggedOnly; }
    void setFlaggedOnly(bool on);
    QAbstractListModel* entries() { return &m_entries; }
    const ActivityRows& entryRows() const { return m_entries; }
    // What shows in place of the list: loading, the error, or that nothing matched.
    QString message() const;
    QString note() const { return m_note; }
    int page() const { return m_page; }
    int pageCount() const;
    QString pageLabel() const;

    Q_INVOKABLE void reload() override;
    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void previousPage();

private:
    struct Filter {
        QString fromIso;
        QString toIso;
        std::optional<QString> actorId;
        std::optional<QString> action;
        bool flaggedOnly = false;
    };
    Filter filter() const;
    CloudQuery query(int page, int pageSize) const;
    void loadPeople();
    void readCloudShop(int generation);
    void readLocalShop(int generation);
    void fetchServicePage(int generation, int page, QList<QJsonObject> gathered, QList<QJsonObject> device);
    void show(int generation, const QList<QJsonObject>& rows, int total, const QString& note);
    void filtersChanged();

    StaffEnv m_staff;
    ActivityRows m_entries;
    QList<std::pair<QString, QString>> m_people; // id, name
    int m_personIndex = 0;
    int m_kindIndex = 0;
    bool m_flaggedOnly = false;
    int m_page = 1;
    int m_total = 0;
    QString m_note;
};

} // namespace vq::staff
