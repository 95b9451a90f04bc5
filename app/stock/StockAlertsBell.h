#pragma once

// The bell in the header `app-stock-alerts-bell` and its panel: the products to restock,
// and the foot that turns this device's notifications on or off.

#include "StockContext.h"

#include <QAbstractListModel>
#include <QQmlEngine>

namespace vq::stock {

class StockAlertsBell : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool linksToProducts READ linksToProducts NOTIFY changed)
    Q_PROPERTY(QString footText READ footText NOTIFY changed)
    Q_PROPERTY(QString footAction READ footAction NOTIFY changed)

public:
    enum Role { ProductIdRole = Qt::UserRole + 1, NameRole, LeftRole, BadgeRole, OutRole };

    explicit StockAlertsBell(QObject* parent = nullptr);
    StockAlertsBell(const StockEnv& env, QObject* parent = nullptr);

    // Only for the owner and people allowed stock alerts.
    bool shown() const;
    int count() const;
    // Nothing at 0, "99+" above 99.
    QString countText() const;
    QString accessibleName() const;

    bool panelOpen() const { return m_open; }
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void close();
    QString emptyText() const;
    // Rows lead to the product's page for people who keep products.
    bool linksToProducts() const;
    Q_INVOKABLE void openProduct(const QString& productId);

    QString footText() const;
    // "Turn off", "Notify me on this device", or nothing.
    QString footAction() const;
    Q_INVOKABLE void footActionClicked();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void changed();

private:
    void alertsChanged();

    StockEnv m_env;
    bool m_open = false;
};

} // namespace vq::stock
