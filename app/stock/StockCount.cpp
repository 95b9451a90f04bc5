/*
 * Builds the rows of a stock count from the device's products, checks typed counts, works out
 * differences and their worth, filters rows for a search, keeps the typed counts in key-value
 * storage and writes one correction per product. loadCountRows produces the rows that summarise,
 * matchingRows and worthOf read together with a CountSheet keyed by product id. CountStore turns
 * that sheet into JSON and back, and applyOneCount turns one difference into a recorded adjustment
 * inside a transaction.
 */
#include "StockCount.h"

#include "BranchStock.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "Product.h"
#include "ProductRules.h"
#include "StockAdjustments.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace vq::stock {

QList<CountRow> loadCountRows(const LocalDatabase& database, const CountPlace& place)
{
    // Nothing when the device reads each product's own figure (no branch, or a shop
    // without branch stock rows).
    const auto figures = catalogue::branchQuantities(database, place.businessId, place.branchId.value_or(QString()));
    QList<CountRow> rows;
    database.forBusiness(place.businessId).each(Table::Products, [&](const QJsonObject& record) {
        const catalogue::Product p = catalogue::Product::fromJson(record);
        // Sets are skipped before a row is made.
        if (p.isSet())
            return;
        CountRow row;
        row.productId = p.id;
        row.name = p.name;
        row.barcode = p.barcode;
        row.sku = p.sku;
        // With branch figures, a product missing from them is expected to hold 0; without them,
        // the product's own quantity is used.
        row.expected = figures ? figures->value(p.id, Decimal()) : p.quantityInStock;
        row.unit = p.unit;
        row.unitsPerCase = p.unitsPerCase;
        row.costPrice = p.costPrice;
        row.foldedName = p.name.toLower();
        row.foldedBarcode = p.barcode.toLower();
        row.foldedSku = p.sku.toLower();
        rows.append(std::move(row));
    });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode puts "Item 2" before "Item 10"; the stable sort keeps the database order among
    // equal names.
    collator.setNumericMode(true);
    std::stable_sort(rows.begin(), rows.end(),
        [&](const CountRow& a, const CountRow& b) { return collator.compare(a.name, b.name) < 0; });
    return rows;
}

std::optional<Decimal> validCount(QStringView text)
{
    // "12", "3.5" and "0.25" pass; "-1", "1.", ".5", "1.234", "1,5", ten digits and text with
    // spaces around it all fail.
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,9}(\\.\\d{1,2})?$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return Decimal::parse(text);
}

std::optional<Decimal> difference(const CountEntry& entry)
{
    const auto counted = validCount(entry.counted);
    if (!counted)
        return std::nullopt;
    // Example: 10 counted against 12 held gives −2.
    return *counted - entry.expectedWhenCounted;
}

Decimal worthOf(const CountRow& row, const Decimal& difference)
{
    // Only non-piece units with a positive case size are divided, which also keeps a zero or
    // missing case size from dividing. Example: −6 pieces, 12 per case, cost 24 → −0.5 × 24 = −12.
    const bool inCases = row.unit != catalogue::Unit::Piece && row.unitsPerCase && *row.unitsPerCase > 0;
    const Decimal units = inCases ? difference / Decimal(*row.unitsPerCase) : difference;
    return units * row.costPrice;
}

bool figureMoved(const CountRow& row, const CountEntry& entry)
{
    return row.expected != entry.expectedWhenCounted;
}

CountSummary summarise(const QList<CountRow>& rows, const CountSheet& sheet)
{
    CountSummary summary;
    Decimal value;
    for (const CountRow& row : rows) {
        const auto entry = sheet.constFind(row.productId);
        // Only products in `rows` are looked at, so sheet entries for other ids never reach the
        // summary.
        if (entry == sheet.cend())
            continue;
        const auto diff = difference(*entry);
        // Invalid text counts as neither counted nor different.
        if (!diff)
            continue;
        ++summary.counted;
        // A match still counts as counted but adds nothing to the value.
        if (diff->isZero())
            continue;
        ++summary.different;
        value += worthOf(row, *diff);
    }
    // Rounded once over the total rather than per row.
    summary.value = value.roundMoney();
    return summary;
}

QList<int> matchingRows(const QList<CountRow>& rows, const CountSheet& sheet, const QString& search, CountFilter filter)
{
    const QString folded = search.trimmed().toLower();
    QList<int> kept;
    kept.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const CountRow& row = rows[i];
        // The barcode must equal the whole search, while the name and SKU match on any part; an
        // empty search keeps every row.
        if (!folded.isEmpty() && !row.foldedName.contains(folded) && row.foldedBarcode != folded
            && !row.foldedSku.contains(folded))
            continue;
        if (filter != CountFilter::All) {
            const auto entry = sheet.constFind(row.productId);
            // Counted keeps rows with a valid count, and Different also drops zero differences;
            // invalid or missing entries fail both.
            const auto diff = entry == sheet.cend() ? std::nullopt : difference(*entry);
            if (!diff || (filter == CountFilter::Different && diff->isZero()))
                continue;
        }
        kept.append(i);
    }
    return kept;
}

// ---- Keeping the count -------------------------------------------------------------------

CountStore::CountStore(KeyValueStore* storage)
    : m_storage(storage)
{
}

QString CountStore::keyFor(const CountPlace& place)
{
    // Example: business "b1" with no branch gives "vendorquill.stockCount.b1.", ending in a dot.
    return QStringLiteral("vendorquill.stockCount.%1.%2").arg(place.businessId, place.branchId.value_or(QString()));
}

CountSheet CountStore::load(const CountPlace& place, const std::function<Decimal(const QString&)>& currentFigure) const
{
    CountSheet sheet;
    if (!m_storage)
        return sheet;
    const auto stored = m_storage->getJson(keyFor(place));
    if (!stored)
        return sheet;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        CountEntry entry;
        // Two stored forms are read: a plain string, or an object with "counted" and "expected".
        if (it.value().isString()) {
            entry.counted = it.value().toString();
            entry.expectedWhenCounted = currentFigure(it.key());
        } else {
            const QJsonObject kept = it.value().toObject();
            entry.counted = kept.value(u"counted").toString();
            const auto figure = catalogue::decimalFromJson(kept.value(u"expected"));
            // An unreadable or missing "expected" falls back to the product's current figure, like
            // the plain-text form.
            entry.expectedWhenCounted = figure ? *figure : currentFigure(it.key());
        }
        // Entries whose counted text is empty are dropped.
        if (!entry.counted.isEmpty())
            sheet.insert(it.key(), entry);
    }
    return sheet;
}

void CountStore::save(const CountPlace& place, const CountSheet& sheet) const
{
    if (!m_storage)
        return;
    // An empty sheet removes the key rather than storing an empty object.
    if (sheet.isEmpty()) {
        m_storage->remove(keyFor(place));
        return;
    }
    QJsonObject kept;
    for (auto it = sheet.cbegin(); it != sheet.cend(); ++it)
        kept.insert(it.key(),
            QJsonObject { { "counted", it->counted },
                { "expected", catalogue::quantityText(it->expectedWhenCounted) } });
    m_storage->setJson(keyFor(place), kept);
}

// ---- Putting it right --------------------------------------------------------------------

void applyOneCount(LocalDatabase& database, catalogue::StockAdjustments& adjustments, const CountPlace& place,
    const QString& userId, const QString& productId, const Decimal& difference)
{
    catalogue::AdjustmentInput input;
    input.productId = productId;
    input.type = QStringLiteral("adjustment");
    // The magnitude goes with a direction: −3 becomes 3 with Decrease; zero would be an Increase
    // of 0.
    input.quantity = difference.abs();
    input.unit = catalogue::QuantityUnit::Pieces;
    input.direction = difference.isNegative() ? catalogue::StockDirection::Decrease
                                              : catalogue::StockDirection::Increase;
    input.reason = QStringLiteral("Stock count");
    input.branchId = place.branchId;

    // The stock change rule changes an existing branch row only; writing the missing row
    // first (at 0) inside the same transaction lets the adjustment land on it, and a
    // refusal rolls both back.
    database.transaction([&](LocalDatabase::Tx& tx) {
        // No branch, or an empty branch id, writes only the adjustment.
        if (place.branchId && !place.branchId->isEmpty()) {
            const auto shop = tx.forBusiness(place.businessId);
            const QJsonArray key { *place.branchId, productId };
            // The row is added only when the shop keeps branch rows at all and lacks this
            // product's; shops without any read each product's own figure.
            if (shop.count(Table::BranchStock) > 0 && !shop.get(Table::BranchStock, key))
                tx.put(Table::BranchStock,
                    QJsonObject { { "branchId", *place.branchId }, { "productId", productId },
                        { "businessId", place.businessId }, { "quantityInStock", QStringLiteral("0") } });
        }
        adjustments.record(place.businessId, userId, input);
    });
}

} // namespace vq::stock
