#pragma once

// Completing a sale: the checks the cart must pass once more when "Complete sale" is
// pressed, the sale request built from it, and completeSale, which writes the whole sale
// in one transaction (stock off every product and set part, the movements, the items, the
// sale with its tax breakdown, a credit customer's balance and the outbox entry) or
// nothing at all.

#include "Cart.h"
#include "CartView.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace vq {
class LocalDatabase;
}

namespace vq::till {

struct SaleRequestItem {
    QString productId;
    Decimal quantity;
    QString unit;
    Decimal unitPriceAtSale;
    Decimal lineTotal;
    std::optional<Decimal> askingPrice; // only when bargained
    bool bulkPrice = false; // true only when bulk-priced
};

struct SaleRequest {
    QString businessId;
    QString cashierId;
    std::optional<QString> shiftId;
    TaxSettings tax;
    std::optional<QString> branchId;
    QList<SaleRequestItem> items;
    Decimal subtotal;
    Decimal discount;
    Decimal total;
    PaymentMethod paymentMethod = PaymentMethod::Cash;
    std::optional<QString> customerName; // typed, trimmed, only when names are captured
    std::optional<QString> creditCustomerId; // only for credit
    std::optional<Approver> approval;
};

// Who is selling, where, and under which rules, as the submission reads it.
struct SubmissionContext {
    std::optional<QString> businessId; // none: not signed in to a business
    QString userId;
    const access::Access* access = nullptr;
    BusinessRules business;
    std::optional<QString> branchId;
    std::optional<QString> openShiftId;
};

// The checks of a submission in their order; the first refusal wins. Otherwise the sale
// request made from the cart.
std::variant<QString, SaleRequest> prepareSale(const CartState& state, const SubmissionContext& context);

// The highest discount percent in a sale (the whole-sale share or any line's), half-up to
// one decimal. Shown in the activity entry of an approved discount.
Decimal effectiveDiscountPercent(const Decimal& subtotal, const Decimal& discount, const QList<SaleRequestItem>& items);

// An entry for the activity log, handed to the recorder after the sale commits.
struct SaleActivity {
    QString businessId;
    QString actorId;
    QString action;
    QString summary;
    std::optional<QString> branchId;
    std::optional<QString> approvedById;
    QString createdAt;
};

struct CompletionOptions {
    // Local shops keep their own activity log; cloud shops get theirs from the service.
    bool localShop = false;
    std::function<QDateTime()> clock; // default: now, in UTC
    std::function<QString()> makeId; // default: a random UUID
    // Records an approved discount; a failure is logged there and never fails the sale.
    std::function<void(const SaleActivity&)> recordActivity;
    // Told after the commit that an outbox entry waits, so synchronisation can start.
    std::function<void()> outboxQueued;
};

// Writes the sale and everything that goes with it in one transaction and answers the
// stored sale with its items. Throws UserError with the sentence to show when the device
// cannot make the sale; nothing is left behind by a failure.
CompletedSale completeSale(LocalDatabase& db, const SaleRequest& request, const CompletionOptions& options = {});

} // namespace vq::till
