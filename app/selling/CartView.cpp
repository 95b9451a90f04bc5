/*
 * Turns a cart state, plus the business switches and the signed-in user's access, into one
 * CartView for display. deriveCart walks the lines once to build each line's totals, notes and
 * stock, then computes the cart totals and collects every refusal. Those refusals together decide
 * whether "Complete sale" can be pressed.
 */
#include "CartView.h"

#include "Access.h"
#include "Money.h"
#include "TillProducts.h"

#include <QJsonObject>

namespace vq::till {

// A missing or non-boolean allowDiscounts counts as allowed, while the other switches count as
// off. localShop is set only when mode is exactly "local".
BusinessRules BusinessRules::fromBusiness(const QJsonObject& business)
{
    BusinessRules rules;
    rules.allowDiscounts = business.value(u"allowDiscounts").toBool(true);
    rules.allowBargaining = business.value(u"allowBargaining").toBool(false);
    rules.captureCustomerName = business.value(u"captureCustomerName").toBool(false);
    rules.customerScreen = business.value(u"customerScreen").toBool(false);
    rules.localShop = business.value(u"mode").toString() == u"local";
    rules.tax = TaxSettings::fromJson(business.value(u"tax").toObject());
    return rules;
}

// The business switch and the role's "sales.discount" permission must both agree. Either one can
// turn discounts off.
bool allowsDiscounts(const CartContext& context)
{
    return context.business.allowDiscounts && access::can(context.access, u"sales.discount");
}

bool allowsBargaining(const CartContext& context)
{
    return context.business.allowBargaining && access::can(context.access, u"sales.bargain");
}

bool offersCredit(const CartContext& context)
{
    return access::can(context.access, u"sales.credit");
}

CartView deriveCart(const CartState& state, const CartContext& context)
{
    CartView view;
    view.allowsDiscounts = allowsDiscounts(context);
    view.allowsBargaining = allowsBargaining(context);
    view.offersCredit = offersCredit(context);

    view.lines.reserve(state.lines.size());
    for (const CartLine& line : state.lines) {
        LineView lv;
        lv.gross = lineGross(line);
        lv.displayTotal = lineDisplayTotal(line, state.discountMode);
        lv.bulkPriced = isBulkPriced(line);
        lv.bulkNote = bulkNote(line);
        // Without a product list, lineStock is passed nullptr for every line.
        lv.stock = lineStock(line, context.products ? context.products->byId(line.productId) : nullptr);
        if (auto problem = floorProblem(line))
            lv.floorProblem = *problem + u'.';
        if (line.askingPrice)
            lv.askedNote = QStringLiteral("Asked %1 each.").arg(formatMoney(*line.askingPrice));
        // One line with a stock problem is enough to mark the whole cart.
        view.stockProblem = view.stockProblem || lv.stock.problem.has_value();
        view.lines.append(std::move(lv));
    }

    view.totals = computeTotals(state.lines, state.discountMode, state.wholeSaleDiscountPercent, context.business.tax);
    view.taxActive = isTaxActive(context.business.tax);
    if (view.taxActive)
        view.taxRows = taxRows(view.totals.tax);

    const auto refusal = discountRefusal(state, context.access);
    // An approval hides the role's refusal, so approved discounts no longer block completion. The
    // limit note appears only when there is neither an approval nor a refusal and the role sets a
    // maximum.
    if (state.discountApproval) {
        view.approvalNote = QStringLiteral("Discount approved by %1.").arg(state.discountApproval->name);
    } else if (refusal) {
        view.discountRefusal = refusal;
    } else if (view.allowsDiscounts && context.access && context.access->maxDiscountPercent) {
        view.limitNote = QStringLiteral("Your role allows up to %1% off.").arg(*context.access->maxDiscountPercent);
    }
    view.discountInputProblem = discountInputProblem(state);
    view.floorRefusal = floorRefusal(state.lines);
    view.shiftProblem = shiftProblem(context.access, context.hasOpenShift);

    // Credit needs a chosen customer. For example, switching payment to Credit with no
    // creditCustomerId keeps the button shut even when everything else passes.
    const bool creditWithoutCustomer = state.paymentMethod == PaymentMethod::Credit && !state.creditCustomerId;
    view.canComplete = !state.lines.isEmpty() && !state.submitting && !view.discountRefusal
        && !view.discountInputProblem && !view.floorRefusal && !view.stockProblem && !view.shiftProblem
        && !creditWithoutCustomer;
    view.completeLabel = state.submitting ? QStringLiteral("Completing…")
                                          : QStringLiteral("Complete sale · %1").arg(formatMoney(view.totals.total));
    return view;
}

} // namespace vq::till
