/*
 * Turns print blocks into one ESC/POS byte stream: a fixed opening sequence followed by each block
 * in order. bold and large track the printer's current style across blocks, so a style command is
 * sent only when a block differs from the one before.
 */
#include "EscPos.h"

#include <algorithm>

namespace vq::receipts {

namespace {
    constexpr char ESC = 27;
    constexpr char GS = 29;
    constexpr char LF = 10;

    // Each int is narrowed to one byte, so values must stay within 0 to 255; the clamps below
    // ensure this for numbers that come from blocks.
    void appendBytes(QByteArray& out, std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            out.append(static_cast<char>(b));
    }

    void appendRaster(QByteArray& out, const LogoRaster& raster)
    {
        const int bytesPerRow = raster.bytesPerRow();
        // Rows are capped by the data actually present. For example, heightDots 100 with
        // bytesPerRow 48 and 2,400 data bytes gives 50 rows, so a short buffer is never read past
        // its end. A bytesPerRow of 0 gives no rows.
        const int rows = static_cast<int>(
            std::min<qsizetype>(raster.heightDots, bytesPerRow > 0 ? raster.data.size() / bytesPerRow : 0));
        // The image goes out in bands of at most kRasterBandRows rows, each with its own header;
        // the last band takes the remainder.
        for (int top = 0; top < rows; top += paper::kRasterBandRows) {
            const int band = std::min(paper::kRasterBandRows, rows - top);
            // Bytes per row and band height are each sent as two bytes, low byte first: 72 becomes
            // 72, 0, and 300 becomes 44, 1.
            appendBytes(out,
                { GS, 'v', '0', 0, bytesPerRow & 0xFF, (bytesPerRow >> 8) & 0xFF, band & 0xFF, (band >> 8) & 0xFF });
            out.append(raster.data.constData() + qsizetype(top) * bytesPerRow, qsizetype(band) * bytesPerRow);
        }
    }
} // namespace

QByteArray encodeEscPos(const PrintBlocks& blocks)
{
    QByteArray out;
    // A receipt is mostly text lines of at most 70 bytes plus a few commands.
    qsizetype estimate = 8;
    for (const PrintBlock& b : blocks)
        estimate += b.kind == PrintBlock::Kind::Image ? b.raster.data.size() + 16 : b.text.size() + 8;
    out.reserve(estimate);

    appendBytes(out, { ESC, '@', ESC, '3', paper::kLineSpacingDots, ESC, 'a', 1 });
    bool bold = false;
    bool large = false;

    for (const PrintBlock& block : blocks) {
        switch (block.kind) {
        case PrintBlock::Kind::Image:
            appendRaster(out, block.raster);
            break;
        case PrintBlock::Kind::Gap:
            // Large is turned off before the gap. Since large is then false, the next text block
            // that wants it sends the command again.
            if (large) {
                appendBytes(out, { GS, '!', 0 });
                large = false;
            }
            // The gap's dots become the spacing of a single line feed, clamped so that 300 becomes
            // 255. The normal spacing is restored straight after.
            appendBytes(out, { ESC, '3', std::clamp(block.dots, 0, 255), LF, ESC, '3', paper::kLineSpacingDots });
            break;
        case PrintBlock::Kind::Cut:
            // A cut with no margin of its own uses paper::kDefaultCutMargin, also clamped to one
            // byte.
            appendBytes(out, { GS, 'V', 65, std::clamp(block.marginUnits.value_or(paper::kDefaultCutMargin), 0, 255) });
            break;
        case PrintBlock::Kind::Text:
            if (block.bold != bold) {
                appendBytes(out, { ESC, 'E', block.bold ? 1 : 0 });
                bold = block.bold;
            }
            if (block.large != large) {
                appendBytes(out, { GS, '!', block.large ? 17 : 0 });
                large = block.large;
            }
            // Text blocks are sanitised to printable ASCII by the layout, so
            // Latin-1 is byte for byte what was laid out.
            out.append(block.text.toLatin1());
            out.append(LF);
            break;
        }
    }
    return out;
}

} // namespace vq::receipts
