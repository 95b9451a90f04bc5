#pragma once

// The stock change rule: the one way stock changes on the device. Sales, voids and
// returns, stock-page adjustments, stock counts and expiry write-offs all call
// applyStockChange, so the product's quantity, the branch's quantity and the movement
// log always agree.
//
// What it does, inside the transaction it is given:
//   1. converts the quantity to pieces (the product's unit, or pieces) and signs it;
//   2. makes one movement id (or takes the caller's) and spreads a set's change over its
//      parts, each part under a derived id;
//   3. checks every resulting change before writing anything: no product may go below
//      zero, nor an existing branch stock row of the given branch (a branch without a
//      row for that product is neither checked nor created);
//   4. writes each product's new quantity (and, when asked, its low-stock flag), adds the
//      change to the branch row, and adds one movement row per changed product.
// The caller then queues its own outbox entry in the same transaction (a sale's
// `sale`/`create`, an adjustment's `stockMovement`/`create`).
//
// A refusal throws vq::UserError with the caller's sentence; since nothing was written
// before the checks, rolling back the caller's transaction leaves no trace.
//
// Usage inside a caller's transaction (the till's completeSale):
//
//   db.transaction([&](LocalDatabase::Tx& tx) {
//       for (const Line& line : lines) {
//           StockChange change;
//           change.businessId = businessId;
//           change.productId = line.productId;
//           change.quantity = line.quantity;               // in the product's unit
//           change.direction = StockDirection::Decrease;
//           change.stockBranchId = activeBranchId;         // the branch row to take from
//           change.movementId = line.stockMovementId;      // kept on the sale item
//           change.movement.type = QStringLiteral("sale");
//           change.movement.createdById = cashierId;       // movement.branchId stays empty
//           change.messages = StockMessages::forSale();
//           applyStockChange(tx, change);
//       }
//       tx.put(Table::Sales, sale); ...; queueOutboxEntry(tx, "sale", ...);
//   });

#include "Decimal.h"
#include "LocalDatabase.h"
#include "Product.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vq::catalogue {

enum class StockDirection { Increase, Decrease };
// The unit a quantity is given in: the product's own selling unit, or pieces.
enum class QuantityUnit { ProductUnit, Pieces };
enum class LowStockFlag { Recompute, Keep };

// The sentences a refusal uses; each caller words them for its own screen.
struct StockMessages {
    // The product named in the change is not on this device.
    QString missingProduct;
    // `product` would go below zero. `partOfSet` is true when it is a part of the set
    // being changed rather than the product named in the change.
    std::function<QString(const Product& product, bool partOfSet)> belowZero;
    // The branch row of `product` would go below zero.
    std::function<QString(const Product& product, bool partOfSet)> branchBelowZero;

    // "This adjustment would take stock below zero", "This would take {part} below zero",
    // "This branch does not have enough stock for that".
    static StockMessages forAdjustment();
    // `Not enough stock for "{name}"` and `Not enough stock for "{name}" at this branch`,
    // naming the part that is short when a set is sold.
    static StockMessages forSale();
};

// The movement fields that do not come from the change itself.
struct MovementDetails {
    QString type; // restock, adjustment, damage, sale
    std::optional<QString> reason;
    QString createdById;
    QString createdAt; // empty: now
    std::optional<QString> branchId; // recorded on the movement (sales leave it empty)
    std::optional<QString> expiresOn; // restock only
    std::optional<QString> batchId; // damage only
};

struct StockChange {
    QString businessId;
    QString productId;
    Decimal quantity; // not negative
    QuantityUnit unit = QuantityUnit::ProductUnit;
    StockDirection direction = StockDirection::Decrease;
    // The branch whose stock row (when it has one for a changed product) is checked and
    // changed. Empty: no branch row is touched.
    std::optional<QString> stockBranchId;
    // Empty: a new id is made.
    QString movementId;
    MovementDetails movement;
    StockMessages messages = StockMessages::forAdjustment();
    // Adjustments refresh `isLowStock`; sales, voids and returns leave it to the next save.
    LowStockFlag lowStock = LowStockFlag::Recompute;
};

struct StockChangeResult {
    // The change as recorded for the product named in the change: for a set, the set
    // itself with the whole change (this is what travels to the cloud).
    QJsonObject movement;
    // The rows written to `stockMovements`: one per changed product (each part of a set).
    QList<QJsonObject> writtenMovements;
    // The products as written, in the order changed.
    QList<Product> changedProducts;
    // The signed change in pieces.
    Decimal pieces;
    // The product named in the change, as read before the change.
    Product product;
};

// Applies the rule inside the caller's transaction. Throws UserError on refusal (nothing
// written); DatabaseError on a storage failure (the caller's transaction rolls back).
StockChangeResult applyStockChange(
    LocalDatabase::Tx& tx, const StockChange& change, const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace vq::catalogue
