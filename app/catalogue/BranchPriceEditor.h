#pragma once

// The editor of one branch's own prices: selling, lowest and cost price, each left empty
// for the shop's, and optionally the branch's own bulk prices. The product form's branch
// sections use it twice: for an existing product, where a save goes to the service, and
// for a new one, where the prices wait to be saved with the product.
//
// A branch price is kept as the service speaks it: `sellingPrice`, `costPrice` and
// `lowestPrice` as amounts with 2 decimals or null, `priceTiers` a list or null (null:
// the shop's bulk prices; an empty list: no bulk prices at that branch).

#include "Product.h"
#include "ProductFormPage.h"
#include "ProductRepository.h"

#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>

namespace vq::catalogue {

// The prices a branch falls back to: the product's own (as saved, or as typed on the form).
struct ShopPrices {
    Decimal selling;
    Decimal cost;
    std::optional<Decimal> lowest;
    QList<PriceTier> tiers;
    Unit unit = Unit::Piece;
};

// One branch's prices as typed, problems and all.
struct BranchPriceDraft {
    QString selling;
    QString lowest;
    QString cost;
    bool ownTiers = false;
    QList<BulkPriceRows::Row> tiers;

    static BranchPriceDraft of(const QJsonObject& price);
    // The first problem, checked against the shop's prices; empty when it may be kept.
    QString problem(const ShopPrices& shop) const;
    // As a branch price (only meaningful without a problem).
    QJsonObject price() const;
};

class BranchPriceEditor : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    Q_PROPERTY(QString sellingPrice READ sellingPrice WRITE setSellingPrice NOTIFY changed)
    Q_PROPERTY(QString lowestPrice READ lowestPrice WRITE setLowestPrice NOTIFY changed)
    Q_PROPERTY(QString costPrice READ costPrice WRITE setCostPrice NOTIFY changed)
    Q_PROPERTY(bool showLowest READ showLowest NOTIFY changed)
    Q_PROPERTY(QString shopSelling READ shopSelling NOTIFY changed)
    Q_PROPERTY(QString shopLowest READ shopLowest NOTIFY changed)
    Q_PROPERTY(QString shopCost READ shopCost NOTIFY changed)
    Q_PROPERTY(bool ownTiers READ ownTiers WRITE setOwnTiers NOTIFY changed)
    Q_PROPERTY(QString shopTiersText READ shopTiersText NOTIFY changed)
    // What the bulk price editor of the product form reads.
    Q_PROPERTY(QAbstractListModel* bulkPrices READ bulkPrices CONSTANT)
    Q_PROPERTY(QString bulkText READ bulkText NOTIFY changed)
    Q_PROPERTY(QString bulkRowUnitText READ bulkRowUnitText NOTIFY changed)
    Q_PROPERTY(bool canAddBulkPrice READ canAddBulkPrice NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)

public:
    explicit BranchPriceEditor(QObject* parent = nullptr);

    // Starts on a branch price (empty: the branch has none yet), or on a draft.
    void start(const QJsonObject& price, const ShopPrices& shop);
    void start(const BranchPriceDraft& draft, const ShopPrices& shop);
    BranchPriceDraft draft() const;
    // The shop's prices changed (typed on the form of a new product).
    void setShop(const ShopPrices& shop);

    QString intro() const;
    QString sellingPrice() const { return m_selling; }
    void setSellingPrice(const QString& text);
    QString lowestPrice() const { return m_lowest; }
    void setLowestPrice(const QString& text);
    QString costPrice() const { return m_cost; }
    void setCostPrice(const QString& text);
    // Only when the shop offers a lowest price or one is typed.
    bool showLowest() const;
    QString shopSelling() const;
    QString shopLowest() const;
    QString shopCost() const;
    bool ownTiers() const { return m_ownTiers; }
    // Ticking it with no rows starts from the shop's bulk prices.
    void setOwnTiers(bool own);
    // "The shop has none." or "The shop's: ₵42.00 from 12, ₵40.00 from 24".
    QString shopTiersText() const;
    QAbstractListModel* bulkPrices() { return &m_bulk; }
    QString bulkText() const;
    QString bulkRowUnitText() const;
    bool canAddBulkPrice() const;

    // The first problem of what is typed, in the form's words; empty when it may be kept.
    QString problem() const { return draft().problem(m_shop); }
    // What is typed, as a branch price (only meaningful without a problem).
    QJsonObject price() const { return draft().price(); }

    // At least one of the four values is not null.
    static bool setsSomething(const QJsonObject& price);
    // "Uses the shop's prices", else the parts set: "Sells at ₵12.00 · cost ₵8.00".
    static QString summaryOf(const QJsonObject& price);
    // A branch price as the product's new-product input takes it.
    static BranchPriceInput inputOf(const QString& branchId, const QJsonObject& price);

signals:
    void changed();

private:
    // The selling price the bulk rows are checked against: typed, else the shop's.
    void followSelling();

    ShopPrices m_shop;
    QString m_selling;
    QString m_lowest;
    QString m_cost;
    bool m_ownTiers = false;
    BulkPriceRows m_bulk;
};

} // namespace vq::catalogue
