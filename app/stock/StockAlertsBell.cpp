/*
 * Presents the watcher's alerts to the bell's view as a list model, along with the badge count,
 * whether the panel is open, the notification footer, and navigation to a product's edit page.
 * Every pointer in StockEnv may be null, and each method then gives an empty or no-op result.
 * Watcher signals reset the model; watcher and auth changes emit changed, which the view re-reads.
 */
#include "StockAlertsBell.h"

#include "AlertWatcher.h"
#include "AuthStore.h"
#include "LocalDatabase.h"
#include "Product.h"
#include "ProductRules.h"
#include "Router.h"
#include "ScreenSupport.h"

namespace vq::stock {

namespace {

    // Without a shared StockContext, the bell gets an empty environment and shows nothing.
    StockEnv programEnv()
    {
        StockContext* context = StockContext::instance();
        return context ? context->env() : StockEnv {};
    }

    // data hands out a reference even when the bell is hidden, so an empty list must outlive the
    // call.
    const QList<StockAlert>& noAlerts()
    {
        static const QList<StockAlert> none;
        return none;
    }

} // namespace

StockAlertsBell::StockAlertsBell(QObject* parent)
    : StockAlertsBell(programEnv(), parent)
{
}

StockAlertsBell::StockAlertsBell(const StockEnv& env, QObject* parent)
    : QAbstractListModel(parent)
    , m_env(env)
{
    if (m_env.alerts) {
        connect(m_env.alerts, &AlertWatcher::alertsChanged, this, &StockAlertsBell::alertsChanged);
        connect(m_env.alerts, &AlertWatcher::notificationSettingChanged, this, &StockAlertsBell::changed);
    }
    if (m_env.auth)
        connect(m_env.auth, &AuthStore::changed, this, [this] {
            // Signing out clears the bell and closes its panel.
            if (!m_env.auth->signedIn())
                m_open = false;
            emit changed();
        });
}

void StockAlertsBell::alertsChanged()
{
    // The watcher reports only that the list changed, so the whole model is reset rather than
    // patched row by row.
    beginResetModel();
    endResetModel();
    emit changed();
}

bool StockAlertsBell::shown() const
{
    return m_env.alerts && m_env.alerts->allowed();
}

int StockAlertsBell::count() const
{
    return shown() ? int(m_env.alerts->alerts().size()) : 0;
}

QString StockAlertsBell::countText() const
{
    const int n = count();
    if (n == 0)
        return {};
    // Example: 0 gives empty text with no badge, 42 gives "42", and 100 gives "99+".
    return n > 99 ? QStringLiteral("99+") : QString::number(n);
}

QString StockAlertsBell::accessibleName() const
{
    const int n = count();
    return n == 0 ? QStringLiteral("Stock alerts, nothing to restock")
                  : QStringLiteral("Stock alerts, %1 to restock").arg(n);
}

void StockAlertsBell::toggle()
{
    // An open panel closes. A closed one opens only while the bell is shown.
    m_open = !m_open && shown();
    emit changed();
}

void StockAlertsBell::close()
{
    if (!m_open)
        return;
    m_open = false;
    emit changed();
}

QString StockAlertsBell::emptyText() const
{
    return QStringLiteral("Nothing to restock. A product shows here when it reaches its low-stock level or runs out.");
}

bool StockAlertsBell::linksToProducts() const
{
    return m_env.auth && (m_env.auth->isOwner() || m_env.auth->can(QStringLiteral("products.manage")));
}

void StockAlertsBell::openProduct(const QString& productId)
{
    // Needs the owner or products.manage, plus a router, database and session. A product that no
    // longer exists leaves the panel open and goes nowhere.
    if (!linksToProducts() || !m_env.router || !m_env.database || !m_env.auth || !m_env.auth->session())
        return;
    const auto record
        = m_env.database->forBusiness(m_env.auth->session()->businessId()).get(Table::Products, productId);
    if (!record)
        return;
    close();
    m_env.router->navigate(
        QStringLiteral("/products/%1/edit").arg(catalogue::productSlug(catalogue::Product::fromJson(*record))));
}

QString StockAlertsBell::footText() const
{
    if (!m_env.alerts || !m_env.alerts->notificationsSupported())
        return QStringLiteral("This computer cannot show notifications.");
    if (m_env.alerts->notificationsOn())
        return QStringLiteral("Notifications are on for this device.");
    // The desktop has no push service: alerts are worked out while the program runs.
    return QStringLiteral("Get a notification on this device when a product runs low or out, while Vendorquill is "
                          "open.");
}

QString StockAlertsBell::footAction() const
{
    if (!m_env.alerts || !m_env.alerts->notificationsSupported())
        return {};
    return m_env.alerts->notificationsOn() ? QStringLiteral("Turn off") : QStringLiteral("Notify me on this device");
}

void StockAlertsBell::footActionClicked()
{
    // Turning off is always allowed. Turning on needs a computer that can show notifications.
    if (!m_env.alerts)
        return;
    // The system asks no permission of a desktop program: being able to show one is it.
    if (m_env.alerts->notificationsOn())
        m_env.alerts->setNotificationsOn(false);
    else if (m_env.alerts->notificationsSupported())
        m_env.alerts->setNotificationsOn(true);
}

int StockAlertsBell::rowCount(const QModelIndex& parent) const
{
    // A flat list: child indexes and a hidden bell have no rows.
    return parent.isValid() || !shown() ? 0 : int(m_env.alerts->alerts().size());
}

QVariant StockAlertsBell::data(const QModelIndex& index, int role) const
{
    // Uses the same list as rowCount, so an index that is stale after a reset gets no data instead
    // of reading past the end.
    const auto& alerts = shown() ? m_env.alerts->alerts() : noAlerts();
    if (!index.isValid() || index.row() >= alerts.size())
        return {};
    const StockAlert& alert = alerts[index.row()];
    const bool out = alert.level == AlertLevel::Out;
    switch (role) {
    case ProductIdRole:
        return alert.productId;
    case NameRole:
        return alert.name;
    case LeftRole:
        return out ? QStringLiteral("None left")
                   : QStringLiteral("%1 left").arg(catalogue::quantityForPeople(alert.quantity));
    case BadgeRole:
        return out ? QStringLiteral("Out of stock") : QStringLiteral("Running low");
    case OutRole:
        return out;
    }
    return {};
}

QHash<int, QByteArray> StockAlertsBell::roleNames() const
{
    // LeftRole is exposed to the view as "remaining".
    return { { ProductIdRole, "productId" }, { NameRole, "name" }, { LeftRole, "remaining" }, { BadgeRole, "badge" },
        { OutRole, "out" } };
}

} // namespace vq::stock
