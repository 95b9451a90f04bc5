/*
 * Checks receipt bytes end to end. buildReceiptDocument turns an input into a document,
 * layoutReceipt turns that into print blocks, and encodeEscPos turns those into printer bytes,
 * which are compared with bytes written by hand. The smallest receipt is spelled out inline, and
 * larger cases come from golden files in the test data directory, read with parseGoldenBytes, some
 * with a generated logo. Two tests feed blocks straight to encodeEscPos to pin down raster banding
 * and style changes, and one records the size of a twenty-line receipt. Mismatches are shown with
 * describeDifference.
 */
#include "EscPos.h"
#include "GoldenBytes.h"
#include "ReceiptDocument.h"
#include "ReceiptLayout.h"
#include "TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace vq::receipts;

namespace {

// Returns an empty object if the text does not parse to a JSON object.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QByteArray receiptBytes(const ReceiptDocument& doc)
{
    return encodeEscPos(layoutReceipt(doc));
}

// The smallest receipt there is, its bytes written out one by one from the rules:
// no business name, no tax, one line, 58 mm paper torn off.
TEST(ReceiptBytes, SmallestReceiptByteByByte)
{
    ReceiptInput input;
    input.saleId = u"test00"_qs;
    input.lines = { ReceiptLine { u"test-print"_qs, u"Test print"_qs, u"1"_qs, u"1.00"_qs, false } };
    input.subtotal = u"1.00"_qs;
    input.discount = u"0.00"_qs;
    input.total = u"1.00"_qs;
    input.paymentMethod = u"cash"_qs;
    input.createdAt = u"2026-03-05T14:07:00.000Z"_qs;
    const ReceiptDocument doc = buildReceiptDocument(input, 58, ReceiptEnding::Tear);

    QByteArray expected;
    auto bytes = [&](std::initializer_list<int> list) {
        for (int b : list)
            expected.append(char(b));
    };
    auto line = [&](const char* text) {
        expected.append(text);
        expected.append(char(10));
    };
    bytes({ 27, 64 }); // ESC @: initialise
    bytes({ 27, 51, 30 }); // ESC 3 30: 30-dot line spacing
    bytes({ 27, 97, 1 }); // ESC a 1: centre
    // The sale id is printed upper-cased after an INV- prefix.
    line("INV-TEST00");
    // 58 mm paper gives 32 columns; every full line below is 32 characters long.
    line("--------------------------------");
    line("Test print x 1          GHS 1.00"); // 14 + 10 blanks + 8 = 32
    line("--------------------------------");
    line("Subtotal                GHS 1.00"); // 8 + 16 + 8
    bytes({ 27, 69, 1 }); // ESC E 1: bold for the total
    line("Total                   GHS 1.00"); // 5 + 19 + 8
    bytes({ 27, 69, 0 }); // the empty line after it is not bold
    line("");
    // The stored method "cash" is printed capitalised.
    line("Paid via Cash");
    // The ISO timestamp is printed as day, short month name, year and 24-hour time.
    line("5 Mar 2026, 14:07");
    line("");
    line(""); // torn: two more empty lines, no cut
    line("");

    const QByteArray actual = receiptBytes(doc);
    EXPECT_TRUE(actual == expected) << vq::test::describeDifference(expected, actual).toStdString();
}

// As wide as the paper's dot width rounded down to whole bytes, and two rows high, so its bytes
// are easy to find in the golden files.
LogoRaster syntheticLogo(int paperWidthMm)
{
    const int bytesPerRow = paper::dotsFor(paperWidthMm) / 8;
    LogoRaster logo;
    logo.widthDots = bytesPerRow * 8;
    logo.heightDots = 2;
    // Row-major, bytesPerRow bytes per row: a row of 0x0F bytes, then a row of 0xF0.
    logo.data = QByteArray(bytesPerRow, char(0x0F)) + QByteArray(bytesPerRow, char(0xF0));
    return logo;
}

// A sale with tax, a discount, a wholesale line, a name needing the sanitiser and a
// large amount, as the checkout hands it over.
ReceiptInput saleWithTax()
{
    ReceiptInput input;
    input.business.name = u"Vaz's Provision Store"_qs;
    input.business.address = u"12 Ring Road, Accra"_qs;
    input.business.phone = u"024 123 4567"_qs;
    input.business.receiptWholesaleTag = true;
    input.saleId = u"0b7e6c1a-52d4-4b1e-9c3f2a"_qs;
    input.customerName = u"Ama Mensah"_qs;
    input.lines = {
        { u"p1"_qs, u"Sugar 1kg"_qs, u"2"_qs, u"24.00"_qs, false },
        { u"p2"_qs, u"Milo Refill 400g"_qs, u"3"_qs, u"105.00"_qs, true },
        { u"p3"_qs, u"Café \u201CGold\u201D Blend \u00D7 2 pack"_qs, u"1"_qs, u"18.50"_qs, false },
        { u"p4"_qs, u"Peak Evaporated Milk Tin 160g"_qs, u"12"_qs, u"1234.50"_qs, false },
    };
    // 24.00 + 105.00 + 18.50 + 1234.50 = 1382.00; minus the 2.00 discount gives 1380.00.
    input.subtotal = u"1382.00"_qs;
    input.discount = u"2.00"_qs;
    input.total = u"1380.00"_qs;
    input.paymentMethod = u"momo"_qs;
    input.createdAt = u"2026-03-05T14:07:00.000Z"_qs;
    ReceiptTaxBreakdown tax;
    // Base 1150.00 plus taxes 28.75 + 28.75 + 172.50 = 230.00 gives the 1380.00 taxable total. The
    // rates are written in different forms, 2.5 and 2.50.
    tax.taxableTotal = u"1380.00"_qs;
    tax.base = u"1150.00"_qs;
    tax.components = { { u"NHIL"_qs, u"2.5"_qs, u"28.75"_qs }, { u"GETFund"_qs, u"2.50"_qs, u"28.75"_qs },
        { u"VAT"_qs, u"15"_qs, u"172.50"_qs } };
    tax.total = u"230.00"_qs;
    input.tax = tax;
    input.taxIdentity = ReceiptTaxIdentity { u"C0001234567"_qs, u"V0012345"_qs };
    return input;
}

// A credit note as sales history rebuilds it from the stored records.
ReceiptInput creditNote()
{
    // Negative totals and quantity, plus returnOfId pointing at the original sale; the business
    // name is empty.
    const QJsonObject sale = json(R"({"id": "aaaa-bbbb-12345678", "returnOfId": "0b7e6c1a-52d4-4b1e-9c3f2a",
        "subtotal": "-95.00", "discount": "0.00", "total": "-95.00", "paymentMethod": "credit",
        "status": "completed", "taxes": [], "taxBase": "0", "taxTotal": "0", "customerName": "Kofi Boateng",
        "createdAt": "2026-12-31T23:59:59.999Z"})");
    const QJsonArray items = QJsonDocument::fromJson(R"([{"productId": "rice", "productName": "Rice 5kg",
        "quantity": "-1", "lineTotal": "-95.00", "bulkPrice": false}])")
                                 .array();
    return storedSaleReceiptInput(sale, items, json(R"({"id": "b1", "name": ""})"), StoredSaleScreen::SalesHistory);
}

// A credit sale at the checkout: the customer's balance is shown even at 0.00, and
// a sale without tax components has no tax block although the business has a TIN.
ReceiptInput creditSale()
{
    const QJsonObject sale = json(R"({"id": "11111111-2222-3333-4444-55555abcdef0", "subtotal": "47.50",
        "discount": "0.00", "total": "47.50", "paymentMethod": "credit", "customerId": "c1",
        "customerName": "Yaa Asantewaa", "taxes": [], "taxBase": "0.00", "taxTotal": "0.00",
        "createdAt": "2026-03-05T14:07:00.000Z"})");
    const QJsonObject business = json(R"({"id": "b1", "name": "Vaz's Provision Store", "address": "",
        "phone": "024 123 4567", "mode": "local", "taxIdentity": {"tin": "C0001234567"}})");
    const QJsonObject customer = json(R"({"balance": "0.00", "phone": "024 123 4567"})");
    const QList<ReceiptLine> lines = {
        { u"gari"_qs, u"Gari 1 olonka"_qs, u"2.5"_qs, u"37.50"_qs, false },
        { u"long"_qs, u"ExtraLongProductNameWithoutAnyBlanksThatMustBeCutIntoPiecesOfExactlyTheLineWidthOfPaper"_qs,
            u"1"_qs, u"10.00"_qs, false },
    };
    return checkoutReceiptInput(sale, lines, business, &customer);
}

struct GoldenCase {
    const char* file;
    ReceiptInput (*input)();
    int paperWidth;
    ReceiptEnding ending;
    bool logo;
};

class GoldenReceipt : public ::testing::TestWithParam<GoldenCase> { };

TEST_P(GoldenReceipt, MatchesHandWrittenBytes)
{
    const GoldenCase& c = GetParam();
    // VQ_RECEIPTS_TEST_DATA is joined to the slash as a string literal at compile time.
    QFile file(QStringLiteral(VQ_RECEIPTS_TEST_DATA "/") + QString::fromLatin1(c.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.file;
    QString error;
    const std::optional<QByteArray> expected = vq::test::parseGoldenBytes(QString::fromUtf8(file.readAll()), &error);
    ASSERT_TRUE(expected) << error.toStdString();

    // When a case asks for one, the logo is sized to that case's paper width.
    const std::optional<LogoRaster> logo = c.logo ? std::optional(syntheticLogo(c.paperWidth)) : std::nullopt;
    const QByteArray actual = receiptBytes(buildReceiptDocument(c.input(), c.paperWidth, c.ending, logo));
    EXPECT_TRUE(actual == *expected) << c.file << "\n" << vq::test::describeDifference(*expected, actual).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Papers, GoldenReceipt,
    ::testing::Values(GoldenCase { "sale-58-cut.escpos", saleWithTax, 58, ReceiptEnding::Cut, false },
        GoldenCase { "sale-80-cut-logo.escpos", saleWithTax, 80, ReceiptEnding::Cut, true },
        GoldenCase { "sale-112-tear-logo.escpos", saleWithTax, 112, ReceiptEnding::Tear, true },
        GoldenCase { "credit-note-58-tear-logo.escpos", creditNote, 58, ReceiptEnding::Tear, true },
        GoldenCase { "credit-note-80-tear.escpos", creditNote, 80, ReceiptEnding::Tear, false },
        GoldenCase { "credit-sale-112-cut.escpos", creditSale, 112, ReceiptEnding::Cut, false }),
    [](const auto& info) {
        // Test names come from file names: the extension is dropped and dashes become underscores,
        // so "sale-58-cut.escpos" becomes "sale_58_cut".
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST(EscPos, RasterGoesInBandsOf128Rows)
{
    LogoRaster raster;
    raster.widthDots = 16;
    raster.heightDots = 300;
    // 16 dots wide is 2 bytes per row; 300 rows of them.
    raster.data = QByteArray(2 * 300, char(0xAA));
    const QByteArray bytes = encodeEscPos({ PrintBlock::image(raster) });
    // The same start as the smallest receipt: initialise, 30-dot line spacing, centre.
    QByteArray expected = QByteArray("\x1b\x40\x1b\x33\x1e\x1b\x61\x01", 8);
    // 300 rows go out in bands of at most 128: 128 + 128 + 44.
    for (int rows : { 128, 128, 44 }) {
        // A GS v 0 header in normal mode with a width of 2 bytes as low and high byte; the band's
        // row count follows in the same low-and-high form.
        expected += QByteArray("\x1d\x76\x30\x00\x02\x00", 6);
        expected += char(rows);
        expected += char(0);
        expected += QByteArray(2 * rows, char(0xAA));
    }
    EXPECT_TRUE(bytes == expected) << vq::test::describeDifference(expected, bytes).toStdString();
}

TEST(EscPos, GapCutAndStateChanges)
{
    // Only A is double size; both lines are bold, so bold is switched on once and never switched
    // back off.
    const PrintBlocks blocks = { PrintBlock::textLine(u"A"_qs, true, true), PrintBlock::gap(200),
        PrintBlock::textLine(u"B"_qs, true, false), PrintBlock::cut(10) };
    QByteArray expected = QByteArray("\x1b\x40\x1b\x33\x1e\x1b\x61\x01", 8);
    expected += QByteArray("\x1b\x45\x01\x1d\x21\x11"
                           "A\n",
        8); // bold on, double size on
    expected += QByteArray("\x1d\x21\x00", 3); // the gap ends double size
    // A 200-dot spacing for the one empty line that makes the gap, then back to 30.
    expected += QByteArray("\x1b\x33\xc8\n\x1b\x33\x1e", 7); // 200 dots, then back to 30
    expected += QByteArray("B\n", 2); // still bold, already normal size
    expected += QByteArray("\x1d\x56\x41\x0a", 4); // feed 10 and cut
    EXPECT_EQ(encodeEscPos(blocks), expected);
}

TEST(ReceiptBytes, TypicalTwentyLineReceiptSize)
{
    ReceiptInput input = saleWithTax();
    input.lines.clear();
    for (int i = 0; i < 20; ++i)
        input.lines.append({ QString::number(i), u"Item number %1"_qs.arg(i), u"1"_qs, u"12.50"_qs, false });
    const QByteArray bytes = receiptBytes(buildReceiptDocument(input, 80, ReceiptEnding::Cut));
    // Reported for capacity planning of slow Bluetooth links; 20 lines of 48 columns
    // plus the header and totals stay well under two kilobytes.
    RecordProperty("bytes", int(bytes.size()));
    EXPECT_LT(bytes.size(), 2048);
}

} // namespace
