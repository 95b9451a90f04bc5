/*
 * Builds the three files the import page offers: the two-sheet Excel template through
 * libxlsxwriter, the same Products sheet as CSV, and a CSV of the rows an import skipped. Both
 * templates take their headings from columns() and their rows from examples(), so the column order
 * of columns(), Example and guide() must stay the same. Every CSV goes through withBom, and a
 * workbook that cannot be started or closed becomes a vq::UserError with one folder sentence.
 */
#include "ImportFiles.h"

#include "CsvWriter.h"
#include "UserError.h"

#include <QDebug>

#include <xlsxwriter.h>

namespace vq::import {

namespace {

    constexpr char kBom[] = "\xEF\xBB\xBF";
    // Used in the first example row and in the Photo line of the guide, so both show the same file
    // name.
    const QString kPhotoExample = QStringLiteral("milo-400g.jpg");

    // One example row; amounts are texts here and numbers in the workbook.
    struct Example {
        // Twelve fields in columns() order; cells() must keep that order, because
        // writeExcelTemplate picks number, text or barcode formatting from each cell's index in
        // columns().
        QString name, sellingPrice, costPrice, category, unit, unitsPerCase, openingStock, lowStock, barcode, sku,
            vatExempt, photo;
        QStringList cells() const
        {
            return { name, sellingPrice, costPrice, category, unit, unitsPerCase, openingStock, lowStock, barcode, sku,
                vatExempt, photo };
        }
    };

    QList<Example> examples()
    {
        // Empty strings are blank cells: the Excel template leaves them unwritten and the CSV
        // keeps them as empty fields.
        return {
            { QStringLiteral("Milo 400g tin"), "45.00", "38.50", "Beverages", "piece", "", "24", "6", "6001234567890",
                "", "no", kPhotoExample },
            { QStringLiteral("Royal Aroma rice 25kg bag"), "650.00", "590.00", "Grains", "bag", "1", "10", "3", "", "",
                "yes", "" },
        };
    }

    QStringList headings()
    {
        QStringList out;
        for (const ColumnInfo& info : columns())
            out << info.heading;
        return out;
    }

    struct Guide {
        QString needed;
        QString what;
    };

    // One entry per column in columns() order: writeExcelTemplate pairs entry i with heading i, so
    // adding or moving a column needs the same change here.
    QList<Guide> guide()
    {
        return {
            { "Yes", "The name the till and receipts show, up to 120 characters." },
            { "Yes", "What a customer pays, for example 45 or 45.00." },
            { "No", "What you pay for it. Left blank it is 0, but profit reports need it." },
            { "No", "Any group name. A new one is made if you do not have it yet." },
            { "No", QStringLiteral("One of: %1. Left blank it is piece.").arg(unitList()) },
            { "If not piece", "How many pieces the unit holds, or 1 if it is sold whole." },
            { "No", "How many you have now. Saved as \"Opening stock\" in Stock movements." },
            { "No", "Warn me when stock falls to this number." },
            { "No",
                "The number on the pack. Left blank, one is made for you. Format the column as Text so Excel keeps "
                "every digit." },
            { "No", "Your own code. Left blank, one is made for you." },
            { "No", "yes for goods with no VAT (such as rice), otherwise no." },
            { "No",
                QStringLiteral("The file name of the product's photo, for example %1. Pick the photos on the import "
                               "screen.")
                    .arg(kPhotoExample) },
        };
    }

    QString maxProductsNote()
    {
        return QStringLiteral(
            "Up to 2,000 products a file. A product your shop already has (same barcode, SKU or name) is skipped.");
    }

    // Only the two price columns become workbook numbers; stock, units per case and the other
    // figures are written as strings. `index` must be below the column count, since at() is used.
    bool isAmountColumn(qsizetype index)
    {
        const Column c = columns().at(index).column;
        return c == Column::SellingPrice || c == Column::CostPrice;
    }

    QByteArray withBom(const QList<QStringList>& rows)
    {
        return QByteArray(kBom) + csv::bytes(rows);
    }

} // namespace

void writeExcelTemplate(const QString& path)
{
    // A null workbook means libxlsxwriter could not start a file at `path`; the person gets the
    // folder sentence.
    lxw_workbook* workbook = workbook_new(path.toLocal8Bit().constData());
    if (!workbook)
        throw UserError(QStringLiteral("The template could not be saved there. Choose another folder."));
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format* amount = workbook_add_format(workbook);
    format_set_num_format_index(amount, 4); // #,##0.00
    // Barcodes stay text, so Excel keeps every digit when the person types over them.
    lxw_format* text = workbook_add_format(workbook);
    format_set_num_format_index(text, 49);

    // Row 0 holds the bold headings; example r goes on sheet row r + 1.
    lxw_worksheet* products = workbook_add_worksheet(workbook, "Products");
    const QStringList heads = headings();
    for (qsizetype c = 0; c < heads.size(); ++c)
        worksheet_write_string(products, 0, lxw_col_t(c), heads[c].toUtf8().constData(), bold);
    worksheet_set_column(products, 0, 0, 28, nullptr);
    worksheet_set_column(products, 1, lxw_col_t(heads.size() - 1), 16, nullptr);
    const QList<Example> rows = examples();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QStringList cells = rows[r].cells();
        for (qsizetype c = 0; c < cells.size(); ++c) {
            // A skipped blank leaves the cell empty instead of holding an empty string.
            if (cells[c].isEmpty())
                continue;
            const auto row = lxw_row_t(r + 1);
            // "45.00" is written as the number 45 and shown with the two-decimal amount format.
            if (isAmountColumn(c))
                worksheet_write_number(products, row, lxw_col_t(c), cells[c].toDouble(), amount);
            else
                worksheet_write_string(products, row, lxw_col_t(c), cells[c].toUtf8().constData(),
                    columns().at(c).column == Column::Barcode ? text : nullptr);
        }
    }

    lxw_worksheet* help = workbook_add_worksheet(workbook, "How to fill it in");
    worksheet_set_column(help, 0, 1, 20, nullptr);
    worksheet_set_column(help, 2, 2, 90, nullptr);
    worksheet_write_string(help, 0, 0, "Column", bold);
    worksheet_write_string(help, 0, 1, "Needed?", bold);
    worksheet_write_string(help, 0, 2, "What to put", bold);
    // Help row i + 1 shows heading i next to guide entry i.
    const QList<Guide> lines = guide();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto row = lxw_row_t(i + 1);
        worksheet_write_string(help, row, 0, heads[i].toUtf8().constData(), nullptr);
        worksheet_write_string(help, row, 1, lines[i].needed.toUtf8().constData(), nullptr);
        worksheet_write_string(help, row, 2, lines[i].what.toUtf8().constData(), nullptr);
    }
    // One blank row is left after the guide: twelve entries fill rows 1 to 12, and the two notes
    // go on rows 14 and 15.
    const auto after = lxw_row_t(lines.size() + 2);
    worksheet_write_string(help, after, 0, "Delete the two example rows before you import.", nullptr);
    worksheet_write_string(help, after + 1, 0, maxProductsNote().toUtf8().constData(), nullptr);

    // The file is written at close, so write errors show up here; they are logged and given the
    // same sentence as a failed start.
    const lxw_error result = workbook_close(workbook);
    if (result != LXW_NO_ERROR) {
        qWarning().noquote() << "Could not write the Excel template:" << lxw_strerror(result);
        throw UserError(QStringLiteral("The template could not be saved there. Choose another folder."));
    }
}

QByteArray csvTemplate()
{
    // The header line, then both example rows as text, so amounts stay as typed, such as "45.00".
    QList<QStringList> rows { headings() };
    for (const Example& example : examples())
        rows << example.cells();
    return withBom(rows);
}

QByteArray skippedRowsCsv(const Preview& preview, const QSet<int>& failedRows)
{
    QList<qsizetype> skipped;
    // width starts at the header's width and grows to the widest skipped row, so every line of the
    // CSV gets the same number of fields.
    int width = preview.header.width();
    for (qsizetype i = 0; i < preview.rows.size(); ++i) {
        const PreviewRow& row = preview.rows[i];
        // Skipped means the check did not mark the row ready, or it was ready but its row number
        // is in failedRows, the products that could not be saved.
        if (row.status != RowStatus::Ready || failedRows.contains(row.rowNumber)) {
            skipped << i;
            // productRows[i] is the sheet row behind rows[i], so one index serves both lists.
            width = std::max(width, preview.productRows[i].width());
        }
    }
    // Cells are taken by 1-based column number up to width: with width 14 and a 12-cell header,
    // every line has 14 fields and then the reason.
    auto dense = [width](const SheetRow& row) {
        QStringList cells;
        cells.reserve(width + 1);
        for (int c = 1; c <= width; ++c)
            cells << row.cell(c);
        return cells;
    };
    QList<QStringList> rows;
    rows << dense(preview.header) + QStringList { QStringLiteral("Why it was skipped") };
    for (const qsizetype i : std::as_const(skipped)) {
        const PreviewRow& row = preview.rows[i];
        QString why;
        // A duplicate names its match and an invalid row joins its problem sentences with spaces;
        // the last branch is a ready row that failed to save.
        if (row.status == RowStatus::Duplicate)
            why = QStringLiteral("Already in your shop: %1").arg(row.duplicateOf);
        else if (row.status == RowStatus::Invalid)
            why = row.problems.join(u' ');
        else
            why = QStringLiteral("Could not be saved. Try again.");
        rows << dense(preview.productRows[i]) + QStringList { why };
    }
    return withBom(rows);
}

} // namespace vq::import
