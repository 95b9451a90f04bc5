/*
 * Checks the text helpers that turn receipt text into what a narrow receipt printer can print:
 * character sanitizing, word wrapping, money formatting and the PrintLayout line primitives. Each
 * Sanitize and Wrap instance takes one row of a table, and the lambda after each table names the
 * instance after that row's name field. texts() reduces a layout's blocks to their text so a whole
 * layout can be compared at once, while the bold and large flags are checked by index.
 */
#include "PrintText.h"
#include "ReceiptLayout.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace vq::receipts;

namespace {

// One row of the sanitize table. gtest uses the name field as the instance suffix, so it may
// contain only letters, digits and underscores.
struct SanitizeCase {
    const char* name;
    QString input;
    QString expected;
};

class Sanitize : public ::testing::TestWithParam<SanitizeCase> { };

TEST_P(Sanitize, GivesPrintableAscii)
{
    EXPECT_EQ(sanitizeForPrint(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, Sanitize,
    ::testing::Values(SanitizeCase { "plain", u"Sugar 1kg x 2"_qs, u"Sugar 1kg x 2"_qs },
        SanitizeCase { "accents", u"Café Crème Brûlée Niño"_qs, u"Cafe Creme Brulee Nino"_qs },
        SanitizeCase { "curlyQuotes", u"\u2018Gold\u2019 \u201CBlend\u201D"_qs, u"'Gold' \"Blend\""_qs },
        SanitizeCase { "multiplication", u"6 \u00D7 500ml"_qs, u"6 x 500ml"_qs },
        SanitizeCase { "chinese", u"大米 Rice"_qs, u"?? Rice"_qs },
        SanitizeCase { "arabic", u"شاي Tea"_qs, u"??? Tea"_qs },
        // An emoji is two UTF-16 code units, so two question marks.
        SanitizeCase { "emoji", u"Coke 🥤"_qs, u"Coke ??"_qs }, SanitizeCase { "cediSign", u"₵5"_qs, u"?5"_qs },
        SanitizeCase { "controlCharacters", u"a\tb\nc"_qs, u"a?b?c"_qs },
        // Precomposed letters whose decomposition leaves a non-ASCII base stay one mark.
        SanitizeCase { "strokeLetters", u"Łódź Ø"_qs, u"?odz ?"_qs }, SanitizeCase { "empty", QString(), QString() }),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the wrap table: the text, the column width to wrap to, and the lines expected back.
struct WrapCase {
    const char* name;
    QString text;
    int width;
    QStringList expected;
};

class Wrap : public ::testing::TestWithParam<WrapCase> { };

TEST_P(Wrap, FillsLines)
{
    EXPECT_EQ(wrapWords(GetParam().text, GetParam().width), GetParam().expected);
}

// Trace of longWordClosesCurrentLine at width 5: "ab" starts a line, and "cdefghij" is too long
// for any line. It closes "ab" and is cut into "cdefg" and "hij", and then "x" joins "hij" as "hij
// x", which fills the 5 columns exactly.
INSTANTIATE_TEST_SUITE_P(Texts, Wrap,
    ::testing::Values(WrapCase { "fitsOnOneLine", u"Sugar 1kg"_qs, 32, { u"Sugar 1kg"_qs } },
        WrapCase { "doubleSizeName", u"Vaz's Provision Store"_qs, 16, { u"Vaz's Provision"_qs, u"Store"_qs } },
        WrapCase { "exactFit", u"abc def"_qs, 7, { u"abc def"_qs } },
        WrapCase { "oneOver", u"abc defg"_qs, 7, { u"abc"_qs, u"defg"_qs } },
        WrapCase { "longWordCutToWidth", u"abcdefghijkl"_qs, 5, { u"abcde"_qs, u"fghij"_qs, u"kl"_qs } },
        WrapCase { "longWordExactMultiple", u"abcdefghij"_qs, 5, { u"abcde"_qs, u"fghij"_qs } },
        WrapCase { "longWordClosesCurrentLine", u"ab cdefghij x"_qs, 5, { u"ab"_qs, u"cdefg"_qs, u"hij x"_qs } },
        WrapCase { "repeatedBlanksDropped", u"  a   b  "_qs, 10, { u"a b"_qs } },
        WrapCase { "emptyGivesOneEmptyLine", QString(), 10, { QString() } },
        WrapCase { "onlyBlanks", u"   "_qs, 10, { QString() } }),
    [](const auto& info) { return std::string(info.param.name); });

// Whole numbers are grouped in thousands and given two decimals ("1234.5" gives "GHS 1,234.50"). A
// value that rounds to zero, such as -0.004, prints with no sign.
TEST(MoneyForPrint, WritesGhsAndAsciiMinus)
{
    EXPECT_EQ(moneyForPrint(u"1234.5"_qs), u"GHS 1,234.50"_qs);
    EXPECT_EQ(moneyForPrint(u"0"_qs), u"GHS 0.00"_qs);
    EXPECT_EQ(moneyForPrint(u"1000000"_qs), u"GHS 1,000,000.00"_qs);
    // The display minus would print as a question mark.
    EXPECT_EQ(moneyForPrint(u"-36"_qs), u"-GHS 36.00"_qs);
    EXPECT_EQ(moneyForPrint(u"-0.004"_qs), u"GHS 0.00"_qs);
}

// Keeps only each block's text and drops its flags, so the bold and large checks index blocks()
// directly.
QStringList texts(const PrintBlocks& blocks)
{
    QStringList out;
    for (const PrintBlock& b : blocks)
        out << b.text;
    return out;
}

TEST(LayoutPrimitives, TwoColumnsFlushLeftAndRight)
{
    PrintLayout layout(32);
    layout.twoColumns(u"Sugar 1kg x 2"_qs, u"GHS 24.00"_qs);
    ASSERT_EQ(layout.blocks().size(), 1);
    // 13 columns of name and 9 of amount leave 10 blanks between them, so the line is exactly the
    // width of 32.
    EXPECT_EQ(layout.blocks()[0].text, u"Sugar 1kg x 2          GHS 24.00"_qs);
    EXPECT_EQ(layout.blocks()[0].text.size(), 32);
}

TEST(LayoutPrimitives, TwoColumnsThatDoNotFitTakeTwoLines)
{
    PrintLayout layout(16);
    layout.twoColumns(u"Taxable amount"_qs, u"GHS 1,150.00"_qs, true);
    // 14 plus 12 columns plus one blank is more than 16. The left text is padded to the full
    // width, the amount is right-aligned on its own line, and both lines keep the bold flag.
    EXPECT_EQ(texts(layout.blocks()), (QStringList { u"Taxable amount  "_qs, u"    GHS 1,150.00"_qs }));
    EXPECT_TRUE(layout.blocks()[0].bold);
    EXPECT_TRUE(layout.blocks()[1].bold);

    // Exactly one blank between the columns still fits.
    PrintLayout exact(10);
    exact.twoColumns(u"abcd"_qs, u"efghi"_qs);
    // 4 + 1 + 5 = 10, so the gap of one blank is the smallest one allowed on a single line.
    EXPECT_EQ(texts(exact.blocks()), QStringList { u"abcd efghi"_qs });
}

TEST(LayoutPrimitives, ParagraphsAndRule)
{
    PrintLayout layout(10);
    layout.left(u"Peak Milk Tin"_qs);
    layout.centred(u"Thank you"_qs);
    layout.centred(u"Big Name Here"_qs, false, true);
    layout.emptyLine();
    layout.rule();
    // left() pads each wrapped line to the width of 10, but centred() adds no trailing blanks. The
    // large text breaks "Big Name" even though it is only 8 columns, so large lines are wrapped to
    // a narrower width than normal lines. emptyLine() gives an empty string, and rule() fills the
    // width with dashes.
    EXPECT_EQ(texts(layout.blocks()),
        (QStringList { u"Peak Milk "_qs, u"Tin       "_qs, u"Thank you"_qs, u"Big"_qs, u"Name"_qs, u"Here"_qs,
            QString(), u"----------"_qs }));
    // Index 3 is "Big", the first line of the large paragraph.
    EXPECT_TRUE(layout.blocks()[3].large);
}

} // namespace
