/*
 * Exercises check, which turns a read sheet table into a Preview of rows with a status, problems,
 * a product payload, duplicate notes and photo matches. It is tested alongside the shop's existing
 * products and the photos picked. The tests build tables with the fixture's table helper and cover
 * heading recognition, whole-file refusals thrown as UserError, per-row sentences, duplicate
 * detection against the shop and earlier rows, and photo matching. They also check skippedRowsCsv,
 * which writes the rows not imported with their reasons, and a large-input run.
 */
#include "ImportCheck.h"
#include "ImportFiles.h"
#include "ImportFixture.h"
#include "CsvReader.h"
#include "UserError.h"

#include <gtest/gtest.h>

namespace vq::import {
namespace {

    using test::table;

    // Runs check with no shop products and no photos and returns the refusal sentence; when check
    // returns normally the marker text is returned, so an expected refusal shows up as a mismatch
    // instead of passing silently.
    QString refusalOf(const SheetTable& t)
    {
        try {
            check(t, {}, {});
        } catch (const UserError& refusal) {
            return refusal.sentence();
        }
        return QStringLiteral("(checked without a refusal)");
    }

    TEST(ImportHeadings, NormaliseAndMatchAliases)
    {
        // Normalising drops a bracketed currency, turns underscores into spaces, lowercases and
        // trims, so spellings of one heading compare equal.
        EXPECT_EQ(normaliseHeading("Selling Price (GHS)"), "selling price");
        EXPECT_EQ(normaliseHeading("selling_price"), "selling price");
        EXPECT_EQ(normaliseHeading(QStringLiteral("  Cost price ( GH₵ ) ")), "cost price");
        // Aliases and camelCase resolve to the same column, while an unknown heading such as
        // Colour resolves to nullopt.
        EXPECT_EQ(columnForHeading("Retail Price (GHS)"), Column::SellingPrice);
        EXPECT_EQ(columnForHeading("sellingPrice"), Column::SellingPrice);
        EXPECT_EQ(columnForHeading("Qty"), Column::OpeningStock);
        EXPECT_EQ(columnForHeading("Bar-code"), Column::Barcode);
        EXPECT_EQ(columnForHeading("Colour"), std::nullopt);
    }

    TEST(ImportHeadings, FileWideRefusals)
    {
        // Blank rows and rows of only spaces count as nothing, so both tables are refused as empty
        // rather than as missing headings.
        EXPECT_EQ(refusalOf(table({})), "That file is empty.");
        EXPECT_EQ(refusalOf(table({ {}, { "", "  " } })), "That file is empty.");
        // "Price" alone is accepted as the selling price, so only Name is reported missing; with
        // Colour alone both required headings are named, joined by "and".
        EXPECT_EQ(refusalOf(table({ { "Product code", "Price" }, { "A1", "5" } })),
            "The first row needs the headings \"Name\". Download the template to see them all.");
        EXPECT_EQ(refusalOf(table({ { "Colour" } })),
            QStringLiteral("The first row needs the headings \"Name\" and \"Selling price (GH₵)\". Download the "
                           "template to see them all."));
        // Rows that hold only blanks under valid headings leave no products, a different refusal
        // from an empty file.
        EXPECT_EQ(refusalOf(table({ { "Name", "Price" }, {}, { " " } })),
            "That file has headings but no products under them.");
        // 2,501 products exceed the 2,000 limit by one more than a thousand; the sentence formats
        // the count with a thousands comma.
        QList<QStringList> big { { "Name", "Price" } };
        for (int i = 0; i < 2501; ++i)
            big << QStringList { QStringLiteral("P%1").arg(i), "1" };
        EXPECT_EQ(refusalOf(table(big)),
            "That file has 2,501 products. Import up to 2,000 at a time: split it into smaller files.");
        // The reader keeps only what a check can use, however long the file.
        EXPECT_EQ(table(big).rows.size(), SheetTable::kKeptRows);
    }

    TEST(ImportHeadings, FirstColumnWinsAndOthersAreListed)
    {
        // Retail Price is the first column that maps to the selling price, so the later Price
        // column is ignored and listed with the unknown Colour, and the price read is the 5 from
        // column 0.
        const Preview preview
            = check(table({ { "Retail Price (GHS)", "Name", "Price", "Colour" }, { "5", "Soap", "9", "red" } }), {}, {});
        EXPECT_EQ(preview.headingsNotRead, (QStringList { "Price", "Colour" }));
        EXPECT_EQ(preview.rows[0].payload->sellingPrice.toString(), "5.00");
    }

    // ---- One row ------------------------------------------------------------------------

    struct RowCase {
        const char* what;
        // Cells left off the end of the row count as empty under the remaining headings.
        QStringList cells; // under the headings below
        QStringList problems;
    };

    // Each RowCase's cells line up with this order: column 1 is the selling price, column 4 units
    // per case, column 6 the barcode.
    const QStringList kHeadings { "Name", "Selling price", "Cost price", "Unit", "Units per case", "Opening stock",
        "Barcode", "SKU", "Category", "VAT exempt", "Low stock alert" };

    class ImportRows : public ::testing::TestWithParam<RowCase> { };
    TEST_P(ImportRows, GiveTheirSentences)
    {
        const RowCase& c = GetParam();
        // A header row plus the single case row must yield exactly one preview row, Ready when no
        // problems are expected and Invalid otherwise.
        const Preview preview = check(table({ kHeadings, c.cells }), {}, {});
        ASSERT_EQ(preview.rows.size(), 1);
        EXPECT_EQ(preview.rows[0].problems, c.problems) << c.what;
        EXPECT_EQ(preview.rows[0].status, c.problems.isEmpty() ? RowStatus::Ready : RowStatus::Invalid) << c.what;
    }
    // Comma handling differs by place: "1,250.00" and "1,000" read as thousands, but "12,50",
    // "3,5" and "1.250,00" are refused as decimal commas. 999999999.99 passes while .995 more is
    // too large. An exponent is refused, and a barcode in exponent form is blamed on Excel. A
    // carton needs units per case, and problems come out in column order.
    INSTANTIATE_TEST_SUITE_P(Import, ImportRows,
        ::testing::Values(RowCase { "plain", { "Soap", "5" }, {} },
            RowCase { "currency and thousands", { "TV", "GH₵ 1,250.00", "ghs1,000" }, {} },
            RowCase { "cedis word and a point first", { "Gari", ".5 cedis" }, {} },
            RowCase { "missing name and price", { "", "", "5" }, { "The name is missing.", "The selling price is missing." } },
            RowCase { "long name", { QString(121, u'a'), "5" }, { "The name is longer than 120 characters." } },
            RowCase { "negative", { "Soap", "-5" }, { "The selling price cannot be below zero." } },
            RowCase { "decimal comma", { "Soap", "12,50" }, { "The selling price \"12,50\" is not a number." } },
            RowCase { "decimal comma, one digit", { "Soap", "5", "3,5" }, { "The cost price \"3,5\" is not a number." } },
            RowCase { "comma after the point", { "Soap", "1.250,00" }, { "The selling price \"1.250,00\" is not a number." } },
            RowCase { "words", { "Soap", "five" }, { "The selling price \"five\" is not a number." } },
            RowCase { "exponent", { "Soap", "1E3" }, { "The selling price \"1E3\" is not a number." } },
            RowCase { "too large", { "Soap", "999999999.995" }, { "The selling price is too large." } },
            RowCase { "largest", { "Soap", "999999999.99" }, {} },
            RowCase { "Pcs. is piece", { "Soap", "5", "", "Pcs." }, {} },
            RowCase { "litres", { "Oil", "5", "", "Liters", "1" }, {} },
            RowCase { "box refused", { "Soap", "5", "", "box" },
                { "The unit \"box\" is not one of: piece, carton, crate, bag, bottle, tin, kg, litre." } },
            RowCase { "carton without units per case", { "Soap", "5", "", "carton" },
                { "A product sold by the carton needs \"Units per case\" (1 if it is not split up)." } },
            RowCase { "units per case zero", { "Soap", "5", "", "carton", "0" },
                { "Units per case \"0\" must be a whole number from 1." } },
            RowCase { "units per case decimal comma", { "Soap", "5", "", "carton", "1,50" },
                { "Units per case \"1,50\" must be a whole number from 1." } },
            RowCase { "units per case with thousands", { "Soap", "5", "", "carton", "1,000" }, {} },
            RowCase { "units per case too many", { "Soap", "5", "", "carton", "100001" },
                { "Units per case \"100001\" must be a whole number from 1." } },
            RowCase { "opening stock", { "Soap", "5", "", "", "", "-1" }, { "The opening stock cannot be below zero." } },
            RowCase { "barcode shortened by Excel", { "Soap", "5", "", "", "", "", "6.00123E+12" },
                { "The barcode \"6.00123E+12\" was shortened by Excel. Format the Barcode column as Text and type it "
                  "again." } },
            RowCase { "long barcode", { "Soap", "5", "", "", "", "", QString(65, u'1') },
                { "The barcode is longer than 64 characters." } },
            RowCase { "long SKU and category", { "Soap", "5", "", "", "", "", "", QString(65, u'S'), QString(81, u'c') },
                { "The SKU is longer than 64 characters.", "The category is longer than 80 characters." } },
            RowCase { "VAT exempt yes", { "Rice", "5", "", "", "", "", "", "", "", "Y" }, {} },
            RowCase { "VAT exempt maybe", { "Rice", "5", "", "", "", "", "", "", "", "maybe" },
                { "\"VAT exempt\" should be yes or no, not \"maybe\"." } },
            RowCase { "low stock alert", { "Rice", "5", "", "", "", "", "", "", "", "", "abc" },
                { "The low stock alert \"abc\" is not a number." } }));

    TEST(ImportRows, PayloadOfAReadyRow)
    {
        // Name and value cells carry spaces and blanks to show trimming, a blank cost read as
        // 0.00, and text turned into the unit, the number and the tax flag.
        const Preview preview = check(
            table({ kHeadings, { " Milo ", "45", "", "crate", "12", "24", "600123", "MILO-1", "Drinks", "yes", "6" } }),
            {}, {});
        const catalogue::ProductInput& in = *preview.rows[0].payload;
        EXPECT_EQ(in.name, "Milo");
        EXPECT_EQ(in.sellingPrice.toString(), "45.00");
        EXPECT_EQ(in.costPrice.toString(), "0.00");
        EXPECT_EQ(in.unit, catalogue::Unit::Crate);
        EXPECT_EQ(in.unitsPerCase, 12);
        EXPECT_EQ(in.quantityInStock->toString(), "24.00");
        EXPECT_EQ(in.lowStockThreshold->toString(), "6.00");
        EXPECT_EQ(in.barcode, "600123");
        EXPECT_EQ(in.sku, "MILO-1");
        EXPECT_EQ(in.category, "Drinks");
        EXPECT_TRUE(in.taxExempt);
    }

    // ---- Duplicates ---------------------------------------------------------------------

    TEST(ImportDuplicates, AgainstTheShopAndEarlierRows)
    {
        // Each ExistingProduct lists name, barcode and SKU; Omo has no barcode, so only its SKU
        // can clash.
        const QList<ExistingProduct> shop { { "Milo 400g", "6001234567890", "MILO-1" }, { "Omo 1kg", "", "OMO" } };
        // The barcode is matched after trimming and SKU and name ignore case. A clash with the
        // shop makes the row Duplicate, while a clash with an earlier row of the file is a problem
        // that makes it Invalid. File row numbers count the heading as row 1, so Sugar at index 3
        // is row 5.
        const Preview preview = check(table({ { "Name", "Price", "Barcode", "SKU" },
                                          { "Chocolate drink", "5", " 6001234567890 ", "" }, // barcode, other name
                                          { "Soap", "5", "", "omo" },
                                          { "MILO 400G", "5", "", "" },
                                          { "Sugar", "5", "111", "S-1" },
                                          { "Sugar 2", "5", "", "s-1" },
                                          { "sugar", "5", "", "" },
                                          { "Salt", "5", "111", "" },
                                          { "Salt", "5", "", "" } }),
            shop, {});
        ASSERT_EQ(preview.rows.size(), 8);
        EXPECT_EQ(preview.rows[0].status, RowStatus::Duplicate);
        EXPECT_EQ(preview.rows[0].duplicateOf, "Same barcode as \"Milo 400g\"");
        EXPECT_EQ(preview.rows[1].duplicateOf, "Same SKU as \"Omo 1kg\"");
        EXPECT_EQ(preview.rows[2].duplicateOf, "Same name as \"Milo 400g\"");
        EXPECT_EQ(preview.rows[3].status, RowStatus::Ready);
        EXPECT_EQ(preview.rows[4].problems, QStringList { "Same SKU as row 5 of this file." });
        EXPECT_EQ(preview.rows[5].problems, QStringList { "Same name as row 5 of this file." });
        EXPECT_EQ(preview.rows[6].problems, QStringList { "Same barcode as row 5 of this file." });
        // A row with a clash registers nothing: the second Salt is new.
        EXPECT_EQ(preview.rows[7].status, RowStatus::Ready);
        // Ready rows are Sugar and the second Salt; duplicates are the three shop clashes, and
        // invalid the three in-file clashes.
        EXPECT_EQ(preview.ready, 2);
        EXPECT_EQ(preview.duplicates, 3);
        EXPECT_EQ(preview.invalid, 3);
    }

    // ---- Photos -------------------------------------------------------------------------

    TEST(ImportPhotos, MatchedByCellThenByCodesAndName)
    {
        const QList<PickedPhoto> photos { { "/p/MILO.JPG", "MILO.JPG" }, { "/p/6001.png", "6001.png" },
            { "/p/sku-9.webp", "sku-9.webp" }, { "/p/Sugar.jpeg", "Sugar.jpeg" }, { "/p/extra.png", "extra.png" } };
        // Matching compares without case and, when the cell lacks an extension or the extensions
        // differ, by base name alone. With no cell, the barcode is tried before the SKU and then
        // the name. One photo can serve several rows.
        const Preview preview = check(table({ { "Name", "Price", "Barcode", "SKU", "Photo" },
                                          { "Milo", "5", "", "", "milo.jpg" }, // whole name, any case
                                          { "Tea", "5", "", "", "milo" }, // name without extension
                                          { "Cocoa", "5", "", "", "milo.png" }, // both without extension
                                          { "Rice", "5", "6001", "R-1", "" }, // barcode first
                                          { "Oil", "5", "", "SKU-9", "" },
                                          { "sugar", "5", "", "", "" },
                                          { "Salt", "5", "", "", "salt.jpg" } }),
            {}, photos);
        auto photoOf = [&](int i) { return preview.rows[i].photo ? preview.rows[i].photo->fileName : QString(); };
        EXPECT_EQ(photoOf(0), "MILO.JPG");
        EXPECT_EQ(photoOf(1), "MILO.JPG");
        EXPECT_EQ(photoOf(2), "MILO.JPG");
        EXPECT_EQ(photoOf(3), "6001.png");
        EXPECT_EQ(photoOf(4), "sku-9.webp");
        EXPECT_EQ(photoOf(5), "Sugar.jpeg");
        EXPECT_EQ(photoOf(6), "");
        // A named photo that was not picked only adds a note, and the row stays Ready without a
        // photo.
        EXPECT_EQ(preview.rows[6].photoNote,
            "Photo \"salt.jpg\" was not among the photos you picked, so it is added without one.");
        EXPECT_EQ(preview.rows[6].status, RowStatus::Ready);
        // Only a photo no row matched is reported unused; MILO.JPG, used three times, is not.
        ASSERT_EQ(preview.unusedPhotos.size(), 1);
        EXPECT_EQ(preview.unusedPhotos[0].fileName, "extra.png");
    }

    // ---- The skipped rows ---------------------------------------------------------------

    TEST(ImportSkipped, RowsWithTheirReasonThroughTheGuardedWriter)
    {
        // File rows run from 2 (Soap) to 5 (Rice); the Milo row clashes with the shop's Milo, and
        // the heading row has a blank heading.
        const Preview preview = check(table({ { "Name", "Price", "", "Note" },
                                          { "Soap", "5" },
                                          { "=HYPERLINK(\"x\")", "five", "", "a, b" },
                                          { "Milo", "5" },
                                          { "Rice", "7" } }),
            { { "Milo", "", "" } }, {});
        // Row 5 is passed as one that failed to save, so Rice appears with a save reason even
        // though it checked Ready; Soap, Ready and not listed, is left out.
        const QByteArray csv = skippedRowsCsv(preview, { 5 });
        // The output starts with the UTF-8 byte order mark.
        EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = csv::parseBytes(csv);
        ASSERT_EQ(rows.size(), 4);
        // A reason column is added to the headings, short rows are padded to the heading width,
        // and a cell with a comma survives parsing.
        EXPECT_EQ(rows[0], (QStringList { "Name", "Price", "", "Note", "Why it was skipped" }));
        // A cell starting with "=" gets a leading apostrophe so a spreadsheet shows it as text
        // instead of running it.
        EXPECT_EQ(rows[1],
            (QStringList { "'=HYPERLINK(\"x\")", "five", "", "a, b", "The selling price \"five\" is not a number." }));
        EXPECT_EQ(rows[2], (QStringList { "Milo", "5", "", "", "Already in your shop: Same name as \"Milo\"" }));
        EXPECT_EQ(rows[3], (QStringList { "Rice", "7", "", "", "Could not be saved. Try again." }));
    }

    // ---- Bounded work -------------------------------------------------------------------

    TEST(ImportCheckSize, TwoThousandRowsAgainstFiftyThousandProducts)
    {
        QList<ExistingProduct> shop;
        // Shop barcodes are "20" plus an 11-digit zero-padded index, so product 7 has
        // 2000000000007.
        for (int i = 0; i < 50000; ++i)
            shop.append({ QStringLiteral("Product %1").arg(i), QStringLiteral("20%1").arg(i, 11, 10, QChar(u'0')),
                QStringLiteral("SKU-%1").arg(i) });
        QList<QStringList> rows { { "Name", "Price", "Barcode" } };
        // Odd rows reuse the barcode of shop product i, even rows have none, giving 1000
        // duplicates and 1000 ready rows.
        for (int i = 0; i < 2000; ++i)
            rows << QStringList { QStringLiteral("New %1").arg(i), "5", i % 2 ? QStringLiteral("20%1").arg(i, 11, 10, QChar(u'0')) : QString() };
        const Preview preview = check(table(rows), shop, {});
        EXPECT_EQ(preview.ready, 1000);
        EXPECT_EQ(preview.duplicates, 1000);
    }

} // namespace
} // namespace vq::import
