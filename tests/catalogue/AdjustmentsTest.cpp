// StockAdjustments: the Stock page's restocks, adjustments and damage, with their
// outbox entry and activity summary.

#include "ActivityRecorder.h"
#include "CatalogueFixture.h"
#include "StockAdjustments.h"
#include "UserError.h"

using namespace vq;
using namespace vq::catalogue;

namespace {

// Fixture that adds a StockAdjustments and an ActivityRecorder on the same database, so each test
// can check the stock, movements, outbox and activity summaries that one call to record leaves
// behind.
class Adjustments : public test::CatalogueDb {
protected:
    void SetUp() override
    {
        // The base opens the database first, and both objects below are built on *db, so this call
        // must come before them.
        CatalogueDb::SetUp();
        activity = std::make_unique<activity::ActivityRecorder>(*db);
        // The recorder goes in as a raw pointer. It stays alive because activity is declared
        // before adjustments, so the fixture destroys it after the StockAdjustments that uses it.
        adjustments = std::make_unique<StockAdjustments>(*db, activity.get());
    }

    // Sets only the four fields every case needs. The type text is passed through unchecked, so a
    // test can give a type the code refuses. The quantity goes through dec, so "2" becomes a
    // Decimal.
    AdjustmentInput input(const QString& productId, const char* type, const char* quantity, StockDirection direction)
    {
        AdjustmentInput in;
        in.productId = productId;
        in.type = QString::fromUtf8(type);
        in.quantity = dec(quantity);
        in.direction = direction;
        return in;
    }

    // Records for business b1 as user u1 and returns the UserError's sentence. It returns the
    // marker "(no refusal)" when record finishes normally. Any other exception escapes and fails
    // the test.
    QString refusal(const AdjustmentInput& in)
    {
        try {
            adjustments->record("b1", "u1", in);
        } catch (const UserError& error) {
            return error.sentence();
        }
        return QStringLiteral("(no refusal)");
    }

    QStringList summaries()
    {
        QStringList out;
        // Each row is put at the front, so the list comes out in the reverse of the order query
        // returns.
        for (const QJsonObject& row : activity->query({ QStringLiteral("b1") }))
            out.prepend(row.value("summary").toString());
        return out;
    }

    std::unique_ptr<activity::ActivityRecorder> activity;
    std::unique_ptr<StockAdjustments> adjustments;
};

} // namespace

// Twelve pieces to a carton, so a restock of 2 is stored as 2 × 12 = 24 pieces. The product starts
// flagged low with threshold 6, and 24 is above 6, so the flag is cleared.
TEST_F(Adjustments, ARestockOfCartonsIsRecordedInPiecesAndQueued)
{
    Product p = product("P", "Milo", "0");
    p.unit = Unit::Carton;
    p.unitsPerCase = 12;
    p.lowStockThreshold = dec("6");
    p.isLowStock = true;
    put(p);
    AdjustmentInput in = input("P", "restock", "2", StockDirection::Increase);
    in.expiresOn = QStringLiteral("2027-06-30");
    in.branchId = QStringLiteral("main");
    in.reason = QStringLiteral("Delivery from Kumasi");
    // The returned movement must equal the outbox payload field for field, and its id must be the
    // entry's entityId.
    const QJsonObject movement = adjustments->record("b1", "u1", in);

    EXPECT_EQ(movement.value("quantityChange").toString(), QStringLiteral("24"));
    EXPECT_EQ(movement.value("expiresOn").toString(), QStringLiteral("2027-06-30"));
    EXPECT_EQ(movement.value("branchId").toString(), QStringLiteral("main"));
    EXPECT_EQ(stockOf("P"), QStringLiteral("24"));
    EXPECT_FALSE(stored("P").isLowStock);
    const auto entries = outbox();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("entity").toString(), QStringLiteral("stockMovement"));
    EXPECT_EQ(entries[0].value("operation").toString(), QStringLiteral("create"));
    EXPECT_EQ(entries[0].value("entityId").toString(), movement.value("id").toString());
    EXPECT_EQ(entries[0].value("payload").toObject(), movement);
    // The summary names the 24 pieces, not the 2 cartons entered, and the reason follows after a
    // colon.
    EXPECT_EQ(summaries(), QStringList { "Added 24 to Milo (restock): Delivery from Kumasi" });
}

// Damaging 5 of a stock of 3 would leave −2. The refusal is a UserError sentence, not a partial
// write.
TEST_F(Adjustments, DamageBeyondTheStockIsRefusedWithNothingWritten)
{
    put(product("P", "Milo", "3"));
    EXPECT_EQ(refusal(input("P", "damage", "5", StockDirection::Decrease)),
        QStringLiteral("This adjustment would take stock below zero"));
    // Stock, movements, outbox and activity all stay untouched, so the check must run before
    // anything is written.
    EXPECT_EQ(stockOf("P"), QStringLiteral("3"));
    EXPECT_TRUE(movements().isEmpty());
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(summaries().isEmpty());
}

// Damaging 1 set takes 2 off the first part (7 → 5) and 1 off the second (2 → 1). That writes one
// movement per part, while the outbox gets a single entry for the set itself.
TEST_F(Adjustments, DamageOfASetMovesThePartsAndQueuesTheSet)
{
    put(product("A", "Adapter", "7"));
    put(product("B", "Cable", "2"));
    Product set = product("S", "Charger set");
    set.setParts = { { "A", 2 }, { "B", 1 } };
    put(set);
    AdjustmentInput in = input("S", "damage", "1", StockDirection::Decrease);
    // The padding spaces are trimmed: the summary ends in "dropped" with no spaces.
    in.reason = QStringLiteral("  dropped  ");
    const QJsonObject movement = adjustments->record("b1", "u1", in);

    EXPECT_EQ(movements().size(), 2);
    EXPECT_EQ(stockOf("A"), QStringLiteral("5"));
    EXPECT_EQ(stockOf("B"), QStringLiteral("1"));
    const auto entries = outbox();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("payload").toObject().value("productId").toString(), QStringLiteral("S"));
    EXPECT_EQ(movement.value("quantityChange").toString(), QStringLiteral("-1"));
    EXPECT_EQ(summaries(), QStringList { "Took 1 off Charger set (damage): dropped" });
}

// Each case must fail with its own sentence. After all of them, no movement or outbox entry may
// exist.
TEST_F(Adjustments, BadInputIsRefusedBeforeAnyWrite)
{
    put(product("P", "Milo", "3"));
    struct Case {
        const char* label;
        AdjustmentInput in;
        const char* message;
    };
    AdjustmentInput longReason = input("P", "adjustment", "1", StockDirection::Decrease);
    // 256 characters is one past the limit. The accepted case with 255 comes at the end.
    longReason.reason = QString(256, u'r');
    AdjustmentInput badDate = input("P", "restock", "1", StockDirection::Increase);
    // Well-formed as year-month-day, but not a day the calendar has, so the format alone isn't
    // enough to pass.
    badDate.expiresOn = QStringLiteral("2027-02-30");
    const Case cases[] = {
        { "zero", input("P", "restock", "0", StockDirection::Increase), "Enter a quantity above 0." },
        { "negative", input("P", "restock", "-2", StockDirection::Increase), "Enter a quantity above 0." },
        { "unknown type", input("P", "sale", "1", StockDirection::Decrease), "Choose Restock, Adjustment or Damage." },
        { "long reason", longReason, "A reason is at most 255 characters." },
        { "not a day", badDate, "Enter the expiry date as a day, for example 2026-12-31." },
        { "missing product", input("gone", "restock", "1", StockDirection::Increase),
            "This product isn't available on this device yet" },
    };
    // The label is streamed into the failure message, so a mismatch names its case.
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.in), QString::fromUtf8(c.message)) << c.label;
    EXPECT_TRUE(movements().isEmpty());
    EXPECT_TRUE(outbox().isEmpty());

    // The limit is inclusive: a reason of exactly 255 characters is accepted and the adjustment is
    // recorded.
    AdjustmentInput atLimit = input("P", "adjustment", "1", StockDirection::Decrease);
    atLimit.reason = QString(255, u'r');
    EXPECT_EQ(refusal(atLimit), QStringLiteral("(no refusal)"));
}

// The shop holds 10 but the branch row holds 1. When a branchId is given, the branch row is
// checked too, so taking 2 is refused.
TEST_F(Adjustments, ABranchRowShortOfStockRefusesEvenWhenTheShopHasEnough)
{
    put(product("P", "Milo", "10"));
    putBranchRow("main", "P", "1");
    AdjustmentInput in = input("P", "adjustment", "2", StockDirection::Decrease);
    in.branchId = QStringLiteral("main");
    EXPECT_EQ(refusal(in), QStringLiteral("This branch does not have enough stock for that"));
    // The shop's total is unchanged by the refused branch adjustment.
    EXPECT_EQ(stockOf("P"), QStringLiteral("10"));
}

// The sign picks the wording, "Took … off" for negative and "Added … to" otherwise, and the amount
// is shown without its sign. A reason that is only spaces, or no reason at all, drops the ":
// reason" tail.
TEST(AdjustmentSummary, NamesTheAmountWithoutItsSign)
{
    // A plain TEST has no fixture, so it builds its own Decimal helper.
    const auto dec = [](const char* t) { return Decimal::fromString(std::string_view(t)); };
    EXPECT_EQ(StockAdjustments::summary(dec("-3"), "Milo", "damage", QStringLiteral("damaged")),
        QStringLiteral("Took 3 off Milo (damage): damaged"));
    EXPECT_EQ(StockAdjustments::summary(dec("2.5"), "Rice", "adjustment", QStringLiteral("   ")),
        QStringLiteral("Added 2.5 to Rice (adjustment)"));
    EXPECT_EQ(StockAdjustments::summary(dec("-1"), "Rice", "adjustment", std::nullopt),
        QStringLiteral("Took 1 off Rice (adjustment)"));
}
