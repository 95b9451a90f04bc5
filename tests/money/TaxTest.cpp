/*
 * Checks the tax engine: computeTax splits the taxable part of a sale into a base and one amount
 * per tax, allocateToTotal first spreads a discounted sale total over the lines, and settings are
 * read from and written to JSON, validated, and reduced to a multiplier, an effective rate and
 * display rows. The breakdown cases share one parameterized test that prints each breakdown as a
 * single line and checks that base plus tax equals the taxable total with two-decimal amounts.
 * Other tests cover stored JSON shapes, when tax counts as active, rate formatting, and malformed
 * settings, which must never throw and must be refused where they are saved.
 */
#include "Money.h"
#include "Tax.h"

#include "TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vq;

namespace {

Decimal D(std::string_view text)
{
    return Decimal::fromString(text);
}

// Keeps the given order, since allocation breaks ties between equal lines by position.
QList<TaxLine> lines(std::initializer_list<std::pair<const char*, bool>> totals)
{
    QList<TaxLine> out;
    for (const auto& [total, exempt] : totals)
        out.append(TaxLine{D(total), exempt});
    return out;
}

// The default settings come switched off (see DefaultSettings); their three taxes are 2.5%, 2.5%
// and 15%, all on the base.
TaxSettings enabledDefaults()
{
    TaxSettings s = defaultTaxSettings();
    s.enabled = true;
    return s;
}

// Arguments follow TaxComponent's fields: id, name, rate text, basis, enabled, sortOrder.
// Breakdowns list taxes, and hand out the rounding difference, by sortOrder rather than list
// position.
TaxComponent component(const char* id, const char* name, const char* rate, TaxBasis basis, int order,
                       bool enabled = true)
{
    return TaxComponent{id, name, rate, basis, enabled, order};
}

// Starts from empty settings rather than the defaults, so only the given components exist.
TaxSettings standard(QList<TaxComponent> components)
{
    TaxSettings s;
    s.enabled = true;
    s.components = std::move(components);
    return s;
}

// The pre-2026 rules: three levies on the price, VAT on top of the levies.
TaxSettings pre2026()
{
    // Levies of 2.5 + 2.5 + 1 = 6% on the base and VAT at 15% on base plus levies give a
    // multiplier of 1.06 x 1.15 = 1.219, so 100.00 splits into a base of 100 / 1.219 = 82.03 and
    // 17.97 of tax.
    return standard({
        component("a", "NHIL", "2.5", TaxBasis::OnBase, 1),
        component("b", "GETFund", "2.5", TaxBasis::OnBase, 2),
        component("c", "COVID-19 Levy", "1", TaxBasis::OnBase, 3),
        component("d", "VAT", "15", TaxBasis::OnBasePlusLevies, 4),
    });
}

TaxSettings flat(const char* rate)
{
    // Keeps the default components but switches scheme; the breakdown then has one entry, tax
    // being that share of the gross, so 3 on 100.00 gives 3.00 and a base of 97.00.
    TaxSettings s = defaultTaxSettings();
    s.enabled = true;
    s.scheme = TaxScheme::FlatRate;
    s.flatRate = rate;
    return s;
}

QJsonObject parseJson(const char* text)
{
    // Text that does not parse gives an empty object, since QJsonDocument::fromJson returns a null
    // document then.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// "name amount" for every tax, in order, so a whole breakdown reads as one line.
QString describe(const TaxBreakdown& b)
{
    // The three totals, then each tax as name and amount in the breakdown's order, then the tax
    // total; with no taxes listed only the totals show.
    QStringList parts;
    parts << "taxable " + b.taxableTotal.toString() << "exempt " + b.exemptTotal.toString()
          << "base " + b.base.toString();
    for (const TaxAmount& t : b.components)
        parts << t.name + ' ' + t.amount.toString();
    parts << "total " + b.total.toString();
    return parts.join(QStringLiteral("; "));
}

struct BreakdownCase {
    const char* title;
    TaxSettings settings;
    QList<TaxLine> lines;
    QString expected;
};

class ComputeTax : public ::testing::TestWithParam<BreakdownCase> {};

} // namespace

// Basis does not pick the tax that absorbs rounding. With VAT on base plus levies first on 1.14,
// the multiplier is 1.05 x 1.15 = 1.2075 and the base 1.14 / 1.2075 = 0.944 rounds to 0.94; VAT is
// 0.15, NHIL 2.5% of 0.94 = 0.0235, so 0.02, and GETFund, last by sortOrder, takes 0.20 - 0.17 =
// 0.03.
TEST_P(ComputeTax, BreaksTheTotalDown)
{
    const BreakdownCase& c = GetParam();
    // Defaults on 100.00: the taxes add to 20% of the base, so base = 100 / 1.2 = 83.33 and tax =
    // 16.67; NHIL and GETFund round 2.5% of 83.33 = 2.08325 to 2.08, and VAT, the last tax, gets
    // the rest, 16.67 - 4.16 = 12.51, not its own 12.50.
    const TaxBreakdown b = computeTax(c.lines, c.settings);
    EXPECT_EQ(describe(b), c.expected) << c.title;
    // Base plus tax is the taxable total to the cent, whenever tax was charged.
    if (!b.components.isEmpty()) {
        // Checked only when a tax was listed: with tax off, an empty sale or a taxable part below
        // zero the base reads 0.00 while the taxable total does not.
        EXPECT_EQ(b.base + b.total, b.taxableTotal) << c.title;
    }
    // Exponent -2 means exactly two decimals, even for a zero-rate tax shown as 0.00.
    for (const TaxAmount& t : b.components)
        EXPECT_EQ(t.amount.exponent(), -2) << c.title << ": amounts carry two decimals";
}

// Cases are named by position, case0 onward, so the title in the failure message identifies one.
// Flat 3 on 123.45 gives 3.7035, rounded to 3.70, and a base of 119.75. With VAT at 15% alone,
// 99.99 / 1.15 = 86.947 gives a base of 86.95 and VAT 13.04. A zero-rate tax placed last still
// takes the cent the others leave, so it shows 0.01. A flat rate of 100 lists no tax at all.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamplesAndEdges, ComputeTax,
    ::testing::Values(
        BreakdownCase{"one taxable line", enabledDefaults(), lines({{"100.00", false}}),
                      "taxable 100.00; exempt 0.00; base 83.33; NHIL 2.08; GETFund 2.08; VAT 12.51; total 16.67"},
        BreakdownCase{"taxable and exempt lines", enabledDefaults(), lines({{"250.00", false}, {"30.00", true}}),
                      "taxable 250.00; exempt 30.00; base 208.33; NHIL 5.21; GETFund 5.21; VAT 31.25; total 41.67"},
        BreakdownCase{"small sale", enabledDefaults(), lines({{"10.00", false}}),
                      "taxable 10.00; exempt 0.00; base 8.33; NHIL 0.21; GETFund 0.21; VAT 1.25; total 1.67"},
        BreakdownCase{"several lines summed before rounding", enabledDefaults(),
                      lines({{"33.33", false}, {"33.33", false}, {"33.34", false}}),
                      "taxable 100.00; exempt 0.00; base 83.33; NHIL 2.08; GETFund 2.08; VAT 12.51; total 16.67"},
        BreakdownCase{"pre-2026 rules", pre2026(), lines({{"100.00", false}}),
                      "taxable 100.00; exempt 0.00; base 82.03; NHIL 2.05; GETFund 2.05; COVID-19 Levy 0.82; "
                      "VAT 13.05; total 17.97"},
        BreakdownCase{"flat rate 3 on 100.00", flat("3"), lines({{"100.00", false}}),
                      "taxable 100.00; exempt 0.00; base 97.00; VAT Flat Rate 3.00; total 3.00"},
        BreakdownCase{"flat rate 3 on 123.45", flat("3"), lines({{"123.45", false}}),
                      "taxable 123.45; exempt 0.00; base 119.75; VAT Flat Rate 3.70; total 3.70"},
        BreakdownCase{"tax switched off", defaultTaxSettings(), lines({{"100.00", false}, {"5.00", true}}),
                      "taxable 100.00; exempt 5.00; base 0.00; total 0.00"},
        BreakdownCase{"empty sale", enabledDefaults(), {}, "taxable 0.00; exempt 0.00; base 0.00; total 0.00"},
        BreakdownCase{"every line exempt", enabledDefaults(), lines({{"12.50", true}, {"7.5", true}}),
                      "taxable 0.00; exempt 20.00; base 0.00; total 0.00"},
        BreakdownCase{"negative taxable part", enabledDefaults(), lines({{"-10.00", false}}),
                      "taxable -10.00; exempt 0.00; base 0.00; total 0.00"},
        BreakdownCase{"switched on but every tax off",
                      standard({component("a", "NHIL", "2.5", TaxBasis::OnBase, 1, false),
                                component("b", "VAT", "15", TaxBasis::OnBase, 2, false)}),
                      lines({{"100.00", false}}), "taxable 100.00; exempt 0.00; base 0.00; total 0.00"},
        BreakdownCase{"switched on but every rate 0",
                      standard({component("a", "NHIL", "0", TaxBasis::OnBase, 1),
                                component("b", "VAT", "0.00", TaxBasis::OnBase, 2)}),
                      lines({{"100.00", false}}), "taxable 100.00; exempt 0.00; base 0.00; total 0.00"},
        BreakdownCase{"a single tax takes the whole difference",
                      standard({component("v", "VAT", "15", TaxBasis::OnBase, 1)}), lines({{"99.99", false}}),
                      "taxable 99.99; exempt 0.00; base 86.95; VAT 13.04; total 13.04"},
        BreakdownCase{"a zero-rate tax is still listed",
                      standard({component("a", "NHIL", "2.5", TaxBasis::OnBase, 1),
                                component("z", "Tourism", "0", TaxBasis::OnBase, 2),
                                component("v", "VAT", "15", TaxBasis::OnBase, 3)}),
                      lines({{"100.00", false}}),
                      "taxable 100.00; exempt 0.00; base 85.11; NHIL 2.13; Tourism 0.00; VAT 12.76; total 14.89"},
        BreakdownCase{"a zero-rate tax last takes the rounding difference",
                      standard({component("a", "NHIL", "2.5", TaxBasis::OnBase, 1),
                                component("b", "GETFund", "2.5", TaxBasis::OnBase, 2),
                                component("v", "VAT", "15", TaxBasis::OnBase, 3),
                                component("z", "Tourism", "0", TaxBasis::OnBase, 4)}),
                      lines({{"100.00", false}}),
                      "taxable 100.00; exempt 0.00; base 83.33; NHIL 2.08; GETFund 2.08; VAT 12.50; Tourism 0.01; "
                      "total 16.67"},
        BreakdownCase{"order follows sortOrder, not the list",
                      standard({component("v", "VAT", "15", TaxBasis::OnBase, 3),
                                component("g", "GETFund", "2.5", TaxBasis::OnBase, 2),
                                component("n", "NHIL", "2.5", TaxBasis::OnBase, 1)}),
                      lines({{"100.00", false}}),
                      "taxable 100.00; exempt 0.00; base 83.33; NHIL 2.08; GETFund 2.08; VAT 12.51; total 16.67"},
        BreakdownCase{"the last tax takes the difference whatever its basis",
                      standard({component("v", "VAT", "15", TaxBasis::OnBasePlusLevies, 1),
                                component("n", "NHIL", "2.5", TaxBasis::OnBase, 2),
                                component("g", "GETFund", "2.5", TaxBasis::OnBase, 3)}),
                      lines({{"1.14", false}}),
                      "taxable 1.14; exempt 0.00; base 0.94; VAT 0.15; NHIL 0.02; GETFund 0.03; total 0.20"},
        BreakdownCase{"a flat rate of 100 cannot be worked out", flat("100"), lines({{"100.00", false}}),
                      "taxable 100.00; exempt 0.00; base 0.00; total 0.00"},
        BreakdownCase{"rates that are not numbers count as 0",
                      standard({component("a", "NHIL", "abc", TaxBasis::OnBase, 1),
                                component("v", "VAT", "15", TaxBasis::OnBase, 2)}),
                      lines({{"115.00", false}}),
                      "taxable 115.00; exempt 0.00; base 100.00; NHIL 0.00; VAT 15.00; total 15.00"}),
    [](const ::testing::TestParamInfo<BreakdownCase>& info) { return "case" + std::to_string(info.index); });

// The flat scheme's one entry has a null componentId, the name "VAT Flat Rate" and the basis
// on_base_plus_levies, and its rate is written in short form, "3.000" as "3".
TEST(Tax, FlatRateEntryHasNoComponentId)
{
    const TaxBreakdown b = computeTax(lines({{"100.00", false}}), flat("3.000"));
    ASSERT_EQ(b.components.size(), 1);
    EXPECT_EQ(b.scheme, TaxScheme::FlatRate);
    EXPECT_EQ(b.components[0].toJson(), parseJson(R"({"componentId": null, "name": "VAT Flat Rate",
        "rate": "3", "basis": "on_base_plus_levies", "amount": "3.00"})"));
}

// Amounts are stored as two-decimal text and rates in short form; each component entry must read
// back through TaxAmount::fromJson and write out unchanged.
TEST(Tax, BreakdownWritesTheStoredShape)
{
    const TaxBreakdown b = computeTax(lines({{"100.00", false}}), enabledDefaults());
    EXPECT_EQ(b.toJson(), parseJson(R"({"scheme": "standard", "taxableTotal": "100.00", "exemptTotal": "0.00",
        "base": "83.33", "total": "16.67", "components": [
        {"componentId": "default-1", "name": "NHIL", "rate": "2.5", "basis": "on_base", "amount": "2.08"},
        {"componentId": "default-2", "name": "GETFund", "rate": "2.5", "basis": "on_base", "amount": "2.08"},
        {"componentId": "default-3", "name": "VAT", "rate": "15", "basis": "on_base", "amount": "12.51"}]})"));
    for (const QJsonValue& entry : b.toJson()["components"].toArray()) {
        const TaxAmount back = TaxAmount::fromJson(entry.toObject());
        EXPECT_EQ(back.toJson(), entry.toObject());
    }
}

// A label is the tax name, its rate in formatRate's short form and a percent sign, so padding such
// as "2.5000" leaves it unchanged.
TEST(Tax, RowsShowNameRateAndAmount)
{
    const QList<TaxRow> rows = taxRows(computeTax(lines({{"100.00", false}}), enabledDefaults()));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].label, "NHIL 2.5%");
    EXPECT_EQ(rows[1].label, "GETFund 2.5%");
    EXPECT_EQ(rows[2].label, "VAT 15%");
    EXPECT_EQ(rows[2].amount.toString(), "12.51");

    TaxSettings padded = enabledDefaults();
    padded.components[1].rate = "2.5000";
    EXPECT_EQ(taxRows(computeTax(lines({{"100.00", false}}), padded))[1].label, "GETFund 2.5%");
}

// Tax is active only when switched on and something would charge: a flat rate above 0 in the flat
// scheme, or at least one enabled tax above 0 in the standard one. A missing or zero flat rate,
// all taxes off, all rates 0 or no taxes leave it inactive.
TEST(Tax, WhenTaxIsActive)
{
    struct Case {
        const char* title;
        TaxSettings settings;
        bool active;
    };
    TaxSettings missingFlat = flat("3");
    missingFlat.flatRate = "";
    const Case cases[] = {
        {"defaults are off", defaultTaxSettings(), false},
        {"defaults switched on", enabledDefaults(), true},
        {"flat rate above 0", flat("3"), true},
        {"flat rate 0", flat("0"), false},
        {"flat rate missing", missingFlat, false},
        {"every tax off", standard({component("a", "NHIL", "2.5", TaxBasis::OnBase, 1, false)}), false},
        {"enabled tax at 0", standard({component("a", "NHIL", "0", TaxBasis::OnBase, 1)}), false},
        {"one tax above 0", standard({component("a", "NHIL", "0", TaxBasis::OnBase, 1),
                                      component("b", "VAT", "0.25", TaxBasis::OnBase, 2)}), true},
        {"no taxes", standard({}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTaxActive(c.settings), c.active) << c.title;
}

// Flat 3 gives a multiplier of 1 / (1 - 0.03) = 100 / 97, and the effective rate is tax as a
// percent of the gross, 1 - 1 / 1.2 = 16.67% for the defaults. Settings switched off keep a
// multiplier but report an effective rate of "0". A flat rate of 100 or more, or rates of -200 and
// 1, give no multiplier and an effective rate of "0".
TEST(Tax, MultiplierAndEffectiveRate)
{
    struct Case {
        const char* title;
        TaxSettings settings;
        const char* multiplier; // empty: none
        const char* effective;
    };
    const Case cases[] = {
        {"defaults", enabledDefaults(), "1.200", "16.67"},
        {"defaults switched off", defaultTaxSettings(), "1.200", "0"},
        {"pre-2026", pre2026(), "1.21900", "17.97"},
        {"flat 3", flat("3"), "1.0309278350515463918", "3.00"},
        {"flat 100", flat("100"), "", "0"},
        {"flat above 100", flat("150"), "", "0"},
        {"negative rates", standard({component("a", "X", "-200", TaxBasis::OnBase, 1),
                                     component("b", "Y", "1", TaxBasis::OnBase, 2)}), "", "0"},
    };
    for (const Case& c : cases) {
        const std::optional<Decimal> m = taxMultiplier(c.settings);
        // An empty expected text means no multiplier; otherwise the text must match exactly,
        // trailing zeros included.
        if (*c.multiplier) {
            ASSERT_TRUE(m) << c.title;
            EXPECT_EQ(m->toStdString(), c.multiplier) << c.title;
        } else {
            EXPECT_FALSE(m) << c.title;
        }
        EXPECT_EQ(effectiveTaxRate(c.settings), c.effective) << c.title;
    }
}

// Each line is scaled by total / sum and rounded, and the rounding difference goes to the largest
// line, the earliest of equal ones. Thirds: 33.33 x 0.9 = 29.997 gives 30.00 but 33.34 x 0.9 =
// 30.006 gives 30.01, summing to 90.01, so the 33.34 line drops back to 30.00. A total equal to
// the sum keeps the lines as they are; a total of 0 or less gives 0.00 everywhere; a total above
// the sum or lines summing to 0 leave them unchanged.
TEST(Tax, AllocatesASaleTotalOverItsLines)
{
    struct Case {
        const char* title;
        QList<TaxLine> lines;
        const char* total;
        QStringList expected;
    };
    const Case cases[] = {
        {"even thirds", lines({{"33.33", false}, {"33.33", false}, {"33.34", false}}), "90.00",
         {"30.00", "30.00", "30.00"}},
        {"a 5% sale discount", lines({{"45.00", false}, {"45.00", false}, {"15.00", false}}), "99.75",
         {"42.75", "42.75", "14.25"}},
        {"rounded per-item discounts: the earliest of the largest takes the cent",
         lines({{"9.55", false}, {"9.55", false}}), "19.09", {"9.54", "9.55"}},
        {"the largest line takes the difference", lines({{"10.00", false}, {"20.00", false}, {"10.00", false}}),
         "10.00", {"2.50", "5.00", "2.50"}},
        {"a total of 0", lines({{"12.00", false}, {"3.50", true}}), "0", {"0.00", "0.00"}},
        {"a total below 0", lines({{"12.00", false}, {"3.50", true}}), "-5.00", {"0.00", "0.00"}},
        {"a total equal to the sum", lines({{"33.333", false}, {"1", false}}), "34.333", {"33.333", "1"}},
        {"a total above the sum is never spread upwards", lines({{"10.00", false}}), "50.00", {"10.00"}},
        {"lines adding up to 0", lines({{"10.00", false}, {"-10.00", false}}), "5.00", {"10.00", "-10.00"}},
        {"no lines", {}, "5.00", {}},
    };
    for (const Case& c : cases) {
        // Two lines of 9.55 toward 19.09: each scales to 9.545 and rounds up to 9.55, making
        // 19.10, so the first of the two equal lines gives back the cent and becomes 9.54.
        const QList<TaxLine> result = allocateToTotal(c.lines, D(c.total));
        QStringList got;
        for (const TaxLine& line : result)
            got << line.lineTotal.toString();
        EXPECT_EQ(got, c.expected) << c.title;
        // Allocation keeps the number and order of the lines and never changes which are exempt.
        ASSERT_EQ(result.size(), c.lines.size());
        for (qsizetype i = 0; i < result.size(); ++i)
            EXPECT_EQ(result[i].taxExempt, c.lines[i].taxExempt) << c.title;
    }
}

TEST(Tax, AllocationDecidesTheExampleThroughTwentyDigitQuotients)
{
    // Two lines of 10.05 at 5% off each; the sale total rounds the summed discount once.
    const QList<TaxLine> allocated = allocateToTotal(lines({{"9.55", false}, {"9.55", true}}), D("19.09"));
    // Allocation leaves the taxable line at 9.54 and the exempt one at 9.55; 9.54 / 1.2 = 7.95 of
    // base, NHIL and GETFund each 2.5% of 7.95 = 0.19875, so 0.20, and VAT the rest, 1.59 - 0.40 =
    // 1.19.
    const TaxBreakdown b = computeTax(allocated, enabledDefaults());
    EXPECT_EQ(describe(b), "taxable 9.54; exempt 9.55; base 7.95; NHIL 0.20; GETFund 0.20; VAT 1.19; total 1.59");
}

TEST(Tax, FormatsRates)
{
    // Trailing zeros are dropped and at most four decimals kept, halves rounding upward (2.12345
    // to 2.1235, 0.00005 to 0.0001); empty or non-numeric text becomes "0".
    const std::pair<const char*, const char*> cases[] = {
        {"2.50", "2.5"}, {"15.0000", "15"}, {"2.5000", "2.5"}, {"15", "15"}, {"0", "0"},
        {"2.12345", "2.1235"}, {"2.12344", "2.1234"}, {"0.00005", "0.0001"}, {"100.00", "100"},
        {"", "0"}, {"abc", "0"},
    };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ(formatRate(QString::fromLatin1(rate)), expected) << rate;
}

TEST(Tax, DefaultSettings)
{
    // The defaults are off, in the standard scheme with a flat rate of 3, and list three taxes
    // with ids default-1 to default-3; they must pass validation and survive a JSON round trip
    // unchanged.
    EXPECT_EQ(defaultTaxSettings().toJson(), parseJson(R"({"enabled": false, "scheme": "standard",
        "flatRate": "3", "components": [
        {"id": "default-1", "name": "NHIL", "rate": "2.5", "basis": "on_base", "enabled": true, "sortOrder": 1},
        {"id": "default-2", "name": "GETFund", "rate": "2.5", "basis": "on_base", "enabled": true, "sortOrder": 2},
        {"id": "default-3", "name": "VAT", "rate": "15", "basis": "on_base", "enabled": true, "sortOrder": 3}]})"));
    EXPECT_EQ(validateTaxSettings(defaultTaxSettings()), std::nullopt);
    EXPECT_EQ(TaxSettings::fromJson(defaultTaxSettings().toJson()).toJson(), defaultTaxSettings().toJson());
}

TEST(Tax, ReadsStoredSettings)
{
    // Rates may arrive as numbers (the settings screen sends them so) or as text.
    const TaxSettings s = TaxSettings::fromJson(parseJson(R"({"enabled": true, "scheme": "standard",
        "components": [
        {"id": "x", "name": "NHIL", "rate": 2.5, "basis": "on_base", "enabled": true, "sortOrder": 0},
        {"id": "y", "name": "Levy", "basis": "on_base", "enabled": true, "sortOrder": 1},
        {"id": "z", "name": "VAT", "rate": "15", "basis": "on_base_plus_levies", "enabled": true, "sortOrder": 2},
        {"id": "w", "name": "Tiny", "rate": 0.1, "enabled": true, "sortOrder": 3},
        "not a tax"]})"));
    // The last array entry is not an object and is dropped, leaving four taxes. A missing rate
    // reads as "0", a missing basis as OnBase, a number in its shortest form, and a missing
    // flatRate as "0"; NHIL at 2.5 keeps the settings active.
    ASSERT_EQ(s.components.size(), 4);
    EXPECT_EQ(s.components[0].rate, "2.5");
    EXPECT_EQ(s.components[1].rate, "0") << "a missing rate counts as 0";
    EXPECT_EQ(s.components[2].basis, TaxBasis::OnBasePlusLevies);
    EXPECT_EQ(s.components[3].rate, "0.1") << "numbers are read in their shortest exact form";
    EXPECT_EQ(s.components[3].basis, TaxBasis::OnBase);
    EXPECT_EQ(s.flatRate, "0") << "a missing flat rate counts as 0";
    EXPECT_TRUE(isTaxActive(s));
}

// Settings of any shape are read without throwing, and the engine works on them.
TEST(Tax, MalformedSettingsNeverStopTheEngine)
{
    // A nine followed by 900000 zeros, used for two taxes below so that the multiplier leaves the
    // number range.
    const QString huge = "9" + QString(900000, u'0');
    // Twenty taxes, more than the twelve validation allows, with sortOrder running from 20 down to
    // 1 against list order.
    QJsonArray many;
    for (int i = 0; i < 20; ++i)
        many.append(QJsonObject{{"id", QString::number(i)}, {"name", "T"}, {"rate", "1"}, {"enabled", true},
                                {"sortOrder", 20 - i}});
    const QJsonObject shapes[] = {
        parseJson(R"({"enabled": "yes", "scheme": 7, "flatRate": {}, "components": "none"})"),
        parseJson(R"({"enabled": true, "components": [{"rate": true}, {"rate": [1]}, {"rate": null}, 5, null]})"),
        parseJson(R"({"enabled": true, "components": [{"name": "A", "rate": "1e5", "enabled": true}]})"),
        parseJson(R"({"enabled": true, "scheme": "flat_rate", "flatRate": "abc"})"),
        parseJson(R"({"enabled": true, "scheme": "flat_rate", "flatRate": 100})"),
        parseJson(R"({"enabled": true, "components": [{"name": "A", "rate": -100, "enabled": true}]})"),
        parseJson(R"({"enabled": true, "components": [{"name": "A", "rate": 1e300, "enabled": true}]})"),
        QJsonObject{{"enabled", true}, {"components", many}},
        // Rates so large that the multiplier leaves the range of numbers altogether.
        QJsonObject{{"enabled", true},
                    {"components", QJsonArray{QJsonObject{{"name", "A"}, {"rate", huge}, {"enabled", true}},
                                              QJsonObject{{"name", "B"}, {"rate", huge}, {"enabled", true},
                                                          {"basis", "on_base_plus_levies"}}}}},
    };
    // Each shape must read, allocate, compute, give rows and an effective rate without throwing,
    // keep base plus tax equal to the taxable total whenever tax was listed, and still be refused
    // by validateTaxSettings on the raw JSON.
    for (const QJsonObject& json : shapes) {
        // The compact JSON text labels any failure with the shape that caused it.
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        EXPECT_NO_THROW({
            const TaxSettings s = TaxSettings::fromJson(json);
            const auto allocated = allocateToTotal(lines({{"100.00", false}, {"15.50", true}}), D("110.00"));
            const TaxBreakdown b = computeTax(allocated, s);
            taxRows(b);
            effectiveTaxRate(s);
            if (!b.components.isEmpty()) {
                EXPECT_EQ(b.base + b.total, b.taxableTotal) << text.toStdString();
            }
        }) << text.toStdString();
        EXPECT_TRUE(validateTaxSettings(json).has_value()) << text.toStdString() << " should be refused";
    }
}

TEST(Tax, RefusesMalformedSettingsWhereTheyAreSaved)
{
    struct Case {
        const char* title;
        std::function<void(TaxSettings&)> change;
        std::optional<QString> message;
    };
    // Every case starts from the defaults and must give the same sentence, or none, whether
    // checked as a struct or as its JSON. 12 taxes and 40-character names pass, 13 and 41 are
    // refused; a tax rate may be 0 to 100 inclusive, but a flat rate must be below 100. A name of
    // spaces counts as empty, and the sentence names the tax whose rate is wrong.
    const Case cases[] = {
        {"defaults", [](TaxSettings&) {}, std::nullopt},
        {"rate of 0 and 100", [](TaxSettings& s) { s.components[0].rate = "0"; s.components[2].rate = "100"; },
         std::nullopt},
        {"thirteen taxes",
         [](TaxSettings& s) {
             // The defaults hold three taxes, so ten are added; the twelve-tax case below repeats
             // the same id and sortOrder and still passes, so only the count is refused.
             while (s.components.size() < 13)
                 s.components.append(component("n", "Levy", "1", TaxBasis::OnBase, 9));
         },
         "You can have at most 12 taxes."},
        {"twelve taxes",
         [](TaxSettings& s) {
             while (s.components.size() < 12)
                 s.components.append(component("n", "Levy", "1", TaxBasis::OnBase, 9));
         },
         std::nullopt},
        {"empty name", [](TaxSettings& s) { s.components[1].name = "  "; }, "Give every tax a name."},
        {"41-character name", [](TaxSettings& s) { s.components[1].name = QString(41, u'x'); },
         "Keep each tax name to 40 characters or fewer."},
        {"40-character name", [](TaxSettings& s) { s.components[1].name = QString(40, u'x'); }, std::nullopt},
        {"rate not a number", [](TaxSettings& s) { s.components[0].rate = "2,5"; },
         "Enter a rate from 0 to 100 for NHIL."},
        {"rate empty", [](TaxSettings& s) { s.components[0].rate = ""; }, "Enter a rate from 0 to 100 for NHIL."},
        {"rate above 100", [](TaxSettings& s) { s.components[2].rate = "100.01"; },
         "Enter a rate from 0 to 100 for VAT."},
        {"negative rate", [](TaxSettings& s) { s.components[2].rate = "-1"; },
         "Enter a rate from 0 to 100 for VAT."},
        {"flat rate of 100", [](TaxSettings& s) { s.flatRate = "100"; },
         "Enter a flat rate of at least 0 and below 100."},
        {"flat rate not a number", [](TaxSettings& s) { s.flatRate = "three"; },
         "Enter a flat rate of at least 0 and below 100."},
    };
    for (const Case& c : cases) {
        TaxSettings s = defaultTaxSettings();
        c.change(s);
        EXPECT_EQ(validateTaxSettings(s), c.message) << c.title;
        EXPECT_EQ(validateTaxSettings(s.toJson()), c.message) << c.title << " (as JSON)";
    }
}

TEST(Tax, RefusesJsonFieldsOfTheWrongKind)
{
    struct Case {
        const char* json;
        std::optional<QString> message;
    };
    // Absent fields are allowed, so "{}" and a tax with only a name pass, while each field of the
    // wrong JSON kind gets its own sentence. A component id must be text when given, a non-text
    // name reads as no name, and a sortOrder with a fraction is refused.
    const Case cases[] = {
        {R"({"enabled": true, "scheme": "standard", "components": [{"name": "VAT", "rate": 15, "basis": "on_base",
            "enabled": true, "sortOrder": 0}]})", std::nullopt},
        {R"({"enabled": true, "components": [{"name": "VAT", "enabled": true}]})", std::nullopt},
        {"{}", std::nullopt},
        {R"({"enabled": "yes"})", "Switch tax on or off with true or false."},
        {R"({"scheme": "vat"})", "Choose the standard or the flat rate scheme."},
        {R"({"flatRate": true})", "Enter a flat rate of at least 0 and below 100."},
        {R"({"components": {}})", "The list of taxes is not in the right form."},
        {R"({"components": [1]})", "The list of taxes is not in the right form."},
        {R"({"components": [{"id": 4, "name": "VAT"}]})", "The list of taxes is not in the right form."},
        {R"({"components": [{"name": 4}]})", "Give every tax a name."},
        {R"({"components": [{"name": "NHIL", "rate": true}]})", "Enter a rate from 0 to 100 for NHIL."},
        {R"({"components": [{"name": "NHIL", "rate": "2.5%"}]})", "Enter a rate from 0 to 100 for NHIL."},
        {R"({"components": [{"name": "NHIL", "basis": "on_top"}]})",
         "Choose how NHIL is charged: on the price before tax or on the price plus the levies."},
        {R"({"components": [{"name": "NHIL", "enabled": 1}]})", "Switch NHIL on or off with true or false."},
        {R"({"components": [{"name": "NHIL", "sortOrder": 1.5}]})", "The order of the taxes must be whole numbers."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateTaxSettings(parseJson(c.json)), c.message) << c.json;
}
