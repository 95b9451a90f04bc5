// The catalogue's screens of a cloud shop against the real cloud service on loopback:
// the device's page first, then the service's page merged with what the device has not
// sent yet; deleting through the service.

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CatalogueContext.h"
#include "CatalogueFixture.h"
#include "CatalogueQueries.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "KeyValueStore.h"
#include "PhotoCache.h"
#include "PhotoStore.h"
#include "ProductFormPage.h"
#include "ProductListPage.h"
#include "ProductRepository.h"
#include "RecentlySynced.h"
#include "Router.h"
#include "StockAdjustments.h"
#include "StockMovementPage.h"
#include "Toasts.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <functional>

using namespace vq;
using namespace vq::catalogue;
namespace cloudtest = vq::cloud::test;

namespace {

// One fixed id shared by the tests, so the service and the device refer to the same product. It is
// also used as the part of the set in the deletion test.
const QString kCloudProduct = QStringLiteral("5d6c3a1e-8f2b-4c7d-9e10-0a1b2c3d4e5f");

// Fixture that runs a real test service backed by SQLite, with one business and its owner. The
// session is built by hand around the owner's login token, so the AuthStore starts signed in
// without a login screen. CatalogueEnv gathers the pointers the pages take, and the QObject
// members all have owner as parent.
class CloudScreens : public test::CatalogueDb {
protected:
    void SetUp() override
    {
        CatalogueDb::SetUp();
        // Each test gets its own service, so products posted in one test never show up in another.
        service = std::make_unique<cloudtest::TestCloud>(cloudtest::Backend::Sqlite);
        shop = service->createBusiness(QStringLiteral("Adom Provisions"), QStringLiteral("cloud"));
        const cloudtest::Person person
            = service->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
        // Only the access token is real; the refresh token is a placeholder.
        token = service->login(person).value(QStringLiteral("accessToken")).toString();

        Session s;
        s.accessToken = token;
        s.refreshToken = QStringLiteral("unused");
        s.user = { { "id", person.user.id }, { "businessId", shop }, { "name", "Ama Owusu" }, { "role", "owner" } };
        s.business = { { "id", shop }, { "name", "Adom Provisions" }, { "mode", "cloud" } };
        auth = new AuthStore(&owner);
        auth->sessionRestored(s);
        // The base address is built from the port the service listens on, on loopback.
        api = new CloudApi(&network, auth, QStringLiteral("http://127.0.0.1:%1").arg(service->port()), &owner);
        router = new Router(auth, true, &owner);
        toasts = new Toasts(&owner);
        storage = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("settings.ini")));
        queries = std::make_unique<CatalogueQueries>(*db);
        ProductRepository::Options options;
        repo = std::make_unique<ProductRepository>(*db, options);
        // No activity recorder is passed, since these tests read stock and outbox but no activity.
        adjustments = std::make_unique<StockAdjustments>(*db, nullptr);
        env.database = db.get();
        env.queries = queries.get();
        env.repository = repo.get();
        env.adjustments = adjustments.get();
        env.recent = &recent;
        // ActiveBranch reads the session, the database and the settings file, and, like the other
        // QObjects, is deleted with owner.
        env.branch = new ActiveBranch(auth, db.get(), storage.get(), &owner);
        env.auth = auth;
        env.api = api;
        env.router = router;
        env.toasts = toasts;
    }

    void TearDown() override
    {
        // Close the kept-alive connections first, so the service stops without waiting.
        network.clearConnectionCache();
        // The service is stopped here, after the connection cache is cleared, rather than later
        // during member destruction.
        service.reset();
    }

    // Posts straight to the service with the owner's token, bypassing the device, so the device
    // only learns of it through its pages.
    cloudtest::Reply cloudPost(const QString& path, const QJsonObject& body)
    {
        return service->client().post(path, body, token);
    }

    // Every service product starts with 10 in stock. When parts is given, the product becomes a
    // set with that one part at quantity 1.
    QJsonObject product(const QString& id, const char* name, const char* sku, const char* parts = nullptr)
    {
        QJsonObject p { { "id", id }, { "name", name }, { "sku", sku }, { "barcode", "" }, { "unit", "piece" },
            { "costPrice", "5" }, { "sellingPrice", "8" }, { "quantityInStock", "10" } };
        if (parts)
            p.insert("setParts",
                QJsonArray { QJsonObject { { "productId", QString::fromUtf8(parts) }, { "quantity", 1 } } });
        return p;
    }

    // Text of the newest toast, or an empty string when none has been shown.
    QString lastToast() const { return toasts->toasts().isEmpty() ? QString() : toasts->toasts().last().text; }

    QObject owner;
    QNetworkAccessManager network;
    std::unique_ptr<cloudtest::TestCloud> service;
    QString shop;
    QString token;
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    Router* router = nullptr;
    Toasts* toasts = nullptr;
    std::unique_ptr<KeyValueStore> storage;
    std::unique_ptr<CatalogueQueries> queries;
    std::unique_ptr<ProductRepository> repo;
    std::unique_ptr<StockAdjustments> adjustments;
    RecentlySynced recent;
    CatalogueEnv env;
};

} // namespace

// A product made offline waits in the outbox. The page first shows the device's 1 product at once,
// then the service's page merged in, with the unsent product on top.
TEST_F(CloudScreens, TheProductsPageShowsTheDeviceThenTheServiceWithUnsentProductsOnTop)
{
    ASSERT_EQ(
        cloudPost(QStringLiteral("/products"), product(kCloudProduct, "Milo from the cloud", "MILO")).status, 201);
    ProductInput in;
    in.name = QStringLiteral("Made offline");
    in.sku = QStringLiteral("OFF-1");
    in.sellingPrice = dec("3");
    // Created on the device only, so the service's list won't contain it.
    repo->create(shop, in, { "u1" }); // waits in the outbox

    ProductListPage page(env);
    EXPECT_EQ(page.total(), 1); // the device's own page, at once
    // The service reply arrives asynchronously, so the test waits until loading has ended with
    // both products counted.
    ASSERT_TRUE(test::waitUntil([&] { return !page.loading() && page.total() == 2; }));
    EXPECT_EQ(page.products().at(0).name, QStringLiteral("Made offline"));
    EXPECT_EQ(page.products().at(1).name, QStringLiteral("Milo from the cloud"));
    // The service's product is now kept on the device.
    EXPECT_TRUE(db->forBusiness(shop).get(Table::Products, kCloudProduct).has_value());
}

// Deleting the part of a set is refused. Deleting the set goes to the service, which then returns
// 404 for it, and the device drops its copy. Exactly one outbox entry remains, a delete.
TEST_F(CloudScreens, DeletingGoesThroughTheServiceAndThenForgetsTheDeviceCopy)
{
    const QString setId = QStringLiteral("22222222-2222-4333-8444-555555555555");
    cloudPost(QStringLiteral("/products"), product(kCloudProduct, "Cable", "CABLE"));
    cloudPost(
        QStringLiteral("/products"), product(setId, "Charger set", "SET", "5d6c3a1e-8f2b-4c7d-9e10-0a1b2c3d4e5f"));
    ProductListPage page(env);
    ASSERT_TRUE(test::waitUntil([&] { return !page.loading() && page.total() == 2; }));

    ProductFormPage cable(env);
    cable.open(kCloudProduct);
    ASSERT_TRUE(cable.editing());
    cable.confirmDelete();
    // The refusal comes back by toast, so the test waits for any toast before checking its text.
    ASSERT_TRUE(test::waitUntil([&] { return !lastToast().isEmpty(); }));
    EXPECT_EQ(lastToast(), QStringLiteral("Cable is a part of the set Charger set. Take it out of the set first"));

    ProductFormPage set(env);
    set.open(setId);
    set.confirmDelete();
    // Success ends with this toast and a return to the product list.
    ASSERT_TRUE(test::waitUntil([&] { return lastToast() == QStringLiteral("Product deleted"); }));
    EXPECT_EQ(router->path(), QStringLiteral("/products"));
    EXPECT_FALSE(db->forBusiness(shop).get(Table::Products, setId).has_value());
    EXPECT_EQ(service->client().get(QStringLiteral("/products/") + setId, token).status, 404);
    // The refused cable delete left nothing here, so the single entry belongs to the set.
    const auto entries = db->forBusiness(shop).all(Table::Outbox);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("operation").toString(), QStringLiteral("delete"));
}

// Each case checks a rule the device applies on its own, for products the service doesn't know
// yet. The refusal must show at once, with the product kept and no delete queued.
TEST_F(CloudScreens, TheDevicesRulesHoldForAProductTheServiceHasNotSeenYet)
{
    // Made offline and still in the outbox: the service would answer that it is gone.
    ProductInput in;
    in.name = QStringLiteral("Sardines");
    in.sku = QStringLiteral("SARD");
    in.sellingPrice = dec("9");
    in.quantityInStock = dec("12");
    const Product sardines = repo->create(shop, in, { "u1" });
    ProductInput gift;
    gift.name = QStringLiteral("Gift box");
    gift.sku = QStringLiteral("GIFT");
    gift.sellingPrice = dec("20");
    // The gift box holds 2 of the sardines, which makes the sardines a part of a set.
    gift.setParts = { { sardines.id, 2 } };
    const Product box = repo->create(shop, gift, { "u1" });

    struct Case {
        const char* label;
        QString productId;
        std::function<void()> prepare;
        const char* refusal;
    };
    // The cases run in order against the same state. The last one creates its product inside
    // prepare, so it has no id yet and leaves productId empty.
    const Case cases[] = {
        { "a part of a set", sardines.id, [] {}, "Sardines is a part of the set Gift box. Take it out of the set first" },
        { "a sold set", box.id,
            [&] {
                db->transaction([&](LocalDatabase::Tx& tx) {
                    // A sale and an item naming the box are written straight to the local tables,
                    // standing for a sale made on this till.
                    tx.put(Table::Sales, QJsonObject { { "id", "sale-1" }, { "businessId", shop }, { "cashierId", "u1" },
                                             { "createdAt", "2026-03-01T09:00:00.000Z" } });
                    tx.put(Table::SaleItems, QJsonObject { { "id", "item-1" }, { "saleId", "sale-1" },
                                                 { "productId", box.id }, { "quantity", "1" } });
                });
            },
            "Cannot delete a product that has been sold" },
        { "a product with a damage recorded", QString(),
            [&] {
                ProductInput other;
                other.name = QStringLiteral("Tomato paste");
                other.sku = QStringLiteral("TOM");
                other.sellingPrice = dec("4");
                other.quantityInStock = dec("5");
                const Product tomato = repo->create(shop, other, { "u1" });
                AdjustmentInput damage;
                damage.productId = tomato.id;
                damage.type = QStringLiteral("damage");
                damage.quantity = dec("1");
                damage.direction = StockDirection::Decrease;
                // The damage takes stock from 5 to 4 and leaves a movement, which is what blocks
                // the delete.
                adjustments->record(shop, QStringLiteral("u1"), damage);
            },
            "Cannot delete a product with recorded stock movements" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.prepare();
        QString id = c.productId;
        // An empty id means the product was made in prepare, so it is found by its SKU "TOM".
        if (id.isEmpty())
            id = db->forBusiness(shop).where(Table::Products, u"sku", QStringLiteral("TOM")).first().value("id").toString();
        // The count is taken after prepare, because creating products and recording damage add
        // outbox entries of their own.
        const qsizetype outboxBefore = db->forBusiness(shop).count(Table::Outbox);
        ProductFormPage form(env);
        form.open(id);
        ASSERT_TRUE(form.editing());
        // No wait follows: the toast must already be there when confirmDelete returns.
        form.confirmDelete();
        // Refused on the device at once, before any call to the service.
        EXPECT_EQ(lastToast(), QString::fromUtf8(c.refusal));
        EXPECT_TRUE(db->forBusiness(shop).get(Table::Products, id).has_value());
        EXPECT_EQ(db->forBusiness(shop).count(Table::Outbox), outboxBefore) << "no delete waits to be sent";
    }
}

// The service's log has the opening stock from creating the product. The device adds its own
// unsent damage of 2 in front, for a total of 2 rows.
TEST_F(CloudScreens, TheStockLogAddsUnsentMovementsToTheServicePage)
{
    cloudPost(QStringLiteral("/products"), product(kCloudProduct, "Cable", "CABLE"));
    ProductListPage page(env);
    // Loading the product list first keeps the service's product on the device, which record needs
    // to find it.
    ASSERT_TRUE(test::waitUntil([&] { return !page.loading() && page.total() == 1; }));
    AdjustmentInput in;
    in.productId = kCloudProduct;
    in.type = QStringLiteral("damage");
    in.quantity = dec("2");
    in.direction = StockDirection::Decrease;
    // The session's user id is used, so the By column can show the session's name for the unsent
    // row.
    adjustments->record(shop, auth->session()->userId(), in);

    StockMovementPage stock(env);
    // The service knows the opening stock; the device adds its own unsent damage in front.
    ASSERT_TRUE(test::waitUntil([&] { return !stock.loading() && stock.total() == 2; }));
    EXPECT_EQ(stock.data(stock.index(0), StockMovementPage::QuantityRole).toString(), QStringLiteral("-2"));
    EXPECT_EQ(stock.data(stock.index(0), StockMovementPage::ByRole).toString(), QStringLiteral("Ama Owusu"));
    // The second row comes from the service: the opening stock of the product posted with 10.
    EXPECT_EQ(stock.data(stock.index(1), StockMovementPage::ReasonRole).toString(), QStringLiteral("Opening stock"));
    EXPECT_EQ(stock.data(stock.index(1), StockMovementPage::ProductRole).toString(), QStringLiteral("Cable"));
}

// ---- Photos ------------------------------------------------------------------------------

namespace {

// Encodes a 48×32 image filled with one colour. The same colour and format give the same bytes, so
// tests can compare stored blobs with a fresh call.
QByteArray photoBytes(QColor colour, const char* format = "PNG")
{
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Adds helpers that put a photo on the service the way a till does, ask the service whether it
// serves one, and read photos stored on the device.
class CloudPhotos : public CloudScreens {
protected:
    // A photo on the service, sent the way a till sends it.
    void uploadOnService(const QString& productId, const QByteArray& png)
    {
        // Three steps: ask for an upload address, PUT the bytes there, then confirm the returned
        // key with PATCH.
        const cloudtest::Reply ticket = cloudPost(
            QStringLiteral("/products/%1/image-upload-url").arg(productId), QJsonObject { { "contentType", "image/png" } });
        ASSERT_EQ(ticket.status, 200) << ticket.body.toStdString();
        const QUrl url(ticket.object().value("uploadUrl").toString());
        // A separate HTTP client on the same port sends the bytes. Only the path of the upload
        // address is used, so its host part doesn't matter.
        httplib::Client client("127.0.0.1", service->port());
        ASSERT_EQ(client.Put((url.path(QUrl::FullyEncoded)).toStdString(), png.toStdString(), "image/png")->status, 200);
        const cloudtest::Reply confirmed = service->client().send("PATCH",
            QStringLiteral("/products/%1/image").arg(productId),
            QJsonDocument(QJsonObject { { "imageKey", ticket.object().value("key") } }).toJson(), token);
        ASSERT_EQ(confirmed.status, 200) << confirmed.body.toStdString();
    }

    // Status of the service's photo endpoint: 200 while it serves a photo, 404 once there is none.
    int servedStatus(const QString& productId)
    {
        return service->client().get(QStringLiteral("/products/%1/image").arg(productId), token).status;
    }

    // Empty when the device holds no image under that key.
    std::optional<LocalImage> image(const QString& key) { return db->reader().getImage(key); }
};

// The first product has a service photo and no device photo, so it is cached. The second has its
// own device photo, so the service's copy is skipped. The third has no photo anywhere.
TEST_F(CloudPhotos, TheCacheKeepsTheServicesPhotosThatTheDeviceHasNoneOfAndDropsRemovedOnes)
{
    const QString milo = kCloudProduct;
    const QString omo = QStringLiteral("6e7d4b2f-9a3c-4d8e-8f21-1b2c3d4e5f60");
    const QString peak = QStringLiteral("7f8e5c3a-0b4d-4e9f-9a32-2c3d4e5f6071");
    for (const auto& [id, name] : { std::pair { milo, "Milo" }, std::pair { omo, "Omo" }, std::pair { peak, "Peak" } })
        ASSERT_EQ(cloudPost(QStringLiteral("/products"), product(id, name, name)).status, 201);
    uploadOnService(milo, photoBytes(Qt::red));
    uploadOnService(omo, photoBytes(Qt::green));
    // This device has its own photo of Omo: the service's copy is not wanted.
    photos::ProductPhotoService(*db).save(shop, omo, photoBytes(Qt::blue), QStringLiteral("omo.png"), photos::Upload::Later);

    PhotoCache cache(*db, *api);
    cache.refresh(shop);
    // The refresh runs asynchronously, so the test waits up to 20 seconds for it to finish.
    ASSERT_TRUE(test::waitUntil([&] { return !cache.running(); }, 20000));
    // One refresh that downloaded something moves the revision from 0 to 1.
    EXPECT_EQ(cache.revision(), 1);
    const auto cached = image(photos::cacheKey(milo));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->blob, photoBytes(Qt::red));
    EXPECT_EQ(cached->contentType(), QStringLiteral("image/png"));
    EXPECT_FALSE(cached->record.value("version").toString().isEmpty());
    // Neither the product with its own device photo nor the product with no photo gets a cached
    // copy.
    EXPECT_FALSE(image(photos::cacheKey(omo)));
    EXPECT_FALSE(image(photos::cacheKey(peak)));
    // Shown from the device: own photo first, then the copy, else the address.
    EXPECT_TRUE(PhotoCache::displayUrl(*db, milo, QStringLiteral("https://x.example/milo.png")).startsWith("image://vqphoto/photo-cache:"));
    EXPECT_TRUE(PhotoCache::displayUrl(*db, omo, QString()).startsWith("image://vqphoto/product:"));
    EXPECT_EQ(PhotoCache::displayUrl(*db, peak, QStringLiteral("https://x.example/peak.png")),
        QStringLiteral("https://x.example/peak.png"));

    // Nothing changed on the service: nothing is downloaded again and the revision stays.
    cache.refresh(shop);
    ASSERT_TRUE(test::waitUntil([&] { return !cache.running(); }, 20000));
    EXPECT_EQ(cache.revision(), 1);

    // The service's photo goes: so does the copy.
    ASSERT_EQ(service->client().send("DELETE", QStringLiteral("/products/%1/image").arg(milo), {}, token).status, 204);
    cache.refresh(shop);
    ASSERT_TRUE(test::waitUntil([&] { return !cache.running(); }, 20000));
    // Dropping the copy counts as a change, so the revision goes to 2.
    EXPECT_EQ(cache.revision(), 2);
    EXPECT_FALSE(image(photos::cacheKey(milo)));
}

// The device knows the service's older photo and holds a newer one not yet uploaded. Removing the
// photo must clear both, or the older one would show again on other tills.
TEST_F(CloudPhotos, RemovingAPhotoWaitingForUploadRemovesTheServicesOlderOneToo)
{
    ASSERT_EQ(cloudPost(QStringLiteral("/products"), product(kCloudProduct, "Milo 400g", "MILO")).status, 201);
    uploadOnService(kCloudProduct, photoBytes(Qt::red));
    // Stores the service's record of the product on the device, so the device knows the service
    // has a photo.
    queries->storeServiceItems({ service->client().get(QStringLiteral("/products/") + kCloudProduct, token).object() },
        shop, true);
    // A newer photo taken on this device, not sent yet.
    photos::ProductPhotoService(*db).save(
        shop, kCloudProduct, photoBytes(Qt::blue), QStringLiteral("milo.png"), photos::Upload::Later);

    ProductFormPage form(env);
    form.open(kCloudProduct);
    ASSERT_TRUE(form.editing());
    // canRemove must be true while a photo exists on the device.
    ASSERT_TRUE(form.image()->canRemove());
    form.image()->removePhoto();
    // Removal involves the service, so the test waits up to 10 seconds for busy to clear.
    ASSERT_TRUE(test::waitUntil([&] { return !form.image()->busy(); }, 10000));

    EXPECT_EQ(lastToast(), QStringLiteral("Photo removed"));
    EXPECT_EQ(servedStatus(kCloudProduct), 404) << "the older photo must not come back on other tills";
    EXPECT_FALSE(image(photos::productKey(kCloudProduct)));
    // With both photos gone, nothing is left to show.
    EXPECT_EQ(form.image()->shownUrl(), QString());
}

// Remove is tried against an address where no test service runs, so the attempt fails.
TEST_F(CloudPhotos, WithoutTheServiceRemovingChangesNothingAndSaysWhy)
{
    ASSERT_EQ(cloudPost(QStringLiteral("/products"), product(kCloudProduct, "Milo 400g", "MILO")).status, 201);
    uploadOnService(kCloudProduct, photoBytes(Qt::red));
    queries->storeServiceItems({ service->client().get(QStringLiteral("/products/") + kCloudProduct, token).object() },
        shop, true);
    photos::ProductPhotoService(*db).save(
        shop, kCloudProduct, photoBytes(Qt::blue), QStringLiteral("milo.png"), photos::Upload::Later);

    // The same device, but the service cannot be reached.
    CloudApi unreachable(&network, auth, QStringLiteral("http://127.0.0.1:9"), &owner);
    // A copy of the environment with only the API swapped. Database, repository and toasts stay
    // shared with the fixture.
    CatalogueEnv offline = env;
    offline.api = &unreachable;
    ProductFormPage form(offline);
    form.open(kCloudProduct);
    form.image()->removePhoto();
    ASSERT_TRUE(test::waitUntil([&] { return !form.image()->busy(); }, 10000));

    // When the service step fails, the device photo is kept, still marked as waiting for upload,
    // and the service keeps serving its own.
    EXPECT_EQ(lastToast(), QStringLiteral("Could not remove the photo. Check your connection."));
    const auto kept = image(photos::productKey(kCloudProduct));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->record.value("pendingUpload").toBool());
    EXPECT_EQ(servedStatus(kCloudProduct), 200);
}

// The product was created with no user list and only ever existed on the device. Removing its
// photo still succeeds, and the device copy goes.
TEST_F(CloudPhotos, APhotoMadeOnADeviceTheServiceNeverHeardOfIsRemovedHere)
{
    ProductInput in;
    in.name = QStringLiteral("Made offline");
    in.sellingPrice = dec("3.00");
    const QString id = repo->create(shop, in, {}).id;
    // Stored as waiting for upload, with no service photo to match it.
    photos::ProductPhotoService(*db).save(shop, id, photoBytes(Qt::blue), QStringLiteral("a.png"), photos::Upload::Later);
    ProductFormPage form(env);
    form.open(id);
    form.image()->removePhoto();
    ASSERT_TRUE(test::waitUntil([&] { return !form.image()->busy(); }, 10000));
    EXPECT_EQ(lastToast(), QStringLiteral("Photo removed"));
    EXPECT_FALSE(image(photos::productKey(id)));
}
