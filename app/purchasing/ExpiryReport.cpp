/*
 * Builds the expiry report from plain rows and turns it to JSON and back. `computeExpiry` groups
 * live deliveries by product and branch, and spreads each shelf's quantity over its deliveries
 * newest first. It keeps the dated shares that expire by the window's end, prices them, sorts them
 * and splits them into expired and soon groups. `toJson` writes amounts as fixed-decimal texts and
 * empty branches as null; `fromJson` reads them back. `daysLeftWording` words an item's
 * `daysLeft`.
 */
#include "ExpiryReport.h"

#include "ProductRules.h"

#include <QJsonArray>
#include <algorithm>

namespace vq::purchasing {

namespace {

    // Product and branch joined by '|'. With no branch, the key is the product id followed by '|'.
    QString groupKey(const QString& productId, const QString& branchId)
    {
        return productId + u'|' + branchId;
    }

    // `pieces` goes out unrounded through `toString`, while `onHand` and `value` go out as
    // two-decimal texts.
    QJsonObject groupJson(const ExpiryGroup& group)
    {
        QJsonArray items;
        for (const ExpiryItem& item : group.items)
            items.append(QJsonObject {
                { "id", item.id },
                { "productId", item.productId },
                { "name", item.name },
                { "unit", item.unit },
                { "branchId", item.branchId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(item.branchId) },
                { "branchName",
                    item.branchName.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(item.branchName) },
                { "receivedAt", item.receivedAt },
                { "expiresOn", item.expiresOn },
                { "daysLeft", item.daysLeft },
                { "onHand", item.onHand.toFixed(2) },
                { "pieces", item.pieces.toString() },
                { "value", item.value.toFixed(2) },
            });
        return QJsonObject { { "count", group.count }, { "value", group.value.toFixed(2) }, { "items", items } };
    }

    // A null branch reads back as an empty string, matching what `groupJson` wrote. A missing or
    // unparsable amount becomes a default Decimal, and a missing count falls back to the number of
    // items.
    ExpiryGroup groupFrom(const QJsonObject& json)
    {
        ExpiryGroup group;
        for (const QJsonValue& value : json.value("items").toArray()) {
            const QJsonObject o = value.toObject();
            ExpiryItem item;
            item.id = o.value("id").toString();
            item.productId = o.value("productId").toString();
            item.name = o.value("name").toString();
            item.unit = o.value("unit").toString();
            item.branchId = o.value("branchId").toString();
            item.branchName = o.value("branchName").toString();
            item.receivedAt = o.value("receivedAt").toString();
            item.expiresOn = o.value("expiresOn").toString();
            item.daysLeft = o.value("daysLeft").toInt();
            item.onHand = Decimal::parse(o.value("onHand").toString()).value_or(Decimal());
            item.pieces = Decimal::parse(o.value("pieces").toString()).value_or(Decimal());
            item.value = Decimal::parse(o.value("value").toString()).value_or(Decimal());
            group.items.append(item);
        }
        group.count = json.value("count").toInt(int(group.items.size()));
        group.value = Decimal::parse(json.value("value").toString()).value_or(Decimal());
        return group;
    }

} // namespace

ExpiryReport computeExpiry(const ExpiryInput& input)
{
    // 1. The deliveries still on the list, by shelf.
    QHash<QString, QList<const Delivery*>> byShelf;
    // Shelves with no dated delivery are skipped outright, since none of their stock could be
    // listed.
    QSet<QString> dated;
    for (const Delivery& d : input.deliveries) {
        // Written-off deliveries and deliveries with no positive quantity count toward no shelf.
        if (input.writtenOff.contains(d.id) || !d.pieces.isPositive())
            continue;
        const QString key = groupKey(d.productId, d.branchId);
        byShelf[key].append(&d);
        if (!d.expiresOn.isEmpty())
            dated.insert(key);
    }

    // The check below is `expires > horizon`, so a batch expiring exactly on the last day of the
    // window is listed. Batches already past have no lower bound and are always kept.
    const QDate horizon = input.today.addDays(input.days);
    QList<ExpiryItem> items;
    for (const Shelf& shelf : input.shelves) {
        const QString key = groupKey(shelf.productId, shelf.branchId);
        if (!dated.contains(key))
            continue;
        const auto product = input.products.constFind(shelf.productId);
        // A shelf whose product is not in `input.products` has no name or price to report, so it
        // is dropped.
        if (product == input.products.constEnd())
            continue;
        QList<const Delivery*> deliveries = byShelf.value(key);
        // 2. Newest first: by receivedAt, then by id, both descending.
        std::sort(deliveries.begin(), deliveries.end(), [](const Delivery* a, const Delivery* b) {
            if (a->receivedAt != b->receivedAt)
                return a->receivedAt > b->receivedAt;
            return a->id > b->id;
        });
        // Negative stock counts as zero, so such a shelf allocates nothing.
        Decimal left = shelf.pieces.isNegative() ? Decimal() : shelf.pieces;
        // Example: a shelf of 10 with deliveries of 6 and then 8, newest first. The first takes 6
        // and leaves 4; the second takes 4 of its 8; the loop then stops. Undated deliveries still
        // use up quantity but produce no item.
        for (const Delivery* d : deliveries) {
            if (!left.isPositive())
                break;
            const Decimal took = Decimal::min(left, d->pieces);
            left = left - took;
            if (d->expiresOn.isEmpty() || !took.isPositive())
                continue;
            // 3. Within the window.
            const QDate expires = QDate::fromString(d->expiresOn, QStringLiteral("yyyy-MM-dd"));
            // An unparsable expiry text drops only that batch.
            if (!expires.isValid() || expires > horizon)
                continue;
            ExpiryItem item;
            item.id = d->id;
            item.productId = d->productId;
            item.name = product->name;
            item.unit = product->unit;
            item.branchId = d->branchId;
            item.branchName = input.branchNames.value(d->branchId);
            item.receivedAt = d->receivedAt;
            item.expiresOn = d->expiresOn;
            // Negative once the date has passed, 0 on the day itself.
            item.daysLeft = int(input.today.daysTo(expires));
            item.pieces = took.normalized();
            const catalogue::Unit unit = catalogue::unitFromName(product->unit).value_or(catalogue::Unit::Piece);
            item.onHand = catalogue::stockInSellingUnits(unit, product->unitsPerCase, took);
            // Valued on the exact amount, so a carton split in thirds still adds up.
            const Decimal perUnit = catalogue::quantityToPieces(unit, product->unitsPerCase, Decimal::fromString(u"1"));
            // `perUnit` is the number of pieces in one selling unit. If that is 12, a share of 4
            // pieces is valued at 4/12 of the cost price. When it is not positive, the rounded
            // `onHand` is used instead.
            const Decimal selling = perUnit.isPositive() ? took / perUnit : item.onHand;
            item.value = (selling * product->costPrice).rounded(2);
            items.append(item);
        }
    }

    // 4. Soonest first, then by name.
    std::sort(items.begin(), items.end(), [](const ExpiryItem& a, const ExpiryItem& b) {
        // `yyyy-MM-dd` texts sort in date order. Name and then id break ties, so equal inputs
        // always give the same order.
        if (a.expiresOn != b.expiresOn)
            return a.expiresOn < b.expiresOn;
        if (a.name != b.name)
            return a.name < b.name;
        return a.id < b.id;
    });
    ExpiryReport report;
    report.today = input.today.toString(QStringLiteral("yyyy-MM-dd"));
    report.days = input.days;
    for (const ExpiryItem& item : items) {
        // An item expiring today (`daysLeft` 0) goes to `soon`, not `expired`.
        ExpiryGroup& group = item.daysLeft < 0 ? report.expired : report.soon;
        group.items.append(item);
        // Group totals add the per-item values, already rounded to 2 decimals, and are rounded
        // once more below.
        group.value += item.value;
    }
    for (ExpiryGroup* group : { &report.expired, &report.soon }) {
        group->count = int(group->items.size());
        group->value = group->value.rounded(2);
    }
    return report;
}

QJsonObject ExpiryReport::toJson() const
{
    return QJsonObject { { "today", today }, { "days", days }, { "expired", groupJson(expired) },
        { "soon", groupJson(soon) } };
}

ExpiryReport ExpiryReport::fromJson(const QJsonObject& json)
{
    ExpiryReport report;
    report.today = json.value("today").toString();
    // A report with no `days` reads back with the default window.
    report.days = json.value("days").toInt(kDefaultExpiryWindow);
    report.expired = groupFrom(json.value("expired").toObject());
    report.soon = groupFrom(json.value("soon").toObject());
    return report;
}

QString daysLeftWording(int daysLeft)
{
    // Example: -3 gives "Expired 3 days ago". Any other value from 2 up is worded "In N days".
    if (daysLeft < -1)
        return QStringLiteral("Expired %1 days ago").arg(-daysLeft);
    if (daysLeft == -1)
        return QStringLiteral("Expired yesterday");
    if (daysLeft == 0)
        return QStringLiteral("Expires today");
    if (daysLeft == 1)
        return QStringLiteral("Expires tomorrow");
    return QStringLiteral("In %1 days").arg(daysLeft);
}

} // namespace vq::purchasing
