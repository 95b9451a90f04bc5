#pragma once

// Everything the till shows about the cart, worked out afresh from the state on every
// change: line totals and notes, totals with tax, the refusals that keep "Complete sale"
// shut, and the button itself. Nothing here is cached between changes.

#include "Cart.h"

#include <QJsonObject>

namespace vq::till {

class TillProducts;

// The business switches the till obeys.
struct BusinessRules {
    bool allowDiscounts = true;
    bool allowBargaining = false;
    bool captureCustomerName = false;
    bool customerScreen = false;
    bool localShop = false;
    TaxSettings tax;

    static BusinessRules fromBusiness(const QJsonObject& business);
};

struct CartContext {
    const access::Access* access = nullptr; // the signed-in user's
    BusinessRules business;
    const TillProducts* products = nullptr;
    bool hasOpenShift = false;
};

// The switches that depend on the business and the user together.
bool allowsDiscounts(const CartContext& context);
bool allowsBargaining(const CartContext& context);
bool offersCredit(const CartContext& context);

struct LineView {
    Decimal gross;
    Decimal displayTotal;
    bool bulkPriced = false;
    QString bulkNote;
    LineStock stock;
    std::optional<QString> floorProblem; // with its full stop
    QString askedNote; // "Asked ₵45.00 each." on a bargained line
};

struct CartView {
    QList<LineView> lines; // in the order of the state's lines
    CartTotals totals;
    bool taxActive = false;
    QList<TaxRow> taxRows;

    bool allowsDiscounts = true;
    bool allowsBargaining = false;
    bool offersCredit = false;

    // Shown only while no manager has approved the discounts.
    std::optional<QString> discountRefusal;
    std::optional<QString> discountInputProblem;
    std::optional<QString> floorRefusal;
    std::optional<QString> shiftProblem;
    bool stockProblem = false;
    QString limitNote; // "Your role allows up to 10% off."
    QString approvalNote; // "Discount approved by Ama."

    bool canComplete = false;
    QString completeLabel; // "Complete sale · ₵96.00" or "Completing…"
};

inline const QString kStockProblemNote
    = QStringLiteral("Something in the cart is no longer in stock. Lower or remove it to finish the sale.");

CartView deriveCart(const CartState& state, const CartContext& context);

} // namespace vq::till
