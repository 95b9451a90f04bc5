#pragma once

// The till's cart: its state, the events that change it and the pricing rules that shape
// each line (bulk prices by quantity, bargained prices over a floor, discounts within the
// role's limit). Everything here is plain data and pure functions, so that a test can
// replay a counter session event by event and read every total and message.

#include "Approval.h"
#include "Decimal.h"
#include "Product.h"
#include "Tax.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vq::access {
struct Access;
}

namespace vq::till {

struct TillProduct;

// Bulk prices are the catalogue's, already cleaned when the till reads its products.
using catalogue::PriceTier;

enum class FloorKind { Lowest, Cost };

// The lowest price a bargain may reach.
struct PriceFloor {
    Decimal amount; // two decimals
    FloorKind kind = FloorKind::Lowest;
};

// The product's lowest price when set and above 0, else its cost price when above 0.
std::optional<PriceFloor> priceFloorOf(const std::optional<Decimal>& lowestPrice, const Decimal& costPrice);

// What a bulk-capable line is repriced from.
struct BulkPricing {
    Decimal sellingPrice;
    QList<PriceTier> tiers; // cleaned, at least one
};

enum class DiscountMode { PerItem, WholeSale };
enum class PaymentMethod { Cash, Momo, Card, Credit };

QString discountModeName(DiscountMode mode); // "perItem", "wholeSale"
QString paymentMethodName(PaymentMethod method); // "cash", "momo", "card", "credit"
QString paymentMethodLabel(PaymentMethod method); // "Cash", "MoMo", "Card", "Credit"
std::optional<PaymentMethod> paymentMethodFromName(QStringView name);

// The manager who approved the cart's discounts.
using approval::Approver;

struct CartLine {
    QString productId;
    QString name;
    QString unit;
    Decimal unitPriceAtSale;
    Decimal quantity;
    QString discountPercent = QStringLiteral("0"); // as typed; "0" when none
    bool taxExempt = false;
    std::optional<BulkPricing> bulk;
    std::optional<PriceFloor> priceFloor;
    std::optional<Decimal> askingPrice; // only while the line carries a bargained price

    bool bargained() const { return askingPrice.has_value(); }
};

// A sale as stored, with its items, handed from completion to the receipt.
struct CompletedSale {
    QJsonObject sale;
    QList<QJsonObject> items;
};

// The `checkout` slice. Held in memory only.
struct CartState {
    QList<CartLine> lines;
    DiscountMode discountMode = DiscountMode::PerItem;
    QString wholeSaleDiscountPercent = QStringLiteral("0");
    std::optional<Approver> discountApproval;
    // Who asked for it: an approval belongs to that person's cart only.
    QString discountApprovalAskedBy;
    PaymentMethod paymentMethod = PaymentMethod::Cash;
    QString customerName;
    std::optional<QString> creditCustomerId;
    bool submitting = false;
    std::optional<QString> error;
    std::optional<CompletedSale> lastCompletedSale;
    QList<CartLine> lastCompletedLines;
    DiscountMode lastCompletedDiscountMode = DiscountMode::PerItem;

    const CartLine* line(QStringView productId) const;
};

// Some line or the whole sale carries a discount other than 0 (text that is not a number
// counts as a discount, so that clearing removes it too).
bool hasDiscounts(const CartState& state);
bool hasBargains(const CartState& state);

// --- pricing rules --------------------------------------------------------------------

// The selling price, replaced by each tier whose minimum the quantity reaches.
Decimal tierPrice(const BulkPricing& bulk, const Decimal& quantity);
// Sets a bulk-capable, unbargained line's price to its tier price; other lines keep theirs.
void repriceByTier(CartLine& line);
// On a tier price now: has bulk, is not bargained and reaches at least one tier.
bool isBulkPriced(const CartLine& line);
// "Bulk price, ₵44.00 each. ₵42.00 each from 12." (empty when nothing applies).
QString bulkNote(const CartLine& line);

// A percent as typed: empty counts as 0; nothing when it is not a number.
std::optional<Decimal> parsePercent(QStringView text);
// The percent that the totals use: the typed value when it is a number from 0 to 100, else 0.
// Anything else is refused by discountInputProblem and never reaches a sale.
Decimal usablePercent(QStringView text);

Decimal lineGross(const CartLine& line);
Decimal lineDisplayTotal(const CartLine& line, DiscountMode mode);

struct CartTotals {
    Decimal subtotal;
    Decimal discount;
    Decimal total;
    TaxBreakdown tax;
};
CartTotals computeTotals(
    const QList<CartLine>& lines, DiscountMode mode, QStringView wholeSalePercent, const TaxSettings& tax);

// "Under the lowest price of ₵40.00" or "Under what it cost" for a bargained line below
// its floor; nothing otherwise.
std::optional<QString> floorProblem(const CartLine& line);
// The first line under its floor, with the advice: refuses the sale for everyone.
std::optional<QString> floorRefusal(const QList<CartLine>& lines);

// The role's discount check over the cart's discounts (per line or whole sale).
std::optional<QString> discountRefusal(const CartState& state, const access::Access* access);
// A typed percent that is not a number from 0 to 100. Such input is refused rather than
// bounded: quietly turning a mistyped 150 into 100 would give the goods away.
std::optional<QString> discountInputProblem(const CartState& state);

inline const QString kShiftRequired
    = QStringLiteral("Start your shift before you sell. Your role asks for a shift for every sale.");
std::optional<QString> shiftProblem(const access::Access* access, bool hasOpenShift);

// Stock of one line against its product's current figures.
struct LineStock {
    std::optional<QString> problem; // "Out of stock now", "Only 3 left"
    bool exactlyAtStock = false;
    bool canRaise = true; // "+" may add one more
    QString message() const; // "Only 3 left. Lower it or remove it." / "That is all 3 in stock."
    QString quantityText;
};
LineStock lineStock(const CartLine& line, const TillProduct* product);

// The refusal when one more unit of the product cannot be added; nothing when it can.
std::optional<QString> addRefusal(const TillProduct& product, const CartLine* existing);

// --- events ---------------------------------------------------------------------------
// Each changes the state as its name says; the ones that change discounts or bargains
// also drop a given approval.

void lineAdded(CartState& state, const TillProduct& product);
void lineQuantityChanged(CartState& state, QStringView productId, const Decimal& quantity);
void lineRemoved(CartState& state, QStringView productId);
void lineDiscountPercentChanged(CartState& state, QStringView productId, const QString& percent);
void lineAgreedPriceChanged(CartState& state, QStringView productId, const std::optional<QString>& agreed);
void agreedPricesCleared(CartState& state);
void discountModeChanged(CartState& state, DiscountMode mode);
void wholeSaleDiscountPercentChanged(CartState& state, const QString& percent);
void discountsCleared(CartState& state);
void discountApproved(CartState& state, const Approver& approver, const QString& askedById);
// Another person signed in at this till: an approval someone else asked for goes.
void signedInUserChanged(CartState& state, const QString& userId);
void paymentMethodChanged(CartState& state, PaymentMethod method);
void customerNameChanged(CartState& state, const QString& name);
void creditCustomerChanged(CartState& state, const std::optional<QString>& customerId);
void saleSubmitted(CartState& state);
void saleCompleted(CartState& state, const CompletedSale& sale, const QList<CartLine>& lines, DiscountMode mode);
void saleFailed(CartState& state, const QString& error);
void receiptDismissed(CartState& state);

// "INV-1B2D3E": the last six characters of the sale id without hyphens, in capitals.
QString invoiceNumber(QStringView saleId);

} // namespace vq::till
