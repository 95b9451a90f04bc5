/*
 * Carries out returns and voids against the device database. readSale gathers a sale, its items
 * and its credit notes with their items into a SaleOnDevice, which the refund rules read to decide
 * what may still come back. returnItems and voidSale each check the request, put stock back
 * through putBack, lower a credit customer's balance, write the sale rows and queue one outbox
 * entry inside a single transaction. Only after that commits do they call outboxQueued and record
 * the activity for local shops; an already voided sale passes through voidSale unchanged.
 */
#include "Returns.h"

#include "CustomerBook.h"
#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "Product.h"
#include "StockChange.h"
#include "UserError.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace vq::returns {

Q_LOGGING_CATEGORY(lcReturns, "vq.returns")

namespace {

    // Used by both operations whenever the sale id is not found for the business.
    const QString kNotOnDevice = QStringLiteral("This sale is not on this device yet. Try again after it syncs.");

    // Serves both the database and an open transaction, since each offers get and where for a
    // business.
    template <class Reader> std::optional<SaleOnDevice> readSale(const Reader& reader, const QString& saleId)
    {
        const auto sale = reader.get(Table::Sales, saleId);
        if (!sale)
            return std::nullopt;
        SaleOnDevice out;
        out.sale = *sale;
        // The device keeps no position on sale items; the order only decides which of two
        // equal lines takes a final return's leftover cent, and the service keeps the line
        // amounts the till sends, so both hold the same credit note whatever the order.
        out.items = reader.where(Table::SaleItems, u"saleId", saleId);
        // Credit notes are sales whose returnOfId names this sale.
        out.creditNotes = reader.where(Table::Sales, u"returnOfId", saleId);
        // createdAt is compared as text, earliest first; creditNoteItems and refundNotes are
        // appended in this same order, so index i of each belongs to the note at index i.
        std::sort(out.creditNotes.begin(), out.creditNotes.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value(u"createdAt").toString() < b.value(u"createdAt").toString();
        });
        for (const QJsonObject& note : out.creditNotes) {
            const QList<QJsonObject> items = reader.where(Table::SaleItems, u"saleId", note.value(u"id").toString());
            out.creditNoteItems.append(items);
            out.refundNotes.append(RefundCreditNote::fromRecords(note, items));
        }
        // refundSale and refundNotes are what computeRefund and returnableQuantities read.
        out.refundSale = RefundSale::fromRecords(out.sale, out.items);
        return out;
    }

    QString nowText(const Options& options)
    {
        // An injected clock lets tests fix the time; otherwise the current UTC time is used.
        return catalogue::isoTime(options.clock ? options.clock() : QDateTime::currentDateTimeUtc());
    }

    std::optional<QString> textOrNone(const QJsonValue& value)
    {
        // A missing or null field, or any non-string, becomes nothing, which callers write as null
        // or skip.
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    }

    // A negated amount or quantity as a credit note stores it: -36, -4.5, -0.5.
    QString negated(const Decimal& value)
    {
        return (-value).toShortString();
    }

    void insertProof(QJsonObject& payload, const std::optional<approval::ApprovalProof>& proof)
    {
        if (proof)
            proof->writeTo(payload);
    }

    // Puts a sold line's quantity back on its product (or the set's parts) and on the
    // sale's branch row; nothing moves for a product no longer on the device.
    void putBack(LocalDatabase::Tx& tx, const QString& businessId, const QJsonObject& soldItem, const Decimal& quantity,
        const QString& movementId, const QString& reason, const QString& userId, const QString& at,
        const std::optional<QString>& branchId)
    {
        const QString productId = soldItem.value(u"productId").toString();
        if (!tx.forBusiness(businessId).get(Table::Products, productId))
            return;
        catalogue::StockChange change;
        change.businessId = businessId;
        change.productId = productId;
        change.quantity = quantity;
        change.unit = catalogue::QuantityUnit::ProductUnit;
        change.direction = catalogue::StockDirection::Increase;
        change.stockBranchId = branchId;
        change.movementId = movementId;
        change.movement.type = QStringLiteral("adjustment");
        change.movement.reason = reason;
        change.movement.createdById = userId;
        change.movement.createdAt = at;
        // The service books these movements to the sale's branch; so does the device.
        change.movement.branchId = branchId;
        change.lowStock = catalogue::LowStockFlag::Keep;
        catalogue::applyStockChange(tx, change);
    }

    void recordAfterCommit(const Options& options, const till::SaleActivity& activity)
    {
        // Cloud shops, and shops without a recorder, log nothing here.
        if (!options.localShop || !options.recordActivity)
            return;
        try {
            options.recordActivity(activity);
        } catch (const std::exception& error) {
            // The return or void stands; only the owner's log misses a line.
            qCWarning(lcReturns) << "Could not record" << activity.action << "on this device:" << error.what();
        }
    }

} // namespace

std::optional<QString> reasonProblem(const QString& reason)
{
    // Lengths are counted on the trimmed text in UTF-16 units: "  ok  " trims to 2 characters and
    // is refused. The sentences name 3 and 200, the values of the two constants.
    const QString trimmed = reason.trimmed();
    if (trimmed.size() < kMinReasonLength)
        return QStringLiteral("Say why, in at least 3 characters.");
    if (trimmed.size() > kMaxReasonLength)
        return QStringLiteral("Keep the reason to 200 characters or fewer.");
    return std::nullopt;
}

bool SaleOnDevice::isCreditNote() const
{
    // A sale is a credit note exactly when returnOfId holds a string; null or absent means an
    // ordinary sale.
    return sale.value(u"returnOfId").isString();
}

bool SaleOnDevice::isVoided() const
{
    return sale.value(u"status").toString() == u"voided";
}

std::optional<SaleOnDevice> loadSale(const LocalDatabase& db, const QString& businessId, const QString& saleId)
{
    return readSale(db.forBusiness(businessId), saleId);
}

QHash<QString, Decimal> returnable(const LocalDatabase& db, const QString& businessId, const QString& saleId)
{
    const auto sale = loadSale(db, businessId, saleId);
    if (!sale)
        return {};
    return returnableQuantities(sale->refundSale, sale->refundNotes);
}

till::CompletedSale returnItems(LocalDatabase& db, const ReturnRequest& request, const Options& options)
{
    // One id maker serves the note, each note item and each stock movement, so tests can pass a
    // predictable one.
    const auto makeId = options.makeId ? options.makeId : [] { return catalogue::newId(); };
    // The id and the time are fixed before the transaction, so the note row, its items, the
    // movements, the outbox entry and the activity line all share the same createdAt.
    const QString noteId = makeId();
    const QString createdAt = nowText(options);
    const QString reason = request.reason.trimmed();
    const QString& businessId = request.actor.businessId;
    const QString& userId = request.actor.userId;

    // Built from the approver, the action, the sale id and the acting user before the transaction,
    // then written into the outbox payload.
    std::optional<approval::ApprovalProof> proof;
    if (request.approver)
        proof = approval::approvalProof(*request.approver, approval::kSaleReturned, request.saleId, userId);

    struct Written {
        till::CompletedSale note;
        Decimal refund;
        std::optional<QString> branchId;
    };
    // Every refusal below is thrown inside the transaction, before any write, and reaches the
    // caller as the sentence to show.
    const Written written = db.transaction([&](LocalDatabase::Tx& tx) {
        // An approver stands in for the person's own sales.return permission; the role is checked
        // before the sale is even read.
        if (!request.approver && !access::can(request.actor.access, u"sales.return"))
            throw UserError(QStringLiteral("Taking returns is not part of your role. Ask a manager to approve."));
        const auto sale = readSale(tx.forBusiness(businessId), request.saleId);
        if (!sale)
            throw UserError(kNotOnDevice);
        if (sale->isCreditNote())
            throw UserError(QStringLiteral("Items cannot be returned from a credit note"));
        if (sale->isVoided())
            throw UserError(QStringLiteral("This sale was voided, so nothing is left to return"));
        if (auto problem = reasonProblem(reason))
            throw UserError(*problem);

        QList<RefundRequestLine> asked;
        for (const ReturnLineRequest& line : request.lines)
            asked.append({ line.saleItemId, line.quantity });
        // computeRefund answers either a refusal sentence, which becomes a UserError, or a Refund
        // with each line's quantity and money and the tax split.
        const auto computed = computeRefund(sale->refundSale, sale->refundNotes, asked);
        if (const QString* refusal = std::get_if<QString>(&computed))
            throw UserError(*refusal);
        const Refund& refund = std::get<Refund>(computed);

        const QJsonObject& s = sale->sale;
        const auto branchId = textOrNone(s.value(u"branchId"));
        // Indexes the sale's items by id, so each refund line can find the line it returns.
        QHash<QString, QJsonObject> soldById;
        for (const QJsonObject& item : sale->items)
            soldById.insert(item.value(u"id").toString(), item);
        const QString movementReason
            = QStringLiteral("Returned from sale %1: %2").arg(till::invoiceNumber(request.saleId), reason);

        Written out;
        out.refund = refund.refund;
        out.branchId = branchId;
        QJsonArray payloadLines;
        // Each refunded line gets two new ids: the note item's, used in both the stored item and
        // the payload line, and the stock movement's, also sent in the payload.
        for (const RefundLine& line : refund.lines) {
            const QJsonObject& sold = soldById[line.saleItemId];
            const QString itemId = makeId();
            const QString movementId = makeId();
            putBack(tx, businessId, sold, line.quantity, movementId, movementReason, userId, createdAt, branchId);
            // Read after putBack, so when the product is not on the device the name stored on the
            // sold line is used.
            const auto product = tx.forBusiness(businessId).get(Table::Products, sold.value(u"productId").toString());
            const QJsonValue cost = sold.value(u"unitCostAtSale");
            // Quantities and line totals are stored negated: returning 4.5 at a refund of 36
            // stores -4.5 and -36. A missing taxExempt reads as false and a non-text cost as "0".
            out.note.items.append(QJsonObject {
                { "id", itemId },
                { "saleId", noteId },
                { "productId", sold.value(u"productId") },
                { "quantity", negated(line.quantity) },
                { "unitPriceAtSale", sold.value(u"unitPriceAtSale") },
                { "unitType", sold.value(u"unitType") },
                { "taxExempt", sold.value(u"taxExempt").toBool() },
                { "unitCostAtSale", cost.isString() ? cost : QJsonValue(QStringLiteral("0")) },
                { "lineTotal", negated(line.refund) },
                { "returnOfItemId", line.saleItemId },
                { "productName",
                    product ? product->value(u"name") : QJsonValue(sold.value(u"productName").toString()) },
            });
            // The payload carries the positive quantity and money text, unlike the negated stored
            // item.
            payloadLines.append(QJsonObject {
                { "id", itemId },
                { "stockMovementId", movementId },
                { "saleItemId", line.saleItemId },
                { "quantity", line.quantity.toShortString() },
                { "lineTotal", catalogue::moneyText(line.refund) },
            });
        }
        if (options.afterStockWrites)
            options.afterStockWrites();

        // A sale without a customerId string touches no balance; otherwise the balance drops by
        // the refund amount.
        if (const auto customerId = textOrNone(s.value(u"customerId")))
            customers::changeBalance(tx, businessId, *customerId, -refund.refund);

        QJsonArray noteTaxes;
        QJsonArray sentTaxes;
        // Each tax keeps its other fields and has only its amount negated; the stored note and the
        // payload get identical objects.
        for (const TaxAmount& tax : refund.taxes) {
            QJsonObject stored = tax.toJson();
            stored.insert("amount", negated(tax.amount));
            noteTaxes.append(stored);
            sentTaxes.append(stored);
        }
        // The note copies the original's customer, payment method and branch, while its cashier
        // and shift are those of the person returning; subtotal and total are both the negated
        // refund, and the discount is zero.
        out.note.sale = QJsonObject {
            { "id", noteId },
            { "businessId", businessId },
            { "branchId", catalogue::orNull(branchId) },
            { "customerName", s.value(u"customerName").isString() ? s.value(u"customerName") : QJsonValue() },
            { "customerId", s.value(u"customerId").isString() ? s.value(u"customerId") : QJsonValue() },
            { "paymentMethod", s.value(u"paymentMethod") },
            { "cashierId", userId },
            { "shiftId", catalogue::orNull(request.shiftId) },
            { "subtotal", negated(refund.refund) },
            { "total", negated(refund.refund) },
            { "discount", "0" },
            { "taxBase", negated(refund.taxBase) },
            { "taxTotal", negated(refund.taxTotal) },
            { "taxes", noteTaxes },
            { "status", "completed" },
            { "returnOfId", request.saleId },
            { "returnReason", reason },
            { "syncedAt", QJsonValue(QJsonValue::Null) },
            { "createdAt", createdAt },
        };
        // The note and its items are written in the same transaction as the stock and balance
        // changes.
        tx.put(Table::Sales, out.note.sale);
        tx.putMany(Table::SaleItems, out.note.items);

        // The service keeps the credit note's money as the till handed it over.
        QJsonObject payload {
            { "saleId", request.saleId },
            { "reason", reason },
            { "lines", payloadLines },
            { "shiftId", catalogue::orNull(request.shiftId) },
            { "createdAt", createdAt },
            { "cashierId", userId },
            { "total", negated(refund.refund) },
            { "taxBase", negated(refund.taxBase) },
            { "taxTotal", negated(refund.taxTotal) },
            { "taxes", sentTaxes },
        };
        insertProof(payload, proof);
        // Queued as a saleReturn create keyed by the credit note's id; its lines name the sold
        // items by saleItemId.
        catalogue::queueOutboxEntry(
            tx, QStringLiteral("saleReturn"), noteId, QStringLiteral("create"), payload, businessId, createdAt);
        return out;
    });

    // Reached only after the commit, so a thrown refusal skips both the notification and the
    // activity line.
    if (options.outboxQueued)
        options.outboxQueued();
    till::SaleActivity activity;
    activity.businessId = businessId;
    activity.actorId = userId;
    activity.action = QStringLiteral("sale.returned");
    activity.summary = QStringLiteral("Took a return of %1 on %2: %3")
                           .arg(formatMoneyAbsolute(written.refund), till::invoiceNumber(request.saleId), reason);
    activity.branchId = written.branchId;
    // The approver goes on the activity as well as into the payload.
    if (request.approver)
        activity.approvedById = request.approver->userId;
    activity.createdAt = createdAt;
    recordAfterCommit(options, activity);
    // Answers the credit note, not the original sale.
    return written.note;
}

QJsonObject voidSale(LocalDatabase& db, const VoidRequest& request, const Options& options)
{
    const auto makeId = options.makeId ? options.makeId : [] { return catalogue::newId(); };
    const QString voidedAt = nowText(options);
    const QString reason = request.reason.trimmed();
    const QString& businessId = request.actor.businessId;
    const QString& userId = request.actor.userId;

    std::optional<approval::ApprovalProof> proof;
    if (request.approver)
        proof = approval::approvalProof(*request.approver, approval::kSaleVoided, request.saleId, userId);

    // Set only on the path that writes, so an already voided sale comes back as stored without
    // notifying or logging.
    bool changed = false;
    const QJsonObject stored = db.transaction([&](LocalDatabase::Tx& tx) {
        const auto sale = readSale(tx.forBusiness(businessId), request.saleId);
        if (!sale)
            throw UserError(kNotOnDevice);
        // Checked before the role and the reason, so voiding an already voided sale succeeds even
        // for someone without sales.void.
        if (sale->isVoided())
            return sale->sale;
        // A credit note or a sale with returns would put the same stock and money back
        // twice; the panels never offer it, and neither does the operation.
        if (sale->isCreditNote())
            throw UserError(QStringLiteral("A credit note cannot be voided."));
        if (sale->hasReturns())
            throw UserError(QStringLiteral(
                "Some of this sale was returned, so it can no longer be voided. Return the rest instead."));
        // The role is tested only after the sale's own refusals have passed.
        if (!request.approver && !access::can(request.actor.access, u"sales.void"))
            throw UserError(QStringLiteral("Voiding sales is not part of your role. Ask a manager to approve."));
        if (auto problem = reasonProblem(reason))
            throw UserError(*problem);

        // A copy of the stored sale, changed below and written back whole.
        QJsonObject s = sale->sale;
        const auto branchId = textOrNone(s.value(u"branchId"));
        const QString movementReason
            = QStringLiteral("Voided sale %1: %2").arg(till::invoiceNumber(request.saleId), reason);
        QJsonArray movements;
        for (const QJsonObject& item : sale->items) {
            // A quantity that does not parse falls back to Decimal(); a line whose quantity is not
            // positive moves no stock and sends no movement.
            const Decimal quantity = catalogue::decimalFromJson(item.value(u"quantity")).value_or(Decimal());
            if (!quantity.isPositive())
                continue;
            const QString movementId = makeId();
            putBack(tx, businessId, item, quantity, movementId, movementReason, userId, voidedAt, branchId);
            // Sent so the service writes the very movements the device did, and a pull
            // shows each void once in the stock history.
            movements.append(QJsonObject { { "saleItemId", item.value(u"id") }, { "stockMovementId", movementId } });
        }
        if (options.afterStockWrites)
            options.afterStockWrites();

        if (const auto customerId = textOrNone(s.value(u"customerId"))) {
            // The customer's balance drops by the whole sale total, read from the stored value; an
            // unreadable total falls back to Decimal().
            const Decimal total = catalogue::decimalFromJson(s.value(u"total")).value_or(Decimal());
            customers::changeBalance(tx, businessId, *customerId, -total);
        }
        // Only the void fields are added; everything else on the sale row stays as it was.
        s.insert("status", "voided");
        s.insert("voidedAt", voidedAt);
        s.insert("voidReason", reason);
        s.insert("voidedById", userId);
        tx.put(Table::Sales, s);

        QJsonObject payload {
            { "reason", reason },
            { "voidedAt", voidedAt },
            { "voidedById", userId },
            { "lines", movements },
        };
        insertProof(payload, proof);
        // Queued as an update of the original sale's id, whereas a return creates a new record.
        catalogue::queueOutboxEntry(
            tx, QStringLiteral("sale"), request.saleId, QStringLiteral("update"), payload, businessId, voidedAt);
        changed = true;
        return s;
    });
    // Nothing was written, so no sync is started and no activity is recorded.
    if (!changed)
        return stored;

    if (options.outboxQueued)
        options.outboxQueued();
    till::SaleActivity activity;
    activity.businessId = businessId;
    activity.actorId = userId;
    activity.action = QStringLiteral("sale.voided");
    activity.summary
        = QStringLiteral("Voided %1 (%2): %3")
              .arg(till::invoiceNumber(request.saleId),
                  formatMoneyAbsolute(catalogue::decimalFromJson(stored.value(u"total")).value_or(Decimal())), reason);
    // The branch and total come from the row as stored after the void.
    activity.branchId = textOrNone(stored.value(u"branchId"));
    if (request.approver)
        activity.approvedById = request.approver->userId;
    activity.createdAt = voidedAt;
    recordAfterCommit(options, activity);
    return stored;
}

} // namespace vq::returns
