// The report pages on the seeded shop: what a person reads, and what the buttons do.

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "DaySummaryPage.h"
#include "KeyValueStore.h"
#include "ReportSeed.h"
#include "ReportsDashboardPage.h"
#include "Router.h"
#include "SalesByWorkerPage.h"
#include "Session.h"
#include "ShiftReportPage.h"
#include "TaxReportPage.h"
#include "TempDir.h"
#include "WorkerDetailPage.h"
#include "Toasts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vq::reports {
namespace {

    // Seeds the shop with shifts, signs in Ama as the owner of a local-mode business, and builds
    // the environment every page reads.
    class Pages : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            db = LocalDatabase::open(m_dir.filePath("tillharbour")).take();
            const seed::Records r = seed::shop();
            db->transaction([&](LocalDatabase::Tx& tx) {
                tx.putMany(Table::Sales, r.sales);
                tx.putMany(Table::SaleItems, r.items);
                tx.putMany(Table::Products, r.products);
                tx.putMany(Table::Shifts, r.shifts);
                tx.putMany(Table::Users, r.users);
            });
            storage = std::make_unique<KeyValueStore>(m_dir.filePath("settings.ini"));
            auth = new AuthStore(&owner);
            Session s;
            s.user = { { "id", seed::kAma }, { "businessId", seed::kShop }, { "name", "Ama Owusu" }, { "role", "owner" } };
            s.business = { { "id", seed::kShop }, { "name", "Adom Provisions" }, { "mode", "local" } };
            auth->sessionRestored(s);
            toasts = new Toasts(&owner);
            branch = new catalogue::ActiveBranch(auth, db.get(), storage.get(), &owner);
            env.database = db.get();
            env.auth = auth;
            env.branch = branch;
            env.toasts = toasts;
            // Fixed at 20:00 on 11 March, so "today" and "up to today" are the same in every test.
            env.clock = [] { return QDateTime::fromString("2026-03-11T20:00:00.000Z", Qt::ISODateWithMs); };
            // Records what was copied and returns clipboardWorks, so a test can make copying fail.
            env.copy = [this](const QString& text) {
                copied = text;
                return clipboardWorks;
            };
            // The download folder sits inside the temporary directory, so exports are written
            // there and checked.
            env.downloadFolder = m_dir.filePath("Downloads");
        }

        // Returns an empty text when no toast was raised.
        QString lastToast() const { return toasts->toasts().isEmpty() ? QString() : toasts->toasts().last().text; }

        QTemporaryDir m_dir;
        QObject owner;
        std::unique_ptr<LocalDatabase> db;
        std::unique_ptr<KeyValueStore> storage;
        AuthStore* auth = nullptr;
        Toasts* toasts = nullptr;
        catalogue::ActiveBranch* branch = nullptr;
        ReportsEnv env;
        QString copied;
        bool clipboardWorks = true;
    };

    TEST(ShiftTimes, LengthsAndTimesReadAsAPersonSaysThem)
    {
        const QDateTime now = QDateTime::fromString("2026-03-11T10:00:00.000Z", Qt::ISODateWithMs);
        struct Case {
            const char* loginAt;
            std::optional<QString> logoutAt;
            const char* length;
            const char* times;
        };
        // Lengths are in hours and minutes and drop seconds: 08:00 to 17:05:30 reads 9h 05m. A
        // shift that crosses midnight names both dates.
        const QList<Case> cases {
            { "2026-03-11T08:30:00.000Z", std::nullopt, "1h 30m so far", "11 Mar 2026, 08:30, still open" },
            { "2026-03-11T09:55:00.000Z", std::nullopt, "5m so far", "11 Mar 2026, 09:55, still open" },
            { "2026-03-10T08:00:00.000Z", "2026-03-10T17:05:30.000Z", "9h 05m", "10 Mar 2026, 08:00 to 17:05" },
            { "2026-03-10T20:00:00.000Z", "2026-03-11T00:30:00.000Z", "4h 30m",
                "10 Mar 2026, 20:00 to 11 Mar 2026, 00:30" },
            // A device clock set back never makes a length negative.
            { "2026-03-11T10:30:00.000Z", std::nullopt, "0m so far", "11 Mar 2026, 10:30, still open" },
        };
        for (const Case& c : cases) {
            ShiftReportRow row;
            row.loginAt = QString::fromLatin1(c.loginAt);
            row.logoutAt = c.logoutAt;
            EXPECT_EQ(shiftLength(row, now), c.length) << c.loginAt;
            EXPECT_EQ(shiftTimes(row), c.times) << c.loginAt;
        }
    }

    TEST_F(Pages, TheShiftReportShowsEachDrawerAndTheSalesOutsideAnyShift)
    {
        ShiftReportPage page(env);
        ASSERT_TRUE(page.hasAnswer());
        ASSERT_EQ(page.shifts()->count(), 2);
        // Kofi's closed shift at noon first, then Ama's, open since the morning.
        EXPECT_EQ(page.shifts()->rows().at(0).cells.at(0), "Kofi Mensah");
        EXPECT_EQ(page.shifts()->rows().at(0).cells.at(2), "1h 00m");
        EXPECT_EQ(page.shifts()->rows().at(1).cells.at(2), "Open");
        // Column 8 holds Ama's cash taken during her open shift.
        EXPECT_EQ(page.shifts()->rows().at(1).cells.at(8), "₵1,019.00");
        // Sales rung up with no shift started are counted apart, in this note, and never added to
        // any shift row.
        EXPECT_EQ(page.withoutShiftNote(),
            "3 sales were rung up today with no shift started, worth ₵310.00. They are not in any shift above.");

        page.openShift("shift-1");
        EXPECT_EQ(page.shiftName(), "Ama Owusu");
        EXPECT_TRUE(page.shiftIsOpen());
        const auto& figures = page.shiftFigures()->rows();
        ASSERT_EQ(figures.size(), 6);
        EXPECT_EQ(figures.at(3).label, "Total, 2 sales");
        EXPECT_EQ(figures.at(4).amount, "₵200.00");
        EXPECT_EQ(figures.at(5).label, "Drawer should hold");
        // The drawer should hold the 200.00 it started with plus the 1,019.00 in cash, which is
        // 1,219.00.
        EXPECT_EQ(figures.at(5).amount, "₵1,219.00");
        EXPECT_EQ(page.drawerNote(),
            "The drawer started with ₵200.00 and took ₵1,019.00 in cash during this shift. Voided sales are not "
            "counted.");
        EXPECT_EQ(page.shiftSales()->count(), 2);

        // Kofi's shift took only a return: no sale, a lower total, and no credit note.
        page.openShift("shift-2");
        // A shift that took only a return counts 0 sales and shows a negative total with a minus
        // sign.
        EXPECT_EQ(page.shiftFigures()->rows().at(3).label, "Total, 0 sales");
        EXPECT_EQ(page.shiftFigures()->rows().at(3).amount, "−₵30.00");
        EXPECT_EQ(page.creditNote(), "");
        // Going back clears the open shift, so the list view shows again.
        page.backToShifts();
        EXPECT_EQ(page.openShiftId(), "");
    }

    TEST_F(Pages, SalesByWorkerListsEveryoneAndSavesTheCsv)
    {
        SalesByWorkerPage page(env);
        ASSERT_TRUE(page.hasAnswer());
        QStringList names;
        for (const BarRow& row : page.workers()->rows())
            names << row.cells.at(0);
        // The cashier this device does not know still has their takings counted.
        EXPECT_EQ(names, (QStringList { "Unknown worker", "Ama Owusu", "Kofi Mensah" }));
        page.exportCsv();
        // The last toast is printed if the file is missing, since it carries the save error.
        EXPECT_TRUE(QFile::exists(QDir(env.downloadFolder).filePath("sales-by-worker-today.csv"))) << lastToast().toStdString();
    }

    TEST_F(Pages, AWorkersPageShowsTheirFiguresAndTransactions)
    {
        // The badge colour is picked from the id, the same on every screen.
        EXPECT_EQ(workerColour("abc"), QColor(0x8b5cf6));
        EXPECT_EQ(workerColour(""), QColor(0xfb923c));

        WorkerDetailPage page(env);
        page.open(seed::kKofi);
        ASSERT_TRUE(page.hasSummary());
        EXPECT_EQ(page.name(), "Kofi Mensah");
        EXPECT_EQ(page.initials(), "KM");
        EXPECT_EQ(page.role(), "Cashier");
        // A sale on credit and the return of last week's sale.
        EXPECT_EQ(page.revenue(), "₵20.00");
        EXPECT_EQ(page.transactions()->count(), 2);
        EXPECT_EQ(page.transactions()->rows().at(0).label, "INV-RETURN");
    }

    TEST_F(Pages, DashboardGivesTheDayAtAGlanceThenEachPeriod)
    {
        ReportsDashboardPage page(env);
        ASSERT_TRUE(page.hasSummary());
        // Eight in the evening: the sale at the day's last millisecond is not rung up yet.
        EXPECT_EQ(page.glance(), "₵280.00 taken today from 3 sales, mostly MoMo.");
        EXPECT_EQ(page.salesLabel(), "Sales, today");
        // 280.00 over 3 sales is 93.33 after rounding.
        EXPECT_EQ(page.averageSale(), "₵93.33");
        // A single day draws no trend points.
        EXPECT_EQ(page.trend()->count(), 0);
        ASSERT_EQ(page.payments()->count(), 4);
        EXPECT_EQ(page.payments()->rows().at(0).amount, "₵110.00");
        EXPECT_EQ(page.payments()->rows().at(1).label, "MoMo");
        // MoMo has the largest payment share, so its bar is full.
        EXPECT_EQ(page.payments()->rows().at(1).fraction, 1.0);
        EXPECT_EQ(page.topItems()->rows().first().label, "Milk tin");

        // Index 1 is the week, which draws three trend points.
        page.chooseRange(1);
        EXPECT_EQ(page.salesLabel(), "Sales, this week");
        EXPECT_EQ(page.trend()->count(), 3);

        // A range that fails keeps the figures of the last good one and says why.
        page.setCustomRange("2026-03-09", "2026-03-01");
        EXPECT_EQ(page.rangeIndex(), 3);
        EXPECT_EQ(page.customMessage(), "The start date must come before the end date");
        EXPECT_EQ(page.salesLabel(), "Sales, this week");
        page.setCustomRange("2026-03-04", "2026-03-10");
        EXPECT_EQ(page.salesLabel(), "Sales, 4 Mar 2026 to 10 Mar 2026");
        // Trend labels are day/month without leading zeros.
        EXPECT_EQ(page.trend()->rows().first().label, "4/3");
        page.setCustomRange("2026-03-04", "2026-03-12");
        EXPECT_EQ(page.customMessage(), "Pick dates up to today");
    }

    TEST_F(Pages, CloseOfDayNavigatesSharesAndCopies)
    {
        DaySummaryPage page(env);
        ASSERT_TRUE(page.hasDay());
        EXPECT_EQ(page.day(), "2026-03-11");
        EXPECT_FALSE(page.canGoNext());
        // Net sales are sales less returns: 330.00 minus 30.00 is 300.00.
        EXPECT_EQ(page.netSales(), "₵300.00");
        EXPECT_EQ(page.salesAndReturns(), "Sales ₵330.00 · Returns ₵30.00");
        EXPECT_EQ(page.adjustments()->rows().at(1).label, "Voided (1)");

        // Moving past today does nothing, and picking a future day raises a toast instead of
        // moving.
        page.nextDay(); // nothing after today
        EXPECT_EQ(page.day(), "2026-03-11");
        page.pickDay("2026-03-12");
        EXPECT_EQ(lastToast(), "Pick a day up to today");
        page.previousDay();
        EXPECT_EQ(page.day(), "2026-03-10");
        EXPECT_TRUE(page.canGoNext());
        EXPECT_EQ(page.transactions(), "1");
        // An empty pick returns to today.
        page.pickDay("");
        EXPECT_EQ(page.day(), "2026-03-11");

        page.copyMessage();
        EXPECT_EQ(lastToast(), "Summary copied");
        EXPECT_TRUE(copied.startsWith("*Adom Provisions*\nClose of day, 11 Mar 2026\n\n*Net sales: ₵300.00*"));
        // A failed copy points the person to sharing instead.
        clipboardWorks = false;
        page.copyMessage();
        EXPECT_EQ(lastToast(), "Could not copy. Use Share on WhatsApp instead.");
    }

    TEST_F(Pages, TaxReportExportsItsCsvWithoutOverwriting)
    {
        TaxReportPage page(env);
        ASSERT_TRUE(page.hasReport());
        EXPECT_TRUE(page.taxOff()); // the seeded shop has no tax settings
        EXPECT_EQ(page.taxableLabel(), "Taxable sales, this month");
        EXPECT_EQ(page.columns().size(), 10);
        EXPECT_EQ(page.days()->count(), 3);
        EXPECT_TRUE(page.untaxedNote().startsWith("₵51.42 of takings in this period"));

        // The second export gets " (2)" in its name, so the first file is left as it was and is
        // read below.
        page.exportCsv();
        page.exportCsv();
        EXPECT_EQ(lastToast(), "Saved tax-report-this-month (2).csv in your Downloads folder");
        QFile file(QDir(env.downloadFolder).filePath("tax-report-this-month.csv"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Lines end in CRLF. A header and the period come before the column row.
        EXPECT_TRUE(bytes.startsWith("Tax report\r\nPeriod,this month\r\n\r\nDate,Sales,Taxable,"));
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // The totals row counts 5 sales for the month.
        EXPECT_TRUE(bytes.contains("\r\nTotal,5,"));
    }

} // namespace
} // namespace vq::reports
