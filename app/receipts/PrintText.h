#pragma once

#include <QString>
#include <QStringList>

namespace vq::receipts {

// Thermal printers only know plain ASCII in font A: quotes are straightened, the
// multiplication sign becomes x, accents are dropped and every other character
// becomes one question mark per UTF-16 code unit.
QString sanitizeForPrint(const QString& text);

// Splits at single blanks and fills lines of at most `width` characters; a word
// longer than a line is cut into pieces of exactly `width`. An empty text gives
// one empty line.
QStringList wrapWords(const QString& text, int width);

// The display amount with its cedi sign written as "GHS ", because the printer's
// character set has no cedi sign. `amount` is a decimal string.
QString moneyForPrint(const QString& amount);

} // namespace vq::receipts
