/*
 * Exercises the till's cart logic and its product list. Cart events such as lineAdded,
 * lineQuantityChanged, the discount and bargain changes and discountApproved mutate a CartState.
 * deriveCart turns that state and a CartContext into a CartView with line totals, tax rows,
 * refusals and whether the complete button is enabled. prepareSale turns the same state and a
 * SubmissionContext into either a SaleRequest or the first refusal sentence. The Counter fixture
 * holds the products, state, access and business rules and builds the context for each view. The
 * later tests cover stock, tier and floor prices, search and code lookup on TillProducts built by
 * test::tillOf or loaded from a test database.
 */
#include "TillFixture.h"

#include "Money.h"
#include "ProductRules.h"
#include "SaleCompletion.h"

#include <algorithm>

using namespace vq;
using namespace vq::till;
using vq::test::D;
using vq::test::ProductSpec;

namespace {

// The currency symbol that prefixes money in the expected labels and notes.
const QString cedi = QStringLiteral("\u20B5");

// Milo at 45.00 and bread at 15.00 are the prices behind the worked totals below.
ProductSpec milo()
{
    return { .id = "milo", .name = "Milo 400g", .price = "45.00" };
}
ProductSpec bread()
{
    return { .id = "bread", .name = "Bread", .price = "15.00" };
}

// A cart and the products it was filled from.
struct Counter {
    // The list that lines are added from and that the view checks stock and floors against. A test
    // can replace it to simulate stock moving under the cart.
    TillProducts products;
    CartState state;
    // The view and submission contexts point at this member, so swapping it before view() or
    // prepareSale takes effect.
    access::Access access = test::ownerAccess();
    BusinessRules business;

    explicit Counter(const QList<ProductSpec>& specs)
        : products(test::tillOf(specs))
    {
    }

    // Adds one line event per time, and adding the same product again raises the line's quantity.
    // The ASSERT returns only from add, so an unknown id leaves the cart as it was.
    void add(const char* id, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            const TillProduct* product = products.byId(QString::fromLatin1(id));
            ASSERT_NE(product, nullptr) << id;
            lineAdded(state, *product);
        }
    }

    // The context points at the fixture's own access and products. hasOpenShift is false unless a
    // test asks otherwise.
    CartView view(bool hasOpenShift = false) const
    {
        CartContext context;
        context.access = &access;
        context.business = business;
        context.products = &products;
        context.hasOpenShift = hasOpenShift;
        return deriveCart(state, context);
    }

    // Callers must only ask for a product that is already in the cart, because the result of
    // state.line is dereferenced as is.
    const CartLine& line(const char* id) const { return *state.line(QString::fromLatin1(id)); }
};

TEST(CartTotals, WorkedExampleOfMiloAndBread)
{
    Counter counter({ milo(), bread() });
    counter.add("milo", 2);
    counter.add("bread");
    TaxSettings tax = defaultTaxSettings();
    tax.enabled = true;
    counter.business.tax = tax;

    // Per item, 10% off the Milo.
    lineDiscountPercentChanged(counter.state, u"milo", "10");
    CartView view = counter.view();
    EXPECT_EQ(view.lines[0].gross.toString(), "90.00");
    EXPECT_EQ(view.lines[0].displayTotal.toString(), "81.00");
    EXPECT_EQ(view.lines[1].displayTotal.toString(), "15.00");
    EXPECT_EQ(view.totals.subtotal.toString(), "105.00");
    EXPECT_EQ(view.totals.discount.toString(), "9.00");
    EXPECT_EQ(view.totals.total.toString(), "96.00");
    EXPECT_EQ(view.completeLabel, "Complete sale · " + cedi + "96.00");

    // The whole sale 10% instead: the lines show their gross, tax is worked out on the
    // lines scaled to the discounted total.
    discountModeChanged(counter.state, DiscountMode::WholeSale);
    wholeSaleDiscountPercentChanged(counter.state, "10");
    view = counter.view();
    EXPECT_EQ(view.lines[0].displayTotal.toString(), "90.00");
    EXPECT_EQ(view.lines[1].displayTotal.toString(), "15.00");
    EXPECT_EQ(view.totals.subtotal.toString(), "105.00");
    EXPECT_EQ(view.totals.discount.toString(), "10.50");
    EXPECT_EQ(view.totals.total.toString(), "94.50");
    // Scaling each line by 94.50/105 = 0.9 gives 81.00 and 13.50.
    const auto allocated = allocateToTotal({ { D("90.00"), false }, { D("15.00"), false } }, D("94.50"));
    EXPECT_EQ(allocated[0].lineTotal.toString(), "81.00");
    EXPECT_EQ(allocated[1].lineTotal.toString(), "13.50");
    // The tax sits inside the total at 20% in all: 94.50 / 1.2 = 78.75 base. That gives 2.5% =
    // 1.96875, rounded to 1.97, twice, and 15% = 11.8125, rounded to 11.81, which sum to 15.75,
    // and 78.75 + 15.75 = 94.50.
    EXPECT_EQ(view.totals.tax.base.toString(), "78.75");
    ASSERT_EQ(view.taxRows.size(), 3);
    QStringList rows;
    for (const TaxRow& row : view.taxRows)
        rows << row.label + " " + row.amount.toString();
    EXPECT_EQ(rows, (QStringList { "NHIL 2.5% 1.97", "GETFund 2.5% 1.97", "VAT 15% 11.81" }));
    EXPECT_EQ(view.totals.tax.total.toString(), "15.75");
    EXPECT_TRUE(view.taxActive);
}

// A 100% whole-sale discount on 45.00 + 15.00 takes off 60.00 and still lets the sale complete at
// zero.
TEST(CartTotals, WholeSaleDiscountOfAHundredPercentIsFree)
{
    Counter counter({ milo(), bread() });
    counter.add("milo");
    counter.add("bread");
    discountModeChanged(counter.state, DiscountMode::WholeSale);
    wholeSaleDiscountPercentChanged(counter.state, "100");
    const CartView view = counter.view();
    EXPECT_EQ(view.totals.discount.toString(), "60.00");
    EXPECT_EQ(view.totals.total.toString(), "0.00");
    EXPECT_TRUE(view.canComplete);
}

TEST(CartTotals, LineDiscountsAreSummedUnroundedAndRoundedOnce)
{
    // Three lines of 0.15 each at 10% off: each line discount is 0.015; rounding each would
    // give 0.06, the rule gives 0.05 (0.045 rounded half-up).
    Counter counter({ { .id = "a", .name = "A", .price = "0.15" }, { .id = "b", .name = "B", .price = "0.15" },
        { .id = "c", .name = "C", .price = "0.15" } });
    for (const char* id : { "a", "b", "c" }) {
        counter.add(id);
        lineDiscountPercentChanged(counter.state, QString::fromLatin1(id), "10");
    }
    const CartView view = counter.view();
    EXPECT_EQ(view.totals.discount.toString(), "0.05");
    EXPECT_EQ(view.totals.total.toString(), "0.40");
    // Each line shows 0.15 − 0.015 = 0.135, rounded half up to 0.14, while the total is 0.45 −
    // 0.05 = 0.40.
    EXPECT_EQ(view.lines[0].displayTotal.toString(), "0.14");
}

TEST(CartLines, AddingTheSameProductTwiceMakesOneLine)
{
    Counter counter({ milo(), bread() });
    counter.add("milo");
    counter.add("bread");
    counter.add("milo");
    // The second Milo raised the first line to 2 instead of adding a line, and the lines keep the
    // order they were first added in.
    ASSERT_EQ(counter.state.lines.size(), 2);
    EXPECT_EQ(counter.state.lines[0].productId, "milo");
    EXPECT_EQ(counter.state.lines[0].quantity.toShortString(), "2");
    EXPECT_EQ(counter.state.lines[1].quantity.toShortString(), "1");
}

TEST(BulkPrices, TiersRepriceAsTheQuantityCrossesThem)
{
    // The tiers are given out of order. The steps show that the price is the tier with the highest
    // minimum the quantity reaches: 6 gives 44.00 and 12 gives 42.00. At quantities 1 and 5 the
    // price stays at the 45.00 asking price despite the tier with a minimum of 1.
    Counter counter({ { .id = "oil",
        .name = "Oil",
        .price = "45.00",
        .tiers = { { "12", "42.00" }, { "6", "44.00" }, { "1", "30" } } } });
    counter.add("oil");
    struct Step {
        int quantity;
        const char* price;
        const char* lineTotal;
        QString note;
        bool bulkPriced;
    };
    // The line totals are 5 × 45 = 225, 6 × 44 = 264, 12 × 42 = 504 and 20 × 42 = 840. Below a
    // tier the note points to the next tier up, and at 12 or more it names only the current price.
    // The last step drops back to 5, so repricing works downwards too.
    const Step steps[] = {
        { 1, "45.00", "45.00", cedi + "44.00 each from 6.", false },
        { 5, "45.00", "225.00", cedi + "44.00 each from 6.", false },
        { 6, "44.00", "264.00", "Bulk price, " + cedi + "44.00 each. " + cedi + "42.00 each from 12.", true },
        { 12, "42.00", "504.00", "Bulk price, " + cedi + "42.00 each.", true },
        { 20, "42.00", "840.00", "Bulk price, " + cedi + "42.00 each.", true },
        { 5, "45.00", "225.00", cedi + "44.00 each from 6.", false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.quantity);
        lineQuantityChanged(counter.state, u"oil", Decimal(step.quantity));
        const CartLine& line = counter.line("oil");
        EXPECT_EQ(line.unitPriceAtSale.toString(), step.price);
        EXPECT_EQ(lineGross(line).toString(), step.lineTotal);
        EXPECT_EQ(bulkNote(line), step.note);
        EXPECT_EQ(isBulkPriced(line), step.bulkPriced);
    }
}

TEST(BulkPrices, ABargainedLineKeepsItsAgreedPriceAtAnyQuantity)
{
    Counter counter({ { .id = "oil", .name = "Oil", .price = "45.00", .tiers = { { "6", "44.00" } } } });
    counter.business.allowBargaining = true;
    counter.add("oil");
    lineAgreedPriceChanged(counter.state, u"oil", QStringLiteral("43.50"));
    // At 6, 12 and 2 the agreed 43.50 stays, and the line counts as neither bulk priced nor
    // carries a bulk note.
    for (int quantity : { 6, 12, 2 }) {
        lineQuantityChanged(counter.state, u"oil", Decimal(quantity));
        EXPECT_EQ(counter.line("oil").unitPriceAtSale.toString(), "43.50");
        EXPECT_FALSE(isBulkPriced(counter.line("oil")));
        EXPECT_EQ(bulkNote(counter.line("oil")), "");
    }
    // Removing the bargain at quantity 6 goes back to the tier price, not the asking price.
    lineQuantityChanged(counter.state, u"oil", Decimal(6));
    lineAgreedPriceChanged(counter.state, u"oil", std::nullopt);
    EXPECT_EQ(counter.line("oil").unitPriceAtSale.toString(), "44.00");
}

TEST(Bargaining, AgreedPricesApplyOnlyBelowTheAskingPrice)
{
    struct Case {
        std::optional<QString> typed;
        bool bargained;
        const char* price;
    };
    const Case cases[] = {
        { QStringLiteral("40"), true, "40.00" },
        { QStringLiteral("39.999"), true, "40.00" },
        { QStringLiteral("45"), false, "45.00" }, // equal to asking
        { QStringLiteral("50.00"), false, "45.00" }, // above
        { QStringLiteral(""), false, "45.00" }, // cleared box
        { std::nullopt, false, "45.00" },
        { QStringLiteral("-1"), false, "45.00" },
        { QStringLiteral("abc"), false, "45.00" },
        { QStringLiteral("44.999"), false, "45.00" }, // charged to the cent, it is the asking price
        { QStringLiteral("0"), true, "0.00" },
        // Numbers too long to round to cents are above the asking price: no bargain, no crash.
        { QStringLiteral("1234567890123456789012345678901234567"), false, "45.00" },
        { QStringLiteral("99999999999999999999999999999999999999"), false, "45.00" },
        { QStringLiteral("0.00000000000000000000000000000000000001"), true, "0.00" },
        { QStringLiteral("-99999999999999999999999999999999999999"), false, "45.00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or("(null)").toStdString());
        Counter counter({ milo() });
        counter.add("milo");
        // Each case starts from a 5% discount and a 42 bargain, so a value that is not a bargain
        // must undo an existing bargain, not merely fail to set one.
        lineDiscountPercentChanged(counter.state, u"milo", "5");
        // First a bargain, then the typed value: equal or above must undo it.
        lineAgreedPriceChanged(counter.state, u"milo", QStringLiteral("42"));
        ASSERT_TRUE(counter.line("milo").bargained());
        EXPECT_EQ(counter.line("milo").discountPercent, "0") << "a bargain drops the line's discount";
        lineAgreedPriceChanged(counter.state, u"milo", c.typed);
        EXPECT_EQ(counter.line("milo").bargained(), c.bargained);
        EXPECT_EQ(counter.line("milo").unitPriceAtSale.toString(), c.price);
        if (c.bargained) {
            EXPECT_EQ(counter.line("milo").askingPrice->toString(), "45.00");
        }
    }
}

TEST(Bargaining, AgreedPricesClearedRestoresEveryAskingPrice)
{
    // The oil has a tier of 44.00 from 2, and two oils are added, so clearing the bargain brings
    // it back to the tier price rather than 45.00.
    Counter counter({ milo(), { .id = "oil", .name = "Oil", .price = "45.00", .tiers = { { "2", "44.00" } } } });
    counter.add("milo");
    counter.add("oil", 2);
    lineAgreedPriceChanged(counter.state, u"milo", QStringLiteral("40"));
    lineAgreedPriceChanged(counter.state, u"oil", QStringLiteral("41"));
    EXPECT_EQ(counter.view().lines[0].askedNote, "Asked " + cedi + "45.00 each.");
    agreedPricesCleared(counter.state);
    EXPECT_FALSE(counter.line("milo").bargained());
    EXPECT_EQ(counter.line("milo").unitPriceAtSale.toString(), "45.00");
    EXPECT_EQ(counter.line("oil").unitPriceAtSale.toString(), "44.00");
}

TEST(PriceFloors, ABargainUnderTheFloorBlocksEveryoneButADiscountDoesNot)
{
    // The rice's floor is its lowest price of 90.00. The soap has no lowest price, so its 12.00
    // cost is the floor.
    Counter counter({ { .id = "rice", .name = "Rice 5kg", .price = "100.00", .cost = "70.00", .lowest = "90.00" },
        { .id = "soap", .name = "Soap", .price = "20.00", .cost = "12.00" } });
    counter.access = test::ownerAccess();
    counter.business.allowBargaining = true;
    counter.add("rice");
    counter.add("soap");

    // A per-item discount to 80.00 is below the lowest price, and allowed.
    lineDiscountPercentChanged(counter.state, u"rice", "20");
    CartView view = counter.view();
    EXPECT_EQ(view.lines[0].displayTotal.toString(), "80.00");
    EXPECT_FALSE(view.floorRefusal);
    EXPECT_TRUE(view.canComplete);

    // The same price by bargaining is refused, for the owner too.
    lineAgreedPriceChanged(counter.state, u"rice", QStringLiteral("80"));
    view = counter.view();
    EXPECT_EQ(view.lines[0].floorProblem.value_or(""), "Under the lowest price of " + cedi + "90.00.");
    EXPECT_EQ(view.floorRefusal.value_or(""),
        "Rice 5kg: Under the lowest price of " + cedi
            + "90.00. Agree a higher price, or change the product's lowest price.");
    EXPECT_FALSE(view.canComplete);

    // At the floor exactly is fine; without a lowest price the cost is the floor.
    lineAgreedPriceChanged(counter.state, u"rice", QStringLiteral("90"));
    lineAgreedPriceChanged(counter.state, u"soap", QStringLiteral("11.99"));
    view = counter.view();
    EXPECT_FALSE(view.lines[0].floorProblem);
    EXPECT_EQ(view.floorRefusal.value_or(""),
        "Soap: Under what it cost. Agree a higher price, or give the product a lowest price.");

    // The context fields are the business id, the cashier id, a pointer to the access and the
    // business rules. prepareSale must refuse with the very sentence the view shows.
    const SubmissionContext context { QStringLiteral("b1"), QStringLiteral("owner"), &counter.access,
        counter.business };
    const auto prepared = prepareSale(counter.state, context);
    ASSERT_TRUE(std::holds_alternative<QString>(prepared));
    EXPECT_EQ(std::get<QString>(prepared), *view.floorRefusal);
}

TEST(PriceFloors, FloorOfAProduct)
{
    struct Case {
        const char* lowest;
        const char* cost;
        std::optional<std::pair<const char*, FloorKind>> floor;
    };
    // A positive lowest price wins. A zero or absent lowest price falls back to a positive cost,
    // with 30.5 shown as 30.50. With neither there is no floor.
    const Case cases[] = {
        { "40", "30", std::pair { "40.00", FloorKind::Lowest } },
        { "0", "30.5", std::pair { "30.50", FloorKind::Cost } },
        { nullptr, "30", std::pair { "30.00", FloorKind::Cost } },
        { nullptr, "0", std::nullopt },
        { "0", "0", std::nullopt },
    };
    for (const Case& c : cases) {
        const auto floor = priceFloorOf(c.lowest ? std::optional(D(c.lowest)) : std::nullopt, D(c.cost));
        ASSERT_EQ(floor.has_value(), c.floor.has_value());
        if (floor) {
            EXPECT_EQ(floor->amount.toString(), c.floor->first);
            EXPECT_EQ(floor->kind, c.floor->second);
        }
    }
}

// The cashier's limit is 5%, so the 10% line discount is refused until approved. Each event then
// either drops the approval or keeps it. Every change to discounts, bargains, discount mode or
// removed lines drops it, while added lines, quantities, payment details and a failed sale keep
// it.
TEST(Approval, ChangesToDiscountsDropTheApprovalAndOthersKeepIt)
{
    struct Event {
        const char* name;
        std::function<void(CartState&, const TillProducts&)> apply;
        bool clears;
    };
    const std::vector<Event> events = {
        { "line added", [](CartState& s, const TillProducts& p) { lineAdded(s, *p.byId(u"bread")); }, false },
        { "quantity changed", [](CartState& s, const TillProducts&) { lineQuantityChanged(s, u"milo", Decimal(3)); },
            false },
        { "line removed", [](CartState& s, const TillProducts&) { lineRemoved(s, u"milo"); }, true },
        { "line percent", [](CartState& s, const TillProducts&) { lineDiscountPercentChanged(s, u"milo", "20"); },
            true },
        { "agreed price",
            [](CartState& s, const TillProducts&) { lineAgreedPriceChanged(s, u"milo", QStringLiteral("40")); }, true },
        { "agreed prices cleared", [](CartState& s, const TillProducts&) { agreedPricesCleared(s); }, true },
        { "mode", [](CartState& s, const TillProducts&) { discountModeChanged(s, DiscountMode::WholeSale); }, true },
        { "whole-sale percent", [](CartState& s, const TillProducts&) { wholeSaleDiscountPercentChanged(s, "5"); },
            true },
        { "discounts cleared", [](CartState& s, const TillProducts&) { discountsCleared(s); }, true },
        { "payment method", [](CartState& s, const TillProducts&) { paymentMethodChanged(s, PaymentMethod::Momo); },
            false },
        { "customer name", [](CartState& s, const TillProducts&) { customerNameChanged(s, "Esi"); }, false },
        { "credit customer", [](CartState& s, const TillProducts&) { creditCustomerChanged(s, QStringLiteral("c1")); },
            false },
        { "sale failed", [](CartState& s, const TillProducts&) { saleFailed(s, "No"); }, false },
    };
    for (const Event& event : events) {
        SCOPED_TRACE(event.name);
        Counter counter({ milo(), bread() });
        counter.access = test::cashierAccess(QStringLiteral("5"));
        counter.add("milo");
        lineDiscountPercentChanged(counter.state, u"milo", "10");
        EXPECT_EQ(counter.view().discountRefusal.value_or(""), "Your role allows discounts up to 5%");
        // The last argument is the id of the person who asked for the approval, and the cart ties
        // the approval to that id.
        discountApproved(
            counter.state, Approver { QStringLiteral("m1"), QStringLiteral("Ama"), {}, {} }, QStringLiteral("cashier-1"));
        const CartView approved = counter.view();
        EXPECT_FALSE(approved.discountRefusal);
        EXPECT_EQ(approved.approvalNote, "Discount approved by Ama.");
        event.apply(counter.state, counter.products);
        EXPECT_EQ(!counter.state.discountApproval.has_value(), event.clears);
    }
}

// An approval belongs to the cart of the person who asked: when someone else signs in at
// the till, it goes, and a sale submitted by someone else never carries it.
TEST(Discounts, AnApprovalStaysWithThePersonWhoAsked)
{
    Counter counter({ milo() });
    counter.access = test::cashierAccess(QStringLiteral("5"));
    counter.add("milo");
    lineDiscountPercentChanged(counter.state, u"milo", "10");
    const Approver ama { QStringLiteral("m1"), QStringLiteral("Ama"), {}, {} };

    struct Case {
        const char* name;
        const char* signedIn; // who signs in after the approval
        const char* submits; // who submits the sale
        bool kept;
    };
    const Case cases[] = {
        { "same person", "cashier-1", "cashier-1", true },
        { "another person signs in", "cashier-2", "cashier-2", false },
        { "submitted as another person", "cashier-1", "cashier-2", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The approval is given to cashier-1 at the start of every case, because an earlier case
        // may have dropped it.
        discountApproved(counter.state, ama, QStringLiteral("cashier-1"));
        signedInUserChanged(counter.state, QString::fromLatin1(c.signedIn));
        // Signing in as anyone other than cashier-1 removes the approval from the state.
        EXPECT_EQ(counter.state.discountApproval.has_value(), std::string(c.signedIn) == "cashier-1");
        const SubmissionContext context { QStringLiteral("b1"), QString::fromLatin1(c.submits), &counter.access,
            counter.business };
        // In the third case the approval survives in the state, yet a sale submitted as cashier-2
        // is still refused on the discount limit.
        const auto prepared = prepareSale(counter.state, context);
        if (c.kept) {
            ASSERT_TRUE(std::holds_alternative<SaleRequest>(prepared));
            EXPECT_EQ(std::get<SaleRequest>(prepared).approval, ama);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(prepared));
            EXPECT_EQ(std::get<QString>(prepared), "Your role allows discounts up to 5%");
        }
    }
}

TEST(Discounts, RoleLimitsAndTheirMessages)
{
    struct Case {
        const char* name;
        access::Access access;
        DiscountMode mode;
        const char* percent;
        std::optional<QString> refusal;
    };
    // A percent at the limit passes, and one cent over is refused. The message shows the limit in
    // short form, 5% or 7.5%. cashierAccess() with no limit allows 60%. Without a discount
    // permission any nonzero percent is refused, but 0 needs none.
    const Case cases[] = {
        { "at the limit", test::cashierAccess(QStringLiteral("5.00")), DiscountMode::PerItem, "5", std::nullopt },
        { "a cent over", test::cashierAccess(QStringLiteral("5.00")), DiscountMode::PerItem, "5.01",
            QStringLiteral("Your role allows discounts up to 5%") },
        { "whole sale over", test::cashierAccess(QStringLiteral("7.5")), DiscountMode::WholeSale, "8",
            QStringLiteral("Your role allows discounts up to 7.5%") },
        { "no limit", test::cashierAccess(), DiscountMode::PerItem, "60", std::nullopt },
        { "no discount key", test::accessWith({ "sales.sell" }), DiscountMode::PerItem, "1",
            QStringLiteral("Discounts are not part of your role") },
        { "zero needs no key", test::accessWith({ "sales.sell" }), DiscountMode::WholeSale, "0", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counter counter({ milo(), bread() });
        counter.access = c.access;
        // Bread is added first, so the per-item discount lands on the second line, and canComplete
        // must follow the refusal in every case.
        counter.add("bread");
        counter.add("milo");
        discountModeChanged(counter.state, c.mode);
        if (c.mode == DiscountMode::WholeSale)
            wholeSaleDiscountPercentChanged(counter.state, c.percent);
        else
            lineDiscountPercentChanged(counter.state, u"milo", c.percent);
        const CartView view = counter.view();
        EXPECT_EQ(view.discountRefusal, c.refusal);
        EXPECT_EQ(view.canComplete, !c.refusal.has_value());

        const SubmissionContext context { QStringLiteral("b1"), QStringLiteral("u1"), &counter.access,
            counter.business };
        const auto prepared = prepareSale(counter.state, context);
        if (c.refusal) {
            EXPECT_EQ(std::get<QString>(prepared), *c.refusal);
        } else {
            EXPECT_TRUE(std::holds_alternative<SaleRequest>(prepared));
        }
    }
}

TEST(Discounts, TheLimitNoteShowsTheLimitAsTheRoleHoldsIt)
{
    Counter counter({ milo() });
    counter.access = test::cashierAccess(QStringLiteral("10.00"));
    counter.add("milo");
    // The note repeats the limit as stored, 10.00%, while the refusal shows 10%. The note
    // disappears once the typed percent goes over the limit.
    EXPECT_EQ(counter.view().limitNote, "Your role allows up to 10.00% off.");
    lineDiscountPercentChanged(counter.state, u"milo", "12");
    EXPECT_EQ(counter.view().limitNote, "");
    EXPECT_EQ(counter.view().discountRefusal.value_or(""), "Your role allows discounts up to 10%");
}

TEST(Discounts, TypedPercentsOutsideZeroToHundredAreRefused)
{
    struct Case {
        DiscountMode mode;
        const char* typed;
        std::optional<QString> problem;
    };
    // Negative, over 100, exponent form such as 1e2, and words are refused. Empty input and input
    // padded with spaces are accepted. Per-item problems are prefixed with the product name, and
    // whole-sale ones are not.
    const Case cases[] = {
        { DiscountMode::PerItem, "-5", QStringLiteral("Milo 400g: A discount must be a number from 0 to 100.") },
        { DiscountMode::PerItem, "150", QStringLiteral("Milo 400g: A discount must be a number from 0 to 100.") },
        { DiscountMode::PerItem, "1e2", QStringLiteral("Milo 400g: A discount must be a number from 0 to 100.") },
        { DiscountMode::PerItem, "", std::nullopt },
        { DiscountMode::PerItem, " 12.5 ", std::nullopt },
        { DiscountMode::WholeSale, "100.01", QStringLiteral("A discount must be a number from 0 to 100.") },
        { DiscountMode::WholeSale, "ten", QStringLiteral("A discount must be a number from 0 to 100.") },
        { DiscountMode::WholeSale, "100", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Counter counter({ milo() });
        counter.access = test::ownerAccess(); // no limit: only the range stops it
        counter.add("milo");
        discountModeChanged(counter.state, c.mode);
        if (c.mode == DiscountMode::WholeSale)
            wholeSaleDiscountPercentChanged(counter.state, c.typed);
        else
            lineDiscountPercentChanged(counter.state, u"milo", c.typed);
        const CartView view = counter.view();
        EXPECT_EQ(view.discountInputProblem, c.problem);
        EXPECT_EQ(view.canComplete, !c.problem.has_value());
        if (c.problem) {
            // The refused percent never shapes the totals.
            EXPECT_EQ(view.totals.total.toString(), "45.00");
            EXPECT_EQ(view.lines[0].displayTotal.toString(), "45.00");
            const SubmissionContext context { QStringLiteral("b1"), QStringLiteral("u1"), &counter.access,
                counter.business };
            EXPECT_EQ(std::get<QString>(prepareSale(counter.state, context)), *c.problem);
        }
    }
}

TEST(Stock, SellableQuantitiesOfPiecesCartonsAndSets)
{
    // The cola has 30 in stock with 24 per carton, so it sells as 1.25 cartons. A crate with no
    // case size sells 0. The gift set is limited by its parts: 7 A at 2 each make 3 sets, while 10
    // B would make 10.
    const TillProducts products = test::tillOf({
        { .id = "cola", .name = "Cola", .stock = "30", .unit = "carton", .unitsPerCase = 24 },
        { .id = "nocase", .name = "Crate without size", .stock = "30", .unit = "crate" },
        { .id = "a", .name = "A", .stock = "7" },
        { .id = "b", .name = "B", .stock = "10" },
        { .id = "set", .name = "Gift set", .stock = "0", .parts = { { "a", 2 }, { "b", 1 } } },
        { .id = "low", .name = "Low", .stock = "4", .threshold = "5" },
        { .id = "last", .name = "Last", .stock = "0.5" },
    });
    struct Case {
        const char* id;
        const char* sellable;
        bool out;
        bool low;
    };
    // The 0.5 left of Last counts as out of stock while the 1.25 cartons do not, and 4 against a
    // threshold of 5 counts as low.
    const Case cases[] = {
        { "cola", "1.25", false, false },
        { "nocase", "0", true, false },
        { "set", "3", false, false },
        { "low", "4", false, true },
        { "last", "0.5", true, false },
        { "a", "7", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const TillProduct* p = products.byId(QString::fromLatin1(c.id));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->sellable.toShortString(), c.sellable);
        EXPECT_EQ(p->outOfStock, c.out);
        EXPECT_EQ(p->low, c.low);
    }
}

TEST(Stock, AddingRefusesWhatTheShelfDoesNotHold)
{
    Counter counter({ { .id = "cola", .name = "Cola", .stock = "30", .unit = "carton", .unitsPerCase = 24 },
        { .id = "gone", .name = "Gone", .stock = "0" } });
    const TillProduct& cola = *counter.products.byId(u"cola");
    // With no line in the cart one carton can be added. Once it is in the cart, a second would
    // exceed the 1.25 sellable.
    EXPECT_FALSE(addRefusal(cola, nullptr));
    counter.add("cola");
    EXPECT_EQ(addRefusal(cola, counter.state.line(u"cola")).value_or(""),
        "Only 1.25 of Cola left, and they are all in the cart");
    EXPECT_EQ(addRefusal(*counter.products.byId(u"gone"), nullptr).value_or(""), "Gone is out of stock");
    // The single carton in the cart is within stock, but "+" cannot add another.
    const LineStock stock = counter.view().lines[0].stock;
    EXPECT_FALSE(stock.problem);
    EXPECT_FALSE(stock.canRaise);
}

// Three are added from a stock of 10, and then the list is replaced to simulate stock changing
// underneath. Exactly 3 left gives a note but no problem. Fewer than 3 is a problem that blocks
// completion.
TEST(Stock, LinesAgainstStockThatMovedUnderTheCart)
{
    struct Case {
        const char* stockNow;
        int quantity;
        QString message;
        bool problem;
    };
    const Case cases[] = {
        { "5", 3, "", false },
        { "3", 3, "That is all 3 in stock.", false },
        { "2", 3, "Only 2 left. Lower it or remove it.", true },
        { "0", 3, "Out of stock now. Lower it or remove it.", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stockNow);
        Counter counter({ { .id = "x", .name = "X", .stock = "10" } });
        counter.add("x", c.quantity);
        counter.products = test::tillOf({ { .id = "x", .name = "X", .stock = c.stockNow } });
        const CartView view = counter.view();
        EXPECT_EQ(view.lines[0].stock.message(), c.message);
        EXPECT_EQ(view.stockProblem, c.problem);
        EXPECT_EQ(view.canComplete, !c.problem);
    }
    // A product that left the list is not checked, and may still be raised.
    Counter counter({ { .id = "x", .name = "X", .stock = "1" } });
    counter.add("x");
    counter.products = test::tillOf({});
    const CartView view = counter.view();
    EXPECT_FALSE(view.stockProblem);
    EXPECT_TRUE(view.lines[0].stock.canRaise);
}

TEST(CompleteButton, EveryRuleThatShutsIt)
{
    // Milo here has a lowest price of 40 and 100 in stock. So agreeing 10 breaks its floor and a
    // quantity of 200 breaks its stock, and each case shuts or opens the button on its own.
    struct Case {
        const char* name;
        std::function<void(Counter&)> arrange;
        bool hasOpenShift;
        bool enabled;
    };
    const std::vector<Case> cases = {
        { "ready", [](Counter&) {}, false, true },
        { "empty cart", [](Counter& c) { lineRemoved(c.state, u"milo"); }, false, false },
        { "submitting", [](Counter& c) { saleSubmitted(c.state); }, false, false },
        { "refused discount",
            [](Counter& c) {
                c.access = test::cashierAccess(QStringLiteral("5"));
                lineDiscountPercentChanged(c.state, u"milo", "6");
            },
            false, false },
        { "approved discount",
            [](Counter& c) {
                c.access = test::cashierAccess(QStringLiteral("5"));
                lineDiscountPercentChanged(c.state, u"milo", "6");
                discountApproved(c.state, { "m", "Ama", {}, {} }, QStringLiteral("u1"));
            },
            false, true },
        { "under the floor", [](Counter& c) { lineAgreedPriceChanged(c.state, u"milo", QStringLiteral("10")); }, false,
            false },
        { "stock problem", [](Counter& c) { lineQuantityChanged(c.state, u"milo", Decimal(200)); }, false, false },
        { "shift required",
            [](Counter& c) {
                c.access = test::accessWith({ "sales.sell", "shifts.use", "shifts.required" });
            },
            false, false },
        { "shift open",
            [](Counter& c) {
                c.access = test::accessWith({ "sales.sell", "shifts.use", "shifts.required" });
            },
            true, true },
        { "credit without customer", [](Counter& c) { paymentMethodChanged(c.state, PaymentMethod::Credit); }, false,
            false },
        { "credit with customer",
            [](Counter& c) {
                paymentMethodChanged(c.state, PaymentMethod::Credit);
                creditCustomerChanged(c.state, QStringLiteral("c1"));
            },
            false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counter counter({ { .id = "milo", .name = "Milo", .price = "45.00", .stock = "100", .lowest = "40" } });
        counter.add("milo");
        c.arrange(counter);
        const CartView view = counter.view(c.hasOpenShift);
        EXPECT_EQ(view.canComplete, c.enabled);
    }
    // While a sale is submitting, the button's label changes as well as its state.
    Counter counter({ milo() });
    counter.add("milo");
    saleSubmitted(counter.state);
    EXPECT_EQ(counter.view().completeLabel, "Completing…");
}

// Every rule is broken at once, and each step repairs one. The refusals come in this order:
// business, credit customer, discount limit, bargaining permission, price floor, credit permission
// and shift. The 5 passed with the permissions is the discount limit.
TEST(Submission, ChecksRunInTheirOrder)
{
    Counter counter({ { .id = "milo", .name = "Milo", .price = "45.00", .lowest = "40" } });
    counter.add("milo");
    counter.business.allowBargaining = true;
    // Everything wrong at once: each fix reveals the next refusal.
    counter.access
        = test::accessWith({ "sales.sell", "shifts.use", "shifts.required", "sales.discount" }, QStringLiteral("5"));
    paymentMethodChanged(counter.state, PaymentMethod::Credit);
    lineAgreedPriceChanged(counter.state, u"milo", QStringLiteral("30"));
    discountModeChanged(counter.state, DiscountMode::WholeSale);
    wholeSaleDiscountPercentChanged(counter.state, "10");

    // The fields are the business id, cashier, access and rules, and optional branch and open
    // shift ids come after them. The business id starts empty so the first check can be seen.
    SubmissionContext context { std::nullopt, QStringLiteral("u1"), &counter.access, counter.business };
    auto refusal = [&] {
        const auto prepared = prepareSale(counter.state, context);
        return std::holds_alternative<QString>(prepared) ? std::get<QString>(prepared) : QStringLiteral("(request)");
    };
    EXPECT_EQ(refusal(), "Not signed in to a business");
    context.businessId = QStringLiteral("b1");
    EXPECT_EQ(refusal(), "Pick the customer this sale is on credit to");
    creditCustomerChanged(counter.state, QStringLiteral("c1"));
    EXPECT_EQ(refusal(), "Your role allows discounts up to 5%");
    discountApproved(counter.state, { "m", "Ama", {}, {} }, QStringLiteral("u1"));
    EXPECT_EQ(refusal(), "Bargaining is not part of your role");
    counter.access.permissions << "sales.bargain";
    EXPECT_EQ(refusal(),
        "Milo: Under the lowest price of " + cedi
            + "40.00. Agree a higher price, or change the product's lowest price.");
    // 41 clears the 40.00 floor, but the new bargain drops the approval, so the 10% whole-sale
    // discount is over the limit again.
    lineAgreedPriceChanged(counter.state, u"milo", QStringLiteral("41"));
    EXPECT_EQ(refusal(), "Your role allows discounts up to 5%") << "a new bargain drops the approval";
    discountApproved(counter.state, { "m", "Ama", {}, {} }, QStringLiteral("u1"));
    EXPECT_EQ(refusal(), "Selling on credit is not part of your role");
    counter.access.permissions << "sales.credit";
    EXPECT_EQ(refusal(), "Start your shift before you sell. Your role asks for a shift for every sale.");
    context.openShiftId = QStringLiteral("shift-1");
    EXPECT_EQ(refusal(), "(request)");
}

TEST(Submission, TheRequestCarriesWhatTheSaleNeeds)
{
    // The oil at 2 takes the 44.00 tier, so its line is 88.00, marked bulk and without an asking
    // price. The Milo bargained to 43 keeps 45.00 as its asking price, so the total is 88 + 43 =
    // 131.00.
    Counter counter({ { .id = "oil", .name = "Oil", .price = "45.00", .tiers = { { "2", "44.00" } } }, milo() });
    counter.business.allowBargaining = true;
    counter.business.captureCustomerName = true;
    counter.add("oil", 2);
    counter.add("milo");
    lineAgreedPriceChanged(counter.state, u"milo", QStringLiteral("43"));
    customerNameChanged(counter.state, "  Esi Boateng ");
    paymentMethodChanged(counter.state, PaymentMethod::Momo);
    creditCustomerChanged(counter.state, QStringLiteral("c1")); // not a credit sale: dropped
    const SubmissionContext context { QStringLiteral("b1"), QStringLiteral("u1"), &counter.access, counter.business,
        QStringLiteral("branch-1"), QStringLiteral("shift-1") };
    const SaleRequest request = std::get<SaleRequest>(prepareSale(counter.state, context));
    EXPECT_EQ(request.businessId, "b1");
    EXPECT_EQ(request.cashierId, "u1");
    EXPECT_EQ(request.shiftId.value_or(""), "shift-1");
    EXPECT_EQ(request.branchId.value_or(""), "branch-1");
    ASSERT_EQ(request.items.size(), 2);
    EXPECT_TRUE(request.items[0].bulkPrice);
    EXPECT_FALSE(request.items[0].askingPrice);
    EXPECT_EQ(request.items[0].lineTotal.toString(), "88.00");
    EXPECT_FALSE(request.items[1].bulkPrice);
    EXPECT_EQ(request.items[1].askingPrice->toString(), "45.00");
    EXPECT_EQ(request.total.toString(), "131.00");
    // The customer name is trimmed. The credit customer chosen earlier is left out because the
    // sale is paid by Momo.
    EXPECT_EQ(request.customerName.value_or(""), "Esi Boateng");
    EXPECT_FALSE(request.creditCustomerId);
    EXPECT_EQ(request.paymentMethod, PaymentMethod::Momo);

    counter.business.captureCustomerName = false;
    // With name capture turned off, the request carries no customer name even though one was
    // typed.
    const SubmissionContext noNames { QStringLiteral("b1"), QStringLiteral("u1"), &counter.access, counter.business };
    EXPECT_FALSE(std::get<SaleRequest>(prepareSale(counter.state, noNames)).customerName);
}

TEST(Shift, RequiredOnlyByTheRestrictionAndNeverForTheOwner)
{
    // Only access holding shifts.required with no open shift gets kShiftRequired. The owner and a
    // plain cashier never need a shift here.
    const access::Access restricted = test::accessWith({ "sales.sell", "shifts.use", "shifts.required" });
    EXPECT_EQ(shiftProblem(&restricted, false).value_or(""), kShiftRequired);
    EXPECT_FALSE(shiftProblem(&restricted, true));
    const access::Access owner = test::ownerAccess();
    EXPECT_FALSE(shiftProblem(&owner, false));
    const access::Access cashier = test::cashierAccess();
    EXPECT_FALSE(shiftProblem(&cashier, false));
}

TEST(EffectiveDiscountPercent, TheHighestShareInTheSale)
{
    // The overall share is 9/105, about 8.6%, yet the result is 10, the Milo line's own 9 off its
    // 90 gross. So the highest share wins.
    const QList<SaleRequestItem> milo { { "milo", D("2"), "piece", D("45.00"), D("81.00"), {}, false },
        { "bread", D("1"), "piece", D("15.00"), D("15.00"), {}, false } };
    EXPECT_EQ(effectiveDiscountPercent(D("105.00"), D("9.00"), milo).toShortString(), "10");
    const QList<SaleRequestItem> whole { { "x", D("1"), "piece", D("200.00"), D("200.00"), {}, false } };
    // One line with 15.00 off 200.00 gives 7.5%. An empty sale with a zero subtotal gives 0. A
    // 3.00 line sold for 2.00 comes out as 33.3.
    EXPECT_EQ(effectiveDiscountPercent(D("200.00"), D("15.00"), whole).toShortString(), "7.5");
    EXPECT_EQ(effectiveDiscountPercent(D("0.00"), D("0.00"), {}).toShortString(), "0");
    const QList<SaleRequestItem> third { { "x", D("3"), "piece", D("1.00"), D("2.00"), {}, false } };
    EXPECT_EQ(effectiveDiscountPercent(D("3.00"), D("1.00"), third).toShortString(), "33.3");
}

TEST(InvoiceNumber, LastSixOfTheIdInCapitals)
{
    // Hyphens are dropped before the last six characters are taken and capitalised, so "ab-c"
    // keeps only three, giving INV-ABC.
    EXPECT_EQ(invoiceNumber(u"9b2f6c1e-7d3a-4c55-8e21-4f8a9c1b2d3e"), "INV-1B2D3E");
    EXPECT_EQ(invoiceNumber(u"ab-c"), "INV-ABC");
}

TEST(TillProductList, BranchPricesAndStockApplyWhereTheyShould)
{
    const QList<ProductSpec> specs {
        { .id = "p",
            .name = "P",
            .price = "10.00",
            .stock = "50",
            .cost = "6.00",
            .lowest = "8.00",
            .tiers = { { "5", "9.00" } } },
        { .id = "q", .name = "Q", .price = "20.00", .stock = "5" },
    };
    // The b-east row sets a price of 11.00, leaves cost and lowest price null, and clears the
    // tiers. The b-west row is for another branch, and the only stock row is for b-east.
    const QList<QJsonObject> prices {
        QJsonObject { { "branchId", "b-east" }, { "productId", "p" }, { "businessId", "b1" },
            { "sellingPrice", "11.00" }, { "costPrice", QJsonValue::Null }, { "lowestPrice", QJsonValue::Null },
            { "priceTiers", QJsonArray {} } },
        QJsonObject {
            { "branchId", "b-west" }, { "productId", "p" }, { "businessId", "b1" }, { "sellingPrice", "99.00" } },
    };
    const QList<QJsonObject> stock {
        QJsonObject {
            { "branchId", "b-east" }, { "productId", "p" }, { "businessId", "b1" }, { "quantityInStock", "3" } },
    };
    struct Case {
        const char* name;
        BranchContext branch;
        const char* price;
        const char* stock;
        int tiers;
    };
    // Branch prices apply whenever the branch is set and the first flag holds. Branch stock is
    // used only when the second flag is off. With a single branch or no branch the product's own
    // price, stock and tier apply.
    const Case cases[] = {
        { "several branches, may choose", { QStringLiteral("b-east"), true, false }, "11.00", "3", 0 },
        { "pinned: branch prices, own stock", { QStringLiteral("b-east"), true, true }, "11.00", "50", 0 },
        { "one branch: the product's own", { QStringLiteral("b-east"), false, false }, "10.00", "50", 1 },
        { "no branch", {}, "10.00", "50", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TillProducts products = test::tillOf(specs, c.branch, prices, stock);
        const TillProduct& p = *products.byId(u"p");
        EXPECT_EQ(p.sellingPrice.toString(), c.price);
        EXPECT_EQ(p.quantityInStock.toShortString(), c.stock);
        EXPECT_EQ(p.priceTiers.size(), c.tiers);
        EXPECT_EQ(p.costPrice.toString(), "6.00") << "a null on the row keeps the product's value";
        EXPECT_EQ(p.lowestPrice->toString(), "8.00");
        EXPECT_EQ(products.byId(u"q")->quantityInStock.toShortString(), "5") << "no row: the product's own stock";
    }
}

TEST(TillProductList, FindsByBarcodeThenSkuLikeTheCatalogue)
{
    const QList<ProductSpec> specs {
        { .id = "1", .name = "One", .barcode = "6001234", .sku = "ABC" },
        { .id = "2", .name = "Two", .barcode = "ABC", .sku = "X-2" },
        { .id = "3", .name = "Three", .barcode = "6001234", .sku = "Y-3" },
        { .id = "4", .name = "Four", .barcode = "4", .sku = "sku-four" },
    };
    const TillProducts products = test::tillOf(specs);
    QList<catalogue::Product> catalogueList;
    for (const ProductSpec& made : specs)
        catalogueList.append(catalogue::Product::fromJson(made.record()));
    // Each code, including mixed case, padding, empty and unknown ones, must give the same product
    // as the catalogue's own lookup. That includes the barcode that products 1 and 3 share.
    for (const QString code : { "6001234", "abc", " SKU-FOUR ", "x-2", "", "   ", "nothing", "4" }) {
        SCOPED_TRACE(code.toStdString());
        const TillProduct* found = products.findByCode(code);
        const auto expected = catalogue::findByCode(catalogueList, code);
        EXPECT_EQ(found ? found->id : QString(), expected ? expected->id : QString());
    }
    // "abc" is product 1's SKU and product 2's barcode, and the barcode match is the one returned.
    EXPECT_EQ(products.findByCode(u"abc")->id, "2") << "a barcode wins over a SKU";
}

TEST(TillProductList, SearchNarrowsAsTheTextGrows)
{
    QList<ProductSpec> specs;
    // Each of the 300 products gets a name, a barcode and a SKU that share digits, so short texts
    // match many products.
    for (int i = 0; i < 300; ++i)
        specs.append({ .id = QStringLiteral("p%1").arg(i),
            .name = QStringLiteral("Item %1").arg(i),
            .barcode = QStringLiteral("600%1").arg(i * 7),
            .sku = QStringLiteral("SK%1").arg(i) });
    const TillProducts products = test::tillOf(specs);
    EXPECT_EQ(products.search(u"").size(), 300);
    // Searching within the previous results must give exactly what a full search gives, at every
    // step as the text grows.
    QList<int> previous = products.search(u"6");
    for (const QString text : { "60", "600", "6001", "60014" }) {
        const QList<int> narrowed = products.search(text, &previous);
        EXPECT_EQ(narrowed, products.search(text)) << text.toStdString();
        previous = narrowed;
    }
    // The text is trimmed and matched case-insensitively against the name: Item 29 plus Item 290
    // to 299 makes 11.
    EXPECT_EQ(products.search(u"  ITEM 29 ").size(), 1 + 10); // 29 and 290..299
    EXPECT_TRUE(products.search(u"1sk").isEmpty()) << "no match across the end of one field and the next";
}

TEST(TillProductList, OneJoinedTextAnswersAsEachProductOnItsOwn)
{
    // The till searches every product's texts joined into one: no match may run from one
    // product into the next, and the first and last products are found like any other.
    const QList<ProductSpec> specs {
        { .id = "a", .name = "Milo", .barcode = "111", .sku = "END" },
        { .id = "b", .name = "Dmilo Tin", .barcode = "222", .sku = "ÉCLAIR" },
        { .id = "c", .name = "Key Soap", .barcode = "endmilo", .sku = "K1" },
        { .id = "d", .name = "Zed", .barcode = "999", .sku = "LAST" },
    };
    const TillProducts products = test::tillOf(specs);
    // Works out the expected matches product by product, with a trimmed, lowercased needle tested
    // against each field separately.
    const auto alone = [&](const QString& text) {
        const QString needle = text.trimmed().toLower();
        QList<int> out;
        for (int i = 0; i < specs.size(); ++i) {
            const ProductSpec& p = specs.at(i);
            if (p.name.toLower().contains(needle) || p.sku.toLower().contains(needle)
                || p.barcode.toLower().contains(needle))
                out.append(i);
        }
        return out;
    };
    // Texts such as enddmilo, 111end and k1zed join the end of one field to the start of another,
    // of the same product or of neighbours, and must find only what the per-product check finds.
    // The É cases check case folding beyond ASCII.
    for (const QString text : { "milo", "m", "enddmilo", "111end", "enddm", "k1zed", "last", "st", "t", "éclair",
             "ÉCL", "endmilo", "zzz", "a", "9" }) {
        SCOPED_TRACE(text.toStdString());
        const QList<int> want = alone(text);
        EXPECT_EQ(products.search(text), want);
        // Asked from any position, the next match is the first one there or after.
        for (int from = 0; from < specs.size(); ++from) {
            const auto next = std::find_if(want.cbegin(), want.cend(), [&](int i) { return i >= from; });
            // nextMatch takes text that is already trimmed and lowercased, plus a product index,
            // and gives the first match at or after that index, or -1.
            EXPECT_EQ(products.nextMatch(text.trimmed().toLower(), from), next == want.cend() ? -1 : *next)
                << "from " << from;
        }
    }
    // A start past the last product, or below the first, finds nothing.
    EXPECT_EQ(products.nextMatch(QStringLiteral("milo"), 4), -1);
    EXPECT_EQ(products.nextMatch(QStringLiteral("milo"), -1), -1);
}

class TillListRefresh : public test::TillDb { };

TEST_F(TillListRefresh, ARenamedOrRecodedProductIsFoundByItsNewTextsOnly)
{
    put({ { .id = "bread", .name = "Sugar Bread", .barcode = "6001000000001", .sku = "BRD" },
        { .id = "milo", .name = "Milo", .barcode = "6002", .sku = "MILO" } });
    TillProducts products;
    products.load(*db, QStringLiteral("b1"), {});
    put({ { .id = "bread", .name = "Tea Bread", .barcode = "6001000000009", .sku = "TEA" } });
    // Only bread is refreshed. Its old name and barcode must stop matching, its new ones must
    // match, and Milo must be untouched.
    products.refresh(*db, { QStringLiteral("bread") });
    struct Case {
        const char* text;
        qsizetype found;
    };
    for (const Case c : { Case { "sugar", 0 }, Case { "tea br", 1 }, Case { "6001000000001", 0 },
             Case { "6001000000009", 1 }, Case { "milo", 1 } })
        EXPECT_EQ(products.search(QString::fromLatin1(c.text)).size(), c.found) << c.text;
    EXPECT_EQ(products.findByCode(u"6001000000001"), nullptr);
    ASSERT_NE(products.findByCode(u"6001000000009"), nullptr);
    EXPECT_EQ(products.findByCode(u"6001000000009")->id, "bread");
    // The padded, lowercase text finds bread through its new SKU TEA.
    ASSERT_NE(products.findByCode(u" tea "), nullptr);
    EXPECT_EQ(products.findByCode(u" tea ")->id, "bread");
}

TEST(ProductCards, ColourFromTheIdAndInitials)
{
    // The colour is worked out from the id alone, so the same id always gets the same colour.
    EXPECT_EQ(catalogue::productCardColour(u"a"), "#ec4899");
    EXPECT_EQ(catalogue::productCardColour(u"p-milo"), "#fb923c");
    EXPECT_EQ(catalogue::productCardColour(u"3f2504e0-4f89-11d3-9a0c-0305e82c3301"), "#34d399");
    // The initials are the first two letters of the name, capitalised, not the first letter of
    // each word. A one-letter name gives one.
    EXPECT_EQ(catalogue::productCardInitials(u"milo tin"), "MI");
    EXPECT_EQ(catalogue::productCardInitials(u"x"), "X");
}

} // namespace
