/*
 * Tests the CSV writer and reader. The writer must guard cells that start like formulas, quote
 * cells holding a separator, quote or line break, and end every row with CRLF. The reader must
 * handle line ends, quotes, a leading byte order mark, a semicolon separator and empty input, and
 * a last test reads the writer's output back.
 */
#include "CsvReader.h"
#include "CsvWriter.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace vq::csv {
namespace {

    // ---- Writing ----------------------------------------------------------------------

    struct CellCase {
        const char* in;
        const char* out;
    };
    class CsvCells : public ::testing::TestWithParam<CellCase> { };
    TEST_P(CsvCells, GuardsFormulasAndQuotes)
    {
        // The cases show the rules: a leading '=', '@' or '+' gets an apostrophe, and so does '-'
        // unless the cell is a plain number ("-12.50" stays, "-1+2" is guarded). A comma, quote or
        // line break wraps the cell in quotes with inner quotes doubled, and the guard is applied
        // first, so "=1,2" becomes "'=1,2" in quotes.
        EXPECT_EQ(cell(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
    }
    INSTANTIATE_TEST_SUITE_P(Csv, CsvCells,
        ::testing::Values(CellCase { "=SUM(A1)", "'=SUM(A1)" }, CellCase { "-12.50", "-12.50" },
            CellCase { "-1+2", "'-1+2" }, CellCase { "@cmd", "'@cmd" }, CellCase { "+233", "'+233" },
            CellCase { "Zevezu, Vuri", "\"Zevezu, Vuri\"" }, CellCase { "say \"hi\"", "\"say \"\"hi\"\"\"" },
            CellCase { "=1,2", "\"'=1,2\"" }, CellCase { "two\nlines", "\"two\nlines\"" },
            CellCase { "Ama's", "Ama's" }, CellCase { "", "" }));

    TEST(Csv, RowsEndWithCrLf)
    {
        // An empty row is an empty line, and the last row ends with CRLF too.
        EXPECT_EQ(document({ { "a", "b" }, {}, { "c" } }), "a,b\r\n\r\nc\r\n");
    }

    // ---- Reading ----------------------------------------------------------------------

    struct ParseCase {
        const char* name;
        const char* text;
        QList<QStringList> rows;
    };
    class CsvParse : public ::testing::TestWithParam<ParseCase> { };
    TEST_P(CsvParse, ReadsRowsAndCells)
    {
        // Per the cases, more semicolons than commas picks the semicolon, while equal counts keep
        // the comma; empty text gives no rows, but a blank line is a row with one empty cell.
        EXPECT_EQ(parse(QString::fromUtf8(GetParam().text)), GetParam().rows) << GetParam().name;
    }
    INSTANTIATE_TEST_SUITE_P(Csv, CsvParse,
        ::testing::Values(ParseCase { "plain", "a,b\r\nc,d\r\n", { { "a", "b" }, { "c", "d" } } },
            ParseCase { "bom and bare LF", "\xEF\xBB\xBFName,Price\n", { { "Name", "Price" } } },
            ParseCase { "lone CR ends a row", "a\rb", { { "a" }, { "b" } } },
            ParseCase { "last row without line end", "a\nb,c", { { "a" }, { "b", "c" } } },
            ParseCase { "a lone separator is a row", "a\n,", { { "a" }, { "", "" } } },
            ParseCase { "blank lines stay rows", "a\n\nb\n", { { "a" }, { "" }, { "b" } } },
            ParseCase { "quoted comma and doubled quote", "\"Milo, 400g\",\"say \"\"hi\"\"\"\n",
                { { "Milo, 400g", "say \"hi\"" } } },
            ParseCase { "quoted line break", "\"two\r\nlines\",x\n", { { "two\r\nlines", "x" } } },
            // A quote inside a field is only a character: Excel writes 5" nails that way.
            ParseCase { "quote mid-field", "5\" nails,2\n", { { "5\" nails", "2" } } },
            ParseCase { "semicolons win", "Name;Price\n\"Rice; long\";12,50\n",
                { { "Name", "Price" }, { "Rice; long", "12,50" } } },
            ParseCase { "equal counts keep the comma", "a;b,c\n", { { "a;b", "c" } } },
            ParseCase { "empty text", "", {} }));

    TEST(Csv, WriterOutputReadsBack)
    {
        const QList<QStringList> rows { { "Name", "Note" }, { "=cmd", "a, \"b\"\nc" }, { "", "-5" } };
        // The reader does not strip the guard's apostrophe, so "=cmd" reads back as "'=cmd", while
        // the quoted comma, quotes and line break survive unchanged.
        const QList<QStringList> read = parse(document(rows));
        ASSERT_EQ(read.size(), 3);
        EXPECT_EQ(read[1], (QStringList { "'=cmd", "a, \"b\"\nc" }));
        EXPECT_EQ(read[2], (QStringList { "", "-5" }));
    }

} // namespace
} // namespace vq::csv
