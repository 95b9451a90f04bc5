#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace vq {

struct Session;

struct NavItem {
    QString label;
    QString tabLabel; // shorter label on the tab bar, empty when the same
    QString route;
    QString group;

    bool operator==(const NavItem&) const = default;
};

// The shell's menu entries the session may see, in menu order.
QList<NavItem> visibleNavItems(const Session& session);
QString groupHeading(const QString& group);

struct TabChoice {
    QList<NavItem> tabs;
    QList<NavItem> more;
};
// Narrow screens: up to five items are all tabs; otherwise four tabs chosen by
// preference and the rest under "More".
TabChoice chooseTabs(const QList<NavItem>& visible);

// An item is active on its own route and on every route below it.
bool isActiveRoute(const QString& route, const QString& currentUrl);

struct Connectivity {
    QString mode;       // the shop's mode
    bool online = true; // the network as the device sees it
    bool syncFailed = false;
    bool syncing = false;
    QString lastSyncedTime; // "HH:mm", empty when unknown
    int refused = 0; // changes the service did not accept in the last cycle
};
QString connectivityLabel(const Connectivity& c);

// A list of menu entries for QML, with the active flag following the current path.
class NavListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LabelRole = Qt::UserRole + 1, TabLabelRole, RouteRole, GroupRole, GroupHeadingRole, ActiveRole };
    using QAbstractListModel::QAbstractListModel;

    void setItems(const QList<NavItem>& items);
    void setCurrentPath(const QString& path);
    const QList<NavItem>& items() const { return m_items; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<NavItem> m_items;
    QString m_path;
};

} // namespace vq
