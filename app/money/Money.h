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

} // namespace vq
