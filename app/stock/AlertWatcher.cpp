/*
 * Keeps the signed-in scope's list of low and out-of-stock products, sorted, and notifies alerts
 * that are new to that scope. A change of person, permission, shop or branch clears everything and
 * calls reload. reload reads the remembered entries from device storage and calls startOver, which
 * runs ShopRead on a worker connection; took installs that answer, rebuilds the list and then
 * re-reads products noted meanwhile. Change notes gather product ids in m_noted behind a
 * single-shot timer, and flush re-reads them by key. m_loading, m_startAgain and m_generation keep
 * one worker read in flight and drop answers that are out of date.
 */
#include "AlertWatcher.h"

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "BranchStock.h"
#include "DesktopNotifier.h"
#include "DeviceRecords.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "Product.h"
#include "ProductRules.h"
#include "Router.h"
#include "Session.h"
#include "WorkerConnection.h"

#include <QDebug>
#include <QJsonArray>

namespace vq::stock {

namespace {

    // A missing or unreadable stock figure becomes a default Decimal. A missing threshold stays
    // empty, so the product can be out but never low. Any non-empty setParts array marks it a set,
    // and sets never enter the list.
    AlertProduct alertProductOf(const QJsonObject& record)
    {
        AlertProduct p;
        p.id = record.value(u"id").toString();
        p.name = record.value(u"name").toString();
        p.sku = record.value(u"sku").toString();
        p.quantity = catalogue::decimalFromJson(record.value(u"quantityInStock")).value_or(Decimal());
        p.threshold = catalogue::decimalFromJson(record.value(u"lowStockThreshold"));
        p.isSet = !record.value(u"setParts").toArray().isEmpty();
        return p;
    }

    // Names sort as people read them: "Milo 2" before "Milo 10", case aside.
    void setUpCollator(QCollator& collator)
    {
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
    }

} // namespace

// What starting over reads, on the worker: every product that can alert, the branch's
// figures, and the sort keys of the names already on the list.
struct AlertWatcher::ShopRead {
    QHash<QString, AlertProduct> products;
    std::optional<QHash<QString, Decimal>> branchFigures;
    QHash<QString, QCollatorSortKey> sortKeys;

    // Runs on the worker's own connection, so it works only on the copied ids and the database it
    // is given. When branchFigures is empty, each product's own figure counts. Sort keys are made
    // only for products that alert now, and the branch test is the same one rebuild uses.
    static ShopRead of(const LocalDatabase& database, const QString& businessId, const QString& branchId)
    {
        ShopRead read;
        database.forBusiness(businessId).each(Table::Products, [&](const QJsonObject& record) {
            AlertProduct p = alertProductOf(record);
            if (!p.isSet)
                read.products.insert(p.id, std::move(p));
        });
        read.branchFigures = catalogue::branchQuantities(database, businessId, branchId);
        // Made here, so the GUI thread only sorts: a first list of thousands of alerts
        // would otherwise spend its time in the locale's rules.
        QCollator collator;
        setUpCollator(collator);
        for (const AlertProduct& p : std::as_const(read.products)) {
            Decimal quantity = p.quantity;
            if (read.branchFigures) {
                const auto figure = read.branchFigures->constFind(p.id);
                if (figure == read.branchFigures->cend())
                    continue;
                quantity = *figure;
            }
            if (alertLevel(quantity, p.threshold))
                read.sortKeys.insert(p.id, collator.sortKey(p.name));
        }
        return read;
    }
};

// The subscription is made before scopeMayHaveChanged runs, so notes arriving during the first
// read are kept and re-read once it answers.
AlertWatcher::AlertWatcher(const Services& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_knownStore(services.storage)
{
    setUpCollator(m_collator);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kCoalesceMs);
    connect(&m_timer, &QTimer::timeout, this, &AlertWatcher::flush);
    if (m_services.auth)
        connect(m_services.auth, &AuthStore::changed, this, &AlertWatcher::scopeMayHaveChanged);
    if (m_services.branch)
        connect(m_services.branch, &catalogue::ActiveBranch::changed, this, &AlertWatcher::scopeMayHaveChanged);
    if (m_services.notifier)
        connect(m_services.notifier, &DesktopNotifier::clicked, this, [this](const QString& tag) {
            // The tag check ignores clicks on other features' notifications. An empty target means
            // notify has not set one yet.
            if (tag == kTag && m_services.router && !m_clickTarget.isEmpty())
                m_services.router->navigate(m_clickTarget);
        });
    m_changeNotes
        = catalogue::ProductChangeNotes::subscribe([this](const QString& businessId, const QStringList& productIds) {
              // Notes for another business are dropped. An empty id list means anything may have
              // changed, which makes the next flush start over instead of reading by key.
              if (!m_scope || businessId != m_scope->businessId)
                  return;
              if (productIds.isEmpty())
                  m_allNoted = true;
              for (const QString& id : productIds)
                  m_noted.insert(id);
              // Not restarted by later notes: a steady stream of changes still gets a new
              // list every few moments.
              if (!m_timer.isActive())
                  m_timer.start();
          });
    // With no session, allowed is false and the scope is empty, both matching the initial members,
    // so this returns early and reads nothing.
    scopeMayHaveChanged();
}

AlertWatcher::~AlertWatcher()
{
    catalogue::ProductChangeNotes::unsubscribe(m_changeNotes);
}

// Gives an empty Scope when no one is signed in. The branch comes from the branch being read, not
// from the session.
AlertWatcher::Scope AlertWatcher::currentScope() const
{
    Scope scope;
    const auto& session = m_services.auth ? m_services.auth->session() : std::nullopt;
    if (!session)
        return scope;
    scope.userId = session->userId();
    scope.businessId = session->businessId();
    if (m_services.branch)
        scope.branchRead = m_services.branch->branchBeingRead();
    return scope;
}

void AlertWatcher::scopeMayHaveChanged()
{
    const auto& session = m_services.auth ? m_services.auth->session() : std::nullopt;
    // A session without a business id is never allowed, even for an owner.
    const bool allowed = session && !session->businessId().isEmpty()
        && (m_services.auth->isOwner() || m_services.auth->can(QStringLiteral("stock.alerts")));
    const std::optional<Scope> scope = allowed ? std::optional<Scope>(currentScope()) : std::nullopt;
    // Repeated signals that leave permission and scope unchanged cause no re-read.
    if (allowed == m_allowed && scope == m_scope)
        return;
    m_allowed = allowed;
    m_scope = scope;
    // Another person's, shop's or branch's list is never shown while this one is read.
    m_products.clear();
    m_branchFigures.reset();
    m_sortKeys.clear();
    if (!m_alerts.isEmpty()) {
        m_alerts.clear();
        emit alertsChanged();
    }
    reload();
}

// If the stored entries cannot be read, m_known stays empty. The next list is then remembered
// without notifying anything.
void AlertWatcher::reload()
{
    m_timer.stop();
    // What was noted so far is in the fresh read; what is noted from now on is re-read
    // on top of it.
    m_noted.clear();
    m_allNoted = false;
    m_known.reset();
    m_knownKey.clear();
    if (m_scope) {
        m_knownKey = KnownAlerts::keyFor(m_scope->userId, m_scope->businessId, m_scope->branchRead);
        try {
            m_known = m_knownStore.read(m_knownKey);
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not read the stock alerts seen on this device:" << error.what();
        }
    }
    // With nothing to read, rebuild sees no products. It empties the list and writes no known
    // entries.
    if (!m_scope || !m_services.database) {
        m_products.clear();
        m_branchFigures.reset();
        m_sortKeys.clear();
        rebuild();
        return;
    }
    startOver();
}

void AlertWatcher::startOver()
{
    // A request made during a read is only flagged; took starts once more when the current answer
    // arrives. The worker is made on the first start over and reused after that.
    if (m_loading) {
        m_startAgain = true;
        return;
    }
    m_loading = true;
    m_startAgain = false;
    const int generation = ++m_generation;
    if (!m_worker)
        m_worker = std::make_unique<WorkerConnection>(m_services.database->path());
    m_worker->run<ShopRead>(
        this,
        [businessId = m_scope->businessId, branchId = m_scope->branchRead.value_or(QString())](
            LocalDatabase& database) { return ShopRead::of(database, businessId, branchId); },
        [this, generation](WorkerAnswer<ShopRead> answer) {
            // A failed read is installed as an empty shop. The list empties, and because there are
            // no products, nothing is remembered or notified.
            if (answer.value)
                took(generation, std::move(*answer.value));
            else {
                qWarning().noquote() << "Could not work out the stock alerts:" << answer.error;
                took(generation, {});
            }
        });
}

// An answer whose generation is not the latest is dropped. If the scope changed or ended during
// the read, the answer is discarded and the state is read again, or loaded is emitted when no
// scope remains.
void AlertWatcher::took(int generation, ShopRead read)
{
    if (generation != m_generation)
        return;
    m_loading = false;
    if (m_startAgain || !m_scope) {
        // The scope or the whole shop changed while this was read.
        if (m_scope)
            startOver();
        else
            emit loaded();
        return;
    }
    m_products = std::move(read.products);
    m_branchFigures = std::move(read.branchFigures);
    m_sortKeys = std::move(read.sortKeys);
    rebuild();
    // flush returned early while loading, so notes gathered during the read are handled here, on
    // top of the fresh answer.
    if (m_allNoted || !m_noted.isEmpty())
        flush();
    // If flush began another start over, loaded waits for that one to answer.
    if (!m_loading)
        emit loaded();
}

void AlertWatcher::flush()
{
    // Stopping the timer here keeps a direct call from being followed by a timed one.
    m_timer.stop();
    // While the shop is read, notes wait for its answer.
    if (!m_scope || !m_services.database || m_loading)
        return;
    if (m_allNoted) {
        reload();
        return;
    }
    // Most of the shop changed (a first pull): reading it whole is quicker than by key.
    if (m_noted.size() > m_products.size() / 4 && m_noted.size() > 1000) {
        reload();
        return;
    }
    const QStringList ids(m_noted.cbegin(), m_noted.cend());
    m_noted.clear();
    if (ids.isEmpty())
        return;
    try {
        // The first branch rows of a shop change which figure counts for every product.
        if (m_scope->branchRead && !m_branchFigures
            && m_services.database->forBusiness(m_scope->businessId).count(Table::BranchStock) > 0) {
            reload();
            return;
        }
        readProducts(ids);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not work out the stock alerts:" << error.what();
        return;
    }
    rebuild();
}

// getMany answers in the order of the keys, so records[i] belongs to ids[i]. Each noted id loses
// its sort key because its name may have changed; sortByLevelAndName makes a new key when needed.
void AlertWatcher::readProducts(const QStringList& ids)
{
    const LocalDatabase::Reader& reader = m_services.database->reader();
    QList<QJsonValue> keys;
    keys.reserve(ids.size());
    for (const QString& id : ids)
        keys << id;
    const auto records = reader.getMany(Table::Products, keys);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        m_sortKeys.remove(ids[i]);
        const auto& record = records[i];
        // Deleted products and records of another business leave the list.
        if (!record || record->value(u"businessId").toString() != m_scope->businessId) {
            m_products.remove(ids[i]);
            continue;
        }
        AlertProduct p = alertProductOf(*record);
        if (p.isSet)
            m_products.remove(p.id);
        else
            m_products.insert(p.id, std::move(p));
    }
    if (!m_branchFigures)
        return;
    // Branch rows are keyed by branch and product. A product with no row is removed from the
    // figures, so rebuild leaves it out.
    QList<QJsonValue> rowKeys;
    rowKeys.reserve(ids.size());
    for (const QString& id : ids)
        rowKeys << QJsonArray { *m_scope->branchRead, id };
    const auto rows = reader.getMany(Table::BranchStock, rowKeys);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto& row = rows[i];
        if (row && row->value(u"businessId").toString() == m_scope->businessId)
            m_branchFigures->insert(
                ids[i], catalogue::decimalFromJson(row->value(u"quantityInStock")).value_or(Decimal()));
        else
            m_branchFigures->remove(ids[i]);
    }
}

// changed is measured before the list is replaced, so alertsChanged fires only when the visible
// list differs.
void AlertWatcher::rebuild()
{
    QList<StockAlert> alerts;
    for (const AlertProduct& p : std::as_const(m_products)) {
        Decimal quantity = p.quantity;
        if (m_branchFigures) {
            // A product without a row at the branch being read is left out.
            const auto figure = m_branchFigures->constFind(p.id);
            if (figure == m_branchFigures->cend())
                continue;
            quantity = *figure;
        }
        if (const auto level = alertLevel(quantity, p.threshold))
            alerts << StockAlert { p.id, p.name, p.sku, quantity, *level };
    }
    sortByLevelAndName(alerts);
    const bool changed = alerts != m_alerts;
    m_alerts = std::move(alerts);

    // A shop without products has no list yet: nothing becomes known, so its first real
    // list notifies nothing either.
    if (m_scope && !m_products.isEmpty()) {
        // The fresh alerts must be taken from the old known list before it is replaced below.
        // Otherwise nothing would ever be new.
        const QList<StockAlert> fresh = newAlerts(m_known, m_alerts);
        QStringList entries = knownEntries(m_alerts);
        // The entries are written only when they differ from the last read or write. A failed
        // write still updates m_known, so this session will not notify the same alerts again.
        if (!m_known || entries != *m_known) {
            try {
                m_knownStore.write(m_knownKey, entries);
            } catch (const std::exception& error) {
                qWarning().noquote() << "Could not keep the stock alerts seen on this device:" << error.what();
            }
            m_known = std::move(entries);
        }
        if (!fresh.isEmpty())
            notify(fresh);
    }
    if (changed)
        emit alertsChanged();
}

// Gives the same order as sortAlerts, but compares cached sort keys. Names without a key get one
// now, which is then kept. Index pairs are sorted and the alerts are moved once into their new
// places.
void AlertWatcher::sortByLevelAndName(QList<StockAlert>& alerts)
{
    QList<std::pair<QCollatorSortKey, qsizetype>> keyed;
    keyed.reserve(alerts.size());
    for (qsizetype i = 0; i < alerts.size(); ++i) {
        auto key = m_sortKeys.constFind(alerts[i].productId);
        if (key == m_sortKeys.cend())
            key = m_sortKeys.insert(alerts[i].productId, m_collator.sortKey(alerts[i].name));
        keyed.append({ *key, i });
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        const AlertLevel la = alerts[a.second].level;
        const AlertLevel lb = alerts[b.second].level;
        // Out comes before Low: when the levels differ, a sorts first exactly when it is the Out
        // one.
        if (la != lb)
            return la == AlertLevel::Out;
        return a.first.compare(b.first) < 0;
    });
    QList<StockAlert> sorted;
    sorted.reserve(alerts.size());
    for (const auto& k : keyed)
        sorted.append(std::move(alerts[k.second]));
    alerts = std::move(sorted);
}

bool AlertWatcher::notificationsOn() const
{
    // Only the exact stored value "on" counts. A device without storage has notifications off.
    return m_services.storage && m_services.storage->get(kNotifyKey).value_or(QString()) == QLatin1String("on");
}

void AlertWatcher::setNotificationsOn(bool on)
{
    // Turning them off removes the key instead of storing another value. The signal is emitted
    // only on a real change.
    if (!m_services.storage || on == notificationsOn())
        return;
    if (on)
        m_services.storage->set(kNotifyKey, QStringLiteral("on"));
    else
        m_services.storage->remove(kNotifyKey);
    emit notificationSettingChanged();
}

bool AlertWatcher::notificationsSupported() const
{
    return m_services.notifier && m_services.notifier->supported();
}

// The click target depends on permission. People who cannot manage products go to "/". Several
// alerts lead to the product list. One alert leads to its product's edit page, or to the list if
// the record is gone.
void AlertWatcher::notify(const QList<StockAlert>& fresh)
{
    if (!notificationsOn() || !notificationsSupported())
        return;
    const NotificationText text = notificationText(fresh);
    if (!m_services.auth->isOwner() && !m_services.auth->can(QStringLiteral("products.manage"))) {
        m_clickTarget = QStringLiteral("/");
    } else if (fresh.size() > 1) {
        m_clickTarget = QStringLiteral("/products");
    } else {
        m_clickTarget = QStringLiteral("/products");
        if (const auto record = m_services.database->forBusiness(m_scope->businessId).get(Table::Products, fresh.first().productId))
            m_clickTarget = QStringLiteral("/products/%1/edit").arg(catalogue::productSlug(catalogue::Product::fromJson(*record)));
    }
    m_services.notifier->show(kTag, text.title, text.body);
}

} // namespace vq::stock
