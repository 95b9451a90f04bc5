// The expiry walk over each shelf, newest delivery first, on the cases that matter: the
// shelf smaller than its deliveries, a written-off delivery giving way to older ones,
// cartons, undated deliveries and transfers, the bands and the rounding of what is on hand.

#include "ExpiryReport.h"

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::purchasing;

namespace {

const QDate kToday(2026, 3, 15);

Delivery delivery(const char* id, const char* receivedAt, const char* pieces, const char* expiresOn,
    const char* product = "soap", const char* branch = "")
{
    return { QLatin1String(id), QLatin1String(product), QLatin1String(branch), Decimal::fromString(std::string_view(pieces)),
        QLatin1String(receivedAt), QLatin1String(expiresOn) };
}

ExpiryInput shop(const char* shelfPieces)
{
    ExpiryInput in;
    in.today = kToday;
    in.days = 90;
    in.products.insert(QStringLiteral("soap"), { QStringLiteral("Key Soap"), QStringLiteral("piece"), std::nullopt,
                                                   Decimal::fromString(u"4.00") });
    in.products.insert(QStringLiteral("milk"), { QStringLiteral("Peak Milk"), QStringLiteral("carton"), 12,
                                                   Decimal::fromString(u"90.00") });
    in.shelves.append({ QStringLiteral("soap"), QString(), Decimal::fromString(std::string_view(shelfPieces)) });
    return in;
}

QStringList ids(const ExpiryGroup& group)
{
    QStringList out;
    for (const ExpiryItem& item : group.items)
        out << item.id + u'=' + item.pieces.toShortString();
    return out;
}

} // namespace

TEST(ExpiryReport, AShelfComesFromItsLatestDeliveries)
{
    ExpiryInput in = shop("30");
    in.deliveries = { delivery("march", "2026-01-01T08:00:00.000Z", "20", "2026-03-01"),
        delivery("june", "2026-02-01T08:00:00.000Z", "20", "2026-06-01") };
    const ExpiryReport report = computeExpiry(in);
    EXPECT_EQ(ids(report.expired), QStringList { "march=10" });
    EXPECT_EQ(ids(report.soon), QStringList { "june=20" });
    EXPECT_EQ(report.expired.value.toFixed(2), "40.00");
    EXPECT_EQ(report.expired.items[0].daysLeft, -14);

    // Written off, the June delivery gives way: the March one holds all 20 it brought.
    in.writtenOff.insert(QStringLiteral("june"));
    EXPECT_EQ(ids(computeExpiry(in).expired), QStringList { "march=20" });
}

TEST(ExpiryReport, UndatedDeliveriesAndTransfersTakeTheirShareWithoutABatch)
{
    ExpiryInput in = shop("25");
    in.deliveries = { delivery("dated", "2026-01-01T08:00:00.000Z", "20", "2026-04-01"),
        delivery("transfer", "2026-02-01T08:00:00.000Z", "10", ""),
        delivery("undated", "2026-02-02T08:00:00.000Z", "10", "") };
    EXPECT_EQ(ids(computeExpiry(in).soon), QStringList { "dated=5" });
    // A shelf below zero holds nothing; a shelf with only undated deliveries is skipped.
    in.shelves[0].pieces = Decimal::fromString(u"-4");
    EXPECT_FALSE(computeExpiry(in).hasItems());
}

TEST(ExpiryReport, CartonsBandsWindowAndOrder)
{
    ExpiryInput in = shop("0");
    in.shelves.append({ QStringLiteral("milk"), QString(), Decimal::fromString(u"18") });
    in.shelves[0].pieces = Decimal::fromString(u"7");
    in.deliveries = { delivery("milk-today", "2026-01-01T08:00:00.000Z", "18", "2026-03-15", "milk"),
        delivery("soap-late", "2026-01-01T08:00:00.000Z", "3", "2026-08-01"),
        delivery("soap-soon", "2026-01-02T08:00:00.000Z", "4", "2026-03-20") };
    in.days = 30;
    const ExpiryReport report = computeExpiry(in);
    EXPECT_TRUE(report.expired.items.isEmpty());
    // Expiring today is soon, not expired; the August delivery is past the window.
    ASSERT_EQ(ids(report.soon), (QStringList { "milk-today=18", "soap-soon=4" }));
    const ExpiryItem& milk = report.soon.items[0];
    EXPECT_EQ(milk.daysLeft, 0);
    EXPECT_EQ(milk.onHand.toFixed(2), "1.50");
    EXPECT_EQ(milk.value.toFixed(2), "135.00");
    EXPECT_EQ(report.soon.value.toFixed(2), "151.00");

    // A third of a carton shows rounded down, while its pieces stay exact.
    in.shelves[1].pieces = Decimal::fromString(u"4");
    const ExpiryItem third = computeExpiry(in).soon.items[0];
    EXPECT_EQ(third.onHand.toFixed(2), "0.33");
    EXPECT_EQ(third.pieces.toShortString(), "4");
    EXPECT_EQ(third.value.toFixed(2), "30.00");
}

TEST(ExpiryReport, BranchesAreShelvesOfTheirOwn)
{
    ExpiryInput in = shop("0");
    in.shelves = { { QStringLiteral("soap"), QStringLiteral("osu"), Decimal::fromString(u"5") },
        { QStringLiteral("soap"), QStringLiteral("tema"), Decimal::fromString(u"0") } };
    in.branchNames.insert(QStringLiteral("osu"), QStringLiteral("Osu"));
    in.deliveries = { delivery("osu", "2026-01-01T08:00:00.000Z", "10", "2026-03-01", "soap", "osu"),
        delivery("tema", "2026-01-01T08:00:00.000Z", "10", "2026-03-01", "soap", "tema") };
    const ExpiryReport report = computeExpiry(in);
    EXPECT_EQ(ids(report.expired), QStringList { "osu=5" });
    EXPECT_EQ(report.expired.items[0].branchName, "Osu");
    EXPECT_EQ(ExpiryReport::fromJson(report.toJson()).toJson(), report.toJson());
}

TEST(ExpiryReport, DaysLeftWording)
{
    EXPECT_EQ(daysLeftWording(-3), "Expired 3 days ago");
    EXPECT_EQ(daysLeftWording(-1), "Expired yesterday");
    EXPECT_EQ(daysLeftWording(0), "Expires today");
    EXPECT_EQ(daysLeftWording(1), "Expires tomorrow");
    EXPECT_EQ(daysLeftWording(9), "In 9 days");
}
