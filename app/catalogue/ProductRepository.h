#pragma once

// Device-side writes of products: create, update and remove, each one transaction that
// also writes its outbox entry (and, for a new product, its opening stock), followed by
// the activity entry. Every refusal is a vq::UserError carrying the sentence to show;
// a refused write changes nothing.

#include "DeviceRecords.h"
#include "Product.h"
#include "ProductRules.h"

#include <QList>
#include <QString>
#include <optional>

namespace vq {
class LocalDatabase;
namespace activity {
    class ActivityRecorder;
}
} // namespace vq

namespace vq::catalogue {


// Who writes, and in which branch: the acting user and the active branch, if any.
struct RecordingContext {
    QString actorId;
    std::optional<QString> branchId;
};

struct OpeningStock {
    QString branchId;
    Decimal quantityInStock; // pieces
};

// A branch's own prices; an absent value means the product's own applies.
struct BranchPriceInput {
    QString branchId;
    std::optional<Decimal> sellingPrice;
    std::optional<Decimal> costPrice;
    std::optional<Decimal> lowestPrice;
    std::optional<QList<PriceTier>> priceTiers; // an empty list: no bulk prices there

    bool setsSomething() const { return sellingPrice || costPrice || lowestPrice || priceTiers; }
};

struct ProductInput {
    QString name;
    QString sku; // empty: generated from the name
    QString barcode; // empty: a generated in-store EAN-13
    std::optional<QString> category;
    Unit unit = Unit::Piece;
    std::optional<int> unitsPerCase;
    Decimal costPrice;
    Decimal sellingPrice;
    bool taxExempt = false;
    std::optional<Decimal> lowStockThreshold;
    std::optional<Decimal> quantityInStock; // pieces
    QList<OpeningStock> openingStock; // per branch; replaces quantityInStock
    QList<BranchPriceInput> branchPrices;
    QList<PriceTierText> priceTiers; // normalised on save
    std::optional<Decimal> lowestPrice;
    QList<SetPart> setParts; // normalised on save
};

// An update: an absent field keeps the stored value; for the nullable fields an
// explicit empty value clears it.
struct ProductChanges {
    std::optional<QString> name;
    std::optional<QString> sku;
    std::optional<QString> barcode;
    std::optional<std::optional<QString>> category;
    std::optional<Unit> unit;
    std::optional<std::optional<int>> unitsPerCase;
    std::optional<Decimal> costPrice;
    std::optional<Decimal> sellingPrice;
    std::optional<bool> taxExempt;
    std::optional<std::optional<Decimal>> lowStockThreshold;
    std::optional<std::optional<Decimal>> lowestPrice;
    std::optional<QList<PriceTierText>> priceTiers;
    std::optional<QList<SetPart>> setParts;
};

class ProductRepository {
public:
    struct Options {
        activity::ActivityRecorder* activity = nullptr; // none: nothing is recorded
        Clock clock = systemClock();
        RandomByte random = systemRandomByte();
    };

    ProductRepository(LocalDatabase& database, Options options);

    // Adds a product with its opening stock, branch prices and `create` outbox entry.
    Product create(const QString& businessId, const ProductInput& input, const RecordingContext& context,
        const std::optional<QString>& imageUrl = std::nullopt);

    // Changes a product and queues an `update` entry with the whole record. Stock is not
    // changed here (see StockAdjustments). Without `imageUrl` the stored address stays;
    // an empty inner value clears it.
    Product update(const QString& businessId, const QString& productId, const ProductChanges& changes,
        const RecordingContext& context, const std::optional<std::optional<QString>>& imageUrl = std::nullopt);

    // Deletes a product that is no set's part, has no stock movements other than its
    // opening stock and was never sold, with those movements, its branch rows and its
    // device photo; queues `delete`. A cloud shop calls it after the cloud deleted the
    // product too: the cloud may not know the product yet (and then answers that it is
    // gone), so the device's own rules decide either way.
    void remove(const QString& businessId, const QString& productId, const RecordingContext& context);

    // Throws the refusal remove() would give, changing nothing.
    void checkRemovable(const QString& businessId, const QString& productId) const;

    // A stored product of the business by SKU compared trimmed and ignoring case, other
    // than `exceptId`: the product form's uniqueness check.
    std::optional<QString> skuTakenBy(const QString& businessId, const QString& sku, const QString& exceptId) const;

private:
    void checkRemovable(
        const LocalDatabase::Reader& reader, const QString& businessId, const QString& productId) const;
    SetRuleLookup setRuleLookup(LocalDatabase::Tx& tx) const;
    std::optional<Product> setContaining(
        const LocalDatabase::Reader& reader, const QString& businessId, const QString& productId) const;
    void record(const QString& businessId, const RecordingContext& context, const QString& action,
        const QString& summary) const;

    LocalDatabase& m_db;
    Options m_options;
};

} // namespace vq::catalogue
