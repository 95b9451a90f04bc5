#pragma once

// The products offered at the till: every product of the business as the active branch
// sells it (its prices and, where the user may choose branches, its stock), with the
// figures the till decides on (sellable quantity, out of stock, low) and the look-ups it
// runs on every keystroke (search, find by code). Held whole in memory so that a scan
// never waits for the disk.

#include "Cart.h"
#include "Decimal.h"
#include "Product.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vq {
class LocalDatabase;
}

namespace vq::till {

// A product as the till sells it: only what the till shows and sells with, read from the
// catalogue's record with the active branch's prices (and, where the user may choose
// branches, its stock) applied, bulk prices cleaned, a set's stock worked out from its
// parts, and the figures the till decides on. The whole stored record is not kept: a
// shop of 100 000 products would hold several hundred megabytes of it.
struct TillProduct {
    QString id;
    QString name;
    QString sku;
    QString barcode;
    std::optional<QString> imageUrl;
    bool taxExempt = false;
    Decimal costPrice;
    Decimal sellingPrice;
    bool sellingPriceUnreadable = false; // never sold as the zero it would read as
    catalogue::Unit unit = catalogue::Unit::Piece;
    std::optional<int> unitsPerCase;
    Decimal quantityInStock; // pieces
    std::optional<Decimal> lowStockThreshold; // pieces
    QList<catalogue::PriceTier> priceTiers;
    std::optional<Decimal> lowestPrice;
    QList<catalogue::SetPart> setParts;

    Decimal sellable; // in sale units
    bool outOfStock = false;
    bool low = false;

    bool isSet() const { return !setParts.isEmpty(); }
};


// Where the till sells: the business's branches and the active one.
struct BranchContext {
    std::optional<QString> activeBranchId; // none without branches
    bool severalBranches = false;
    bool pinned = false; // held to one branch: never replaces product stock by branch rows

    bool operator==(const BranchContext&) const = default;
};

class TillProducts {
public:
    TillProducts() = default;

    // Reads every product of the business with the branch's prices and stock, a page of
    // records at a time, so that reading never holds every stored record at once.
    void load(const LocalDatabase& db, const QString& businessId, const BranchContext& branch);
    // Re-reads some products (those a sale just changed) and the sets built on them.
    void refresh(const LocalDatabase& db, const QStringList& productIds);
    // Builds the list from product records already read (and the branch's rows).
    void build(const QList<QJsonObject>& products, const QList<QJsonObject>& branchPrices,
        const QList<QJsonObject>& branchStock, const BranchContext& branch);

    const QString& businessId() const { return m_businessId; }
    const QList<TillProduct>& all() const { return m_products; }
    qsizetype size() const { return m_products.size(); }
    const TillProduct* byId(QStringView id) const;

    // The first product whose barcode equals the trimmed code (any case), else the first
    // whose SKU does; nothing for an empty code.
    const TillProduct* findByCode(QStringView code) const;
    // Indexes of the products whose name, SKU or barcode contains the trimmed, lower-cased
    // text; every product for an empty text. `narrowFrom` may hold the answer for a text
    // this one extends, which is then searched instead of the whole list.
    QList<int> search(QStringView text, const QList<int>* narrowFrom = nullptr) const;
    // Whether the product at this position matches a lower-cased, trimmed needle (every
    // product matches an empty one).
    bool matches(int index, const QString& needle) const;
    // The first product at or after `from` that matches the lower-cased, trimmed needle,
    // or -1.
    int nextMatch(const QString& needle, int from) const;

private:
    void applyBranch(const QList<QJsonObject>& branchPrices, const QList<QJsonObject>& branchStock,
        const BranchContext& branch);
    TillProduct fromRecord(const QJsonObject& record) const;
    void finish();
    void index();

    QString m_businessId;
    BranchContext m_branch;
    QHash<QString, QJsonObject> m_prices; // productId -> branch price row
    QHash<QString, QJsonObject> m_stock; // productId -> branch stock row
    QList<TillProduct> m_products;
    // Every product's lower-cased name, SKU and barcode in one text, in list order, so that
    // a search runs through contiguous memory instead of 100 000 separate strings.
    QString m_text;
    QList<qsizetype> m_starts; // where each product's texts begin in m_text
    QHash<QString, int> m_byId;
    QHash<QString, int> m_byBarcode; // lower-cased barcode -> first product
    QHash<QString, int> m_bySku; // lower-cased sku -> first product
};

} // namespace vq::till
