// The product rules that need no storage: codes, bulk prices, set parts, pieces, set
// stock, movement ids, slugs and code look-ups.

#include "ProductRules.h"
#include "TempDir.h"
#include "UserError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::catalogue;

namespace {

// Parses decimal text for the expectations below.
Decimal dec(const char* text)
{
    return Decimal::fromString(std::string_view(text));
}

// Bytes handed out in order, so generated codes are predictable.
RandomByte bytes(QList<quint8> values)
{
    // The list and the position live behind shared pointers, so every copy of the returned
    // function advances the same position. The index wraps at the list size, so `bytes({ 0 })`
    // yields 0 forever.
    auto shared = std::make_shared<QList<quint8>>(std::move(values));
    auto next = std::make_shared<int>(0);
    return [shared, next] { return shared->at((*next)++ % shared->size()); };
}

// Returns the UserError sentence, or "(no refusal)" when the action completes.
QString refusal(const std::function<void()>& action)
{
    try {
        action();
    } catch (const UserError& error) {
        return error.sentence();
    }
    return QStringLiteral("(no refusal)");
}

// Parses JSON text and returns its top-level array.
QJsonArray jsonArray(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

} // namespace

// ---- Generated SKU and barcode ----------------------------------------------------------

struct SkuCase {
    const char* name;
    // The expected part before the hyphen.
    const char* head;
};

class GeneratedSku : public ::testing::TestWithParam<SkuCase> { };

TEST_P(GeneratedSku, TakesFourLettersOrDigitsOfTheNameThenFiveRandomCharacters)
{
    // Bytes 0, 1, 31, 32, 255 pick A, B, 9, A (wraps at 32) and 9.
    const QString sku = generateSku(QString::fromUtf8(GetParam().name), bytes({ 0, 1, 31, 32, 255 }));
    // Name letters and digits are taken in order, ignoring spaces and punctuation. "7-Up 50cl"
    // gives "7UP5", and accented letters are skipped, so "Éclair" gives "CLAI". Fewer than four
    // usable characters are kept as they are ("AB"), and none at all gives "PROD".
    EXPECT_EQ(sku, QString::fromUtf8(GetParam().head) + QStringLiteral("-AB9A9"));
}

INSTANTIATE_TEST_SUITE_P(Names, GeneratedSku,
    ::testing::Values(SkuCase { "Rice 5kg bag", "RICE" }, SkuCase { "!!! ???", "PROD" }, SkuCase { "", "PROD" },
        SkuCase { "ab", "AB" }, SkuCase { "Éclair au chocolat", "CLAI" }, SkuCase { "7-Up 50cl", "7UP5" },
        SkuCase { "   milo", "MILO" }));

TEST(GeneratedSku, NeverUsesLookAlikeCharacters)
{
    for (int i = 0; i < 200; ++i) {
        // `mid(5)` skips "MILO-" and leaves the five random characters, which must avoid the
        // look-alikes I, O, 0 and 1.
        const QString tail = generateSku(QStringLiteral("Milo")).mid(5);
        ASSERT_EQ(tail.size(), 5);
        for (const QChar c : tail)
            EXPECT_FALSE(QStringLiteral("IO01").contains(c)) << tail.toStdString();
    }
}

// Five hundred codes, each 13 digits long, starting with 20 and carrying a valid check digit.
TEST(GeneratedBarcode, IsAnInStoreEan13ThatPassesItsCheck)
{
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const QString code = generateBarcode();
        ASSERT_EQ(code.size(), 13);
        EXPECT_TRUE(code.startsWith(QStringLiteral("20")));
        EXPECT_TRUE(isValidEan13(code)) << code.toStdString();
        seen.insert(code);
    }
    EXPECT_GT(seen.size(), 490); // random, not a counter
}

TEST(GeneratedBarcode, CheckDigitFollowsTheEan13Weights)
{
    EXPECT_EQ(ean13CheckDigit(u"400638133393"), 1); // 4006381333931, a printed EAN
    // The EAN-13 weights alternate 1 and 3 from the left. Here only the leading 2 counts, giving 2
    // × 1 = 2, and the check digit is (10 − 2) mod 10 = 8.
    EXPECT_EQ(ean13CheckDigit(u"200000000000"), 8);
    // With byte 0 every random digit after the "20" prefix is 0, so the code is the one checked
    // just above.
    EXPECT_EQ(generateBarcode(bytes({ 0 })), QStringLiteral("2000000000008"));
    EXPECT_EQ(generateBarcode(bytes({ 19 })), QStringLiteral("2099999999998")); // 19 % 10 = 9
    EXPECT_TRUE(isValidEan13(u"4006381333931"));
    EXPECT_FALSE(isValidEan13(u"4006381333932"));
    // Twelve digits are refused for length, and the next line refuses a letter among the digits.
    EXPECT_FALSE(isValidEan13(u"400638133393"));
    EXPECT_FALSE(isValidEan13(u"40063813339a1"));
}

// ---- Bulk prices ----------------------------------------------------------------------

struct TierCase {
    const char* label;
    const char* input; // JSON list
    // Each kept tier as minimum@price, joined by semicolons. An empty string means nothing was
    // kept.
    const char* expected; // "min@price;..."
};

class PriceTierNormalising : public ::testing::TestWithParam<TierCase> { };

TEST_P(PriceTierNormalising, KeepsValidTiersSortedWithTheLaterOfEqualMinimums)
{
    QStringList got;
    // The unit price is always written with two decimals, and the minimum in its own form.
    for (const PriceTier& tier : normalisePriceTiers(QJsonValue(jsonArray(GetParam().input))))
        got.append(tier.minQuantity.toString() + u'@' + tier.unitPrice.toString());
    EXPECT_EQ(got.join(u';'), QString::fromUtf8(GetParam().expected)) << GetParam().label;
}

// A minimum of 1 or less is dropped, as is a price that is missing, null, blank, negative, not a
// number or beyond the amount limit. "5" and "5.00" are the same minimum, and the later entry
// wins. A JSON number price of 9.999 rounds to 10.00. A value that is not an array yields no
// tiers.
INSTANTIATE_TEST_SUITE_P(Lists, PriceTierNormalising,
    ::testing::Values(
        TierCase { "later wins, minimum 1 dropped",
            R"([{"minQuantity":"5","unitPrice":"40"},{"minQuantity":"5","unitPrice":"38"},{"minQuantity":"1","unitPrice":"30"}])",
            "5@38.00" },
        TierCase { "sorted by minimum",
            R"([{"minQuantity":"24","unitPrice":"36.5"},{"minQuantity":"12","unitPrice":"38"}])", "12@38.00;24@36.50" },
        TierCase { "negative price dropped", R"([{"minQuantity":"6","unitPrice":"-1"}])", "" },
        // A row without its price is no bulk price at all: reading it as 0.00 would give goods away.
        TierCase { "empty price dropped", R"([{"minQuantity":"6","unitPrice":""}])", "" },
        TierCase { "missing or null price dropped",
            R"([{"minQuantity":"6"},{"minQuantity":"8","unitPrice":null},{"minQuantity":"9","unitPrice":"  "}])", "" },
        TierCase { "a price beyond the amount limit dropped, not rounded",
            R"([{"minQuantity":"6","unitPrice":"12345678901234567890123456789012345678"},{"minQuantity":"7","unitPrice":"999999999999.99"}])",
            "7@999999999999.99" },
        TierCase { "empty minimum reads as zero and is dropped", R"([{"minQuantity":"","unitPrice":"4"}])", "" },
        TierCase { "words are not numbers",
            R"([{"minQuantity":"ten","unitPrice":"4"},{"minQuantity":"3","unitPrice":"4,00"}])", "" },
        TierCase { "numbers as JSON numbers", R"([{"minQuantity":2.5,"unitPrice":9.999}])", "2.5@10.00" },
        TierCase { "equal values written differently are one minimum",
            R"([{"minQuantity":"5","unitPrice":"40"},{"minQuantity":"5.00","unitPrice":"39"}])", "5@39.00" },
        TierCase { "not a list", R"({"minQuantity":"5"})", "" }));

// The tier with the largest minimum not above the quantity wins. Below every minimum, or with no
// tiers, the selling price holds. So 5.99 gives 10.00, 6 gives 9.00 and 100 gives 8.00.
TEST(PriceTiers, TheLargestReachedMinimumSetsThePrice)
{
    const QList<PriceTier> tiers { { dec("6"), dec("9.00") }, { dec("12"), dec("8.00") } };
    const Decimal selling = dec("10.00");
    EXPECT_EQ(unitPriceFor(selling, tiers, dec("5.99")).toString(), QStringLiteral("10.00"));
    EXPECT_EQ(unitPriceFor(selling, tiers, dec("6")).toString(), QStringLiteral("9.00"));
    EXPECT_EQ(unitPriceFor(selling, tiers, dec("100")).toString(), QStringLiteral("8.00"));
    EXPECT_EQ(unitPriceFor(selling, {}, dec("100")).toString(), QStringLiteral("10.00"));
}

// ---- Set parts ------------------------------------------------------------------------

TEST(SetPartNormalising, MergesRepeatsCapsAtAThousandAndKeepsTenDistinctParts)
{
    // A merges to 600 + 600 = 1200, which is capped at 1000. B starts at 1.
    QJsonArray raw { QJsonObject { { "productId", "A" }, { "quantity", 600 } },
        QJsonObject { { "productId", "A" }, { "quantity", 600 } },
        QJsonObject { { "productId", "B" }, { "quantity", 1 } } };
    // C to J fill the list to ten distinct parts, so K is the eleventh and is dropped.
    for (int i = 0; i < 9; ++i) // C..K: the 11th distinct part is K
        raw.append(QJsonObject { { "productId", QString(QChar(u'C' + i)) }, { "quantity", 2 } });
    // B's later 4 still adds to its earlier 1, giving 5, although it comes after the tenth
    // distinct part.
    raw.append(QJsonObject { { "productId", "B" }, { "quantity", 4 } }); // still merges after the cut
    const QList<SetPart> parts = normaliseSetParts(QJsonValue(raw));
    ASSERT_EQ(parts.size(), 10);
    EXPECT_EQ(parts.at(0), (SetPart { "A", 1000 }));
    EXPECT_EQ(parts.at(1), (SetPart { "B", 5 }));
    EXPECT_EQ(parts.last().productId, QStringLiteral("J"));
}

TEST(SetPartNormalising, IgnoresEntriesWithoutAnIdOrAWholeQuantityFromOneToAThousand)
{
    // Only a non-empty string id with an integer JSON number from 1 to 1000 is kept. A numeric id,
    // a quantity given as a string, 2.5, 0, 1001, a missing quantity and a non-object entry are
    // all skipped.
    const QList<SetPart> parts = normaliseSetParts(QJsonValue(jsonArray(R"([
        {"productId":"", "quantity":1}, {"quantity":1}, {"productId":7, "quantity":1},
        {"productId":"Z0", "quantity":0}, {"productId":"Z1", "quantity":1001}, {"productId":"Z2", "quantity":2.5},
        {"productId":"Z3", "quantity":"3"}, {"productId":"Z4"}, "junk",
        {"productId":"ok", "quantity":1000}])")));
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts.at(0), (SetPart { "ok", 1000 }));
}

namespace {

// Answers the two lookups checkSetRules takes, from a plain list of products.
struct Shop {
    QList<Product> products;

    SetRuleLookup lookup() const
    {
        SetRuleLookup l;
        // Finds by id in any business. The business check is left to the rules, which refuse
        // "other" for b1.
        l.product = [this](const QString& id) -> std::optional<Product> {
            for (const Product& p : products)
                if (p.id == id)
                    return p;
            return std::nullopt;
        };
        // Returns the first product of the given business whose parts include the id.
        l.setContaining = [this](const QString& businessId, const QString& id) -> std::optional<Product> {
            for (const Product& p : products)
                if (p.businessId == businessId)
                    for (const SetPart& part : p.setParts)
                        if (part.productId == id)
                            return p;
            return std::nullopt;
        };
        return l;
    }
};

// Builds a product with only id, name, business and parts set. Every other field keeps its
// default.
Product make(const char* id, const char* name, const char* business = "b1", QList<SetPart> parts = {})
{
    Product p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.businessId = QString::fromUtf8(business);
    p.setParts = std::move(parts);
    return p;
}

} // namespace

struct SetRuleCase {
    const char* label;
    const char* productId; // "" when creating
    QList<SetPart> parts;
    const char* message;
};

class SetRules : public ::testing::TestWithParam<SetRuleCase> {
protected:
    // Charger is the only set. Adapter and cable are its parts, and "other" belongs to b2.
    Shop shop { { make("adapter", "Adapter"), make("cable", "USB cable"), make("other", "Other shop's", "b2"),
        make("charger", "Charger set", "b1", { { "adapter", 1 }, { "cable", 1 } }) } };
};

TEST_P(SetRules, RefuseWithTheirOwnSentence)
{
    const SetRuleCase& c = GetParam();
    EXPECT_EQ(refusal([&] { checkSetRules("b1", QString::fromUtf8(c.productId), c.parts, shop.lookup()); }),
        QString::fromUtf8(c.message))
        << c.label;
}

// Refusals cover a set containing itself, an unknown part, another business's product, a set used
// as a part, and a part turning into a set. Charger keeping only the adapter passes, because being
// a set itself is not a clash.
INSTANTIATE_TEST_SUITE_P(Cases, SetRules,
    ::testing::Values(SetRuleCase { "own part", "charger", { { "adapter", 1 }, { "charger", 1 } },
                          "A set cannot be one of its own parts" },
        SetRuleCase { "missing part", "", { { "adapter", 1 }, { "ghost", 1 } },
            "Each part of a set must be a product of this shop" },
        SetRuleCase {
            "other shop's part", "", { { "other", 1 } }, "Each part of a set must be a product of this shop" },
        SetRuleCase {
            "a set as a part", "", { { "charger", 2 } }, "Charger set is a set itself, so it cannot be a part of one" },
        SetRuleCase { "a part becoming a set", "adapter", { { "cable", 1 } },
            "This product is a part of the set Charger set, so it cannot be a set itself" },
        SetRuleCase { "a good set", "", { { "adapter", 1 }, { "cable", 3 } }, "(no refusal)" },
        SetRuleCase { "a set keeping its parts", "charger", { { "adapter", 1 } }, "(no refusal)" }));

TEST(SetExpansion, SpreadsTheChangeOverThePartsWithDerivedIds)
{
    const Product set = make("set", "Charger set", "b1", { { "A", 2 }, { "B", 1 } });
    const QString id = QStringLiteral("0f8e2c1a-1b2c-4d3e-8f40-00000000000f");
    // The change is spread over the parts as change × quantity: −3 × 2 = −6 for A and −3 × 1 = −3
    // for B. The first part keeps the given id, and the second gets it plus one (…00f becomes
    // …010).
    const QList<ExpandedChange> changes = expandChange(set, dec("-3"), id, [](const QString&) { return true; });
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].productId, QStringLiteral("A"));
    EXPECT_EQ(changes[0].pieces, dec("-6"));
    EXPECT_EQ(changes[0].movementId, id);
    EXPECT_EQ(changes[1].pieces, dec("-3"));
    EXPECT_EQ(changes[1].movementId, QStringLiteral("0f8e2c1a-1b2c-4d3e-8f40-000000000010"));

    // The callback says whether a part is present. B missing refuses the whole expansion, naming
    // the set.
    EXPECT_EQ(refusal([&] { expandChange(set, dec("1"), id, [](const QString& p) { return p != "B"; }); }),
        QStringLiteral("A part of \"Charger set\" is not on this device yet"));

    const Product plain = make("A", "Adapter");
    // A product without parts yields one change with the given id. Although the callback answers
    // false, no refusal follows.
    const auto single = expandChange(plain, dec("4"), id, [](const QString&) { return false; });
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].movementId, id);
}

TEST(SetExpansion, DerivedIdsWrapWithinTheirFortyEightBits)
{
    // The index is added to the last twelve hex digits modulo 2^48, and everything before them is
    // kept as written. …fffe + 2 wraps to 000000000000, and + 9 gives …000000000007.
    const QString base = QStringLiteral("ABCDEF12-3456-4789-8abc-fffffffffffe");
    EXPECT_EQ(derivedMovementId(base, 0), base);
    EXPECT_EQ(derivedMovementId(base, 1), QStringLiteral("ABCDEF12-3456-4789-8abc-ffffffffffff"));
    EXPECT_EQ(derivedMovementId(base, 2), QStringLiteral("ABCDEF12-3456-4789-8abc-000000000000"));
    EXPECT_EQ(derivedMovementId(base, 9), QStringLiteral("ABCDEF12-3456-4789-8abc-000000000007"));
}

// ---- Pieces and stock -------------------------------------------------------------------

struct PiecesCase {
    Unit unit;
    std::optional<int> perCase;
    const char* quantity;
    // The expected piece count with two decimals, or the refusal sentence.
    const char* pieces; // or the refusal
};

class QuantityToPieces : public ::testing::TestWithParam<PiecesCase> { };

TEST_P(QuantityToPieces, ConvertsSellingUnitsToPiecesToTwoDecimals)
{
    const PiecesCase& c = GetParam();
    QString got;
    try {
        // A refusal is captured as text so both outcomes compare against the same column.
        got = quantityToPieces(c.unit, c.perCase, dec(c.quantity)).toString();
    } catch (const UserError& error) {
        got = error.sentence();
    }
    EXPECT_EQ(got, QString::fromUtf8(c.pieces));
}

// A piece product ignores unitsPerCase and rounds, so 2.345 gives 2.35. A carton multiplies 2 × 12
// = 24.00, and kg gives 1.555 × 3 = 4.665, rounded to 4.67. A missing or zero count is refused for
// any non-piece unit.
INSTANTIATE_TEST_SUITE_P(Units, QuantityToPieces,
    ::testing::Values(PiecesCase { Unit::Piece, std::nullopt, "2.345", "2.35" },
        PiecesCase { Unit::Piece, 12, "3", "3.00" }, PiecesCase { Unit::Carton, 12, "2", "24.00" },
        PiecesCase { Unit::Kg, 3, "1.555", "4.67" },
        PiecesCase { Unit::Carton, std::nullopt, "2", "unitsPerCase is required for a \"carton\"-unit product" },
        PiecesCase { Unit::Litre, 0, "2", "unitsPerCase is required for a \"litre\"-unit product" }));

TEST(Stock, InSellingUnitsRoundsTowardZero)
{
    Product p;
    p.unit = Unit::Carton;
    p.unitsPerCase = 12;
    p.quantityInStock = dec("25");
    // 25 pieces / 12 per carton = 2.0833…, cut toward zero to 2.08.
    EXPECT_EQ(stockInSellingUnits(p).toString(), QStringLiteral("2.08"));
    p.unitsPerCase.reset();
    // Without a count a carton product reports zero selling units. A piece product reports its
    // stock unchanged.
    EXPECT_TRUE(stockInSellingUnits(p).isZero());
    p.unit = Unit::Piece;
    EXPECT_EQ(stockInSellingUnits(p).toString(), QStringLiteral("25"));
}

TEST(Stock, ASetHasAsManyAsItsScarcestPartAllows)
{
    QHash<QString, Decimal> stock { { "A", dec("7") }, { "B", dec("2") } };
    const QList<SetPart> parts { { "A", 2 }, { "B", 1 } };
    const auto lookup = [&](const QString& id) { return stock.value(id); };
    // Each part allows whole sets of stock ÷ quantity: A gives 7 / 2 → 3 and B gives 2 / 1 → 2, so
    // the least, 2, wins.
    EXPECT_EQ(setStock(parts, lookup).toString(), QStringLiteral("2"));
    stock["A"] = dec("3");
    // A's 3 / 2 allows only 1 whole set.
    EXPECT_EQ(setStock(parts, lookup).toString(), QStringLiteral("1"));
    stock["A"] = dec("-4");
    // Negative part stock gives 0, never a negative set count. A set without parts has zero.
    EXPECT_EQ(setStock(parts, lookup).toString(), QStringLiteral("0"));
    EXPECT_TRUE(setStock({}, lookup).isZero());
}

TEST(Stock, LowWhenAtOrBelowTheThreshold)
{
    // Equal values written differently still count as at the threshold, and no threshold never
    // counts as low.
    EXPECT_TRUE(computeIsLowStock(dec("5"), dec("5.00")));
    EXPECT_TRUE(computeIsLowStock(dec("4.99"), dec("5")));
    EXPECT_FALSE(computeIsLowStock(dec("10"), dec("9"))); // numeric, not text, comparison
    EXPECT_FALSE(computeIsLowStock(dec("0"), std::nullopt));
}

// ---- Slugs and look-ups ------------------------------------------------------------------

struct SlugCase {
    const char* text;
    const char* slug;
};

class Slugs : public ::testing::TestWithParam<SlugCase> { };

TEST_P(Slugs, AreLowerCaseAsciiWithSingleHyphens)
{
    EXPECT_EQ(slugify(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().slug));
}

// Accents are stripped to ASCII, and straight or curly apostrophes vanish without a hyphen. Runs
// of other characters become one hyphen, trimmed at both ends. ß is dropped entirely, and all
// punctuation gives an empty slug.
INSTANTIATE_TEST_SUITE_P(Texts, Slugs,
    ::testing::Values(SlugCase { "Café Olé", "cafe-ole" }, SlugCase { "Mama's Rice", "mamas-rice" },
        SlugCase { "Mama’s Rice", "mamas-rice" }, SlugCase { "  --Milo   500g--  ", "milo-500g" },
        SlugCase { "!!!", "" }, SlugCase { "RICE-7KQ2M", "rice-7kq2m" }, SlugCase { "Ñandú ß", "nandu" }));

TEST(ProductSlugs, JoinNameAndCodeWithFallbacks)
{
    Product p = make("ABCDEF12-0000-4000-8000-000000000001", "Gino Tomato Paste");
    p.sku = QStringLiteral("GINO-4F2K9");
    // The slug is the name's slug, a hyphen, then the SKU's slug.
    EXPECT_EQ(productSlug(p), QStringLiteral("gino-tomato-paste-gino-4f2k9"));
    p.name = QStringLiteral("???");
    p.sku.clear();
    // With no usable name and no SKU it falls back to "product-" plus the id's first group in
    // lower case.
    EXPECT_EQ(productSlug(p), QStringLiteral("product-abcdef12"));
}

TEST(FindBySlug, FindsByIdFullSlugOrTheLongestSkuEnding)
{
    Product rice = make("11111111-2222-4333-8444-555555555555", "Rice");
    rice.sku = QStringLiteral("RICE-1");
    Product oil = make("22222222-2222-4333-8444-555555555555", "Oil");
    oil.sku = QStringLiteral("1");
    Product milk = make("33333333-2222-4333-8444-555555555555", "Milk");
    milk.sku = QStringLiteral("MILK-9");
    const QList<Product> shop { oil, rice, milk };

    // An id matches whatever its case.
    EXPECT_EQ(findBySlug(shop, "11111111-2222-4333-8444-555555555555")->name, QStringLiteral("Rice"));
    EXPECT_EQ(findBySlug(shop, QStringLiteral("11111111-2222-4333-8444-555555555555").toUpper())->name,
        QStringLiteral("Rice"));
    // A full name-and-SKU slug matches ignoring case.
    EXPECT_EQ(findBySlug(shop, "Milk-MILK-9")->name, QStringLiteral("Milk"));
    // The name changed since the link was made: the SKU ending still finds it, and the
    // longer SKU slug "rice-1" wins over "1".
    EXPECT_EQ(findBySlug(shop, "brown-rice-rice-1")->name, QStringLiteral("Rice"));
    // Oil's SKU "1" matches the "-1" ending.
    EXPECT_EQ(findBySlug(shop, "anything-1")->name, QStringLiteral("Oil"));
    // "anything-21" ends in 1 but not in "-1", so a SKU ending must start right after a hyphen.
    EXPECT_FALSE(findBySlug(shop, "anything-21").has_value());
    EXPECT_FALSE(findBySlug(shop, "").has_value());
}

TEST(FindByCode, BarcodeFirstThenSkuIgnoringCaseAndSpaces)
{
    Product a = make("a", "A");
    a.sku = QStringLiteral("ABC-1");
    a.barcode = QStringLiteral("111");
    Product b = make("b", "B");
    b.sku = QStringLiteral("X");
    b.barcode = QStringLiteral("abc-1");
    const QList<Product> shop { a, b };
    // The query is trimmed and compared without case. Every barcode is tried before any SKU.
    EXPECT_EQ(findByCode(shop, " ABC-1 ")->id, QStringLiteral("b")); // b's barcode beats a's SKU
    EXPECT_EQ(findByCode(shop, "x")->id, QStringLiteral("b"));
    EXPECT_EQ(findByCode(shop, "111")->id, QStringLiteral("a"));
    EXPECT_FALSE(findByCode(shop, "   ").has_value());
    // A code matches only whole, never as a prefix.
    EXPECT_FALSE(findByCode(shop, "11").has_value());
}

// ---- The record ---------------------------------------------------------------------------

TEST(ProductRecord, ASyncedBulkRowWithoutItsPriceIsNoBulkPrice)
{
    // Of five synced tiers only 10 → 45 has a price, so it is the only one kept.
    const QJsonObject received = QJsonDocument::fromJson(R"({
        "id":"p1","businessId":"b1","name":"Rice","sellingPrice":"50","priceTiers":[
            {"minQuantity":"5"},{"minQuantity":"6","unitPrice":null},{"minQuantity":"7","unitPrice":""},
            {"minQuantity":"8","unitPrice":"  "},{"minQuantity":"10","unitPrice":"45"}]})")
                                     .object();
    const Product p = Product::fromJson(received);
    ASSERT_EQ(p.priceTiers.size(), 1);
    EXPECT_EQ(p.priceTiers.first().minQuantity.toShortString(), QStringLiteral("10"));
    // Nothing between 5 and 9 is given away: the selling price holds there.
    EXPECT_EQ(unitPriceFor(p.sellingPrice, p.priceTiers, dec("7")), dec("50"));
}

TEST(ProductRecord, KeepsUnknownFieldsAndWritesMoneyWithTwoDecimals)
{
    const QJsonObject received = QJsonDocument::fromJson(R"({
        "id":"p1","businessId":"b1","name":"Milo","sku":"MILO-1","barcode":"2000000000008",
        "costPrice":12.5,"sellingPrice":"15","unit":"carton","unitsPerCase":24,"quantityInStock":"48.50",
        "lowStockThreshold":null,"priceTiers":[{"minQuantity":"5","unitPrice":"14"}],
        "setParts":[],"photoVersion":3,"createdAt":"2026-01-01T00:00:00.000Z"})")
                                     .object();
    // The unit arrives as text and unitsPerCase as a JSON number, and both are read.
    const Product p = Product::fromJson(received);
    EXPECT_EQ(p.unit, Unit::Carton);
    EXPECT_EQ(p.unitsPerCase, 24);
    // Writing back keeps the unknown photoVersion. Money is written with two decimals (12.5
    // becomes "12.50"), while a quantity is trimmed ("48.50" becomes "48.5").
    const QJsonObject written = p.toJson();
    EXPECT_EQ(written.value("photoVersion").toInt(), 3);
    EXPECT_EQ(written.value("costPrice").toString(), QStringLiteral("12.50"));
    EXPECT_EQ(written.value("sellingPrice").toString(), QStringLiteral("15.00"));
    EXPECT_EQ(written.value("quantityInStock").toString(), QStringLiteral("48.5"));
    // A null threshold stays null, and an absent category is written as null rather than left out.
    EXPECT_TRUE(written.value("lowStockThreshold").isNull());
    EXPECT_TRUE(written.value("category").isNull());
    EXPECT_EQ(
        written.value("priceTiers").toArray().at(0).toObject().value("unitPrice").toString(), QStringLiteral("14.00"));
}
