#pragma once

// The product form's branch sections when a product is added in a shop with several
// branches: the stock each branch starts with (`app-branch-opening-stock`, for someone
// who may choose a branch) and, in a cloud shop, each branch's own prices, saved with the
// product (`app-new-branch-prices`, for someone with `products.branchPrices`).
//
// Counts are in pieces, the way stock is kept. Every listed branch gets an opening entry,
// "0" where nothing was typed, so each branch starts with its own row.

#include "BranchPriceEditor.h"
#include "CatalogueContext.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QQmlEngine>

namespace vq::catalogue {

class NewProductBranches : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool stockShown READ stockShown NOTIFY changed)
    Q_PROPERTY(bool pricesShown READ pricesShown NOTIFY changed)
    Q_PROPERTY(bool searchable READ searchable NOTIFY changed)
    Q_PROPERTY(bool fillOffered READ fillOffered NOTIFY changed)
    Q_PROPERTY(QString stockSearch READ stockSearch WRITE setStockSearch NOTIFY changed)
    Q_PROPERTY(QString stockNoMatch READ stockNoMatch NOTIFY changed)
    Q_PROPERTY(QString priceSearch READ priceSearch WRITE setPriceSearch NOTIFY changed)
    Q_PROPERTY(QString priceNoMatch READ priceNoMatch NOTIFY changed)
    Q_PROPERTY(QString sameForAll READ sameForAll WRITE setSameForAll NOTIFY changed)
    Q_PROPERTY(bool canFill READ canFill NOTIFY changed)
    Q_PROPERTY(QString stockSummary READ stockSummary NOTIFY changed)
    Q_PROPERTY(bool canClear READ canClear NOTIFY changed)
    Q_PROPERTY(QString priceCounter READ priceCounter NOTIFY changed)
    Q_PROPERTY(int editingRow READ editingRow NOTIFY changed)
    Q_PROPERTY(vq::catalogue::BranchPriceEditor* editor READ editor CONSTANT)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        StockTagsRole, // "Main · You are here"
        PriceTagsRole, // " · main · you are here"
        CountRole,
        CountErrorRole,
        InStockSearchRole,
        InPriceSearchRole,
        PriceSummaryRole,
        PriceProblemRole,
        HasOwnPricesRole,
    };
    // Search fields from this many branches on; "Same for all" from fillFrom on.
    static constexpr int kSearchFrom = 7;
    static constexpr int kFillFrom = 3;

    NewProductBranches(const CatalogueEnv& env, QObject* parent = nullptr);

    // The form opened to add a product (true) or to edit one (false): reads the branches.
    void start(bool adding);
    // The prices typed on the form, which the branches fall back to.
    void setShopPrices(const ShopPrices& shop);

    bool stockShown() const;
    bool pricesShown() const;
    bool searchable() const { return m_branches.size() >= kSearchFrom; }
    bool fillOffered() const { return m_branches.size() >= kFillFrom; }
    QString stockSearch() const { return m_stockSearch; }
    void setStockSearch(const QString& text);
    QString stockNoMatch() const { return noMatch(m_stockSearch); }
    QString priceSearch() const { return m_priceSearch; }
    void setPriceSearch(const QString& text);
    QString priceNoMatch() const { return noMatch(m_priceSearch); }
    QString sameForAll() const { return m_sameForAll; }
    void setSameForAll(const QString& text);
    bool canFill() const;
    // "Total 8 pieces, at 2 of 3 branches".
    QString stockSummary() const;
    bool canClear() const;
    // "1 of 3 with its own", "2 of 3 with their own".
    QString priceCounter() const;
    int editingRow() const { return m_editingRow; }
    BranchPriceEditor* editor() { return &m_editor; }

    Q_INVOKABLE void setCount(int row, const QString& text);
    // "Fill every branch" (also Enter in "Same for all").
    Q_INVOKABLE void fillEvery();
    Q_INVOKABLE void clearAll();
    // "Set its own prices" or "Change".
    Q_INVOKABLE void editPrices(int row);
    // "Done": a branch whose prices set nothing is forgotten.
    Q_INVOKABLE void donePrices();
    Q_INVOKABLE void useShopPrices(int row);

    // What the save takes, when the sections are shown.
    bool countsValid() const;
    // The counts above 0, summed and rounded to 2 decimals.
    Decimal total() const;
    QList<OpeningStock> openingStock() const;
    // "Fix the prices at {branch} first: {problem}"; empty when every branch's prices may be kept.
    QString priceProblem() const;
    QList<BranchPriceInput> branchPrices() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void changed();
    // The counts changed: the total the form's pieces hint speaks of.
    void countsChanged();

private:
    struct Branch {
        QString id;
        QString name;
        bool isMain = false;
        bool here = false;
        QString count;
        std::optional<BranchPriceDraft> prices; // unsaved own prices; none: the shop's
    };
    void listBranches();
    QString noMatch(const QString& search) const;
    bool matches(const Branch& branch, const QString& search) const;
    // The branch's prices as typed: from the editor while it is open on that branch.
    std::optional<BranchPriceDraft> draftOf(int row) const;
    void rowsChanged();

    CatalogueEnv m_env;
    bool m_adding = false;
    QList<Branch> m_branches;
    QString m_stockSearch;
    QString m_priceSearch;
    QString m_sameForAll;
    int m_editingRow = -1;
    ShopPrices m_shop;
    BranchPriceEditor m_editor;
};

} // namespace vq::catalogue
