#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vq::receipts {

// A 1-bit picture for the printer: rows top to bottom, widthDots / 8 bytes a row,
// the leftmost dot in the top bit, a set bit prints black.
struct LogoRaster {
    int widthDots = 0;
    int heightDots = 0;
    QByteArray data;

    int bytesPerRow() const { return widthDots / 8; }
    friend bool operator==(const LogoRaster&, const LogoRaster&) = default;
};

// One element of a print layout. The paper preview and the ESC/POS encoder both
// walk the same list, so what the screen shows is what the printer prints.
struct PrintBlock {
    enum class Kind { Text, Image, Gap, Cut };

    Kind kind = Kind::Text;
    QString text; // Text: printable ASCII only
    bool bold = false; // Text
    bool large = false; // Text: double width and height
    LogoRaster raster; // Image
    int dots = 0; // Gap: 0-255
    std::optional<int> marginUnits; // Cut: feed before cutting, 48 when absent

    static PrintBlock textLine(const QString& text, bool bold = false, bool large = false)
    {
        PrintBlock b;
        b.kind = Kind::Text;
        b.text = text;
        b.bold = bold;
        b.large = large;
        return b;
    }
    static PrintBlock image(const LogoRaster& raster)
    {
        PrintBlock b;
        b.kind = Kind::Image;
        b.raster = raster;
        return b;
    }
    static PrintBlock gap(int dots)
    {
        PrintBlock b;
        b.kind = Kind::Gap;
        b.dots = dots;
        return b;
    }
    static PrintBlock cut(std::optional<int> marginUnits = std::nullopt)
    {
        PrintBlock b;
        b.kind = Kind::Cut;
        b.marginUnits = marginUnits;
        return b;
    }
    friend bool operator==(const PrintBlock&, const PrintBlock&) = default;
};

using PrintBlocks = QList<PrintBlock>;

// Thermal paper rolls: 203 dots per inch, font A cells of 12 x 24 dots.
namespace paper {
    inline constexpr int kLineSpacingDots = 30;
    inline constexpr int kLogoBlankRows = 24;
    inline constexpr int kNameGapDots = 16;
    inline constexpr int kDefaultCutMargin = 48;
    inline constexpr int kRasterBandRows = 128;
    inline constexpr int kLogoMaxHeightDots = 144;
    inline constexpr int kTearExtraLines = 2;

    inline bool isPaperWidth(int mm)
    {
        return mm == 58 || mm == 80 || mm == 112;
    }

    // Printable dots per line; 0 for a width that does not exist.
    inline int dotsFor(int mm)
    {
        switch (mm) {
        case 58:
            return 384;
        case 80:
            return 576;
        case 112:
            return 832;
        default:
            return 0;
        }
    }

    // Characters of font A per line: the dot width divided by 12, rounded down.
    inline int columnsFor(int mm)
    {
        return dotsFor(mm) / 12;
    }
} // namespace paper

} // namespace vq::receipts
