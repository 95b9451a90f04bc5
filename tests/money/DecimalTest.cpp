/*
 * Tests the Decimal type used for money: it reads plain number text, does arithmetic, rounds,
 * compares and writes values back as text. Parsing goes through Decimal::parse, which returns an
 * empty optional and fills an error sentence, or through fromString, which throws
 * std::invalid_argument. Results are checked through toStdString and toShortString, so the digits
 * and the decimals kept are tested, not just the value. A generated table is replayed through the
 * small `operate` dispatcher, and hand-written cases cover range limits, twenty-digit division,
 * rounding modes and comparison across different scales.
 */
#include "Decimal.h"

#include "TempDir.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

using vq::Decimal;

namespace {

// Short helper for the hand-written cases; fromString throws rather than returning empty, so a bad
// literal here fails the test loudly.
Decimal D(std::string_view text)
{
    return Decimal::fromString(text);
}

// Maps each table operation name to a Decimal call and returns the result as text, so it can be
// compared as a string with the table's expected column. Division by zero is caught and turned
// into the word the table uses for it; any other name comes back as an "unknown operation" string,
// which can never match an expected value.
std::string operate(const std::string& op, const Decimal& a, const Decimal& b)
{
    if (op == "add")
        return (a + b).toStdString();
    if (op == "sub")
        return (a - b).toStdString();
    if (op == "mul")
        return (a * b).toStdString();
    if (op == "div") {
        try {
            return (a / b).toStdString();
        } catch (const std::domain_error&) {
            return "DivisionByZero";
        }
    }
    if (op == "cmp")
        return std::to_string(Decimal::compare(a, b));
    if (op == "q2")
        return a.roundMoney().toStdString();
    if (op == "d2")
        return a.rounded(2, Decimal::Rounding::Down).toStdString();
    return "unknown operation " + op;
}

} // namespace

// Every row was worked out by Python's decimal module (20 digits, ROUND_HALF_UP); the digits
// and the decimals kept must match exactly, not just the value.
TEST(Decimal, MatchesIndependentImplementationOnGeneratedTable)
{
    // VQ_MONEY_TEST_DATA is a compile-time string literal naming the data folder, joined to the
    // file name by literal concatenation.
    QFile file(QStringLiteral(VQ_MONEY_TEST_DATA "/decimal_cases.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << "missing table; run scripts/gen_decimal_cases.py";
    int arithmeticRows = 0;
    int failures = 0;
    int lineNumber = 0;
    while (!file.atEnd()) {
        // Lines are trimmed before the checks, so blank lines and lines starting with '#' are
        // skipped even with stray spaces or a trailing newline.
        const QByteArray line = file.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> f = line.split('\t');
        // Each row has exactly four tab-separated fields: operation, first operand, second operand
        // (or "-" when the operation takes one), and the expected text.
        ASSERT_EQ(f.size(), 4) << "line " << lineNumber;
        const std::string op = f[0].toStdString();
        QString error;
        const auto a = Decimal::parse(std::string_view(f[1].constData(), std::size_t(f[1].size())), &error);
        ASSERT_TRUE(a) << "line " << lineNumber << ": " << error.toStdString();
        // A default-built Decimal stands in as the second operand for one-operand operations such
        // as q2 and d2, which ignore it.
        Decimal b;
        if (f[2] != "-") {
            const auto parsed = Decimal::parse(std::string_view(f[2].constData(), std::size_t(f[2].size())), &error);
            ASSERT_TRUE(parsed) << "line " << lineNumber << ": " << error.toStdString();
            b = *parsed;
        }
        // Only the four arithmetic operations count toward the minimum below; cmp and rounding
        // rows do not.
        if (op == "add" || op == "sub" || op == "mul" || op == "div")
            ++arithmeticRows;
        const std::string got = operate(op, *a, b);
        if (got != f[3].toStdString()) {
            ADD_FAILURE() << "line " << lineNumber << ": " << op << ' ' << f[1].toStdString() << ' '
                          << f[2].toStdString() << " gave " << got << ", expected " << f[3].toStdString();
            // The test stops after 20 mismatches, so one systematic fault cannot flood the output
            // with thousands of failures.
            if (++failures >= 20)
                FAIL() << "stopping after 20 mismatches";
        }
    }
    // The table is the proof of exactness; a truncated file must not pass quietly.
    EXPECT_GE(arithmeticRows, 10000);
}

TEST(Decimal, RefusesTextThatIsNotAPlainNumber)
{
    // Every form here must be refused: exponents, thousands separators, NaN and infinity words,
    // any whitespace including no-break and zero-width spaces, lone signs or dots, repeated signs,
    // hex, non-ASCII digits, the Unicode minus sign, a currency sign, and trailing junk.
    const char16_t* const refused[] = {
        u"", u"1e5", u"1E5", u"12,5", u"1,000.00", u"NaN", u"nan", u"Infinity", u"inf", u"\u221E",
        u"1 2", u" 1", u"1 ", u"\t1", u"1\n", u"-", u"+", u".", u"-.", u"+.", u"1.2.3", u"--1",
        u"+-1", u"0x10", u"1_000", u"\u0661\u0662", u"\uFF11", u"\u22125", u"\u20B55", u"5%",
        u"12.5abc", u"abc", u"1.-5", u"1-", u"\u00A01", u"1\u00A0", u"1\u200B",
    };
    for (const char16_t* text : refused) {
        QString error;
        EXPECT_FALSE(Decimal::parse(QStringView(text), &error)) << QString::fromUtf16(text).toStdString();
        EXPECT_FALSE(error.isEmpty());
        // fromString must throw std::invalid_argument for the same inputs that parse refuses.
        EXPECT_THROW(Decimal::fromString(QStringView(text)), std::invalid_argument);
    }
}

TEST(Decimal, ExplainsWhyTextIsRefused)
{
    struct Case {
        const char16_t* text;
        QString message;
    };
    // The quoted text in a message is cut to its first 24 characters and followed by an ellipsis.
    // Text with 40 significant digits gets a "too many digits" message instead of "not a number".
    const Case cases[] = {
        {u"", "Enter a number."},
        {u"12,5", "\"12,5\" is not a number. Use digits with a dot for decimals, like 12.50."},
        {u"1e5", "\"1e5\" is not a number. Use digits with a dot for decimals, like 12.50."},
        {u"123456789012345678901234567890x",
         "\"123456789012345678901234\u2026\" is not a number. Use digits with a dot for decimals, like 12.50."},
        {u"1234567890123456789012345678901234567891", "\"123456789012345678901234\u2026\" has too many digits."},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(Decimal::parse(QStringView(c.text), &error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(Decimal, ReadsPlainNumbersKeepingTheirDecimals)
{
    struct Case {
        const char* text;
        const char* written;
        const char* shortest;
    };
    // Each case gives the input, the text written back with its scale kept, and the shortest form.
    // A sign on zero is dropped; leading zeros and a leading plus go; ".5" gains a leading 0; "5."
    // keeps no decimals.
    const Case cases[] = {
        {"105.00", "105.00", "105"},
        {"-36.00", "-36.00", "-36"},
        {"0", "0", "0"},
        {"-0", "0", "0"},
        {"-0.00", "0.00", "0"},
        {"+1.50", "1.50", "1.5"},
        {"007", "7", "7"},
        {".5", "0.5", "0.5"},
        {"5.", "5", "5"},
        {"1200", "1200", "1200"},
        {"0.000001", "0.000001", "0.000001"},
        {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678",
         "12345678901234567890123456789012345678"},
        {"-0.12345678901234567890123456789012345678", "-0.12345678901234567890123456789012345678",
         "-0.12345678901234567890123456789012345678"},
        // Trailing zeros beyond 38 digits only carry scale, which is given up to fit.
        {"1.000000000000000000000000000000000000000000", "1.0000000000000000000000000000000000000", "1"},
        {"1000000000000000000000000000000000000000000000", "1000000000000000000000000000000000000000000000",
         "1000000000000000000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        const auto d = Decimal::parse(std::string_view(c.text));
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->toStdString(), c.written) << c.text;
        EXPECT_EQ(d->toShortString().toStdString(), c.shortest) << c.text;
        // Reading the same text as UTF-16 and as UTF-8 must give equal values.
        EXPECT_EQ(*Decimal::parse(QString::fromLatin1(c.text)), *d) << "UTF-16 and UTF-8 read alike";
    }
    EXPECT_FALSE(D("-0").isNegative());
    // The most negative int64 converts exactly, with no overflow when its sign is taken.
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).toStdString(), "-9223372036854775808");
}

TEST(Decimal, RefusesNumbersBeyondItsRange)
{
    // The exponent bounds: 9 x 10^999999 and 10^-999999 are accepted, while 10^1000000 and
    // 10^-1000000 are refused. Arithmetic that would leave this range throws std::overflow_error
    // or std::underflow_error.
    const std::string huge = "1" + std::string(1000000, '0');      // 10^1000000
    const std::string largest = "9" + std::string(999999, '0');    // 9 x 10^999999
    const std::string tiny = "0." + std::string(999999, '0') + "1"; // 10^-1000000
    const std::string smallest = "0." + std::string(999998, '0') + "1";
    QString error;
    EXPECT_FALSE(Decimal::parse(std::string_view(huge), &error));
    EXPECT_TRUE(error.endsWith(QStringLiteral("is too large or too small.")));
    EXPECT_FALSE(Decimal::parse(std::string_view(tiny)));
    ASSERT_TRUE(Decimal::parse(std::string_view(largest)));
    ASSERT_TRUE(Decimal::parse(std::string_view(smallest)));
    EXPECT_THROW(D(largest) * D("10"), std::overflow_error);
    EXPECT_THROW(D(smallest) / D("10"), std::underflow_error);
    // A zero divisor throws std::domain_error whatever its scale, and so does 0/0.
    EXPECT_THROW(D("1") / D("0.00"), std::domain_error);
    EXPECT_THROW(D("0") / D("0"), std::domain_error);
}

// Whatever the text, parsing answers without throwing, accepts exactly the plain-number
// grammar, and what it accepts writes back to the same value.
TEST(Decimal, RandomTextNeverBreaksTheReader)
{
    // The regex is the accepted grammar: an optional sign, then digits with an optional dot and
    // optional further digits, or a dot followed by at least one digit.
    static const QRegularExpression plainNumber(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    // "000" repeats zero in the alphabet so that digits come up more often than the stray
    // characters.
    const QString alphabet = QStringLiteral("0123456789000.-+ eE,Na\u0661\u2212\u20B5\t");
    // The fixed seed makes the 20000 random strings the same on every run, so a failure can be
    // reproduced. Their lengths run from 0 to 13 characters.
    QRandomGenerator rng(42);
    for (int i = 0; i < 20000; ++i) {
        QString text;
        const int length = rng.bounded(14);
        for (int k = 0; k < length; ++k)
            text += alphabet[rng.bounded(alphabet.size())];
        std::optional<Decimal> d;
        QString error;
        ASSERT_NO_THROW(d = Decimal::parse(text, &error)) << text.toStdString();
        ASSERT_EQ(d.has_value(), plainNumber.match(text).hasMatch()) << text.toStdString();
        if (d) {
            // Anything accepted must read back from its own toString as an equal value.
            EXPECT_EQ(*Decimal::parse(d->toString()), *d);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(Decimal, KeepsTwentySignificantDigits)
{
    struct Case {
        Decimal value;
        const char* expected;
    };
    // Inexact quotients keep 20 significant digits with halves rounded away from zero, as 2/3
    // gives ...67. Exact quotients keep no padding: 1/4 is 0.25 and 6.0/2 is 3.0.
    const Case cases[] = {
        {D("100.00") / D("1.2"), "83.333333333333333333"},
        {D("19.09") / D("20.10"), "0.94975124378109452736"},
        {D("1") / D("3"), "0.33333333333333333333"},
        {D("2") / D("3"), "0.66666666666666666667"},
        {D("-2") / D("3"), "-0.66666666666666666667"},
        {D("1") / D("4"), "0.25"},
        {D("1.00") / D("4"), "0.25"},
        {D("6.0") / D("2"), "3.0"},
        {D("100") / D("4"), "25"},
        {D("1.50") + D("1.50"), "3.00"},
        {D("10.05") * D("0.94975124378109452736"), "9.5450000000000000000"},
        {D("99999999999999999999") + D("0.5"), "100000000000000000000"},
        {D("-99999999999999999999") - D("0.5"), "-100000000000000000000"},
        {D("12345678901234567890.5") * D("1"), "12345678901234567891"},
        {D("-12345678901234567890.5") * D("1"), "-12345678901234567891"},
        {D("1.06") * D("1.15"), "1.2190"},
        {D("5") - D("5.00"), "0.00"},
        {D("0.00") * D("-3"), "0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.toStdString(), c.expected);
    // Multiplying a negative number by zero gives zero without a minus sign.
    EXPECT_FALSE((D("-3") * D("0")).isNegative());
}

TEST(Decimal, RoundsToAFixedNumberOfDecimals)
{
    using R = Decimal::Rounding;
    struct Case {
        const char* value;
        int decimals;
        R mode;
        const char* expected;
    };
    // HalfUp rounds ties away from zero on both signs. Down truncates toward zero, Floor moves
    // toward minus infinity, and Ceiling toward plus infinity. A result that rounds to zero loses
    // its sign, as -0.004 becomes 0.00 and not -0.00.
    const Case cases[] = {
        {"2.345", 2, R::HalfUp, "2.35"},
        {"-2.345", 2, R::HalfUp, "-2.35"},
        {"7", 2, R::HalfUp, "7.00"},
        {"2.344999", 2, R::HalfUp, "2.34"},
        {"0.005", 2, R::HalfUp, "0.01"},
        {"-0.004", 2, R::HalfUp, "0.00"},
        {"0.0000001", 2, R::HalfUp, "0.00"},
        {"0.5", 0, R::HalfUp, "1"},
        {"2.999", 2, R::Down, "2.99"},
        {"-2.999", 2, R::Down, "-2.99"},
        {"-0.009", 2, R::Down, "0.00"},
        {"2.991", 2, R::Floor, "2.99"},
        {"-2.991", 2, R::Floor, "-3.00"},
        {"2.991", 2, R::Ceiling, "3.00"},
        {"-2.999", 2, R::Ceiling, "-2.99"},
        {"12.5", 4, R::HalfUp, "12.5000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(D(c.value).rounded(c.decimals, c.mode).toStdString(), c.expected)
            << c.value << " to " << c.decimals;
        // toFixed must give the same text as rounded for every case.
        EXPECT_EQ(D(c.value).toFixed(c.decimals, c.mode).toStdString(), c.expected);
    }
    EXPECT_EQ(vq::roundMoney(D("2.345")).toStdString(), "2.35");
    EXPECT_FALSE(D("-0.004").roundMoney().isNegative());

    // Writing with fixed decimals never needs more digits than the value has.
    const Decimal big = D("1000000000000000000000") * D("10000000000000000000000");
    EXPECT_EQ(big.toFixed(2).toStdString(), "10000000000000000000000000000000000000000000.00");
    EXPECT_THROW(big.roundMoney(), std::overflow_error);
}

TEST(Decimal, ComparesValuesNotWriting)
{
    // Equality ignores scale and the sign of zero.
    EXPECT_EQ(D("1.5"), D("1.50"));
    EXPECT_EQ(D("0"), D("-0.000"));
    EXPECT_EQ(D("1200"), D("1200.0"));
    EXPECT_LT(D("-2"), D("-1.99"));
    EXPECT_LT(D("0.0099999999999999999999"), D("0.01"));
    // These pairs differ in their count of integer digits (39 against 38), which checks the
    // ordering in that case for both signs.
    EXPECT_GT(D("100000000000000000000000000000000000000"), D("99999999999999999999999999999999999999"));
    EXPECT_LT(D("-100000000000000000000000000000000000000"), D("-99999999999999999999999999999999999999"));
    EXPECT_EQ(Decimal::max(D("3"), D("-4")), D("3"));
    EXPECT_EQ(Decimal::min(D("3"), D("-4")), D("-4"));
    EXPECT_EQ(D("-4").abs(), D("4"));
    EXPECT_EQ(-D("4.0"), D("-4"));
    // Negating zero must not produce a negative zero.
    EXPECT_FALSE((-D("0")).isNegative());
}
