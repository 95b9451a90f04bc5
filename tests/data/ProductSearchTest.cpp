// The products' text index: every search answers what a plain look through every record
// answers (same products, same order, same total), whichever way the products were
// written, and a file whose index fell behind is indexed again when opened.

#include "DataTestSupport.h"

#include <QJsonArray>

#include <algorithm>

using namespace vq;
using vq::test::RawDb;

namespace {

// Builds a product with the three searched texts (name, sku, barcode); createdAt decides the order
// of results.
QJsonObject product(const QString& id, const QString& business, const QString& name, const QString& sku,
    const QString& barcode, const QString& createdAt)
{
    return QJsonObject { { "id", id }, { "businessId", business }, { "name", name }, { "sku", sku },
        { "barcode", barcode }, { "createdAt", createdAt }, { "quantityInStock", "5" } };
}

// What the screens did before there was an index: every record of the business, its
// texts lower-cased, newest first (the larger id first on equal times).
ProductMatches lookThroughEveryRecord(
    const LocalDatabase& db, const QString& business, const QString& text, qint64 offset, qint64 limit)
{
    // An empty or blank text trims to an empty needle, which matches every product.
    const QString needle = text.trimmed().toLower();
    QList<QJsonObject> all = db.forBusiness(business).all(Table::Products);
    // createdAt is compared as text, so a numeric or missing time reads as an empty string here;
    // the number case is checked with an explicit order further down.
    std::sort(all.begin(), all.end(), [](const QJsonObject& a, const QJsonObject& b) {
        const QString ta = a.value("createdAt").toString(), tb = b.value("createdAt").toString();
        return ta != tb ? ta > tb : a.value("id").toString() > b.value("id").toString();
    });
    ProductMatches out;
    for (const QJsonObject& p : all) {
        // The 0x1f separator keeps a match from spanning two fields, so the end of a name joined
        // to the start of a sku never matches.
        const QString haystack = (p.value("name").toString() + QChar(0x1f) + p.value("sku").toString() + QChar(0x1f)
            + p.value("barcode").toString())
                                     .toLower();
        if (!needle.isEmpty() && !haystack.contains(needle))
            continue;
        // total counts every match, while ids keeps the matches at 0-based position offset and
        // after, up to limit, and a negative limit means no limit. E.g. offset 2, limit 2 over
        // five matches gives the third and fourth ids and total 5.
        if (out.total >= offset && (limit < 0 || out.ids.size() < limit))
            out.ids.append(p.value("id").toString());
        ++out.total;
    }
    return out;
}

// Every test starts from eight products, six in b1 and two in b2, written in one transaction. p2
// and p3 share a createdAt, as do p5 and p6, so their order falls back to the id.
class ProductSearchTest : public vq::test::TempDatabase {
protected:
    void SetUp() override
    {
        TempDatabase::SetUp();
        db->transaction([&](LocalDatabase::Tx& tx) {
            tx.put(Table::Products, product("p1", "b1", "Milo 400g Tin", "MILO-400", "6001234567890", "2026-01-01"));
            tx.put(Table::Products, product("p2", "b1", "Peak Milk", "PEAK-1", "6009876543210", "2026-01-02"));
            // The % and _ in these texts let LIKE wildcards typed by a user be checked as literal
            // characters.
            tx.put(Table::Products, product("p3", "b1", "Frytol 50% Oil", "FRY_50", "20100", "2026-01-02"));
            // Accented capitals and a double quote exercise case folding beyond ASCII and quoting
            // inside the search text.
            tx.put(Table::Products, product("p4", "b1", "Éclair \"Gold\" Ñame", "ÉCL-1", "abc", "2026-01-03"));
            tx.put(Table::Products, product("p5", "b1", "Milo Sachet", "milo-s", "7", "2026-01-04"));
            tx.put(Table::Products, product("p6", "b1", "Key Soap", "KEY", "ABC", "2026-01-04"));
            // Another shop's products never show in b1's answers, even when they match.
            tx.put(Table::Products, product("q1", "b2", "Milo 400g Tin", "MILO-400", "6001234567890", "2026-01-09"));
            tx.put(Table::Products, product("q2", "b2", "Key Soap", "KEY", "ABC", "2026-01-09"));
        });
    }
};

// A limit of -1 asks for every match.
struct SearchCase {
    const char* name;
    const char* text;
    qint64 offset;
    qint64 limit;
};

class ProductSearchCases : public ProductSearchTest, public ::testing::WithParamInterface<SearchCase> { };

// Both the page of ids and the total, which ignores paging, must agree with the reference.
TEST_P(ProductSearchCases, answersWhatAPlainLookThroughEveryRecordAnswers)
{
    const SearchCase& c = GetParam();
    const ProductMatches want = lookThroughEveryRecord(*db, "b1", QString::fromUtf8(c.text), c.offset, c.limit);
    const ProductMatches got = db->forBusiness("b1").searchProducts(QString::fromUtf8(c.text), c.offset, c.limit);
    EXPECT_EQ(got.ids, want.ids);
    EXPECT_EQ(got.total, want.total);
}

INSTANTIATE_TEST_SUITE_P(Texts, ProductSearchCases,
    ::testing::Values(SearchCase { "empty", "", 0, 20 }, SearchCase { "onlySpaces", "   ", 0, 20 },
        SearchCase { "oneCharacter", "m", 0, 20 }, SearchCase { "oneDigit", "7", 0, 20 },
        SearchCase { "twoCharactersAnyCase", "MI", 0, 20 }, SearchCase { "threeCharacters", "mil", 0, 20 },
        SearchCase { "acrossAWordBreak", "o 400", 0, 20 }, SearchCase { "trimmedAndFolded", "  PEAK mi ", 0, 20 },
        SearchCase { "aSkuPart", "o-4", 0, 20 }, SearchCase { "aBarcodePart", "98765", 0, 20 },
        SearchCase { "likeWildcardsAreText", "%", 0, 20 }, SearchCase { "underscoreIsText", "y_5", 0, 20 },
        SearchCase { "shortUnderscore", "_", 0, 20 }, SearchCase { "percentInALongerText", "50% o", 0, 20 },
        SearchCase { "aDoubleQuote", "\"gold\"", 0, 20 }, SearchCase { "aLoneQuote", "\"", 0, 20 },
        SearchCase { "accentedShort", "é", 0, 20 }, SearchCase { "accentedUpperShort", "ÉC", 0, 20 },
        SearchCase { "accentedLong", "ñame", 0, 20 }, SearchCase { "noMatch", "zzz", 0, 20 },
        SearchCase { "noMatchShort", "zq", 0, 20 }, SearchCase { "queryWordsAreText", "milo OR key", 0, 20 },
        SearchCase { "aSecondPage", "i", 2, 2 }, SearchCase { "pastTheEnd", "milo", 10, 20 },
        SearchCase { "everything", "", 0, -1 }, SearchCase { "aFieldMatchDoesNotSpanFields", "tinmilo", 0, 20 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProductSearchTest, manyMatchesAreWalkedNewestFirstLikeFewAre)
{
    // Past a few thousand matches the index is read in creation order instead of sorted:
    // the answer must not change with the path taken.
    db->transaction([&](LocalDatabase::Tx& tx) {
        // Ids run m00000 to m04199, zero-padded so their text order equals numeric order. i % 7
        // spreads createdAt over seven days, exactly 600 products a day, so ties are common.
        for (int i = 0; i < 4200; ++i)
            tx.put(Table::Products,
                product(QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0')), "b1", QStringLiteral("Bulk item %1").arg(i),
                    QStringLiteral("BLK-%1").arg(i), QStringLiteral("2%1").arg(i),
                    // Groups of equal times, so ties fall back to the id.
                    QStringLiteral("2025-06-%1").arg(10 + i % 7)));
    });
    for (const char* text : { "bulk", "blk", "ul", "2" }) {
        // Windows at the start, near the end and in the middle check the order along the whole
        // walk for each text.
        for (const auto& [offset, limit] : { std::pair<qint64, qint64> { 0, 20 }, { 4100, 20 }, { 37, 5 } }) {
            const ProductMatches want = lookThroughEveryRecord(*db, "b1", text, offset, limit);
            const ProductMatches got = db->forBusiness("b1").searchProducts(text, offset, limit);
            EXPECT_EQ(got.ids, want.ids) << text << " from " << offset;
            EXPECT_EQ(got.total, want.total) << text;
        }
    }
}

TEST_F(ProductSearchTest, aTimeStoredAsANumberSortsAsTheDatabaseSortsIt)
{
    // p9's createdAt becomes the number 5 and p0 has none. The reference helper would read both as
    // empty text, so the expected order is stated directly.
    QJsonObject odd = product("p9", "b1", "Milo Odd", "ODD", "909", "");
    odd.insert("createdAt", 5);
    QJsonObject none = product("p0", "b1", "Milo None", "NONE", "808", "");
    none.remove("createdAt");
    db->transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Products, odd);
        tx.put(Table::Products, none);
    });
    // Texts first, newest first; then the number; a missing time last.
    EXPECT_EQ(db->forBusiness("b1").searchProducts("milo", 0, -1).ids, (QStringList { "p5", "p1", "p9", "p0" }));
    // Offset 1, limit 2 skips p5 and shows paging follows the same order as the full list.
    EXPECT_EQ(db->forBusiness("b1").searchProducts("milo", 1, 2).ids, (QStringList { "p1", "p9" }));
}

TEST_F(ProductSearchTest, theIndexFollowsEveryWayAProductIsWritten)
{
    // Returns every matching id in b1, unpaged.
    const auto find = [&](const char* text) { return db->forBusiness("b1").searchProducts(text, 0, -1).ids; };
    db->transaction([&](LocalDatabase::Tx& tx) {
        // Renamed and re-coded in place (the upsert path).
        tx.put(Table::Products, product("p2", "b1", "Ideal Milk", "IDEAL-1", "6000000000001", "2026-01-02"));
        // Removing p6 must drop its texts from the index too, which the 'soap' search checks.
        tx.remove(Table::Products, "p6");
    });
    EXPECT_EQ(find("peak"), QStringList {});
    EXPECT_EQ(find("ideal"), QStringList { "p2" });
    EXPECT_EQ(find("6000000000001"), QStringList { "p2" });
    EXPECT_EQ(find("soap"), QStringList {});

    // A writer that knows nothing of the index, on its own connection (an older program,
    // a repair by hand).
    {
        RawDb raw(path());
        // This row bypasses LocalDatabase, so only the file's own triggers (the ones dropped in
        // the stale-index test) can index it.
        raw.mustExec(R"(INSERT INTO products (id, businessId, barcode, sku, createdAt, doc) VALUES ('r1', 'b1',
            '555', 'RAW', '2026-02-01', '{"id":"r1","businessId":"b1","name":"Voltic Water","sku":"RAW","barcode":"555","createdAt":"2026-02-01"}'))");
        // Changing only the name inside doc must reindex p5: 'refill' finds it and 'sachet' no
        // longer does.
        raw.mustExec(R"(UPDATE products SET doc = json_set(doc, '$.name', 'Milo Refill') WHERE id = 'p5')");
    }
    EXPECT_EQ(find("voltic"), QStringList { "r1" });
    EXPECT_EQ(find("refill"), QStringList { "p5" });
    EXPECT_EQ(find("sachet"), QStringList {});

    // A stock change rewrites the record but keeps its texts, and stays findable.
    db->transaction([&](LocalDatabase::Tx& tx) {
        QJsonObject p1 = *tx.get(Table::Products, "p1");
        p1.insert("quantityInStock", "4");
        tx.put(Table::Products, p1);
    });
    EXPECT_EQ(find("milo 400"), QStringList { "p1" });

    // Clearing the table must also empty the index's content table, read here through a raw query.
    db->transaction([&](LocalDatabase::Tx& tx) { tx.clear(Table::Products); });
    EXPECT_EQ(db->forBusiness("b1").searchProducts("", 0, -1).total, 0);
    EXPECT_EQ(RawDb(path()).scalar("SELECT count(*) FROM productSearch_content"), "0");
}

TEST_F(ProductSearchTest, aRolledBackWriteLeavesTheIndexAsItWas)
{
    // The throw leaves the callback through transaction, which must roll back both the put and the
    // index entry it made.
    EXPECT_THROW(db->transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Products, product("p7", "b1", "Gino Tomato", "GINO", "111", "2026-03-01"));
        throw std::runtime_error("the sale failed");
    }),
        std::runtime_error);
    EXPECT_EQ(db->forBusiness("b1").searchProducts("gino", 0, -1).total, 0);
}

TEST_F(ProductSearchTest, aFileWhoseIndexFellBehindIsIndexedAgainWhenOpened)
{
    // Closed first so the raw connection can change the file's schema.
    db.reset();
    {
        RawDb raw(path());
        // A copy made by a program without the triggers: the index is missing a product
        // and still holds one that is gone.
        raw.mustExec("DROP TRIGGER \"products.search.insert\"");
        raw.mustExec("DROP TRIGGER \"products.search.delete\"");
        raw.mustExec(R"(INSERT INTO products (id, businessId, barcode, sku, createdAt, doc) VALUES ('r1', 'b1',
            '555', 'RAW', '2026-02-01', '{"id":"r1","businessId":"b1","name":"Voltic Water","createdAt":"2026-02-01"}'))");
        raw.mustExec("DELETE FROM products WHERE id = 'p6'");
    }
    // Reopened through the fixture; searches must then reflect the rows as they really are.
    openDatabase();
    EXPECT_EQ(db->forBusiness("b1").searchProducts("voltic", 0, -1).ids, QStringList { "r1" });
    EXPECT_EQ(db->forBusiness("b1").searchProducts("soap", 0, -1).ids, QStringList {});
    // The triggers are back: the next write is indexed again.
    db->transaction(
        [&](LocalDatabase::Tx& tx) { tx.put(Table::Products, product("p8", "b1", "Omo", "OMO", "9", "2026-03-02")); });
    EXPECT_EQ(db->forBusiness("b1").searchProducts("omo", 0, -1).ids, QStringList { "p8" });
}

// want is the id of the expected product, or empty when nothing should match.
struct CodeCase {
    const char* name;
    const char* code;
    ProductText where;
    const char* want; // "" for nothing
};

class ProductCodes : public ProductSearchTest, public ::testing::WithParamInterface<CodeCase> { };

// The code is trimmed and must equal the whole field chosen by where, in any case. When several
// products match, the most recently created wins: 'abc' matches the barcodes of p4 and p6, and p6
// is returned.
TEST_P(ProductCodes, aCodeFindsTheNewestProductWhoseWholeCodeItIs)
{
    const CodeCase& c = GetParam();
    const auto found = db->forBusiness("b1").productWithCode(QString::fromUtf8(c.code), c.where);
    // A missing result compares as an empty string, the form want uses for no match.
    EXPECT_EQ(found.value_or(QString()), QString::fromUtf8(c.want));
}

// 'KEY' searched as a barcode finds nothing though it is p6's sku, and b2's q2 with the same sku
// never answers for b1.
INSTANTIATE_TEST_SUITE_P(Codes, ProductCodes,
    ::testing::Values(CodeCase { "barcode", "6001234567890", ProductText::Barcode, "p1" },
        CodeCase { "trimmed", "  6009876543210 ", ProductText::Barcode, "p2" },
        CodeCase { "partOfABarcodeIsNotIt", "600123456789", ProductText::Barcode, "" },
        CodeCase { "anyCaseNewestWins", "abc", ProductText::Barcode, "p6" },
        CodeCase { "shortCode", "7", ProductText::Barcode, "p5" },
        CodeCase { "skuAnyCase", "milo-400", ProductText::Sku, "p1" },
        CodeCase { "shortSkuNotABarcode", "KEY", ProductText::Barcode, "" },
        CodeCase { "accentedSku", "écl-1", ProductText::Sku, "p4" },
        CodeCase { "skuWithUnderscore", "fry_50", ProductText::Sku, "p3" },
        CodeCase { "quoteInCode", "\"", ProductText::Sku, "" }, CodeCase { "empty", "  ", ProductText::Sku, "" },
        CodeCase { "anotherShopsCode", "KEY", ProductText::Sku, "p6" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
