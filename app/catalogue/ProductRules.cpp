/*
 * Keeps the product rules shared by the repository and other callers. They cover field limits
 * returned as readable sentences, the normalising of bulk prices and set parts from form text or
 * JSON, and set checks done through a SetRuleLookup. They also produce SKUs and in-store EAN-13
 * barcodes from an injected random-byte source, convert stock between pieces and selling units,
 * split a set's stock change into its parts, and build and resolve slugs. checkSetRules,
 * quantityToPieces and expandChange signal refusals by throwing UserError. The injected random
 * source and lookups let callers drive these rules in tests.
 */
#include "ProductRules.h"

#include "UserError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace vq::catalogue {

// ---- Limits ---------------------------------------------------------------------------

bool isWithinAmountLimit(const Decimal& value)
{
    static const Decimal limit = Decimal::fromString(std::string_view("1000000000000"));
    // The bound is strict: an absolute value of exactly 10^12 is out of range.
    return value.abs() < limit;
}

Decimal priceToCents(const Decimal& amount)
{
    // An out-of-range amount is returned unrounded so limitProblems can still report it as too
    // large.
    return isWithinAmountLimit(amount) ? amount.roundMoney() : amount;
}

QString unitsPerCaseRule()
{
    return QStringLiteral("Units per case is a whole number from 1 to 1,000,000.");
}

QStringList limitProblems(const Product& p)
{
    QStringList problems;
    // The name is checked trimmed for emptiness but measured untrimmed for length.
    if (p.name.trimmed().isEmpty())
        problems << QStringLiteral("Enter the product's name.");
    else if (p.name.size() > kMaxNameLength)
        problems << QStringLiteral("A product name is at most %1 characters.").arg(kMaxNameLength);
    if (p.sku.size() > kMaxSkuLength)
        problems << QStringLiteral("A SKU is at most %1 characters.").arg(kMaxSkuLength);
    if (p.barcode.size() > kMaxBarcodeLength)
        problems << QStringLiteral("A barcode is at most %1 characters.").arg(kMaxBarcodeLength);
    if (p.category && p.category->size() > kMaxCategoryLength)
        problems << QStringLiteral("A category is at most %1 characters.").arg(kMaxCategoryLength);
    if (p.imageUrl && p.imageUrl->size() > kMaxImageUrlLength)
        problems << QStringLiteral("A picture address is at most %1 characters.").arg(kMaxImageUrlLength);
    // A non-piece unit without a positive units per case gets the "needs unitsPerCase" sentence
    // and skips the range sentence; a piece product with units per case set is only range-checked.
    if (p.unit != Unit::Piece && (!p.unitsPerCase || *p.unitsPerCase <= 0))
        problems << QStringLiteral("A \"%1\"-unit product needs unitsPerCase set").arg(unitName(p.unit));
    else if (p.unitsPerCase && (*p.unitsPerCase < 1 || *p.unitsPerCase > kMaxUnitsPerCase))
        problems << unitsPerCaseRule();

    const bool negativePrice
        = p.costPrice.isNegative() || p.sellingPrice.isNegative() || (p.lowestPrice && p.lowestPrice->isNegative());
    bool tooLarge = !isWithinAmountLimit(p.costPrice) || !isWithinAmountLimit(p.sellingPrice)
        || (p.lowestPrice && !isWithinAmountLimit(*p.lowestPrice))
        || (p.lowStockThreshold && !isWithinAmountLimit(*p.lowStockThreshold));
    for (const PriceTier& tier : p.priceTiers)
        tooLarge = tooLarge || !isWithinAmountLimit(tier.unitPrice) || !isWithinAmountLimit(tier.minQuantity);
    if (negativePrice)
        problems << QStringLiteral("Prices cannot be below zero.");
    if (p.lowStockThreshold && p.lowStockThreshold->isNegative())
        problems << QStringLiteral("The low-stock threshold cannot be below zero.");
    if (tooLarge)
        problems << QStringLiteral("Prices and quantities are at most 999,999,999,999.99.");
    // Checked only when a lowest price is set; equal to the selling price is allowed.
    if (p.lowestPrice && *p.lowestPrice > p.sellingPrice)
        problems << QStringLiteral("The lowest price cannot be more than the selling price");
    if (p.priceTiers.size() > kMaxPriceTiers)
        problems << QStringLiteral("A product can have at most %1 bulk prices.").arg(kMaxPriceTiers);
    return problems;
}

// ---- Bulk prices ------------------------------------------------------------------

namespace {

    QString jsonText(const QJsonValue& value)
    {
        // Form text and JSON both end up as text, so both paths go through the same parsing in
        // normalisePriceTiers.
        if (value.isString())
            return value.toString();
        if (value.isDouble()) {
            if (const auto number = decimalFromJson(value))
                return number->toString();
            // "x" never parses, so a non-finite number drops its row instead of reading as empty.
            return QStringLiteral("x"); // not finite: never a price
        }
        // Any other JSON type becomes empty text, so the row is then dropped.
        return {};
    }

    // Empty text reads as 0; anything else must be a number.
    std::optional<Decimal> tierNumber(const QString& text)
    {
        const QString trimmed = text.trimmed();
        // An empty minimum reads as 0, which then fails the "more than 1" rule.
        if (trimmed.isEmpty())
            return Decimal();
        return Decimal::parse(trimmed);
    }

} // namespace

QList<PriceTier> normalisePriceTiers(const QList<PriceTierText>& rows)
{
    // Keyed by value so that "5" and "5.0" are one minimum; a later row replaces an earlier.
    std::vector<PriceTier> kept;
    for (const PriceTierText& row : rows) {
        const auto min = tierNumber(row.minQuantity);
        const QString priceText = row.unitPrice.trimmed();
        const auto price = priceText.isEmpty() ? std::nullopt : Decimal::parse(priceText);
        // A tier needs a minimum above 1, a price that is present and not negative, and both
        // within the amount limit; failing rows are skipped silently.
        if (!min || !price || *min <= Decimal(1) || price->isNegative() || !isWithinAmountLimit(*min)
            || !isWithinAmountLimit(*price))
            continue;
        const PriceTier tier { min->normalized(), price->roundMoney() };
        // Equality is on values, so rows "5"/2.00, "3"/2.50 and "5.0"/1.90 keep two tiers, and
        // after sorting give 3 at 2.50 and 5 at 1.90.
        auto same = std::find_if(kept.begin(), kept.end(), [&](const PriceTier& t) { return t.minQuantity == *min; });
        if (same != kept.end())
            *same = tier;
        else
            kept.push_back(tier);
    }
    // stable_sort orders tiers by ascending minimum; duplicates are already gone, so stability
    // changes nothing visible.
    std::stable_sort(
        kept.begin(), kept.end(), [](const PriceTier& a, const PriceTier& b) { return a.minQuantity < b.minQuantity; });
    return QList<PriceTier>(kept.begin(), kept.end());
}

QList<PriceTier> normalisePriceTiers(const QJsonValue& raw)
{
    QList<PriceTierText> rows;
    for (const QJsonValue& item : raw.toArray()) {
        const QJsonObject tier = item.toObject();
        rows.append({ jsonText(tier.value("minQuantity")), jsonText(tier.value("unitPrice")) });
    }
    return normalisePriceTiers(rows);
}

Decimal unitPriceFor(const Decimal& sellingPrice, const QList<PriceTier>& tiers, const Decimal& quantity)
{
    Decimal price = sellingPrice;
    std::optional<Decimal> reached;
    for (const PriceTier& tier : tiers) {
        // Takes the tier with the largest minimum not above the quantity, so unsorted lists still
        // work. With selling price 3.00 and tiers 3:2.50 and 5:1.90, quantity 2 costs 3.00, 4
        // costs 2.50 and 10 costs 1.90.
        if (quantity >= tier.minQuantity && (!reached || tier.minQuantity >= *reached)) {
            reached = tier.minQuantity;
            price = tier.unitPrice;
        }
    }
    return price;
}

// ---- Set parts ----------------------------------------------------------------------

namespace {

    QList<SetPart> mergeParts(const QList<std::pair<QString, int>>& entries)
    {
        QList<SetPart> parts;
        for (const auto& [productId, quantity] : entries) {
            auto same
                = std::find_if(parts.begin(), parts.end(), [&](const SetPart& p) { return p.productId == productId; });
            if (same != parts.end()) {
                // A repeated product adds to its earlier quantity, capped at kMaxSetPartQuantity.
                same->quantity = std::min(kMaxSetPartQuantity, same->quantity + quantity);
                continue;
            }
            // New products beyond kMaxSetParts are dropped, while quantities of ones already kept
            // can still grow.
            if (parts.size() < kMaxSetParts)
                parts.append({ productId, quantity });
        }
        return parts;
    }

    bool validPartQuantity(const Decimal& quantity)
    {
        // Rounding down and comparing keeps only whole numbers, so 2.5 is rejected while 2.0
        // passes.
        return quantity.rounded(0, Decimal::Rounding::Down) == quantity && quantity >= Decimal(1)
            && quantity <= Decimal(kMaxSetPartQuantity);
    }

} // namespace

QList<SetPart> normaliseSetParts(const QJsonValue& raw)
{
    QList<std::pair<QString, int>> entries;
    for (const QJsonValue& item : raw.toArray()) {
        const QJsonObject part = item.toObject();
        const QJsonValue id = part.value("productId");
        const QJsonValue quantityValue = part.value("quantity");
        // The quantity must be a JSON number; a quoted "2" is skipped.
        if (!id.isString() || id.toString().isEmpty() || !quantityValue.isDouble())
            continue;
        const auto quantity = decimalFromJson(quantityValue);
        if (!quantity || !validPartQuantity(*quantity))
            continue;
        // validPartQuantity has already proven the value whole and in range, so its text converts
        // to int exactly.
        entries.append({ id.toString(), quantity->toString().toInt() });
    }
    return mergeParts(entries);
}

QList<SetPart> normaliseSetParts(const QList<SetPart>& parts)
{
    QList<std::pair<QString, int>> entries;
    for (const SetPart& part : parts)
        if (!part.productId.isEmpty() && part.quantity >= 1 && part.quantity <= kMaxSetPartQuantity)
            entries.append({ part.productId, part.quantity });
    return mergeParts(entries);
}

void checkSetRules(
    const QString& businessId, const QString& productId, const QList<SetPart>& parts, const SetRuleLookup& lookup)
{
    // An empty productId means a set not yet stored, so the self-part and already-a-part checks
    // are skipped.
    if (!productId.isEmpty())
        for (const SetPart& part : parts)
            if (part.productId == productId)
                throw UserError(QStringLiteral("A set cannot be one of its own parts"));

    QList<Product> found;
    for (const SetPart& part : parts) {
        const auto product = lookup.product(part.productId);
        // A missing part and a part from another business give the same refusal.
        if (!product || product->businessId != businessId)
            throw UserError(QStringLiteral("Each part of a set must be a product of this shop"));
        found.append(*product);
    }
    // Sets cannot nest: every part is looked up first, then any part that is itself a set refuses
    // the whole list.
    for (const Product& part : found)
        if (part.isSet())
            throw UserError(QStringLiteral("%1 is a set itself, so it cannot be a part of one").arg(part.name));

    if (!productId.isEmpty()) {
        if (const auto set = lookup.setContaining(businessId, productId))
            throw UserError(
                QStringLiteral("This product is a part of the set %1, so it cannot be a set itself").arg(set->name));
    }
}

// ---- Generated codes ----------------------------------------------------------------

RandomByte systemRandomByte()
{
    // Keeps only the low 8 bits of the system generator's output.
    return [] { return static_cast<quint8>(QRandomGenerator::system()->generate() & 0xff); };
}

QString generateSku(const QString& name, const RandomByte& random)
{
    // 32 symbols without I, O, 0 and 1; a byte modulo 32 picks each of them equally often.
    static const QLatin1String alphabet("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString head;
    // Only A–Z and 0–9 of the uppercased name are kept, up to four, so "Café latte" gives "CAFL"
    // followed by "-" and five random symbols.
    for (const QChar c : name.toUpper()) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            head.append(c);
        if (head.size() == 4)
            break;
    }
    if (head.isEmpty())
        head = QStringLiteral("PROD");
    head.append(u'-');
    for (int i = 0; i < 5; ++i)
        head.append(QChar(alphabet[random() % 32]));
    return head;
}

int ean13CheckDigit(QStringView twelveDigits)
{
    int sum = 0;
    for (qsizetype i = 0; i < twelveDigits.size(); ++i)
        sum += (twelveDigits[i].unicode() - u'0') * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10;
}

bool isValidEan13(QStringView code)
{
    if (code.size() != 13)
        return false;
    for (const QChar c : code)
        if (c < u'0' || c > u'9')
            return false;
    // Rejects anything not exactly 13 ASCII digits before checking the last digit.
    return ean13CheckDigit(code.left(12)) == code[12].unicode() - u'0';
}

QString generateBarcode(const RandomByte& random)
{
    // Fixed prefix "20", ten random digits, then the computed check digit give 13 digits that pass
    // isValidEan13.
    QString code = QStringLiteral("20");
    for (int i = 0; i < 10; ++i)
        code.append(QChar(u'0' + random() % 10));
    code.append(QChar(u'0' + ean13CheckDigit(code)));
    return code;
}

// ---- Stock in pieces ----------------------------------------------------------------

Decimal quantityToPieces(Unit unit, std::optional<int> unitsPerCase, const Decimal& quantity)
{
    if (unit == Unit::Piece)
        return quantity.rounded(2);
    if (!unitsPerCase || *unitsPerCase <= 0)
        throw UserError(QStringLiteral("unitsPerCase is required for a \"%1\"-unit product").arg(unitName(unit)));
    return (quantity * Decimal(*unitsPerCase)).rounded(2);
}

Decimal stockInSellingUnits(Unit unit, std::optional<int> unitsPerCase, const Decimal& quantityInStock)
{
    if (unit == Unit::Piece)
        return quantityInStock;
    // Unlike quantityToPieces, a missing divisor gives 0 here instead of throwing.
    if (!unitsPerCase || *unitsPerCase <= 0)
        return Decimal();
    // Rounds down so stock is never overstated: 31 pieces at 12 per case show as 2.58 cases.
    return (quantityInStock / Decimal(*unitsPerCase)).rounded(2, Decimal::Rounding::Down);
}

bool computeIsLowStock(const Decimal& quantity, const std::optional<Decimal>& threshold)
{
    // No threshold means never low; stock equal to the threshold already counts as low.
    return threshold && quantity <= *threshold;
}

Decimal setStock(const QList<SetPart>& parts, const std::function<Decimal(const QString&)>& partStock)
{
    std::optional<Decimal> smallest;
    for (const SetPart& part : parts) {
        if (part.quantity <= 0)
            continue;
        // Each part limits the sets by whole multiples of its quantity: a part needed twice with 7
        // in stock allows 3 sets, and the smallest over all parts wins.
        Decimal sets = (partStock(part.productId) / Decimal(part.quantity)).rounded(0, Decimal::Rounding::Floor);
        // Negative part stock counts as zero sets, never as a negative set count.
        if (sets.isNegative())
            sets = Decimal();
        if (!smallest || sets < *smallest)
            smallest = sets;
    }
    // A set with no usable parts has stock 0.
    return smallest.value_or(Decimal());
}

// ---- Set expansion --------------------------------------------------------------------

QString derivedMovementId(const QString& movementId, int index)
{
    // The first part keeps the original movement id, so a non-set and a set's first part use the
    // same id.
    if (index == 0)
        return movementId;
    bool ok = false;
    // Reads the last 12 characters from position 24 as hex, adds the index and wraps within 48
    // bits; unreadable text counts as 0. A tail of "00000000000f" with index 1 becomes
    // "000000000010".
    const quint64 tail = movementId.mid(24, 12).toULongLong(&ok, 16);
    constexpr quint64 mask = (quint64(1) << 48) - 1;
    const quint64 value = ((ok ? tail : 0) + quint64(index)) & mask;
    return movementId.left(24) + QStringLiteral("%1").arg(value, 12, 16, QLatin1Char('0'));
}

QList<ExpandedChange> expandChange(const Product& product, const Decimal& pieces, const QString& movementId,
    const std::function<bool(const QString&)>& partExists)
{
    if (!product.isSet())
        return { { product.id, pieces, movementId } };
    QList<ExpandedChange> changes;
    for (qsizetype i = 0; i < product.setParts.size(); ++i) {
        const SetPart& part = product.setParts.at(i);
        // One missing part refuses the whole change, so no partial set expansion is returned.
        if (!partExists(part.productId))
            throw UserError(QStringLiteral("A part of \"%1\" is not on this device yet").arg(product.name));
        // Each part's change is the set's pieces times that part's quantity, with an id derived
        // from its position.
        changes.append({ part.productId, pieces * Decimal(part.quantity), derivedMovementId(movementId, int(i)) });
    }
    return changes;
}

// ---- Slugs and look-ups ---------------------------------------------------------------

QString slugify(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    bool pendingHyphen = false;
    for (const QChar c0 : decomposed) {
        const char16_t u = c0.unicode();
        // After NFD decomposition, accents become separate combining marks in this range and are
        // dropped, so "é" turns into "e".
        if (u >= 0x0300 && u <= 0x036F)
            continue;
        // Apostrophes are removed without a hyphen, so "Joe's" becomes "joes".
        if (u == u'\'' || u == 0x2019)
            continue;
        const QChar c = c0.toLower();
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            // Runs of other characters become a single hyphen, and none is written at the start or
            // the end: "Café Crème 250ml" gives "cafe-creme-250ml".
            if (pendingHyphen && !out.isEmpty())
                out.append(u'-');
            pendingHyphen = false;
            out.append(c);
        } else {
            pendingHyphen = true;
        }
    }
    return out;
}

QString productSlug(const Product& product)
{
    QString name = slugify(product.name);
    if (name.isEmpty())
        name = QStringLiteral("product");
    QString code = slugify(product.sku);
    // Without a usable SKU, the first 8 characters of the id keep the slug distinct.
    if (code.isEmpty())
        code = product.id.left(8).toLower();
    return name + u'-' + code;
}

bool looksLikeUuid(const QString& text)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(text).hasMatch();
}

std::optional<Product> findBySlug(const QList<Product>& products, const QString& slug)
{
    const QString wanted = slug.trimmed().toLower();
    if (wanted.isEmpty())
        return std::nullopt;
    // Lookup order is: id when the text looks like a UUID, then the exact slug, then a SKU code at
    // the end.
    if (looksLikeUuid(wanted))
        for (const Product& p : products)
            if (p.id.toLower() == wanted)
                return p;
    for (const Product& p : products)
        if (productSlug(p) == wanted)
            return p;
    const Product* best = nullptr;
    qsizetype bestLength = 0;
    for (const Product& p : products) {
        const QString code = slugify(p.sku);
        if (code.isEmpty())
            continue;
        // The longest matching SKU code wins, so for "tea-a-12" a product with code "a-12" beats
        // one with code "12".
        if ((wanted == code || wanted.endsWith(u'-' + code)) && code.size() > bestLength) {
            best = &p;
            bestLength = code.size();
        }
    }
    if (best)
        return *best;
    return std::nullopt;
}

std::optional<Product> findByCode(const QList<Product>& products, const QString& code)
{
    const QString wanted = code.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    // Barcodes are searched before SKUs across all products, so a barcode match wins even when
    // another product's SKU is equal.
    for (const Product& p : products)
        if (p.barcode.compare(wanted, Qt::CaseInsensitive) == 0)
            return p;
    for (const Product& p : products)
        if (p.sku.compare(wanted, Qt::CaseInsensitive) == 0)
            return p;
    return std::nullopt;
}

QString productCardColour(QStringView productId)
{
    static const char* const palette[] = { "#fb923c", "#ec4899", "#8b5cf6", "#34d399" };
    quint32 h = 0;
    for (const QChar c : productId)
        h = h * 31u + c.unicode();
    return QString::fromLatin1(palette[h % 4]);
}

QString productCardInitials(QStringView name)
{
    // The first two characters of the trimmed name, uppercased; a blank name gives an empty
    // string.
    return name.trimmed().left(2).toString().toUpper();
}

} // namespace vq::catalogue
