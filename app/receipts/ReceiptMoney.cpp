#include "ReceiptMoney.h"

#include "Decimal.h"
#include "Money.h"
#include "Tax.h"

namespace vq::receipts {

// Sales and items come from the device database and from the cloud; an amount that
// is not a number is shown as it is written rather than as a made-up value.

QString displayMoney(const QString& amount)
{
    const std::optional<Decimal> value = Decimal::parse(amount);
    return value ? formatMoney(*value) : amount;
}

bool isAboveZero(const QString& amount)
{
    const std::optional<Decimal> value = Decimal::parse(amount);
    return value && value->isPositive();
}

QString absoluteAmount(const QString& amount)
{
    const std::optional<Decimal> value = Decimal::parse(amount);
    return value ? value->abs().toString() : amount;
}

QString rateText(const QString& rate)
{
    return Decimal::parse(rate) ? formatRate(QStringView(rate)) : rate;
}

} // namespace vq::receipts
