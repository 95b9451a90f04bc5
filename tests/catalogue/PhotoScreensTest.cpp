// Product photos on a local shop's device: the form's image panel from a picked file to
// the stored WebP, pasted addresses, removing; matching photos to products by file name
// and the photos page's queue and summary.

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CatalogueFixture.h"
#include "CatalogueQueries.h"
#include "KeyValueStore.h"
#include "PhotoMatching.h"
#include "PhotoStore.h"
#include "ProductFormPage.h"
#include "ProductPhotosPage.h"
#include "ProductRepository.h"
#include "RecentlySynced.h"
#include "Router.h"
#include "Toasts.h"

#include <QImage>
#include <QUrl>

using namespace vq;
using namespace vq::catalogue;

namespace {

// Builds a restored session for an owner of business "b1" whose business mode is "local". The
// tests below rely on this to check local-shop behaviour: no address option, and nothing marked
// for upload.
Session localOwner()
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.user = { { "id", "u-owner" }, { "businessId", "b1" }, { "name", "Esi Badu" }, { "role", "owner" } };
    s.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "local" } };
    return s;
}

// Wires the catalogue environment that the pages take over the base fixture's database. It holds a
// settings file in the temp dir, auth with the owner session, router, toasts, queries, repository,
// the recently-synced marks and an active branch. The heap objects are parented to owner, which
// deletes them.
class PhotoScreens : public test::CatalogueDb {
protected:
    void SetUp() override
    {
        // The base SetUp must run first: it provides db and m_dir, which every later line uses.
        CatalogueDb::SetUp();
        storage = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("settings.ini")));
        auth = new AuthStore(&owner);
        auth->sessionRestored(localOwner());
        router = new Router(auth, true, &owner);
        toasts = new Toasts(&owner);
        queries = std::make_unique<CatalogueQueries>(*db);
        repo = std::make_unique<ProductRepository>(*db, ProductRepository::Options {});
        env.database = db.get();
        env.queries = queries.get();
        env.repository = repo.get();
        env.recent = &recent;
        env.branch = new ActiveBranch(auth, db.get(), storage.get(), &owner);
        env.auth = auth;
        env.router = router;
        env.toasts = toasts;
    }

    // Returns the newest toast's text, or an empty string when none was shown. Tests use it both
    // to check messages and as the failure text of a save.
    QString lastToast() const { return toasts->toasts().isEmpty() ? QString() : toasts->toasts().last().text; }

    // Creates a stored product in b1 with a real id through the repository. The selling price is
    // fixed at 12.50 and the barcode is empty unless given.
    Product add(const char* name, const char* sku, const char* barcode = "")
    {
        ProductInput in;
        in.name = QString::fromUtf8(name);
        in.sku = QString::fromUtf8(sku);
        in.barcode = QString::fromUtf8(barcode);
        in.sellingPrice = dec("12.50");
        return repo->create(QStringLiteral("b1"), in, {});
    }

    // A picture file on disk, as the file picker hands it over.
    QUrl pictureFile(const char* name, QSize size = { 2000, 1500 }, const char* format = "JPG")
    {
        // Writes a solid-colour image of the given size in the given format and returns it as a
        // local file URL. EXPECT_TRUE flags a format that cannot be written.
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 60, 40));
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(image.save(path, format));
        return QUrl::fromLocalFile(path);
    }

    // Reads the device photo stored under the product's photo key. An empty optional means no
    // photo is stored.
    std::optional<LocalImage> photoOf(const QString& id) { return db->reader().getImage(photos::productKey(id)); }

    // owner is the Qt parent of auth, router, toasts and the active branch, so those raw pointers
    // need no delete.
    QObject owner;
    std::unique_ptr<KeyValueStore> storage;
    AuthStore* auth = nullptr;
    Router* router = nullptr;
    Toasts* toasts = nullptr;
    std::unique_ptr<CatalogueQueries> queries;
    std::unique_ptr<ProductRepository> repo;
    RecentlySynced recent;
    CatalogueEnv env;
};

} // namespace

TEST_F(PhotoScreens, APickedPhotoWaitsForTheSaveThenIsStoredAsWebpOnTheDevice)
{
    const Product milo = add("Milo 400g", "MILO");
    ProductFormPage form(env);
    form.open(milo.id);
    ProductImagePanel& panel = *form.image();
    // An opened product without a photo shows nothing and, being in a local shop, offers no pasted
    // address.
    EXPECT_EQ(panel.shownUrl(), QString());
    EXPECT_FALSE(panel.offersAddress()) << "a local shop keeps photos on the device only";

    // Picking only stages the photo. It is shown through the vqphoto image provider but written
    // nowhere until the form is saved.
    panel.pickFile(pictureFile("milo.jpg"));
    EXPECT_TRUE(panel.hasPending());
    EXPECT_EQ(panel.note(), QStringLiteral("Saved when you save the product."));
    EXPECT_TRUE(panel.shownUrl().startsWith(QStringLiteral("image://vqphoto/")));
    EXPECT_FALSE(photoOf(milo.id)) << "nothing is stored before the product is saved";

    // The failure message carries the last toast, so a refused save reports why.
    ASSERT_TRUE(form.save()) << lastToast().toStdString();
    const auto stored = photoOf(milo.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->contentType(), QStringLiteral("image/webp"));
    EXPECT_FALSE(stored->record.value("pendingUpload").toBool()) << "a local shop never uploads";
    // The 2000x1500 default pick comes back as 1600x1200: the same 4:3 shape, scaled by 0.8.
    EXPECT_EQ(QImage::fromData(stored->blob).size(), QSize(1600, 1200));
}

TEST_F(PhotoScreens, WhatIsNoPictureIsRefusedAndTheFormStaysAsItWas)
{
    const Product milo = add("Milo 400g", "MILO");
    ProductFormPage form(env);
    form.open(milo.id);
    // The file has a picture extension but holds CSV text, so it must be refused by its content,
    // not its name.
    const QString path = m_dir.filePath(QStringLiteral("notes.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,price\nMilo,12.50\n");
    file.close();
    form.image()->pickFile(QUrl::fromLocalFile(path));
    EXPECT_EQ(lastToast(), QStringLiteral("Could not process this image, try a different file"));
    // The refusal leaves nothing staged, so a later save would keep the product's photo state
    // unchanged.
    EXPECT_FALSE(form.image()->hasPending());
}

TEST_F(PhotoScreens, APastedAddressMustStartWithHttpOrHttps)
{
    const Product milo = add("Milo 400g", "MILO");
    ProductFormPage form(env);
    form.open(milo.id);
    // The refused cases cover a script scheme, a local file, another network scheme and a bare
    // host with no scheme. None of them may stage a change.
    for (const char* refused : { "javascript:alert(1)", "file:///etc/passwd", "ftp://x.example/a.png", "www.x.example/a.png" }) {
        form.image()->useAddress(QString::fromLatin1(refused));
        EXPECT_EQ(form.image()->addressError(), QStringLiteral("Enter a valid image URL (starting with http:// or https://)"))
            << refused;
        EXPECT_FALSE(form.image()->hasPending());
    }
    // An upper-case scheme is accepted, and the address is stored exactly as typed, as the saved
    // imageUrl shows.
    form.image()->useAddress(QStringLiteral("HTTPS://cdn.example.com/milo.webp"));
    EXPECT_EQ(form.image()->addressError(), QString());
    ASSERT_TRUE(form.save());
    EXPECT_EQ(queries->byId(QStringLiteral("b1"), milo.id)->imageUrl, QStringLiteral("HTTPS://cdn.example.com/milo.webp"));
}

TEST_F(PhotoScreens, RemovingInALocalShopDeletesTheDevicePhotoAndTheAddress)
{
    const Product milo = add("Milo 400g", "MILO");
    // Gives the product a pasted address before the form opens, so that removal has both an
    // address and a device photo to clear.
    repo->update(QStringLiteral("b1"), milo.id, ProductChanges {}, {},
        std::optional<std::optional<QString>>(QStringLiteral("https://cdn.example.com/milo.webp")));
    // Upload::Never stores the device photo without marking it for upload, as a local shop would.
    photos::ProductPhotoService(*db).save(QStringLiteral("b1"), milo.id, pictureFile("m.png", { 200, 200 }, "PNG").toLocalFile(),
        photos::Upload::Never);
    ProductFormPage form(env);
    form.open(milo.id);
    // With both an address and a device photo, the panel shows the device photo.
    EXPECT_TRUE(form.image()->shownUrl().startsWith(QStringLiteral("image://vqphoto/product:")));
    // Removal takes effect at once: no form.save() follows, yet both the stored photo and the
    // address are gone.
    form.image()->removePhoto();
    EXPECT_EQ(lastToast(), QStringLiteral("Photo removed"));
    EXPECT_FALSE(photoOf(milo.id));
    EXPECT_FALSE(queries->byId(QStringLiteral("b1"), milo.id)->imageUrl);
    EXPECT_EQ(form.image()->shownUrl(), QString());
}

// Tests the free matching function with no fixture. Each file gets one match in input order, with
// its extension dropped. "6001234567899.JPG" takes p1 by barcode, "omo-1.png" takes p2 by SKU, and
// "PEAK MILK.webp" takes p3 by name. "milo 400G.jpeg" also names p1, but p1 is already taken, so
// that file is left unmatched with a note naming the earlier file. "holiday.jpg" matches nothing.
TEST(PhotoMatching, FileNamesFindProductsByBarcodeSkuOrNameInAnyCase)
{
    QList<Product> products;
    const auto product = [&](const char* id, const char* name, const char* sku, const char* barcode) {
        Product p;
        p.id = QString::fromLatin1(id);
        p.name = QString::fromLatin1(name);
        p.sku = QString::fromLatin1(sku);
        p.barcode = QString::fromLatin1(barcode);
        products.append(p);
    };
    product("p1", "Milo 400g", "MILO-4XK2P", "6001234567899");
    product("p2", "Omo 1kg", "OMO-1", "");
    product("p3", "Peak Milk", "PEAK", "4006381333931");

    const QStringList files { QStringLiteral("6001234567899.JPG"), QStringLiteral("omo-1.png"),
        QStringLiteral("PEAK MILK.webp"), QStringLiteral("milo 400G.jpeg"), QStringLiteral("holiday.jpg") };
    const QList<PhotoMatch> matches = matchPhotos(products, files);
    ASSERT_EQ(matches.size(), 5);
    EXPECT_EQ(matches[0].productId, QStringLiteral("p1"));
    EXPECT_EQ(matches[1].productId, QStringLiteral("p2"));
    EXPECT_EQ(matches[2].productId, QStringLiteral("p3"));
    EXPECT_FALSE(matches[3].productId);
    EXPECT_EQ(matches[3].note,
        QStringLiteral("\"6001234567899.JPG\" is already matched to Milo 400g. Pick another product."));
    EXPECT_FALSE(matches[4].productId);
    EXPECT_EQ(matches[4].note, QStringLiteral("No product has this name, barcode or SKU. Pick one."));
}

TEST_F(PhotoScreens, MatchingKeepsPhotosProductsHaveUnlessToldToReplaceThem)
{
    const Product milo = add("Milo 400g", "MILO", "6001234567899");
    const Product omo = add("Omo 1kg", "OMO");
    // Omo gets an old 100x100 photo, so only Milo is in the queue of products without one.
    photos::ProductPhotoService(*db).save(QStringLiteral("b1"), omo.id, pictureFile("old.png", { 100, 100 }, "PNG").toLocalFile(),
        photos::Upload::Never);
    ProductPhotosPage page(env);
    page.setProducts(queries->searchPage(QStringLiteral("b1"), 1, 50, QString()).items);
    EXPECT_EQ(page.queueText(), QStringLiteral("1 product without a photo"));
    EXPECT_EQ(page.currentName(), QStringLiteral("Milo 400g"));

    // list.csv is never created and is not a picture, so only three rows appear. Milo matches by
    // its barcode, Omo by its SKU, and nobody.png matches no product.
    page.choose({ pictureFile("6001234567899.jpg", { 400, 300 }), pictureFile("omo.png", { 300, 300 }, "PNG"),
        pictureFile("nobody.png", { 300, 300 }, "PNG"), QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("list.csv"))) });
    ASSERT_EQ(page.rows()->rowCount(), 3) << "other files are ignored";
    // Omo's match is not counted as ready while replacing is off, because Omo already has a photo.
    EXPECT_EQ(page.readyCount(), 1);
    EXPECT_EQ(page.summary(), QStringLiteral("1 ready to save · 1 product has a photo already · 1 with no product"));
    EXPECT_EQ(page.saveText(), QStringLiteral("Save 1 photo"));

    // Turning on replace makes Omo's match count too: 1 becomes 2 ready, and the summary warns
    // that a photo will be replaced.
    page.setReplace(true);
    EXPECT_EQ(page.readyCount(), 2);
    EXPECT_EQ(page.summary(),
        QStringLiteral("2 ready to save · 1 with no product · 1 will replace the photo the product has."));
    page.saveMatched();
    EXPECT_EQ(lastToast(), QStringLiteral("2 photos saved."));
    EXPECT_TRUE(photoOf(milo.id));
    // Omo now holds the 300x300 pick rather than its old 100x100 photo. A picture that size is
    // stored at its own size.
    EXPECT_EQ(QImage::fromData(photoOf(omo.id)->blob).size(), QSize(300, 300));
    // Saved rows leave the list, and with every product photographed the page shows its done text.
    EXPECT_EQ(page.rows()->rowCount(), 0);
    EXPECT_EQ(page.doneText(), QStringLiteral("Every product has a photo."));
}

TEST_F(PhotoScreens, OneAtATimeSavesSkipsAndGoesAgain)
{
    add("Milo 400g", "MILO");
    add("Omo 1kg", "OMO");
    ProductPhotosPage page(env);
    page.setProducts(queries->searchPage(QStringLiteral("b1"), 1, 50, QString()).items);
    EXPECT_EQ(page.queueText(), QStringLiteral("2 products without a photo"));
    // A picked file is saved at once for the current product, Milo, and the queue moves on to Omo.
    page.photoForCurrent(pictureFile("x.jpg", { 640, 480 }));
    EXPECT_EQ(lastToast(), QStringLiteral("Photo saved for Milo 400g"));
    // Bytes that do not decode leave Omo current, with only a toast to show for it.
    page.bytesForCurrent(QByteArray("not a photo"), QStringLiteral("y.jpg"));
    EXPECT_EQ(lastToast(), QStringLiteral("That photo could not be read. Try another, or a JPG or PNG."));
    page.skip();
    EXPECT_EQ(page.doneText(), QStringLiteral("You skipped 1 product."));
    EXPECT_TRUE(page.canGoAgain());
    // Going again brings back the skipped product, Omo, as the current one.
    page.goAgain();
    EXPECT_EQ(page.currentName(), QStringLiteral("Omo 1kg"));
}
