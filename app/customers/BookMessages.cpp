/*
 * Turns customer and statement-entry records into the text the customer book shows and sends. An
 * amount is read from decimal text and falls back to zero when it cannot be read. Entries fall
 * into three cases: kind "payment", a non-empty returnOfId for items returned, and anything else
 * as a sale on credit. entryTitle and statementMessage test those cases in that order, and
 * messageDate dates a payment by its stored day but a sale by its timestamp.
 */
#include "BookMessages.h"

#include "CustomerRules.h"
#include "DateTime.h"
#include "Money.h"
#include "ReceiptDocument.h"

#include <QStringList>
#include <QTimeZone>

namespace vq::customers {

namespace {
    // A missing or unreadable amount counts as zero, so one bad entry prints as zero rather than
    // stopping a message.
    Decimal amountOf(const QJsonObject& entry)
    {
        return Decimal::parse(QStringView(entry.value(u"amount").toString())).value_or(Decimal());
    }

    bool isPayment(const QJsonObject& entry)
    {
        return entry.value(u"kind").toString() == u"payment";
    }

    QString returnOf(const QJsonObject& entry)
    {
        return entry.value(u"returnOfId").toString();
    }

    // A payment is dated by the day it was paid; noon keeps that day in any zone near Ghana's.
    QString messageDate(const QJsonObject& entry)
    {
        if (isPayment(entry)) {
            const QDate day = QDate::fromString(entry.value(u"at").toString(), QStringLiteral("yyyy-MM-dd"));
            return datetime::formatDate(QDateTime(day, QTime(12, 0), QTimeZone::utc()));
        }
        // A sale's timestamp is parsed as ISO text, and one that fails to parse leaves the date
        // empty in its statement line.
        const auto at = datetime::parseIso(entry.value(u"at").toString());
        return at ? datetime::formatDate(*at) : QString();
    }

    // Takes the first word of the trimmed name, so "  Ama  Mensah" gives "Ama". A blank name gives
    // an empty string through value(0).
    QString firstName(const QString& name)
    {
        return name.trimmed().split(u' ', Qt::SkipEmptyParts).value(0);
    }
} // namespace

Decimal balanceOf(const QJsonObject& customer)
{
    return Decimal::parse(QStringView(customer.value(u"balance").toString())).value_or(Decimal());
}

// Both must hold. A phone that is blank after trimming, or a balance of zero or less (including
// one that cannot be read), means no reminder.
bool canRemind(const QJsonObject& customer)
{
    return !customer.value(u"phone").toString().trimmed().isEmpty() && balanceOf(customer).isPositive();
}

// Payments are tested before returns, so a payment entry never reads as a return even if it
// carries a returnOfId.
QString entryTitle(const QJsonObject& entry)
{
    if (isPayment(entry)) {
        QString title = QStringLiteral("Payment, ") + paymentMethodLabel(entry.value(u"paymentMethod").toString());
        const QString note = entry.value(u"description").toString();
        if (!note.isEmpty())
            title += QStringLiteral(" · ") + note;
        return title;
    }
    if (!returnOf(entry).isEmpty())
        return QStringLiteral("Items returned from ") + receipts::invoiceNumber(returnOf(entry));
    return QStringLiteral("Sale on credit, ") + receipts::invoiceNumber(entry.value(u"id").toString());
}

// A payment's date is shown as stored. A sale's timestamp is formatted with its time, and shown
// raw if it does not parse.
QString entryWhen(const QJsonObject& entry)
{
    if (isPayment(entry))
        return entry.value(u"at").toString();
    const auto at = datetime::parseIso(entry.value(u"at").toString());
    return at ? datetime::formatDateTime(*at) : entry.value(u"at").toString();
}

// A positive amount gets an explicit plus, zero gets none, and a negative amount takes whatever
// sign formatMoney writes.
QString entryAmount(const QJsonObject& entry)
{
    const Decimal amount = amountOf(entry);
    return (amount.isPositive() ? QStringLiteral("+") : QString()) + formatMoney(amount);
}

QString reminderMessage(const Shop& shop, const QJsonObject& customer)
{
    QStringList lines;
    lines << QStringLiteral("Hello %1, this is %2.").arg(firstName(customer.value(u"name").toString()), shop.name)
          << QString()
          << QStringLiteral("A friendly reminder that %1 is still owing on your account with us.")
                 .arg(formatMoney(balanceOf(customer)));
    // The shop's phone is trimmed both for the test and in the text, so a phone of spaces alone
    // counts as none.
    if (!shop.phone.trimmed().isEmpty())
        lines << QStringLiteral("You can pay at the shop, or call us on %1 to arrange it.").arg(shop.phone.trimmed());
    else
        lines << QStringLiteral("You can pay at the shop when you next pass by.");
    lines << QString() << QStringLiteral("Thank you.");
    return lines.join(u'\n');
}

QString statementMessage(const Shop& shop, const QJsonObject& customer, const QJsonArray& entries)
{
    QStringList lines;
    lines << u'*' + shop.name + u'*' << QStringLiteral("Statement for ") + customer.value(u"name").toString()
          << QString();
    // Only the last kStatementMessageEntries entries are listed. With 14 entries and a limit of
    // 10, the loop starts at index 4 and a line notes "the last 10 of 14". With 10 or fewer, it
    // starts at 0 and there is no note.
    const qsizetype count = entries.size();
    if (count > kStatementMessageEntries)
        lines << QStringLiteral("(the last %1 of %2)").arg(kStatementMessageEntries).arg(count);
    for (qsizetype i = std::max<qsizetype>(0, count - kStatementMessageEntries); i < count; ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        QString what;
        // What was paid or given back reads as the sum that changed hands, without a sign.
        if (isPayment(entry))
            what = QStringLiteral("Paid, ") + formatMoneyAbsolute(amountOf(entry));
        else if (!returnOf(entry).isEmpty())
            what = QStringLiteral("Returned from %1, %2")
                       .arg(receipts::invoiceNumber(returnOf(entry)), formatMoneyAbsolute(amountOf(entry)));
        else
            what = QStringLiteral("Bought on credit, %1, %2")
                       .arg(receipts::invoiceNumber(entry.value(u"id").toString()), formatMoney(amountOf(entry)));
        lines << messageDate(entry) + QStringLiteral(": ") + what;
    }
    // The closing balance comes from the customer record, not from adding up the listed entries,
    // so it stays whole when earlier entries were cut.
    lines << QString() << QStringLiteral("*Owing now: %1*").arg(formatMoney(balanceOf(customer)));
    return lines.join(u'\n');
}

} // namespace vq::customers
