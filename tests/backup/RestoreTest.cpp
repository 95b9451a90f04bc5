// Restoring: two database files as two computers, all or nothing, and the records of
// other businesses on a shared computer left alone.

#include "BackupWorld.h"

#include "MakeBackup.h"
#include "ReadBackup.h"
#include "UserError.h"

#include <QDateTime>

namespace vq::backup {
namespace {

    using test::kOtherShop;
    using test::kShop;

    // The nonzero milliseconds check that the backup's time comes back with its milliseconds, as
    // the exportedAt expectation shows.
    const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-14T09:30:00.250Z"), Qt::ISODateWithMs);

    // Two database files in one temporary folder stand for two computers; SetUp fills only the
    // first (shop A, tag "a"), and each test fills the second as it needs.
    class Restore : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            m_first = test::openDatabase(m_dir.filePath("first"));
            m_second = test::openDatabase(m_dir.filePath("second"));
            ASSERT_TRUE(m_first && m_second);
            test::fillShop(*m_first, kShop, "a");
        }

        QString backupOfFirst()
        {
            // Writes the first computer's shop A into the downloads folder under the business name
            // the refusal test expects, stamped with kNow, and returns the file's path.
            return saveBackup(*m_first, kShop, "Ama Provisions", m_dir.filePath("downloads"), kNow).path;
        }

        QString refusalOf(const std::function<void()>& action)
        {
            // Returns an empty string when the action succeeds; only UserError is caught, so any
            // other exception still fails the test.
            try {
                action();
                return {};
            } catch (const UserError& refusal) {
                return refusal.sentence();
            }
        }

        QJsonObject everything(const LocalDatabase& db)
        {
            // Both businesses' snapshots under their ids, so one comparison covers everything
            // either shop holds on the device.
            QJsonObject out;
            for (const char* business : { kShop, kOtherShop })
                out.insert(QString::fromLatin1(business), test::shopContents(db, QString::fromLatin1(business)));
            return out;
        }

        QTemporaryDir m_dir;
        std::unique_ptr<LocalDatabase> m_first;
        std::unique_ptr<LocalDatabase> m_second;
    };

    TEST_F(Restore, SecondComputerGetsTheWholeShopAndKeepsOtherBusinesses)
    {
        // The second computer holds older records of the same shop and a second shop.
        test::fillShop(*m_second, kShop, "old");
        test::fillShop(*m_second, kOtherShop, "b");
        // Taken before the restore so shop B's state can be compared with it at the end.
        const QJsonObject otherBefore = test::shopContents(*m_second, kOtherShop);

        const QString file = backupOfFirst();
        const BackupSummary summary = restoreBackup(*m_second, file, kShop);
        EXPECT_EQ(summary.exportedAt, "2026-12-14T09:30:00.250Z");

        const QJsonObject restored = test::shopContents(*m_second, kShop);
        // Equality with the first computer also proves that the second's "old" records, whose ids
        // differ, were removed rather than kept beside the restored ones.
        EXPECT_EQ(restored, test::shopContents(*m_first, kShop)) << test::show(restored);
        // Debts come back with their customers and payments.
        EXPECT_EQ(m_second->forBusiness(kShop).get(Table::Customers, "a-customer-1")->value("balance"), "25.00");
        EXPECT_EQ(m_second->forBusiness(kShop).count(Table::CustomerPayments), 1);
        // Pictures carry the backup's time.
        EXPECT_EQ(m_second->reader().getImage("business:shop-a")->record.value("updatedAt"), "2026-12-14T09:30:00.250Z");
        EXPECT_EQ(test::shopContents(*m_second, kOtherShop), otherBefore);
    }

    TEST_F(Restore, BackupOfAnotherBusinessIsRefusedWithItsName)
    {
        const QString file = backupOfFirst();
        test::fillShop(*m_second, kOtherShop, "b");
        const QJsonObject before = everything(*m_second);
        // Both the reading step and the full restore refuse, naming the business the file was made
        // for.
        EXPECT_EQ(refusalOf([&] { readBackup(file, kOtherShop); }),
            "That backup belongs to a different business (Ama Provisions)");
        EXPECT_EQ(refusalOf([&] { restoreBackup(*m_second, file, kOtherShop); }),
            "That backup belongs to a different business (Ama Provisions)");
        // The refused restore changed nothing for either shop.
        EXPECT_EQ(everything(*m_second), before);
    }

    TEST_F(Restore, PlainJsonOfVersionOneLeavesPicturesAndTheCreditBookAlone)
    {
        test::fillShop(*m_second, kShop, "old");
        // A version 1 file lists only products, stock movements, sales, sale items, shifts and
        // outbox, with no customers, activity or pictures.
        const QByteArray json = R"({"format":"tillharbour.local-backup","version":1,"businessId":"shop-a",
            "businessName":"Ama","exportedAt":"2025-06-01T10:00:00.000Z",
            "products":[{"id":"v1-product","businessId":"shop-a","name":"Sardines","createdAt":"2025-05-01T00:00:00.000Z"}],
            "stockMovements":[],"sales":[{"id":"v1-sale","businessId":"shop-a","createdAt":"2025-05-02T00:00:00.000Z"}],
            "saleItems":[{"id":"v1-item","saleId":"v1-sale","productId":"v1-product"}],"shifts":[],"outbox":[]})";
        const QString file = m_dir.filePath("old-backup.json");
        test::writeFile(file, json);
        const QJsonObject before = test::shopContents(*m_second, kShop);

        const BackupSummary summary = readBackup(file, kShop);
        EXPECT_EQ(summary.version, 1);
        // Singular words for counts of one and plurals for zero; photos are 0 because the file
        // lists none.
        EXPECT_EQ(countsText(summary.counts), "1 product, 1 sale, 0 stock movements, 0 shifts, 0 photos");
        restoreBackup(*m_second, file, kShop);

        const QJsonObject after = test::shopContents(*m_second, kShop);
        // The old shop's three products are replaced by the file's single product.
        EXPECT_EQ(test::idsOf(m_second->forBusiness(kShop).all(Table::Products)), QStringList { "v1-product" });
        EXPECT_EQ(test::idsOf(m_second->forBusiness(kShop).all(Table::SaleItems)), QStringList { "v1-item" });
        EXPECT_TRUE(m_second->forBusiness(kShop).all(Table::Shifts).isEmpty());
        // Not in the file, so kept: pictures, activity, customers and their payments.
        for (const char* kept : { "pictures", "activityLog", "customers", "customerPayments" })
            EXPECT_EQ(after.value(kept), before.value(kept)) << kept;
        // The old shop's sale items went with its sales.
        EXPECT_EQ(m_second->reader().get(Table::SaleItems, "old-item-1"), std::nullopt);
    }

    TEST_F(Restore, FailureHalfwayLeavesTheDeviceAsItWas)
    {
        test::fillShop(*m_second, kShop, "old");
        test::fillShop(*m_second, kOtherShop, "b");
        const QJsonObject before = everything(*m_second);
        const QString file = backupOfFirst();
        // Each run throws from the progress callback at one reported value; the throw leaves
        // restoreBackup as the same std::runtime_error, and both shops must still match their
        // earlier snapshot.
        for (const qint64 failAt : { 1, 6, 12 }) {
            RestoreOptions options;
            // The value is compared exactly, so each run throws once, when progress reports 1, 6
            // or 12.
            options.progress = [failAt](qint64 written) {
                if (written == failAt)
                    throw std::runtime_error("the power went");
            };
            EXPECT_THROW(restoreBackup(*m_second, file, kShop, options), std::runtime_error) << failAt;
            EXPECT_EQ(everything(*m_second), before) << failAt;
        }
        // And the device still takes the same file afterwards.
        restoreBackup(*m_second, file, kShop);
        // A full restore after three aborted ones still ends identical to the first computer.
        EXPECT_EQ(test::shopContents(*m_second, kShop), test::shopContents(*m_first, kShop));
    }

    // Each crafted file names a key shop B already owns, or names one key twice; every one must
    // get the damaged-file sentence and leave the device as before.
    TEST_F(Restore, NeverReplacesARecordOfAnotherBusiness)
    {
        // Shop B on the shared computer owns these keys; a crafted backup of shop A
        // names them too.
        test::fillShop(*m_second, kOtherShop, "b");
        test::fillShop(*m_second, kShop, "old");
        const QJsonObject before = everything(*m_second);
        // name labels the case and, with spaces turned into hyphens, names its folder; lists is
        // the JSON that follows the common header.
        const struct {
            const char* name;
            const char* lists;
        } files[] = {
            { "product", R"("products":[{"id":"b-product-1","businessId":"shop-a","name":"Mine now"}],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[])" },
            { "sale item", R"("products":[],"stockMovements":[],"sales":[{"id":"s","businessId":"shop-a"}],"saleItems":[{"id":"b-item-1","saleId":"s"}],"shifts":[],"outbox":[])" },
            { "customer", R"("products":[],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[],"customers":[{"id":"b-customer-1","businessId":"shop-a","balance":"0.00"}])" },
            { "picture", R"("products":[],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[],"images":[{"key":"product:b-product-1","path":"images/0001.jpg","contentType":"image/jpeg"}])" },
            { "twice in the file", R"("products":[{"id":"p","businessId":"shop-a"},{"id":"p","businessId":"shop-a"}],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[])" },
        };
        for (const auto& crafted : files) {
            const QString folder = m_dir.filePath(QString::fromLatin1(crafted.name).replace(' ', '-'));
            // The images folder exists in every case, so the picture case's images/0001.jpg path
            // is present inside the ZIP.
            QDir().mkpath(folder + "/images");
            // A version 2 header for shop A, followed by the case's lists.
            test::writeFile(folder + "/backup.json",
                QByteArray(R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a",)") + crafted.lists
                    + "}");
            test::writeFile(folder + "/images/0001.jpg", "not b's photo");
            const QString file = folder + "/crafted.zip";
            // Run inside the folder so entries are stored as backup.json and images/..., without
            // the temporary folder's path; the test stops if zip is missing or fails.
            ASSERT_EQ(test::runTool("zip", { "-q", "-r", file, "backup.json", "images" }, folder).exitCode, 0);
            // The file on its own looks sound; only the device knows whose keys they are.
            EXPECT_EQ(refusalOf([&] { restoreBackup(*m_second, file, kShop); }),
                "That backup file is incomplete or damaged")
                << crafted.name;
            EXPECT_EQ(everything(*m_second), before) << crafted.name;
        }
    }

    // Customers and their payments are replaced only when the file has a customers list.
    TEST_F(Restore, CustomersAreReplacedOnlyWhenTheFileHasThem)
    {
        test::fillShop(*m_second, kShop, "old");
        const QString folder = m_dir.filePath("debts");
        QDir().mkpath(folder);
        const QByteArray head = R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a",)"
                                R"("products":[],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[])";
        // Both files share the version 2 header with six empty lists; only with.json adds
        // customers and an empty payments list.
        test::writeFile(folder + "/without.json", head + "}");
        test::writeFile(folder + "/with.json",
            head + R"(,"customers":[{"id":"c9","businessId":"shop-a","name":"Yaw","balance":"40.00"}],"customerPayments":[]})");

        // A file without customers keeps the old customer and its one payment.
        restoreBackup(*m_second, folder + "/without.json", kShop);
        EXPECT_EQ(test::idsOf(m_second->forBusiness(kShop).all(Table::Customers)), QStringList { "old-customer-1" });
        EXPECT_EQ(m_second->forBusiness(kShop).count(Table::CustomerPayments), 1);

        // With customers present, the old customer is gone and the empty payments list leaves
        // none.
        restoreBackup(*m_second, folder + "/with.json", kShop);
        EXPECT_EQ(test::idsOf(m_second->forBusiness(kShop).all(Table::Customers)), QStringList { "c9" });
        EXPECT_EQ(m_second->forBusiness(kShop).count(Table::CustomerPayments), 0);
    }

} // namespace
} // namespace vq::backup
