// Two devices of one cloud shop against the real service, on SQLite and PostgreSQL,
// through a proxy that breaks the road at random: answers lost after the service
// applied a batch, 500s, stalled calls, bodies cut in half, requests sent twice. The
// devices sell (for cash and on credit) and restock with the till's and the stock
// page's own writers, each seller working a shift. In the end the service and both
// devices hold the same sales, stock, credit balances and shifts: nothing lost, nothing
// counted twice.

#include "AuthStore.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "FaultProxy.h"
#include "ProductRepository.h"
#include "PullWriter.h"
#include "SaleCompletion.h"
#include "Shifts.h"
#include "StockAdjustments.h"
#include "SyncLoop.h"
#include "SyncTestSupport.h"
#include "SyncedTill.h"
#include "CustomerBook.h"
#include "UserError.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QRandomGenerator>
#include <QUrl>

using namespace vq;
namespace cloudtest = vq::cloud::test;
using vq::test::DeviceDb;
using vq::test::FaultProxy;
using vq::test::waitUntil;

namespace {

using Device = vq::test::SyncedTill;

class SyncThroughFaults : public cloudtest::CloudTest { };

QMap<QString, QString> stockOf(LocalDatabase& db, const QString& businessId)
{
    QMap<QString, QString> stock;
    for (const QJsonObject& product : db.forBusiness(businessId).all(Table::Products))
        stock.insert(product.value("id").toString(),
            Decimal::fromString(product.value("quantityInStock").toString()).toShortString());
    return stock;
}

QMap<QString, QString> balancesOf(LocalDatabase& db, const QString& businessId)
{
    QMap<QString, QString> balances;
    for (const QJsonObject& customer : db.forBusiness(businessId).all(Table::Customers))
        balances.insert(customer.value("id").toString(),
            Decimal::fromString(customer.value("balance").toString()).toShortString());
    return balances;
}

// Each shift by id, with when it ended.
QMap<QString, QString> shiftsOf(LocalDatabase& db, const QString& businessId)
{
    QMap<QString, QString> shifts;
    for (const QJsonObject& shift : db.forBusiness(businessId).all(Table::Shifts))
        shifts.insert(shift.value("id").toString(), shift.value("logoutAt").toString());
    return shifts;
}

QSet<QString> saleIds(LocalDatabase& db, const QString& businessId)
{
    QSet<QString> ids;
    for (const QJsonObject& sale : db.forBusiness(businessId).all(Table::Sales))
        ids.insert(sale.value("id").toString());
    return ids;
}

} // namespace

TEST_P(SyncThroughFaults, TwoTillsEndWithTheServicesSalesAndStock)
{
    const QString shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), QStringLiteral("cloud"));
    const cloudtest::Person person = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
    const auto sessionA = Session::fromJson(cloud->login(person));
    const auto sessionB = Session::fromJson(cloud->login(person));
    ASSERT_TRUE(sessionA && sessionB);
    // The service's side of sync lands in stages; until it answers, there is nothing to run against.
    if (cloud->client().get(QStringLiteral("/sync"), sessionA->accessToken).status == 404)
        GTEST_SKIP() << "this build of the service has no /sync yet";

    const quint32 seed = qEnvironmentVariableIntValue("VQ_SYNC_SEED") ? quint32(qEnvironmentVariableIntValue("VQ_SYNC_SEED"))
                                                                       : QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (VQ_SYNC_SEED repeats it)");
    std::mutex randomMutex;
    QRandomGenerator random(seed);
    std::atomic<bool> faulty { false };
    FaultProxy proxy(cloud->port(), [&](const std::string&, const std::string& path) {
        if (!faulty || path != "/sync")
            return FaultProxy::Fault::None;
        std::lock_guard lock(randomMutex);
        const quint32 roll = random.bounded(100);
        if (roll < 60)
            return FaultProxy::Fault::None;
        return std::array { FaultProxy::Fault::DropAnswer, FaultProxy::Fault::Answer500, FaultProxy::Fault::Stall,
            FaultProxy::Fault::CutBody, FaultProxy::Fault::Repeat }[roll % 5];
    });
    const QString base = QString::fromStdString(proxy.base());
    Device a(*sessionA, base);
    Device b(*sessionB, base);

    // The owner adds the catalogue on till A; both tills have it after a clean sync.
    const int productCount = 12;
    QStringList products;
    catalogue::ProductRepository repository(a.store.db(), {});
    QMap<QString, Decimal> expected;
    for (int i = 0; i < productCount; ++i) {
        catalogue::ProductInput input;
        input.name = QStringLiteral("Product %1").arg(i);
        input.costPrice = Decimal::fromString(u"3.00");
        input.sellingPrice = Decimal::fromString(u"5.00");
        input.quantityInStock = Decimal(500);
        const auto product = repository.create(shop, input, { person.user.id, std::nullopt });
        products.append(product.id);
        expected.insert(product.id, Decimal(500));
    }
    // Three customers buy on credit at either till.
    QStringList customerIds;
    QMap<QString, Decimal> owed;
    for (const char* name : { "Ama Serwaa", "Kojo Mensah", "Efua Owusu" }) {
        vq::customers::CustomerInput input;
        input.name = QString::fromUtf8(name);
        customerIds.append(vq::customers::saveCustomer(a.store.db(), shop, input).value("id").toString());
        owed.insert(customerIds.last(), Decimal());
    }
    ASSERT_EQ(a.cycle().outcome, sync::CycleResult::Outcome::Succeeded) << a.last.error.toStdString();
    ASSERT_EQ(b.cycle().outcome, sync::CycleResult::Outcome::Succeeded) << b.last.error.toStdString();
    ASSERT_EQ(b.store.db().forBusiness(shop).count(Table::Products), productCount);
    ASSERT_EQ(b.store.db().forBusiness(shop).count(Table::Customers), customerIds.size());

    // Both tills sell and restock, offline and online, through a bad road.
    faulty = true;
    // Each till's seller works a shift through the bad road: opened now, closed before it
    // heals. Two people, so a pulled shift of the other till is never taken for one's own.
    const cloudtest::Person second
        = cloud->addPerson(shop, QStringLiteral("cashier"), QStringLiteral("0241000002"), QStringLiteral("cashier"));
    const std::pair<Device*, QString> sellers[] = { { &a, person.user.id }, { &b, second.user.id } };
    for (const auto& [device, seller] : sellers)
        shifts::ShiftService(device->store.db()).start(shop, seller, std::nullopt, QStringLiteral("200"));
    const int operations = qEnvironmentVariableIntValue("VQ_SYNC_OPERATIONS") ? qEnvironmentVariableIntValue("VQ_SYNC_OPERATIONS") : 1500;
    QSet<QString> sold;
    Device* devices[] = { &a, &b };
    for (int op = 0; op < operations; ++op) {
        quint32 pick, kind, which, amount;
        {
            std::lock_guard lock(randomMutex);
            pick = random.bounded(2);
            kind = random.bounded(10);
            which = random.bounded(productCount);
            amount = 1 + random.bounded(3);
        }
        Device& device = *devices[pick];
        const QString productId = products.at(int(which));
        if (kind < 7) {
            till::SaleRequest request;
            request.businessId = shop;
            request.cashierId = person.user.id;
            till::SaleRequestItem item;
            item.productId = productId;
            item.quantity = Decimal(amount);
            item.unit = QStringLiteral("piece");
            item.unitPriceAtSale = Decimal::fromString(u"5.00");
            item.lineTotal = (Decimal(amount) * Decimal::fromString(u"5.00")).roundMoney();
            request.items = { item };
            request.subtotal = item.lineTotal;
            request.total = item.lineTotal;
            std::optional<QString> customer;
            if (kind < 2) {
                customer = customerIds.at(int(which) % customerIds.size());
                request.paymentMethod = till::PaymentMethod::Credit;
                request.creditCustomerId = customer;
            }
            try {
                const auto completed = till::completeSale(device.store.db(), request);
                sold.insert(completed.sale.value("id").toString());
                expected[productId] = expected[productId] - Decimal(amount);
                if (customer)
                    owed[*customer] = owed[*customer] + item.lineTotal;
            } catch (const UserError&) {
                // The till refuses to sell what its shelf does not show; nothing was written.
            }
        } else {
            catalogue::StockAdjustments adjustments(device.store.db(), nullptr);
            catalogue::AdjustmentInput input;
            input.productId = productId;
            input.type = QStringLiteral("restock");
            input.quantity = Decimal(amount * 10);
            adjustments.record(shop, person.user.id, input);
            expected[productId] = expected[productId] + Decimal(amount * 10);
        }
        // Now and then a till comes online for a cycle, which the road may spoil.
        if (op % 20 == 19)
            device.cycle();
    }

    // The road heals; both tills sync until nothing waits, then once more to see the other's.
    for (const auto& [device, seller] : sellers)
        ASSERT_TRUE(shifts::ShiftService(device->store.db()).end(shop, seller).has_value());
    faulty = false;
    for (int round = 0; round < 6; ++round) {
        a.cycle();
        b.cycle();
    }
    EXPECT_EQ(Outbox::pendingCount(a.store.db().reader(), shop), 0);
    EXPECT_EQ(Outbox::pendingCount(b.store.db().reader(), shop), 0);
    EXPECT_EQ(a.last.outcome, sync::CycleResult::Outcome::Succeeded) << a.last.error.toStdString();
    EXPECT_EQ(b.last.outcome, sync::CycleResult::Outcome::Succeeded) << b.last.error.toStdString();

    // The service: every sale once, stock = opening − sold + restocked.
    cloudtest::Client client = cloud->client();
    QSet<QString> serviceSales;
    QMap<QString, QString> serviceStock;
    QMap<QString, QString> serviceBalances;
    QMap<QString, QString> serviceShifts;
    QString cursor;
    do {
        const auto reply = client.get(QStringLiteral("/sync?pageSize=2000") + (cursor.isEmpty() ? QString() : "&cursor=" + cursor),
            sessionA->accessToken);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        const QJsonObject page = reply.object();
        for (const QJsonValue& sale : page.value("sales").toArray()) {
            const QString id = sale.toObject().value("id").toString();
            EXPECT_FALSE(serviceSales.contains(id)) << "sale " << id.toStdString() << " twice";
            serviceSales.insert(id);
        }
        for (const QJsonValue& product : page.value("products").toArray())
            serviceStock.insert(product.toObject().value("id").toString(),
                Decimal::fromString(product.toObject().value("quantityInStock").toString()).toShortString());
        for (const QJsonValue& shift : page.value("shifts").toArray())
            serviceShifts.insert(shift.toObject().value("id").toString(), shift.toObject().value("logoutAt").toString());
        for (const QJsonValue& customer : page.value("customers").toArray())
            serviceBalances.insert(customer.toObject().value("id").toString(),
                Decimal::fromString(customer.toObject().value("balance").toString()).toShortString());
        cursor = page.value("cursor").toString();
    } while (!cursor.isEmpty());

    QMap<QString, QString> expectedStock;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        expectedStock.insert(it.key(), it.value().toShortString());
    QMap<QString, QString> expectedBalances;
    for (auto it = owed.begin(); it != owed.end(); ++it)
        expectedBalances.insert(it.key(), it.value().toShortString());
    EXPECT_EQ(serviceBalances, expectedBalances);
    EXPECT_EQ(balancesOf(a.store.db(), shop), expectedBalances);
    EXPECT_EQ(balancesOf(b.store.db(), shop), expectedBalances);
    EXPECT_EQ(serviceSales, sold);
    EXPECT_EQ(serviceStock, expectedStock);
    EXPECT_EQ(saleIds(a.store.db(), shop), sold);
    EXPECT_EQ(saleIds(b.store.db(), shop), sold);
    EXPECT_EQ(stockOf(a.store.db(), shop), expectedStock);
    EXPECT_EQ(stockOf(b.store.db(), shop), expectedStock);
    EXPECT_EQ(serviceShifts.size(), 2);
    for (const QString& ended : serviceShifts)
        EXPECT_FALSE(ended.isEmpty()) << "a closed shift reached the service open";
    EXPECT_EQ(shiftsOf(a.store.db(), shop), serviceShifts);
    EXPECT_EQ(shiftsOf(b.store.db(), shop), serviceShifts);
    std::printf("seed %u: %lld sales, faults: %d lost answers, %d 500s, %d stalls, %d cut bodies, %d repeats\n", seed,
        qlonglong(sold.size()), proxy.count(FaultProxy::Fault::DropAnswer), proxy.count(FaultProxy::Fault::Answer500),
        proxy.count(FaultProxy::Fault::Stall), proxy.count(FaultProxy::Fault::CutBody),
        proxy.count(FaultProxy::Fault::Repeat));
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncThroughFaults, cloudtest::allBackends(), cloudtest::backendName);

// ---- Pictures taken on the device -------------------------------------------------------
//
// Photos and the logo wait in `localImages` with `pendingUpload` set; the cycle sends them
// through the service's signed upload addresses after the push and before the pull.

namespace {

// A real picture, different for every `shade`, encoded as `format` ("PNG" or "JPG").
QByteArray picture(int shade, const char* format)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((shade * 47) % 360, 200, 220));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(shade));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void storePicture(LocalDatabase& db, const QString& key, const QString& businessId, const QString& contentType,
    const QByteArray& bytes, bool pendingUpload = true)
{
    db.transaction([&](LocalDatabase::Tx& tx) {
        tx.putImage(QJsonObject { { "key", key }, { "businessId", businessId }, { "contentType", contentType },
                        { "updatedAt", "2026-12-13T10:00:00.000Z" }, { "pendingUpload", pendingUpload } },
            bytes);
    });
}

bool waitingForUpload(LocalDatabase& db, const QString& key)
{
    const auto image = db.reader().getImage(key);
    return image && image->record.value("pendingUpload").toBool();
}

class PicturesThroughSync : public cloudtest::CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), QStringLiteral("cloud"));
        owner = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
        const auto opened = Session::fromJson(cloud->login(owner));
        ASSERT_TRUE(opened);
        session = *opened;
        proxy = std::make_unique<FaultProxy>(cloud->port(), [this](const std::string& method, const std::string& path) {
            return chooser ? chooser(method, path) : FaultProxy::Fault::None;
        });
        device = std::make_unique<Device>(session, QString::fromStdString(proxy->base()));
        device->automatic = false;
        // The loop's first cycle starts with it; the test's own begin after it.
        ASSERT_TRUE(waitUntil([this] { return !device->loop->cycleInFlight(); }, 60000));
    }
    void TearDown() override
    {
        device.reset();
        proxy.reset();
        CloudTest::TearDown();
    }

    // A product made on the till (its `create` entry goes in the same cycle as its photo).
    QString newProduct(const QString& name)
    {
        catalogue::ProductRepository repository(device->store.db(), {});
        catalogue::ProductInput input;
        input.name = name;
        input.sellingPrice = Decimal::fromString(u"5.00");
        return repository.create(shop, input, { owner.user.id, std::nullopt }).id;
    }

    // The product's picture as the service serves it to members of the shop.
    cloudtest::Reply servedPicture(const QString& productId)
    {
        return cloud->client().get(QStringLiteral("/products/%1/image").arg(productId), session.accessToken);
    }

    QString shop;
    cloudtest::Person owner;
    Session session;
    std::function<FaultProxy::Fault(const std::string&, const std::string&)> chooser;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<Device> device;
};

bool isUpload(const std::string& method, const std::string& path)
{
    return method == "PUT" && path.rfind("/uploads/", 0) == 0;
}

} // namespace

TEST_P(PicturesThroughSync, PhotosAndTheLogoReachTheServiceByteForByteAndAreMarkedSent)
{
    const QString milo = newProduct(QStringLiteral("Milo 400g"));
    const QString omo = newProduct(QStringLiteral("Omo 1kg"));
    const QByteArray miloPhoto = picture(1, "PNG");
    const QByteArray omoPhoto = picture(2, "JPG");
    const QByteArray logo = picture(3, "PNG");
    LocalDatabase& db = device->store.db();
    storePicture(db, "product:" + milo, shop, "image/png", miloPhoto);
    storePicture(db, "product:" + omo, shop, "image/jpeg", omoPhoto);
    storePicture(db, "business:" + shop, shop, "image/png", logo);
    // A downloaded copy of the service's photo is never sent back, marked or not.
    storePicture(db, "photo-cache:" + milo, shop, "image/png", picture(4, "PNG"));

    const sync::CycleResult result = device->cycle();
    ASSERT_EQ(result.outcome, sync::CycleResult::Outcome::Succeeded) << result.error.toStdString();

    EXPECT_FALSE(waitingForUpload(db, "product:" + milo));
    EXPECT_FALSE(waitingForUpload(db, "product:" + omo));
    EXPECT_FALSE(waitingForUpload(db, "business:" + shop));
    EXPECT_TRUE(waitingForUpload(db, "photo-cache:" + milo));
    const cloudtest::Reply miloServed = servedPicture(milo);
    ASSERT_EQ(miloServed.status, 200) << miloServed.body.toStdString();
    EXPECT_EQ(miloServed.body, miloPhoto);
    EXPECT_EQ(miloServed.header("Content-Type"), "image/png");
    EXPECT_EQ(servedPicture(omo).body, omoPhoto);

    // The same cycle's pull brought the products back with the address of their photo.
    const auto pulled = db.reader().forBusiness(shop).get(Table::Products, milo);
    ASSERT_TRUE(pulled);
    const QUrl photoUrl(pulled->value("imageUrl").toString());
    ASSERT_TRUE(photoUrl.isValid()) << pulled->value("imageUrl").toString().toStdString();
    EXPECT_EQ(cloud->client().get(photoUrl.path() + "?" + photoUrl.query(QUrl::FullyEncoded)).body, miloPhoto);

    // The logo is the shop's, behind its own signed address.
    const QUrl logoUrl(cloud->client().get(QStringLiteral("/businesses/me"), session.accessToken)
                           .object()
                           .value("logoUrl")
                           .toString());
    ASSERT_TRUE(logoUrl.isValid());
    EXPECT_EQ(cloud->client().get(logoUrl.path() + "?" + logoUrl.query(QUrl::FullyEncoded)).body, logo);
}

TEST_P(PicturesThroughSync, AFailedPictureStaysWaitingWithoutStoppingTheOthersOrTheCycle)
{
    // The service does not know this product (made elsewhere and never pushed): its photo
    // can wait for ever without holding up the rest.
    const QString unknown = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString first = newProduct(QStringLiteral("Milo 400g"));
    const QString second = newProduct(QStringLiteral("Omo 1kg"));
    LocalDatabase& db = device->store.db();
    const QByteArray unknownPhoto = picture(5, "PNG");
    const QByteArray firstPhoto = picture(6, "PNG");
    const QByteArray secondPhoto = picture(7, "PNG");
    storePicture(db, "product:" + unknown, shop, "image/png", unknownPhoto);
    storePicture(db, "product:" + first, shop, "image/png", firstPhoto);
    storePicture(db, "product:" + second, shop, "image/png", secondPhoto);

    // The first upload sent answers 500, and every answer to a confirmation is lost
    // after the service applied it.
    std::atomic<int> uploads { 0 };
    chooser = [&](const std::string& method, const std::string& path) {
        if (isUpload(method, path) && uploads++ == 0)
            return FaultProxy::Fault::Answer500;
        if (method == "PATCH" && path.find("/image") != std::string::npos)
            return FaultProxy::Fault::DropAnswer;
        return FaultProxy::Fault::None;
    };
    sync::CycleResult result = device->cycle();
    ASSERT_EQ(result.outcome, sync::CycleResult::Outcome::Succeeded) << result.error.toStdString();
    EXPECT_TRUE(waitingForUpload(db, "product:" + unknown));
    EXPECT_TRUE(waitingForUpload(db, "product:" + first));
    EXPECT_TRUE(waitingForUpload(db, "product:" + second));
    EXPECT_GE(uploads.load(), 2) << "each known product's picture was tried in the same cycle";
    EXPECT_GT(result.pulled, 0) << "the pull ran after the pictures failed";

    // The road heals: the next cycle sends both again, and only the unknown one waits.
    chooser = nullptr;
    result = device->cycle();
    ASSERT_EQ(result.outcome, sync::CycleResult::Outcome::Succeeded) << result.error.toStdString();
    EXPECT_TRUE(waitingForUpload(db, "product:" + unknown));
    EXPECT_FALSE(waitingForUpload(db, "product:" + first));
    EXPECT_FALSE(waitingForUpload(db, "product:" + second));
    EXPECT_EQ(servedPicture(first).body, firstPhoto);
    EXPECT_EQ(servedPicture(second).body, secondPhoto);
    EXPECT_EQ(db.reader().getImage("product:" + unknown)->blob, unknownPhoto);
}

TEST_P(PicturesThroughSync, APhotoReplacedWhileItUploadsIsNotMarkedAndTheNewOneFollows)
{
    const QString milo = newProduct(QStringLiteral("Milo 400g"));
    const QByteArray oldPhoto = picture(8, "PNG");
    const QByteArray newPhoto = picture(9, "PNG");
    storePicture(device->store.db(), "product:" + milo, shop, "image/png", oldPhoto);

    // While the old photo is on its way, the owner takes a new one on this till (through
    // a connection of its own, as a screen of the program would write it).
    const QString path = device->store.path();
    std::atomic<bool> replaced { false };
    chooser = [&](const std::string& method, const std::string& requestPath) {
        if (isUpload(method, requestPath) && !replaced.exchange(true)) {
            auto second = LocalDatabase::open(path).take();
            storePicture(*second, "product:" + milo, shop, "image/png", newPhoto);
        }
        return FaultProxy::Fault::None;
    };
    ASSERT_EQ(device->cycle().outcome, sync::CycleResult::Outcome::Succeeded);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(servedPicture(milo).body, oldPhoto);
    EXPECT_TRUE(waitingForUpload(device->store.db(), "product:" + milo));
    EXPECT_EQ(device->store.db().reader().getImage("product:" + milo)->blob, newPhoto);

    ASSERT_EQ(device->cycle().outcome, sync::CycleResult::Outcome::Succeeded);
    EXPECT_FALSE(waitingForUpload(device->store.db(), "product:" + milo));
    EXPECT_EQ(servedPicture(milo).body, newPhoto);
}

INSTANTIATE_TEST_SUITE_P(Stores, PicturesThroughSync, cloudtest::allBackends(), cloudtest::backendName);
