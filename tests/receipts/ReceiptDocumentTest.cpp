/*
 * Checks the pure receipt helpers and builders: derived text such as invoice numbers, tax rows,
 * payment lines and date labels; how buildReceiptDocument turns a ReceiptInput into a
 * ReceiptDocument for a paper width; how stored sales, checkout sales and the test print become a
 * ReceiptInput; and the WhatsApp message and link made from a built document. Every input is a
 * plain value or JSON parsed by the local json helper, so no database, printer or event loop is
 * involved. The stored-sale and checkout tests rely on the JSON field names shown, so a renamed
 * stored field must be renamed in these fixtures too.
 */
#include "ReceiptDocument.h"
#include "TempDir.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace vq::receipts;

namespace {

// Parses a JSON literal into an object; text that is not a JSON object gives an empty QJsonObject,
// and some tests pass "{}" to get exactly that.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(ReceiptDerived, InvoiceNumber)
{
    // The number is INV- and the last six characters of the id, upper-cased: an id ending in
    // 9c3f2a gives INV-9C3F2A.
    EXPECT_EQ(invoiceNumber(u"0b7e6c1a-52d4-4b1e-9c3f2a"_qs), u"INV-9C3F2A"_qs);
    // Hyphens go before the last six are taken, so they never shorten the number.
    EXPECT_EQ(invoiceNumber(u"abcd-ef-12-3"_qs), u"INV-DEF123"_qs);
    // An id shorter than six characters is used whole, not padded: "ab" gives INV-AB.
    EXPECT_EQ(invoiceNumber(u"ab"_qs), u"INV-AB"_qs);
}

TEST(ReceiptDerived, WholesaleMarkOnlyWhenTheBusinessWantsIt)
{
    // Each ReceiptLine is product id, name, quantity, line total and wholesale flag, in that
    // order, as the field checks further down confirm.
    const QList<ReceiptLine> lines
        = { { u"p"_qs, u"Milo"_qs, u"3"_qs, u"9.00"_qs, true }, { u"q"_qs, u"Gari"_qs, u"1"_qs, u"2.00"_qs, false } };
    // With the business flag on, only lines marked wholesale get the suffix, and line order is
    // kept.
    EXPECT_EQ(displayLines(lines, true)[0].name, u"Milo (wholesale)"_qs);
    EXPECT_EQ(displayLines(lines, true)[1].name, u"Gari"_qs);
    // With the flag off the lines come back equal to the input, field by field.
    EXPECT_EQ(displayLines(lines, false), lines);
}

TEST(ReceiptDerived, TaxRowsNormaliseTheRate)
{
    ReceiptTaxBreakdown tax;
    // Each component is name, rate and amount, all as strings.
    tax.components = { { u"NHIL"_qs, u"2.5000"_qs, u"2.08"_qs }, { u"VAT"_qs, u"15.0"_qs, u"12.51"_qs },
        { u"Levy"_qs, u"0.12345"_qs, u"0.10"_qs } };
    // The rate loses trailing zeros and is rounded to at most four decimals: 2.5000 gives 2.5,
    // 15.0 gives 15 and 0.12345 gives 0.1235. The amount is passed through as written.
    EXPECT_EQ(taxRows(tax),
        (QList<ReceiptTaxRow> {
            { u"NHIL 2.5%"_qs, u"2.08"_qs }, { u"VAT 15%"_qs, u"12.51"_qs }, { u"Levy 0.1235%"_qs, u"0.10"_qs } }));
}

// One row of the payment table: stored method key, whether the sale is a credit note, and the
// expected label and line.
struct PaymentCase {
    const char* method;
    bool creditNote;
    const char* label;
    const char* line;
};

class Payment : public ::testing::TestWithParam<PaymentCase> { };

TEST_P(Payment, LabelAndLine)
{
    const PaymentCase& c = GetParam();
    EXPECT_EQ(paymentLabel(QString::fromLatin1(c.method)), QString::fromUtf8(c.label));
    EXPECT_EQ(paymentLine(QString::fromLatin1(c.method), c.creditNote), QString::fromUtf8(c.line));
}

// For a credit note Paid becomes Refunded, except for credit, whose line names the customer's
// balance instead of a method.
INSTANTIATE_TEST_SUITE_P(Methods, Payment,
    ::testing::Values(PaymentCase { "cash", false, "Cash", "Paid via Cash" },
        PaymentCase { "momo", false, "MoMo", "Paid via MoMo" }, PaymentCase { "card", false, "Card", "Paid via Card" },
        PaymentCase { "credit", false, "Credit", "Paid via Credit" },
        PaymentCase { "cash", true, "Cash", "Refunded via Cash" },
        PaymentCase { "momo", true, "MoMo", "Refunded via MoMo" },
        PaymentCase { "credit", true, "Credit", "Taken off the customer's balance" }));

TEST(ReceiptDerived, DateAndTimeInAccra)
{
    // A UTC time keeps its clock reading and is shown as day, short month, year and 24-hour time.
    EXPECT_EQ(dateTimeLabel(u"2026-03-05T14:07:00.000Z"_qs), u"5 Mar 2026, 14:07"_qs);
    // A time written with an offset is shown at Accra's clock (GMT).
    EXPECT_EQ(dateTimeLabel(u"2026-03-05T23:30:00.000+01:00"_qs), u"5 Mar 2026, 22:30"_qs);
    // Seconds and milliseconds are dropped, not rounded: 23:59:59.999 stays 23:59 on the same day.
    EXPECT_EQ(dateTimeLabel(u"2026-12-31T23:59:59.999Z"_qs), u"31 Dec 2026, 23:59"_qs);
}

// A one-line cash sale used as the base of the build and WhatsApp tests; its id x-abc123 loses the
// hyphen and gives INV-ABC123.
ReceiptInput basicInput()
{
    ReceiptInput input;
    input.business.name = u"Kofi Stores"_qs;
    input.saleId = u"x-abc123"_qs;
    input.lines = { { u"p"_qs, u"Bread"_qs, u"2"_qs, u"10.00"_qs, false } };
    input.subtotal = u"10.00"_qs;
    input.discount = u"0.00"_qs;
    input.total = u"10.00"_qs;
    input.paymentMethod = u"cash"_qs;
    input.createdAt = u"2026-03-05T14:07:00.000Z"_qs;
    return input;
}

TEST(ReceiptDocumentBuild, TaxBlockNeedsAtLeastOneRow)
{
    ReceiptInput input = basicInput();
    // A tax identity alone is not enough: with an empty breakdown (no components) the document
    // gets no tax block.
    input.taxIdentity = ReceiptTaxIdentity { u"C123"_qs, u"V456"_qs };
    input.tax = ReceiptTaxBreakdown {};
    EXPECT_FALSE(buildReceiptDocument(input, 80, ReceiptEnding::Cut).tax);

    // One component makes the block appear, carrying the identity's TIN and VAT number and the
    // formatted rows.
    input.tax->base = u"8.33"_qs;
    input.tax->components = { { u"VAT"_qs, u"15"_qs, u"1.67"_qs } };
    input.tax->total = u"1.67"_qs;
    const ReceiptDocument doc = buildReceiptDocument(input, 80, ReceiptEnding::Cut);
    ASSERT_TRUE(doc.tax);
    EXPECT_EQ(doc.tax->tin, u"C123"_qs);
    EXPECT_EQ(doc.tax->vatRegistrationNumber, u"V456"_qs);
    EXPECT_EQ(doc.tax->rows, (QList<ReceiptTaxRow> { { u"VAT 15%"_qs, u"1.67"_qs } }));
    // 80 mm paper gives 48 columns.
    EXPECT_EQ(doc.columns, 48);
}

TEST(ReceiptDocumentBuild, ColumnsFollowThePaper)
{
    // 58 mm gives 32 columns and 112 mm gives 69, next to 48 for 80 mm; the counts are not one
    // fixed ratio of the width, so each width is checked.
    EXPECT_EQ(buildReceiptDocument(basicInput(), 58, ReceiptEnding::Tear).columns, 32);
    EXPECT_EQ(buildReceiptDocument(basicInput(), 112, ReceiptEnding::Cut).columns, 69);
}

TEST(ReceiptInputs, StoredSaleNamesItemsAndSkipsMissingTax)
{
    const QJsonObject sale = json(R"({"id": "s-1", "subtotal": "5.00", "discount": "0.00", "total": "5.00",
        "paymentMethod": "card", "status": "voided", "createdAt": "2026-03-05T14:07:00.000Z"})");
    const QJsonArray items = QJsonDocument::fromJson(R"([{"productId": "p-9", "quantity": "1",
        "lineTotal": "5.00", "bulkPrice": true}])")
                                 .array();
    const ReceiptInput input
        = storedSaleReceiptInput(sale, items, json(R"({"id": "b", "name": "B"})"), StoredSaleScreen::SalesHistory);
    ASSERT_EQ(input.lines.size(), 1);
    EXPECT_EQ(input.lines[0].name, u"p-9"_qs); // no product name stored
    EXPECT_TRUE(input.lines[0].wholesale);
    // With no taxBase, taxTotal or taxes stored there is no breakdown, and with no returnOfId
    // there is no heading.
    EXPECT_FALSE(input.tax);
    EXPECT_FALSE(input.heading);
    EXPECT_FALSE(input.whatsApp); // a voided sale is not shared
    // The secondary button's label depends on the screen that opened the stored sale.
    EXPECT_EQ(input.secondaryLabel, u"Back to history"_qs);

    // An empty business object is accepted.
    const ReceiptInput shift = storedSaleReceiptInput(sale, items, json("{}"), StoredSaleScreen::ShiftSales);
    EXPECT_EQ(shift.secondaryLabel, u"Back to the shift"_qs);
}

TEST(ReceiptInputs, CreditNoteShowsPositiveAmountsOnlyInHistory)
{
    // returnOfId marks a credit note, and the heading names the original sale through the
    // invoice-number rule: s-abcdef gives INV-ABCDEF.
    const QJsonObject sale = json(R"({"id": "r-000001", "returnOfId": "s-abcdef", "subtotal": "-20.00",
        "discount": "0.00", "total": "-20.00", "paymentMethod": "cash", "taxBase": "-16.67",
        "taxTotal": "-3.33", "taxes": [{"name": "VAT", "rate": "20", "amount": "-3.33"}],
        "createdAt": "2026-03-05T14:07:00.000Z"})");
    const QJsonArray items = QJsonDocument::fromJson(R"([{"productId": "p", "productName": "Soap",
        "quantity": "-2", "lineTotal": "-20.00"}])")
                                 .array();
    // On the sales history screen negative amounts lose their sign: total and subtotal -20.00 show
    // as 20.00, quantity -2 as 2, and tax base, tax total and each component likewise.
    const ReceiptInput history = storedSaleReceiptInput(sale, items, json("{}"), StoredSaleScreen::SalesHistory);
    EXPECT_EQ(history.heading, u"CREDIT NOTE for INV-ABCDEF"_qs);
    EXPECT_EQ(history.total, u"20.00"_qs);
    EXPECT_EQ(history.subtotal, u"20.00"_qs);
    EXPECT_EQ(history.lines[0].quantity, u"2"_qs);
    EXPECT_EQ(history.lines[0].total, u"20.00"_qs);
    ASSERT_TRUE(history.tax);
    EXPECT_EQ(history.tax->base, u"16.67"_qs);
    EXPECT_EQ(history.tax->total, u"3.33"_qs);
    EXPECT_EQ(history.tax->components[0].amount, u"3.33"_qs);
    // The built document uses the credit-note wording, so cash reads Refunded.
    EXPECT_EQ(buildReceiptDocument(history, 80, ReceiptEnding::Cut).paymentLine, u"Refunded via Cash"_qs);

    // On the worker transactions screen the same sale keeps its stored signs and gets no heading.
    const ReceiptInput worker = storedSaleReceiptInput(sale, items, json("{}"), StoredSaleScreen::WorkerTransactions);
    EXPECT_FALSE(worker.heading);
    EXPECT_EQ(worker.total, u"-20.00"_qs);
}

TEST(ReceiptInputs, CheckoutTakesBalanceAndPhoneOnlyForTheSalesCustomer)
{
    // The business has a flat_rate scheme and a TIN with an empty VAT registration number.
    const QJsonObject business = json(R"({"id": "b", "name": "B", "tax": {"scheme": "flat_rate"},
        "taxIdentity": {"tin": "T1", "vatRegistrationNumber": ""}})");
    const QJsonObject customer = json(R"({"balance": "150.00", "phone": "024 123 4567"})");
    QJsonObject sale = json(R"({"id": "s", "total": "10.00", "taxBase": "9.70", "taxTotal": "0.30",
        "taxes": [{"componentId": null, "name": "VAT Flat Rate", "rate": "3", "amount": "0.30"}]})");

    // The sale has no customerId, so the customer object passed in gives neither balance nor
    // phone.
    const ReceiptInput walkIn = checkoutReceiptInput(sale, {}, business, &customer);
    EXPECT_FALSE(walkIn.balanceOwing);
    EXPECT_FALSE(walkIn.customerPhone);
    ASSERT_TRUE(walkIn.tax);
    // The scheme comes from the business's tax object, not from the sale.
    EXPECT_EQ(walkIn.tax->scheme, u"flat_rate"_qs);
    EXPECT_EQ(walkIn.tax->taxableTotal, u"10.00"_qs);
    EXPECT_EQ(walkIn.tax->exemptTotal, u"0.00"_qs);
    ASSERT_TRUE(walkIn.taxIdentity);
    EXPECT_EQ(walkIn.taxIdentity->tin, u"T1"_qs);
    // An empty VAT registration number becomes no value, not an empty string.
    EXPECT_FALSE(walkIn.taxIdentity->vatRegistrationNumber);
    EXPECT_TRUE(walkIn.whatsApp);
    EXPECT_EQ(walkIn.secondaryLabel, u"New sale"_qs);

    // Once the sale names a customer, the same customer object supplies balance owing and phone.
    sale.insert(u"customerId", u"c1"_qs);
    const ReceiptInput onAccount = checkoutReceiptInput(sale, {}, business, &customer);
    EXPECT_EQ(onAccount.balanceOwing, u"150.00"_qs);
    EXPECT_EQ(onAccount.customerPhone, u"024 123 4567"_qs);
}

TEST(ReceiptInputs, TestReceipt)
{
    // The test print takes its time from the argument, not the clock, so its date label is fixed.
    const ReceiptInput input = testReceiptInput(
        json(R"({"id": "b", "name": "Shop"})"), QDateTime::fromString(u"2026-03-05T14:07:00Z"_qs, Qt::ISODate));
    // Its sale id gives INV-TEST00 through the same invoice-number rule.
    EXPECT_EQ(invoiceNumber(input.saleId), u"INV-TEST00"_qs);
    ASSERT_EQ(input.lines.size(), 1);
    EXPECT_EQ(input.lines[0].productId, u"test-print"_qs);
    EXPECT_EQ(input.total, u"1.00"_qs);
    EXPECT_TRUE(input.paperPreview);
    EXPECT_EQ(dateTimeLabel(input.createdAt), u"5 Mar 2026, 14:07"_qs);
}

TEST(WhatsApp, MessageOfASaleWithTaxAndDiscount)
{
    ReceiptInput input = basicInput();
    input.business.name = u"Kofi Stores"_qs;
    input.customerName = u"Ama"_qs;
    input.lines = { { u"p"_qs, u"Bread"_qs, u"2"_qs, u"10.50"_qs, false } };
    input.subtotal = u"10.50"_qs;
    input.discount = u"0.50"_qs;
    input.total = u"10.00"_qs;
    input.paymentMethod = u"momo"_qs;
    // Breakdown fields in order: scheme, taxable total, exempt total, base, components, total.
    input.tax = ReceiptTaxBreakdown { u"standard"_qs, u"10.00"_qs, u"0.00"_qs, u"8.33"_qs,
        { { u"NHIL"_qs, u"2.5"_qs, u"0.21"_qs }, { u"VAT"_qs, u"15"_qs, u"1.25"_qs } }, u"1.67"_qs };
    // The order is bold business name, receipt number, date, customer, blank line, one line per
    // item with quantity and line total, blank line, subtotal, discount with a minus sign, one
    // line per tax row, bold total, payment line and the closing thanks; the tax base does not
    // appear.
    const QString expected = u"*Kofi Stores*\n"
                             u"Receipt INV-ABC123\n"
                             u"5 Mar 2026, 14:07\n"
                             u"Customer: Ama\n"
                             u"\n"
                             u"Bread \u00D7 2: \u20B510.50\n"
                             u"\n"
                             u"Subtotal: \u20B510.50\n"
                             u"Discount: \u2212\u20B50.50\n"
                             u"NHIL 2.5%: \u20B50.21\n"
                             u"VAT 15%: \u20B51.25\n"
                             u"*Total: \u20B510.00*\n"
                             u"Paid via MoMo\n"
                             u"\n"
                             u"Thank you."_qs;
    EXPECT_EQ(whatsAppMessage(buildReceiptDocument(input, 80, ReceiptEnding::Cut)), expected);
}

TEST(WhatsApp, CreditNoteAndBalanceOwing)
{
    ReceiptInput input = basicInput();
    // An empty business name still keeps the bold markers, with nothing between them.
    input.business.name.clear();
    // With a heading set, the heading comes first and the receipt-number line loses its Receipt
    // prefix.
    input.heading = u"CREDIT NOTE for INV-9C3F2A"_qs;
    // A balance of 0.00 is printed because it is set; here there is no customer line, no discount
    // line for 0.00 and no payment line.
    input.balanceOwing = u"0.00"_qs;
    const QString expected = u"**\n"
                             u"CREDIT NOTE for INV-9C3F2A\n"
                             u"INV-ABC123\n"
                             u"5 Mar 2026, 14:07\n"
                             u"\n"
                             u"Bread \u00D7 2: \u20B510.00\n"
                             u"\n"
                             u"Subtotal: \u20B510.00\n"
                             u"*Total: \u20B510.00*\n"
                             u"Balance owing: \u20B50.00\n"
                             u"\n"
                             u"Thank you."_qs;
    EXPECT_EQ(whatsAppMessage(buildReceiptDocument(input, 80, ReceiptEnding::Cut)), expected);
}

// A phone as typed and the WhatsApp recipient it should give, or none.
struct PhoneCase {
    const char* phone;
    std::optional<QString> recipient;
};

class Recipient : public ::testing::TestWithParam<PhoneCase> { };

TEST_P(Recipient, GhanaNumbersOnly)
{
    // Spaces, brackets, hyphens and + are dropped; ten digits starting with 0 get 233 in place of
    // the 0, so 024 123 4567 gives 233241234567, and twelve digits starting with 233 are kept. Too
    // few digits, ten not starting with 0, a different country code and empty all give none.
    EXPECT_EQ(whatsAppRecipient(QString::fromUtf8(GetParam().phone)), GetParam().recipient);
}

INSTANTIATE_TEST_SUITE_P(Phones, Recipient,
    ::testing::Values(PhoneCase { "024 123 4567", u"233241234567"_qs },
        PhoneCase { "+233 24 123 4567", u"233241234567"_qs }, PhoneCase { "(0)24-123-4567", u"233241234567"_qs },
        PhoneCase { "233241234567", u"233241234567"_qs }, PhoneCase { "12345", std::nullopt },
        PhoneCase { "1241234567", std::nullopt }, PhoneCase { "+44 20 7946 0958", std::nullopt },
        PhoneCase { "", std::nullopt }));

TEST(WhatsApp, LinkCarriesRecipientAndEncodedText)
{
    const QString text = u"*Kofi & Sons*\nBread \u00D7 2: \u20B510.00 (50% off!)"_qs;
    const QString link = whatsAppLink(text, u"024 123 4567"_qs);
    // The text is percent-encoded as UTF-8 in the text query item: space %20, newline %0A, & %26,
    // : %3A, % %25, while asterisks, brackets and ! stay as they are.
    EXPECT_EQ(link,
        u"https://wa.me/233241234567?text=*Kofi%20%26%20Sons*%0ABread%20%C3%97%202%3A%20%E2%82%B510.00%20(50%25%20off!)"_qs);
    // Decoding the query gives back the exact text.
    EXPECT_EQ(QUrlQuery(QUrl(link)).queryItemValue(u"text"_qs, QUrl::FullyDecoded), text);

    // A phone with no recipient, or no phone at all, leaves the recipient out of the link.
    EXPECT_EQ(whatsAppLink(u"Hi"_qs, u"12345"_qs), u"https://wa.me/?text=Hi"_qs);
    EXPECT_EQ(whatsAppLink(u"Hi"_qs, std::nullopt), u"https://wa.me/?text=Hi"_qs);
}

} // namespace
