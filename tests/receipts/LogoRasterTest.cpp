#include "LogoRaster.h"
#include "EscPos.h"
#include "ReceiptDocument.h"
#include "ReceiptLayout.h"
#include "TempDir.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace vq::receipts;

namespace {

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage solid(int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

bool dot(const LogoRaster& r, int x, int y)
{
    return quint8(r.data[y * r.bytesPerRow() + x / 8]) & (0x80 >> (x % 8));
}

TEST(LogoRaster, LargeSquareLogoOn80mmPaper)
{
    // 1000 x 1000 scales by min(345.6/1000, 144/1000): 144 x 144 dots, centred at x = 216.
    const std::optional<LogoRaster> r = rasterizeLogo(png(solid(1000, 1000, Qt::black)), 576);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->widthDots, 576);
    EXPECT_EQ(r->heightDots, 144);
    ASSERT_EQ(r->data.size(), 72 * 144);
    const QByteArray expectedRow = QByteArray(27, '\0') + QByteArray(18, char(0xFF)) + QByteArray(27, '\0');
    for (int y = 0; y < 144; ++y)
        ASSERT_EQ(r->data.mid(y * 72, 72), expectedRow) << "row " << y;

    // Printed, it goes in two bands: 128 rows, then 16 + the 24 blank rows.
    ReceiptDocument doc;
    doc.logo = r;
    doc.columns = 48;
    const QByteArray bytes = encodeEscPos(layoutReceipt(doc));
    const QByteArray band1 = QByteArray("\x1d\x76\x30\x00\x48\x00\x80\x00", 8);
    const QByteArray band2 = QByteArray("\x1d\x76\x30\x00\x48\x00\x28\x00", 8);
    ASSERT_EQ(bytes.indexOf(band1), 8);
    EXPECT_EQ(bytes.indexOf(band2), 8 + 8 + 128 * 72);
    EXPECT_EQ(bytes.mid(8 + 8 + 128 * 72 + 8 + 16 * 72, 24 * 72), QByteArray(24 * 72, '\0'));
}

struct ScaleCase {
    const char* name;
    int width, height, paperDots;
    int drawnWidth, drawnHeight, x;
};

class LogoScale : public ::testing::TestWithParam<ScaleCase> { };

TEST_P(LogoScale, ScalesAndCentres)
{
    const ScaleCase& c = GetParam();
    const std::optional<LogoRaster> r = rasterizeLogo(solid(c.width, c.height, Qt::black), c.paperDots);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->widthDots, c.paperDots);
    EXPECT_EQ(r->heightDots, c.drawnHeight);
    int first = -1, last = -1;
    for (int x = 0; x < c.paperDots; ++x) {
        if (dot(*r, x, 0)) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    EXPECT_EQ(first, c.x);
    EXPECT_EQ(last - first + 1, c.drawnWidth);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LogoScale,
    ::testing::Values(
        // Small pictures are enlarged: 10 x 10 grows by 14.4 to 144 x 144.
        ScaleCase { "smallEnlarged", 10, 10, 384, 144, 144, 120 },
        // Wide: limited by 60% of 384 = 230.4 dots -> 230 x 23 (round(23.04)).
        ScaleCase { "wideOn58", 1000, 100, 384, 230, 23, 77 },
        // 112 mm: 0.6 x 832 = 499.2; 500 x 50 scales by 0.9984 -> 499 x 50, x = round(166.5) = 167.
        ScaleCase { "wideOn112", 500, 50, 832, 499, 50, 167 },
        // A thin line keeps at least one dot of height.
        ScaleCase { "hairline", 4000, 1, 576, 346, 1, 115 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogoRaster, MidGreyDithersToAboutHalfTheDots)
{
    const std::optional<LogoRaster> r = rasterizeLogo(solid(100, 100, QColor(128, 128, 128)), 384);
    ASSERT_TRUE(r);
    int black = 0, total = 0;
    for (int y = 0; y < r->heightDots; ++y)
        for (int x = 120; x < 264; ++x, ++total)
            black += dot(*r, x, y);
    EXPECT_NEAR(double(black) / total, 0.5, 0.08);
}

TEST(LogoRaster, AtkinsonOnAKnownRow)
{
    // 144 dots wide on a 240-dot strip is drawn at its own size (60% of 240), so the
    // grey levels reach the ditherer unscaled, starting at x = round((240 - 144) / 2) = 48.
    QImage image(144, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int greys[] = { 100, 120, 120, 200 };
    for (int x = 0; x < 4; ++x)
        image.setPixel(x, 0, qRgb(greys[x], greys[x], greys[x]));
    // 100: black, error 100/8 = 12.5 to the next two dots.
    // 120 + 12.5 = 132.5: white, error (132.5 - 255)/8 = -15.3125.
    // 120 + 12.5 - 15.3125 = 117.1875: black, error 14.6484375.
    // 200 - 15.3125 + 14.6484375 = 199.3359375: white; the rest stays white.
    const std::optional<LogoRaster> r = rasterizeLogo(image, 240);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->heightDots, 1);
    QByteArray expected(30, '\0');
    expected[6] = char(0b10100000); // dots 48 and 50
    EXPECT_EQ(r->data, expected);
}

TEST(LogoRaster, TransparentPartsAreWhiteAndBlankRowsTrimmed)
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.fillRect(0, 40, 100, 20, Qt::black); // a bar in the middle
    }
    const std::optional<LogoRaster> r = rasterizeLogo(image, 576);
    ASSERT_TRUE(r);
    // 100 x 100 becomes 144 x 144; the bar covers rows 57.6 to 86.4, so about 29 rows stay.
    EXPECT_GE(r->heightDots, 28);
    EXPECT_LE(r->heightDots, 31);
    EXPECT_EQ(r->data.size(), r->heightDots * 72);
}

TEST(LogoRaster, AllWhiteLogoHasNoRowsButStillPrintsItsBlankSpace)
{
    const std::optional<LogoRaster> r = rasterizeLogo(png(solid(200, 80, Qt::white)), 384);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->heightDots, 0);
    EXPECT_TRUE(r->data.isEmpty());

    ReceiptDocument doc;
    doc.logo = r;
    doc.columns = 32;
    const QByteArray bytes = encodeEscPos(layoutReceipt(doc));
    EXPECT_EQ(bytes.mid(8, 8), QByteArray("\x1d\x76\x30\x00\x30\x00\x18\x00", 8));
}

TEST(LogoRaster, UndecodableBytesFailWithAMessage)
{
    for (const QByteArray& bytes :
        { QByteArray(), QByteArray("not an image"), png(solid(10, 10, Qt::black)).left(40) }) {
        QString error;
        EXPECT_FALSE(rasterizeLogo(bytes, 576, &error));
        EXPECT_EQ(error, QString::fromUtf8(kUnreadableLogoMessage));
    }
}

TEST(LogoRaster, HugeLogoNeverExhaustsMemory)
{
    // 10 000 x 10 000 would take 400 MB decoded: it is either read at its printed size
    // or refused, and the receipt then prints without it.
    QImage huge(10000, 10000, QImage::Format_Mono);
    huge.fill(1);
    const QByteArray bytes = png(huge);
    ASSERT_FALSE(bytes.isEmpty());

    QString error;
    const std::optional<LogoRaster> r = rasterizeLogo(bytes, 576, &error);
    if (r) {
        EXPECT_EQ(r->widthDots, 576);
        EXPECT_EQ(r->heightDots, 144);
    } else {
        EXPECT_EQ(error, QString::fromUtf8(kUnreadableLogoMessage));
    }
}

} // namespace
