#include "LogoRaster.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vq::receipts {

namespace {

    // Halves go up, as on the printer side of the world: round(2.5) = 3, round(-2.5) = -2.
    int roundHalfUp(double v)
    {
        return static_cast<int>(std::floor(v + 0.5));
    }

    struct Placement {
        int drawnWidth = 1;
        int drawnHeight = 1;
        int x = 0;
    };

    Placement placeLogo(QSize image, int printableDots)
    {
        const double s
            = std::min(printableDots * 0.6 / image.width(), double(paper::kLogoMaxHeightDots) / image.height());
        Placement p;
        p.drawnWidth = std::max(1, roundHalfUp(image.width() * s));
        p.drawnHeight = std::max(1, roundHalfUp(image.height() * s));
        p.x = roundHalfUp((printableDots - p.drawnWidth) / 2.0);
        return p;
    }

    void fail(QString* error, const char* message)
    {
        if (error)
            *error = QString::fromUtf8(message);
    }

} // namespace

std::optional<LogoRaster> rasterizeLogo(const QImage& image, int printableDots, QString* error)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || printableDots <= 0) {
        fail(error, kUnreadableLogoMessage);
        return std::nullopt;
    }
    const Placement place = placeLogo(image.size(), printableDots);
    const int width = printableDots;
    const int height = place.drawnHeight;

    QImage surface(width, height, QImage::Format_RGB32);
    if (surface.isNull()) {
        fail(error, kNoDrawingSurfaceMessage);
        return std::nullopt;
    }
    // Transparent parts of the logo count as white paper.
    surface.fill(Qt::white);
    {
        QPainter painter(&surface);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(place.x, 0, place.drawnWidth, place.drawnHeight), image);
    }

    std::vector<double> grey(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(surface.constScanLine(y));
        double* out = grey.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            out[x] = 0.299 * qRed(row[x]) + 0.587 * qGreen(row[x]) + 0.114 * qBlue(row[x]);
    }

    const int bytesPerRow = (width + 7) / 8;
    QByteArray packed(qsizetype(bytesPerRow) * height, '\0');
    auto spread = [&](int x, int y, double err) {
        if (x >= 0 && x < width && y < height)
            grey[size_t(y) * size_t(width) + size_t(x)] += err;
    };
    // Atkinson passes on 6/8 of the error and drops the rest, which keeps
    // large flat areas clean on a thermal head.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double level = grey[size_t(y) * size_t(width) + size_t(x)];
            const bool black = level < 128.0;
            const double err = (level - (black ? 0.0 : 255.0)) / 8.0;
            if (black)
                packed[qsizetype(y) * bytesPerRow + x / 8] |= static_cast<char>(0x80U >> (x % 8));
            spread(x + 1, y, err);
            spread(x + 2, y, err);
            spread(x - 1, y + 1, err);
            spread(x, y + 1, err);
            spread(x + 1, y + 1, err);
            spread(x, y + 2, err);
        }
    }

    auto rowIsBlank = [&](int y) {
        const char* row = packed.constData() + qsizetype(y) * bytesPerRow;
        return std::all_of(row, row + bytesPerRow, [](char b) { return b == 0; });
    };
    int top = 0;
    while (top < height && rowIsBlank(top))
        ++top;
    int bottom = height;
    while (bottom > top && rowIsBlank(bottom - 1))
        --bottom;

    LogoRaster raster;
    raster.widthDots = bytesPerRow * 8;
    raster.heightDots = bottom - top;
    raster.data = packed.mid(qsizetype(top) * bytesPerRow, qsizetype(bottom - top) * bytesPerRow);
    return raster;
}

std::optional<LogoRaster> rasterizeLogo(const QByteArray& imageBytes, int printableDots, QString* error)
{
    QBuffer buffer;
    buffer.setData(imageBytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);

    // A logo of thousands of pixels a side never prints larger than 144 dots. Readers
    // that can decode at a smaller size (JPEG) are asked for the printed size; a
    // picture beyond Qt's allocation limit fails to decode instead of taking hundreds
    // of megabytes, and the receipt prints without it.
    const QSize full = reader.size();
    constexpr qint64 kLargePixels = 4096LL * 4096LL;
    if (full.isValid() && qint64(full.width()) * full.height() > kLargePixels && printableDots > 0) {
        const Placement place = placeLogo(full, printableDots);
        reader.setScaledSize(QSize(place.drawnWidth, place.drawnHeight));
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        fail(error, kUnreadableLogoMessage);
        return std::nullopt;
    }
    return rasterizeLogo(image, printableDots, error);
}

LogoRaster withBlankRows(const LogoRaster& raster, int rows)
{
    LogoRaster out = raster;
    out.heightDots += rows;
    out.data.append(QByteArray(qsizetype(raster.bytesPerRow()) * rows, '\0'));
    return out;
}

} // namespace vq::receipts
