// EAN-13 labels and the scanner's frame path, checked against ZXing: the symbol we draw
// is the one ZXing's writer draws, our printed raster reads back as the same 13 digits,
// and frames of ZXing-written codes in the six shop formats come out as their text.

#include "Ean13.h"
#include "FrameDecoder.h"
#include "UserError.h"
#include "ZxingDrawn.h"

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::labels;
using receipts::PrintBlock;

namespace {

// The label raster as a picture, with a white margin above and below as on the paper.
QImage printed(const receipts::LogoRaster& raster)
{
    // The picture is 40 rows taller than the raster and each raster row is drawn 20 rows down,
    // leaving 20 white rows above and below. The raster packs 8 dots per byte, most significant
    // bit first, and a set bit is a black pixel.
    QImage image(raster.widthDots, raster.heightDots + 40, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < raster.heightDots; ++y)
        for (int x = 0; x < raster.widthDots; ++x)
            if (quint8(raster.data[y * raster.bytesPerRow() + x / 8]) & (0x80 >> (x % 8)))
                image.scanLine(y + 20)[x] = 0;
    return image;
}

// Reads one dot with the same bit layout that printed() uses.
bool dotAt(const receipts::LogoRaster& raster, int x, int y)
{
    return quint8(raster.data[y * raster.bytesPerRow() + x / 8]) & (0x80 >> (x % 8));
}

} // namespace

TEST(Ean13, CheckDigitsAndValidity)
{
    struct Case {
        const char* code;
        bool valid;
    };
    // Invalid cases: a wrong check digit, 12 and 14 digits, a letter, a leading space and the
    // empty string. Only exactly 13 ASCII digits with the right check digit pass.
    const Case cases[] = {
        { "4006381333931", true },
        { "5901234123457", true },
        { "2000000000008", true },
        { "4006381333932", false }, // wrong check digit
        { "400638133393", false }, // 12 digits: a UPC-A, not an EAN-13
        { "40063813339311", false },
        { "40063813339a1", false },
        { " 4006381333931", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidEan13(QString::fromLatin1(c.code)), c.valid) << c.code;
    // checkDigit works on the 12 leading digits and returns the digit that completes the code.
    EXPECT_EQ(checkDigit(u"590123412345"), 7);
}

TEST(Ean13, OurModulesAreTheSymbolZxingWrites)
{
    // One code for each first digit, so every parity pattern is drawn.
    for (const char* twelve : { "012345678901", "123456789012", "234567890123", "345678901234", "456789012345",
             "567890123456", "678901234567", "789012345678", "890123456789", "901234567890" }) {
        QString code = QString::fromLatin1(twelve);
        code += QString::number(checkDigit(code));
        SCOPED_TRACE(code.toStdString());
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::EAN13);
        // With a zero margin and a requested width of kModules, ZXing draws one pixel per module,
        // so row 0 can be compared with our modules one by one.
        writer.setMargin(0);
        const ZXing::BitMatrix theirs = writer.encode(code.toStdString(), kModules, 1);
        ASSERT_EQ(theirs.width(), kModules);
        const auto ours = modules(code);
        for (int i = 0; i < kModules; ++i)
            ASSERT_EQ(ours[std::size_t(i)], theirs.get(i, 0)) << "module " << i;
    }
}

TEST(Ean13, ACodeThatIsNotEan13IsRefusedInTheShopsWords)
{
    // FAIL after the call makes the test fail if modules() returns instead of throwing UserError.
    try {
        modules(QStringLiteral("4006381333932"));
        FAIL();
    } catch (const UserError& e) {
        EXPECT_EQ(e.sentence(), QStringLiteral("4006381333932 is not an EAN-13 barcode"));
    }
    // labelRaster refuses a code that is not EAN-13 with the same error type.
    EXPECT_THROW(labelRaster(QStringLiteral("ABC"), 576), UserError);
}

TEST(Ean13, BarsJoinRunsOfTheSameKind)
{
    const QList<Bar> b = bars(QStringLiteral("4006381333931"));
    // The start guard is two one-module bars, and guard bars never merge with digit bars.
    ASSERT_GE(b.size(), 4);
    EXPECT_EQ(b[0], (Bar { 0, 1, true }));
    EXPECT_EQ(b[1], (Bar { 2, 1, true }));
    EXPECT_FALSE(b[2].guard);
    int dark = 0;
    for (const Bar& bar : b)
        dark += bar.width;
    const auto m = modules(QStringLiteral("4006381333931"));
    // The total width of the dark bars equals the number of dark modules, so the runs cover every
    // dark module without overlap or gap.
    EXPECT_EQ(dark, std::count(m.begin(), m.end(), true));
}

TEST(LabelRaster, GeometryOnEveryPaper)
{
    struct Case {
        int mm;
        int dots;
        int first;
    };
    // Each case gives the paper width in millimetres, the raster width in dots, and the expected
    // first bar column.
    for (const Case& c : { Case { 58, 384, 55 }, Case { 80, 576, 151 }, Case { 112, 832, 279 } }) {
        SCOPED_TRACE(c.mm);
        const receipts::LogoRaster raster = labelRaster(QStringLiteral("6001234567899"), c.dots);
        EXPECT_EQ(raster.widthDots, c.dots);
        EXPECT_EQ(raster.heightDots, 90);
        // The raster is 90 rows of one bit per dot, so each row takes dots/8 bytes.
        EXPECT_EQ(raster.data.size(), c.dots / 8 * 90);
        EXPECT_EQ(firstBarColumn(c.dots), c.first);
        // The start guard's first bar: 3 dots wide, down to row 89.
        for (int x = c.first; x < c.first + 3; ++x) {
            EXPECT_TRUE(dotAt(raster, x, 0));
            EXPECT_TRUE(dotAt(raster, x, 89));
        }
        // The dots on either side of that first bar stay white.
        EXPECT_FALSE(dotAt(raster, c.first - 1, 0));
        EXPECT_FALSE(dotAt(raster, c.first + 3, 0));
        // A digit bar stops at row 79.
        const auto m = modules(QStringLiteral("6001234567899"));
        // Modules 0 to 2 are the start guard (bar, space, bar), so the first dark module from
        // index 3 on is the first digit bar. At 3 dots per module, it starts at first + 3 x that
        // index.
        const int digitModule = int(std::find(m.begin() + 3, m.end(), true) - m.begin());
        EXPECT_TRUE(dotAt(raster, c.first + 3 * digitModule, 79));
        // Digit bars stop at row 79, ten rows shorter than the guard bars, which reach row 89.
        EXPECT_FALSE(dotAt(raster, c.first + 3 * digitModule, 80));
    }
}

TEST(LabelRaster, OurPrintedLabelReadsBackAsTheSame13Digits)
{
    for (const char* code : { "6001234567899", "4006381333931", "2012345678903", "9780201379624" }) {
        for (int dots : { 384, 576, 832 }) {
            SCOPED_TRACE(std::string(code) + " on " + std::to_string(dots));
            // Each code is checked at the 58, 80 and 112 mm raster widths, going through the same
            // decoder the camera uses.
            const std::optional<Scanned> read = decodeFrame(printed(labelRaster(QString::fromLatin1(code), dots)));
            ASSERT_TRUE(read);
            EXPECT_EQ(read->text, QString::fromLatin1(code));
            EXPECT_EQ(read->format, QStringLiteral("EAN-13"));
        }
    }
}

TEST(LabelRaster, ACodeStartingWithZeroIsTheUpcAItCarriesAndReadsAsSuch)
{
    // The scanner hands codes back as read: the EAN-13 form of a UPC-A reads as its 12 digits.
    const std::optional<Scanned> read = decodeFrame(printed(labelRaster(QStringLiteral("0036000291452"), 576)));
    ASSERT_TRUE(read);
    // The decoder reports the 12 digits as UPC-A, not the 13 digits that were printed.
    EXPECT_EQ(read->text, QStringLiteral("036000291452"));
    EXPECT_EQ(read->format, QStringLiteral("UPC-A"));
}

TEST(LabelBlocks, OneCopyWithNameAndPriceThenTheCut)
{
    const Label label { QStringLiteral("6001234567899"), QStringLiteral("Peak Milk Evaporated “Tin” 410g carton"),
        QStringLiteral("14.50") };
    const receipts::PrintBlocks blocks = labelBlocks(label, 58, Ending::Cut, 1);
    // The long name is wrapped onto two lines, and its curly quotes become straight quotes. The
    // price gains the "GHS" prefix. A gap of 12 separates the text from the bars. The digits are
    // grouped as first digit, six, then six.
    const receipts::PrintBlocks expected {
        PrintBlock::textLine(QStringLiteral("Peak Milk Evaporated \"Tin\" 410g"), true),
        PrintBlock::textLine(QStringLiteral("carton"), true),
        PrintBlock::textLine(QStringLiteral("GHS 14.50"), true, true),
        PrintBlock::gap(12),
        PrintBlock::image(labelRaster(label.code, 384)),
        PrintBlock::textLine(QStringLiteral("6 001234 567899")),
        PrintBlock::cut(8),
    };
    EXPECT_EQ(blocks, expected);
}

TEST(LabelBlocks, WithoutNameOrPriceNoGapComesBeforeTheBars)
{
    const Label label { QStringLiteral("6001234567899"), std::nullopt, std::nullopt };
    const receipts::PrintBlocks blocks = labelBlocks(label, 80, Ending::Cut, 2);
    // Without name or price each copy has three blocks: image, digits and cut. Two copies make six
    // blocks, and no gap block appears.
    ASSERT_EQ(blocks.size(), 6);
    for (int copy = 0; copy < 2; ++copy) {
        EXPECT_EQ(blocks[copy * 3].kind, PrintBlock::Kind::Image);
        EXPECT_EQ(blocks[copy * 3].raster.widthDots, 576);
        EXPECT_EQ(blocks[copy * 3 + 2], PrintBlock::cut(8));
    }
}

TEST(LabelBlocks, TearLinesGoBetweenCopiesAndBlankLinesAfterTheLast)
{
    const Label label { QStringLiteral("6001234567899"), std::nullopt, QStringLiteral("5.00") };
    const receipts::PrintBlocks blocks = labelBlocks(label, 58, Ending::Tear, 2);
    const PrintBlock price = PrintBlock::textLine(QStringLiteral("GHS 5.00"), true, true);
    const PrintBlock image = PrintBlock::image(labelRaster(label.code, 384));
    const PrintBlock digits = PrintBlock::textLine(QStringLiteral("6 001234 567899"));
    // Between copies come a 24 gap, a line of 32 dashes and another 24 gap. After the last copy
    // come three empty text lines and no cut.
    const receipts::PrintBlocks expected { price, PrintBlock::gap(12), image, digits, PrintBlock::gap(24),
        PrintBlock::textLine(QString(32, u'-')), PrintBlock::gap(24), price, PrintBlock::gap(12), image, digits,
        PrintBlock::textLine(QString()), PrintBlock::textLine(QString()), PrintBlock::textLine(QString()) };
    EXPECT_EQ(blocks, expected);
}

TEST(LabelBlocks, CopiesAsTyped)
{
    struct Case {
        const char* typed;
        int copies;
    };
    // Traces: "250" is capped at 100, and "2.7" is truncated to 2. Surrounding spaces are ignored,
    // so " 7 " gives 7. Zero, negatives, empty text, words, "nan" and "inf" all give 1 copy.
    for (const Case& c : { Case { "0", 1 }, Case { "250", 100 }, Case { "2.7", 2 }, Case { "3", 3 },
             Case { "-4", 1 }, Case { "", 1 }, Case { "two", 1 }, Case { "100", 100 }, Case { " 7 ", 7 },
             Case { "nan", 1 }, Case { "inf", 1 } })
        EXPECT_EQ(copiesFrom(QString::fromLatin1(c.typed)), c.copies) << c.typed;
}

TEST(FramePath, ZxingWrittenCodesInTheSixFormatsComeBackAsRead)
{
    struct Case {
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        { "EAN-13", "6001234567899" },
        { "EAN-8", "96385074" },
        // A UPC-A code is handed back as read, 12 digits, not made into an EAN-13.
        { "UPC-A", "036000291452" },
        { "UPC-E", "01234565" },
        { "Code 128", "VQ-MILO-400G" },
        { "Code 39", "RICE-5KG" },
    };
    int shift = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const QImage code = vq::test::zxingBarcode(QString::fromLatin1(c.format), QString::fromLatin1(c.text), 400, 160);
        // shift grows by 97 for each format, so every code lands at a different place in the
        // frame.
        const std::optional<Scanned> read = decodeFrame(vq::test::cameraFrame(code, shift += 97));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text, QString::fromLatin1(c.text));
        EXPECT_EQ(read->format, QString::fromLatin1(c.format));
    }
}

TEST(FramePath, AFrameWithoutAShopCodeGivesNothing)
{
    QImage blank(1280, 720, QImage::Format_RGB32);
    blank.fill(Qt::gray);
    // A plain grey frame and a null image both decode to nothing.
    EXPECT_FALSE(decodeFrame(blank));
    EXPECT_FALSE(decodeFrame(QImage()));
    // A QR code is not one of the six: the scanner is told to look for those only.
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    // The QR symbol is drawn at one pixel per module and then placed in a camera frame like the
    // others. It is refused only because of its format.
    const ZXing::BitMatrix qr = writer.encode(std::string("https://example.com"), 300, 300);
    QImage image(qr.width(), qr.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < qr.height(); ++y)
        for (int x = 0; x < qr.width(); ++x)
            image.scanLine(y)[x] = qr.get(x, y) ? 0 : 255;
    EXPECT_FALSE(decodeFrame(vq::test::cameraFrame(image)));
}

TEST(FramePath, TheSameCodeWithinTheWindowCountsOnce)
{
    RepeatFilter filter;
    const QString milo = QStringLiteral("6001234567899");
    const QString omo = QStringLiteral("4006381333931");
    struct Step {
        const QString* code;
        qint64 at;
        bool accepted;
    };
    // Each step gives a code, a time in milliseconds and whether it is counted. Milo at 1800 is
    // 1400 after the sighting at 400 and is still held back. Milo at 3400 is 1600 after the last
    // sighting and counts again.
    const Step steps[] = {
        { &milo, 0, true },
        { &milo, 400, false },
        { &milo, 1800, false }, // each sighting restarts the window
        { &milo, 3400, true }, // after a pause it counts again
        { &omo, 3500, true },
        { &milo, 3600, true }, // another code in between makes it new
    };
    for (const Step& s : steps)
        EXPECT_EQ(filter.accept(*s.code, s.at), s.accepted) << s.code->toStdString() << " at " << s.at;
    // reset clears the remembered code, so milo counts again at once, just 100 after its last
    // sighting.
    filter.reset();
    EXPECT_TRUE(filter.accept(milo, 3700));
}
