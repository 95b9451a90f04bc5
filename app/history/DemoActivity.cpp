/*
 * Plans the hand-made part of a demo shop's activity log, price changes and stock corrections, as
 * dated entries, without writing anything. A QRandomGenerator seeded by the caller picks the
 * products and times, so the same products, now and seed always give the same list. The entries
 * are sorted by time before they are returned.
 */
#include "DemoActivity.h"

#include "Money.h"

#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <iterator>

namespace vq::history {

QList<DemoActivityEntry> planDemoActivity(const QList<DemoStockItem>& products, const QDateTime& now, quint32 seed)
{
    QList<DemoActivityEntry> out;
    // product() takes an index modulo the list size, which needs at least one product.
    if (products.isEmpty())
        return out;
    QRandomGenerator random(seed);
    const QDate today = now.toUTC().date();
    // A time on a shop day `daysAgo` before today, in opening hours and never after now.
    const auto at = [&](int daysAgo) {
        // The hour is 7 to 17 (bounded(11) gives 0 to 10) and the minute 0 to 59. The time is
        // clamped to a minute before now, so an entry for today never lands later than now.
        QDateTime when(today.addDays(-daysAgo), QTime(7 + int(random.bounded(11)), int(random.bounded(60))), QTimeZone::utc());
        return std::min(when, now.toUTC().addSecs(-60));
    };
    // Indexes wrap by modulo, so a random index plus i stays in range.
    const auto product = [&](int i) { return products.at(i % products.size()); };

    // The owner raised prices as the wholesalers did: the old price was a little lower.
    const int repricings[] = { 27, 19, 12, 6, 2 };
    for (int i = 0; i < int(std::size(repricings)); ++i) {
        const DemoStockItem item = product(int(random.bounded(int(products.size()))) + i);
        // The old price is 0.92 of today's, so 10.00 gives 9.2. A result that is zero or below, or
        // equal to today's price, skips the entry, so fewer than five price changes can appear.
        const Decimal old = (item.price * Decimal::fromString(u"0.92")).rounded(1);
        if (old <= Decimal(0) || old == item.price)
            continue;
        out.append({ QStringLiteral("product.repriced"),
            QStringLiteral("Changed the price of %1 from %2 to %3")
                .arg(item.name, formatMoneyAbsolute(old), formatMoneyAbsolute(item.price)),
            0, at(repricings[i]) });
    }
    // What the manager wrote off or put right after counting the shelves.
    const struct {
        int daysAgo;
        int quantity;
        const char* type;
        const char* reason;
        bool added;
    } stock[] = {
        { 29, 2, "damage", "Carton torn in delivery", false },
        { 24, 3, "damage", "Past its expiry date", false },
        { 21, 1, "adjustment", "Counted again on the shelf", true },
        { 16, 4, "damage", "Rain came through the store roof", false },
        { 13, 2, "adjustment", "Missing after the weekly count", false },
        { 9, 1, "damage", "Dropped by a customer", false },
        { 4, 6, "adjustment", "Found in the back store", true },
        { 1, 2, "damage", "Past its expiry date", false },
    };
    // Each row picks a random product and becomes a manager entry (actor 1), worded by added.
    for (const auto& s : stock) {
        const DemoStockItem item = product(int(random.bounded(int(products.size()))));
        const QString what = s.added ? QStringLiteral("Added %1 to %2 (%3)") : QStringLiteral("Took %1 off %2 (%3)");
        out.append({ QStringLiteral("stock.adjusted"),
            what.arg(QString::number(s.quantity), item.name, QLatin1String(s.type)) + QStringLiteral(": ")
                + QLatin1String(s.reason),
            1, at(s.daysAgo) });
    }
    // A stable sort keeps price changes ahead of stock entries that share the same minute.
    std::stable_sort(out.begin(), out.end(), [](const DemoActivityEntry& a, const DemoActivityEntry& b) { return a.at < b.at; });
    return out;
}

} // namespace vq::history
