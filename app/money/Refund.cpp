/*
 * Turns stored sale and credit-note JSON into plain structs, then works out a return from them.
 * The fromRecords builders read every amount through amountOf. returnableQuantities takes earlier
 * credit-note quantities off each sold item, and computeRefund checks the requested lines against
 * that. A partial return then refunds each line's share of what was paid and a share of the sale's
 * tax. The return that leaves nothing returnable instead takes whatever the earlier credit notes
 * left of the total, tax base and taxes. Every amount computeRefund hands out goes through
 * money(), so it is never negative and carries two decimals.
 */
#include "Refund.h"

#include <QJsonArray>
#include <QJsonValue>

namespace vq {

namespace {

    // Stored amounts are decimal texts; a number written by an older record still counts.
    Decimal amountOf(const QJsonValue& value)
    {
        // Text that does not parse reads as 0 rather than refusing the whole record.
        if (value.isString())
            return Decimal::parse(value.toString()).value_or(Decimal());
        // Ten fixed decimals, then normalized: 2.5 is written "2.5000000000" and comes back as 2.5
        // without the trailing zeros.
        if (value.isDouble())
            return Decimal::parse(QString::number(value.toDouble(), 'f', 10)).value_or(Decimal()).normalized();
        // Missing keys, null, booleans, arrays and objects all read as 0.
        return Decimal();
    }

    QList<TaxAmount> taxesOf(const QJsonObject& record)
    {
        QList<TaxAmount> taxes;
        // A missing or non-array "taxes" value gives an empty list, and each entry goes through
        // TaxAmount::fromJson, which rounds its amount to cents.
        for (const QJsonValue& tax : record.value(u"taxes").toArray())
            taxes.append(TaxAmount::fromJson(tax.toObject()));
        return taxes;
    }

    Decimal floorZero(const Decimal& value)
    {
        // Clamps below at 0, so an over-returned item or an over-refunded sale yields 0 instead of
        // a negative amount.
        return value.isNegative() ? Decimal() : value;
    }

    Decimal money(const Decimal& value)
    {
        // Clamping comes before rounding, so -0.004 and -5 both become 0.00.
        return floorZero(value).roundMoney();
    }

    // "2.500" reads as "2.5" in a sentence.
    QString shortest(const Decimal& value)
    {
        return value.toShortString();
    }

} // namespace

RefundSale RefundSale::fromRecords(const QJsonObject& sale, const QList<QJsonObject>& items)
{
    RefundSale out;
    out.total = amountOf(sale.value(u"total"));
    out.taxBase = amountOf(sale.value(u"taxBase"));
    out.taxTotal = amountOf(sale.value(u"taxTotal"));
    out.taxes = taxesOf(sale);
    out.items.reserve(items.size());
    // Items keep the order of the records given; a missing id reads as empty text and a missing
    // taxExempt as false.
    for (const QJsonObject& item : items)
        out.items.append({ item.value(u"id").toString(), amountOf(item.value(u"quantity")),
            amountOf(item.value(u"lineTotal")), item.value(u"taxExempt").toBool() });
    return out;
}

RefundCreditNote RefundCreditNote::fromRecords(const QJsonObject& note, const QList<QJsonObject>& items)
{
    RefundCreditNote out;
    out.total = amountOf(note.value(u"total"));
    out.taxBase = amountOf(note.value(u"taxBase"));
    out.taxes = taxesOf(note);
    out.items.reserve(items.size());
    for (const QJsonObject& item : items)
        out.items.append({ item.value(u"returnOfItemId").toString(), amountOf(item.value(u"quantity")) });
    return out;
}

QHash<QString, Decimal> returnableQuantities(const RefundSale& sale, const QList<RefundCreditNote>& creditNotes)
{
    QHash<QString, Decimal> back;
    // Sizes are summed, so stored negative quantities count as positive; ids that are not on the
    // sale are added here but never read.
    for (const RefundCreditNote& note : creditNotes)
        for (const RefundedItem& item : note.items)
            back[item.returnOfItemId] += item.quantity.abs();
    QHash<QString, Decimal> returnable;
    for (const RefundSoldItem& item : sale.items)
        returnable.insert(item.id, floorZero(item.quantity - back.value(item.id)).normalized());
    return returnable;
}

std::variant<QString, Refund> computeRefund(
    const RefundSale& sale, const QList<RefundCreditNote>& creditNotes, const QList<RefundRequestLine>& lines)
{
    const QHash<QString, Decimal> returnable = returnableQuantities(sale, creditNotes);

    QHash<QString, Decimal> asked;
    // Each line is checked in request order and the first failure is returned, so later lines are
    // not looked at.
    for (const RefundRequestLine& line : lines) {
        if (!returnable.contains(line.saleItemId))
            return QStringLiteral("A returned line is not on this sale");
        if (asked.contains(line.saleItemId))
            return QStringLiteral("A line of the sale is listed twice");
        // Covers text that was not a number as well as zero and negative quantities.
        if (!line.quantity || !line.quantity->isPositive())
            return QStringLiteral("Say how many of each item came back");
        // Quantities are kept to three decimals everywhere; a finer one could never add up.
        if (line.quantity->normalized().exponent() < -3)
            return QStringLiteral("Type how many came back as a number.");
        const Decimal left = returnable.value(line.saleItemId);
        if (*line.quantity > left)
            return left.isZero() ? QStringLiteral("That item has already been returned in full")
                                 : QStringLiteral("Only %1 of that item can still come back").arg(shortest(left));
        asked.insert(line.saleItemId, *line.quantity);
    }
    // An empty request list reaches here with nothing asked.
    if (asked.isEmpty())
        return QStringLiteral("Pick at least one item that came back");

    // Sums cover every sold item, not only the returned ones, because the ratios below are against
    // the whole sale.
    Decimal lineSum;
    Decimal taxable;
    for (const RefundSoldItem& item : sale.items) {
        lineSum += item.lineTotal;
        if (!item.taxExempt)
            taxable += item.lineTotal;
    }
    // A 90.00 sale whose lines add to 100.00 gives 0.9, so each line refunds 90% of its share;
    // with no positive line sum every refund is 0.
    const Decimal paidRatio = lineSum.isPositive() ? sale.total / lineSum : Decimal();

    Refund out;
    Decimal lineRefunds;
    Decimal returnedTaxable;
    out.final = true;
    for (const RefundSoldItem& item : sale.items) {
        const auto it = asked.constFind(item.id);
        const Decimal quantity = it == asked.constEnd() ? Decimal() : *it;
        // An item that is not asked and has 0 left keeps the return final; one still returnable,
        // asked for or not, makes it partial.
        if (quantity < returnable.value(item.id))
            out.final = false;
        if (it == asked.constEnd())
            continue;
        // Returning 1 of 4 gives 0.25; a 40.00 line at paidRatio 0.9 then refunds 9.00.
        const Decimal share = item.quantity.isPositive() ? quantity / item.quantity : Decimal();
        const Decimal refund = (item.lineTotal * paidRatio * share).roundMoney();
        out.lines.append({ item.id, quantity.normalized(), refund });
        lineRefunds += refund;
        if (!item.taxExempt)
            returnedTaxable += item.lineTotal * share;
    }

    QList<Decimal> taxAmounts;
    if (out.final) {
        Decimal refundedBefore;
        Decimal taxBaseBefore;
        QHash<QString, Decimal> taxesBefore;
        for (const RefundCreditNote& note : creditNotes) {
            // Stored credit notes are negative, so their sizes are what has already gone back.
            refundedBefore += note.total.abs();
            taxBaseBefore += note.taxBase.abs();
            for (const TaxAmount& tax : note.taxes)
                taxesBefore[tax.name] += tax.amount.abs();
        }
        // Taxes are matched by name; a tax no earlier note mentions has nothing taken off it.
        out.refund = sale.total - refundedBefore;
        out.taxBase = sale.taxBase - taxBaseBefore;
        for (const TaxAmount& tax : sale.taxes)
            taxAmounts.append(tax.amount - taxesBefore.value(tax.name));
        // The rounding left over goes to the line that gives back most (the earliest on a
        // tie), so that the lines add up to the credit note.
        qsizetype largest = 0;
        // asked is non-empty and holds only ids from sale.items, so out.lines has at least one
        // line to index here.
        for (qsizetype i = 1; i < out.lines.size(); ++i)
            if (out.lines[i].refund > out.lines[largest].refund)
                largest = i;
        RefundLine& adjusted = out.lines[largest];
        // With lines of 9.00 and 4.50 and 13.51 left to refund, the 9.00 line becomes 9.01;
        // money() keeps the result at 0 or above.
        adjusted.refund = money(adjusted.refund + out.refund - lineRefunds);
    } else {
        out.refund = lineRefunds;
        // The returned fraction of the taxable lines, e.g. 30.00 of 120.00 taxable gives 0.25.
        const Decimal taxedShare = taxable.isPositive() ? returnedTaxable / taxable : Decimal();
        out.taxBase = (sale.taxBase * taxedShare).roundMoney();
        // Each tax except the last is its rounded share, and the last takes taxTotal less the
        // others, so the entries add up to the rounded tax total.
        const Decimal taxTotal = (sale.taxTotal * taxedShare).roundMoney();
        Decimal others;
        for (qsizetype i = 0; i < sale.taxes.size(); ++i) {
            if (i + 1 < sale.taxes.size()) {
                const Decimal part = (sale.taxes[i].amount * taxedShare).roundMoney();
                others += part;
                taxAmounts.append(part);
            } else {
                taxAmounts.append(taxTotal - others);
            }
        }
    }

    // In the final branch a refund can come out negative when earlier notes took more than the
    // sale; here it becomes 0.00.
    out.refund = money(out.refund);
    out.taxBase = money(out.taxBase);
    // Starting at 0.00 keeps two decimals even when the sale has no taxes.
    out.taxTotal = Decimal().roundMoney();
    for (qsizetype i = 0; i < sale.taxes.size(); ++i) {
        TaxAmount tax = sale.taxes[i];
        // Both branches put exactly one amount per sale tax into taxAmounts; each amount is
        // clamped and rounded before it joins the sum.
        tax.amount = money(taxAmounts.value(i));
        out.taxTotal += tax.amount;
        out.taxes.append(tax);
    }
    // Re-rounding keeps the written form at exactly two decimals.
    out.taxTotal = out.taxTotal.roundMoney();
    return out;
}

std::optional<Decimal> parseReturnQuantity(QStringView text)
{
    // Only the first dot splits the text; a second dot ends up in decimals and fails the digit
    // check below.
    const qsizetype point = text.indexOf(u'.');
    const QStringView whole = point < 0 ? text : text.left(point);
    const QStringView decimals = point < 0 ? QStringView() : text.mid(point + 1);
    // "." alone is refused, while "3." and ".5" pass this step.
    if (whole.isEmpty() && decimals.isEmpty())
        return std::nullopt;
    // Twelve whole digits matches the limit typed number boxes use.
    if (decimals.size() > 3 || whole.size() > 12)
        return std::nullopt;
    // ASCII digits only, which refuses signs, spaces, commas and other scripts' digits.
    for (QStringView part : { whole, decimals })
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
    // Parsing keeps the decimals typed, so "1.250" is kept with three decimals.
    return Decimal::parse(text);
}

} // namespace vq
