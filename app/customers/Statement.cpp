/*
 * Builds a customer's statement from raw sale and payment records. Sales are kept when
 * countsOnStatement passes and the sale they return from was not voided; payments are kept when
 * they have no deletedAt. All kept lines are merged, ordered by sort time and given a running
 * balance. Sale amounts raise the balance and payment amounts lower it.
 */
#include "Statement.h"

#include "Decimal.h"
#include "Product.h"

#include <QSet>

#include <algorithm>

namespace vq::customers {

namespace {
    bool isSet(const QJsonValue& value)
    {
        return !(value.isUndefined() || value.isNull());
    }

    struct Line {
        QString sortTime;
        QJsonObject entry;
        Decimal amount;
    };
} // namespace

QString paymentSortTime(const QJsonObject& payment)
{
    // The first ten characters of createdAt are compared with paidOn as its date part, so this
    // tells whether the payment was recorded on the day it was paid.
    const QString paidOn = payment.value(u"paidOn").toString();
    const QString createdAt = payment.value(u"createdAt").toString();
    if (createdAt.left(10) == paidOn)
        return createdAt;
    // A late entry gets the last moment of its paid day, so as text it compares after the recorded
    // times of that day.
    return paidOn + QStringLiteral("T23:59:59.999Z");
}

bool countsOnStatement(const QJsonObject& sale)
{
    return sale.value(u"status").toString() != u"voided" && !isSet(sale.value(u"voidedAt"))
        && sale.value(u"paymentMethod").toString() == u"credit";
}

QJsonArray statementEntries(const QList<QJsonObject>& sales, const QList<QJsonObject>& payments)
{
    // A void takes back what the sale still owed after its returns, so the credit notes of
    // a voided sale leave the statement with it; otherwise they would count twice.
    QSet<QString> voided;
    // Sales that do not count (voided, or not on credit) go into this set, so that the credit
    // notes returning from them are dropped below.
    for (const QJsonObject& sale : sales)
        if (!countsOnStatement(sale))
            voided.insert(sale.value(u"id").toString());
    QList<Line> lines;
    lines.reserve(sales.size() + payments.size());
    for (const QJsonObject& sale : sales) {
        if (!countsOnStatement(sale) || voided.contains(sale.value(u"returnOfId").toString()))
            continue;
        // A missing or unreadable total counts as zero.
        const Decimal amount = catalogue::decimalFromJson(sale.value(u"total")).value_or(Decimal()).roundMoney();
        const QString at = sale.value(u"createdAt").toString();
        QJsonObject entry { { "id", sale.value(u"id") }, { "kind", "sale" }, { "description", "" },
            { "amount", catalogue::moneyText(amount) }, { "at", at } };
        // A credit note says which sale it gave back from, so the customer can tell it apart.
        const QJsonValue returnOf = sale.value(u"returnOfId");
        if (returnOf.isString() && !returnOf.toString().isEmpty())
            entry.insert("returnOfId", returnOf);
        lines.append({ at, entry, amount });
    }
    for (const QJsonObject& payment : payments) {
        if (isSet(payment.value(u"deletedAt")))
            continue;
        // Negated so that a payment lowers the balance; a missing amount counts as zero.
        const Decimal amount = -catalogue::decimalFromJson(payment.value(u"amount")).value_or(Decimal()).roundMoney();
        const QJsonValue note = payment.value(u"note");
        lines.append({ paymentSortTime(payment),
            QJsonObject { { "id", payment.value(u"id") }, { "kind", "payment" },
                { "description", note.isString() ? note.toString() : QString() },
                { "amount", catalogue::moneyText(amount) }, { "at", payment.value(u"paidOn") },
                { "paymentMethod", payment.value(u"paymentMethod") } },
            amount });
    }
    // Sort times compare as text. The stable sort keeps lines with equal times in input order:
    // sales before payments, each in the order given.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.sortTime < b.sortTime; });
    QJsonArray entries;
    Decimal balance;
    for (Line& line : lines) {
        // Each line's amount is already rounded. For example, a sale of 10.00 then a payment of
        // 4.00 gives balanceAfter 10.00, then 6.00.
        balance = balance + line.amount;
        line.entry.insert("balanceAfter", catalogue::moneyText(balance.roundMoney()));
        entries.append(line.entry);
    }
    return entries;
}

} // namespace vq::customers
