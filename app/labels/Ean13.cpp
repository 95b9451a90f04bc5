/*
 * Encodes a 13-digit EAN code into the 95 dark and light modules of its symbol, then turns that
 * pattern into bar runs, a packed printer raster and receipt print blocks. modules validates the
 * code and is the single source of the pattern. bars merges dark modules into runs for drawing on
 * screen, and labelRaster paints each module as three dot columns, with guard bars taller.
 * labelBlocks places that raster between the name, price and digits, once per copy. An invalid
 * code raises UserError inside modules, so bars, labelRaster and labelBlocks all fail the same
 * way, and nothing here keeps state between calls.
 */
#include "Ean13.h"

#include "PrintText.h"
#include "UserError.h"

#include <cmath>

namespace vq::labels {

namespace {

    // Set L of the standard for the digits 0 to 9; G is L inverted and reversed, R is L
    // inverted.
    constexpr const char* kSetL[10] = { "0001101", "0011001", "0010011", "0111101", "0100011", "0110001", "0101111",
        "0111011", "0110111", "0001011" };
    // Which of digits 2 to 7 use set G, chosen by the first digit.
    constexpr const char* kParity[10]
        = { "LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL" };

    bool allDigits(QStringView text)
    {
        // Empty text passes this test, so length has to be checked separately, as isValidEan13
        // does.
        for (QChar c : text)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    }

} // namespace

int checkDigit(QStringView twelveDigits)
{
    int sum = 0;
    for (qsizetype i = 0; i < twelveDigits.size(); ++i)
        sum += (twelveDigits[i].unicode() - u'0') * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10;
}

bool isValidEan13(QStringView code)
{
    // The short-circuit order matters: checkDigit and code[12] are reached only once the length is
    // 13 and every character is a digit.
    return code.size() == 13 && allDigits(code) && checkDigit(code.left(12)) == code[12].unicode() - u'0';
}

std::array<bool, kModules> modules(const QString& code)
{
    if (!isValidEan13(code))
        throw UserError(QStringLiteral("%1 is not an EAN-13 barcode").arg(code));
    // The layout fills exactly 95 modules: 3 start guard, 6 × 7 left digits, 5 centre guard, 6 × 7
    // right digits, 3 end guard.
    std::array<bool, kModules> out {};
    int at = 0;
    const auto put = [&](const char* pattern) {
        for (const char* p = pattern; *p; ++p)
            out[std::size_t(at++)] = *p == '1';
    };
    const auto digit = [&](int index) { return code[index].unicode() - u'0'; };
    put("101");
    // The first digit is never drawn as bars; it only chooses the L/G mix of digits 1 to 6. For
    // example, a leading 5 gives "LGGLLG".
    const char* parity = kParity[digit(0)];
    for (int i = 1; i <= 6; ++i) {
        const char* l = kSetL[digit(i)];
        if (parity[i - 1] == 'L') {
            put(l);
        } else {
            // A G pattern is L read backwards with each bit inverted. Digit 0 turns L "0001101"
            // into "0100111".
            for (int m = 6; m >= 0; --m)
                out[std::size_t(at++)] = l[m] == '0';
        }
    }
    put("01010");
    // The right half uses set R, which is L inverted: digit 0 becomes "1110010".
    for (int i = 7; i <= 12; ++i)
        for (const char* p = kSetL[digit(i)]; *p; ++p)
            out[std::size_t(at++)] = *p == '0';
    put("101");
    return out;
}

bool isGuardModule(int index)
{
    // Modules 0–2 are the start guard, 45–49 the centre guard (3 + 42 = 45) and 92–94 the end
    // guard.
    return (index >= 0 && index <= 2) || (index >= 45 && index <= 49) || (index >= 92 && index <= 94);
}

QList<Bar> bars(const QString& code)
{
    const std::array<bool, kModules> dark = modules(code);
    QList<Bar> out;
    for (int i = 0; i < kModules; ++i) {
        if (!dark[std::size_t(i)])
            continue;
        const bool guard = isGuardModule(i);
        // A run grows only while the next dark module touches it and has the same guard kind. The
        // start guard "101" therefore gives two one-module bars, at 0 and 2.
        if (!out.isEmpty() && out.last().firstModule + out.last().width == i && out.last().guard == guard)
            ++out.last().width;
        else
            out.append(Bar { i, 1, guard });
    }
    return out;
}

QString groupedDigits(const QString& code)
{
    // "5901234123457" becomes "5 901234 123457". The text is not validated here.
    return code.left(1) + u' ' + code.mid(1, 6) + u' ' + code.mid(7, 6);
}

int firstBarColumn(int dots)
{
    // Centres the 113-module label (339 dots), then skips the 11-module quiet zone. With 384 dots,
    // floor(22.5) + 33 = 55; with 300 dots, floor(-19.5) = -20, giving 13. std::floor rounds a
    // negative half down where truncation would not.
    return int(std::floor((dots - kLabelModules * kDotsPerModule) / 2.0)) + kDotsPerModule * kQuietLeft;
}

receipts::LogoRaster labelRaster(const QString& code, int dots)
{
    const std::array<bool, kModules> dark = modules(code);
    receipts::LogoRaster raster;
    raster.widthDots = dots;
    // The raster is as tall as the guard bars; data bars fill only the top 80 rows, so the guards
    // reach 10 rows lower.
    raster.heightDots = kGuardRows;
    raster.data = QByteArray(raster.bytesPerRow() * kGuardRows, '\0');
    const int a = firstBarColumn(dots);
    for (int i = 0; i < kModules; ++i) {
        if (!dark[std::size_t(i)])
            continue;
        const int rows = isGuardModule(i) ? kGuardRows : kBarRows;
        // Columns that fall outside the line are skipped, so a line narrower than the label clips
        // the symbol at its edges.
        for (int x = a + kDotsPerModule * i; x < a + kDotsPerModule * (i + 1); ++x) {
            if (x < 0 || x >= dots)
                continue;
            // Dots are packed most significant bit first: x = 10 sets byte 1 with mask 0x80 >> 2 =
            // 0x20.
            for (int y = 0; y < rows; ++y)
                raster.data[y * raster.bytesPerRow() + x / 8] = char(
                    quint8(raster.data[y * raster.bytesPerRow() + x / 8]) | quint8(0x80 >> (x % 8)));
        }
    }
    return raster;
}

receipts::PrintBlocks labelBlocks(const Label& label, int paperWidthMm, Ending ending, int copies)
{
    using receipts::PrintBlock;
    const int dots = receipts::paper::dotsFor(paperWidthMm);
    const int columns = receipts::paper::columnsFor(paperWidthMm);
    // Built once and reused for every copy; an invalid code throws here, before any block is
    // added.
    const receipts::LogoRaster raster = labelRaster(label.code, dots);
    copies = std::clamp(copies, 1, kMaxCopies);

    receipts::PrintBlocks blocks;
    for (int copy = 0; copy < copies; ++copy) {
        if (label.name)
            for (const QString& line : receipts::wrapWords(receipts::sanitizeForPrint(*label.name), columns))
                blocks.append(PrintBlock::textLine(line, true));
        if (label.price)
            blocks.append(PrintBlock::textLine(receipts::moneyForPrint(*label.price), true, true));
        // The 12-unit gap separates text from the bars, so it is added only when a name or price
        // is printed.
        if (label.name || label.price)
            blocks.append(PrintBlock::gap(12));
        blocks.append(PrintBlock::image(raster));
        blocks.append(PrintBlock::textLine(groupedDigits(label.code)));
        // Cut ends every copy, including the last, with a cut. Tear puts a dashed line only
        // between copies and then adds three empty lines after the last one.
        if (ending == Ending::Cut) {
            blocks.append(PrintBlock::cut(8));
        } else if (copy + 1 < copies) {
            blocks.append(PrintBlock::gap(24));
            blocks.append(PrintBlock::textLine(QString(columns, u'-')));
            blocks.append(PrintBlock::gap(24));
        }
    }
    if (ending == Ending::Tear)
        for (int i = 0; i < 3; ++i)
            blocks.append(PrintBlock::textLine(QString()));
    return blocks;
}

int copiesFrom(const QString& typed)
{
    bool ok = false;
    // "3.7" gives 3, "0" gives 1, "abc" gives 1, "1e3" parses to 1000 and is kept at 100, and
    // "inf" fails the finiteness check, giving 1.
    const double value = typed.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 1;
    return int(std::clamp(std::floor(value), 1.0, double(kMaxCopies)));
}

} // namespace vq::labels
