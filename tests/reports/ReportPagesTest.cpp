// The report pages on the seeded shop: what a person reads, and what the buttons do.

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "DaySummaryPage.h"
#include "KeyValueStore.h"
#include "ReportSeed.h"
#include "ReportsDashboardPage.h"
#include "Router.h"
#include "Session.h"
#include "TaxReportPage.h"
#include "TempDir.h"
#include "Toasts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vq::reports {
namespace {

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
            env.clock = [] { return QDateTime::fromString("2026-03-11T20:00:00.000Z", Qt::ISODateWithMs); };
            env.copy = [this](const QString& text) {
                copied = text;
                return clipboardWorks;
            };
            env.downloadFolder = m_dir.filePath("Downloads");
        }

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

    TEST_F(Pages, DashboardGivesTheDayAtAGlanceThenEachPeriod)
    {
        ReportsDashboardPage page(env);
        ASSERT_TRUE(page.hasSummary());
        // Eight in the evening: the sale at the day's last millisecond is not rung up yet.
        EXPECT_EQ(page.glance(), "₵280.00 taken today from 3 sales, mostly MoMo.");
        EXPECT_EQ(page.salesLabel(), "Sales, today");
        EXPECT_EQ(page.averageSale(), "₵93.33");
        EXPECT_EQ(page.trend()->count(), 0);
        ASSERT_EQ(page.payments()->count(), 4);
        EXPECT_EQ(page.payments()->rows().at(0).amount, "₵110.00");
        EXPECT_EQ(page.payments()->rows().at(1).label, "MoMo");
        EXPECT_EQ(page.payments()->rows().at(1).fraction, 1.0);
        EXPECT_EQ(page.topItems()->rows().first().label, "Milk tin");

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
        EXPECT_EQ(page.netSales(), "₵300.00");
        EXPECT_EQ(page.salesAndReturns(), "Sales ₵330.00 · Returns ₵30.00");
        EXPECT_EQ(page.adjustments()->rows().at(1).label, "Voided (1)");

        page.nextDay(); // nothing after today
        EXPECT_EQ(page.day(), "2026-03-11");
        page.pickDay("2026-03-12");
        EXPECT_EQ(lastToast(), "Pick a day up to today");
        page.previousDay();
        EXPECT_EQ(page.day(), "2026-03-10");
        EXPECT_TRUE(page.canGoNext());
        EXPECT_EQ(page.transactions(), "1");
        page.pickDay("");
        EXPECT_EQ(page.day(), "2026-03-11");

        page.copyMessage();
        EXPECT_EQ(lastToast(), "Summary copied");
        EXPECT_TRUE(copied.startsWith("*Adom Provisions*\nClose of day, 11 Mar 2026\n\n*Net sales: ₵300.00*"));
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

        page.exportCsv();
        page.exportCsv();
        EXPECT_EQ(lastToast(), "Saved tax-report-this-month (2).csv in your Downloads folder");
        QFile file(QDir(env.downloadFolder).filePath("tax-report-this-month.csv"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("Tax report\r\nPeriod,this month\r\n\r\nDate,Sales,Taxable,"));
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        EXPECT_TRUE(bytes.contains("\r\nTotal,5,"));
    }

} // namespace
} // namespace vq::reports
