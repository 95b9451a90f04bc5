/*
 * Draws a receipt preview as a QML item from the same print blocks the printer receives.
 * relayout() runs layoutPaperPreview only to size the item from the paper width and the laid-out
 * height. paint() runs the layout again and draws its images and text runs in dot units, shifted
 * right by the printable margin. Setting new blocks or a new valid width triggers relayout and a
 * repaint.
 */
#include "PaperPreview.h"

#include "PaperPreviewLayout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cstring>

namespace vq::receipts {

namespace {

    constexpr QRgb kInk = 0xff111111;

    QImage imageOf(const LogoRaster& raster)
    {
        QImage image(raster.widthDots, raster.heightDots, QImage::Format_Mono);
        // A set bit prints black; Format_Mono reads the top bit first, as the printer does.
        image.setColorTable({ qRgb(255, 255, 255), kInk });
        // Each row copies only bytesPerRow bytes from the raster into the image scanline, starting
        // at that row's offset.
        for (int y = 0; y < raster.heightDots; ++y)
            std::memcpy(image.scanLine(y), raster.data.constData() + qsizetype(y) * raster.bytesPerRow(),
                size_t(raster.bytesPerRow()));
        return image;
    }

    QFont printerFont(int scale, bool bold)
    {
        QFont font;
        font.setFamilies(
            { QStringLiteral("Roboto Mono"), QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono") });
        font.setStyleHint(QFont::Monospace);
        // The pixel size is in the painter's dot coordinates, so scale 2 gives a font 48 dots
        // tall.
        font.setPixelSize(24 * scale);
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        return font;
    }

} // namespace

PaperPreview::PaperPreview(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Laying out the empty block list gives the item the default paper's size before any blocks
    // are set.
    relayout();
}

void PaperPreview::setBlocks(const QVariant& blocks)
{
    // A variant that does not hold PrintBlocks yields an empty list.
    m_blocks = blocks.value<PrintBlocks>();
    relayout();
    emit blocksChanged();
}

void PaperPreview::setPaperWidth(int mm)
{
    // Widths rejected by paper::isPaperWidth are ignored, keeping the last good width.
    if (!paper::isPaperWidth(mm) || mm == m_paperWidth)
        return;
    m_paperWidth = mm;
    relayout();
    emit paperWidthChanged();
}

QString PaperPreview::accessibleLabel() const
{
    return QStringLiteral("Receipt on %1mm paper").arg(m_paperWidth);
}

void PaperPreview::relayout()
{
    // Only the height is kept; paint() builds the layout again.
    m_heightMm = layoutPaperPreview(m_blocks, m_paperWidth).heightMm;
    setImplicitWidth(m_paperWidth * kPixelsPerMm);
    setImplicitHeight(m_heightMm * kPixelsPerMm);
    update();
}

void PaperPreview::paint(QPainter* painter)
{
    const PaperPreviewLayout layout = layoutPaperPreview(m_blocks, m_paperWidth);
    painter->fillRect(QRectF(0, 0, width(), height()), Qt::white);
    painter->save();
    painter->translate(layout.printableLeftMm * kPixelsPerMm, 0);
    const double dot = PaperPreviewLayout::kDotMm * kPixelsPerMm;
    // After this scale, one unit is one printer dot, so the layout's dot positions draw directly.
    painter->scale(dot, dot);

    // Rasters are drawn dot for dot, without smoothing, as the print head lays them.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const PreviewImage& image : layout.images) {
        if (image.raster.heightDots > 0)
            painter->drawImage(QPointF(image.xDots, image.yDots), imageOf(image.raster));
    }

    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setPen(QColor::fromRgb(kInk));
    for (const PreviewTextRun& run : layout.texts) {
        const QFont font = printerFont(run.scale, run.bold);
        const double natural = QFontMetricsF(font).horizontalAdvance(run.text);
        // A run with no advance, such as empty text, is skipped; this also keeps the scale below
        // from dividing by zero.
        if (natural <= 0)
            continue;
        painter->save();
        painter->setFont(font);
        painter->translate(run.xDots, run.baselineDots);
        // Each run fills exactly its character cells, whatever the face's own advance.
        painter->scale(run.widthDots / natural, 1.0);
        painter->drawText(QPointF(0, 0), run.text);
        painter->restore();
    }
    painter->restore();
}

} // namespace vq::receipts
