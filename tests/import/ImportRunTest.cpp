// Adding checked rows through the repository on a real device file, and the import page
// from a chosen file to its result and skipped-rows download.

#include "ActiveBranch.h"
#include "ActivityRecorder.h"
#include "AuthStore.h"
#include "CatalogueContext.h"
#include "CatalogueFixture.h"
#include "CatalogueQueries.h"
#include "CsvReader.h"
#include "CsvWriter.h"
#include "ImportFixture.h"
#include "KeyValueStore.h"
#include "ProductImportPage.h"
#include "ProductImporter.h"
#include "ProductRepository.h"
#include "RecentlySynced.h"
#include "Router.h"
#include "Toasts.h"

#include <QFile>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

// Links the statically built QML modules into the test binary so that ProductImportScreen.qml and
// its imports load from qrc.
Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_ImportPlugin)

using namespace vq;
using namespace vq::import;

namespace {

// A signed-in owner u-owner of business b1. Every import, query and repository call below uses b1,
// and the local mode keeps photos in the local image store.
Session ownerSession()
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.user = { { "id", "u-owner" }, { "businessId", "b1" }, { "name", "Esi Badu" }, { "role", "owner" } };
    s.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "local" } };
    return s;
}

class ImportRun : public test::CatalogueDb {
protected:
    // The base SetUp runs first, so db and m_dir exist before anything here uses them.
    void SetUp() override
    {
        CatalogueDb::SetUp();
        storage = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("settings.ini")));
        // Objects parented to owner are deleted with it; the others are held by unique_ptr.
        auth = new AuthStore(&owner);
        // The session is restored before Router and ActiveBranch are built, so both start from a
        // signed-in store.
        auth->sessionRestored(ownerSession());
        router = new Router(auth, true, &owner);
        toasts = new Toasts(&owner);
        // The repository gets the activity recorder through its options, so products it creates
        // are recorded.
        activity = std::make_unique<activity::ActivityRecorder>(*db);
        queries = std::make_unique<catalogue::CatalogueQueries>(*db);
        catalogue::ProductRepository::Options options;
        options.activity = activity.get();
        repo = std::make_unique<catalogue::ProductRepository>(*db, options);
        branch = new catalogue::ActiveBranch(auth, db.get(), storage.get(), &owner);
        // env collects the pointers ProductImportPage reads. Each one must outlive any page built
        // in a test.
        env.database = db.get();
        env.queries = queries.get();
        env.repository = repo.get();
        env.recent = &recent;
        env.branch = branch;
        env.auth = auth;
        env.router = router;
        env.toasts = toasts;
    }

    // Writes bytes under m_dir and returns the path. A failed open is recorded but the path is
    // still returned. The QFile closes when the function returns, so the file is complete once the
    // caller has the path.
    QString writeFile(const char* name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // All products of business b1, the business every test works in.
    QList<catalogue::Product> products() const { return queries->allProducts(QStringLiteral("b1")); }

    QObject owner;
    std::unique_ptr<KeyValueStore> storage;
    AuthStore* auth = nullptr;
    Router* router = nullptr;
    Toasts* toasts = nullptr;
    std::unique_ptr<activity::ActivityRecorder> activity;
    std::unique_ptr<catalogue::CatalogueQueries> queries;
    std::unique_ptr<catalogue::ProductRepository> repo;
    catalogue::RecentlySynced recent;
    catalogue::ActiveBranch* branch = nullptr;
    catalogue::CatalogueEnv env;
};

TEST_F(ImportRun, AddsReadyRowsWithOpeningStockAndCountsFailures)
{
    // The third argument maps a picked photo's path to the name in the Photo column. "Bad" has the
    // price "x", so it needs fixing. Preview row 3 is Gari, sheet row 5, whose stock is then set
    // negative.
    Preview preview = check(test::table({ { "Name", "Price", "Opening stock", "Photo" },
                                { "Milo", "45", "24", "milo.jpg" },
                                { "Bad", "x" },
                                { "Rice", "650", "", "" },
                                { "Gari", "5", "", "" } }),
        {}, { { "/photos/milo.jpg", "milo.jpg" } });
    // A row the repository refuses: the run counts it and goes on.
    preview.rows[3].payload->quantityInStock = dec("-1");

    // Each call to the saver records product name and photo file name, so the test can see which
    // photos were saved.
    QStringList photosSaved;
    ProductImporter importer(*repo, [&](const catalogue::Product& product, const PickedPhoto& photo, PhotoDone done) {
        photosSaved << product.name + u':' + photo.fileName;
        // As a real saver does: the answer comes on a later turn of the event loop.
        QTimer::singleShot(0, [done] { done(true); });
    });
    // Records the done count of every progress signal.
    QList<int> progress;
    QObject::connect(&importer, &ProductImporter::progress, [&](int done, int) { progress << done; });
    std::optional<ImportResult> result;
    QObject::connect(&importer, &ProductImporter::finished, [&](const ImportResult& r) { result = r; });
    // Only ready rows are attempted: Milo, Rice and Gari, but not Bad.
    importer.start("b1", preview.rows, { "u-owner", std::nullopt });
    // Nothing is added before the event loop turns: the page draws first.
    EXPECT_TRUE(products().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));

    // A first report of 0 comes before any row is added, then one report per attempted row, ending
    // at 3.
    EXPECT_EQ(progress, (QList<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(result->added, 2);
    EXPECT_EQ(result->photosSaved, 1);
    EXPECT_EQ(photosSaved, QStringList { "Milo:milo.jpg" });
    ASSERT_EQ(result->failed.size(), 1);
    // A failure carries the sheet row number and not its preview index, which for Gari is 3.
    EXPECT_EQ(result->failed[0].rowNumber, 5);
    EXPECT_EQ(result->failed[0].name, "Gari");

    const QList<catalogue::Product> added = products();
    ASSERT_EQ(added.size(), 2);
    // Only Milo had opening stock (24); Rice's was blank and Gari was refused, so there is one
    // movement.
    const QList<QJsonObject> moved = movements();
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0].value("reason").toString(), "Opening stock");
    // Each product reaches the cloud through the outbox like a product typed in the form.
    int creates = 0;
    for (const QJsonObject& entry : outbox())
        creates += entry.value("entity").toString() == "product" && entry.value("operation").toString() == "create";
    EXPECT_EQ(creates, 2);
}

TEST_F(ImportRun, PageFromFileToResultAndSkippedRows)
{
    // An existing product named with different letter case, so the file's "omo 1KG" is caught as a
    // duplicate by name.
    catalogue::ProductInput existing;
    existing.name = QStringLiteral("Omo 1kg");
    existing.sellingPrice = dec("30");
    repo->create("b1", existing, { "u-owner" });

    // Four data rows: a quoted name containing the delimiter, the duplicate, a decimal-comma price
    // that is refused, and Rice. Colour is not a known heading.
    const QString csvPath = writeFile("list.csv",
        "Name;Selling price (GHS);Opening stock;Colour\r\n"
        "\"Milo; tin\";45;24;red\r\n"
        "omo 1KG;30;;\r\n"
        "Sugar;12,50;;\r\n"
        "Rice;650;10;\r\n");
    // The Downloads path is where downloadSkipped writes later; a default-built PhotoSaver is
    // used, as no photos are picked.
    ProductImportPage page(env, m_dir.filePath(QStringLiteral("Downloads")), PhotoSaver());
    EXPECT_EQ(page.stage(), "choose");
    EXPECT_EQ(page.chooseFileLabel(), "Choose file");
    // Reading starts at once but finishes later, so busy and the "Reading…" label show before
    // waitUntil.
    page.chooseFile(QUrl::fromLocalFile(csvPath));
    EXPECT_TRUE(page.busy());
    EXPECT_EQ(page.chooseFileLabel(), QStringLiteral("Reading…"));
    ASSERT_TRUE(test::waitUntil([&] { return !page.busy(); }));
    // Streaming the page error explains a failure to reach the preview stage.
    ASSERT_EQ(page.stage(), "preview") << page.error().toStdString();
    EXPECT_EQ(page.summaryText(), QStringLiteral("2 ready to add · 1 already in your shop · 1 needs fixing"));
    EXPECT_EQ(page.notReadText(), "Not read: Colour.");
    EXPECT_EQ(page.importLabel(), "Import 2 products");
    // The filter indices follow these labels: 0 all, 1 ready, 2 already in the shop, 3 needs
    // fixing.
    EXPECT_EQ(page.filterLabels(), (QStringList { "All 4", "Ready 2", "Already in your shop 1", "Needs fixing 1" }));
    EXPECT_EQ(page.rowCount(), 4);
    // "Row 2" is the sheet row number, since row 1 holds the headings.
    EXPECT_EQ(page.data(page.index(0), ProductImportPage::DetailRole).toString(),
        QStringLiteral("Row 2 · ₵45.00 · 24 in stock"));
    page.setFilterIndex(2);
    ASSERT_EQ(page.rowCount(), 1);
    EXPECT_EQ(page.data(page.index(0), ProductImportPage::DuplicateRole).toString(),
        "Same name as \"Omo 1kg\", so it is skipped.");
    page.setFilterIndex(3);
    EXPECT_EQ(page.data(page.index(0), ProductImportPage::ProblemsRole).toString(),
        "The selling price \"12,50\" is not a number.");

    page.startImport();
    // The stage and a progress of 0 of 2 change as soon as startImport returns, before any product
    // is added.
    EXPECT_EQ(page.stage(), "importing");
    EXPECT_EQ(page.progressText(), "Adding products: 0 of 2");
    ASSERT_TRUE(test::waitUntil([&] { return page.stage() == "result"; }));
    EXPECT_EQ(page.resultTitle(), "2 products added");
    EXPECT_EQ(page.resultLines(),
        (QStringList { "1 skipped, already in your shop.", "1 skipped, needing a fix.",
            "Their opening stock is in Stock movements as \"Opening stock\"." }));
    // The existing Omo plus Milo and Rice.
    EXPECT_EQ(products().size(), 3);

    ASSERT_TRUE(page.canDownloadSkipped());
    page.downloadSkipped();
    QFile skipped(m_dir.filePath(QStringLiteral("Downloads/skipped-products.csv")));
    ASSERT_TRUE(skipped.open(QIODevice::ReadOnly));
    // A heading row with a reason column added at the end, then each skipped row with its original
    // cells followed by its reason.
    const QList<QStringList> rows = csv::parseBytes(skipped.readAll());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].last(), "Why it was skipped");
    EXPECT_EQ(rows[1], (QStringList { "omo 1KG", "30", "", "", "Already in your shop: Same name as \"Omo 1kg\"" }));
    EXPECT_EQ(rows[2].first(), "Sugar");

    // The same file again: everything is in the shop now.
    page.importAnother();
    EXPECT_EQ(page.stage(), "choose");
    page.chooseFile(QUrl::fromLocalFile(csvPath));
    ASSERT_TRUE(test::waitUntil([&] { return !page.busy(); }));
    EXPECT_EQ(page.summaryText(), QStringLiteral("0 ready to add · 3 already in your shop · 1 needs fixing"));
    EXPECT_FALSE(page.canImport());
}

TEST_F(ImportRun, ReadingFailureShowsInPlaceOfThePreview)
{
    ProductImportPage page(env, m_dir.filePath(QStringLiteral("Downloads")), PhotoSaver());
    // The bytes are never looked at: the .xls name alone brings the refusal.
    page.chooseFile(QUrl::fromLocalFile(writeFile("old.xls", "\xD0\xCF\x11\xE0")));
    ASSERT_TRUE(test::waitUntil([&] { return !page.busy(); }));
    EXPECT_EQ(page.stage(), "choose");
    EXPECT_EQ(page.error(), "That is an old Excel file (.xls). Open it in Excel and save it as .xlsx, then try again.");
    // The error shows on the choose stage in place of a preview, and the button wording changes.
    EXPECT_EQ(page.chooseFileLabel(), "Choose another file");
}

// The screen itself, offscreen, through each stage: it loads and changes without a QML
// warning. With VQ_IMPORT_SCREENSHOTS set to a folder, each stage is saved there.
TEST_F(ImportRun, EveryStageOfTheScreenShowsWithoutAWarning)
{
    catalogue::ProductInput existing;
    existing.name = QStringLiteral("Omo 1kg");
    existing.sellingPrice = dec("30");
    repo->create("b1", existing, { "u-owner" });
    // Unlike ImportFilesTest, the unknown Colour heading is kept. The row with an empty name needs
    // fixing, and sixty more ready rows make the preview long enough to need the pager.
    QList<QStringList> rows { { "Name", "Selling price (GH₵)", "Opening stock", "Category", "Photo", "Colour" } };
    rows << QStringList { "Milo 400g tin", "45", "24", "Beverages", "milo.jpg", "" }
         << QStringList { "omo 1KG", "30", "", "", "", "" } << QStringList { "Sugar 1kg", "12,50", "", "Groceries", "", "" }
         << QStringList { "", "8", "", "", "", "" };
    for (int i = 1; i <= 60; ++i)
        rows << QStringList { QStringLiteral("Tin tomatoes %1").arg(i), "9.50", "12", "Groceries", "", "" };
    const QString csvPath = writeFile("supplier.csv", csv::bytes(rows));

    ProductImportPage page(env, m_dir.filePath(QStringLiteral("Downloads")), PhotoSaver());
    QQuickView view;
    // The modules are found under qrc:/, where the static plugins place them.
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    QList<QQmlError> warnings;
    // Every QML warning is collected, and the final check requires none at all.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& w) { warnings += w; });
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 900);
    // The page is set before setSource, so the root object has it from creation onward.
    view.setInitialProperties({ { "page", QVariant::fromValue(static_cast<QObject*>(&page)) } });
    view.setSource(QUrl(QStringLiteral("qrc:/Vendorquill/Import/ProductImportScreen.qml")));
    // The stream after a gtest assertion is evaluated only on failure, so errors().first() is
    // reached only when errors exist.
    ASSERT_EQ(view.status(), QQuickView::Ready)
        << (view.errors().isEmpty() ? "" : view.errors().first().toString().toStdString());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QByteArray dir = qgetenv("VQ_IMPORT_SCREENSHOTS");
    auto shoot = [&](const char* name) {
        // The 80 ms wait lets the window redraw before a grab. Pictures are saved only when the
        // variable names a folder.
        QTest::qWait(80);
        if (!dir.isEmpty())
            view.grabWindow().save(QString::fromLocal8Bit(dir) + "/import-" + name + ".png");
    };
    shoot("start");
    page.chooseFile(QUrl::fromLocalFile(writeFile("old.xls", "x")));
    ASSERT_TRUE(test::waitUntil([&] { return !page.busy(); }));
    shoot("failure");
    page.chooseFile(QUrl::fromLocalFile(csvPath));
    ASSERT_TRUE(test::waitUntil([&] { return !page.busy(); }));
    // A real 64×64 JPEG named to match Milo's Photo cell. extra.png holds a single byte and
    // notes.txt is not an image name.
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(0x0f, 0x76, 0x6e));
    ASSERT_TRUE(picture.save(m_dir.filePath(QStringLiteral("milo.jpg"))));
    page.choosePhotos({ QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("milo.jpg"))),
        QUrl::fromLocalFile(writeFile("extra.png", "x")), QUrl::fromLocalFile(writeFile("notes.txt", "x")) });
    ASSERT_TRUE(test::waitUntil([&] { return !page.busy(); }));
    // The count takes milo.jpg and extra.png but not notes.txt; extra.png matches no product.
    EXPECT_EQ(page.photoCountText(), "2 photos picked");
    EXPECT_EQ(page.photoLines(),
        (QStringList { "1 of the products to add have a photo.", "1 photo matches no product to add." }));
    EXPECT_TRUE(page.showPager());
    shoot("preview");
    page.setFilterIndex(3);
    shoot("preview-needs-fixing");
    page.startImport();
    shoot("importing");
    // Sixty-one products are added here, so the wait is longer than the default.
    ASSERT_TRUE(test::waitUntil([&] { return page.stage() == "result"; }, 30000));
    shoot("result");
    // The picked photo went through the shop's photo store (a local shop: no upload).
    EXPECT_TRUE(page.resultLines().contains("1 with a photo.")) << page.resultLines().join(" | ").toStdString();
    // One locally stored image, for Milo's photo.
    EXPECT_EQ(db->forBusiness(QStringLiteral("b1")).count(Table::LocalImages), 1);
    // As with any gtest message stream, warnings.first() is evaluated only when the list is not
    // empty.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.first().toString().toStdString();
}

} // namespace
