#pragma once

#include <QString>

// The few money operations receipts need, on the decimal strings that sales and
// receipts carry. They go through the shared Decimal so that a receipt shows
// exactly what the sale recorded.
namespace vq::receipts {

QString displayMoney(const QString& amount); // "₵1,234.50", "−₵36.00"
bool isAboveZero(const QString& amount);
QString absoluteAmount(const QString& amount); // credit notes show returns as positive amounts
QString rateText(const QString& rate); // "2.5", "15"

} // namespace vq::receipts
