/*
 * Checks the refund computation by replaying returns against a fixed sale. Each step turns a short
 * "id:quantity" text into request lines, calls computeRefund with the credit notes recorded so
 * far, and compares either the refusing sentence or a one-line description of the refund. A refund
 * that succeeds becomes a negated credit note, so later steps see what already came back. Once
 * nothing is left to return, the notes must add up exactly to the sale's total, tax base and each
 * tax. Other tests read sale and note records from JSON and check which quantity texts the return
 * form accepts.
 */
#include "Refund.h"

#include <QJsonArray>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vq;

namespace {

Decimal D(std::string_view text)
{
    return Decimal::fromString(text);
}

// One sold line as text; lineTotal covers the whole quantity (three of A at 10.00 is "30.00"), and
// exempt marks a line that carries no tax.
struct Sold {
    const char* id;
    const char* quantity;
    const char* lineTotal;
    bool exempt = false;
};

// A sale as text: total is what was paid after any discount, taxBase the part before tax, and
// taxes lists each tax's name and amount in the order the refund's tax amounts are compared.
struct SaleShape {
    const char* total;
    const char* taxBase;
    std::vector<std::pair<const char*, const char*>> taxes; // name, amount
    std::vector<Sold> items;

    // taxTotal is summed from the listed amounts rather than given, so it always matches them;
    // each tax gets its lowercased name as componentId and the same rate text.
    RefundSale sale() const
    {
        RefundSale out;
        out.total = D(total);
        out.taxBase = D(taxBase);
        out.taxTotal = D("0.00");
        for (const auto& [name, amount] : taxes) {
            TaxAmount tax;
            tax.name = QString::fromLatin1(name);
            tax.componentId = tax.name.toLower();
            tax.rate = QStringLiteral("2.5");
            tax.amount = D(amount);
            out.taxTotal += tax.amount;
            out.taxes.append(tax);
        }
        for (const Sold& item : items)
            out.items.append({ QString::fromLatin1(item.id), D(item.quantity), D(item.lineTotal), item.exempt });
        return out;
    }
};

// The worked example: A 60.00 and B 40.00 with 10% off the whole sale, default taxes.
const SaleShape kWorkedExample { "90.00", "75.00", { { "NHIL", "1.88" }, { "GETFund", "1.88" }, { "VAT", "11.24" } },
    { { "A", "1", "60.00" }, { "B", "1", "40.00" } } };
// Three of one item at 10.00 and no discount.
const SaleShape kThreeOfOne { "30.00", "25.00", { { "NHIL", "0.63" }, { "GETFund", "0.63" }, { "VAT", "3.74" } },
    { { "A", "3", "30.00" } } };
// Every line exempt, so the tax base and every tax are 0.00 and a refund gives back money with no
// tax share.
const SaleShape kAllExempt { "45.00", "0.00", { { "NHIL", "0.00" }, { "GETFund", "0.00" }, { "VAT", "0.00" } },
    { { "A", "2", "20.00", true }, { "B", "1", "25.00", true } } };
// One piece product and a mixed sale with a discount that does not divide evenly.
const SaleShape kOnePiece { "10.00", "8.33", { { "VAT", "1.67" } }, { { "A", "1", "10.00" } } };
// The lines sum to 21.00 but 20.00 was paid, so each line's paid share is 20/21 and a piece at
// 7.00 is worth 6.666..., never whole cents; B carries no tax.
const SaleShape kUneven { "20.00", "10.00", { { "NHIL", "0.25" }, { "GETFund", "0.25" }, { "VAT", "1.50" } },
    { { "A", "3", "7.00" }, { "B", "1", "7.00", true }, { "C", "1", "7.00" } } };

// "B:1,A:0.5" as request lines; a quantity that is not a number stays empty.
QList<RefundRequestLine> request(const char* text)
{
    // SkipEmptyParts makes an empty text give no lines at all, which is how the "Pick at least one
    // item" refusal is reached; a part without a colon gets an empty quantity text.
    QList<RefundRequestLine> lines;
    for (const QString& part : QString::fromLatin1(text).split(u',', Qt::SkipEmptyParts)) {
        const QStringList pair = part.split(u':');
        lines.append({ pair.value(0), Decimal::parse(pair.value(1)) });
    }
    return lines;
}

QString describe(const Refund& refund)
{
    // One comparable line: the refund, its base, each tax amount in order with their total in
    // brackets, each line's id and refund, and final or partial.
    QStringList taxes, lines;
    for (const TaxAmount& tax : refund.taxes)
        taxes.append(tax.amount.toString());
    for (const RefundLine& line : refund.lines)
        lines.append(line.saleItemId + u'=' + line.refund.toString());
    return QStringLiteral("refund %1, base %2, taxes %3 (%4), lines %5, %6")
        .arg(refund.refund.toString(), refund.taxBase.toString(), taxes.join(u' '), refund.taxTotal.toString(),
            lines.join(u' '), refund.final ? u"final" : u"partial");
}

// The credit note a recorded refund becomes, with its amounts negated as stored.
RefundCreditNote noteOf(const Refund& refund)
{
    // Stored credit notes are negative, so every amount and each line's quantity is negated; the
    // end of the table test subtracts them to get positive sums back.
    RefundCreditNote note;
    note.total = -refund.refund;
    note.taxBase = -refund.taxBase;
    for (TaxAmount tax : refund.taxes) {
        tax.amount = -tax.amount;
        note.taxes.append(tax);
    }
    for (const RefundLine& line : refund.lines)
        note.items.append({ line.saleItemId, -line.quantity });
    return note;
}

struct Step {
    const char* lines;
    const char* expected; // the description of the refund, or the refusing sentence
};

struct RefundCase {
    const char* name;
    SaleShape sale;
    std::vector<Step> steps; // returns in turn; each recorded one becomes an earlier credit note
};

class RefundTable : public ::testing::TestWithParam<RefundCase> { };

// Steps run in order, and only a step that yields a Refund records a note, so a refused step
// leaves the state unchanged for the next.
TEST_P(RefundTable, eachReturnInTurnGivesBackItsShareAndTheLastTheRest)
{
    const RefundCase& row = GetParam();
    const RefundSale sale = row.sale.sale();
    QList<RefundCreditNote> notes;
    for (const Step& step : row.steps) {
        SCOPED_TRACE(step.lines);
        const auto result = computeRefund(sale, notes, request(step.lines));
        const QString got
            = std::holds_alternative<QString>(result) ? std::get<QString>(result) : describe(std::get<Refund>(result));
        EXPECT_EQ(got.toStdString(), step.expected);
        if (const Refund* refund = std::get_if<Refund>(&result)) {
            // The line refunds are summed apart from refund->refund, so a rounding cent that
            // reached the total but no line would fail here.
            Decimal lines;
            for (const RefundLine& line : refund->lines)
                lines += line.refund;
            EXPECT_EQ(lines, refund->refund) << "the lines add up to the credit note";
            notes.append(noteOf(*refund));
        }
    }
    // Once everything came back, the credit notes add up to the sale exactly.
    const QHash<QString, Decimal> left = returnableQuantities(sale, notes);
    // The exact-sum check runs only once every returnable quantity is zero; rows that stop part
    // way, such as the refusals, skip it.
    if (std::all_of(left.begin(), left.end(), [](const Decimal& q) { return q.isZero(); })) {
        Decimal refunded, base;
        // Sized to the sale's taxes and indexed by position, so each note must list its taxes in
        // the sale's order.
        QList<Decimal> taxes(sale.taxes.size());
        for (const RefundCreditNote& note : notes) {
            refunded -= note.total;
            base -= note.taxBase;
            for (qsizetype i = 0; i < note.taxes.size(); ++i)
                taxes[i] -= note.taxes[i].amount;
        }
        EXPECT_EQ(refunded, sale.total);
        EXPECT_EQ(base, sale.taxBase);
        for (qsizetype i = 0; i < sale.taxes.size(); ++i)
            EXPECT_EQ(taxes[i], sale.taxes[i].amount) << sale.taxes[i].name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Returns, RefundTable,
    ::testing::Values(
        RefundCase { "workedExample", kWorkedExample,
            { { "B:1", "refund 36.00, base 30.00, taxes 0.75 0.75 4.50 (6.00), lines B=36.00, partial" },
                { "A:1", "refund 54.00, base 45.00, taxes 1.13 1.13 6.74 (9.00), lines A=54.00, final" } } },
        RefundCase { "everythingAtOnce", kWorkedExample,
            { { "B:1,A:1",
                "refund 90.00, base 75.00, taxes 1.88 1.88 11.24 (15.00), lines A=54.00 B=36.00, final" } } },
        RefundCase { "oneThirdThenTheRest", kThreeOfOne,
            { { "A:1", "refund 10.00, base 8.33, taxes 0.21 0.21 1.25 (1.67), lines A=10.00, partial" },
                { "A:2", "refund 20.00, base 16.67, taxes 0.42 0.42 2.49 (3.33), lines A=20.00, final" } } },
        RefundCase { "aSecondReturnLaterUpToWhatIsLeft", kThreeOfOne,
            { { "A:2", "refund 20.00, base 16.67, taxes 0.42 0.42 2.49 (3.33), lines A=20.00, partial" },
                { "A:2", "Only 1 of that item can still come back" },
                { "A:1", "refund 10.00, base 8.33, taxes 0.21 0.21 1.25 (1.67), lines A=10.00, final" },
                { "A:1", "That item has already been returned in full" } } },
        RefundCase { "allExemptGivesNoTax", kAllExempt,
            { { "A:1", "refund 10.00, base 0.00, taxes 0.00 0.00 0.00 (0.00), lines A=10.00, partial" },
                { "B:1,A:1", "refund 35.00, base 0.00, taxes 0.00 0.00 0.00 (0.00), lines A=10.00 B=25.00, final" } } },
        RefundCase { "halfAPieceTwice", kOnePiece,
            { { "A:0.5", "refund 5.00, base 4.17, taxes 0.84 (0.84), lines A=5.00, partial" },
                { "A:0.5", "refund 5.00, base 4.16, taxes 0.83 (0.83), lines A=5.00, final" } } },
        // A third of 7.00 times the paid share rounds on each line; the last return takes
        // the cents the earlier ones left, on its largest line.
        RefundCase { "unevenDiscountComesOutExact", kUneven,
            { { "A:1", "refund 2.22, base 1.67, taxes 0.04 0.04 0.25 (0.33), lines A=2.22, partial" },
                { "A:1,B:1", "refund 8.89, base 1.67, taxes 0.04 0.04 0.25 (0.33), lines A=2.22 B=6.67, partial" },
                { "C:1,A:1", "refund 8.89, base 6.66, taxes 0.17 0.17 1.00 (1.34), lines A=2.22 C=6.67, final" } } },
        RefundCase { "refusals", kWorkedExample,
            { { "Z:1", "A returned line is not on this sale" }, { "B:1,B:1", "A line of the sale is listed twice" },
                { "B:0", "Say how many of each item came back" }, { "B:-1", "Say how many of each item came back" },
                { "B:lots", "Say how many of each item came back" },
                { "B:0.1234", "Type how many came back as a number." },
                { "B:2", "Only 1 of that item can still come back" }, { "", "Pick at least one item that came back" },
                // The first failing line wins, even when a later one would fail too.
                { "B:2,Z:1", "Only 1 of that item can still come back" } } }),
    [](const auto& info) { return std::string(info.param.name); });

// Stored notes write negative amounts without trailing zeros ("-36", "-4.5") and point back at the
// sale line through returnOfItemId. B's -1 cancels its sold 1, leaving only A, whose refund is
// then final.
TEST(RefundRecords, storedRecordsReadAsTheComputationSeesThem)
{
    const QJsonObject sale { { "total", "90.00" }, { "taxBase", "75.00" }, { "taxTotal", "15.00" },
        { "taxes",
            QJsonArray { QJsonObject { { "name", "NHIL" }, { "rate", "2.5" }, { "amount", "1.88" } },
                QJsonObject { { "name", "GETFund" }, { "rate", "2.5" }, { "amount", "1.88" } },
                QJsonObject { { "name", "VAT" }, { "rate", "15" }, { "amount", "11.24" } } } } };
    const QList<QJsonObject> items {
        { { "id", "A" }, { "quantity", "1" }, { "lineTotal", "60.00" }, { "taxExempt", false } },
        { { "id", "B" }, { "quantity", "1" }, { "lineTotal", "40.00" } },
    };
    const QJsonObject note { { "total", "-36" }, { "taxBase", "-30" },
        { "taxes",
            QJsonArray { QJsonObject { { "name", "NHIL" }, { "amount", "-0.75" } },
                QJsonObject { { "name", "GETFund" }, { "amount", "-0.75" } },
                QJsonObject { { "name", "VAT" }, { "amount", "-4.5" } } } } };
    const QList<QJsonObject> noteItems { { { "returnOfItemId", "B" }, { "quantity", "-1" } } };

    const RefundSale read = RefundSale::fromRecords(sale, items);
    const QList<RefundCreditNote> notes { RefundCreditNote::fromRecords(note, noteItems) };
    EXPECT_EQ(returnableQuantities(read, notes).value("A"), D("1"));
    EXPECT_EQ(returnableQuantities(read, notes).value("B"), D("0"));
    const auto result = computeRefund(read, notes, { { "A", D("1") } });
    ASSERT_TRUE(std::holds_alternative<Refund>(result)) << std::get<QString>(result).toStdString();
    EXPECT_EQ(describe(std::get<Refund>(result)).toStdString(),
        "refund 54.00, base 45.00, taxes 1.13 1.13 6.74 (9.00), lines A=54.00, final");
}

// A quantity is plain digits with at most one point and at most three digits after it; either side
// of the point may be empty but not both, and signs, exponents, spaces and commas are refused.
TEST(ReturnQuantity, theFormTakesDigitsWithAtMostThreeDecimals)
{
    for (const char* good : { "1", "0.5", "2.250", "12", ".5", "3." })
        EXPECT_TRUE(parseReturnQuantity(QString::fromLatin1(good)).has_value()) << good;
    for (const char* bad : { "", ".", "0.1234", "-1", "+1", "1e3", " 1", "1,5", "abc", "1.2.3" })
        EXPECT_FALSE(parseReturnQuantity(QString::fromLatin1(bad)).has_value()) << bad;
}

} // namespace
