/*
 * Lays out a receipt document as a printed card and sends it to a system printer. One layout walk,
 * `writeCard`, drives a `CardWriter` that draws when given a painter and only measures when not,
 * so both passes use the same fonts and wrapping. `printReceiptCard` runs the walk twice: first
 * without a painter to learn the card's length, which sets a page exactly that long, then with a
 * painter shifted right by the side padding. `printReceiptWithDialog` shows the system print
 * dialog first when a widgets application is running.
 */
#include "DialogPrinting.h"

#include "ReceiptDocument.h"
#include "ReceiptMoney.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <cstring>

namespace vq::receipts {

namespace {

    // Roll width minus both side paddings gives the card width: 80 - 2 × 4 = 72 mm.
    constexpr double kRollWidthMm = 80.0;
    constexpr double kSidePaddingMm = 4.0;
    constexpr double kTopPaddingMm = 2.0;
    constexpr double kBottomPaddingMm = 6.0;

    // Walks the card top to bottom in device pixels of `device`; with no painter it only
    // measures, with the same fonts and wrapping, so the roll is cut to the right length.
    class CardWriter {
    public:
        // Pixels per millimetre come from the device's logical DPI: at 600 dpi, 600 / 25.4 ≈ 23.6
        // px/mm, so a 72 mm card is about 1701 px wide.
        CardWriter(QPainter* painter, QPaintDevice* device, double widthMm)
            : m_painter(painter)
            , m_device(device)
            , m_pxPerMm(device->logicalDpiX() / 25.4)
            , m_width(widthMm * m_pxPerMm)
        {
        }

        double yMm() const { return m_y / m_pxPerMm; }
        void skip(double mm) { m_y += mm * m_pxPerMm; }

        void centred(const QString& text, double pt, int weight = QFont::Normal, bool mono = false)
        {
            const QFont f = font(pt, weight, mono);
            // The box is 1e6 px tall so wrapping never clips; the height actually used is measured
            // and added to `m_y`.
            const QRectF box(0, m_y, m_width, 1e6);
            const int flags = int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
            // Metrics are taken against `m_device`, not the screen, so the measuring pass and the
            // painting pass wrap at the same places.
            const QRectF used = QFontMetricsF(f, m_device).boundingRect(box, flags, text);
            if (m_painter) {
                m_painter->setFont(f);
                m_painter->setPen(Qt::black);
                m_painter->drawText(box, flags, text);
            }
            m_y += used.height();
        }

        void row(const QString& left, const QString& right, double pt = 8.5, int weight = QFont::Normal)
        {
            const QFont f = font(pt, weight, false);
            const QFontMetricsF metrics(f, m_device);
            // The right text's width plus one average character is reserved as a gap. The left box
            // gets the rest, kept at least 1 px when the right text is wider than the card.
            const double rightWidth = metrics.horizontalAdvance(right) + metrics.averageCharWidth();
            const QRectF leftBox(0, m_y, std::max(1.0, m_width - rightWidth), 1e6);
            const int flags = int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
            const QRectF used = metrics.boundingRect(leftBox, flags, left);
            if (m_painter) {
                m_painter->setFont(f);
                m_painter->setPen(Qt::black);
                m_painter->drawText(leftBox, flags, left);
                m_painter->drawText(
                    QRectF(0, m_y, m_width, metrics.height()), int(Qt::AlignRight | Qt::AlignTop), right);
            }
            // The row advances by the taller of the wrapped left text and the single line of right
            // text.
            m_y += std::max(used.height(), metrics.height());
        }

        void dashedRule()
        {
            skip(1.2);
            if (m_painter) {
                m_painter->setPen(QPen(Qt::black, 0.25 * m_pxPerMm, Qt::DashLine));
                m_painter->drawLine(QPointF(0, m_y), QPointF(m_width, m_y));
            }
            skip(1.2);
        }

        void image(const QImage& logo)
        {
            if (logo.isNull())
                return;
            // At most 14 mm high and 60% of the card's width, centred, in greyscale.
            const double scale = std::min(m_width * 0.6 / logo.width(), 14.0 * m_pxPerMm / logo.height());
            // The smaller of the width and height limits wins. For a 1701 px card and a 384 × 100
            // dot logo: 1020.6 / 384 ≈ 2.66 against 330.7 / 100 ≈ 3.31, so 2.66 gives about 1021 ×
            // 266 px.
            const QSizeF size(logo.width() * scale, logo.height() * scale);
            if (m_painter)
                m_painter->drawImage(QRectF(QPointF((m_width - size.width()) / 2, m_y), size),
                    logo.convertToFormat(QImage::Format_Grayscale8));
            // Advances `m_y` even when only measuring, so the measured length includes the logo.
            m_y += size.height();
            skip(1.5);
        }

    private:
        // Families are named, with a style hint as fallback when DejaVu is not installed.
        static QFont font(double pt, int weight, bool mono)
        {
            QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
            f.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
            f.setPointSizeF(pt);
            f.setWeight(QFont::Weight(weight));
            return f;
        }

        QPainter* m_painter;
        QPaintDevice* m_device;
        double m_pxPerMm;
        double m_width;
        double m_y = 0;
    };

    // Optional fields that are absent are skipped, so the card shrinks to fit. A balance owing
    // replaces the payment line with "On credit".
    void writeCard(CardWriter& out, const ReceiptDocument& doc, const QImage& logo)
    {
        out.skip(kTopPaddingMm);
        out.image(logo);
        if (!doc.businessName.isEmpty())
            out.centred(doc.businessName, 11, QFont::Bold);
        if (doc.businessAddress)
            out.centred(*doc.businessAddress, 8);
        if (doc.businessPhone)
            out.centred(*doc.businessPhone, 8);
        out.centred(doc.invoiceNumber, 8, QFont::Normal, true);
        if (doc.heading)
            out.centred(*doc.heading, 8, QFont::DemiBold, true);
        if (doc.tax) {
            if (doc.tax->tin)
                out.centred(QStringLiteral("TIN ") + *doc.tax->tin, 8);
            if (doc.tax->vatRegistrationNumber)
                out.centred(QStringLiteral("VAT reg. ") + *doc.tax->vatRegistrationNumber, 8);
        }
        if (doc.customerName)
            out.centred(QStringLiteral("Customer: ") + *doc.customerName, 8);
        out.dashedRule();
        for (const ReceiptLine& line : doc.lines)
            out.row(line.name + QStringLiteral(" \u00D7 ") + line.quantity, displayMoney(line.total));
        out.dashedRule();
        out.row(QStringLiteral("Subtotal"), displayMoney(doc.subtotal));
        if (isAboveZero(doc.discount))
            out.row(QStringLiteral("Discount"), QChar(0x2212) + displayMoney(doc.discount));
        if (doc.tax) {
            out.row(QStringLiteral("Taxable amount"), displayMoney(doc.tax->base));
            for (const ReceiptTaxRow& row : doc.tax->rows)
                out.row(row.label, displayMoney(row.amount));
            if (isAboveZero(doc.tax->exemptTotal))
                out.row(QStringLiteral("Exempt items"), displayMoney(doc.tax->exemptTotal));
            out.row(QStringLiteral("Total tax"), displayMoney(doc.tax->total), 8.5, QFont::DemiBold);
        }
        out.row(QStringLiteral("Total"), displayMoney(doc.total), 11, QFont::Bold);
        if (doc.balanceOwing) {
            out.row(QStringLiteral("Balance owing"), displayMoney(*doc.balanceOwing));
            out.centred(QStringLiteral("On credit"), 8);
        } else {
            out.centred(doc.paymentLine, 8);
        }
        out.centred(doc.dateTimeLabel, 8);
        out.skip(kBottomPaddingMm);
    }

    // A missing logo, or one with no rows, gives a null image, which `CardWriter::image` skips.
    QImage logoImage(const ReceiptDocument& doc)
    {
        if (!doc.logo || doc.logo->heightDots == 0)
            return {};
        const LogoRaster& r = *doc.logo;
        QImage image(r.widthDots, r.heightDots, QImage::Format_Mono);
        // Index 0 is white and index 1 is black, so a set bit prints ink.
        image.setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
        // Rows are copied one by one because QImage pads each scan line to a 32-bit boundary,
        // which can differ from the raster's `bytesPerRow`.
        for (int y = 0; y < r.heightDots; ++y)
            std::memcpy(
                image.scanLine(y), r.data.constData() + qsizetype(y) * r.bytesPerRow(), size_t(r.bytesPerRow()));
        return image;
    }

} // namespace

// Drawing starts at the painter's current origin. The result is the card's length in millimetres,
// padding included.
double paintReceiptCard(QPainter& painter, const ReceiptDocument& document, double widthMm)
{
    CardWriter out(&painter, painter.device(), widthMm);
    writeCard(out, document, logoImage(document));
    return out.yMm();
}

bool printReceiptCard(QPrinter& printer, const ReceiptDocument& document)
{
    const double cardWidth = kRollWidthMm - 2 * kSidePaddingMm;
    // A measuring pass on the printer itself, with no painter, yields the exact roll length before
    // any page is set up.
    CardWriter measure(nullptr, &printer, cardWidth);
    writeCard(measure, document, logoImage(document));
    // `ExactMatch` stops Qt from snapping the custom size to a nearby standard paper size.
    const QPageSize roll(QSizeF(kRollWidthMm, measure.yMm()), QPageSize::Millimeter, QStringLiteral("Receipt roll"),
        QPageSize::ExactMatch);
    // Full page with zero margins puts the painter's origin at the paper's corner, so the
    // translation below alone sets the side padding.
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(roll, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    // Converts 4 mm to device pixels with the printer's DPI, shifting the 72 mm card to the middle
    // of the 80 mm roll.
    painter.translate(kSidePaddingMm * printer.logicalDpiX() / 25.4, 0);
    paintReceiptCard(painter, document, cardWidth);
    // `end()` reports whether the print job finished.
    return painter.end();
}

bool printReceiptWithDialog(const ReceiptDocument& document, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    // A dialog needs a widgets application; otherwise the printer is used as constructed.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Print receipt"));
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    return printReceiptCard(printer, document);
}

} // namespace vq::receipts
