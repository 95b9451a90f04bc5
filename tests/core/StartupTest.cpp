/*
 * Checks what starting the program does when its database file cannot be used. Each StartCase
 * builds one kind of bad file, and an AppContext starts on it with a cashier's session restored.
 * The router must then settle on the DatabaseProblem screen with that case's kind and message, and
 * it must refuse every other route. A sound shop file instead lands on the checkout screen and
 * stays there after the background integrity check ends. makeShop writes real files through
 * LocalDatabase, so each bad case starts from a genuine file.
 */
#include "AppContext.h"
#include "AuthStore.h"
#include "DatabaseProblem.h"
#include "Fixtures.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "Router.h"
#include "SecretStore.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace vq;

namespace {

// ASSERT_TRUE in a void helper only returns from the helper; callers see it through
// HasFatalFailure.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// An unreadable file gives an empty array, which the size assertions in the cases then catch.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A shop file of the current version, closed cleanly (so every page is in the file).
void makeShop(const QString& path, int products)
{
    // Used on fresh paths, so the open is expected to create the file.
    OpenResult opened = LocalDatabase::open(path);
    ASSERT_TRUE(opened.ok());
    // db is destroyed when the function returns, closing the file before any case reads its bytes.
    auto db = opened.take();
    db->transaction([&](LocalDatabase::Tx& tx) {
        // The name's %1 placeholders are all filled by arg, so product 7 gets "Product 7 " twenty
        // times (200 characters); this bulk spreads 2000 products over many pages.
        for (int i = 0; i < products; ++i)
            tx.put(Table::Products,
                QJsonObject { { "id", QString("p%1").arg(i) }, { "businessId", "b1" },
                    { "name", QString("Product %1 ").repeated(20).arg(i) } });
    });
}

// name becomes the test's suffix; make builds the bad file at the given path; kind and message are
// what DatabaseProblem must report.
struct StartCase {
    const char* name;
    std::function<void(const QString& path)> make;
    OpenError::Kind kind;
    const char* message;
};

class StartingOnABadFile : public ::testing::TestWithParam<StartCase> {
protected:
    // Passes a path rather than an opened database, so AppContext opens the file itself and meets
    // the error.
    std::unique_ptr<AppContext> start(const QString& databasePath)
    {
        AppContext::Options options;
        options.storage = std::make_unique<KeyValueStore>(m_dir.filePath("storage.ini"));
        options.secrets = std::make_unique<FileSecretStore>(m_dir.filePath("credentials.json"));
        options.databasePath = databasePath;
        options.startBackgroundWork = false;
        auto context = std::make_unique<AppContext>(std::move(options));
        // A cashier whose session was kept: without a database they would land on a till
        // that looks empty and loses every sale.
        context->auth().sessionRestored(test::sessionFor("cashier"));
        // The session is restored before start, so without the problem screen the router would
        // take the cashier to their home.
        context->start();
        return context;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_P(StartingOnABadFile, showsTheDatabasesSentenceInsteadOfAnyScreen)
{
    const StartCase& c = GetParam();
    // The file sits in its own "shop" folder, which location() must report with native separators.
    const QString path = m_dir.filePath("shop/tillharbour");
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("shop")));
    c.make(path);
    // An ASSERT inside make only leaves the lambda; this stops the test when one failed.
    if (HasFatalFailure())
        return;

    auto context = start(path);
    // Waits because the damaged-page case is found by the check that runs beside the start, not by
    // the open.
    ASSERT_TRUE(test::waitUntil([&] { return context->router().screen() == DatabaseProblem::kScreen; }))
        << "landed on " << context->router().screen().toStdString();
    const DatabaseProblem& problem = context->databaseProblem();
    EXPECT_TRUE(problem.active());
    EXPECT_EQ(problem.kind(), c.kind) << problem.detail().toStdString();
    EXPECT_EQ(problem.message(), QString::fromUtf8(c.message));
    EXPECT_FALSE(problem.title().isEmpty());
    EXPECT_FALSE(problem.detail().isEmpty());
    EXPECT_EQ(problem.location(), QDir::toNativeSeparators(m_dir.filePath("shop")));

    // No way round it: neither the till, nor sign-in, nor the kept person's home.
    for (const char* url : { "/checkout", "/login", "/products", "" }) {
        context->router().navigate(QString::fromLatin1(url));
        EXPECT_EQ(context->router().screen(), DatabaseProblem::kScreen) << url;
        EXPECT_FALSE(context->router().inShell()) << url;
    }
    context->router().goHome();
    EXPECT_EQ(context->router().screen(), DatabaseProblem::kScreen);
}

INSTANTIATE_TEST_SUITE_P(Files, StartingOnABadFile,
    ::testing::Values(
        StartCase { "newerVersion",
            [](const QString& path) {
                makeShop(path, 3);
                // The schema version lives in the file header (offset 60, big-endian).
                QByteArray bytes = readBytes(path);
                // More than 64 bytes, so bytes 60 to 63 exist.
                ASSERT_GT(bytes.size(), 64);
                // Written as a big-endian integer with only the low byte set; for example, a
                // schema version of 3 makes the bytes 00 00 00 04.
                bytes[60] = 0;
                bytes[61] = 0;
                bytes[62] = 0;
                bytes[63] = char(kSchemaVersion + 1);
                writeBytes(path, bytes);
            },
            OpenError::Kind::TooNew,
            "The shop data on this computer was saved by a newer version of Vendorquill. "
            "Update Vendorquill to open it." },
        // Opens fine and is found by the check beside the start.
        StartCase { "damagedPage",
            [](const QString& path) {
                // 2000 padded products make the file larger than the 40 pages asserted below, so
                // its middle page lies well past the header.
                makeShop(path, 2000);
                QByteArray bytes = readBytes(path);
                ASSERT_GT(bytes.size(), 40 * 4096);
                // Rounds down to a page boundary in the middle of the file; for a 409600-byte file
                // this gives 409600 / 4096 / 2 × 4096 = 204800.
                const qsizetype page = (bytes.size() / 4096 / 2) * 4096;
                // The whole 4096-byte page is overwritten, leaving the header intact, so the file
                // still opens.
                for (qsizetype i = page; i < page + 4096; ++i)
                    bytes[i] = char(0x5a);
                writeBytes(path, bytes);
            },
            OpenError::Kind::Corrupt,
            "The shop data on this computer is damaged and cannot be opened. It was left as it is; "
            "restore a backup or contact support." },
        StartCase { "notADatabase", [](const QString& path) { writeBytes(path, "name,price\nMilo,25.00\n"); },
            OpenError::Kind::NotADatabase,
            "The shop data file on this computer is not a Vendorquill database, so it was left as it is. "
            "Move it aside or restore a backup to carry on." },
        StartCase { "folderInTheWay", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); },
            OpenError::Kind::CannotOpen,
            "The shop data on this computer could not be opened. Close any other copy of Vendorquill, check "
            "that its data folder can be written to, and try again." }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartingOnASoundFile, landsOnTheTillAndStaysThereOnceTheFileIsChecked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tillharbour");
    makeShop(path, 500);
    AppContext::Options options;
    options.storage = std::make_unique<KeyValueStore>(dir.filePath("storage.ini"));
    options.secrets = std::make_unique<FileSecretStore>(dir.filePath("credentials.json"));
    options.databasePath = path;
    options.startBackgroundWork = false;
    AppContext context(std::move(options));
    // The database is opened during construction, before start.
    ASSERT_NE(context.database(), nullptr);
    context.auth().sessionRestored(test::sessionFor("cashier"));
    context.start();
    // The till shows at once, while the integrity check may still be running.
    EXPECT_EQ(context.router().screen(), "app-checkout");
    ASSERT_TRUE(test::waitUntil([&] { return !context.integrityCheckRunning(); }));
    // Lets any result the finished check has queued arrive before asserting that no problem was
    // raised.
    QCoreApplication::processEvents();
    EXPECT_FALSE(context.databaseProblem().active());
    context.router().navigate("/checkout");
    EXPECT_EQ(context.router().screen(), "app-checkout");
}
