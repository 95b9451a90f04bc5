/*
 * Builds the navigation for a session. visibleNavItems filters a fixed menu by owner role and
 * permissions. chooseTabs splits the result into tabs and a More list. NavListModel exposes a list
 * to QML with an active flag computed from the current path. connectivityLabel turns sync state
 * into status text.
 */
#include "Navigation.h"

#include "Routes.h"
#include "Session.h"

namespace vq {

QList<NavItem> visibleNavItems(const Session& session)
{
    // An item shows when it is not owner-only or the user is the owner, and its permission is null
    // or granted.
    struct Entry {
        NavItem item;
        const char* permission; // nullptr: everyone
        bool ownerOnly;
    };
    static const Entry entries[] = {
        {{"Checkout", "", "/checkout", "sell"}, "sales.sell", false},
        {{"Sales history", "Sales", "/sales-history", "sell"}, nullptr, false},
        {{"Products", "", "/products", "stock"}, "products.manage", false},
        {{"Stock", "", "/stock", "stock"}, "stock.adjust", false},
        {{"Reports", "", "/reports", "money"}, "reports.view", false},
        {{"Customers", "", "/customers", "money"}, "books.manage", false},
        {{"Team", "", "/team", "people"}, nullptr, true},
        {{"Activity", "", "/activity", "people"}, nullptr, true},
        {{"Refer a shop", "", "/referrals", "shop"}, nullptr, true},
        {{"Settings", "", "/settings", "shop"}, nullptr, true},
        {{"Owner's guide", "", "/guide", "shop"}, nullptr, true},
    };
    // Computed once for the whole menu, not per entry.
    const access::Access a = session.effectiveAccess();
    const bool owner = session.userRole() == access::kOwnerRole;
    QList<NavItem> out;
    for (const Entry& e : entries) {
        if (e.ownerOnly && !owner)
            continue;
        if (e.permission && !access::can(&a, QString::fromLatin1(e.permission)))
            continue;
        out << e.item;
    }
    return out;
}

QString groupHeading(const QString& group)
{
    // Unknown groups give an empty heading.
    static const QHash<QString, QString> headings{
        {"sell", "Sell"}, {"stock", "Stock"}, {"money", "Money"}, {"people", "People"}, {"shop", "Your shop"}};
    return headings.value(group);
}

TabChoice chooseTabs(const QList<NavItem>& visible)
{
    // Five or fewer items all become tabs, and More stays empty.
    if (visible.size() <= 5)
        return {visible, {}};
    // With more than five, up to four tabs are picked in this order. An owner seeing all eleven
    // items gets Checkout, Products, Reports and Sales history, and the other seven go to More.
    static const QStringList preference{"/checkout", "/products", "/reports", "/sales-history", "/stock", "/customers"};
    QList<NavItem> tabs;
    for (const QString& route : preference) {
        for (const NavItem& item : visible)
            if (item.route == route && tabs.size() < 4)
                tabs << item;
    }
    // When fewer than four preferred routes are visible, the remaining tab slots are filled in
    // menu order.
    for (const NavItem& item : visible)
        if (tabs.size() < 4 && !tabs.contains(item))
            tabs << item;
    // Tabs keep the order in which they were chosen; "More" keeps menu order.
    TabChoice choice;
    choice.tabs = tabs;
    for (const NavItem& item : visible)
        if (!tabs.contains(item))
            choice.more << item;
    return choice;
}

bool isActiveRoute(const QString& route, const QString& currentUrl)
{
    const QString path = pathOf(currentUrl);
    // The separator check keeps /products active on /products/12 but not on /productsx.
    return path == route || path.startsWith(route + '/');
}

QString connectivityLabel(const Connectivity& c)
{
    // Checked in priority order: a failed sync reads Offline even while online, and syncing hides
    // refused changes.
    if (c.mode != QLatin1String("cloud"))
        return QStringLiteral("Local only");
    if (!c.online || c.syncFailed)
        return QStringLiteral("Offline");
    if (c.syncing)
        return QStringLiteral("Syncing…");
    // Refused changes are retried every cycle; until they go through the shop must not
    // read "Synced".
    if (c.refused == 1)
        return QStringLiteral("1 change not accepted yet");
    // For example, 3 gives "3 changes not accepted yet".
    if (c.refused > 1)
        return QStringLiteral("%1 changes not accepted yet").arg(c.refused);
    if (!c.lastSyncedTime.isEmpty())
        return QStringLiteral("Synced ") + c.lastSyncedTime;
    return QStringLiteral("Online");
}

void NavListModel::setItems(const QList<NavItem>& items)
{
    // Identical lists skip the reset, so views keep their state.
    if (items == m_items)
        return;
    beginResetModel();
    m_items = items;
    endResetModel();
}

void NavListModel::setCurrentPath(const QString& path)
{
    m_path = path;
    // Only the active flag depends on the path, so that is the only role refreshed, across every
    // row.
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(m_items.size() - 1), {ActiveRole});
}

int NavListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_items.size(); }

QVariant NavListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const NavItem& item = m_items[index.row()];
    switch (role) {
    case LabelRole: return item.label;
    // Most items have no tab label and show their full label; Sales history shows Sales.
    case TabLabelRole: return item.tabLabel.isEmpty() ? item.label : item.tabLabel;
    case RouteRole: return item.route;
    case GroupRole: return item.group;
    case GroupHeadingRole: return groupHeading(item.group);
    case ActiveRole: return isActiveRoute(item.route, m_path);
    default: return {};
    }
}

QHash<int, QByteArray> NavListModel::roleNames() const
{
    // These are the names QML delegates use to read each role.
    return {{LabelRole, "label"},        {TabLabelRole, "tabLabel"},         {RouteRole, "route"},
            {GroupRole, "group"},        {GroupHeadingRole, "groupHeading"}, {ActiveRole, "active"}};
}

} // namespace vq
