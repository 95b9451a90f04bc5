#include "Money.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using vq::Decimal;

namespace {

Decimal D(std::string_view text)
{
    return Decimal::fromString(text);
}

} // namespace

TEST(Money, FormatsAmountsForPeople)
{
    struct Case {
        const char* amount;
        QString currency;
        QString expected;
    };
    const QString cedi = QStringLiteral("\u20B5");
    const QString minus = QStringLiteral("\u2212");
    const Case cases[] = {
        {"1234.5", "GHS", cedi + "1,234.50"},
        {"-36", "GHS", minus + cedi + "36.00"},
        {"-0.004", "GHS", cedi + "0.00"},
        {"-0.005", "GHS", minus + cedi + "0.01"},
        {"0", "GHS", cedi + "0.00"},
        {"5", "USD", "USD 5.00"},
        {"-1234.5", "EUR", minus + "EUR 1,234.50"},
        {"999.995", "GHS", cedi + "1,000.00"},
        {"999.994", "GHS", cedi + "999.99"},
        {"100", "GHS", cedi + "100.00"},
        {"123456", "GHS", cedi + "123,456.00"},
        {"1234567.891", "GHS", cedi + "1,234,567.89"},
        {"-1000000", "GHS", minus + cedi + "1,000,000.00"},
        {"0.1", "GHS", cedi + "0.10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vq::formatMoney(D(c.amount), c.currency), c.expected) << c.amount;
    EXPECT_EQ(vq::formatMoney(D("12.5")), cedi + "12.50") << "GHS is the default";
    EXPECT_FALSE(vq::formatMoney(D("-36")).contains(u'-')) << "the minus sign is U+2212, never a hyphen";
}

TEST(Money, ActivityFormDropsTheSign)
{
    const QString cedi = QStringLiteral("\u20B5");
    EXPECT_EQ(vq::formatMoneyAbsolute(D("1234.5")), cedi + "1,234.50");
    EXPECT_EQ(vq::formatMoneyAbsolute(D("-1234.5")), cedi + "1,234.50");
    EXPECT_EQ(vq::formatMoneyAbsolute(D("-0.004")), cedi + "0.00");
    EXPECT_EQ(vq::formatMoneyAbsolute(D("-7"), u"USD"), "USD 7.00");
}

TEST(Money, MultipliesToCents)
{
    struct Case {
        const char* a;
        const char* b;
        const char* expected;
    };
    const Case cases[] = {
        {"2", "45.00", "90.00"},
        {"2.5", "45.00", "112.50"},
        {"3", "0.335", "1.01"},
        {"1.005", "1", "1.01"},
        {"-1", "1.005", "-1.01"},
        {"0.333", "3", "1.00"},
        {"0", "12.50", "0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vq::moneyTimes(D(c.a), D(c.b)).toStdString(), c.expected) << c.a << " x " << c.b;
}

TEST(Money, TypedNumbersAreBoundedBeforeTheySumOrRound)
{
    struct Case {
        const char* typed;
        bool tooLong;
    };
    const Case cases[] = {
        {"12.50", false},
        {"999999999999.99", false}, // twelve whole digits: the largest a box takes
        {"  000000999999999999.5 ", false}, // leading zeros and spaces are not digits of the amount
        {"1000000000000", true}, // thirteen whole digits
        {"1234567890123456789012345678901234567", true}, // the 37 digits that once ended the program
        {"0.00000000000000001", false}, // short enough; the box's own rule refuses the decimals
        {"000000000000000000001", true}, // longer than any box takes, whatever its value
        {"", false},
        {"abc", false}, // not a number, but that is the box's rule to say
    };
    for (const Case& c : cases)
        EXPECT_EQ(vq::isTypedNumberTooLong(QString::fromUtf8(c.typed)), c.tooLong) << '"' << c.typed << '"';
    EXPECT_EQ(vq::typedNumberTooLongMessage(), "That number is too long. Enter at most 12 digits before the point.");

    // Whatever passes the bound can be multiplied, summed and rounded without failing.
    const Decimal largest = D("-999999999999.99");
    EXPECT_NO_THROW({
        const Decimal product = vq::moneyTimes(largest, largest);
        const Decimal sum = product + product + largest;
        (void)(sum * D("100") / D("0.01")).roundMoney();
    });
}
