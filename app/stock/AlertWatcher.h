#pragma once

// Keeps the stock alert list of the signed-in person up to date and notifies what is new.
//
// While someone allowed to see alerts is signed in, the watcher holds what each product
// of the shop brings to the list (its figure, threshold, name) and follows every change
// of stock: writers note the products they changed (ProductChangeNotes), and the noted
// products are re-read together a moment later. A pulled page of thousands of products
// is one re-read and one new list, never one per product. A change of person, shop or
// branch being read starts over from the database.
//
// Starting over reads every product of the shop: at tens of thousands of products that
// is hundreds of milliseconds, so it runs on a worker connection of its own and the GUI
// thread only takes the answer. Requests to start over while one runs are folded into
// one more run once it ends; changes noted meanwhile are re-read on top of its answer.

#include "StockAlerts.h"

#include <QCollator>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

namespace vq {
class AuthStore;
class WorkerConnection;
class KeyValueStore;
class LocalDatabase;
class Router;
} // namespace vq

namespace vq::catalogue {
class ActiveBranch;
}

namespace vq::stock {

class DesktopNotifier;

class AlertWatcher : public QObject {
    Q_OBJECT
public:
    static inline const QString kNotifyKey = QStringLiteral("tillharbour.stockAlerts.notify");
    static inline const QString kTag = QStringLiteral("stock-alerts");
    // How long noted changes wait to be re-read together.
    static constexpr int kCoalesceMs = 50;

    struct Services {
        LocalDatabase* database = nullptr;
        AuthStore* auth = nullptr;
        catalogue::ActiveBranch* branch = nullptr;
        KeyValueStore* storage = nullptr;
        DesktopNotifier* notifier = nullptr;
        Router* router = nullptr;
    };

    explicit AlertWatcher(const Services& services, QObject* parent = nullptr);
    ~AlertWatcher() override;

    // The signed-in person may see alerts (the owner, or `stock.alerts`).
    bool allowed() const { return m_allowed; }
    const QList<StockAlert>& alerts() const { return m_alerts; }

    // The device's notification setting.
    bool notificationsOn() const;
    void setNotificationsOn(bool on);
    bool notificationsSupported() const;

    // Starts over from the database (a change of scope does this by itself). The list
    // is replaced when the worker answers.
    void reload();
    // Re-reads the noted products now instead of waiting for the timer (after the start
    // over in progress, if any, has answered).
    void flush();
    // A start over is running: the list shown is the one before it.
    bool loading() const { return m_loading; }

    // Where a click on the last notification leads.
    QString clickTarget() const { return m_clickTarget; }

signals:
    void alertsChanged();
    void notificationSettingChanged();
    // A start over has answered (or failed); `loading` is false again.
    void loaded();

private:
    struct Scope {
        QString userId;
        QString businessId;
        std::optional<QString> branchRead;
        bool operator==(const Scope&) const = default;
    };
    Scope currentScope() const;
    void scopeMayHaveChanged();
    struct ShopRead;
    void startOver();
    void took(int generation, ShopRead read);
    void readProducts(const QStringList& ids);
    void rebuild();
    void notify(const QList<StockAlert>& fresh);
    void sortByLevelAndName(QList<StockAlert>& alerts);

    Services m_services;
    KnownAlerts m_knownStore;
    bool m_allowed = false;
    std::optional<Scope> m_scope;
    QHash<QString, AlertProduct> m_products;
    // The branch's figures by product (nothing: each product's own figure counts).
    std::optional<QHash<QString, Decimal>> m_branchFigures;
    QList<StockAlert> m_alerts;
    // The known list of the scope as last read or written: read once per scope, written
    // only when the list changed.
    std::optional<QStringList> m_known;
    QString m_knownKey;
    // Sort keys of the products' names, made once per name: the list is sorted again on
    // every change, and comparing names through the locale is the slow part of that.
    QCollator m_collator;
    QHash<QString, QCollatorSortKey> m_sortKeys;
    QSet<QString> m_noted;
    bool m_allNoted = false;
    QTimer m_timer;
    std::unique_ptr<WorkerConnection> m_worker;
    bool m_loading = false;
    // Another start over was asked for while one ran.
    bool m_startAgain = false;
    int m_generation = 0;
    int m_changeNotes = -1;
    QString m_clickTarget;
};

} // namespace vq::stock
