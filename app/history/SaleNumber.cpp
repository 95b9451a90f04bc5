/*
 * Turns a sale id into the invoice number people see, and reduces a typed search to the
 * hexadecimal digits that can match one; both work on text alone.
 */
#include "SaleNumber.h"

#include <QRegularExpression>

namespace vq::history {

QString invoiceNumber(const QString& saleId)
{
    QString plain = saleId;
    plain.remove(u'-');
    // An id shorter than six characters is used whole.
    return QStringLiteral("INV-") + plain.right(6).toUpper();
}

QString numberPart(const QString& text)
{
    static const QRegularExpression leadingInv(QStringLiteral("^inv[\\s-]*"));
    QString part = text.trimmed().toLower();
    part.remove(leadingInv);
    QString kept;
    for (QChar c : part)
        if (c.isLetterOrNumber())
            kept += c;
    if (kept.isEmpty())
        return {};
    for (QChar c : kept)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return {};
    return kept;
}

} // namespace vq::history
