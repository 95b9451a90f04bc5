/*
 * Implements the stock change rule: applyStockChange reads the named product inside the caller's
 * transaction, converts and signs the quantity, and spreads it over a set's parts through
 * expandChange. It then checks every resulting product total and branch row before it writes
 * products, branch rows and movement rows. The products map is filled by the partExists callback
 * while expandChange runs, so the checks and writes reuse the parts it read. StockMessages gives
 * the sentence a refusal throws, with one preset worded for the stock page and one for the till.
 * Change notes for the written products go out last.
 */
#include "StockChange.h"

#include "DeviceRecords.h"
#include "ProductRules.h"
#include "UserError.h"

#include <QJsonArray>
#include <QMap>

namespace vq::catalogue {

// The stock page's wording: a short part of a set is named, while the adjusted product itself gets
// a general sentence.
StockMessages StockMessages::forAdjustment()
{
    StockMessages m;
    m.missingProduct = QStringLiteral("This product isn't available on this device yet");
    m.belowZero = [](const Product& product, bool partOfSet) {
        return partOfSet ? QStringLiteral("This would take %1 below zero").arg(product.name)
                         : QStringLiteral("This adjustment would take stock below zero");
    };
    // The branch sentence uses neither the product nor the set flag.
    m.branchBelowZero
        = [](const Product&, bool) { return QStringLiteral("This branch does not have enough stock for that"); };
    return m;
}

// The till's wording always names the product that is short, so selling a set tells the cashier
// which part is missing.
StockMessages StockMessages::forSale()
{
    StockMessages m;
    m.missingProduct = QStringLiteral("This product isn't available on this device yet");
    m.belowZero
        = [](const Product& product, bool) { return QStringLiteral("Not enough stock for \"%1\"").arg(product.name); };
    m.branchBelowZero = [](const Product& product, bool) {
        return QStringLiteral("Not enough stock for \"%1\" at this branch").arg(product.name);
    };
    return m;
}

namespace {

    // Branch stock rows are keyed by the pair [branchId, productId], so one lookup finds one
    // product's row at one branch.
    QJsonValue branchKey(const QString& branchId, const QString& productId)
    {
        return QJsonArray { branchId, productId };
    }

} // namespace

StockChangeResult applyStockChange(LocalDatabase::Tx& tx, const StockChange& change, const QDateTime& now)
{
    // The sign comes from direction alone; a negative quantity is refused before anything is read
    // or written.
    if (change.quantity.isNegative())
        throw UserError(QStringLiteral("A stock change cannot have a quantity below zero"));

    const auto shop = tx.forBusiness(change.businessId);
    const auto stored = shop.get(Table::Products, change.productId);
    if (!stored)
        throw UserError(change.messages.missingProduct);
    const Product named = Product::fromJson(*stored);

    // 1. Pieces, signed.
    Decimal pieces
        = change.unit == QuantityUnit::Pieces ? change.quantity.rounded(2) : quantityToPieces(named, change.quantity);
    // Pieces given directly are only rounded to two places, while other quantities go through
    // quantityToPieces. The sign is applied after conversion, so a decrease that converts to 48
    // pieces becomes -48.
    if (change.direction == StockDirection::Decrease)
        pieces = -pieces;

    // 2. One movement id, spread over a set's parts.
    const QString movementId = change.movementId.isEmpty() ? newId() : change.movementId;
    QMap<QString, Product> products;
    products.insert(named.id, named);
    // Each product that expandChange asks about is read once and cached for the checks and writes.
    // A part missing on this device answers false and is not cached.
    const auto partExists = [&](const QString& id) {
        if (products.contains(id))
            return true;
        const auto part = shop.get(Table::Products, id);
        if (!part)
            return false;
        products.insert(id, Product::fromJson(*part));
        return true;
    };
    const QList<ExpandedChange> changes = expandChange(named, pieces, movementId, partExists);

    // 3. Every check before any write. Quantities accumulate per product so that a
    // product listed twice is checked against its total change.
    const bool isSet = named.isSet();
    QMap<QString, Decimal> newQuantity;
    QMap<QString, QJsonObject> branchRows;
    QMap<QString, Decimal> newBranchQuantity;
    for (const ExpandedChange& c : changes) {
        const Product& product = products[c.productId];
        // The running total starts from the stored quantity and carries earlier changes to the
        // same product. For example, stock 5 with two changes of -3 is refused on the second one,
        // at -1.
        const Decimal before = newQuantity.value(c.productId, product.quantityInStock);
        const Decimal after = before + c.pieces;
        if (after.isNegative())
            throw UserError(change.messages.belowZero(product, isSet));
        newQuantity.insert(c.productId, after);

        // Branch rows are only involved for a non-empty stockBranchId. A missing row, or a row of
        // another business, skips the branch check for this change, and such a row is never
        // created.
        if (change.stockBranchId && !change.stockBranchId->isEmpty()) {
            if (!branchRows.contains(c.productId)) {
                const auto row = tx.get(Table::BranchStock, branchKey(*change.stockBranchId, c.productId));
                if (!row || row->value("businessId").toString() != change.businessId)
                    continue;
                branchRows.insert(c.productId, *row);
            }
            // The same running total per product as above, kept against the branch row's stored
            // quantity.
            const Decimal rowBefore = newBranchQuantity.value(
                c.productId, decimalFromJson(branchRows[c.productId].value("quantityInStock")).value_or(Decimal()));
            const Decimal rowAfter = rowBefore + c.pieces;
            if (rowAfter.isNegative())
                throw UserError(change.messages.branchBelowZero(product, isSet));
            newBranchQuantity.insert(c.productId, rowAfter);
        }
    }

    // 4. The writes.
    StockChangeResult result;
    result.pieces = pieces;
    result.product = named;
    // All movement rows of one change share this createdAt: the caller's value, or now.
    const QString createdAt = change.movement.createdAt.isEmpty() ? isoTime(now) : change.movement.createdAt;
    // expiresOn is kept only on restocks and batchId only on damage. Other types write null
    // whatever the caller passed.
    const bool restock = change.movement.type == QLatin1String("restock");
    const bool damage = change.movement.type == QLatin1String("damage");
    const auto movementFor = [&](const QString& id, const QString& productId, const Decimal& quantity) {
        return QJsonObject {
            { "id", id },
            { "productId", productId },
            { "businessId", change.businessId },
            { "type", change.movement.type },
            { "quantityChange", quantityText(quantity) },
            { "reason", orNull(change.movement.reason) },
            { "createdById", change.movement.createdById },
            { "createdAt", createdAt },
            { "branchId", orNull(change.movement.branchId) },
            { "expiresOn", restock ? orNull(change.movement.expiresOn) : QJsonValue(QJsonValue::Null) },
            { "batchId", damage ? orNull(change.movement.batchId) : QJsonValue(QJsonValue::Null) },
        };
    };

    QStringList written;
    // A product listed more than once is written once, with its accumulated total. Each expanded
    // change still gets its own movement row.
    for (const ExpandedChange& c : changes) {
        if (!written.contains(c.productId)) {
            Product product = products[c.productId];
            product.quantityInStock = newQuantity[c.productId].normalized();
            // With Recompute, a set is never flagged as low on stock. With Keep, the flag is
            // written back as it was read.
            if (change.lowStock == LowStockFlag::Recompute)
                product.isLowStock
                    = product.isSet() ? false : computeIsLowStock(product.quantityInStock, product.lowStockThreshold);
            tx.put(Table::Products, product.toJson());
            result.changedProducts.append(product);
            written.append(c.productId);

            // Only rows that passed the branch check above are updated.
            if (branchRows.contains(c.productId)) {
                QJsonObject row = branchRows[c.productId];
                row.insert("quantityInStock", quantityText(newBranchQuantity[c.productId]));
                tx.put(Table::BranchStock, row);
            }
        }
        const QJsonObject movement = movementFor(c.movementId, c.productId, c.pieces);
        tx.put(Table::StockMovements, movement);
        result.writtenMovements.append(movement);
    }
    // For a set, the returned movement is built here: the set itself with the whole signed change
    // under the base id. For any other product it is the first written row.
    result.movement = isSet ? movementFor(movementId, named.id, pieces) : result.writtenMovements.constFirst();

    // Each written product is named once, after all the writes.
    ProductChangeNotes::notify(change.businessId, written);
    return result;
}

} // namespace vq::catalogue
