/*
 * Keeps the till's cart as a plain CartState that changes only through the event functions at the
 * end of the file. From that state it derives the prices, totals, stock hints and refusals the
 * till shows. Adding a product or changing a quantity re-runs tier pricing, unless a price was
 * agreed. An agreed price below the asking price keeps the asking price beside it, which marks the
 * line as bargained and arms the price-floor checks. Every event that changes a discount or an
 * agreed price, or removes a line, drops the manager's discount approval. Totals round the line
 * discounts once, clamp the total at zero and hand tax the final total.
 */
#include "Cart.h"

#include "Access.h"
#include "Money.h"
#include "ProductRules.h"
#include "TillProducts.h"

#include <algorithm>

namespace vq::till {

namespace {

    const Decimal kZero;
    const Decimal kOne(1);
    const Decimal kHundred(100);

    // Returns the first line with this product id. lineAdded merges by product, so the cart holds
    // at most one line per product.
    CartLine* findLine(CartState& state, QStringView productId)
    {
        for (CartLine& line : state.lines)
            if (line.productId == productId)
                return &line;
        return nullptr;
    }

    // Clearing a discount box stores "0" rather than an empty string.
    QString percentOrZero(const QString& typed)
    {
        const QString trimmed = typed.trimmed();
        return trimmed.isEmpty() ? QStringLiteral("0") : trimmed;
    }

    bool isDiscounted(QStringView percent)
    {
        // Unreadable text counts as a discount, so hasDiscounts stays true until the text is fixed
        // or cleared.
        const auto value = parsePercent(percent);
        return !value || !value->isZero();
    }

} // namespace

bool hasDiscounts(const CartState& state)
{
    // Checks the whole-sale percent and every line's percent, whichever discount mode is active.
    if (isDiscounted(state.wholeSaleDiscountPercent))
        return true;
    return std::any_of(state.lines.begin(), state.lines.end(),
        [](const CartLine& line) { return isDiscounted(line.discountPercent); });
}

bool hasBargains(const CartState& state)
{
    return std::any_of(state.lines.begin(), state.lines.end(), [](const CartLine& line) { return line.bargained(); });
}

namespace {
} // namespace

std::optional<PriceFloor> priceFloorOf(const std::optional<Decimal>& lowestPrice, const Decimal& costPrice)
{
    // The lowest price is preferred, and cost is the floor only when there is no positive lowest
    // price. Example: no lowest price and a cost of 4.5 give a Cost floor of 4.50. If neither is
    // positive, there is no floor.
    if (lowestPrice && lowestPrice->isPositive())
        return PriceFloor { lowestPrice->roundMoney(), FloorKind::Lowest };
    if (costPrice.isPositive())
        return PriceFloor { costPrice.roundMoney(), FloorKind::Cost };
    return std::nullopt;
}

QString discountModeName(DiscountMode mode)
{
    return mode == DiscountMode::PerItem ? QStringLiteral("perItem") : QStringLiteral("wholeSale");
}

QString paymentMethodName(PaymentMethod method)
{
    switch (method) {
    case PaymentMethod::Cash:
        return QStringLiteral("cash");
    case PaymentMethod::Momo:
        return QStringLiteral("momo");
    case PaymentMethod::Card:
        return QStringLiteral("card");
    case PaymentMethod::Credit:
        return QStringLiteral("credit");
    }
    // Reached only for a value outside the four enumerators, which is then named as cash.
    return QStringLiteral("cash");
}

QString paymentMethodLabel(PaymentMethod method)
{
    switch (method) {
    case PaymentMethod::Cash:
        return QStringLiteral("Cash");
    case PaymentMethod::Momo:
        return QStringLiteral("MoMo");
    case PaymentMethod::Card:
        return QStringLiteral("Card");
    case PaymentMethod::Credit:
        return QStringLiteral("Credit");
    }
    // Reached only for a value outside the four enumerators, which is then labelled as cash.
    return QStringLiteral("Cash");
}

std::optional<PaymentMethod> paymentMethodFromName(QStringView name)
{
    // This is the reverse of paymentMethodName. Matching is exact, so "Cash" with a capital letter
    // is not recognised.
    for (PaymentMethod method :
        { PaymentMethod::Cash, PaymentMethod::Momo, PaymentMethod::Card, PaymentMethod::Credit })
        if (paymentMethodName(method) == name)
            return method;
    return std::nullopt;
}

const CartLine* CartState::line(QStringView productId) const
{
    for (const CartLine& l : lines)
        if (l.productId == productId)
            return &l;
    return nullptr;
}

// --- pricing rules --------------------------------------------------------------------

Decimal tierPrice(const BulkPricing& bulk, const Decimal& quantity)
{
    return catalogue::unitPriceFor(bulk.sellingPrice, bulk.tiers, quantity);
}

void repriceByTier(CartLine& line)
{
    // An agreed price fixes the unit price, so tiers no longer apply to that line.
    if (line.bulk && !line.askingPrice)
        line.unitPriceAtSale = tierPrice(*line.bulk, line.quantity);
}

bool isBulkPriced(const CartLine& line)
{
    if (!line.bulk || line.askingPrice)
        return false;
    // True when the quantity reaches any tier's minimum, whatever order the tiers are in.
    return std::any_of(line.bulk->tiers.begin(), line.bulk->tiers.end(),
        [&](const PriceTier& tier) { return tier.minQuantity <= line.quantity; });
}

QString bulkNote(const CartLine& line)
{
    if (!line.bulk || line.askingPrice)
        return {};
    QStringList parts;
    // The current price is mentioned only when tier pricing has moved it off the normal selling
    // price.
    if (line.unitPriceAtSale != line.bulk->sellingPrice)
        parts.append(QStringLiteral("Bulk price, %1 each.").arg(formatMoney(line.unitPriceAtSale)));
    for (const PriceTier& tier : line.bulk->tiers) {
        // Names the first tier, in list order, whose minimum is still above the quantity, as a
        // hint of the next price.
        if (tier.minQuantity > line.quantity) {
            parts.append(
                QStringLiteral("%1 each from %2.").arg(formatMoney(tier.unitPrice), tier.minQuantity.toShortString()));
            break;
        }
    }
    return parts.join(u' ');
}

std::optional<Decimal> parsePercent(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    // Blank reads as Decimal(), the same default kZero holds, so an empty box means no discount.
    // Unparseable text gives nullopt.
    if (trimmed.isEmpty())
        return Decimal();
    return Decimal::parse(trimmed);
}

Decimal usablePercent(QStringView text)
{
    const auto value = parsePercent(text);
    // Negative, over 100 or unreadable percents count as no discount here; discountInputProblem is
    // what reports them. Example: "150" gives 0.
    if (!value || value->isNegative() || *value > kHundred)
        return kZero;
    return *value;
}

Decimal lineGross(const CartLine& line)
{
    return moneyTimes(line.quantity, line.unitPriceAtSale);
}

Decimal lineDisplayTotal(const CartLine& line, DiscountMode mode)
{
    const Decimal gross = lineGross(line);
    if (mode == DiscountMode::WholeSale)
        return gross;
    const Decimal percent = usablePercent(line.discountPercent);
    if (percent.isZero())
        return gross;
    // Example: a gross of 20.00 at 15% gives 20.00 × 0.85 = 17.00.
    return (gross * (kOne - percent / kHundred)).roundMoney();
}

CartTotals computeTotals(
    const QList<CartLine>& lines, DiscountMode mode, QStringView wholeSalePercent, const TaxSettings& tax)
{
    CartTotals totals;
    Decimal subtotal;
    Decimal lineDiscounts; // summed unrounded and rounded once
    QList<TaxLine> taxLines;
    taxLines.reserve(lines.size());
    for (const CartLine& line : lines) {
        const Decimal gross = lineGross(line);
        subtotal += gross;
        Decimal shown = gross;
        if (mode == DiscountMode::PerItem) {
            const Decimal percent = usablePercent(line.discountPercent);
            if (!percent.isZero()) {
                // Example: three lines of 3.33 at 10% give 0.333 each. Their sum of 0.999 rounds
                // to 1.00, whereas rounding each line first would give 0.99.
                lineDiscounts += gross * percent / kHundred;
                shown = (gross * (kOne - percent / kHundred)).roundMoney();
            }
        }
        // Each line's tax base is its per-item discounted amount. The bases go to allocateToTotal
        // together with the final total before tax is computed.
        taxLines.append({ shown, line.taxExempt });
    }
    totals.subtotal = subtotal.roundMoney();
    if (mode == DiscountMode::WholeSale)
        totals.discount = (totals.subtotal * usablePercent(wholeSalePercent) / kHundred).roundMoney();
    else
        totals.discount = lineDiscounts.roundMoney();
    const Decimal total = totals.subtotal - totals.discount;
    // The total is clamped at zero, so it is never negative.
    totals.total = total.isNegative() ? kZero.roundMoney() : total.roundMoney();
    totals.tax = computeTax(allocateToTotal(taxLines, totals.total), tax);
    return totals;
}

std::optional<QString> floorProblem(const CartLine& line)
{
    // Only lines with both an agreed price and a known floor are checked. A price exactly at the
    // floor passes.
    if (!line.askingPrice || !line.priceFloor || line.unitPriceAtSale >= line.priceFloor->amount)
        return std::nullopt;
    if (line.priceFloor->kind == FloorKind::Lowest)
        return QStringLiteral("Under the lowest price of %1").arg(formatMoney(line.priceFloor->amount));
    return QStringLiteral("Under what it cost");
}

std::optional<QString> floorRefusal(const QList<CartLine>& lines)
{
    for (const CartLine& line : lines) {
        if (const auto problem = floorProblem(line)) {
            const QString advice = line.priceFloor->kind == FloorKind::Lowest
                ? QStringLiteral("Agree a higher price, or change the product's lowest price.")
                : QStringLiteral("Agree a higher price, or give the product a lowest price.");
            // Only the first line under its floor is reported, with advice that matches the kind
            // of floor.
            return QStringLiteral("%1: %2. %3").arg(line.name, *problem, advice);
        }
    }
    return std::nullopt;
}

std::optional<QString> discountRefusal(const CartState& state, const access::Access* access)
{
    // In whole-sale mode only the whole-sale percent is checked and the line percents are ignored.
    // In per-item mode it is the other way round.
    if (state.discountMode == DiscountMode::WholeSale)
        return access::checkDiscount(access, state.wholeSaleDiscountPercent.trimmed());
    for (const CartLine& line : state.lines)
        if (auto refusal = access::checkDiscount(access, line.discountPercent.trimmed()))
            return refusal;
    return std::nullopt;
}

std::optional<QString> discountInputProblem(const CartState& state)
{
    static const QString message = QStringLiteral("A discount must be a number from 0 to 100.");
    // Text that is unreadable, negative or over 100 is bad. Blank text parses as the default and
    // passes.
    auto bad = [](QStringView text) {
        const auto value = parsePercent(text);
        return !value || value->isNegative() || *value > kHundred;
    };
    if (state.discountMode == DiscountMode::WholeSale)
        return bad(state.wholeSaleDiscountPercent) ? std::optional<QString>(message) : std::nullopt;
    for (const CartLine& line : state.lines)
        if (bad(line.discountPercent))
            return QStringLiteral("%1: %2").arg(line.name, message);
    return std::nullopt;
}

std::optional<QString> shiftProblem(const access::Access* access, bool hasOpenShift)
{
    // A missing shift is a problem only for people whose access includes shifts.required.
    if (!hasOpenShift && access::can(access, u"shifts.required"))
        return kShiftRequired;
    return std::nullopt;
}

QString LineStock::message() const
{
    // A stock problem outranks the at-stock note. When neither applies, the message is empty.
    if (problem)
        return *problem + QStringLiteral(". Lower it or remove it.");
    if (exactlyAtStock)
        return QStringLiteral("That is all %1 in stock.").arg(quantityText);
    return {};
}

LineStock lineStock(const CartLine& line, const TillProduct* product)
{
    LineStock stock;
    stock.quantityText = line.quantity.toShortString();
    // A product that left the list (deleted, or not synced to this device) is not checked
    // here; completing the sale still refuses what the device does not hold.
    if (!product)
        return stock;
    // Example: with 3 sellable and 2 in the cart, one more may be added. With 3 in the cart, the
    // line is exactly at stock and cannot rise.
    stock.canRaise = line.quantity + kOne <= product->sellable;
    if (line.quantity <= product->sellable) {
        stock.exactlyAtStock = line.quantity == product->sellable;
        return stock;
    }
    // Example: 5 in the cart with 3 sellable gives "Only 3 left". Sellable at or below zero reads
    // as out of stock.
    if (product->sellable <= kZero)
        stock.problem = QStringLiteral("Out of stock now");
    else
        stock.problem = QStringLiteral("Only %1 left").arg(product->sellable.toShortString());
    return stock;
}

std::optional<QString> addRefusal(const TillProduct& product, const CartLine* existing)
{
    // A price beyond anything a box takes came from elsewhere (an import, another device).
    // The cart could not sum it safely, so it is not sold until someone corrects it.
    bool priceTooLarge = product.sellingPriceUnreadable || !catalogue::isWithinAmountLimit(product.sellingPrice);
    // Every tier price must also be within the limit, not just the selling price.
    for (const catalogue::PriceTier& tier : product.priceTiers)
        priceTooLarge = priceTooLarge || !catalogue::isWithinAmountLimit(tier.unitPrice);
    if (priceTooLarge)
        return QStringLiteral("The price of %1 is too large to sell. Correct it on the Products page first.")
            .arg(product.name);
    // Counts the unit this add would bring. Example: with 2 already in the cart and 2 sellable,
    // the add wants 3 and is refused.
    const Decimal wanted = (existing ? existing->quantity : kZero) + kOne;
    if (wanted <= product.sellable)
        return std::nullopt;
    // The product's outOfStock flag chooses the wording. Otherwise the message says the cart
    // already holds everything that is left.
    if (product.outOfStock)
        return QStringLiteral("%1 is out of stock").arg(product.name);
    return QStringLiteral("Only %1 of %2 left, and they are all in the cart")
        .arg(product.sellable.toShortString(), product.name);
}

// --- events ---------------------------------------------------------------------------

void lineAdded(CartState& state, const TillProduct& product)
{
    if (CartLine* existing = findLine(state, product.id)) {
        // Adding a product already in the cart raises its quantity instead of making a second
        // line.
        existing->quantity += kOne;
        repriceByTier(*existing);
        return;
    }
    CartLine line;
    line.productId = product.id;
    line.name = product.name;
    line.unit = catalogue::unitName(product.unit);
    line.unitPriceAtSale = product.sellingPrice;
    line.quantity = kOne;
    line.taxExempt = product.taxExempt;
    if (!product.priceTiers.isEmpty())
        line.bulk = BulkPricing { product.sellingPrice, product.priceTiers };
    line.priceFloor = priceFloorOf(product.lowestPrice, product.costPrice);
    // The new line is repriced at once, so a tier whose minimum is already met applies from the
    // start.
    repriceByTier(line);
    state.lines.append(std::move(line));
}

void lineQuantityChanged(CartState& state, QStringView productId, const Decimal& quantity)
{
    if (CartLine* line = findLine(state, productId)) {
        // The quantity is stored as given, with no stock or sign check; lineStock is what reports
        // stock problems.
        line->quantity = quantity;
        repriceByTier(*line);
    }
}

void lineRemoved(CartState& state, QStringView productId)
{
    state.lines.removeIf([&](const CartLine& line) { return line.productId == productId; });
    // Removing a line drops any approved discount, so a manager must approve the changed cart
    // again.
    state.discountApproval.reset();
}

void lineDiscountPercentChanged(CartState& state, QStringView productId, const QString& percent)
{
    if (CartLine* line = findLine(state, productId))
        line->discountPercent = percentOrZero(percent);
    state.discountApproval.reset();
}

void lineAgreedPriceChanged(CartState& state, QStringView productId, const std::optional<QString>& agreed)
{
    state.discountApproval.reset();
    CartLine* line = findLine(state, productId);
    if (!line)
        return;
    // The asking price is remembered from the first bargain. Re-typing is therefore compared with
    // the original price, not the last agreed one.
    const Decimal asking = line->askingPrice ? *line->askingPrice : line->unitPriceAtSale;
    std::optional<Decimal> price;
    if (agreed && !agreed->trimmed().isEmpty())
        price = Decimal::parse(agreed->trimmed());
    // The agreed price is kept to the cent, so it is compared as it will be charged: 9.999
    // against an asking price of 10.00 is no bargain at all. A price at or above the asking
    // price is no bargain either way, so it is never rounded: a number too long to round
    // must not end the sale.
    if (price && !price->isNegative() && *price < asking)
        price = price->roundMoney();
    if (!price || price->isNegative() || *price >= asking) {
        // Clearing the agreed price, or raising it to the asking price or above, restores the
        // asking price and re-applies tier pricing.
        if (line->askingPrice) {
            line->unitPriceAtSale = *line->askingPrice;
            line->askingPrice.reset();
            repriceByTier(*line);
        }
        return;
    }
    line->askingPrice = asking;
    line->unitPriceAtSale = *price;
    // A bargained line carries no percentage discount on top of its agreed price.
    line->discountPercent = QStringLiteral("0");
}

void agreedPricesCleared(CartState& state)
{
    for (CartLine& line : state.lines) {
        if (!line.askingPrice)
            continue;
        line.unitPriceAtSale = *line.askingPrice;
        line.askingPrice.reset();
        repriceByTier(line);
    }
    state.discountApproval.reset();
}

void discountModeChanged(CartState& state, DiscountMode mode)
{
    state.discountMode = mode;
    state.discountApproval.reset();
}

void wholeSaleDiscountPercentChanged(CartState& state, const QString& percent)
{
    state.wholeSaleDiscountPercent = percentOrZero(percent);
    state.discountApproval.reset();
}

void discountsCleared(CartState& state)
{
    for (CartLine& line : state.lines)
        line.discountPercent = QStringLiteral("0");
    state.wholeSaleDiscountPercent = QStringLiteral("0");
    state.discountApproval.reset();
}

void discountApproved(CartState& state, const Approver& approver, const QString& askedById)
{
    // The approval is tied to the person who asked for it; signedInUserChanged drops it when
    // someone else signs in.
    state.discountApproval = approver;
    state.discountApprovalAskedBy = askedById;
}

void signedInUserChanged(CartState& state, const QString& userId)
{
    // The same person signing in again keeps the approval.
    if (state.discountApproval && state.discountApprovalAskedBy != userId) {
        state.discountApproval.reset();
        state.discountApprovalAskedBy.clear();
    }
}

void paymentMethodChanged(CartState& state, PaymentMethod method)
{
    state.paymentMethod = method;
}

void customerNameChanged(CartState& state, const QString& name)
{
    state.customerName = name;
}

void creditCustomerChanged(CartState& state, const std::optional<QString>& customerId)
{
    // An empty id is stored as no customer.
    state.creditCustomerId = customerId && !customerId->isEmpty() ? customerId : std::nullopt;
}

void saleSubmitted(CartState& state)
{
    state.submitting = true;
    state.error.reset();
}

void saleCompleted(CartState& state, const CompletedSale& sale, const QList<CartLine>& lines, DiscountMode mode)
{
    // The whole cart is reset, including discounts, approval and payment method. Only the finished
    // sale's receipt data is kept.
    state = CartState {};
    state.lastCompletedSale = sale;
    state.lastCompletedLines = lines;
    state.lastCompletedDiscountMode = mode;
}

void saleFailed(CartState& state, const QString& error)
{
    // The cart's lines are kept, so the cashier can submit again.
    state.submitting = false;
    state.error = error;
}

void receiptDismissed(CartState& state)
{
    // Only the receipt is dismissed; the completed lines and discount mode stay in the state.
    state.lastCompletedSale.reset();
}

QString invoiceNumber(QStringView saleId)
{
    QString compact = saleId.toString();
    // Example: an id ending in "-0123456789ab" loses its dashes and gives "INV-6789AB". An id
    // shorter than six characters is used whole.
    compact.remove(u'-');
    return QStringLiteral("INV-") + compact.right(6).toUpper();
}

} // namespace vq::till
