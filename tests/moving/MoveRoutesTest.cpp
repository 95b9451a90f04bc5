// The service's side of moving a shop: the owner's switch of mode, the copy routes that
// answer only while their flag is up, scoping to the caller's shop, and batches sent
// again leaving one copy of each row. On SQLite and PostgreSQL.

#include "CloudTestSupport.h"

#include "Access.h"

#include <QSet>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Fixture for the move routes: each test starts with a shop in local mode and one in cloud mode,
// an owner token for each, and a second person's token on the local shop.
class MoveRoutesTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // The base SetUp may have skipped the test; nothing is then created, and the test body
        // does not run.
        if (IsSkipped())
            return;
        localShop = cloud->createBusiness(QStringLiteral("Nyame Bekyere Store"), accounts::kModeLocal);
        cloudShop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        localOwner = token(cloud->addPerson(localShop, vqa::kOwnerRole, QStringLiteral("0241000001")));
        // The local shop's second person has the cashier role plus a "manager" argument; the tests
        // expect this token to be refused (403) on every owner-only route.
        localCashier = token(cloud->addPerson(
            localShop, vqa::kCashierRole, QStringLiteral("0241000002"), QStringLiteral("manager")));
        cloudOwner = token(cloud->addPerson(cloudShop, vqa::kOwnerRole, QStringLiteral("0241000003")));
    }

    // Logs the person in and keeps only the accessToken string. A reply without one yields an
    // empty token.
    QString token(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    Reply switchTo(const QString& mode, const QString& who)
    {
        // The route names no shop: the service acts on the business that owns the token, so the
        // same call moves either shop depending on who.
        return cloud->client().post(QStringLiteral("/businesses/me/mode"), QJsonObject { { "mode", mode } }, who);
    }

    Reply send(const QString& kind, const QJsonArray& rows, const QString& who)
    {
        // Posts one batch of rows of the given kind; the service takes it only while the shop's
        // upload flag is up, and answers 409 otherwise.
        return cloud->client().post(QStringLiteral("/cloud-move/") + kind, QJsonObject { { "rows", rows } }, who);
    }

    // The SQL must bind the shop as its only placeholder and alias the count as n, since the first
    // row's n column is read.
    qint64 count(const QString& sql, const QString& shop)
    {
        auto c = cloud->context().db().acquire();
        return c->exec(sql, { shop }).first().integer(u"n");
    }

    // Every row a download of the kind answers, page after page.
    QJsonArray downloadAll(const QString& kind, const QString& who, int* pages = nullptr)
    {
        QJsonArray all;
        QString after;
        // The 1000-page cap ends the loop if a service keeps handing out a next cursor. A real
        // download of a few thousand rows needs only a handful of pages.
        for (int page = 0; page < 1000; ++page) {
            const Reply r = cloud->client().get(
                QStringLiteral("/local-move/") + kind + (after.isEmpty() ? QString() : QStringLiteral("?after=") + after),
                who);
            EXPECT_EQ(r.status, 200) << r.body.toStdString();
            for (const QJsonValue& row : r.object().value("rows").toArray())
                all.append(row);
            // pages counts requests made, including the last one whose next is null. So 1234 rows
            // ending after three requests gives 3.
            if (pages)
                *pages = page + 1;
            // Rows of a failed reply are appended first (usually none), then the walk stops. A
            // null next marks the last page.
            if (r.object().value("next").isNull() || r.status != 200)
                break;
            after = r.object().value("next").toString();
        }
        return all;
    }

    QString localShop;
    QString cloudShop;
    QString localOwner;
    QString localCashier;
    QString cloudOwner;
};

// A product with every field filled, including price tiers and a picture address, so a round trip
// can check that none is dropped. Only id and stock vary.
QJsonObject product(const QString& id, const char* stock)
{
    return QJsonObject { { "id", id }, { "name", "Milo 400g" }, { "sku", "MILO-400" }, { "barcode", "" },
        { "costPrice", "30.00" }, { "sellingPrice", "38.00" }, { "unit", "piece" }, { "quantityInStock", stock },
        { "priceTiers", QJsonArray { QJsonObject { { "minQuantity", "12" }, { "unitPrice", "35.00" } } } },
        { "imageUrl", "https://example.com/milo.jpg" }, { "createdAt", "2024-01-05T09:00:00.000Z" },
        { "updatedAt", "2025-06-01T10:00:00.000Z" } };
}

// One sale with one line item. customerId "c1" is the customer id sent in the batch test.
QJsonObject sale(const QString& id, const QString& itemId, const QString& productId)
{
    return QJsonObject { { "id", id }, { "cashierId", "u1" }, { "customerId", "c1" }, { "customerName", "Ama" },
        { "paymentMethod", "credit" }, { "status", "completed" }, { "subtotal", "38.00" }, { "discount", "0.00" },
        { "total", "38.00" }, { "createdAt", "2025-02-01T10:00:00.000Z" },
        { "items",
            QJsonArray { QJsonObject { { "id", itemId }, { "productId", productId }, { "productName", "Milo 400g" },
                { "quantity", "1" }, { "unitPriceAtSale", "38.00" }, { "lineTotal", "38.00" } } } } };
}

} // namespace

TEST_P(MoveRoutesTest, OnlyTheOwnerSwitchesTheModeAndEachMoveNeedsItsFlag)
{
    // Nothing moves before the owner asks.
    EXPECT_EQ(send("products", {}, localOwner).status, 409);
    // A cloud shop with no download pending also refuses the download summary.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/local-move"), cloudOwner).status, 409);

    // The cases run in order and share the shop's state. After "the owner moves it up" the shop is
    // cloud with its upload pending, so the repeat answers 200 and the switch back answers 409.
    const struct {
        const char* name;
        const QString* who;
        const char* mode;
        int status;
    } cases[] = {
        { "a manager cannot move the shop", &localCashier, "cloud", 403 },
        { "a shop cannot move to where it is", &localOwner, "local", 409 },
        { "where to is required", &localOwner, "elsewhere", 400 },
        { "the owner moves it up", &localOwner, "cloud", 200 },
        { "asked again while it waits, nothing changes", &localOwner, "cloud", 200 },
        { "the other way waits for the move to finish", &localOwner, "local", 409 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = switchTo(QString::fromLatin1(c.mode), *c.who);
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
    }
    const Reply business = cloud->client().get(QStringLiteral("/businesses/me"), localOwner);
    EXPECT_EQ(business.object().value("mode").toString(), QStringLiteral("cloud"));
    // Switching up raises only the upload flag; the download flag stays down.
    EXPECT_EQ(business.object().value("cloudUploadPending"), QJsonValue(true));
    EXPECT_EQ(business.object().value("localDownloadPending"), QJsonValue(false));
    // A shop moved up gets its main branch.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM branches WHERE business_id = ? AND is_default = 1"),
                  localShop),
        1);
    // The copy is the owner's: a manager of the shop cannot send records.
    EXPECT_EQ(send("products", {}, localCashier).status, 403);
    // An empty batch from the owner is accepted, so the 403 above comes from the role, not the
    // payload.
    EXPECT_EQ(send("products", {}, localOwner).status, 200);
    EXPECT_EQ(cloud->client().post(QStringLiteral("/cloud-move/complete"), {}, localOwner).status, 200);
    // Done: the flag is down and the copy routes close again.
    EXPECT_EQ(send("products", {}, localOwner).status, 409);
    // Completing twice fails, because the first completion already lowered the flag.
    EXPECT_EQ(cloud->client().post(QStringLiteral("/cloud-move/complete"), {}, localOwner).status, 409);

    // And down again.
    EXPECT_EQ(switchTo(QStringLiteral("local"), localOwner).status, 200);
    // Going down raises localDownloadPending, which opens the /local-move routes.
    const Reply down = cloud->client().get(QStringLiteral("/businesses/me"), localOwner);
    EXPECT_EQ(down.object().value("mode").toString(), QStringLiteral("local"));
    EXPECT_EQ(down.object().value("localDownloadPending"), QJsonValue(true));
    EXPECT_EQ(cloud->client().get(QStringLiteral("/local-move"), localOwner).status, 200);
    EXPECT_EQ(cloud->client().get(QStringLiteral("/local-move"), localCashier).status, 403);
    EXPECT_EQ(cloud->client().post(QStringLiteral("/local-move/complete"), {}, localOwner).status, 200);
    // After completion the download routes answer 409 again.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/local-move"), localOwner).status, 409);
}

TEST_P(MoveRoutesTest, BatchesSentAgainLeaveOneCopyAndKeepEveryField)
{
    ASSERT_EQ(switchTo(QStringLiteral("cloud"), localOwner).status, 200);
    const QString p1 = newId();
    const QString s1 = newId();
    const QString item = newId();
    const QJsonArray products { product(p1, "40") };
    const QJsonArray sales { sale(s1, item, p1) };
    const QJsonArray customers { QJsonObject { { "id", "c1" }, { "name", "Ama" }, { "balance", "38.00" } } };
    // quantityChange is 41 while the product says 40. The branch stock check below shows which one
    // the service keeps.
    const QJsonArray movements { QJsonObject { { "id", newId() }, { "productId", p1 }, { "type", "restock" },
        { "quantityChange", "41" }, { "expiresOn", "2026-03-01" }, { "batchId", "B-7" },
        { "createdAt", "2025-01-01T08:00:00.000Z" } } };
    // Both rounds send the same ids, so each count must stay at 1 after the second round, not 2.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first send" : "sent again");
        EXPECT_EQ(send("products", products, localOwner).status, 200);
        EXPECT_EQ(send("stock-movements", movements, localOwner).status, 200);
        EXPECT_EQ(send("sales", sales, localOwner).status, 200);
        EXPECT_EQ(send("customers", customers, localOwner).status, 200);
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM products WHERE business_id = ?"), localShop), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM stock_movements WHERE business_id = ?"), localShop), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM sales WHERE business_id = ?"), localShop), 1);
    // The sale's item rides inside the sale row, yet it too is stored only once.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM sale_items WHERE business_id = ?"), localShop), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM customers WHERE business_id = ?"), localShop), 1);
    // The device's stock is the shop's: set on the main branch, never added twice.
    {
        auto c = cloud->context().db().acquire();
        const auto rows = c->exec(QStringLiteral("SELECT quantity FROM branch_stock WHERE business_id = ?"), { localShop });
        ASSERT_EQ(rows.size(), 1u);
        // 40 comes from the product's quantityInStock. Summing the restock would give 41, and
        // adding per round would give 80.
        EXPECT_EQ(rows.first().text(u"quantity"), QStringLiteral("40"));
    }

    // What comes down is what went up, field for field.
    ASSERT_EQ(cloud->client().post(QStringLiteral("/cloud-move/complete"), {}, localOwner).status, 200);
    ASSERT_EQ(switchTo(QStringLiteral("local"), localOwner).status, 200);
    // The shop holds exactly one product, so the first downloaded row is the one sent.
    const QJsonObject back = downloadAll(QStringLiteral("products"), localOwner).at(0).toObject();
    EXPECT_EQ(back.value("priceTiers").toArray(), products[0].toObject().value("priceTiers").toArray());
    EXPECT_EQ(back.value("imageUrl").toString(), QStringLiteral("https://example.com/milo.jpg"));
    EXPECT_EQ(back.value("updatedAt").toString(), QStringLiteral("2025-06-01T10:00:00.000Z"));
    EXPECT_EQ(back.value("quantityInStock").toString(), QStringLiteral("40"));
    const QJsonObject movement = downloadAll(QStringLiteral("stock-movements"), localOwner).at(0).toObject();
    EXPECT_EQ(movement.value("expiresOn").toString(), QStringLiteral("2026-03-01"));
    EXPECT_EQ(movement.value("batchId").toString(), QStringLiteral("B-7"));
    const QJsonObject soldBack = downloadAll(QStringLiteral("sales"), localOwner).at(0).toObject();
    EXPECT_EQ(soldBack.value("customerId").toString(), QStringLiteral("c1"));
    ASSERT_EQ(soldBack.value("items").toArray().size(), 1);
    EXPECT_EQ(soldBack.value("items").toArray().at(0).toObject().value("productName").toString(),
        QStringLiteral("Milo 400g"));
    EXPECT_EQ(downloadAll(QStringLiteral("customers"), localOwner).at(0).toObject().value("balance").toString(),
        QStringLiteral("38.00"));
}

TEST_P(MoveRoutesTest, AnotherShopsRecordsAreNeverTouchedNorShown)
{
    // The cloud shop has a product; the moving shop sends a row under the same id.
    ASSERT_EQ(switchTo(QStringLiteral("local"), cloudOwner).status, 200);
    ASSERT_EQ(cloud->client().post(QStringLiteral("/local-move/complete"), {}, cloudOwner).status, 200);
    ASSERT_EQ(switchTo(QStringLiteral("cloud"), cloudOwner).status, 200);
    const QString theirs = newId();
    ASSERT_EQ(send("products", QJsonArray { product(theirs, "5") }, cloudOwner).status, 200);

    ASSERT_EQ(switchTo(QStringLiteral("cloud"), localOwner).status, 200);
    const QString mine = newId();
    // The batch mixes a fresh id with an id owned by the other shop. The whole batch is refused,
    // not just the clashing row.
    const Reply refused = send("products", QJsonArray { product(mine, "1"), product(theirs, "999") }, localOwner);
    EXPECT_EQ(refused.status, 409);
    // Nothing of the refused batch was kept, and their product is as it was.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM products WHERE business_id = ?"), localShop), 0);
    auto c = cloud->context().db().acquire();
    const auto rows = c->exec(QStringLiteral("SELECT business_id, record FROM products WHERE id = ?"), { theirs });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.first().text(u"business_id"), cloudShop);
    // The stored record text still carries stock 5, not the 999 sent by the other shop.
    EXPECT_TRUE(rows.first().text(u"record").contains(QStringLiteral("\"quantityInStock\":\"5\"")));

    // A download names the caller's records only.
    ASSERT_EQ(cloud->client().post(QStringLiteral("/cloud-move/complete"), {}, localOwner).status, 200);
    ASSERT_EQ(switchTo(QStringLiteral("local"), localOwner).status, 200);
    EXPECT_TRUE(downloadAll(QStringLiteral("products"), localOwner).isEmpty());
    // The download summary counts per kind only the caller's rows, so the clashing id never
    // reaches the local shop.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/local-move"), localOwner).object().value("products").toInteger(), 0);
}

TEST_P(MoveRoutesTest, DownloadPagesWalkEveryRowOnce)
{
    ASSERT_EQ(switchTo(QStringLiteral("cloud"), localOwner).status, 200);
    QJsonArray products;
    // Every product gets a new id, so 1234 distinct rows go up.
    for (int i = 0; i < 1234; ++i)
        products.append(product(newId(), "1"));
    for (qsizetype from = 0; from < products.size(); from += 100) {
        QJsonArray batch;
        // std::min bounds the last batch: 12 batches of 100, then one of 34.
        for (qsizetype i = from; i < std::min(products.size(), from + 100); ++i)
            batch.append(products[i]);
        ASSERT_EQ(send("products", batch, localOwner).status, 200);
    }
    ASSERT_EQ(cloud->client().post(QStringLiteral("/cloud-move/complete"), {}, localOwner).status, 200);
    ASSERT_EQ(switchTo(QStringLiteral("local"), localOwner).status, 200);
    EXPECT_EQ(cloud->client().get(QStringLiteral("/local-move"), localOwner).object().value("products").toInteger(), 1234);
    int pages = 0;
    const QJsonArray all = downloadAll(QStringLiteral("products"), localOwner, &pages);
    // The service's page size must spread the 1234 rows over exactly three requests.
    EXPECT_EQ(pages, 3);
    QSet<QString> ids;
    for (const QJsonValue& row : all)
        ids.insert(row.toObject().value("id").toString());
    // Distinct ids and the total row count both equal 1234. Together they rule out both repeated
    // and skipped rows across page boundaries.
    EXPECT_EQ(ids.size(), 1234);
    EXPECT_EQ(all.size(), 1234);
}

// Each test runs once per backend from allBackends, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, MoveRoutesTest, allBackends(), backendName);
