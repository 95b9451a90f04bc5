#pragma once

// Amounts as people read them, and the one multiplication every price goes through.

#include "Decimal.h"

#include <QString>
#include <QStringView>

namespace vq {

// "₵1,234.50", "−₵36.00" (with U+2212, never a hyphen), "USD 5.00" for another currency
// code. The amount is rounded half-up to cents first, and an amount that rounds to zero is
// never shown with a minus sign.
QString formatMoney(const Decimal& amount, QStringView currency = u"GHS");

// The form used in activity summaries: always the absolute value, same grouping, no sign.
QString formatMoneyAbsolute(const Decimal& amount, QStringView currency = u"GHS");

// a × b rounded half-up to cents; used for price times quantity.
Decimal moneyTimes(const Decimal& a, const Decimal& b);

// Numbers people type (prices, quantities, percents) are bounded where they are typed.
// Twelve whole digits is far beyond any shop's amount, and keeps a price times a quantity,
// a discount or a rounding to cents well inside what the arithmetic can hold, so nothing
// a person types can make a screen's sums fail.
inline constexpr int kMaxTypedWholeDigits = 12;
// The longest text a number box takes: the whole digits, a sign, the point and decimals.
inline constexpr int kMaxTypedNumberLength = 20;

// The sentence a person reads when a typed number is longer than that.
QString typedNumberTooLongMessage();
// True when the trimmed text is longer than kMaxTypedNumberLength, or holds more than
// kMaxTypedWholeDigits digits before the point (leading zeros do not count). Says nothing
// about whether the text is a number: the box's own rule decides that.
bool isTypedNumberTooLong(QStringView text);

} // namespace vq
