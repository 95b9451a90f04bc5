/*
 * Draws a barcode label as a Qt Quick item and hands the drawing itself to paintLabel. Each setter
 * ignores an unchanged value and otherwise calls relayout, which resets the implicit size, emits
 * changed and schedules a repaint. paint rebuilds a Label and scales it to the item's actual
 * width.
 */
#include "BarcodeLabel.h"

#include "Ean13.h"
#include "LabelSheet.h"

#include <QPainter>

namespace vq::labels {

BarcodeLabel::BarcodeLabel(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    relayout();
}

void BarcodeLabel::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    relayout();
}

void BarcodeLabel::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    relayout();
}

void BarcodeLabel::setPrice(const QString& price)
{
    if (price == m_price)
        return;
    m_price = price;
    relayout();
}

void BarcodeLabel::relayout()
{
    // Two units of screen per drawing unit: 226 x 128 for the bars, and room above for
    // the name (two lines) and the price.
    const double unit = 2.0;
    setImplicitWidth(113 * unit);
    // For example, with both a name and a price the height is (64 + 18 + 11) * 2 = 186; a code
    // alone gives 128.
    setImplicitHeight((64 + (m_name.isEmpty() ? 0 : 18) + (m_price.isEmpty() ? 0 : 11)) * unit);
    emit changed();
    update();
}

void BarcodeLabel::paint(QPainter* painter)
{
    // A code that fails the EAN-13 check paints nothing, so the item stays blank.
    if (!isValidEan13(m_code))
        return;
    Label label { m_code, m_name.isEmpty() ? std::nullopt : std::optional<QString>(m_name),
        m_price.isEmpty() ? std::nullopt : std::optional<QString>(m_price) };
    // The unit follows the real width, so a width of 226 gives 2, and the needed height uses the
    // same rows as relayout.
    const double unit = width() / 113.0;
    const double needed = (64 + (label.name ? 18 : 0) + (label.price ? 11 : 0)) * unit;
    painter->fillRect(QRectF(0, 0, width(), std::min(height(), needed)), Qt::white);
    paintLabel(*painter, QRectF(0, 0, width(), needed), label);
}

} // namespace vq::labels
