/*
 * Turns sale JSON, cart lines and business settings into a ReceiptInput, then into a
 * ReceiptDocument, and finally into WhatsApp share text. Three builders fill a ReceiptInput:
 * checkout, stored sale and test print. From that input, buildReceiptDocument derives the invoice
 * number, display lines, tax block, payment wording, date label and column count. whatsAppMessage
 * renders a finished document as chat text, and whatsAppLink wraps that text in a share link.
 * Amounts stay decimal strings throughout and are only formatted by the money helpers when shown.
 */
#include "ReceiptDocument.h"

#include "DateTime.h"

#include "ReceiptMoney.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>

namespace vq::receipts {

namespace {

    // Records carry amounts and quantities as decimal strings; a number written by an
    // older client is taken as the text JSON gave it, never through arithmetic.
    QString textOf(const QJsonValue& v)
    {
        // A JSON string is returned unchanged and a JSON number goes through QVariant, so 12.5
        // becomes "12.5"; null, bool, array and object all give an empty string.
        if (v.isString())
            return v.toString();
        if (v.isDouble())
            return v.toVariant().toString();
        return {};
    }

    // Optional fields count as absent when blank: "   " or a missing key gives nullopt, while "
    // Main St " keeps its spaces because only the test is trimmed.
    std::optional<QString> presentText(const QJsonValue& v)
    {
        const QString t = textOf(v);
        if (t.trimmed().isEmpty())
            return std::nullopt;
        return t;
    }

    // The taxable total is taken from the sale total, the exempt total is always "0.00", and there
    // is one component per entry of the taxes array, in array order. A sale with no taxes array
    // gives no components, which buildReceiptDocument later treats as no tax block.
    ReceiptTaxBreakdown breakdownFromSale(const QJsonObject& sale, const QString& scheme)
    {
        ReceiptTaxBreakdown tax;
        tax.scheme = scheme;
        tax.taxableTotal = textOf(sale.value(u"total"));
        tax.exemptTotal = QStringLiteral("0.00");
        tax.base = textOf(sale.value(u"taxBase"));
        tax.total = textOf(sale.value(u"taxTotal"));
        for (const auto& entry : sale.value(u"taxes").toArray()) {
            const QJsonObject c = entry.toObject();
            tax.components.append(
                { c.value(u"name").toString(), textOf(c.value(u"rate")), textOf(c.value(u"amount")) });
        }
        return tax;
    }

    // Fills only the fields every sale-based receipt shares; lines, tax, heading, balance and the
    // screen-specific flags are left for the caller.
    ReceiptInput commonInput(const QJsonObject& sale, const QJsonObject& business)
    {
        ReceiptInput input;
        input.business = ReceiptBusiness::fromJson(business);
        input.saleId = sale.value(u"id").toString();
        input.subtotal = textOf(sale.value(u"subtotal"));
        input.discount = textOf(sale.value(u"discount"));
        input.total = textOf(sale.value(u"total"));
        input.paymentMethod = sale.value(u"paymentMethod").toString();
        input.createdAt = sale.value(u"createdAt").toString();
        input.customerName = presentText(sale.value(u"customerName"));
        return input;
    }

    QString stripped(QString s)
    {
        return s.remove(QChar('-'));
    }

} // namespace

// Missing text fields become empty strings and blank optional ones become nullopt. The scheme is
// read from the nested tax object and the TIN and VAT number from taxIdentity, so an absent parent
// object simply leaves them unset.
ReceiptBusiness ReceiptBusiness::fromJson(const QJsonObject& business)
{
    ReceiptBusiness b;
    b.id = business.value(u"id").toString();
    b.name = business.value(u"name").toString();
    b.address = presentText(business.value(u"address"));
    b.phone = presentText(business.value(u"phone"));
    b.logoUrl = presentText(business.value(u"logoUrl"));
    b.mode = business.value(u"mode").toString();
    b.receiptWholesaleTag = business.value(u"receiptWholesaleTag").toBool(false);
    b.taxScheme = presentText(business.value(u"tax").toObject().value(u"scheme"));
    const QJsonObject identity = business.value(u"taxIdentity").toObject();
    b.tin = presentText(identity.value(u"tin"));
    b.vatRegistrationNumber = presentText(identity.value(u"vatRegistrationNumber"));
    return b;
}

QString invoiceNumber(const QString& saleId)
{
    // Example: "ab12-cd34-ef56" loses its hyphens to "ab12cd34ef56", keeps "34ef56" and gives
    // "INV-34EF56". An identifier shorter than six characters is kept whole, and an empty one
    // gives "INV-".
    return QStringLiteral("INV-") + stripped(saleId).right(6).toUpper();
}

QList<ReceiptLine> displayLines(const QList<ReceiptLine>& lines, bool wholesaleTag)
{
    // Without the tag the input list is returned as is. With it, only lines marked wholesale get
    // the suffix, and the change is made on a copy.
    if (!wholesaleTag)
        return lines;
    QList<ReceiptLine> out = lines;
    for (ReceiptLine& line : out) {
        if (line.wholesale)
            line.name += QStringLiteral(" (wholesale)");
    }
    return out;
}

QList<ReceiptTaxRow> taxRows(const ReceiptTaxBreakdown& tax)
{
    QList<ReceiptTaxRow> rows;
    rows.reserve(tax.components.size());
    // Each label is the name, a space, the rate as rateText renders it and a percent sign; the
    // amount is passed through unformatted.
    for (const ReceiptTaxComponent& c : tax.components)
        rows.append({ c.name + QChar(' ') + rateText(c.rate) + QChar('%'), c.amount });
    return rows;
}

QString paymentLabel(const QString& method)
{
    if (method == u"cash")
        return QStringLiteral("Cash");
    if (method == u"momo")
        return QStringLiteral("MoMo");
    if (method == u"card")
        return QStringLiteral("Card");
    if (method == u"credit")
        return QStringLiteral("Credit");
    // Unknown methods are shown exactly as stored rather than dropped.
    return method;
}

QString paymentLine(const QString& method, bool creditNote)
{
    if (!creditNote)
        return QStringLiteral("Paid via ") + paymentLabel(method);
    // On a credit note, a sale made on credit went back onto the customer's account, so no refund
    // channel is named.
    if (method == u"credit")
        return QStringLiteral("Taken off the customer's balance");
    return QStringLiteral("Refunded via ") + paymentLabel(method);
}

QString dateTimeLabel(const QDateTime& time)
{
    return datetime::formatDateTime(time);
}

QString dateTimeLabel(const QString& isoTime)
{
    // Tries the form with milliseconds first, then plain ISO; text that neither parses is printed
    // as given rather than left blank.
    QDateTime t = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(isoTime, Qt::ISODate);
    return t.isValid() ? dateTimeLabel(t) : isoTime;
}

ReceiptDocument buildReceiptDocument(
    const ReceiptInput& input, int paperWidthMm, ReceiptEnding ending, std::optional<LogoRaster> logo)
{
    ReceiptDocument doc;
    doc.logo = std::move(logo);
    doc.businessName = input.business.name;
    doc.businessAddress = input.business.address;
    doc.businessPhone = input.business.phone;
    doc.invoiceNumber = invoiceNumber(input.saleId);
    doc.heading = input.heading;
    doc.customerName = input.customerName;
    doc.lines = displayLines(input.lines, input.business.receiptWholesaleTag);
    doc.subtotal = input.subtotal;
    doc.discount = input.discount;
    doc.total = input.total;
    if (input.tax) {
        QList<ReceiptTaxRow> rows = taxRows(*input.tax);
        // No rows, no tax block: a TIN alone on a receipt would suggest tax was charged.
        if (!rows.isEmpty()) {
            ReceiptTaxBlock block;
            // Tax identity is optional even when tax was charged; storedSaleReceiptInput never
            // sets it, so those tax blocks carry no TIN.
            if (input.taxIdentity) {
                block.tin = input.taxIdentity->tin;
                block.vatRegistrationNumber = input.taxIdentity->vatRegistrationNumber;
            }
            block.base = input.tax->base;
            block.rows = std::move(rows);
            block.exemptTotal = input.tax->exemptTotal;
            block.total = input.tax->total;
            doc.tax = std::move(block);
        }
    }
    doc.paymentLabel = paymentLabel(input.paymentMethod);
    // Only the credit-note branch of storedSaleReceiptInput sets a heading, so its presence serves
    // as the credit-note flag for the payment wording.
    doc.paymentLine = paymentLine(input.paymentMethod, input.heading.has_value());
    doc.balanceOwing = input.balanceOwing;
    doc.dateTimeLabel = dateTimeLabel(input.createdAt);
    doc.columns = paper::columnsFor(paperWidthMm);
    // A paper width that columnsFor answers with 0 falls back to the 80 mm column count, so layout
    // never works with zero columns.
    if (doc.columns == 0)
        doc.columns = paper::columnsFor(80);
    doc.ending = ending;
    return doc;
}

ReceiptInput checkoutReceiptInput(const QJsonObject& sale, const QList<ReceiptLine>& cartLines,
    const QJsonObject& business, const QJsonObject* customer)
{
    ReceiptInput input = commonInput(sale, business);
    input.lines = cartLines;
    // The breakdown is set even when the sale recorded no taxes, and buildReceiptDocument drops
    // the empty block; a blank business scheme defaults to "standard".
    input.tax = breakdownFromSale(sale, input.business.taxScheme.value_or(QStringLiteral("standard")));
    input.taxIdentity = ReceiptTaxIdentity { input.business.tin, input.business.vatRegistrationNumber };
    input.whatsApp = true;
    input.secondaryLabel = QStringLiteral("New sale");
    // Balance and phone come from the customer object only when the sale itself names a non-blank
    // customerId, so a customer passed alongside a walk-in sale adds nothing.
    if (customer && presentText(sale.value(u"customerId"))) {
        input.balanceOwing = presentText(customer->value(u"balance"));
        input.customerPhone = presentText(customer->value(u"phone"));
    }
    return input;
}

ReceiptInput storedSaleReceiptInput(
    const QJsonObject& sale, const QJsonArray& items, const QJsonObject& business, StoredSaleScreen screen)
{
    ReceiptInput input = commonInput(sale, business);
    for (const auto& v : items) {
        const QJsonObject item = v.toObject();
        ReceiptLine line;
        line.productId = item.value(u"productId").toString();
        const QString productName = item.value(u"productName").toString();
        // A blank product name falls back to the product id, so no line prints without a name.
        line.name = productName.isEmpty() ? line.productId : productName;
        line.quantity = textOf(item.value(u"quantity"));
        line.total = textOf(item.value(u"lineTotal"));
        // Items sold at the bulk price are flagged wholesale; displayLines adds the tag only if
        // the business enables it.
        line.wholesale = item.value(u"bulkPrice").toBool(false);
        input.lines.append(line);
    }
    // Unlike checkout, tax is set only when the sale recorded tax entries, and always under the
    // standard scheme.
    if (!sale.value(u"taxes").toArray().isEmpty())
        input.tax = breakdownFromSale(sale, QStringLiteral("standard"));

    switch (screen) {
    case StoredSaleScreen::SalesHistory: {
        input.secondaryLabel = QStringLiteral("Back to history");
        // A voided sale gets no WhatsApp option; the shift and worker screens keep the default of
        // false.
        input.whatsApp = sale.value(u"status").toString() != u"voided";
        const QString returnOf = sale.value(u"returnOfId").toString();
        if (!returnOf.isEmpty()) {
            // Example: a return of sale "ab12-cd34-ef56" is headed "CREDIT NOTE for INV-34EF56".
            input.heading = QStringLiteral("CREDIT NOTE for ") + invoiceNumber(returnOf);
            // A credit note records its amounts as negatives; the paper shows what
            // went back to the customer.
            input.subtotal = absoluteAmount(input.subtotal);
            input.total = absoluteAmount(input.total);
            for (ReceiptLine& line : input.lines) {
                line.quantity = absoluteAmount(line.quantity);
                line.total = absoluteAmount(line.total);
            }
            if (input.tax) {
                input.tax->taxableTotal = absoluteAmount(input.tax->taxableTotal);
                input.tax->base = absoluteAmount(input.tax->base);
                input.tax->total = absoluteAmount(input.tax->total);
                for (ReceiptTaxComponent& c : input.tax->components)
                    c.amount = absoluteAmount(c.amount);
            }
        }
        break;
    }
    case StoredSaleScreen::ShiftSales:
        input.secondaryLabel = QStringLiteral("Back to the shift");
        break;
    case StoredSaleScreen::WorkerTransactions:
        input.secondaryLabel = QStringLiteral("Back to transactions");
        break;
    }
    return input;
}

ReceiptInput testReceiptInput(const QJsonObject& business, const QDateTime& openedAt)
{
    ReceiptInput input;
    input.business = ReceiptBusiness::fromJson(business);
    // "test00" gives the invoice number "INV-TEST00". The single one-unit line keeps subtotal and
    // total at 1.00, and the time the settings were opened is printed as the sale time.
    input.saleId = QStringLiteral("test00");
    input.lines = { ReceiptLine { QStringLiteral("test-print"), QStringLiteral("Test print"), QStringLiteral("1"),
        QStringLiteral("1.00"), false } };
    input.subtotal = QStringLiteral("1.00");
    input.discount = QStringLiteral("0.00");
    input.total = QStringLiteral("1.00");
    input.paymentMethod = QStringLiteral("cash");
    input.createdAt = datetime::toIso(openedAt);
    input.paperPreview = true;
    return input;
}

QString whatsAppMessage(const ReceiptDocument& doc)
{
    QStringList out;
    // Asterisks around a line make it bold in WhatsApp. Empty strings become the blank lines
    // between sections once the list is joined with newlines.
    out << QChar('*') + doc.businessName + QChar('*');
    if (doc.heading) {
        out << *doc.heading << doc.invoiceNumber;
    } else {
        out << QStringLiteral("Receipt ") + doc.invoiceNumber;
    }
    out << doc.dateTimeLabel;
    if (doc.customerName)
        out << QStringLiteral("Customer: ") + *doc.customerName;
    out << QString();
    for (const ReceiptLine& line : doc.lines)
        out << line.name + QStringLiteral(" \u00D7 ") + line.quantity + QStringLiteral(": ") + displayMoney(line.total);
    out << QString();
    out << QStringLiteral("Subtotal: ") + displayMoney(doc.subtotal);
    // The discount line appears only when isAboveZero accepts the amount.
    if (isAboveZero(doc.discount))
        out << QStringLiteral("Discount: \u2212") + displayMoney(doc.discount);
    // Only the per-tax rows are sent; the base, exempt total, tax total and tax identity appear on
    // paper only.
    if (doc.tax) {
        for (const ReceiptTaxRow& row : doc.tax->rows)
            out << row.label + QStringLiteral(": ") + displayMoney(row.amount);
    }
    out << QStringLiteral("*Total: ") + displayMoney(doc.total) + QChar('*');
    // A balance owing takes the place of the payment line, as the printed receipt ends with "On
    // credit" instead of the payment wording.
    if (doc.balanceOwing)
        out << QStringLiteral("Balance owing: ") + displayMoney(*doc.balanceOwing);
    else
        out << doc.paymentLine;
    out << QString() << QStringLiteral("Thank you.");
    return out.join(QChar('\n'));
}

std::optional<QString> whatsAppRecipient(const QString& phone)
{
    QString digits;
    for (const QChar c : phone) {
        if (c >= QChar('0') && c <= QChar('9'))
            digits.append(c);
    }
    // Example: "050 000 0001" keeps the digits "0500000001", ten of them starting with 0, so the
    // leading 0 is replaced to give "233500000001". Twelve digits already starting 233 are kept,
    // and any other shape gives nullopt.
    if (digits.size() == 10 && digits.startsWith(QChar('0')))
        return QStringLiteral("233") + digits.right(9);
    if (digits.size() == 12 && digits.startsWith(QStringLiteral("233")))
        return digits;
    return std::nullopt;
}

QString whatsAppLink(const QString& text, const std::optional<QString>& phone, const QString& linkBase)
{
    // Without a usable number the link has no recipient: just linkBase followed by "?text=".
    const std::optional<QString> recipient = phone ? whatsAppRecipient(*phone) : std::nullopt;
    // Encoded as a browser's encodeURIComponent does, so that WhatsApp reads the same text.
    const QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()"));
    // Example: "Hi there!" encodes to "Hi%20there!" and a newline to "%0A".
    return linkBase + recipient.value_or(QString()) + QStringLiteral("?text=") + QString::fromLatin1(encoded);
}

} // namespace vq::receipts
