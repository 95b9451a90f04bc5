/*
 * Checks what the customer and payment forms accept, answering the sentence to show for a refused
 * value and nothing for an accepted one. Names and notes are judged after trimming. A phone is
 * checked by pattern or only by length, depending on the rule. A payment amount must match a digit
 * pattern and parse as a positive Decimal before it is rounded to money. Payment methods are four
 * fixed codes, each with a label.
 */
#include "CustomerRules.h"

#include <QRegularExpression>

namespace vq::customers {

std::optional<QString> nameProblem(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Enter a name");
    if (trimmed.size() > kNameMax)
        return QStringLiteral("Keep the name to %1 characters or fewer.").arg(kNameMax);
    return std::nullopt;
}

std::optional<QString> phoneProblem(const QString& phone, PhoneRule rule)
{
    const QString trimmed = phone.trimmed();
    // An empty phone passes under either rule, so a customer may have no number.
    if (trimmed.isEmpty())
        return std::nullopt;
    if (rule == PhoneRule::Form) {
        // 7 to 20 characters of digits, "+" and space only: "024 555 1234" (12 characters) passes,
        // while "024-555" fails on the dash.
        static const QRegularExpression pattern(QStringLiteral("^[0-9+ ]{7,20}$"));
        if (!pattern.match(trimmed).hasMatch())
            return QStringLiteral("Enter a phone number, for example 024 555 1234");
        return std::nullopt;
    }
    if (trimmed.size() > kPhoneMax)
        return QStringLiteral("Keep the phone number to %1 characters or fewer.").arg(kPhoneMax);
    return std::nullopt;
}

std::optional<QString> noteProblem(const QString& note)
{
    if (note.trimmed().size() > kNoteMax)
        return QStringLiteral("Keep the note to %1 characters or fewer.").arg(kNoteMax);
    return std::nullopt;
}

AmountReading readPaymentAmount(const QString& typed)
{
    // "12.5" passes; "12.345", "-3" and "1e3" fail here. "0" and "0.00" match the pattern but are
    // refused below as not positive.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,2})?$"));
    const QString trimmed = typed.trimmed();
    const QString refusal = QStringLiteral("Enter an amount above zero");
    if (!pattern.match(trimmed).hasMatch())
        return { std::nullopt, refusal };
    const auto amount = Decimal::parse(QStringView(trimmed));
    if (!amount || !amount->isPositive())
        return { std::nullopt, refusal };
    return { amount->roundMoney(), {} };
}

bool isPaymentMethod(const QString& method)
{
    return method == u"cash" || method == u"momo" || method == u"card" || method == u"bank";
}

QString paymentMethodLabel(const QString& method)
{
    if (method == u"cash")
        return QStringLiteral("Cash");
    if (method == u"momo")
        return QStringLiteral("MoMo");
    if (method == u"card")
        return QStringLiteral("Card");
    if (method == u"bank")
        return QStringLiteral("Bank transfer");
    // An unknown code is shown exactly as stored.
    return method;
}

} // namespace vq::customers
