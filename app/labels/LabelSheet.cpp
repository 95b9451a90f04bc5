/*
 * Paints labels with QPainter for the system print dialog. paintLabel lays out one label's name,
 * price, bars and digits in drawing units, where one unit is the box width divided by 113.
 * paintLabelSheet tiles copies into centred rows of dashed outlines, sized in millimetres and
 * converted with pxPerMm. printLabelsWithDialog sets up an 80 mm roll or an A4 page, shows the
 * dialog, and splits the copies over pages by calling paintLabelSheet once per page. The bars come
 * from bars(), so they follow the same module pattern as the receipt raster.
 */
#include "LabelSheet.h"

#include "ReceiptMoney.h"

#include <QApplication>
#include <QDebug>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace vq::labels {

namespace {

    // The drawing is 113 units wide, one unit per module of the label including quiet zones, and
    // 64 units tall.
    constexpr double kDrawingWidth = 113.0;
    constexpr double kDrawingHeight = 64.0;
    constexpr double kRollWidthMm = 80.0;
    constexpr double kSheetMarginMm = 15.0;

    // Height of one label's text above the drawing, in millimetres.
    double textHeightMm(const Label& label)
    {
        // These fixed heights reserve space whatever the text length. With a 46 mm box, one unit
        // is about 0.407 mm, so the drawn boxes take 18 units ≈ 7.3 mm and 11 units ≈ 4.5 mm,
        // which fits inside 8 mm and 5 mm.
        return (label.name ? 8.0 : 0.0) + (label.price ? 5.0 : 0.0);
    }

    double labelHeightMm(const Label& label)
    {
        // With 2 mm padding, 46 mm × 64 / 113 ≈ 26.05 mm, so a label with both a name and a price
        // is 4 + 13 + 26.05 ≈ 43.05 mm tall.
        const double drawingMm = (kLabelWidthMm - 2 * kLabelPaddingMm) * kDrawingHeight / kDrawingWidth;
        return 2 * kLabelPaddingMm + textHeightMm(label) + drawingMm;
    }

} // namespace

void paintLabel(QPainter& painter, const QRectF& box, const Label& label)
{
    painter.save();
    const double unit = box.width() / kDrawingWidth;
    double y = box.top();
    painter.setPen(Qt::black);
    if (label.name) {
        QFont font(QStringLiteral("DejaVu Sans"));
        // Clamped to at least one pixel so that a very small box still yields a usable font size.
        font.setPixelSize(std::max(1, int(unit * 7)));
        font.setBold(true);
        painter.setFont(font);
        const QRectF nameBox(box.left(), y, box.width(), unit * 18);
        // At most two lines: the rest is cut rather than pushed over the bars.
        painter.drawText(nameBox, int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap), *label.name);
        y += nameBox.height();
    }
    if (label.price) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(std::max(1, int(unit * 8)));
        font.setBold(true);
        painter.setFont(font);
        const QRectF priceBox(box.left(), y, box.width(), unit * 11);
        painter.drawText(priceBox, int(Qt::AlignHCenter | Qt::AlignTop), receipts::displayMoney(*label.price));
        y += priceBox.height();
    }
    // The drawing: a white 113 x 64 field, bars from y = 2, 48 high (53 for guards), and
    // the digits in three groups under them.
    const QRectF field(box.left(), y, box.width(), unit * kDrawingHeight);
    painter.fillRect(field, Qt::white);
    // A bar's x is its module index plus the 11-unit quiet zone; every bar starts 2 units below
    // the top of the field.
    for (const Bar& bar : bars(label.code))
        painter.fillRect(QRectF(field.left() + (kQuietLeft + bar.firstModule) * unit, field.top() + 2 * unit,
                             bar.width * unit, (bar.guard ? 53 : 48) * unit),
            Qt::black);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(std::max(1, int(unit * 9)));
    painter.setFont(mono);
    // Metrics are taken against the painter's device so that text widths match the printer
    // resolution, not the screen.
    const QFontMetricsF metrics(mono, painter.device());
    const auto group = [&](const QString& digits, double centre, double width) {
        const double natural = metrics.horizontalAdvance(digits);
        painter.save();
        painter.translate(field.left() + centre * unit, field.top() + 62 * unit);
        // A width of 0 keeps the natural width. Otherwise the group is stretched to that many
        // units: the left group, modules 3–44 shifted by 11 to units 14–55, is centred at 35; the
        // right group, units 61–102, is centred at 82.
        if (width > 0 && natural > 0)
            painter.scale(width * unit / natural, 1.0);
        painter.drawText(QPointF(-natural / 2, 0), digits);
        painter.restore();
    };
    group(label.code.left(1), 5, 0);
    group(label.code.mid(1, 6), 35, 38);
    group(label.code.mid(7, 6), 82, 38);
    painter.restore();
}

double paintLabelSheet(QPainter& painter, double pxPerMm, double pageWidthMm, const Label& label, int copies)
{
    copies = std::clamp(copies, 1, kMaxCopies);
    const double heightMm = labelHeightMm(label);
    // Labels per row = floor((width + 2) / 52). An A4 sheet with 15 mm margins (180 mm) gives
    // floor(182 / 52) = 3 labels, a 154 mm row and a 13 mm left margin. An 80 mm roll gives 1.
    const int perRow = std::max(1, int((pageWidthMm + kLabelGapMm) / (kLabelWidthMm + kLabelGapMm)));
    const double rowWidthMm = perRow * kLabelWidthMm + (perRow - 1) * kLabelGapMm;
    const double leftMm = std::max(0.0, (pageWidthMm - rowWidthMm) / 2);
    // Ceiling division: 7 copies at 3 per row give 3 rows.
    const int rows = (copies + perRow - 1) / perRow;
    for (int copy = 0; copy < copies; ++copy) {
        const int row = copy / perRow;
        const int column = copy % perRow;
        // The last row is centred too.
        const int inRow = row == rows - 1 ? copies - row * perRow : perRow;
        const double rowLeft = leftMm + (rowWidthMm - (inRow * kLabelWidthMm + (inRow - 1) * kLabelGapMm)) / 2;
        // Rows start at y = 0, which is the top of the painter's area; labels step down by their
        // height plus the gap.
        const QRectF outline((rowLeft + column * (kLabelWidthMm + kLabelGapMm)) * pxPerMm,
            row * (heightMm + kLabelGapMm) * pxPerMm, kLabelWidthMm * pxPerMm, heightMm * pxPerMm);
        painter.setPen(QPen(Qt::black, 0.2 * pxPerMm, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(outline);
        paintLabel(painter,
            outline.adjusted(kLabelPaddingMm * pxPerMm, kLabelPaddingMm * pxPerMm, -kLabelPaddingMm * pxPerMm,
                -kLabelPaddingMm * pxPerMm),
            label);
    }
    return rows * heightMm + (rows - 1) * kLabelGapMm;
}

bool printLabelsWithDialog(const Label& label, int copies, PaperForm form)
{
    QPrinter printer(QPrinter::HighResolution);
    copies = std::clamp(copies, 1, kMaxCopies);
    if (form == PaperForm::Roll) {
        // One label a row on an 80 mm roll, cut to the length of the labels.
        const double lengthMm = copies * (labelHeightMm(label) + kLabelGapMm) + 8;
        printer.setPageSize(QPageSize(QSizeF(kRollWidthMm, lengthMm), QPageSize::Millimeter));
        printer.setPageMargins(QMarginsF(0, 2, 0, 6), QPageLayout::Millimeter);
    } else {
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(
            QMarginsF(kSheetMarginMm, kSheetMarginMm, kSheetMarginMm, kSheetMarginMm), QPageLayout::Millimeter);
    }
    // The dialog is shown only in a widgets application; otherwise the printer prints with its
    // current settings.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QPrintDialog dialog(&printer);
        dialog.setWindowTitle(QStringLiteral("Print labels"));
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // printer.resolution() is in dots per inch; 25.4 mm per inch converts it to pixels per
    // millimetre.
    const double pxPerMm = printer.resolution() / 25.4;
    const double pageWidthMm = printer.pageLayout().paintRect(QPageLayout::Millimeter).width();
    // A sheet takes as many rows as fit; the rest go on the next pages.
    const double pageHeightMm = printer.pageLayout().paintRect(QPageLayout::Millimeter).height();
    const double rowMm = labelHeightMm(label) + kLabelGapMm;
    const int perRow = std::max(1, int((pageWidthMm + kLabelGapMm) / (kLabelWidthMm + kLabelGapMm)));
    // A sheet holds whole rows: on A4 with 267 mm usable and 45.05 mm rows, floor(269 / 45.05) = 5
    // rows × 3 = 15 labels per page. A roll puts every copy on its single long page.
    const int perPage = form == PaperForm::Sheet ? std::max(1, int((pageHeightMm + kLabelGapMm) / rowMm)) * perRow : copies;
    for (int done = 0; done < copies; done += perPage) {
        if (done > 0)
            printer.newPage();
        // Each page is painted from its top with at most perPage labels; the last page takes
        // whatever copies remain.
        paintLabelSheet(painter, pxPerMm, pageWidthMm, label, std::min(perPage, copies - done));
    }
    painter.end();
    return true;
}

} // namespace vq::labels
