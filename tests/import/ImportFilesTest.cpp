/*
 * Checks the import reader against real files: workbooks and CSVs written by openpyxl,
 * libxlsxwriter, Python's csv module and the app's own template writers are read with readFileAt
 * or readFile into a SheetTable, and that table is then passed to check to get a Preview. A second
 * group builds malformed .xlsx packages part by part and asserts the exact sentence of the
 * UserError each one raises, along with refusals by file kind and size. The last test resets and
 * reads this process's peak memory around reading two highly compressible packages. Every test
 * writes only into the fixture's own temporary directory.
 */
#include "ImportCheck.h"
#include "ImportFiles.h"
#include "ImportFixture.h"
#include "SheetReader.h"
#include "UserError.h"
#include "XlsxReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <gtest/gtest.h>

namespace vq::import {
namespace {

    using test::python;

    // Several cases below expect this sentence verbatim, so it has to match the reader's wording
    // for any workbook whose contents cannot be parsed.
    const QString kUnreadable = QStringLiteral("That file could not be read. Save it again and try again.");

    // Runs a read and returns the sentence of the UserError it throws. An EXPECT_EQ against an
    // expected sentence therefore fails with a readable value rather than an escaping exception.
    // Exceptions of any other type are not caught here and reach gtest.
    QString refusalOf(const std::function<void()>& read)
    {
        try {
            read();
        } catch (const UserError& refusal) {
            return refusal.sentence();
        }
        // A marker the reader never produces, so a comparison with a real refusal fails when
        // nothing was thrown.
        return QStringLiteral("(read without a refusal)");
    }

    QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        // A failed open is recorded as a test failure, but readAll still runs and returns an empty
        // array.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // Peak memory of this process since the last reset, in kB (Linux).
    qint64 peakKb()
    {
        // The line reads like "VmHWM:   12345 kB". Dropping the six-character label, trimming, and
        // taking the first space-separated field gives 12345. If the file or the line is missing,
        // the result is -1.
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return -1;
    }
    void resetPeak()
    {
        // On Linux, writing 5 to clear_refs resets the peak resident size, so VmHWM afterwards
        // counts only memory touched from then on.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

    // QTemporaryDir creates a fresh directory for each test and removes it on destruction; path
    // only joins a file name onto it.
    class ImportFiles : public ::testing::Test {
    protected:
        QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
        QTemporaryDir m_dir;
    };

    // ---- Workbooks written by other programs ---------------------------------------------

    TEST_F(ImportFiles, ReadsAnOpenpyxlWorkbookByItsProductsSheet)
    {
        // The first sheet is a notes sheet and the product sheet's title has surrounding spaces.
        // Row 3 is appended empty, and AA5 puts a single cell far to the right in row 5.
        python(QString::fromUtf8(R"py(
import sys, openpyxl
wb = openpyxl.Workbook()
notes = wb.active
notes.title = "Notes"
notes["A1"] = "Read me first"
ws = wb.create_sheet(" Products ")
ws.append(["Product Name", "Retail Price (GHS)", "Qty", "Barcode", "Unit", "Units per case", "VAT exempt"])
ws.append(["Milo 400g", 45.5, 24, "6001234567890", "Pcs.", None, True])
ws.append([])
ws.append(["Rice 25kg", 650, 10, "6009876543210", "bag", 1, False])
ws["AA5"] = "far"
wb.save(sys.argv[1])
)py"),
            { path("openpyxl.xlsx") });
        const SheetTable table = readFileAt(path("openpyxl.xlsx"));
        // Four rows: the heading row plus sheet rows 2, 4 and 5. The empty sheet row 3 is left
        // out, but the rows after it keep their sheet numbers.
        ASSERT_EQ(table.rows.size(), 4);
        EXPECT_EQ(table.rows[1].number, 2);
        EXPECT_EQ(table.rows[1].cell(1), "Milo 400g");
        EXPECT_EQ(table.rows[1].cell(2), "45.5");
        EXPECT_EQ(table.rows[1].cell(4), "6001234567890");
        // A boolean cell comes back as the text TRUE or FALSE, not as 1 or 0.
        EXPECT_EQ(table.rows[1].cell(7), "TRUE");
        EXPECT_EQ(table.rows[2].number, 4); // the blank row keeps its place
        EXPECT_EQ(table.rows[2].cell(7), "FALSE");
        EXPECT_EQ(table.rows[3].number, 5);
        // Column AA is 27: A to Z are 1 to 26, then AA follows.
        EXPECT_EQ(table.rows[3].cell(27), "far");

        // The heading row is taken as headings and not as a product, so the Preview has three rows
        // for the table's four.
        const Preview preview = check(table, {}, {});
        ASSERT_EQ(preview.rows.size(), 3);
        EXPECT_EQ(preview.rows[0].status, RowStatus::Ready);
        // 45.5 is shown with two decimals, the unit text "Pcs." maps to Piece, and True in the VAT
        // exempt column sets taxExempt.
        EXPECT_EQ(preview.rows[0].payload->sellingPrice.toString(), "45.50");
        EXPECT_EQ(preview.rows[0].payload->unit, catalogue::Unit::Piece);
        EXPECT_TRUE(preview.rows[0].payload->taxExempt);
        EXPECT_EQ(preview.rows[1].status, RowStatus::Ready);
        EXPECT_EQ(preview.rows[1].payload->unitsPerCase, 1);
        // Sheet row 5 holds only the far cell, so both required fields are reported, in this
        // order.
        EXPECT_EQ(preview.rows[2].problems,
            (QStringList { "The name is missing.", "The selling price is missing." }));
    }

    TEST_F(ImportFiles, ReadsALibxlsxwriterWorkbook)
    {
        // libxlsxwriter takes a narrow file name and uses zero-based rows and columns. Its (1, 0)
        // is rows[1].cell(1) when read back.
        const QByteArray file = path("lxw.xlsx").toLocal8Bit();
        lxw_workbook* workbook = workbook_new(file.constData());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Stock list");
        worksheet_write_string(sheet, 0, 0, "Name", nullptr);
        worksheet_write_string(sheet, 0, 1, "Selling price (GH₵)", nullptr);
        worksheet_write_string(sheet, 0, 2, "Category", nullptr);
        // Characters that must be escaped in XML, and non-ASCII text in the next rows, must come
        // back unchanged.
        worksheet_write_string(sheet, 1, 0, "Tom & Jerry <b> \"tin\"", nullptr);
        worksheet_write_number(sheet, 1, 1, 12.5, nullptr);
        worksheet_write_string(sheet, 2, 0, "Ɔkyeame soap ₵", nullptr);
        worksheet_write_number(sheet, 2, 1, 1250, nullptr);
        worksheet_write_string(sheet, 2, 2, "Soaps", nullptr);
        // The boolean at zero-based (3, 5) is read back as rows[3].cell(6).
        worksheet_write_boolean(sheet, 3, 5, 1, nullptr);
        // workbook_close is the call that writes the file; before it returns, nothing is there to
        // read.
        ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

        const SheetTable table = readFileAt(path("lxw.xlsx"));
        ASSERT_EQ(table.rows.size(), 4);
        EXPECT_EQ(table.rows[1].cell(1), "Tom & Jerry <b> \"tin\"");
        EXPECT_EQ(table.rows[1].cell(2), "12.5");
        EXPECT_EQ(table.rows[2].cell(1), QStringLiteral("Ɔkyeame soap ₵"));
        EXPECT_EQ(table.rows[2].cell(3), "Soaps");
        EXPECT_EQ(table.rows[3].cell(6), "TRUE");
    }

    // ---- Our templates -------------------------------------------------------------------

    TEST_F(ImportFiles, ExcelTemplateOpensInOpenpyxlAndReadsBackReady)
    {
        writeExcelTemplate(path("template.xlsx"));
        // openpyxl reopens the template and prints JSON: the sheet names, every sheet's cell
        // values row by row, whether Products!A1 is bold, and the number format of B2.
        const QByteArray json = python(QString::fromUtf8(R"py(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames}
for ws in wb.worksheets:
    out[ws.title] = [[c for c in row] for row in ws.iter_rows(values_only=True)]
out["bold"] = wb["Products"]["A1"].font.b
out["amountFormat"] = wb["Products"]["B2"].number_format
print(json.dumps(out))
)py"),
            { path("template.xlsx") });
        const QJsonObject opened = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(opened.value("sheets").toArray(), (QJsonArray { "Products", "How to fill it in" }));
        const QJsonArray products = opened.value("Products").toArray();
        // The heading row plus two example rows, with twelve headings across.
        ASSERT_EQ(products.size(), 3);
        EXPECT_EQ(products[0].toArray().at(1).toString(), QStringLiteral("Selling price (GH₵)"));
        EXPECT_EQ(products[0].toArray().size(), 12);
        EXPECT_EQ(products[1].toArray().at(1).toDouble(), 45.0);
        EXPECT_EQ(products[1].toArray().at(2).toDouble(), 38.5);
        // The barcode is stored as text, so all thirteen digits survive instead of becoming a
        // float.
        EXPECT_EQ(products[1].toArray().at(8).toString(), "6001234567890"); // text, every digit kept
        EXPECT_EQ(products[2].toArray().at(4).toString(), "bag");
        EXPECT_TRUE(opened.value("bold").toBool());
        EXPECT_EQ(opened.value("amountFormat").toString(), "#,##0.00");
        const QJsonArray help = opened.value("How to fill it in").toArray();
        // Sixteen rows on the help sheet. Its first row holds the column headings, and the
        // explanation of each field sits in the third column.
        ASSERT_EQ(help.size(), 16);
        EXPECT_EQ(help[0].toArray().at(2).toString(), "What to put");
        EXPECT_EQ(help[5].toArray().at(2).toString(),
            "One of: piece, carton, crate, bag, bottle, tin, kg, litre. Left blank it is piece.");
        EXPECT_EQ(help[15].toArray().at(0).toString(),
            "Up to 2,000 products a file. A product your shop already has (same barcode, SKU or name) is skipped.");

        // Read back through the app's own reader, both example rows must come out ready and every
        // heading must be recognised.
        const Preview preview = check(readFileAt(path("template.xlsx")), {}, {});
        ASSERT_EQ(preview.ready, 2);
        EXPECT_TRUE(preview.headingsNotRead.isEmpty());
        EXPECT_EQ(preview.rows[0].payload->costPrice.toString(), "38.50");
        EXPECT_EQ(preview.rows[1].payload->unit, catalogue::Unit::Bag);
        EXPECT_EQ(preview.rows[1].payload->quantityInStock->toString(), "10.00");
    }

    TEST_F(ImportFiles, CsvTemplateHasBomAndReadsBackReady)
    {
        // The template starts with a byte-order mark before the headings and ends each line with
        // CRLF.
        const QByteArray bytes = csvTemplate();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFName,Selling price (GH\xE2\x82\xB5)"));
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // readFile takes a file name and the bytes; the .csv extension of the name selects the CSV
        // reader.
        const Preview preview = check(readFile(QStringLiteral("vendorquill-products.csv"), bytes), {}, {});
        EXPECT_EQ(preview.ready, 2);
        EXPECT_EQ(preview.rows[0].payload->barcode, "6001234567890");
    }

    // ---- CSV from Python's csv module ----------------------------------------------------

    TEST_F(ImportFiles, SemicolonCsvWithQuotedSeparators)
    {
        // The rows are written with a semicolon delimiter and a utf-8-sig byte-order mark. The csv
        // module quotes the fields that contain a semicolon, a quote or a newline.
        python(QString::fromUtf8(R"py(
import sys, csv
with open(sys.argv[1], "w", newline="", encoding="utf-8-sig") as f:
    w = csv.writer(f, delimiter=";")
    w.writerow(["Name", "Price", "Category"])
    w.writerow(["Rice; long grain", "45.00", "Grains; dry"])
    w.writerow(['Tin "Milo"\nlarge', "12,50", ""])
    w.writerow(["Sugar", "1.250,00", ""])
    w.writerow(["Oil", "1,250", ""])
)py"),
            { path("semicolons.csv") });
        const SheetTable table = readFileAt(path("semicolons.csv"));
        ASSERT_EQ(table.rows.size(), 5);
        EXPECT_EQ(table.rows[1].cell(1), "Rice; long grain");
        EXPECT_EQ(table.rows[1].cell(3), "Grains; dry");
        // A doubled quote and a newline inside a quoted field come back as one cell holding a
        // literal quote and a line break.
        EXPECT_EQ(table.rows[2].cell(1), "Tin \"Milo\"\nlarge");

        const Preview preview = check(table, {}, {});
        EXPECT_EQ(preview.rows[0].status, RowStatus::Ready);
        EXPECT_EQ(preview.rows[0].payload->category, "Grains; dry");
        // A decimal comma would read a hundred times too large; it is refused instead.
        EXPECT_EQ(preview.rows[1].problems, QStringList { "The selling price \"12,50\" is not a number." });
        EXPECT_EQ(preview.rows[2].problems, QStringList { "The selling price \"1.250,00\" is not a number." });
        // "1,250" is accepted as one thousand two hundred and fifty, with the comma read as a
        // thousands separator. "12,50" and "1.250,00" are refused instead.
        EXPECT_EQ(preview.rows[3].payload->sellingPrice.toString(), "1250.00");
    }

    // ---- Refusals ------------------------------------------------------------------------

    // Writes an .xlsx from the parts given as a JSON object {name: text}.
    QString makeWorkbook(const QString& file, const QJsonObject& parts)
    {
        python(QString::fromUtf8(R"py(
import sys, json, zipfile
parts = json.loads(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
)py"),
            { file, QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact)) });
        return file;
    }

    // A workbook part listing one sheet under relationship rId1. kRels points rId1 at
    // worksheets/sheet1.xml; together they are just enough for the reader to locate a sheet.
    const char* kWorkbook = R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    const char* kRels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

    QString sheet(const char* rows)
    {
        // Wraps the given row XML in a worksheet and sheetData element in the spreadsheet
        // namespace.
        return QString::fromUtf8(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>%1</sheetData></worksheet>)")
            .arg(QString::fromUtf8(rows));
    }

    // One malformed package: what labels a failure, parts become the zip entries, and sentence is
    // the refusal expected.
    struct BrokenCase {
        const char* what;
        QJsonObject parts;
        QString sentence;
    };

    TEST_F(ImportFiles, BrokenWorkbooksGiveTheirSentence)
    {
        // A valid first row holding one inline-string cell, used as the sound start of the
        // truncated sheet in the last case.
        const QString header = QString::fromUtf8(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Name</t></is></c></row>)");
        // "sheet part missing" names sheet1.xml but leaves it out of the zip, and it gets the same
        // sentence as a workbook with no sheets at all. Shared string index 1 points past a table
        // that has only index 0. XFE is one column after XFD, the 16384th. Row 1048577 is one
        // after the last sheet row.
        const QList<BrokenCase> cases {
            { "no workbook part", { { "a.txt", "hello" } },
                "That file is not an Excel workbook. Save it from Excel as .xlsx and try again." },
            { "no sheets", { { "xl/workbook.xml", "<workbook><sheets/></workbook>" }, { "xl/_rels/workbook.xml.rels", kRels } },
                "That workbook has no sheet to read." },
            { "sheet part missing", { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRels } },
                "That workbook has no sheet to read." },
            { "a DTD with entities",
                { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRels },
                    { "xl/worksheets/sheet1.xml",
                        R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]><worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&b;</t></is></c></row></sheetData></worksheet>)" } },
                kUnreadable },
            { "shared string past the end",
                { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRels },
                    { "xl/sharedStrings.xml", "<sst><si><t>Name</t></si></sst>" },
                    { "xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="A1" t="s"><v>1</v></c></row>)") } },
                kUnreadable },
            { "negative shared string",
                { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRels },
                    { "xl/sharedStrings.xml", "<sst><si><t>Name</t></si></sst>" },
                    { "xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="A1" t="s"><v>-1</v></c></row>)") } },
                kUnreadable },
            { "column past XFD",
                { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRels },
                    { "xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)") } },
                kUnreadable },
            { "row past the last",
                { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRels },
                    { "xl/worksheets/sheet1.xml", sheet(R"(<row r="1048577"><c r="A1"><v>1</v></c></row>)") } },
                kUnreadable },
            { "broken XML",
                { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRels },
                    { "xl/worksheets/sheet1.xml", header + "<row r=\"2\"><c" } },
                kUnreadable },
        };
        // Numbering the files keeps every case in its own file.
        int n = 0;
        for (const BrokenCase& c : cases) {
            const QString file = makeWorkbook(path("broken") + QString::number(n++) + ".xlsx", c.parts);
            // Streaming c.what names the failing case in the gtest message.
            EXPECT_EQ(refusalOf([&] { readFileAt(file); }), c.sentence) << c.what;
        }
    }

    TEST_F(ImportFiles, FileKindsAndSizes)
    {
        // A .xls name is refused whatever the bytes are, and any other extension gets the
        // choose-a-file sentence.
        EXPECT_EQ(refusalOf([] { readFile("list.xls", "anything"); }),
            "That is an old Excel file (.xls). Open it in Excel and save it as .xlsx, then try again.");
        EXPECT_EQ(refusalOf([] { readFile("list.pdf", "anything"); }), "Choose an Excel file (.xlsx) or a CSV file (.csv).");
        // The upper-case XLSX still reaches the workbook reader, whose refusal is for bytes that
        // are not a zip.
        EXPECT_EQ(refusalOf([] { readFile("list.XLSX", "not a zip at all"); }),
            "That file could not be opened. Save it again from Excel as .xlsx and try again.");
        // One byte over kMaxFileBytes is refused, while exactly kMaxFileBytes reads without a
        // throw, so the limit includes the cap itself.
        EXPECT_EQ(refusalOf([] { readFile("big.csv", QByteArray(kMaxFileBytes + 1, 'a')); }),
            "That file is over 5 MB. Split the list into smaller files.");
        EXPECT_NO_THROW(readFile("edge.csv", QByteArray(kMaxFileBytes, 'a')));
    }

    // A 5 MB file that inflates past every cap is turned away with little memory: a run of
    // spaces (one endless token), and a flood of tiny elements (past the part's cap).
    TEST_F(ImportFiles, DeflateBombsAreRefusedWithBoundedMemory)
    {
        // bomb writes the workbook and rels parts from arguments 3 and 4, then streams the sheet
        // as head, 80 blocks and tail. Each block is the chunk repeated to 1 MiB: 1048576 spaces,
        // or 262144 copies of "<x/>", giving 80 MiB inflated. force_zip64 is passed because the
        // size is not known when the entry is opened.
        python(QString::fromUtf8(R"py(
import sys, zipfile
def bomb(path, head, chunk, times, tail):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("xl/workbook.xml", sys.argv[3])
        z.writestr("xl/_rels/workbook.xml.rels", sys.argv[4])
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
            f.write(head)
            block = chunk * (1048576 // len(chunk))
            for _ in range(times):
                f.write(block)
            f.write(tail)
bomb(sys.argv[1], b"<worksheet><sheetData><row r='1'><c r='A1'><v>", b" ", 80, b"</v></c></row></sheetData></worksheet>")
bomb(sys.argv[2], b"<worksheet><sheetData>", b"<x/>", 80, b"</sheetData></worksheet>")
)py"),
            { path("spaces.xlsx"), path("elements.xlsx"), QString::fromUtf8(kWorkbook), QString::fromUtf8(kRels) });
        for (const char* name : { "spaces.xlsx", "elements.xlsx" }) {
            const QByteArray bytes = fileBytes(path(name));
            // The package must be under the byte cap, so the size check cannot be what refuses it.
            ASSERT_LT(bytes.size(), kMaxFileBytes) << name;
            // The peak is reset first, so before holds current use and the difference measures
            // only this read.
            resetPeak();
            const qint64 before = peakKb();
            EXPECT_EQ(refusalOf([&] { readFile(QString::fromLatin1(name), bytes); }), kUnreadable) << name;
            const qint64 grew = peakKb() - before;
            // 48 * 1024 kB is 48 MiB, below the 80 MiB the sheet inflates to, so the reader cannot
            // have held the whole inflated part at once.
            EXPECT_LT(grew, 48 * 1024) << name << " took " << grew << " kB";
        }
    }

} // namespace
} // namespace vq::import
