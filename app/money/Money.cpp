#include "Money.h"

namespace vq {

namespace {

constexpr char16_t kCediSign = u'\u20B5';
constexpr char16_t kMinusSign = u'\u2212';

// The symbol, the whole part with a comma between groups of three, and the cents.
QString formatUnsigned(const Decimal& magnitude, QStringView currency)
{
    // toFixed never fails, even for amounts beyond any till's range.
    const QString fixed = magnitude.toFixed(2);
    const qsizetype point = fixed.indexOf(u'.');
    const QStringView whole = QStringView(fixed).left(point);
    QString out;
    out.reserve(fixed.size() + fixed.size() / 3 + currency.size() + 2);
    if (currency == u"GHS") {
        out += QChar(kCediSign);
    } else {
        out += currency;
        out += u' ';
    }
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out += u',';
        out += whole[i];
    }
    out += QStringView(fixed).mid(point);
    return out;
}

} // namespace

QString formatMoney(const Decimal& amount, QStringView currency)
{
    const Decimal magnitude = amount.abs();
    QString text = formatUnsigned(magnitude, currency);
    // Anything below half a pesewa shows as ₵0.00, and then without a sign: -0.004 is ₵0.00.
    static const Decimal halfPesewa = Decimal::fromString(std::string_view("0.005"));
    if (amount.isNegative() && magnitude >= halfPesewa)
        text.prepend(QChar(kMinusSign));
    return text;
}

QString formatMoneyAbsolute(const Decimal& amount, QStringView currency)
{
    return formatUnsigned(amount.abs(), currency);
}

Decimal moneyTimes(const Decimal& a, const Decimal& b)
{
    return (a * b).roundMoney();
}

QString typedNumberTooLongMessage()
{
    return QStringLiteral("That number is too long. Enter at most %1 digits before the point.")
        .arg(kMaxTypedWholeDigits);
}

bool isTypedNumberTooLong(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.size() > kMaxTypedNumberLength)
        return true;
    int whole = 0;
    bool leading = true;
    for (const QChar c : trimmed) {
        if (c == u'.')
            break;
        if (!c.isDigit())
            continue;
        if (leading && c == u'0')
            continue;
        leading = false;
        ++whole;
    }
    return whole > kMaxTypedWholeDigits;
}

} // namespace vq
