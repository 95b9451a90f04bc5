// Purchase orders and the expiry list on both stores: references come from each shop's
// own counter; bodies and delivery counts are checked (a negative or malformed count
// refuses the whole delivery, nothing booked); receiving books restocks at the order's
// branch with their expiry dates; of a receive and a cancel racing for one order exactly
// one wins; orders pushed by a device through /sync are numbered, received with the
// device's movement ids and pulled back; /expiry walks each shelf newest delivery first.

#include "CloudTestSupport.h"

#include "Access.h"

#include <thread>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Runs every purchase-order and expiry scenario against each store backend through the cloud's
// HTTP client, with direct database reads to check what was actually booked. SetUp builds one
// cloud-mode shop with an owner, a cashier, its default branch, a second branch and two products,
// and each test starts from that state. The helpers produce request pieces (`body`, `receiveBody`,
// `path`) and read results (`list`, `movementsOf`, `stockAt`), so tests send an order, act on it
// and then compare both the JSON reply and the stored rows. `receiveBody` and `path` need an order
// object returned by the service, because they read its `id` and line ids.
class PurchaseOrderRoutesTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // When the base fixture has skipped this backend, setup stops before any call on `cloud`.
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        owner = token(cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001")));
        cashier = token(
            cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000002"), QStringLiteral("cashier")));
        // The first branch listed is taken as the default branch; the first test expects orders
        // without a `branchId` to land there.
        main = list("/branches", owner).at(0).toObject().value("id").toString();
        const Reply osuReply = cloud->client().post(QStringLiteral("/branches"), { { "name", "Osu" } }, owner);
        osu = osuReply.object().value("id").toString();
        // The receive test books 18 restocked pieces for 1.5 milk cartons, which matches the 12
        // given here (1.5 × 12 = 18).
        milk = pushProduct(shop, owner, "Peak Milk 160g", "carton", 12, "0");
        soap = pushProduct(shop, owner, "Key Soap 200g", "piece", 0, "0");
    }

    // Logs the person in and keeps only the access token used by every later request.
    QString token(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    // A non-200 reply is reported with its body but does not stop the test, which then goes on
    // with whatever array the reply holds.
    QJsonArray list(const QString& path, const QString& who)
    {
        const Reply r = cloud->client().get(path, who);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.array();
    }


    // Default order with a total of 225.00: milk 2 × 90.00 = 180.00 plus soap 10 × 4.50 = 45.00.
    QJsonObject body(const QString& supplier = QStringLiteral("Kofi Wholesale"))
    {
        return { { "supplierName", supplier }, { "supplierPhone", "024 555 1234" }, { "note", "Deliver on Monday" },
            { "lines",
                QJsonArray { QJsonObject { { "productId", milk }, { "quantity", "2.00" }, { "unitCost", "90.00" } },
                    QJsonObject { { "productId", soap }, { "quantity", "10.00" }, { "unitCost", "4.50" } } } } };
    }

    // An empty `who` means the owner sends the order; any status other than 201 is reported, but
    // the reply is still returned.
    QJsonObject createOrder(const QJsonObject& b, const QString& who = {})
    {
        const Reply r = cloud->client().post(QStringLiteral("/purchase-orders"), b, who.isEmpty() ? owner : who);
        EXPECT_EQ(r.status, 201) << r.body.toStdString();
        return r.object();
    }

    // Pairs counts with the order's lines by position and stops at the shorter list. For example,
    // counts {"1.5","10"} with dates {"2026-12-31",""} give the milk line an expiry and leave the
    // soap line without one, because an empty date adds no `expiresOn` key.
    QJsonObject receiveBody(const QJsonObject& order, const QStringList& counts, const QStringList& dates = {})
    {
        QJsonArray lines;
        const QJsonArray orderLines = order.value("lines").toArray();
        for (qsizetype i = 0; i < orderLines.size() && i < counts.size(); ++i) {
            QJsonObject line { { "lineId", orderLines[i].toObject().value("id") }, { "quantity", counts[i] } };
            if (i < dates.size() && !dates[i].isEmpty())
                line.insert("expiresOn", dates[i]);
            lines.append(line);
        }
        return { { "lines", lines } };
    }

    // Builds `/purchase-orders/<id>/<action>` from the id the service returned for the order.
    QString path(const QJsonObject& order, const char* action)
    {
        return QStringLiteral("/purchase-orders/%1/%2").arg(order.value("id").toString(), QLatin1String(action));
    }

    // Reads restock movements straight from the database, across all branches, ordered by creation
    // time with the id as tie-break, so checks do not depend on any route's view of them.
    QJsonArray movementsOf(const QString& productId)
    {
        auto c = cloud->context().db().acquire();
        QJsonArray out;
        for (const auto& row : c->exec(
                 QStringLiteral("SELECT record FROM stock_movements WHERE product_id = ? AND type = 'restock' ORDER BY "
                                "created_at, id"),
                 { productId }))
            out.append(QJsonDocument::fromJson(row.text(u"record").toUtf8()).object());
        return out;
    }

    QString stockAt(const QString& branchId, const QString& productId)
    {
        auto c = cloud->context().db().acquire();
        const auto rows = c->exec(QStringLiteral("SELECT quantity FROM branch_stock WHERE business_id = ? AND "
                                                 "branch_id = ? AND product_id = ?"),
            { shop, branchId, productId });
        // Returns "none" when no stock row exists, so a missing row is not confused with a stored
        // quantity of zero.
        return rows.empty() ? QStringLiteral("none") : rows.first().text(u"quantity");
    }

    QString shop, owner, cashier, main, osu, milk, soap;
};

TEST_P(PurchaseOrderRoutesTest, ReferencesComeFromEachShopsOwnCounter)
{
    const QJsonObject first = createOrder(body());
    const QJsonObject second = createOrder(body(QStringLiteral("Ama Distributors")));
    EXPECT_EQ(first.value("reference").toString(), "PO-0001");
    EXPECT_EQ(second.value("reference").toString(), "PO-0002");
    EXPECT_EQ(first.value("status").toString(), "open");
    EXPECT_EQ(first.value("total").toString(), "225.00");
    EXPECT_EQ(first.value("branchId").toString(), main);
    EXPECT_EQ(first.value("branchName").toString(), "Main branch");
    EXPECT_EQ(first.value("lines").toArray().at(0).toObject().value("unit").toString(), "carton");

    // Another shop starts at 1 and sees none of these.
    const QString other = cloud->createBusiness(QStringLiteral("Corner Store"), accounts::kModeCloud);
    const QString otherOwner = token(cloud->addPerson(other, vqa::kOwnerRole, QStringLiteral("0241000009")));
    const Reply theirs = cloud->client().post(QStringLiteral("/purchase-orders"),
        QJsonObject { { "supplierName", "Kofi" }, { "lines", QJsonArray {} } }, otherOwner);
    // An order with no lines is refused with 400.
    EXPECT_EQ(theirs.status, 400);
    EXPECT_TRUE(list("/purchase-orders", otherOwner).isEmpty());
    // Another shop gets 404 rather than 403, so it cannot tell whether the order exists.
    EXPECT_EQ(cloud->client().post(path(first, "cancel"), {}, otherOwner).status, 404);

    const QJsonArray open = list("/purchase-orders?status=open", owner);
    ASSERT_EQ(open.size(), 2);
    // The open list puts the newer order first.
    EXPECT_EQ(open[0].toObject().value("reference").toString(), "PO-0002");

    // Changing keeps the reference and the line ids of products still on it.
    QJsonObject changed = body();
    changed["lines"] = QJsonArray { QJsonObject { { "productId", milk }, { "quantity", "3" }, { "unitCost", "90" } } };
    const Reply put = cloud->client().send("PUT", QStringLiteral("/purchase-orders/") + first.value("id").toString(),
        QJsonDocument(changed).toJson(), owner);
    ASSERT_EQ(put.status, 200) << put.body.toStdString();
    EXPECT_EQ(put.object().value("reference").toString(), "PO-0001");
    // The changed single line gives 3 × 90 = 270.00.
    EXPECT_EQ(put.object().value("total").toString(), "270.00");
    EXPECT_EQ(put.object().value("lines").toArray().at(0).toObject().value("id"),
        first.value("lines").toArray().at(0).toObject().value("id"));
}

TEST_P(PurchaseOrderRoutesTest, RefusesBadOrdersWithTheirSentences)
{
    // Builds the default order with one soap line carrying the given quantity and cost.
    const auto withLine = [&](const QJsonValue& quantity, const QJsonValue& cost) {
        QJsonObject b = body();
        b["lines"] = QJsonArray { QJsonObject { { "productId", soap }, { "quantity", quantity }, { "unitCost", cost } } };
        return b;
    };
    QJsonArray many;
    // All 101 lines name random products that are not in the shop, yet the expected message is the
    // line limit, so the count is reported rather than the unknown products.
    for (int i = 0; i < 101; ++i)
        many.append(QJsonObject { { "productId", newId() }, { "quantity", "1" }, { "unitCost", "1" } });
    QJsonObject tooMany = body();
    tooMany["lines"] = many;
    QJsonObject badPhone = body();
    badPhone["supplierPhone"] = "call me";
    QJsonObject foreign = body();
    foreign["lines"] = QJsonArray { QJsonObject { { "productId", newId() }, { "quantity", "1" }, { "unitCost", "1" } } };

    const struct {
        const char* what;
        QJsonObject body;
        const char* message;
    } cases[] = {
        { "one-letter supplier", body(QStringLiteral("K")), "Enter the supplier's name (2 to 100 characters)." },
        { "quantity 0", withLine("0", "1.00"), "Every line needs a product" },
        { "three decimals", withLine("1.125", "1.00"), "Every line needs a product" },
        { "negative cost", withLine("1", "-1"), "Every line needs a product" },
        { "101 lines", tooMany, "An order can have at most 100 products." },
        { "phone", badPhone, "Enter a phone number, for example 024 555 1234." },
        { "another shop's product", foreign, "A product on this order is not in your shop." },
    };
    for (const auto& c : cases) {
        const Reply r = cloud->client().post(QStringLiteral("/purchase-orders"), c.body, owner);
        EXPECT_EQ(r.status, 400) << c.what;
        // Messages are matched by prefix, so the three line-value cases can share one expected
        // sentence.
        EXPECT_TRUE(r.message().contains(QLatin1String(c.message))) << c.what << ": " << r.message().toStdString();
    }
    // A cost of 0 is allowed.
    EXPECT_EQ(cloud->client().post(QStringLiteral("/purchase-orders"), withLine("1", "0"), owner).status, 201);
    // Only the zero-cost order exists, so none of the seven refused bodies created an order.
    EXPECT_EQ(list("/purchase-orders", owner).size(), 1);
}

TEST_P(PurchaseOrderRoutesTest, OnlyPeopleWithPurchasesManageAndOnlyCloudShops)
{
    EXPECT_EQ(cloud->client().get(QStringLiteral("/purchase-orders"), cashier).status, 403);
    const Reply refused = cloud->client().post(QStringLiteral("/purchase-orders"), body(), cashier);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.message(), "Purchase orders are not part of your role");
    EXPECT_EQ(cloud->client().get(QStringLiteral("/expiry"), cashier).status, 403);
    // An unknown status filter is a bad request, not an empty list.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/purchase-orders?status=lost"), owner).status, 400);

    const QString local = cloud->createBusiness(QStringLiteral("Corner Store"), accounts::kModeLocal);
    const QString localOwner = token(cloud->addPerson(local, vqa::kOwnerRole, QStringLiteral("0241000009")));
    // A shop in local mode has no purchase-order routes and gets 400 even from its owner.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/purchase-orders"), localOwner).status, 400);
}

TEST_P(PurchaseOrderRoutesTest, ReceivingBooksRestocksWithExpiryDatesAtTheOrdersBranch)
{
    QJsonObject b = body();
    b.insert("branchId", osu);
    const QJsonObject order = createOrder(b);
    EXPECT_EQ(order.value("branchName").toString(), "Osu");
    const Reply received = cloud->client().post(
        path(order, "receive"), receiveBody(order, { "1.5", "10" }, { "2026-12-31", "" }), owner);
    ASSERT_EQ(received.status, 200) << received.body.toStdString();
    const QJsonObject done = received.object();
    EXPECT_EQ(done.value("status").toString(), "received");
    // 1.5 × 90.00 = 135.00 for milk plus 10 × 4.50 = 45.00 for soap gives 180.00, priced on the
    // received counts rather than the ordered ones.
    EXPECT_EQ(done.value("receivedTotal").toString(), "180.00");
    EXPECT_EQ(done.value("lines").toArray().at(0).toObject().value("receivedQuantity").toString(), "1.50");
    EXPECT_FALSE(done.value("receivedAt").toString().isEmpty());

    const QJsonArray milkIn = movementsOf(milk);
    ASSERT_EQ(milkIn.size(), 1);
    // The movement is in pieces: 1.5 cartons × 12 = 18.
    EXPECT_EQ(milkIn[0].toObject().value("quantityChange").toString(), "18");
    EXPECT_EQ(milkIn[0].toObject().value("expiresOn").toString(), "2026-12-31");
    EXPECT_EQ(milkIn[0].toObject().value("branchId").toString(), osu);
    EXPECT_TRUE(movementsOf(soap).at(0).toObject().value("expiresOn").isNull());
    // Stock rose at Osu, the order's branch, and not at the branch the owner defaults to.
    EXPECT_EQ(stockAt(osu, milk), "18");
    EXPECT_EQ(stockAt(osu, soap), "10");

    EXPECT_EQ(list("/purchase-orders?status=received", owner).size(), 1);
    EXPECT_TRUE(list("/purchase-orders?status=open", owner).isEmpty());
    // Once received, nothing more can happen to it.
    const Reply again = cloud->client().post(path(order, "receive"), receiveBody(order, { "1", "1" }), owner);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.message(), "That order is no longer open");
    EXPECT_EQ(cloud->client().post(path(order, "cancel"), {}, owner).status, 409);
    // The refused second receive booked no second restock.
    EXPECT_EQ(movementsOf(milk).size(), 1);
}

TEST_P(PurchaseOrderRoutesTest, ANegativeOrMalformedCountRefusesTheWholeDelivery)
{
    const QJsonObject order = createOrder(body());
    const struct {
        QStringList counts;
        const char* message;
    } cases[] = {
        { { "5", "-3" }, "0 or more" },
        { { "5", "abc" }, "0 or more" },
        { { "5", "1.234" }, "0 or more" },
        { { "5", "1234567890" }, "0 or more" },
        { { "0", "0" }, "Enter how many came of at least one product." },
        { { "0", "" }, "0 or more" },
    };
    for (const auto& c : cases) {
        const Reply r = cloud->client().post(path(order, "receive"), receiveBody(order, c.counts), owner);
        EXPECT_EQ(r.status, 400) << c.counts.join(u',').toStdString();
        EXPECT_TRUE(r.message().contains(QLatin1String(c.message))) << r.message().toStdString();
    }
    QJsonObject unknownLine { { "lines", QJsonArray { QJsonObject { { "lineId", newId() }, { "quantity", "1" } } } } };
    EXPECT_EQ(cloud->client().post(path(order, "receive"), unknownLine, owner).status, 400);
    // February 30 does not exist, so the whole receipt is refused.
    QJsonObject badDate = receiveBody(order, { "1", "1" }, { "2026-02-30" });
    EXPECT_EQ(cloud->client().post(path(order, "receive"), badDate, owner).status, 400);

    // Every refused attempt left the stock untouched and the order open for a later receive.
    EXPECT_TRUE(movementsOf(milk).isEmpty());
    EXPECT_TRUE(movementsOf(soap).isEmpty());
    EXPECT_EQ(list("/purchase-orders?status=open", owner).size(), 1);
}

TEST_P(PurchaseOrderRoutesTest, OfAReceiveAndACancelRacingOnlyOneWins)
{
    for (int round = 0; round < 6; ++round) {
        const QJsonObject order = createOrder(body());
        const QJsonObject receive = receiveBody(order, { "1", "1" });
        // Each thread writes only its own slot, and the main thread reads both only after joining
        // them.
        int statuses[2] = { 0, 0 };
        std::atomic<int> ready { 0 };
        std::vector<std::thread> tills;
        for (int t = 0; t < 2; ++t)
            tills.emplace_back([&, t] {
                // Each thread builds its own client so the two requests do not share one client
                // object.
                Client client = cloud->client();
                ++ready;
                // Spins until both threads are ready so the two posts leave as close together as
                // possible.
                while (ready.load() < 2) { }
                // Even rounds race two receives, odd rounds a receive and a cancel.
                const bool cancelling = t == 1 && round % 2 == 1;
                statuses[t] = client.post(path(order, cancelling ? "cancel" : "receive"), cancelling ? QJsonObject {} : receive, owner)
                                  .status;
            });
        for (std::thread& till : tills)
            till.join();
        EXPECT_EQ(std::min(statuses[0], statuses[1]), 200) << "round " << round;
        // Together with the previous line this means exactly one request got 200 and the other
        // 409.
        EXPECT_EQ(std::max(statuses[0], statuses[1]), 409) << "round " << round;
    }
    // Three orders were received once each (a pair per even round, one per odd round
    // that the receive won): every receipt booked exactly one restock per line.
    const int received = int(list("/purchase-orders?status=received", owner).size());
    EXPECT_EQ(int(movementsOf(soap).size()), received);
    EXPECT_EQ(int(movementsOf(milk).size()), received);
    // Every order ended either received or cancelled, with none left open and none counted in both
    // lists.
    EXPECT_EQ(received + int(list("/purchase-orders?status=cancelled", owner).size()), 6);
}

TEST_P(PurchaseOrderRoutesTest, ADevicesOrderIsNumberedReceivedWithItsIdsAndPulledBack)
{
    const QString orderId = newId();
    const QString milkLine = newId();
    const QString soapLine = newId();
    QJsonObject create = body();
    // The device supplies its own line ids, which its receipt later names.
    create["lines"] = QJsonArray {
        QJsonObject { { "id", milkLine }, { "productId", milk }, { "quantity", "1.00" }, { "unitCost", "90.00" } },
        QJsonObject { { "id", soapLine }, { "productId", soap }, { "quantity", "4.00" }, { "unitCost", "4.50" } },
    };
    create.insert("createdAt", "2026-03-03T08:00:00.000Z");
    // A device-made order still takes the shop's next reference.
    push(syncRecord("purchaseOrder", "create", orderId, create), owner);
    // Pushed twice (the answer was lost): one order.
    push(syncRecord("purchaseOrder", "create", orderId, create), owner);
    const QJsonArray open = list("/purchase-orders", owner);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].toObject().value("reference").toString(), "PO-0001");

    const QString movementId = newId();
    const QJsonObject receive { { "receivedAt", "2026-03-04T10:00:00.000Z" },
        { "lines",
            QJsonArray { QJsonObject { { "lineId", milkLine }, { "quantity", "1.00" }, { "expiresOn", "2026-04-01" },
                             { "movementId", movementId } },
                QJsonObject { { "lineId", soapLine }, { "quantity", "0.00" } } } } };
    const QJsonObject receiveRecord = syncRecord("purchaseOrder", "receive", orderId, receive);
    push(receiveRecord, owner);
    // A second, identical receipt for the same order books nothing more.
    push(syncRecord("purchaseOrder", "receive", orderId, receive), owner);
    const QJsonArray booked = movementsOf(milk);
    ASSERT_EQ(booked.size(), 1);
    // The restock keeps the movement id chosen by the device.
    EXPECT_EQ(booked[0].toObject().value("id").toString(), movementId);
    // A received count of 0.00 books no restock for that line.
    EXPECT_TRUE(movementsOf(soap).isEmpty());

    // Another device cancelled it offline: settled as received, nothing more happens.
    push(syncRecord("purchaseOrder", "cancel", orderId, { { "cancelledAt", "2026-03-04T11:00:00.000Z" } }), owner);
    // The pull uses a large page so the order is sure to be on the first page.
    const Reply pulled = cloud->client().get(QStringLiteral("/sync?pageSize=2000"), owner);
    const QJsonArray orders = pulled.object().value("purchaseOrders").toArray();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0].toObject().value("status").toString(), "received");
    EXPECT_EQ(orders[0].toObject().value("reference").toString(), "PO-0001");

    // A receipt for an order that has not arrived yet waits; a cashier's is refused.
    EXPECT_FALSE(pushResult(syncRecord("purchaseOrder", "receive", newId(), receive), owner).value("success").toBool());
    const QJsonObject byCashier = pushResult(syncRecord("purchaseOrder", "create", newId(), create), cashier);
    EXPECT_FALSE(byCashier.value("success").toBool());
    EXPECT_EQ(byCashier.value("message").toString(), "Purchase orders are not part of your role");
}

TEST_P(PurchaseOrderRoutesTest, ExpiryWalksEachShelfNewestDeliveryFirst)
{
    // Today is the test clock's day; deliveries to Osu: 20 expiring in 10 days, then 20
    // expiring in 100 days, of which 30 pieces are on the shelf.
    const QDate today = QDateTime::fromMSecsSinceEpoch(cloud->now(), Qt::UTC).date();
    // Pushes a restock at Osu with the given piece count, creation time and expiry, and returns
    // its id so it can be named as a batch later.
    const auto restock = [&](const QString& productId, const QString& pieces, const QDate& expires, const char* at) {
        const QString id = newId();
        push(syncRecord("stockMovement", "create", id,
                 { { "productId", productId }, { "type", "restock" }, { "quantityChange", pieces },
                     { "branchId", osu }, { "createdAt", QLatin1String(at) },
                     { "expiresOn", expires.toString(QStringLiteral("yyyy-MM-dd")) } }),
            owner);
        return id;
    };
    const QString older = restock(soap, "20", today.addDays(-2), "2025-09-01T08:00:00.000Z");
    restock(soap, "20", today.addDays(10), "2025-09-20T08:00:00.000Z");
    restock(milk, "18", today.addDays(3), "2025-09-21T08:00:00.000Z");
    // Selling 10 soap leaves 30 of the 40 delivered on the shelf.
    push(syncRecord("stockMovement", "create", newId(),
             { { "productId", soap }, { "type", "sale" }, { "quantityChange", "-10" }, { "branchId", osu },
                 { "createdAt", "2025-09-22T08:00:00.000Z" } }),
        owner);

    Reply r = cloud->client().get(QStringLiteral("/expiry?days=30&branchId=") + osu, owner);
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    QJsonObject report = r.object();
    EXPECT_EQ(report.value("today").toString(), today.toString(QStringLiteral("yyyy-MM-dd")));
    const QJsonArray expired = report.value("expired").toObject().value("items").toArray();
    ASSERT_EQ(expired.size(), 1);
    EXPECT_EQ(expired[0].toObject().value("id").toString(), older);
    // Newest delivery first: the later 20 soap are all counted as still on hand, so only 30 − 20 =
    // 10 remain for the older, expired delivery.
    EXPECT_EQ(expired[0].toObject().value("onHand").toString(), "10.00");
    EXPECT_EQ(expired[0].toObject().value("daysLeft").toInt(), -2);
    EXPECT_EQ(report.value("expired").toObject().value("value").toString(), "80.00");
    const QJsonArray soon = report.value("soon").toObject().value("items").toArray();
    ASSERT_EQ(soon.size(), 2);
    EXPECT_EQ(soon[0].toObject().value("name").toString(), "Peak Milk 160g");
    // Milk's 18 pieces are shown as 1.50 cartons, and milk, three days from expiry, comes before
    // soap's ten days.
    EXPECT_EQ(soon[0].toObject().value("onHand").toString(), "1.50");
    EXPECT_EQ(soon[0].toObject().value("branchName").toString(), "Osu");
    EXPECT_EQ(soon[1].toObject().value("onHand").toString(), "20.00");

    // Written off: the older delivery leaves the list.
    push(syncRecord("stockMovement", "create", newId(),
             { { "productId", soap }, { "type", "damage" }, { "quantityChange", "0" }, { "branchId", osu },
                 { "batchId", older }, { "reason", "Expired, none left" },
                 { "createdAt", "2025-09-23T08:00:00.000Z" } }),
        owner);
    // With no `branchId` the report covers the whole shop, and both soon-to-expire deliveries
    // still fall within 14 days.
    report = cloud->client().get(QStringLiteral("/expiry?days=14"), owner).object();
    EXPECT_EQ(report.value("expired").toObject().value("count").toInt(), 0);
    EXPECT_EQ(report.value("soon").toObject().value("count").toInt(), 2);
    // A window of zero days is refused.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/expiry?days=0"), owner).status, 400);
}

// Runs every test once for each store backend, named by `backendName`.
INSTANTIATE_TEST_SUITE_P(Stores, PurchaseOrderRoutesTest, allBackends(), backendName);

} // namespace
