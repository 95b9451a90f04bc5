/*
 * Tests the device's report engine with GoogleTest. The first tests call pure functions for
 * periods, windows, labels and trends. Then an Engine fixture opens a local database in a
 * temporary directory, loads seed::shop() in one transaction and runs LocalReports on it. All
 * engine tests share one fixed now, the last millisecond of 2026-03-11 UTC, so each seeded sale
 * lands before, inside or after today the same way on every run. Expected figures are worked by
 * hand from the seed. Some checks confirm that toJson followed by fromJson gives back identical
 * JSON.
 */
#include "LocalReports.h"
#include "ReportSeed.h"
#include "TempDir.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vq::reports {
namespace {

    // Parses ISO text with milliseconds and converts it to UTC. Text that fails to parse gives an
    // invalid QDateTime, so every case keeps the full form with milliseconds and a Z.
    QDateTime utc(const char* text)
    {
        return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
    }

    // ---- Periods --------------------------------------------------------------------

    struct WindowCase {
        // A current time, a range and the expected window start; the expected end is always that
        // same current time.
        const char* now;
        Range range;
        const char* from;
    };
    class Windows : public ::testing::TestWithParam<WindowCase> { };

    // windowOf starts the window at UTC midnight of the day, week or month holding now and ends it
    // at now. For example, 15:20 on Wednesday 11 March gives a week starting Monday 9 March at
    // 00:00.
    TEST_P(Windows, StartOnTheShopsCalendarAndEndNow)
    {
        const WindowCase c = GetParam();
        const TimeWindow window = windowOf(ReportPeriod::of(c.range), utc(c.now));
        EXPECT_EQ(window.fromText(), QString::fromLatin1(c.from));
        // The end is compared with now formatted the same way, so both sides keep their
        // milliseconds.
        EXPECT_EQ(window.toText(), utc(c.now).toString(Qt::ISODateWithMs));
    }
    INSTANTIATE_TEST_SUITE_P(Periods, Windows,
        ::testing::Values(WindowCase { "2026-03-11T15:20:00.000Z", Range::Today, "2026-03-11T00:00:00.000Z" },
            // A Wednesday's week starts on Monday; a Monday's on itself; a Sunday's six days back.
            WindowCase { "2026-03-11T15:20:00.000Z", Range::Week, "2026-03-09T00:00:00.000Z" },
            WindowCase { "2026-03-09T00:00:00.000Z", Range::Week, "2026-03-09T00:00:00.000Z" },
            WindowCase { "2026-03-15T23:59:59.999Z", Range::Week, "2026-03-09T00:00:00.000Z" },
            WindowCase { "2026-03-01T00:00:00.000Z", Range::Month, "2026-03-01T00:00:00.000Z" },
            WindowCase { "2026-03-31T23:59:00.000Z", Range::Month, "2026-03-01T00:00:00.000Z" }));

    // A custom window ignores now: it runs from the first date's midnight to the last millisecond
    // of the end date, and contains is inclusive at both ends to the millisecond.
    TEST(Windows, CustomCoversWholeDaysAndNeedsItsDates)
    {
        const TimeWindow window
            = windowOf(ReportPeriod::custom(QDate(2026, 3, 1), QDate(2026, 3, 3)), utc("2026-03-11T10:00:00.000Z"));
        EXPECT_EQ(window.fromText(), "2026-03-01T00:00:00.000Z");
        EXPECT_EQ(window.toText(), "2026-03-03T23:59:59.999Z");
        EXPECT_EQ(dayCount(window), 4); // three calendar days count as four
        EXPECT_TRUE(window.contains(u"2026-03-03T23:59:59.999Z"));
        EXPECT_FALSE(window.contains(u"2026-03-04T00:00:00.000Z"));
        EXPECT_FALSE(window.contains(u"2026-02-28T23:59:59.999Z"));
        // A Custom range with no dates cannot form a window, so windowOf throws std::logic_error
        // instead of returning one.
        EXPECT_THROW(windowOf({ Range::Custom, {}, {} }, utc("2026-03-11T10:00:00.000Z")), std::logic_error);
    }

    struct RangeCase {
        const char* from;
        const char* to;
        const char* message; // empty: valid
    };
    class CustomRanges : public ::testing::TestWithParam<RangeCase> { };

    // Each case breaks one rule, so the message shows which check runs first: missing date, shape,
    // real date, order, then length. No message compares as empty text.
    TEST_P(CustomRanges, FirstFailingRuleWins)
    {
        const RangeCase c = GetParam();
        const auto message = checkCustomRange(QString::fromLatin1(c.from), QString::fromLatin1(c.to));
        EXPECT_EQ(message.value_or(QString()), QString::fromLatin1(c.message));
    }
    // The two valid cases cover 365 and 366 days, counting both ends; 2025-01-01 to 2026-01-02
    // counts 367 days and is refused.
    INSTANTIATE_TEST_SUITE_P(Periods, CustomRanges,
        ::testing::Values(RangeCase { "", "2026-01-01", "Pick both a start and an end date" },
            RangeCase { "2026-1-01", "2026-01-02", "Dates must look like 2026-09-19" },
            RangeCase { "2026-02-30", "2026-03-02", "That is not a real date" },
            RangeCase { "2026-03-02", "2026-03-01", "The start date must come before the end date" },
            RangeCase { "2026-01-01", "2026-12-31", "" }, RangeCase { "2024-01-01", "2024-12-31", "" },
            RangeCase { "2025-01-01", "2026-01-02", "A custom range can cover at most 366 days" }));

    // A one-day custom range is labelled by its single date and a longer one as start to end.
    // parsePeriod reports an unknown range name, passes checkCustomRange's message through for
    // custom, and treats all-empty input as today.
    TEST(Periods, LabelsAndParsing)
    {
        EXPECT_EQ(rangeLabel(ReportPeriod::of(Range::Week)), "this week");
        EXPECT_EQ(rangeLabel(ReportPeriod::custom(QDate(2026, 3, 5), QDate(2026, 3, 5))), "5 Mar 2026");
        EXPECT_EQ(rangeLabel(ReportPeriod::custom(QDate(2026, 3, 5), QDate(2026, 3, 9))), "5 Mar 2026 to 9 Mar 2026");
        EXPECT_EQ(parsePeriod("fortnight", {}, {}).error, "Choose today, this week, this month or a custom range");
        EXPECT_EQ(parsePeriod("custom", "2026-03-09", "2026-03-01").error,
            "The start date must come before the end date");
        EXPECT_EQ(parsePeriod({}, {}, {}).period, ReportPeriod::today());
    }

    // With now at 20 June, a custom range of 91 calendar days gets one point per day, while one
    // more day gets none. Today gets no trend, and this month, 1 to 20 June, gets 20 points.
    // Labels depend on the range: day of month, weekday abbreviation, or day/month for custom.
    TEST(Trend, ShownUpToNinetyTwoWindowDaysWithTheRangesLabels)
    {
        const QDateTime now = utc("2026-06-20T10:00:00.000Z");
        const auto trendDays = [&](QDate from, QDate to) {
            const ReportPeriod period = ReportPeriod::custom(from, to);
            // An empty sale list means only the count and labels of the points are checked, not
            // their totals.
            return salesTrend(period, windowOf(period, now), {}).size();
        };
        EXPECT_EQ(trendDays(QDate(2026, 1, 1), QDate(2026, 4, 1)), 91); // 91 days: window count 92
        EXPECT_EQ(trendDays(QDate(2026, 1, 1), QDate(2026, 4, 2)), 0);
        const ReportPeriod today = ReportPeriod::today();
        EXPECT_TRUE(salesTrend(today, windowOf(today, now), {}).isEmpty());
        const ReportPeriod month = ReportPeriod::of(Range::Month);
        const auto points = salesTrend(month, windowOf(month, now), {});
        ASSERT_EQ(points.size(), 20);
        EXPECT_EQ(points.first().label, "1");
        const ReportPeriod week = ReportPeriod::of(Range::Week);
        EXPECT_EQ(salesTrend(week, windowOf(week, now), {}).first().label, "Mon");
        const ReportPeriod custom = ReportPeriod::custom(QDate(2026, 3, 5), QDate(2026, 3, 6));
        EXPECT_EQ(salesTrend(custom, windowOf(custom, now), {}).first().label, "5/3");
    }

    // ---- The device's engine on the seeded shop ---------------------------------------

    class Engine : public ::testing::Test {
    protected:
        // A failed ASSERT here stops the test body from running, so no test touches a null db or a
        // missing directory.
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            auto opened = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour")));
            ASSERT_TRUE(opened.ok());
            // The fixture's unique_ptr owns the opened database from here on.
            db = opened.take();
            load(seed::shop());
        }

        // Writes all seven tables in one transaction. SevenLowProductsListFiveAndTheRest reuses it
        // to add products on top of the shop already loaded, passing empty lists for the other
        // tables.
        void load(const seed::Records& r)
        {
            db->transaction([&](LocalDatabase::Tx& tx) {
                tx.putMany(Table::Sales, r.sales);
                tx.putMany(Table::SaleItems, r.items);
                tx.putMany(Table::Products, r.products);
                tx.putMany(Table::Branches, r.branches);
                tx.putMany(Table::BranchStock, r.branchStock);
                tx.putMany(Table::Shifts, r.shifts);
                tx.putMany(Table::Users, r.users);
            });
        }

        // The requesting user is always kKofi, so with ownOnly set the report covers only kKofi's
        // sales, whatever cashier is passed.
        ReportSummary summary(Range range, std::optional<QString> branch = {}, std::optional<QString> cashier = {},
            bool ownOnly = false)
        {
            SummaryRequest request;
            request.businessId = seed::kShop;
            request.period = ReportPeriod::of(range);
            request.branchId = branch;
            request.cashierId = cashier;
            request.ownSalesOnly = ownOnly;
            request.userId = seed::kKofi;
            return LocalReports(*db).summary(request, now);
        }

        // Declared before db, so db is destroyed first and the database closes before the
        // directory is removed.
        QTemporaryDir m_dir;
        std::unique_ptr<LocalDatabase> db;
        // The last millisecond of the seed's today, so s-late is inside and s-tomorrow outside
        // every window that ends at now.
        const QDateTime now = utc("2026-03-11T23:59:59.999Z");
    };

    TEST_F(Engine, TodaysSummaryCountsMidnightToNowAndReturnsOnlyInMoney)
    {
        const ReportSummary s = summary(Range::Today);
        // 110 + 150 + 50 - 30 + 20; yesterday's voided sale and tomorrow's are not in it.
        EXPECT_EQ(s.totalRevenue, Decimal::fromString("300.00"));
        // Four, not five: the credit note counts in money but not as a transaction, so the average
        // is 300 / 4 = 75.
        EXPECT_EQ(s.transactionCount, 4);
        EXPECT_EQ(s.averageSale, Decimal::fromString("75"));
        EXPECT_EQ(s.bargained.toString(), "20.00"); // (90-80)×1 + (80-75)×2
        // 110 + 20 from s-midnight and s-late; momo is s-gone's 150 less the 30 credit note.
        EXPECT_EQ(s.byPayment.cash, Decimal::fromString("130"));
        EXPECT_EQ(s.byPayment.momo, Decimal::fromString("120"));
        EXPECT_TRUE(s.salesTrend.isEmpty());
        ASSERT_EQ(s.topSellingItems.size(), 5);
        EXPECT_EQ(s.topSellingItems.first().name, "Milk tin");
        // The return takes its share off the rice; equal totals keep the order first seen.
        EXPECT_EQ(s.topSellingItems.at(1).name, "Rice 5kg");
        // s-midnight's 80.00 less the 30.00 credit note gives 50.00, level with the deleted
        // product's 50.00.
        EXPECT_EQ(s.topSellingItems.at(1).total, Decimal::fromString("50.00"));
        EXPECT_EQ(s.topSellingItems.at(2).name, "Unknown product"); // deleted, no stored name
        // 40×80 + 240×48/24 + 3×30/30 + 7×5
        EXPECT_EQ(s.stockValuation, Decimal::fromString("3718"));
    }

    TEST_F(Engine, BranchLimitsTakingsAndStockValue)
    {
        const ReportSummary kumasi = summary(Range::Today, seed::kKumasi);
        // s-gone's 150.00 less the 30.00 credit note; the note is not a transaction, so the count
        // is 1.
        EXPECT_EQ(kumasi.totalRevenue, Decimal::fromString("120.00"));
        EXPECT_EQ(kumasi.transactionCount, 1);
        // Stock value for a branch comes from its branch stock row, not the product's shop-wide
        // quantity of 40.
        EXPECT_EQ(kumasi.stockValuation, Decimal::fromString("320")); // 4 rice at 80
        const ReportSummary accra = summary(Range::Today, seed::kAccra);
        // 110 + 50 + 20, the three Accra sales today.
        EXPECT_EQ(accra.totalRevenue, Decimal::fromString("180.00"));
    }

    TEST_F(Engine, OwnSalesOnlyOverridesTheAskedCashier)
    {
        const ReportSummary s = summary(Range::Today, {}, seed::kAma, true);
        EXPECT_EQ(s.totalRevenue, Decimal::fromString("20.00")); // Kofi's 50 - 30
        EXPECT_EQ(s.transactionCount, 1);
        // The summary names the cashier it actually reported on, the requesting user, not the kAma
        // asked for.
        ASSERT_TRUE(s.cashier);
        EXPECT_EQ(s.cashier->name, "Kofi Mensah");
        EXPECT_EQ(s.cashier->roleName.value_or(""), "Cashier");
        // kAma's user record has no roleName, only role "owner", yet the summary still reports
        // "Owner".
        const ReportSummary owner = summary(Range::Today, {}, seed::kAma);
        EXPECT_EQ(owner.cashier->roleName.value_or(""), "Owner");
    }

    TEST_F(Engine, WeekTrendPutsEachSaleOnItsDay)
    {
        const ReportSummary s = summary(Range::Week);
        // The week runs Monday 9 to Wednesday 11 March; Monday has no sales but still gets a
        // point.
        ASSERT_EQ(s.salesTrend.size(), 3); // Monday to Wednesday
        EXPECT_EQ(s.salesTrend.at(1).label, "Tue");
        // Only s-yday2: s-yday is voided, and the void takes it out of every window.
        EXPECT_EQ(s.salesTrend.at(1).total, Decimal::fromString("45.00"));
        EXPECT_EQ(s.salesTrend.at(2).total, Decimal::fromString("300.00"));
        // A round trip through JSON must give back identical JSON.
        EXPECT_EQ(ReportSummary::fromJson(s.toJson()).toJson(), s.toJson());
    }

    TEST_F(Engine, DaySummaryCountsTodaysVoidOfYesterdaysSaleAndTheOldSalesReturn)
    {
        const DaySummary d = LocalReports(*db).daySummary(seed::kShop, QDate(2026, 3, 11), std::nullopt);
        // Gross takings of the four completed sales, 110 + 150 + 50 + 20. The average divides this
        // gross by four, 82.50, unlike summary's 75 from net.
        EXPECT_EQ(d.sales.toFixed(2), "330.00");
        EXPECT_EQ(d.transactions, 4);
        EXPECT_EQ(d.averageSale.toFixed(2), "82.50");
        EXPECT_EQ(d.returns.count, 1);
        EXPECT_EQ(d.returns.total.toFixed(2), "30.00");
        EXPECT_EQ(d.netSales.toFixed(2), "300.00");
        // Voids are counted on the day of voidedAt, so s-yday's 60.00, voided at 09:00, lands
        // today.
        EXPECT_EQ(d.voids.count, 1);
        EXPECT_EQ(d.voids.total.toFixed(2), "60.00");
        EXPECT_EQ(d.discounts.toFixed(2), "10.00");
        EXPECT_EQ(d.tax.toFixed(2), "29.23"); // 9.92 + 20.69 - 4.14 + 2.76
        EXPECT_EQ(d.byPayment.momo.toFixed(2), "120.00");
        // Only shift-1 has no logoutAt.
        EXPECT_EQ(d.openShifts, 1);
        EXPECT_EQ(d.lowStockCount, 2); // rice 40 ≤ 50 and soap 7 ≤ 8; eggs have no threshold
        // With no branch filter each branch gets its own row, Accra first.
        ASSERT_EQ(d.branches.size(), 2);
        EXPECT_EQ(d.branches.first().name, "Accra");
        EXPECT_EQ(d.branches.first().netSales.toFixed(2), "180.00");
        EXPECT_EQ(d.branches.at(1).transactions, 1);

        const DaySummary yesterday = LocalReports(*db).daySummary(seed::kShop, QDate(2026, 3, 10), std::nullopt);
        EXPECT_EQ(yesterday.transactions, 1); // the voided sale left yesterday's figures
        EXPECT_EQ(yesterday.voids.count, 0);
    }

    TEST_F(Engine, CloseOfDayMessage)
    {
        const DaySummary d = LocalReports(*db).daySummary(seed::kShop, QDate(2026, 3, 11), seed::kKumasi);
        // The header gives the shop name and the branch line. Rice shows 4 left from Kumasi's
        // stock row, and the 10.00 bargained off is (80 − 75) × 2 from s-gone.
        const QString text = closeOfDayMessage(d, { "Adom Provisions", true, "Kumasi" });
        EXPECT_EQ(text,
            QStringLiteral("*Adom Provisions*\nClose of day, 11 Mar 2026\nKumasi\n\n*Net sales: ₵120.00*\n"
                           "Sales: ₵150.00 from 1 sale\nReturns: ₵30.00 given back on 1 return\n"
                           "Bargained off: ₵10.00\n\nMoMo: ₵120.00\n\n*Top sellers*\n1. Milk tin × 2: ₵150.00\n\n"
                           "*Running low (1)*\nRice 5kg: 4 left"));
        // With a branch filter the branch list stays empty, so the message has no per-branch part.
        EXPECT_TRUE(d.branches.isEmpty());
    }

    TEST_F(Engine, SevenLowProductsListFiveAndTheRest)
    {
        seed::Records more;
        // Product i has quantity i and threshold 3, so i = 0 to 3 are low and 4 to 6 are not.
        for (int i = 0; i < 7; ++i)
            more.products.append(
                seed::product(QStringLiteral("low-%1").arg(i), QStringLiteral("Low %1").arg(i), QString::number(i),
                    "1.00", "piece", 1, "3"));
        load(more);
        const DaySummary d = LocalReports(*db).daySummary(seed::kShop, QDate(2026, 3, 11), std::nullopt);
        EXPECT_EQ(d.lowStockCount, 6); // 0..3 of the new ones, rice, soap
        EXPECT_EQ(d.lowStockItems.size(), 5);
        // Low items are listed by quantity left, lowest first: Low 0 to Low 3, then soap at 7.
        // Rice at 40 is the sixth and shows only as "and 1 more". An empty header still leaves the
        // per-branch lines.
        EXPECT_TRUE(closeOfDayMessage(d, {}).endsWith(
            "Low 3: 3 left\nSoap: 7 left\nand 1 more\n\n*By branch*\nAccra: ₵180.00 from 3 sales\nKumasi: ₵120.00 from 1 sale"));
    }

    TEST_F(Engine, TaxReportReadsTheStoredBreakdowns)
    {
        const ReportPeriod period = ReportPeriod::custom(QDate(2026, 3, 10), QDate(2026, 3, 11));
        // Yesterday and today: with now at today's end the report has two day rows, newest first.
        const TaxReport t = LocalReports(*db).taxReport(seed::kShop, period, std::nullopt, true, now);
        ASSERT_EQ(t.days.size(), 2);
        EXPECT_EQ(t.days.first().date, "2026-03-11");
        const TaxFigures& today = t.days.first().figures;
        EXPECT_EQ(today.salesCount, 4);
        // 71.91 + 150.00 - 30.00 + 20.00 taxable; the eggs' share of the discounted total
        // (40 × 110/120 = 36.67) is exempt; the 50.00 rung up with tax off is untaxed.
        EXPECT_EQ(today.taxableSales, Decimal::fromString("211.91"));
        EXPECT_EQ(today.exemptSales, Decimal::fromString("36.67"));
        EXPECT_EQ(today.untaxedSales, Decimal::fromString("51.42"));
        // The same 29.23 the day summary gives, read from the stored taxTotal of each sale.
        EXPECT_EQ(today.taxTotal, Decimal::fromString("29.23"));
        EXPECT_EQ(t.taxNames, QStringList({ "NHIL", "GETFund", "VAT" }));
        // NHIL summed over today's stored breakdowns: 1.55 + 3.23 − 0.65 + 0.43 = 4.56. s-untaxed
        // has no breakdown.
        EXPECT_EQ(today.byTax.value("NHIL"), Decimal::fromString("4.56"));
        // Both days together: today's four plus yesterday's s-yday2, since the voided s-yday is
        // left out.
        EXPECT_EQ(t.totals.salesCount, 5);
        EXPECT_EQ(TaxReport::fromJson(t.toJson()).toJson(), t.toJson());

        // Rows 0 to 2 come before the column header at row 3, and the last row holds the totals.
        const QList<QStringList> rows = taxReportRows(t, rangeLabel(period));
        EXPECT_EQ(rows.at(3), QStringList({ "Date", "Sales", "Taxable", "Exempt", "Untaxed", "Before tax", "NHIL",
                                  "GETFund", "VAT", "Total tax" }));
        EXPECT_EQ(rows.last().first(), "Total");
        // The file name is the range label with spaces turned into hyphens, between "tax-report-"
        // and ".csv".
        EXPECT_EQ(taxReportFileName(rangeLabel(period)), "tax-report-10-Mar-2026-to-11-Mar-2026.csv");
    }

    TEST_F(Engine, WorkersListEveryUserAndTheCashiersThisDeviceDoesNotKnow)
    {
        const QList<WorkerRow> rows = LocalReports(*db).workers(seed::kShop, ReportPeriod::today(), std::nullopt, now);
        // Rows are ordered by total, highest first: kGone 150.00, kAma 130.00, kKofi 20.00.
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows.at(0).name, "Unknown worker"); // 150.00, rung up on another till
        EXPECT_EQ(rows.at(0).cashierId, seed::kGone);
        // (80 − 75) × 2 on s-gone's milk.
        EXPECT_EQ(rows.at(0).bargained.toString(), "10.00");
        EXPECT_EQ(rows.at(1).name, "Ama Owusu"); // 110 + 20
        EXPECT_EQ(rows.at(1).salesCount, 2);
        // 130 over two sales.
        EXPECT_EQ(rows.at(1).averageSale, Decimal::fromString("65"));
        EXPECT_EQ(rows.at(2).name, "Kofi Mensah"); // 50 - 30: the return lowers the total, not the count
        EXPECT_EQ(rows.at(2).salesCount, 1);
        EXPECT_EQ(rows.at(2).total, Decimal::fromString("20.00"));

        // A user without sales in the period is listed at 0.
        const QList<WorkerRow> kumasi = LocalReports(*db).workers(seed::kShop, ReportPeriod::today(), seed::kKumasi, now);
        // Every known user is still listed under the Kumasi filter, and ordering by total puts
        // kAma's 0 between kGone's 150.00 and kKofi's −30.00.
        ASSERT_EQ(kumasi.size(), 3);
        EXPECT_EQ(kumasi.at(1).name, "Ama Owusu");
        EXPECT_EQ(kumasi.at(1).salesCount, 0);
        EXPECT_EQ(kumasi.at(1).averageSale, Decimal(0));
        EXPECT_EQ(kumasi.at(2).total, Decimal::fromString("-30.00")); // Kofi's credit note only
    }

} // namespace
} // namespace vq::reports
