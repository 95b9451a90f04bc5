// The import of a cloud shop against the real service on loopback: the duplicate check
// sees every product the service knows, however many pages its list takes.

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CatalogueContext.h"
#include "CatalogueFixture.h"
#include "CatalogueQueries.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "KeyValueStore.h"
#include "ProductImportPage.h"
#include "ProductRepository.h"
#include "RecentlySynced.h"
#include "storage/Sql.h"

#include <QFile>
#include <QNetworkAccessManager>

using namespace vq;
using namespace vq::import;
namespace cloudtest = vq::cloud::test;
namespace sql = vq::cloud::sql;

namespace {

using ImportCloud = test::CatalogueDb;

// createdAt steps one millisecond per product from 00:00:10.000, so product 0 is the oldest. On a
// newest-first list of 100 a page, it sits on page 52 of 52, beyond the fiftieth.
TEST_F(ImportCloud, ImportOfACloudShopSeesProductsPastFiftyPagesOfTheService)
{
    cloudtest::TestCloud service(cloudtest::Backend::Sqlite);
    const QString shop = service.createBusiness(QStringLiteral("Adom Provisions"), QStringLiteral("cloud"));
    const cloudtest::Person person = service.addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
    const QString token = service.login(person).value(QStringLiteral("accessToken")).toString();

    // 5 150 products on the service and, as pulled, on the device: the oldest sit past
    // the fiftieth page of 100 of the service's newest-first list.
    constexpr int kProducts = 5150;
    {
        // Products go straight into the service's table in one transaction, each with its JSON
        // record and a change_seq of i + 1.
        auto lease = service.context().db().acquire();
        sql::Transaction tx(*lease);
        QList<QJsonObject> pulled;
        for (int i = 0; i < kProducts; ++i) {
            catalogue::Product p;
            p.id = catalogue::newId();
            p.businessId = shop;
            p.name = QStringLiteral("Product %1").arg(i);
            p.sku = QStringLiteral("SKU-%1").arg(i);
            // Product 0's barcode is "20" followed by eleven zeros, the barcode the "Old stock"
            // line of the file carries.
            p.barcode = QStringLiteral("20%1").arg(i, 11, 10, QChar(u'0'));
            p.sellingPrice = dec("5.00");
            p.costPrice = dec("4.00");
            p.createdAt = QStringLiteral("2026-01-01T00:00:%1.%2Z").arg(i / 1000 + 10).arg(i % 1000, 3, 10, QChar(u'0'));
            p.updatedAt = p.createdAt;
            const QByteArray record = QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact);
            lease->exec(QStringLiteral("INSERT INTO products (id, business_id, name, sku, barcode, category, is_set, "
                                       "record, created_at, updated_at, change_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                { p.id, shop, p.name, p.sku, p.barcode, nullptr, false, QString::fromUtf8(record), p.createdAt,
                    p.updatedAt, qint64(i + 1) });
            pulled.append(p.toJson());
        }
        tx.commit();
        // The same records go into the device's database, as if already pulled, so the device and
        // the service agree on every product.
        db->transaction([&](LocalDatabase::Tx& local) {
            for (const QJsonObject& record : pulled)
                local.put(Table::Products, record);
        });
    }

    // The session is restored from the test login's access token; only the access token is needed
    // to reach the service.
    Session s;
    s.accessToken = token;
    s.refreshToken = QStringLiteral("unused");
    s.user = { { "id", person.user.id }, { "businessId", shop }, { "name", "Ama Owusu" }, { "role", "owner" } };
    s.business = { { "id", shop }, { "name", "Adom Provisions" }, { "mode", "cloud" } };
    QObject owner;
    QNetworkAccessManager network;
    auto* auth = new AuthStore(&owner);
    auth->sessionRestored(s);
    // Requests go to the test service on its loopback port, authenticated through the AuthStore.
    auto* api = new CloudApi(&network, auth, QStringLiteral("http://127.0.0.1:%1").arg(service.port()), &owner);
    KeyValueStore storage(m_dir.filePath(QStringLiteral("settings.ini")));
    catalogue::CatalogueQueries queries(*db);
    catalogue::ProductRepository repo(*db, {});
    catalogue::RecentlySynced recent;
    catalogue::CatalogueEnv env;
    env.database = db.get();
    env.queries = &queries;
    env.repository = &repo;
    env.recent = &recent;
    // ActiveBranch and the other QObjects hang off owner, which deletes them when the test ends.
    env.branch = new catalogue::ActiveBranch(auth, db.get(), &storage, &owner);
    env.auth = auth;
    env.api = api;

    const QString path = m_dir.filePath(QStringLiteral("list.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file has one product that clashes with product 0 by barcode and one with no barcode at
    // all.
    file.write("Name,Price,Barcode\r\nOld stock,5,2000000000000\r\nNew stock,5,\r\n");
    file.close();

    ProductImportPage page(env, m_dir.filePath(QStringLiteral("Downloads")), PhotoSaver());
    page.chooseFile(QUrl::fromLocalFile(path));
    // chooseFile runs asynchronously; waiting up to 60 seconds for busy to clear leaves time to
    // walk every page of the service's list.
    ASSERT_TRUE(test::waitUntil([&] { return !page.busy(); }, 60000));
    ASSERT_TRUE(page.preview().has_value()) << page.error().toStdString();
    // Matching the oldest product proves the duplicate check reached past the fiftieth page rather
    // than stopping early.
    EXPECT_EQ(page.preview()->rows[0].duplicateOf, "Same barcode as \"Product 0\"");
    EXPECT_EQ(page.preview()->rows[1].status, RowStatus::Ready);
    // Drops the network manager's cached connections to the service before the test ends.
    network.clearConnectionCache();
}

} // namespace
