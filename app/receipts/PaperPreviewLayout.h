#pragma once

#include "PrintBlock.h"

namespace vq::receipts {

// Where each piece of a receipt lands on the paper picture, in printer dots measured
// from the left edge of the printable width and from the top of the paper. The
// picture walks the same blocks the encoder sends, so it shows what the printer prints.
struct PreviewTextRun {
    double xDots = 0; // left edge of the run's first character cell
    double baselineDots = 0;
    QString text; // no blanks inside
    double widthDots = 0; // the run is stretched to exactly its cells
    int scale = 1; // 2 for large text
    bool bold = false;
    friend bool operator==(const PreviewTextRun&, const PreviewTextRun&) = default;
};

struct PreviewImage {
    double xDots = 0;
    double yDots = 0;
    LogoRaster raster;
};

struct PaperPreviewLayout {
    static constexpr double kDotMm = 25.4 / 203.0;
    static constexpr double kTopMarginMm = 3.0;

    int paperWidthMm = 0;
    int printableDots = 0;
    double printableLeftMm = 0; // the printable width is centred on the paper
    double heightMm = 0; // where the cursor ends
    QList<PreviewTextRun> texts;
    QList<PreviewImage> images;
};

PaperPreviewLayout layoutPaperPreview(const PrintBlocks& blocks, int paperWidthMm);

} // namespace vq::receipts
