/*
 * Prepares text for a thermal printer's ASCII font. sanitizeForPrint maps and strips characters,
 * wrapWords fits words into fixed-width lines, and moneyForPrint rewrites a display amount in
 * characters the printer has.
 */
#include "PrintText.h"

#include "ReceiptMoney.h"

namespace vq::receipts {

QString sanitizeForPrint(const QString& text)
{
    QString s = text;
    s.replace(QChar(0x2018), QChar('\'')).replace(QChar(0x2019), QChar('\''));
    s.replace(QChar(0x201C), QChar('"')).replace(QChar(0x201D), QChar('"'));
    s.replace(QChar(0x00D7), QChar('x'));
    // Form D splits a letter like "é" into "e" plus a combining accent in U+0300–U+036F, which the
    // loop drops, so "café" prints as "cafe".
    s = s.normalized(QString::NormalizationForm_D);

    QString out;
    out.reserve(s.size());
    for (const QChar c : std::as_const(s)) {
        const char16_t u = c.unicode();
        if (u >= 0x0300 && u <= 0x036F)
            continue;
        // Each UTF-16 code unit outside 0x20–0x7E becomes one '?', so a surrogate pair gives two.
        out.append(u >= 0x20 && u <= 0x7E ? c : QChar('?'));
    }
    return out;
}

QStringList wrapWords(const QString& text, int width)
{
    QStringList lines;
    QString current;
    const QStringList words = text.split(QChar(' '), Qt::SkipEmptyParts);
    for (QString word : words) {
        // With width 4, "abcdefghij" is emitted as "abcd" and "efgh", and "ij" is carried on as
        // the current line. A width of 0 or less skips the cutting, and each word then gets its
        // own line.
        while (width > 0 && word.size() > width) {
            if (!current.isEmpty()) {
                lines.append(current);
                current.clear();
            }
            lines.append(word.left(width));
            word = word.mid(width);
        }
        if (current.isEmpty()) {
            current = word;
        } else if (current.size() + 1 + word.size() <= width) {
            current += QChar(' ');
            current += word;
        } else {
            lines.append(current);
            current = word;
        }
    }
    // Keeps the last line, and gives one empty line when the text had no words.
    if (!current.isEmpty() || lines.isEmpty())
        lines.append(current);
    return lines;
}

QString moneyForPrint(const QString& amount)
{
    QString shown = displayMoney(amount);
    // U+20B5 is the cedi sign; only its first occurrence is replaced.
    const qsizetype sign = shown.indexOf(QChar(0x20B5));
    if (sign >= 0)
        shown.replace(sign, 1, QStringLiteral("GHS "));
    // The display minus (U+2212) is outside ASCII and would print as a question
    // mark, turning a negative balance into "?GHS 5.00"; the printer gets a hyphen.
    if (shown.startsWith(QChar(0x2212)))
        shown[0] = QChar('-');
    return shown;
}

} // namespace vq::receipts
