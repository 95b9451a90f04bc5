// The Backup tab's model: downloading into a folder, the confirmation's sentence, and a
// restore that reloads, each on its worker and real files.

#include "BackupWorld.h"

#include "AuthStore.h"
#include "BackupPage.h"
#include "Session.h"
#include "Toasts.h"

#include <QDateTime>

namespace vq::backup {
namespace {

    using test::kShop;

    // Each test builds its own BackupPage from env(), so the page sees only this fixture's folder,
    // database, sign-in and toasts.
    class BackupTab : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            // The database file and the Downloads folder both sit inside the temporary folder, so
            // every file a test writes goes away with it.
            m_db = test::openDatabase(m_dir.filePath("tillharbour"));
            ASSERT_TRUE(m_db);
            // Tag "a" gives ids such as "a-product-2", the record the restore test deletes and
            // expects back.
            test::fillShop(*m_db, kShop, "a");
            // The shop starts in local mode; the cloud test calls signIn again after this, and the
            // page it builds afterwards reports itself unavailable.
            signIn("local");
        }

        void signIn(const char* mode)
        {
            Session session;
            session.user = QJsonObject { { "id", "owner-1" }, { "role", "owner" }, { "name", "Ama" } };
            // The punctuation in this name feeds the file-name check: the expected name shows it
            // lowercased, with its apostrophe, spaces and ampersand reduced to single hyphens and
            // the trailing stop dropped.
            session.business = QJsonObject { { "id", kShop }, { "name", "Vaz's Shop & Co." }, { "mode", mode } };
            m_auth.sessionRestored(session);
        }

        // The env holds raw pointers to the fixture's members and a lambda capturing this, so a
        // page must not outlive its test; reload only counts calls, so a test can check that a
        // restore asks for exactly one reload.
        BackupEnv env()
        {
            BackupEnv env;
            env.databasePath = m_db->path();
            env.auth = &m_auth;
            env.toasts = &m_toasts;
            env.downloadFolder = m_dir.filePath("Downloads");
            env.reload = [this] { ++m_reloads; };
            // A fixed instant keeps the day in the downloaded file's name and in the confirmation
            // sentence the same on every run.
            env.clock = [] { return QDateTime::fromString("2026-12-14T09:30:00.000Z", Qt::ISODateWithMs); };
            return env;
        }

        // Each toast is flattened to "type: text", so a whole list is checked in one comparison,
        // as with "success: Backup downloaded".
        QStringList toasts() const
        {
            QStringList out;
            for (const Toasts::Toast& toast : m_toasts.toasts())
                out << toast.type + ": " + toast.text;
            return out;
        }

        // Runs a step and waits for its worker.
        void settle(BackupPage& page, const std::function<void()>& step)
        {
            // The slot is connected before step runs, so a settled signal emitted while step is
            // still executing is not missed. It is disconnected afterwards because the lambda
            // refers to the local done, which is gone once settle returns. Not settling within 30
            // seconds is recorded as a failure, but the test goes on.
            bool done = false;
            const auto connection = QObject::connect(&page, &BackupPage::settled, [&] { done = true; });
            step();
            EXPECT_TRUE(test::waitUntil([&] { return done; }, 30000));
            QObject::disconnect(connection);
        }

        QTemporaryDir m_dir;
        std::unique_ptr<LocalDatabase> m_db;
        AuthStore m_auth { nullptr };
        Toasts m_toasts { nullptr };
        int m_reloads = 0;
    };

    TEST_F(BackupTab, DownloadSavesTheFileAndSaysWhen)
    {
        BackupPage page(env());
        EXPECT_TRUE(page.available());
        EXPECT_EQ(page.downloadLabel(), "Download backup");
        settle(page, [&] {
            page.download();
            // Checked inside the step, right after download() returns and before the wait, so
            // these see the page while its worker is still busy.
            EXPECT_TRUE(page.preparing());
            EXPECT_EQ(page.downloadLabel(), "Preparing…");
        });
        EXPECT_FALSE(page.preparing());
        EXPECT_EQ(toasts(), QStringList { "success: Backup downloaded" });
        EXPECT_TRUE(page.lastSaved().startsWith("Last backup saved ")) << page.lastSaved().toStdString();
        // The name joins a fixed prefix, the business name reduced to lowercase hyphenated words,
        // and the clock's day.
        EXPECT_TRUE(QFile::exists(m_dir.filePath("Downloads/vendorquill-backup-vaz-s-shop-co-2026-12-14.zip")));
    }

    TEST_F(BackupTab, ConfirmsWithDateAndCountsThenRestoresAndReloads)
    {
        BackupPage page(env());
        settle(page, [&] { page.download(); });
        // The same path the download test expects, since the clock and the business name are
        // unchanged.
        const QString file = m_dir.filePath("Downloads/vendorquill-backup-vaz-s-shop-co-2026-12-14.zip");
        // The shop changes after the backup; the restore brings back what the file holds.
        m_db->transaction([](LocalDatabase::Tx& tx) { tx.remove(Table::Products, "a-product-2"); });

        // Choosing a file reads it on the worker too, so the confirmation state is checked only
        // after it settles.
        settle(page, [&] { page.chooseFile(QUrl::fromLocalFile(file)); });
        ASSERT_TRUE(page.confirming());
        EXPECT_EQ(page.confirmLabel(), "Replace everything");
        // The counts are what fillShop put in: three products and three movements, one sale and
        // one shift (singular words), and the two pictures counted as photos.
        EXPECT_EQ(page.confirmText(),
            "The backup was taken on 2026-12-14 and holds 3 products, 1 sale, 3 stock movements, 1 shift, 2 photos. "
            "Everything currently on this computer for this business is deleted and replaced. This cannot be undone.");
        settle(page, [&] {
            page.confirmRestore();
            // Read inside the step, before the worker finishes the restore.
            EXPECT_EQ(page.confirmLabel(), "Restoring…");
        });
        EXPECT_FALSE(page.confirming());
        EXPECT_EQ(m_reloads, 1);
        // The product removed after the download is back, showing the restore replaced the shop's
        // records with the file's.
        EXPECT_TRUE(m_db->forBusiness(kShop).get(Table::Products, "a-product-2").has_value());
        EXPECT_EQ(toasts().last(), "success: Backup restored");
    }

    TEST_F(BackupTab, RefusedFileShowsItsSentenceAndNoConfirmation)
    {
        BackupPage page(env());
        const QString file = m_dir.filePath("notes.json");
        // The right format marker with a version number the app does not take, written as plain
        // JSON rather than a ZIP.
        test::writeFile(file, "{\"format\":\"tillharbour.local-backup\",\"version\":7}");
        settle(page, [&] { page.chooseFile(QUrl::fromLocalFile(file)); });
        EXPECT_FALSE(page.confirming());
        EXPECT_EQ(toasts(), QStringList {
            "error: That backup was made by a different version of the app and cannot be restored here" });
        // gone.zip is never created, so this choice fails at reading and gets the generic
        // sentence.
        settle(page, [&] { page.chooseFile(QUrl::fromLocalFile(m_dir.filePath("gone.zip"))); });
        EXPECT_EQ(toasts().last(), "error: Could not read that backup file");
        // Neither refused file reached a restore, so no reload was asked for.
        EXPECT_EQ(m_reloads, 0);
    }

    TEST_F(BackupTab, CloudShopsHaveNoBackupTab)
    {
        signIn("cloud");
        BackupPage page(env());
        EXPECT_FALSE(page.available());
        // download() is called without settle, and preparing staying false shows the unavailable
        // page starts no download.
        page.download();
        EXPECT_FALSE(page.preparing());
    }

} // namespace
} // namespace vq::backup
