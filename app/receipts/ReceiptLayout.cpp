/*
 * Turns a ReceiptDocument into the sequence of print blocks sent to a receipt printer, using
 * PrintLayout to wrap, pad and align text to the document's column count. layoutReceipt lays out
 * the logo, header, item lines, totals, payment wording, date and paper ending in a fixed order.
 */
#include "ReceiptLayout.h"

#include "LogoRaster.h"
#include "PrintText.h"
#include "ReceiptDocument.h"
#include "ReceiptMoney.h"

namespace vq::receipts {

void PrintLayout::centred(const QString& text, bool bold, bool large)
{
    // Double-size characters take two cells each.
    const int width = large ? m_columns / 2 : m_columns;
    for (const QString& line : wrapWords(sanitizeForPrint(text), width))
        m_blocks.append(PrintBlock::textLine(line, bold, large));
}

void PrintLayout::left(const QString& text, bool bold)
{
    for (const QString& line : wrapWords(sanitizeForPrint(text), m_columns))
        m_blocks.append(PrintBlock::textLine(line.leftJustified(m_columns, QChar(' ')), bold));
}

void PrintLayout::twoColumns(const QString& leftText, const QString& rightText, bool bold)
{
    const QString l = sanitizeForPrint(leftText);
    const QString r = sanitizeForPrint(rightText);
    // Example at 48 columns: "Subtotal" and "12.00" leave 35 blanks between them. With less than
    // one blank to spare, the left text is wrapped on its own and the right text goes
    // right-justified on the next line.
    const qsizetype blanks = m_columns - l.size() - r.size();
    if (blanks >= 1) {
        m_blocks.append(PrintBlock::textLine(l + QString(blanks, QChar(' ')) + r, bold));
        return;
    }
    left(l, bold);
    m_blocks.append(PrintBlock::textLine(r.rightJustified(m_columns, QChar(' ')), bold));
}

void PrintLayout::emptyLine()
{
    m_blocks.append(PrintBlock::textLine(QString()));
}

void PrintLayout::rule()
{
    m_blocks.append(PrintBlock::textLine(QString(m_columns, QChar('-'))));
}

PrintBlocks layoutReceipt(const ReceiptDocument& doc)
{
    PrintLayout out(doc.columns);
    const int c = doc.columns;

    if (doc.logo)
        out.append(PrintBlock::image(withBlankRows(*doc.logo, paper::kLogoBlankRows)));
    if (!doc.businessName.isEmpty()) {
        out.centred(doc.businessName, false, true);
        out.append(PrintBlock::gap(paper::kNameGapDots));
    }
    if (doc.businessAddress)
        out.centred(*doc.businessAddress);
    if (doc.businessPhone)
        out.centred(*doc.businessPhone);
    out.centred(doc.invoiceNumber);
    if (doc.heading)
        out.centred(*doc.heading);
    if (doc.tax) {
        if (doc.tax->tin)
            out.centred(QStringLiteral("TIN ") + *doc.tax->tin);
        if (doc.tax->vatRegistrationNumber)
            out.centred(QStringLiteral("VAT reg. ") + *doc.tax->vatRegistrationNumber);
    }
    if (doc.customerName)
        out.centred(QStringLiteral("Customer: ") + *doc.customerName);
    out.rule();

    for (const ReceiptLine& line : doc.lines) {
        const QString name = sanitizeForPrint(line.name);
        const QString quantity = QStringLiteral("x ") + line.quantity;
        const QString amount = moneyForPrint(line.total);
        // Example at 32 columns: a 20-character name, "x 2" and a 5-character amount need
        // 20+1+3+1+5 = 30, so they share one line; a longer name takes a line of its own above the
        // quantity and amount.
        if (name.size() + 1 + quantity.size() + 1 + amount.size() <= c) {
            out.twoColumns(name + QChar(' ') + quantity, amount);
        } else {
            out.left(name);
            out.twoColumns(quantity, amount);
        }
    }
    out.rule();

    out.twoColumns(QStringLiteral("Subtotal"), moneyForPrint(doc.subtotal));
    if (isAboveZero(doc.discount))
        out.twoColumns(QStringLiteral("Discount"), QChar('-') + moneyForPrint(doc.discount));
    if (doc.tax) {
        out.twoColumns(QStringLiteral("Taxable amount"), moneyForPrint(doc.tax->base));
        for (const ReceiptTaxRow& row : doc.tax->rows)
            out.twoColumns(row.label, moneyForPrint(row.amount));
        if (isAboveZero(doc.tax->exemptTotal))
            out.twoColumns(QStringLiteral("Exempt items"), moneyForPrint(doc.tax->exemptTotal));
        out.twoColumns(QStringLiteral("Total tax"), moneyForPrint(doc.tax->total));
    }
    out.twoColumns(QStringLiteral("Total"), moneyForPrint(doc.total), true);

    if (doc.balanceOwing) {
        out.twoColumns(QStringLiteral("Balance owing"), moneyForPrint(*doc.balanceOwing), true);
        out.emptyLine();
        out.centred(QStringLiteral("On credit"));
    } else {
        out.emptyLine();
        // An empty payment line falls back to "Paid via" and the bare payment label.
        out.centred(doc.paymentLine.isEmpty() ? QStringLiteral("Paid via ") + doc.paymentLabel : doc.paymentLine);
    }

    out.centred(doc.dateTimeLabel);
    out.emptyLine();
    // Torn paper gets kTearExtraLines more blank lines in place of the cut command.
    if (doc.ending == ReceiptEnding::Tear) {
        for (int i = 0; i < paper::kTearExtraLines; ++i)
            out.emptyLine();
    } else {
        out.append(PrintBlock::cut());
    }
    return out.take();
}

} // namespace vq::receipts
