/*
 * Turns a list of print blocks into positions on a paper picture by walking them in order with one
 * vertical cursor counted in printer dots, as the printer feeds paper. Text lines become runs of
 * non-blank characters in fixed-width cells, images are centred, and gaps and cuts only move the
 * cursor down. Where the cursor ends gives the paper's height.
 */
#include "PaperPreviewLayout.h"

namespace vq::receipts {

PaperPreviewLayout layoutPaperPreview(const PrintBlocks& blocks, int paperWidthMm)
{
    PaperPreviewLayout out;
    out.paperWidthMm = paperWidthMm;
    out.printableDots = paper::dotsFor(paperWidthMm);
    // For 80mm paper: 576 dots × 25.4/203 ≈ 72.07mm, so the printable band starts about 3.96mm in
    // from the left edge.
    out.printableLeftMm = (paperWidthMm - out.printableDots * PaperPreviewLayout::kDotMm) / 2.0;
    const double printable = out.printableDots;
    // The 3mm top margin is about 23.98 dots.
    double cursor = PaperPreviewLayout::kTopMarginMm / PaperPreviewLayout::kDotMm;

    for (const PrintBlock& block : blocks) {
        switch (block.kind) {
        case PrintBlock::Kind::Cut:
            cursor += paper::kDefaultCutMargin;
            break;
        case PrintBlock::Kind::Gap:
            cursor += block.dots;
            break;
        case PrintBlock::Kind::Image:
            out.images.append({ (printable - block.raster.widthDots) / 2.0, cursor, block.raster });
            cursor += block.raster.heightDots;
            break;
        case PrintBlock::Kind::Text: {
            const int scale = block.large ? 2 : 1;
            // Large text doubles the cell to 24 dots. For "AB C" at normal size on 576 dots, the
            // line is 48 dots wide and starts at 264, so "AB" lands at 264 and "C" at 300.
            const double cell = 12.0 * scale;
            // The printer centres the whole line, blanks included.
            const double lineLeft = (printable - block.text.size() * cell) / 2.0;
            qsizetype i = 0;
            while (i < block.text.size()) {
                if (block.text.at(i) == QChar(' ')) {
                    ++i;
                    continue;
                }
                qsizetype end = i;
                while (end < block.text.size() && block.text.at(end) != QChar(' '))
                    ++end;
                PreviewTextRun run;
                run.xDots = lineLeft + i * cell;
                run.baselineDots = cursor + 20.0 * scale;
                run.text = block.text.mid(i, end - i);
                run.widthDots = (end - i) * cell;
                run.scale = scale;
                run.bold = block.bold;
                out.texts.append(run);
                i = end;
            }
            // Large lines feed 48 dots and normal lines feed 30.
            cursor += block.large ? 48 : paper::kLineSpacingDots;
            break;
        }
        }
    }
    out.heightMm = cursor * PaperPreviewLayout::kDotMm;
    return out;
}

} // namespace vq::receipts
