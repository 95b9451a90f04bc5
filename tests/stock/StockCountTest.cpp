// Stock counts on a real device database: what a count shows, what it keeps between
// visits, and what applying it writes, including a refusal half way and sales made
// between counting a shelf and applying the count.

#include "StockCount.h"
#include "StockCountPage.h"
#include "StockFixture.h"

#include <QJsonArray>

using namespace vq;
using namespace vq::stock;

namespace {

// ---- The rules of one row ------------------------------------------------------------------

struct RowCase {
    // Each case is a product row and a typed count, with the difference and money worth the rules
    // should give; name becomes the test's name through the generator at the end of the
    // instantiation.
    const char* name;
    catalogue::Unit unit;
    // Units per case matters for carton rows: the cases expect the carton cost to be split across
    // it, so a carton at 60.00 with 12 per case is worth 5.00 a piece.
    std::optional<int> perCase;
    const char* cost;
    const char* expected;
    const char* counted;
    const char* difference; // "" when the count is not valid
    // Worth is the difference at the row's piece cost, signed like the difference and rounded to
    // money.
    const char* worth;
};

class CountRowRules : public ::testing::TestWithParam<RowCase> { };

TEST_P(CountRowRules, DifferenceAndWorth)
{
    const RowCase& c = GetParam();
    CountRow row;
    row.unit = c.unit;
    row.unitsPerCase = c.perCase;
    row.costPrice = Decimal::fromString(std::string_view(c.cost));
    row.expected = Decimal::fromString(std::string_view(c.expected));
    // The entry keeps the typed text with the figure the row expected when it was typed;
    // difference works from the entry alone, so 18 counted against 24 gives -6.
    const CountEntry entry { QString::fromLatin1(c.counted), row.expected };
    const auto diff = difference(entry);
    // An empty expected difference marks a count the rules must reject; such a count gets no
    // difference and must not raise the counted number either.
    if (*c.difference == '\0') {
        EXPECT_FALSE(diff.has_value());
        // The sheet is keyed by product id and summarise matches rows to entries by it, so the row
        // takes the same id as the sheet's key.
        CountSheet sheet { { QStringLiteral("p"), entry } };
        row.productId = QStringLiteral("p");
        EXPECT_EQ(summarise({ row }, sheet).counted, 0) << "an invalid count is not counted";
        return;
    }
    ASSERT_TRUE(diff.has_value());
    EXPECT_EQ(diff->toShortString(), QString::fromLatin1(c.difference));
    // Worth goes through roundMoney before it is compared, so cases state money with two decimals:
    // PieceExtra is 2.5 at 2.50, giving 6.25.
    EXPECT_EQ(worthOf(row, *diff).roundMoney().toString(), QString::fromLatin1(c.worth));
}

// The valid cases cover a short carton, a part-piece surplus, a carton without a case size priced
// at the whole carton cost (-2 at 60.00 is -120.00) and an exact count; the rest expect three
// decimals, ten digits, a negative number and a word to be rejected, while 12.5 is accepted.
INSTANTIATE_TEST_SUITE_P(Rows, CountRowRules,
    ::testing::Values(
        RowCase { "CartonShort", catalogue::Unit::Carton, 12, "60.00", "24", "18", "-6", "-30.00" },
        RowCase { "PieceExtra", catalogue::Unit::Piece, std::nullopt, "2.50", "10", "12.5", "2.5", "6.25" },
        RowCase { "CartonWithoutCase", catalogue::Unit::Carton, std::nullopt, "60.00", "5", "3", "-2", "-120.00" },
        RowCase { "Exact", catalogue::Unit::Piece, std::nullopt, "4.00", "7", "7", "0", "0.00" },
        RowCase { "ThreeDecimals", catalogue::Unit::Piece, std::nullopt, "4.00", "7", "6.125", "", "" },
        RowCase { "TenDigits", catalogue::Unit::Piece, std::nullopt, "4.00", "7", "1234567890", "", "" },
        RowCase { "Negative", catalogue::Unit::Piece, std::nullopt, "4.00", "7", "-1", "", "" },
        RowCase { "Word", catalogue::Unit::Piece, std::nullopt, "4.00", "7", "ten", "", "" }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The page ---------------------------------------------------------------------------------

class StockCount : public test::StockWorld {
protected:
    void SetUp() override
    {
        // Base setup first, so the database and services exist before products are put.
        StockWorld::SetUp();
        // The third argument is the stock the page expects: Milo 24, rice 10, soap 6; the worth
        // checks below imply a piece cost of 5.00 for Milo.
        auto milo = product(QStringLiteral("p-milo"), QStringLiteral("Milo 400g"), "24");
        milo.barcode = QStringLiteral("6001234567890");
        milo.sku = QStringLiteral("MILO-400");
        put(milo);
        put(product(QStringLiteral("p-rice"), QStringLiteral("Rice 5kg"), "10"));
        put(product(QStringLiteral("p-soap"), QStringLiteral("Key soap"), "6"));
        // A set made from one Milo and given no stock; the list test expects sets to be left out
        // of the page and of its product count.
        auto set = product(QStringLiteral("p-set"), QStringLiteral("Breakfast set"));
        set.setParts = { { QStringLiteral("p-milo"), 1 } };
        put(set);
    }

    // Each call builds a fresh page on the shared environment, so a second page shows only what
    // the first left in the database and the key-value store.
    std::unique_ptr<StockCountPage> openPage() { return std::make_unique<StockCountPage>(env); }

    // Applies and waits until the page has gone through every product.
    void apply(StockCountPage& page)
    {
        // Applying only goes ahead through the confirmation; a failed assertion here returns from
        // this helper only, not from the calling test, as any fatal GoogleTest assertion does in a
        // void function.
        page.askToApply();
        ASSERT_TRUE(page.confirmOpen());
        page.confirmApply();
        // Applying carries on past confirmApply, so the event loop is turned until the page
        // reports it is done, within the default limit.
        ASSERT_TRUE(test::waitUntil([&] { return !page.applying(); }));
    }

    QStringList shownNames(const StockCountPage& page) const
    {
        QStringList names;
        // Names in the order the page's rows show them, after its search and filter.
        for (int i = 0; i < page.rowCount(); ++i)
            names << page.data(page.index(i), StockCountPage::NameRole).toString();
        return names;
    }

    QString shown(const StockCountPage& page, const QString& name, int role) const
    {
        for (int i = 0; i < page.rowCount(); ++i)
            if (page.data(page.index(i), StockCountPage::NameRole).toString() == name)
                return page.data(page.index(i), role).toString();
        // A row hidden by search or filter yields this marker, which no expected value equals, so
        // a missing row fails the comparison instead of matching an empty string.
        return QStringLiteral("(not shown)");
    }

    QList<QJsonObject> countMovements() const
    {
        QList<QJsonObject> found;
        // Keeps only movements with the reason the confirmation names for count adjustments, so
        // tests count just those.
        for (const QJsonObject& m : movements())
            if (m.value("reason").toString() == QLatin1String("Stock count"))
                found << m;
        return found;
    }
};

TEST_F(StockCount, ListsProductsButNotSetsByNameAndSearchesNameSkuAndWholeBarcode)
{
    auto page = openPage();
    // Rows come sorted by name, and the set from SetUp is not among them.
    EXPECT_EQ(shownNames(*page), (QStringList { "Key soap", "Milo 400g", "Rice 5kg" }));
    EXPECT_EQ(page->introText(),
        QStringLiteral("Count what is on the shelf, then put the stock right in one go. Your count is kept on this "
                       "device until you apply it."));

    const struct {
        const char* search;
        QStringList names;
    } searches[] = {
        { "milo", { "Milo 400g" } },
        { "6001234567890", { "Milo 400g" } }, // the barcode, though the name lacks it
        { "600123", {} }, // part of a barcode is not a match
        { "milo-4", { "Milo 400g" } },
        { "  RICE ", { "Rice 5kg" } },
        { "bread", {} },
    };
    // Each search replaces the one before on the same page; matching trims spaces and ignores
    // case, finds a SKU by part (milo-4 finds MILO-400) but a barcode only whole.
    for (const auto& s : searches) {
        page->setSearch(QString::fromLatin1(s.search));
        EXPECT_EQ(shownNames(*page), s.names) << s.search;
    }
    // The status is read after the loop, so it reflects the last search, which matched nothing.
    EXPECT_EQ(page->statusText(), QStringLiteral("Nothing matches."));
}

TEST_F(StockCount, SummaryAndFiltersFollowWhatIsTyped)
{
    auto page = openPage();
    page->setCount(QStringLiteral("p-milo"), QStringLiteral("20"));
    page->setCount(QStringLiteral("p-rice"), QStringLiteral("10"));
    page->setCount(QStringLiteral("p-soap"), QStringLiteral("4.125")); // not a count
    // Only the two valid counts are counted and the set is not among the three products; only Milo
    // differs, 20 against 24, since rice was counted at its expected 10.
    EXPECT_EQ(page->countedNumber(), 2);
    EXPECT_EQ(page->productNumber(), 3);
    EXPECT_EQ(page->differentNumber(), 1);
    EXPECT_EQ(page->worthText(), QStringLiteral("\u2212\u20b520.00")); // -4 pieces at 5.00
    EXPECT_TRUE(page->worthNegative());
    EXPECT_EQ(shown(*page, "Milo 400g", StockCountPage::DifferenceRole), QStringLiteral("\u22124"));
    EXPECT_EQ(shown(*page, "Milo 400g", StockCountPage::DifferenceColourRole), QStringLiteral("#dc2626"));
    EXPECT_EQ(shown(*page, "Key soap", StockCountPage::DifferenceRole), QString());
    // An invalid count shows no difference and is flagged through InvalidRole, read back as the
    // text of a bool.
    EXPECT_EQ(shown(*page, "Key soap", StockCountPage::InvalidRole), QStringLiteral("true"));
    EXPECT_EQ(shown(*page, "Rice 5kg", StockCountPage::InvalidRole), QStringLiteral("false"));

    // Filter 1 keeps the counted rows, leaving out the invalid soap, and filter 2 keeps only those
    // that differ.
    page->setFilterIndex(1);
    EXPECT_EQ(shownNames(*page), (QStringList { "Milo 400g", "Rice 5kg" }));
    page->setFilterIndex(2);
    EXPECT_EQ(shownNames(*page), (QStringList { "Milo 400g" }));
    // Clearing the text removes the product from the sheet rather than keeping an empty entry,
    // leaving rice as the one count.
    page->setCount(QStringLiteral("p-milo"), QString());
    EXPECT_EQ(page->countedNumber(), 1);
    EXPECT_FALSE(page->sheet().contains(QStringLiteral("p-milo")));
}

TEST_F(StockCount, TheCountIsKeptPerBranchAcrossVisits)
{
    // A cloud shop reading br-main, with a different Milo row in each branch.
    openBranches({ "br-main", "br-2" }, "br-main");
    putBranchRow("br-main", "p-milo", "20");
    putBranchRow("br-2", "p-milo", "4");
    {
        auto page = openPage();
        EXPECT_EQ(shown(*page, "Milo 400g", StockCountPage::ExpectedRole), QStringLiteral("20"));
        EXPECT_EQ(shown(*page, "Rice 5kg", StockCountPage::ExpectedRole), QStringLiteral("0")) << "no row there";
        // The intro names the branch read, using the name openBranches wrote for it.
        EXPECT_EQ(page->introText().left(44), QStringLiteral("Count what is on the shelf at Branch br-main"));
        page->setCount(QStringLiteral("p-milo"), QStringLiteral("18"));
    }
    auto page = openPage();
    EXPECT_EQ(shown(*page, "Milo 400g", StockCountPage::CountedRole), QStringLiteral("18"));
    // Selecting another branch changes the open page in place: expected figures and the count come
    // from that branch.
    branch->select(QStringLiteral("br-2"));
    EXPECT_EQ(shown(*page, "Milo 400g", StockCountPage::ExpectedRole), QStringLiteral("4"));
    EXPECT_EQ(shown(*page, "Milo 400g", StockCountPage::CountedRole), QString()) << "br-2 has its own count";
    page->setCount(QStringLiteral("p-milo"), QStringLiteral("3"));
    branch->select(QStringLiteral("br-main"));
    EXPECT_EQ(shown(*page, "Milo 400g", StockCountPage::CountedRole), QStringLiteral("18"));
    // Counts are stored per business and branch; b1 is the business of every test session.
    EXPECT_TRUE(storage->get(QStringLiteral("vendorquill.stockCount.b1.br-2")).has_value());

    // Starting again drops only the stored count of the branch now read.
    page->startAgain();
    EXPECT_FALSE(storage->get(QStringLiteral("vendorquill.stockCount.b1.br-main")).has_value());
    EXPECT_TRUE(storage->get(QStringLiteral("vendorquill.stockCount.b1.br-2")).has_value());
}

TEST_F(StockCount, ApplyingPutsEachDifferenceRightAndClearsTheCount)
{
    auto page = openPage();
    // Milo is 4 short, rice 3 over and soap exact, so two products need an adjustment and soap
    // none.
    page->setCount(QStringLiteral("p-milo"), QStringLiteral("20"));
    page->setCount(QStringLiteral("p-rice"), QStringLiteral("13"));
    page->setCount(QStringLiteral("p-soap"), QStringLiteral("6"));
    page->askToApply();
    EXPECT_EQ(page->confirmText(),
        QStringLiteral("Put 2 products right to what you counted? Each gets an adjustment with \"Stock count\" as its "
                       "reason."));
    page->confirmApply();
    ASSERT_TRUE(test::waitUntil([&] { return !page->applying(); }));

    EXPECT_EQ(toastTexts().last(), QStringLiteral("Count applied: 2 products put right."));
    EXPECT_EQ(stockOf("p-milo"), QStringLiteral("20"));
    EXPECT_EQ(stockOf("p-rice"), QStringLiteral("13"));
    EXPECT_EQ(stockOf("p-soap"), QStringLiteral("6"));
    const auto written = countMovements();
    ASSERT_EQ(written.size(), 2);
    for (const QJsonObject& m : written)
        EXPECT_EQ(m.value("type").toString(), QStringLiteral("adjustment")) << test::show(m);
    // A full apply empties the count on the page and removes its stored key.
    EXPECT_EQ(page->countedNumber(), 0);
    EXPECT_FALSE(storage->get(CountStore::keyFor(page->place())).has_value());
}

TEST_F(StockCount, CountingEverythingAsExpectedHasNothingToPutRight)
{
    auto page = openPage();
    // Milo counted at its expected 24 gives no difference, so apply shows a message instead of the
    // confirmation and still clears the count.
    page->setCount(QStringLiteral("p-milo"), QStringLiteral("24"));
    page->askToApply();
    EXPECT_FALSE(page->confirmOpen());
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Every product counted matches. Nothing to put right."));
    EXPECT_EQ(page->countedNumber(), 0);
    EXPECT_TRUE(countMovements().isEmpty());
}

// A sale between counting the shelf and applying the count already left the shelf:
// the correction is taken against the figure seen while counting, so the sale stays.
TEST_F(StockCount, SalesBetweenCountingAndApplyingAreNotUndone)
{
    auto page = openPage();
    page->setCount(QStringLiteral("p-milo"), QStringLiteral("20")); // the app said 24
    page->setCount(QStringLiteral("p-rice"), QStringLiteral("10")); // as the app said
    // The sales land while the counts stay typed; the wait lets the page refresh its expected
    // figures from the database, Milo going from 24 to 22.
    sell(QStringLiteral("p-milo"), "2");
    sell(QStringLiteral("p-rice"), "3");
    ASSERT_TRUE(test::waitUntil(
        [&] { return shown(*page, "Milo 400g", StockCountPage::ExpectedRole) == QLatin1String("22"); }));

    EXPECT_EQ(shown(*page, "Milo 400g", StockCountPage::MovedRole), QStringLiteral("Counted when the app said 24"));
    // The difference keeps the figure seen when typing: 20 against 24 is -4, not 20 against 22;
    // rice stays 0 though its expected is now 7.
    EXPECT_EQ(shown(*page, "Milo 400g", StockCountPage::DifferenceRole), QStringLiteral("\u22124"));
    EXPECT_EQ(shown(*page, "Rice 5kg", StockCountPage::DifferenceRole), QStringLiteral("0"));
    EXPECT_EQ(page->differentNumber(), 1) << "the sold rice is not a difference";
    EXPECT_EQ(page->worthText(), QStringLiteral("\u2212\u20b520.00"));

    // Only the difference is applied, so Milo's -4 goes onto 22 and rice, with no difference,
    // keeps the 7 its sale left.
    apply(*page);
    EXPECT_EQ(stockOf("p-milo"), QStringLiteral("18")); // 20 on the shelf, then 2 sold
    EXPECT_EQ(stockOf("p-rice"), QStringLiteral("7"));

    // Retyping takes the figure of that moment.
    page->setCount(QStringLiteral("p-rice"), QStringLiteral("7"));
    // 7 against the current 7 gives 0, and the note about a figure that moved goes away.
    EXPECT_EQ(shown(*page, "Rice 5kg", StockCountPage::DifferenceRole), QStringLiteral("0"));
    EXPECT_EQ(shown(*page, "Rice 5kg", StockCountPage::MovedRole), QString());
}

// A branch that keeps stock rows but has none for a product expects 0 of it there; the
// correction writes the row, so counting it again finds it instead of adding again.
TEST_F(StockCount, ApplyingAtABranchWritesTheMissingRowOnce)
{
    // Reading br-2, which has a Milo row but none for rice, so rice is expected at 0 there.
    openBranches({ "br-main", "br-2" }, "br-2");
    putBranchRow("br-main", "p-rice", "10");
    putBranchRow("br-2", "p-milo", "4");
    // Round 0 applies +5 and writes the missing row; round 1 types 5 again on a fresh page and
    // finds nothing to put right, since apply cleared the count and rice now reads 5 there.
    for (int round = 0; round < 2; ++round) {
        auto page = openPage();
        page->setCount(QStringLiteral("p-rice"), QStringLiteral("5"));
        if (round == 0) {
            apply(*page);
        } else {
            page->askToApply();
            EXPECT_EQ(toastTexts().last(), QStringLiteral("Every product counted matches. Nothing to put right."));
        }
    }
    EXPECT_EQ(branchStockOf("br-2", "p-rice"), QStringLiteral("5"));
    EXPECT_EQ(branchStockOf("br-main", "p-rice"), QStringLiteral("10"));
    // The product figure adds both branches, 10 + 5.
    EXPECT_EQ(stockOf("p-rice"), QStringLiteral("15"));
    const auto written = countMovements();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().value("branchId").toString(), QStringLiteral("br-2"));
    // One adjustment only, at br-2, for the full +5.
    EXPECT_EQ(written.first().value("quantityChange").toString(), QStringLiteral("5"));
}

TEST_F(StockCount, ARefusalStopsTheRunAndKeepsTheRemainingCounts)
{
    auto page = openPage();
    page->setCount(QStringLiteral("p-soap"), QStringLiteral("8")); // first by name
    page->setCount(QStringLiteral("p-milo"), QStringLiteral("0")); // the app said 24
    page->setCount(QStringLiteral("p-rice"), QStringLiteral("13"));
    sell(QStringLiteral("p-milo"), "20"); // 4 left: taking the counted 24 off is refused

    // Products are applied in name order: soap's +2 goes in, Milo's -24 against 4 is refused, and
    // the run stops before rice.
    apply(*page);
    EXPECT_EQ(toastTexts().last(),
        QStringLiteral("1 put right, then stopped: This adjustment would take stock below zero. Count that product "
                       "again."));
    EXPECT_EQ(stockOf("p-soap"), QStringLiteral("8"));
    EXPECT_EQ(stockOf("p-milo"), QStringLiteral("4"));
    EXPECT_EQ(stockOf("p-rice"), QStringLiteral("10"));
    EXPECT_EQ(countMovements().size(), 1);

    // Reopened, the count holds all three; the product put right shows no difference.
    auto again = openPage();
    EXPECT_EQ(again->countedNumber(), 3);
    // Soap's 8 now matches the 8 it holds, so the second run leaves it alone.
    EXPECT_EQ(shown(*again, "Key soap", StockCountPage::DifferenceRole), QStringLiteral("0"));
    EXPECT_EQ(shown(*again, "Rice 5kg", StockCountPage::DifferenceRole), QStringLiteral("+3"));
    // Retyping 0 takes Milo's current 4 as expected, giving -4, which the second run can apply.
    again->setCount(QStringLiteral("p-milo"), QStringLiteral("0")); // counted again
    apply(*again);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Count applied: 2 products put right."));
    EXPECT_EQ(stockOf("p-soap"), QStringLiteral("8")) << "never put right twice";
    EXPECT_EQ(stockOf("p-milo"), QStringLiteral("0"));
    EXPECT_EQ(stockOf("p-rice"), QStringLiteral("13"));
}

TEST_F(StockCount, OnlyARoleWithCountingMayApply)
{
    // Replaces the owner from SetUp with a session whose custom role grants only selling.
    signIn(test::stockSession(QStringLiteral("cashier"), QStringLiteral("local"), QStringList { "sales.sell" }));
    auto page = openPage();
    page->setCount(QStringLiteral("p-milo"), QStringLiteral("1"));
    page->askToApply();
    page->confirmApply();
    // The apply is refused before it starts, a toast says why, and Milo stays at 24.
    EXPECT_FALSE(page->applying());
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Counting stock is not part of your role"));
    EXPECT_EQ(stockOf("p-milo"), QStringLiteral("24"));
}

} // namespace
