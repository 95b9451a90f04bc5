#pragma once

// Prices at each branch of an existing product (`app-branch-prices-panel`, on the
// product form when editing in a shop with several branches). Rows come from the
// service; someone with `products.branchPrices` gives a branch its own selling, lowest
// and cost price or sends it back to the shop's. A branch's prices reach its tills on
// their next sync; the stored answer is also written to the device at once.

#include "CatalogueContext.h"
#include "Product.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QQmlEngine>

namespace vq::branches {

class BranchPricesPanel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString productId READ productId WRITE setProductId NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool canChange READ canChange NOTIFY changed)
    Q_PROPERTY(int editingRow READ editingRow NOTIFY changed)
    Q_PROPERTY(QString editorIntro READ editorIntro NOTIFY changed)
    Q_PROPERTY(QString sellingPrice READ sellingPrice WRITE setSellingPrice NOTIFY changed)
    Q_PROPERTY(QString lowestPrice READ lowestPrice WRITE setLowestPrice NOTIFY changed)
    Q_PROPERTY(QString costPrice READ costPrice WRITE setCostPrice NOTIFY changed)
    Q_PROPERTY(bool showLowest READ showLowest NOTIFY changed)
    Q_PROPERTY(QString shopSelling READ shopSelling NOTIFY changed)
    Q_PROPERTY(QString shopLowest READ shopLowest NOTIFY changed)
    Q_PROPERTY(QString shopCost READ shopCost NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

public:
    enum Role { NameRole = Qt::UserRole + 1, IsMainRole, SummaryRole, HasOwnRole };

    explicit BranchPricesPanel(QObject* parent = nullptr);
    BranchPricesPanel(const catalogue::CatalogueEnv& env, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString productId() const { return m_productId; }
    // Loads the rows of this product.
    void setProductId(const QString& id);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void closeEditor();
    Q_INVOKABLE void save();
    Q_INVOKABLE void useShopPrices(int row);

    // A cloud shop with several branches.
    bool shown() const;
    // "Loading the branches…" or the load's failure; empty otherwise.
    QString statusText() const;
    bool canChange() const;
    int editingRow() const { return m_editingRow; }
    QString editorIntro() const;
    QString sellingPrice() const { return m_selling; }
    void setSellingPrice(const QString& text);
    QString lowestPrice() const { return m_lowest; }
    void setLowestPrice(const QString& text);
    QString costPrice() const { return m_cost; }
    void setCostPrice(const QString& text);
    bool showLowest() const;
    QString shopSelling() const;
    QString shopLowest() const;
    QString shopCost() const;
    // The first problem of the typed prices, in the form's words; empty when they may be saved.
    QString problem() const;
    QString saveLabel() const;

    // The summary of a branch price: "Uses the shop's prices", else "Sells at ₵12.00 · cost ₵8.00".
    static QString summaryOf(const QJsonValue& price);

signals:
    void changed();

private:
    std::optional<catalogue::Product> product() const;
    void send(int row, const QJsonObject& body, const QString& success);

    catalogue::CatalogueEnv m_env;
    QString m_productId;
    QList<QJsonObject> m_rows;
    bool m_loading = false;
    bool m_saving = false;
    QString m_loadError;
    int m_editingRow = -1;
    QString m_selling;
    QString m_lowest;
    QString m_cost;
};

} // namespace vq::branches
