// The stock change rule on a real device database: pieces, sets, checks before writes,
// branch rows, and atomicity inside a caller's transaction.

#include "StockChange.h"
#include "CatalogueFixture.h"
#include "UserError.h"

using namespace vq;
using namespace vq::catalogue;

namespace {

const QString kMovementId = QStringLiteral("6f1c8a52-93d4-4e1b-a7c3-0000000000a0");

// Fixture over the device catalogue database. Its helpers build a change for business "b1" by user
// "u1" and run it in a transaction of its own. They also turn a UserError into its sentence, so
// tests compare refusals as text.
class StockChangeRule : public test::CatalogueDb {
protected:
    // Builds a change with the fixture's defaults. The quantity is parsed from text by dec, so
    // "-2" reaches the rule as a negative decimal. The unit is left at its default, which for a
    // carton product counts cartons: see the first test, where 2 cartons of 12 add 24 pieces.
    StockChange change(
        const QString& productId, const char* quantity, StockDirection direction, const char* type = "adjustment")
    {
        StockChange c;
        c.businessId = QStringLiteral("b1");
        c.productId = productId;
        c.quantity = dec(quantity);
        c.direction = direction;
        // Every change starts with the same id. A test that applies a second change clears
        // movementId first rather than store this id again.
        c.movementId = kMovementId;
        c.movement.type = QString::fromUtf8(type);
        c.movement.createdById = QStringLiteral("u1");
        return c;
    }

    StockChangeResult apply(const StockChange& c)
    {
        // One applyStockChange per transaction, so a throw inside it undoes whatever the rule had
        // written before refusing.
        return db->transaction([&](LocalDatabase::Tx& tx) { return applyStockChange(tx, c); });
    }

    // Returns the UserError's sentence, or "(no refusal)" when the change goes through, so an
    // unexpected success shows up as a plain string mismatch. Exceptions of other types are not
    // caught here.
    QString refusal(const StockChange& c)
    {
        try {
            apply(c);
        } catch (const UserError& error) {
            return error.sentence();
        }
        return QStringLiteral("(no refusal)");
    }

    // S is made of 2 A and 1 B, and is created with no stock argument. Later assertions expect S's
    // own stock to stay at "0" while its parts move.
    void putSet()
    {
        put(product("A", "Adapter", "7"));
        put(product("B", "USB cable", "2"));
        Product set = product("S", "Charger set");
        set.setParts = { { "A", 2 }, { "B", 1 } };
        put(set);
    }
};

} // namespace

// Stock is 3 cartons' worth of pieces with 12 per case. Restocking 2 cartons adds 2 × 12 = 24,
// giving 27. The single movement row records "24", the requested type and the caller's id, and the
// result returns that same row.
TEST_F(StockChangeRule, RestockingCartonsAddsTheirPieces)
{
    Product p = product("P", "Milo", "3");
    p.unit = Unit::Carton;
    p.unitsPerCase = 12;
    put(p);
    const StockChangeResult result = apply(change("P", "2", StockDirection::Increase, "restock"));

    EXPECT_EQ(stockOf("P"), QStringLiteral("27"));
    const auto rows = movements();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("quantityChange").toString(), QStringLiteral("24"));
    EXPECT_EQ(rows[0].value("type").toString(), QStringLiteral("restock"));
    EXPECT_EQ(rows[0].value("id").toString(), kMovementId);
    EXPECT_EQ(result.movement, rows[0]);
}

TEST_F(StockChangeRule, AQuantityInPiecesIsTakenAsIs)
{
    Product p = product("P", "Milo", "30");
    p.unit = Unit::Carton;
    p.unitsPerCase = 12;
    put(p);
    StockChange c = change("P", "5", StockDirection::Decrease);
    // Pieces skips the case multiplication, so the stock goes 30 − 5 = 25, not 30 − 60.
    c.unit = QuantityUnit::Pieces;
    apply(c);
    EXPECT_EQ(stockOf("P"), QStringLiteral("25"));
}

// Both refusals happen with nothing written: stock stays 3 and no movement row exists. The
// sentence comes from the change's messages. The default speaks of an adjustment, while
// StockMessages::forSale names the product.
TEST_F(StockChangeRule, RefusesToGoBelowZeroAndWritesNothing)
{
    put(product("P", "Milo", "3"));
    EXPECT_EQ(refusal(change("P", "5", StockDirection::Decrease, "damage")),
        QStringLiteral("This adjustment would take stock below zero"));
    StockChange sale = change("P", "5", StockDirection::Decrease, "sale");
    sale.messages = StockMessages::forSale();
    EXPECT_EQ(refusal(sale), QStringLiteral("Not enough stock for \"Milo\""));
    EXPECT_EQ(stockOf("P"), QStringLiteral("3"));
    EXPECT_TRUE(movements().isEmpty());
    // Taking exactly what is there is fine.
    apply(change("P", "3", StockDirection::Decrease));
    EXPECT_EQ(stockOf("P"), QStringLiteral("0"));
}

// Decreasing one S takes 2 from A (7 → 5) and 1 from B (2 → 1). Each part gets its own movement
// row. The first part keeps the caller's id and the next gets a different id, expected here with
// only the last character changed. The result returned to the caller stays on S with −1.
TEST_F(StockChangeRule, ASetMovesItsPartsUnderDerivedIds)
{
    putSet();
    const StockChangeResult result = apply(change("S", "1", StockDirection::Decrease, "damage"));

    EXPECT_EQ(stockOf("A"), QStringLiteral("5"));
    EXPECT_EQ(stockOf("B"), QStringLiteral("1"));
    EXPECT_EQ(stockOf("S"), QStringLiteral("0"));
    // Rows are keyed by product, so the order in which movements() lists them does not matter.
    QHash<QString, QJsonObject> byProduct;
    for (const QJsonObject& row : movements())
        byProduct.insert(row.value("productId").toString(), row);
    ASSERT_EQ(byProduct.size(), 2);
    EXPECT_EQ(byProduct["A"].value("quantityChange").toString(), QStringLiteral("-2"));
    EXPECT_EQ(byProduct["A"].value("id").toString(), kMovementId);
    EXPECT_EQ(byProduct["B"].value("quantityChange").toString(), QStringLiteral("-1"));
    EXPECT_EQ(byProduct["B"].value("id").toString(), QStringLiteral("6f1c8a52-93d4-4e1b-a7c3-0000000000a1"));
    // What travels to the cloud is the set with the whole change.
    EXPECT_EQ(result.movement.value("productId").toString(), QStringLiteral("S"));
    EXPECT_EQ(result.movement.value("quantityChange").toString(), QStringLiteral("-1"));
    EXPECT_EQ(result.movement.value("id").toString(), kMovementId);
}

// 3 sets need 6 of A (7 held) and 3 of B (2 held). The sentence names the part that is short, not
// the set.
TEST_F(StockChangeRule, ASetRefusalNamesTheShortPartAndLeavesEveryPartAlone)
{
    putSet();
    // A has 7 (enough for 3 sets), B has 2: the third set fails on B after A was checked.
    EXPECT_EQ(
        refusal(change("S", "3", StockDirection::Decrease)), QStringLiteral("This would take USB cable below zero"));
    // Neither part moved and no row exists, although A alone could have covered the change.
    EXPECT_EQ(stockOf("A"), QStringLiteral("7"));
    EXPECT_EQ(stockOf("B"), QStringLiteral("2"));
    EXPECT_TRUE(movements().isEmpty());
}

// The part "gone" is never stored on the device. The refusal names the set, and A, though present,
// is not restocked.
TEST_F(StockChangeRule, ASetWhosePartIsNotOnTheDeviceIsRefused)
{
    put(product("A", "Adapter", "7"));
    Product set = product("S", "Charger set");
    set.setParts = { { "A", 1 }, { "gone", 1 } };
    put(set);
    EXPECT_EQ(refusal(change("S", "1", StockDirection::Increase, "restock")),
        QStringLiteral("A part of \"Charger set\" is not on this device yet"));
    EXPECT_EQ(stockOf("A"), QStringLiteral("7"));
}

// No product "nope" exists, and the default messages supply the availability sentence.
TEST_F(StockChangeRule, AMissingProductIsRefusedWithTheCallersSentence)
{
    EXPECT_EQ(refusal(change("nope", "1", StockDirection::Increase)),
        QStringLiteral("This product isn't available on this device yet"));
}

// The product holds 10 but branch "main" holds 1. Taking 2 is refused on the branch count alone,
// and neither count moves. Taking 1 then lowers both: the product goes 10 → 9 and the branch goes
// 1 → 0.
TEST_F(StockChangeRule, ABranchRowIsCheckedAndChangedOnlyWhereItExists)
{
    put(product("P", "Milo", "10"));
    putBranchRow("main", "P", "1");
    StockChange c = change("P", "2", StockDirection::Decrease);
    c.stockBranchId = QStringLiteral("main");
    EXPECT_EQ(refusal(c), QStringLiteral("This branch does not have enough stock for that"));
    EXPECT_EQ(stockOf("P"), QStringLiteral("10"));
    EXPECT_EQ(branchStockOf("main", "P"), QStringLiteral("1"));

    c.quantity = dec("1");
    apply(c);
    EXPECT_EQ(stockOf("P"), QStringLiteral("9"));
    EXPECT_EQ(branchStockOf("main", "P"), QStringLiteral("0"));

    // A branch without a row for this product is neither checked nor given one.
    c.stockBranchId = QStringLiteral("east");
    // Cleared so this movement does not store kMovementId a second time; the previous apply
    // already used it.
    c.movementId.clear();
    apply(c);
    EXPECT_EQ(stockOf("P"), QStringLiteral("8"));
    EXPECT_EQ(branchStockOf("east", "P"), QStringLiteral("(none)"));
}

// The "main" row belongs to business b2, while the change is for b1. Taking 2 from a row holding 0
// would be refused if the row were matched. Instead the change goes through and the row stays "0",
// so branch rows are matched by business too.
TEST_F(StockChangeRule, AnotherBusinessesBranchRowIsNotTouched)
{
    put(product("P", "Milo", "10"));
    db->transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::BranchStock,
            QJsonObject {
                { "branchId", "main" }, { "productId", "P" }, { "businessId", "b2" }, { "quantityInStock", "0" } });
    });
    StockChange c = change("P", "2", StockDirection::Decrease);
    c.stockBranchId = QStringLiteral("main");
    apply(c);
    EXPECT_EQ(branchStockOf("main", "P"), QStringLiteral("0"));
}

// Threshold 8, stock 10. With Keep, 10 → 7 leaves the flag false even though 7 is under 8. With
// Recompute, 7 → 4 sets it true.
TEST_F(StockChangeRule, SalesKeepTheLowStockFlagAdjustmentsRecomputeIt)
{
    Product p = product("P", "Milo", "10");
    p.lowStockThreshold = dec("8");
    put(p);
    StockChange sale = change("P", "3", StockDirection::Decrease, "sale");
    sale.lowStock = LowStockFlag::Keep;
    apply(sale);
    EXPECT_FALSE(stored("P").isLowStock);
    sale.lowStock = LowStockFlag::Recompute;
    sale.movementId.clear();
    apply(sale);
    EXPECT_TRUE(stored("P").isLowStock);
}

// The same expiry and batch are offered under three types. The adjustment returns both as null,
// the restock returns the expiry, and the damage returns the batch.
TEST_F(StockChangeRule, OnlyRestocksKeepAnExpiryAndOnlyDamageABatch)
{
    put(product("P", "Milo", "10"));
    StockChange c = change("P", "1", StockDirection::Increase, "adjustment");
    c.movement.expiresOn = QStringLiteral("2027-01-01");
    c.movement.batchId = QStringLiteral("m0");
    const QJsonObject adjustment = apply(c).movement;
    EXPECT_TRUE(adjustment.value("expiresOn").isNull());
    EXPECT_TRUE(adjustment.value("batchId").isNull());

    c.movementId.clear();
    c.movement.type = QStringLiteral("restock");
    EXPECT_EQ(apply(c).movement.value("expiresOn").toString(), QStringLiteral("2027-01-01"));
    c.movementId.clear();
    c.movement.type = QStringLiteral("damage");
    c.direction = StockDirection::Decrease;
    EXPECT_EQ(apply(c).movement.value("batchId").toString(), QStringLiteral("m0"));
}

// Both sales run in one caller-owned transaction. The second asks for 2 of Q, which holds 1, so it
// throws. The whole transaction is then undone: P is back at 10 and the first sale's movement is
// gone. So applyStockChange does not commit its writes on its own.
TEST_F(StockChangeRule, ALaterFailureInTheCallersTransactionUndoesEveryEarlierChange)
{
    put(product("P", "Milo", "10"));
    put(product("Q", "Sugar", "1"));
    // Two lines of one sale: the second is short, so the first must not stay taken.
    EXPECT_THROW(db->transaction([&](LocalDatabase::Tx& tx) {
        StockChange first = change("P", "4", StockDirection::Decrease, "sale");
        applyStockChange(tx, first);
        StockChange second = change("Q", "2", StockDirection::Decrease, "sale");
        // Cleared so the second line's movement does not collide with the first line's stored
        // kMovementId.
        second.movementId.clear();
        second.messages = StockMessages::forSale();
        applyStockChange(tx, second);
    }),
        UserError);
    EXPECT_EQ(stockOf("P"), QStringLiteral("10"));
    EXPECT_TRUE(movements().isEmpty());
}

// A negative quantity is refused even with direction Increase, rather than being turned into a
// decrease.
TEST_F(StockChangeRule, ANegativeQuantityIsRefused)
{
    put(product("P", "Milo", "10"));
    EXPECT_EQ(refusal(change("P", "-2", StockDirection::Increase)),
        QStringLiteral("A stock change cannot have a quantity below zero"));
    EXPECT_EQ(stockOf("P"), QStringLiteral("10"));
}
