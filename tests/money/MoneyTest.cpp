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
