#pragma once

// The transfers page `app-stock-transfers`: recent moves between branches (the list) and
// the form that moves stock from one branch to another on the service.
//
// Branch stock is kept in pieces; the page shows it and takes the quantity in the
// product's selling unit, with at most 2 decimals. Each move carries one id, kept while
// the form stays the same, so pressing "Move stock" again after an answer was lost
// asks the service for the same transfer, which it answers without moving anything
// twice. Someone held to a branch moves stock out of their own branch only.

#include "Product.h"
#include "ServiceRows.h"

#include <QQmlEngine>

namespace vq::branches {

class StockTransfersPage : public ServiceRows {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enoughBranches READ enoughBranches NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(QStringList productNames READ productNames NOTIFY changed)
    Q_PROPERTY(int productIndex READ productIndex WRITE setProductIndex NOTIFY changed)
    Q_PROPERTY(QStringList fromNames READ fromNames NOTIFY changed)
    Q_PROPERTY(int fromIndex READ fromIndex WRITE setFromIndex NOTIFY changed)
    Q_PROPERTY(bool fromFixed READ fromFixed NOTIFY changed)
    Q_PROPERTY(QStringList toNames READ toNames NOTIFY changed)
    Q_PROPERTY(int toIndex READ toIndex WRITE setToIndex NOTIFY changed)
    Q_PROPERTY(QString quantity READ quantity WRITE setQuantity NOTIFY changed)
    Q_PROPERTY(QString quantityError READ quantityError NOTIFY changed)
    Q_PROPERTY(QString quantityUnit READ quantityUnit NOTIFY changed)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY changed)
    Q_PROPERTY(QString stockLine READ stockLine NOTIFY changed)
    Q_PROPERTY(bool canMove READ canMove NOTIFY changed)
    Q_PROPERTY(QString moveLabel READ moveLabel NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    static constexpr int kReasonLimit = 200;
    enum Role { WhenRole = Qt::UserRole + 1, ProductRole, RouteRole, QuantityRole, ReasonRole };

    explicit StockTransfersPage(QObject* parent = nullptr);
    StockTransfersPage(const catalogue::CatalogueEnv& env, QObject* parent = nullptr);

    // Asks for the products and the recent transfers.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void move();
    Q_INVOKABLE void navigate(const QString& path);

    bool enoughBranches() const;
    QStringList productNames() const;
    int productIndex() const { return m_productIndex; }
    void setProductIndex(int index);
    QStringList fromNames() const;
    int fromIndex() const;
    void setFromIndex(int index);
    bool fromFixed() const;
    // "Choose a branch", then every branch but From.
    QStringList toNames() const;
    int toIndex() const { return m_toIndex; }
    void setToIndex(int index);
    QString quantity() const { return m_quantity; }
    void setQuantity(const QString& text);
    QString quantityError() const;
    QString quantityUnit() const;
    QString reason() const { return m_reason; }
    void setReason(const QString& text);
    // Each branch's stock of the chosen product: "Main branch: 2 cartons · Osu: 0.5 cartons".
    QString stockLine() const { return m_stockLine; }
    bool canMove() const;
    QString moveLabel() const { return m_moving ? QStringLiteral("Moving…") : QStringLiteral("Move stock"); }
    QString emptyText() const;
    int count() const { return int(rows().size()); }
    // The id the next press of "Move stock" sends; empty until a move starts.
    QString pendingTransferId() const { return m_pendingId; }

protected:
    QVariant roleData(const QJsonObject& transfer, int role) const override;

private:
    struct Option {
        QString id;
        QString name;
    };
    QList<Option> branchOptions() const;
    QList<Option> toOptions() const;
    std::optional<QString> fromId() const;
    std::optional<QString> toId() const;
    const catalogue::Product* chosenProduct() const;
    std::optional<Decimal> parsedQuantity() const;
    QString unitWords(const catalogue::Product& product, const Decimal& quantity) const;
    void loadStockOfProduct();
    // The form changed: the next press is a new transfer.
    void formChanged();
    QJsonObject describe(const QJsonObject& transfer) const;

    catalogue::CatalogueEnv m_env;
    QList<catalogue::Product> m_products;
    bool m_moving = false;
    int m_productIndex = 0; // 0: "Choose a product"
    int m_fromIndex = -1; // -1: not chosen yet (the active branch)
    int m_toIndex = 0; // 0: "Choose a branch"
    QString m_quantity;
    QString m_reason;
    QString m_stockLine;
    QString m_pendingId;
    int m_stockAsk = 0; // the latest stock question; older answers are dropped
};

} // namespace vq::branches
