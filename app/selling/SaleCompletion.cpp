/*
 * Turns a checked cart into a sale request and writes that request to the device. prepareSale runs
 * the cart through its refusals in a fixed order and returns the first sentence that stops the
 * sale, or else a SaleRequest with the lines, totals and payment, plus the approval only when the
 * same user asked for it. completeSale takes that request and, inside one database transaction,
 * lowers stock for each line and stores every sale item, the sale with its tax breakdown, a credit
 * customer's balance change and an outbox entry. Only after the commit does it notify the outbox
 * listener and, for an approved discount on a local shop, record an activity entry whose failure
 * is logged and swallowed.
 */
#include "SaleCompletion.h"

#include "CustomerBook.h"

#include "Access.h"
#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "StockChange.h"
#include "UserError.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QUuid>

namespace vq::till {

// Warnings about an activity entry that could not be recorded after a committed sale go to this
// category.
Q_LOGGING_CATEGORY(lcSale, "vq.selling.sale")

namespace {

    const Decimal kHundred(100);

    // Percent that part is of whole: part 15 of whole 100 gives 15. A whole of zero or below gives
    // a default Decimal instead of dividing, so a free line or an empty subtotal never divides by
    // zero.
    Decimal share(const Decimal& part, const Decimal& whole)
    {
        return whole.isPositive() ? part / whole * kHundred : Decimal();
    }

} // namespace

std::variant<QString, SaleRequest> prepareSale(const CartState& state, const SubmissionContext& context)
{
    // A missing id and an empty one both count as not signed in; this check comes first so nothing
    // below reads the business id unchecked.
    if (!context.businessId || context.businessId->isEmpty())
        return QStringLiteral("Not signed in to a business");
    // The button is shut for an empty cart; the same rule holds here so that no empty sale
    // is ever written.
    if (state.lines.isEmpty())
        return QStringLiteral("Add something to the cart before you complete the sale.");
    // Worked out once because both the customer check and the credit permission check below use
    // it.
    const bool credit = state.paymentMethod == PaymentMethod::Credit;
    if (credit && !state.creditCustomerId)
        return QStringLiteral("Pick the customer this sale is on credit to");
    if (auto problem = discountInputProblem(state))
        return *problem;
    // An approval given to another person's cart on this till does not carry over.
    const bool approved = state.discountApproval && state.discountApprovalAskedBy == context.userId;
    // Only an unapproved cart is put to discountRefusal; an approval from the same user skips that
    // check, but the bargain, floor, credit and shift checks below still apply.
    if (!approved)
        if (auto refusal = discountRefusal(state, context.access))
            return *refusal;
    // The bargaining permission is asked for only when the cart holds bargained lines.
    if (hasBargains(state) && !access::can(context.access, u"sales.bargain"))
        return QStringLiteral("Bargaining is not part of your role");
    if (auto refusal = floorRefusal(state.lines))
        return *refusal;
    if (credit && !access::can(context.access, u"sales.credit"))
        return QStringLiteral("Selling on credit is not part of your role");
    // The shift check comes last and gets only whether a shift is open; the shift id itself goes
    // into the request below.
    if (auto problem = shiftProblem(context.access, context.openShiftId.has_value()))
        return *problem;

    // From here the cart has passed every check, so the request is built without further refusals.
    SaleRequest request;
    request.businessId = *context.businessId;
    request.cashierId = context.userId;
    request.shiftId = context.openShiftId;
    request.tax = context.business.tax;
    request.branchId = context.branchId;
    request.items.reserve(state.lines.size());
    for (const CartLine& line : state.lines) {
        SaleRequestItem item;
        item.productId = line.productId;
        item.quantity = line.quantity;
        item.unit = line.unit;
        item.unitPriceAtSale = line.unitPriceAtSale;
        // The stored line total is the one the cart displays under the current discount mode, so
        // the sale records what the cashier saw.
        item.lineTotal = lineDisplayTotal(line, state.discountMode);
        item.askingPrice = line.askingPrice;
        item.bulkPrice = isBulkPriced(line);
        request.items.append(std::move(item));
    }
    // Subtotal, discount and total are derived from the same lines, discount mode and whole-sale
    // percent as the line totals above, with the business tax settings.
    const CartTotals totals
        = computeTotals(state.lines, state.discountMode, state.wholeSaleDiscountPercent, context.business.tax);
    request.subtotal = totals.subtotal;
    request.discount = totals.discount;
    request.total = totals.total;
    request.paymentMethod = state.paymentMethod;
    // A name is kept only when the business captures names and the trimmed text is not empty; a
    // name of only spaces becomes no name at all.
    const QString typedName = state.customerName.trimmed();
    if (context.business.captureCustomerName && !typedName.isEmpty())
        request.customerName = typedName;
    // The credit customer is carried only for a credit sale, even if the cart still holds one from
    // an earlier credit choice.
    if (credit)
        request.creditCustomerId = state.creditCustomerId;
    // The approval travels only when it was accepted above, so completeSale builds a proof only
    // for approved discounts.
    if (approved)
        request.approval = state.discountApproval;
    return request;
}

// Starts from the whole-sale share and raises it to any line's own markdown, then rounds to one
// decimal. Example: subtotal 200 with discount 20 gives 10; a line of 2 at 50 (gross 100) with
// line total 85 gives 15, so the answer is 15.0.
Decimal effectiveDiscountPercent(const Decimal& subtotal, const Decimal& discount, const QList<SaleRequestItem>& items)
{
    Decimal highest = share(discount, subtotal);
    for (const SaleRequestItem& item : items) {
        const Decimal gross = item.quantity * item.unitPriceAtSale;
        highest = Decimal::max(highest, share(gross - item.lineTotal, gross));
    }
    return highest.rounded(1);
}

CompletedSale completeSale(LocalDatabase& db, const SaleRequest& request, const CompletionOptions& options)
{
    // A supplied makeId replaces catalogue::newId for the sale, each stock movement and each item
    // alike.
    const auto makeId = options.makeId ? options.makeId : [] { return catalogue::newId(); };
    const QString saleId = makeId();
    // One timestamp, from options.clock when set, is shared by the sale, its movements, the
    // activity entry and the outbox entry.
    const QString createdAt = catalogue::isoTime(options.clock ? options.clock() : QDateTime::currentDateTimeUtc());
    const bool credit = request.paymentMethod == PaymentMethod::Credit;

    // The proof is made before the transaction: a sale that fails leaves nothing of it.
    std::optional<approval::ApprovalProof> proof;
    // The proof is bound to this sale's id and the cashier, so it can only be made once saleId
    // exists.
    if (request.approval)
        proof = approval::approvalProof(*request.approval, approval::kSaleDiscounted, saleId, request.cashierId);

    // Everything written through tx belongs to this one transaction; a throw from inside the
    // lambda, such as the UserError below or a refused stock change, leaves none of it behind.
    CompletedSale completed = db.transaction([&](LocalDatabase::Tx& tx) {
        const auto shop = tx.forBusiness(request.businessId);

        std::optional<QJsonObject> customer;
        // A credit sale needs the customer stored on this device; a missing id and a missing
        // record both throw before any stock is touched.
        if (credit) {
            if (request.creditCustomerId)
                customer = shop.get(Table::Customers, *request.creditCustomerId);
            if (!customer)
                throw UserError(
                    QStringLiteral("That customer is not on this device yet. Pick another, or add them again."));
        }

        CompletedSale result;
        QJsonArray payloadItems;
        QList<TaxLine> taxLines;
        taxLines.reserve(request.items.size());
        // Each line is handled in order, stock first, then the item record, then its outbox copy,
        // so a product the device lacks stops the sale at that line.
        for (const SaleRequestItem& item : request.items) {
            catalogue::StockChange change;
            change.businessId = request.businessId;
            change.productId = item.productId;
            change.quantity = item.quantity;
            // Quantities are taken in product units and always decrease stock at the request's
            // branch.
            change.unit = catalogue::QuantityUnit::ProductUnit;
            change.direction = catalogue::StockDirection::Decrease;
            change.stockBranchId = request.branchId;
            change.movementId = makeId();
            change.movement.type = QStringLiteral("sale");
            change.movement.createdById = request.cashierId;
            change.movement.createdAt = createdAt;
            // Sale wording for stock refusals, with the missing-product sentence naming the
            // product id.
            change.messages = catalogue::StockMessages::forSale();
            change.messages.missingProduct
                = QStringLiteral("This product isn't available on this device yet: %1").arg(item.productId);
            // Sales change only the quantity; the low-stock flag follows at the next save.
            change.lowStock = catalogue::LowStockFlag::Keep;
            // The stock result also supplies the product's tax exemption and cost price, which the
            // item stores so the sale keeps the cost as it stood when sold.
            const catalogue::StockChangeResult stock = catalogue::applyStockChange(tx, change);

            const QString itemId = makeId();
            // The stored item holds askingPrice as null when the line was not bargained, while the
            // outbox copy below leaves the key out.
            const QJsonObject saleItem {
                { "id", itemId },
                { "saleId", saleId },
                { "productId", item.productId },
                { "quantity", catalogue::quantityText(item.quantity) },
                { "unitPriceAtSale", catalogue::moneyText(item.unitPriceAtSale) },
                { "unitType", item.unit },
                { "lineTotal", catalogue::moneyText(item.lineTotal) },
                { "taxExempt", stock.product.taxExempt },
                { "unitCostAtSale", catalogue::moneyText(stock.product.costPrice) },
                { "askingPrice",
                    item.askingPrice ? QJsonValue(catalogue::moneyText(*item.askingPrice))
                                     : QJsonValue(QJsonValue::Null) },
                { "bulkPrice", item.bulkPrice },
            };
            tx.put(Table::SaleItems, saleItem);
            result.items.append(saleItem);
            // Each line's total with its exemption feeds the tax calculation after the loop.
            taxLines.append({ item.lineTotal, stock.product.taxExempt });

            QJsonObject sent {
                { "productId", item.productId },
                { "quantity", catalogue::quantityText(item.quantity) },
                { "unit", item.unit },
                { "unitPriceAtSale", catalogue::moneyText(item.unitPriceAtSale) },
                { "lineTotal", catalogue::moneyText(item.lineTotal) },
                { "id", itemId },
                // For a set this is the first part's movement, which keeps the line's id.
                { "stockMovementId", change.movementId },
            };
            if (item.askingPrice)
                sent.insert("askingPrice", catalogue::moneyText(*item.askingPrice));
            if (item.bulkPrice)
                sent.insert("bulkPrice", true);
            payloadItems.append(sent);
        }

        // The line totals with their exemption flags go to allocateToTotal together with the sale
        // total, and computeTax turns the result into the base, total and components stored on the
        // sale.
        const TaxBreakdown tax = computeTax(allocateToTotal(taxLines, request.total), request.tax);
        QJsonArray taxes;
        for (const TaxAmount& amount : tax.components)
            taxes.append(amount.toJson());

        // For a credit sale the stored customer's name replaces the typed one in the sale record;
        // the outbox payload below carries only the typed name.
        std::optional<QString> customerName = request.customerName;
        if (customer)
            customerName = customer->value(u"name").toString();
        // The sale is stored as completed with syncedAt null.
        result.sale = QJsonObject {
            { "id", saleId },
            { "businessId", request.businessId },
            { "cashierId", request.cashierId },
            { "shiftId", catalogue::orNull(request.shiftId) },
            { "branchId", catalogue::orNull(request.branchId) },
            { "subtotal", catalogue::moneyText(request.subtotal) },
            { "discount", catalogue::moneyText(request.discount) },
            { "total", catalogue::moneyText(request.total) },
            { "customerName", catalogue::orNull(customerName) },
            { "customerId", customer ? QJsonValue(customer->value(u"id").toString()) : QJsonValue(QJsonValue::Null) },
            { "taxBase", catalogue::moneyText(tax.base) },
            { "taxTotal", catalogue::moneyText(tax.total) },
            { "taxes", taxes },
            { "paymentMethod", paymentMethodName(request.paymentMethod) },
            { "status", "completed" },
            { "syncedAt", QJsonValue(QJsonValue::Null) },
            { "createdAt", createdAt },
        };
        tx.put(Table::Sales, result.sale);

        // Only a credit sale changes a balance, by the sale total, inside the same transaction as
        // the sale.
        if (customer)
            customers::changeBalance(tx, request.businessId, customer->value(u"id").toString(), request.total);

        // Optional fields are added only when present, unlike the sale record, which stores nulls.
        QJsonObject payload {
            { "items", payloadItems },
            { "subtotal", catalogue::moneyText(request.subtotal) },
            { "discount", catalogue::moneyText(request.discount) },
            { "total", catalogue::moneyText(request.total) },
            { "paymentMethod", paymentMethodName(request.paymentMethod) },
            { "cashierId", request.cashierId },
            { "createdAt", createdAt },
        };
        if (request.shiftId)
            payload.insert("shiftId", *request.shiftId);
        if (request.customerName)
            payload.insert("customerName", *request.customerName);
        if (customer)
            payload.insert("customerId", customer->value(u"id").toString());
        if (request.branchId)
            payload.insert("branchId", *request.branchId);
        // When a discount was approved, the proof writes its own fields into the payload.
        if (proof)
            proof->writeTo(payload);
        // Queued in the same transaction, so the sale and its outbox entry are committed together
        // or not at all.
        catalogue::queueOutboxEntry(
            tx, QStringLiteral("sale"), saleId, QStringLiteral("create"), payload, request.businessId, createdAt);
        return result;
    });

    // Reached only after the transaction returned, so a failed sale never starts synchronisation.
    if (options.outboxQueued)
        options.outboxQueued();

    // The activity entry needs an approved discount, a local shop and a recorder; it runs after
    // the commit, so its failure cannot undo the sale.
    if (request.approval && options.localShop && options.recordActivity) {
        try {
            const Decimal percent = effectiveDiscountPercent(request.subtotal, request.discount, request.items);
            SaleActivity activity;
            activity.businessId = request.businessId;
            activity.actorId = request.cashierId;
            activity.action = QStringLiteral("sale.discounted");
            activity.summary
                = QStringLiteral("Gave %1 (%2%) off %3")
                      .arg(formatMoneyAbsolute(request.discount), percent.toShortString(), invoiceNumber(saleId));
            activity.branchId = request.branchId;
            activity.approvedById = request.approval->userId;
            activity.createdAt = createdAt;
            options.recordActivity(activity);
        } catch (const std::exception& error) {
            // The sale stands; only the owner's log misses a line.
            qCWarning(lcSale) << "Could not record sale.discounted on this device:" << error.what();
        }
    }
    // The committed sale is returned whether or not the activity entry was recorded.
    return completed;
}

} // namespace vq::till
