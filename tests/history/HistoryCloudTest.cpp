// The sales history screen of a cloud shop against the real cloud service on loopback:
// the device's list first; the service's list (sales of other tills too) only once the
// device holds no recent unsent sale; a sale voided here stays voided in the service's
// list; a failed request keeps the device's sales.

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CatalogueContext.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "Outbox.h"
#include "SalesHistoryPage.h"
#include "TempDir.h"

#include <QNetworkAccessManager>

using namespace vq;
using namespace vq::history;
namespace cloudtest = vq::cloud::test;

namespace {

class HistoryCloud : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
        ASSERT_TRUE(db);
        service = std::make_unique<cloudtest::TestCloud>(cloudtest::Backend::Sqlite);
        shop = service->createBusiness(QStringLiteral("Adom Provisions"), QStringLiteral("cloud"));
        const cloudtest::Person person = service->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
        userId = person.user.id;
        token = service->login(person).value(QStringLiteral("accessToken")).toString();

        Session s;
        s.accessToken = token;
        s.refreshToken = QStringLiteral("unused");
        s.user = { { "id", userId }, { "businessId", shop }, { "name", "Ama Owusu" }, { "role", "owner" } };
        s.business = { { "id", shop }, { "name", "Adom Provisions" }, { "mode", "cloud" } };
        auth = new AuthStore(&owner);
        auth->sessionRestored(s);
        api = new CloudApi(&network, auth, QStringLiteral("http://127.0.0.1:%1").arg(service->port()), &owner);
        storage = std::make_unique<KeyValueStore>(dir.filePath(QStringLiteral("settings.ini")));
        env.database = db.get();
        env.auth = auth;
        env.api = api;
        env.branch = new catalogue::ActiveBranch(auth, db.get(), storage.get(), &owner);
        env.clock = [this] { return now; };
        const cloudtest::Reply product = service->client().post(QStringLiteral("/sync"),
            QJsonObject { { "records",
                QJsonArray { cloudtest::syncRecord("product", "create", milo,
                    { { "id", milo }, { "businessId", shop }, { "name", "Milo 400g" }, { "sku", "" }, { "barcode", "" },
                        { "unit", "piece" }, { "costPrice", "8.00" }, { "sellingPrice", "12.00" },
                        { "quantityInStock", "100" }, { "openingStockMovementId", cloudtest::newId() },
                        { "setParts", QJsonArray {} }, { "priceTiers", QJsonArray {} },
                        { "createdAt", "2026-03-01T09:00:00.000Z" }, { "updatedAt", "2026-03-01T09:00:00.000Z" } }) } } },
            token);
        ASSERT_EQ(product.status, 200) << product.body.toStdString();
    }

    void TearDown() override
    {
        network.clearConnectionCache();
        service.reset();
    }

    QJsonObject payload(const QString& at) const
    {
        const QJsonObject item { { "id", cloudtest::newId() }, { "productId", milo }, { "quantity", "1" },
            { "unit", "piece" }, { "unitPriceAtSale", "12.00" }, { "lineTotal", "12.00" },
            { "stockMovementId", cloudtest::newId() } };
        return { { "items", QJsonArray { item } }, { "subtotal", "12.00" }, { "discount", "0.00" }, { "total", "12.00" },
            { "paymentMethod", "momo" }, { "cashierId", userId }, { "createdAt", at } };
    }

    // A sale this device made and has not sent yet.
    QString sellHere(const QString& at)
    {
        const QString id = cloudtest::newId();
        db->transaction([&](LocalDatabase::Tx& tx) {
            QJsonObject sale = payload(at);
            sale.insert("id", id);
            sale.insert("businessId", shop);
            sale.insert("status", "completed");
            tx.put(Table::Sales, sale);
            Outbox::queue(tx, "sale", id, "create", payload(at), shop, at);
        });
        return id;
    }

    // A sale that reached the service, from this device or another till.
    void sendToService(const QString& id, const QString& at)
    {
        const cloudtest::Reply reply = service->client().post(QStringLiteral("/sync"),
            QJsonObject { { "records", QJsonArray { cloudtest::syncRecord("sale", "create", id, payload(at)) } } },
            token);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    QStringList shown(const SalesHistoryPage& page) const
    {
        QStringList ids;
        for (const QJsonObject& sale : page.rows())
            ids << sale.value("id").toString();
        return ids;
    }

    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    QObject owner;
    QNetworkAccessManager network;
    std::unique_ptr<cloudtest::TestCloud> service;
    std::unique_ptr<KeyValueStore> storage;
    QString shop, userId, token;
    const QString milo = cloudtest::newId();
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    catalogue::CatalogueEnv env;
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-05T12:00:00.000Z"), Qt::ISODateWithMs);
};

TEST_F(HistoryCloud, theDeviceListHoldsUntilItsSalesAreSentThenTheServiceShowsEveryTill)
{
    const QString here = sellHere("2026-03-05T11:00:00.000Z");
    const QString otherTill = cloudtest::newId();
    sendToService(otherTill, "2026-03-05T10:00:00.000Z");

    SalesHistoryPage page(env);
    page.reload();
    // A sale just made and not yet sent keeps the list on the device: no request at all.
    EXPECT_FALSE(page.loading());
    EXPECT_EQ(page.source(), SalesHistoryPage::Source::Device);
    EXPECT_EQ(shown(page), QStringList { here });

    // Once it is sent (and its entry gone), the next page shows the service's list.
    sendToService(here, "2026-03-05T11:00:00.000Z");
    Outbox::remove(*db, { Outbox::pending(db->reader(), shop).first().value("id").toString() });
    page.reload();
    EXPECT_TRUE(page.loading());
    ASSERT_TRUE(test::waitUntil([&] { return page.source() == SalesHistoryPage::Source::Cloud; }));
    EXPECT_EQ(shown(page), (QStringList { here, otherTill }));
    EXPECT_EQ(page.total(), 2);

    // Voided here before the void reached the service: still shown voided.
    db->transaction([&](LocalDatabase::Tx& tx) {
        QJsonObject sale = *db->forBusiness(shop).get(Table::Sales, here);
        sale.insert("status", "voided");
        sale.insert("voidedAt", "2026-03-05T11:30:00.000Z");
        sale.insert("voidReason", "Rung up twice");
        tx.put(Table::Sales, sale);
    });
    page.reload();
    ASSERT_TRUE(test::waitUntil([&] { return !page.loading() && page.source() == SalesHistoryPage::Source::Cloud; }));
    EXPECT_EQ(page.data(page.index(0), SalesHistoryPage::BadgeRole).toString(), "Voided");
    EXPECT_EQ(page.data(page.index(0), SalesHistoryPage::PaymentRole).toString(), "Mobile Money");
    page.openSale(0);
    EXPECT_EQ(page.banner().value(0), "This sale was voided on 5 Mar 2026, 11:30.");
    EXPECT_EQ(page.banner().value(1), "Rung up twice");
}

TEST_F(HistoryCloud, aFailedRequestKeepsTheDevicesSalesAndSaysSoOnlyWhenThereWereNone)
{
    SalesHistoryPage empty(env);
    network.clearConnectionCache();
    service.reset();
    empty.reload();
    ASSERT_TRUE(test::waitUntil([&] { return !empty.loading(); }, 15000));
    EXPECT_EQ(empty.statusText(), "Could not load sales history");

    // An old sale still waiting to be sent no longer holds the list back, but the
    // service cannot be reached: the device's sale stays.
    const QString here = sellHere("2026-03-03T11:00:00.000Z");
    SalesHistoryPage page(env);
    page.reload();
    ASSERT_TRUE(test::waitUntil([&] { return !page.loading(); }, 15000));
    EXPECT_EQ(shown(page), QStringList { here });
    EXPECT_EQ(page.statusText(), "");
}

} // namespace
