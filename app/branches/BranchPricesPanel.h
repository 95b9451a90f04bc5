#pragma once

// Prices at each branch of an existing product (`app-branch-prices-panel`, on the
// product form when editing in a shop with several branches). Rows come from the
// service; someone with `products.branchPrices` gives a branch its own selling, lowest
// and cost price and bulk prices, or sends it back to the shop's. A branch's prices
// reach its tills on their next sync; the stored answer is also written to the device
// at once.

#include "BranchPriceEditor.h"
#include "Product.h"
#include "ServiceRows.h"

#include <QQmlEngine>

namespace vq::branches {

class BranchPricesPanel : public ServiceRows {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString productId READ productId WRITE setProductId NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool canChange READ canChange NOTIFY changed)
    Q_PROPERTY(int editingRow READ editingRow NOTIFY changed)
    // The editor of the branch being changed (a catalogue::BranchPriceEditor).
    Q_PROPERTY(QObject* editor READ editorObject CONSTANT)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

public:
    enum Role { NameRole = Qt::UserRole + 1, IsMainRole, SummaryRole, HasOwnRole };

    explicit BranchPricesPanel(QObject* parent = nullptr);
    BranchPricesPanel(const catalogue::CatalogueEnv& env, QObject* parent = nullptr);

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
    catalogue::BranchPriceEditor* editor() { return &m_editor; }
    QObject* editorObject() { return &m_editor; }
    // The first problem of the typed prices, in the form's words; empty when they may be saved.
    QString problem() const;
    QString saveLabel() const;

protected:
    QVariant roleData(const QJsonObject& row, int role) const override;

private:
    std::optional<catalogue::Product> product() const;
    void send(int row, const QJsonObject& body, const QString& success);

    catalogue::CatalogueEnv m_env;
    QString m_productId;
    bool m_saving = false;
    int m_editingRow = -1;
    catalogue::BranchPriceEditor m_editor;
};

} // namespace vq::branches
