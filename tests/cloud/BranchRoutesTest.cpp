// Branches on both stores: every cloud shop has a main branch; the owner opens, edits,
// closes, reopens and removes branches (the main one and branches with stock or sales
// are refused with sentences); every applied movement lands on its branch row; branch
// prices are checked and pulled; someone held to a branch works in it (or in the main
// one when theirs is closed) whatever they send; transfers move both rows at once,
// answer a repeat with the stored transfer, and two racing transfers never both win.

#include "CloudTestSupport.h"

#include "Access.h"

#include <thread>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Fixture for every branch test: each test starts with a cloud-mode shop, an owner token, a
// cashier, a storekeeper on a custom role, the main branch plus Osu and Tema, and two products.
// Milk counts 48 pieces to a carton and opens with 96 pieces on the main branch. Soap is sold by
// the piece and opens with 10.
class BranchRoutesTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // A skipped backend leaves the fixture empty, so the setup must stop before touching
        // cloud.
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        owner = token(cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001")));
        cashierPerson
            = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000002"), QStringLiteral("cashier"));
        // A storekeeper who moves stock and records changes, held to one branch.
        const QString storekeeperRole = newId();
        {
            // The custom role is written straight into the roles table because the setup needs a
            // permission set (sell, adjust, transfer, manage products) that no preset role is
            // shown to carry. The connection is scoped to the block so it goes back before the
            // HTTP calls below.
            auto c = cloud->context().db().acquire();
            c->exec(
                QStringLiteral("INSERT INTO roles (id, business_id, name, permissions, max_discount_percent, preset, "
                               "created_at, updated_at) VALUES (?, ?, 'Storekeeper', ?, NULL, NULL, 0, 0)"),
                { storekeeperRole, shop,
                    QStringLiteral("[\"sales.sell\",\"stock.adjust\",\"stock.transfer\",\"products.manage\"]") });
        }
        storekeeperPerson = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000003"), storekeeperRole);
        // Relies on the list putting the main branch first, which the first test checks through
        // isDefault on index 0.
        main = branches().at(0).toObject().value("id").toString();
        osu = addBranch("Osu");
        tema = addBranch("Tema");
        // The opening quantity has no branch, so it is booked on the main branch: stockAt(main,
        // milk) reads "96", and the transfer test takes 1.5 cartons of 48 from it.
        milk = pushProduct(shop, owner, "Peak Milk 160g", "carton", 48, "96");
        soap = pushProduct(shop, owner, "Key Soap 200g", "piece", 0, "10");
    }

    // Logs the person in and keeps only the bearer token that the client calls take as their last
    // argument.
    QString token(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    // Lists branches as the given token, or as the owner when none is given. The query string is
    // appended as-is, for example "?includeClosed=true". Any status other than 200 fails the test,
    // and the array is still returned.
    QJsonArray branches(const QString& who = {}, const QString& query = {})
    {
        const Reply r = cloud->client().get(QStringLiteral("/branches") + query, who.isEmpty() ? owner : who);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.array();
    }

    // Creates a branch as the owner, expects 201 and returns the new id for later paths and
    // bodies.
    QString addBranch(const QString& name)
    {
        const Reply r = cloud->client().post(QStringLiteral("/branches"), { { "name", name } }, owner);
        EXPECT_EQ(r.status, 201) << r.body.toStdString();
        return r.object().value("id").toString();
    }

    // Holds a person to one branch by writing users.branch_id directly. The tests call it before
    // taking that person's token.
    void holdTo(const Person& p, const QString& branchId)
    {
        auto c = cloud->context().db().acquire();
        c->exec(QStringLiteral("UPDATE users SET branch_id = ? WHERE id = ?"), { branchId, p.user.id });
    }


    // Reads the quantity straight from branch_stock. "none" means no row exists, so a branch that
    // never received stock can be told apart from one holding "0".
    QString stockAt(const QString& branchId, const QString& productId)
    {
        auto c = cloud->context().db().acquire();
        const auto rows = c->exec(QStringLiteral("SELECT quantity FROM branch_stock WHERE business_id = ? AND "
                                                 "branch_id = ? AND product_id = ?"),
            { shop, branchId, productId });
        return rows.empty() ? QStringLiteral("none") : rows.first().text(u"quantity");
    }

    // Reads the shop-wide figure, quantityInStock, from the product's stored JSON record.
    // Transfers must leave it unchanged, while restocks raise it. The product row must exist,
    // because rows.first() is taken without a check.
    QString productStock(const QString& productId)
    {
        auto c = cloud->context().db().acquire();
        const auto rows = c->exec(QStringLiteral("SELECT record FROM products WHERE id = ?"), { productId });
        return QJsonDocument::fromJson(rows.first().text(u"record").toUtf8())
            .object()
            .value("quantityInStock")
            .toString();
    }

    // Builds a restock movement body for a sync push. branchId is a QJsonValue so a test can send
    // null or an id from outside the shop as well as a real branch.
    QJsonObject movement(const QString& productId, const QString& change, const QJsonValue& branchId)
    {
        return { { "productId", productId }, { "type", "restock" }, { "quantityChange", change },
            { "branchId", branchId }, { "createdAt", "2026-03-02T11:00:00.000Z" } };
    }

    // Posts a transfer as the owner unless another token is given, and returns the raw Reply so
    // tests can check refusals.
    Reply transfer(const QJsonObject& body, const QString& who = {})
    {
        return cloud->client().post(QStringLiteral("/stock-movements/transfer"), body, who.isEmpty() ? owner : who);
    }

    QJsonObject pull(const QString& who)
    {
        // Pulls one sync page of up to 2000 rows. Every pull check in these tests reads only this
        // single reply.
        const Reply r = cloud->client().get(QStringLiteral("/sync?pageSize=2000"), who);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.object();
    }

    QString shop, owner, main, osu, tema, milk, soap;
    Person cashierPerson, storekeeperPerson;
};

TEST_P(BranchRoutesTest, EveryCloudShopHasOneMainBranchAndALocalShopNone)
{
    const QJsonArray list = branches();
    // The list holds three branches: main, Osu and Tema from SetUp.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toObject().value("name").toString(), "Main branch");
    EXPECT_TRUE(list[0].toObject().value("isDefault").toBool());
    EXPECT_FALSE(list[1].toObject().value("isDefault").toBool());

    const QString local = cloud->createBusiness(QStringLiteral("Corner Store"), accounts::kModeLocal);
    const QString localOwner = token(cloud->addPerson(local, vqa::kOwnerRole, QStringLiteral("0241000009")));
    // A local-mode shop gets no branch rows at all, so its owner sees an empty list.
    EXPECT_TRUE(branches(localOwner).isEmpty());

    // A cloud shop made before branches existed gets its main branch on first use.
    {
        auto c = cloud->context().db().acquire();
        c->exec(QStringLiteral("UPDATE businesses SET mode = 'cloud' WHERE id = ?"), { local });
    }
    const QJsonArray moved = branches(localOwner);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_TRUE(moved[0].toObject().value("isDefault").toBool());
}

TEST_P(BranchRoutesTest, OwnerManagesBranchesAndTheMainOneStays)
{
    Client client = cloud->client();
    // PATCH takes a partial body, and the reply carries the updated branch.
    const Reply edited = client.send("PATCH", QStringLiteral("/branches/") + osu,
        R"({"name":"Osu Oxford Street","address":"Oxford St","phone":"0302111222"})", owner);
    ASSERT_EQ(edited.status, 200) << edited.body.toStdString();
    EXPECT_EQ(edited.object().value("address").toString(), "Oxford St");

    // 81 characters, one past the 80 allowed by the message.
    const Reply tooLong = client.post(QStringLiteral("/branches"), { { "name", QString(81, u'x') } }, owner);
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(tooLong.message(), "A branch name can have at most 80 characters.");
    // The cashier's role may not create branches, so the request is refused with 403 rather than
    // 400.
    const Reply byCashier = client.post(QStringLiteral("/branches"), { { "name", "Kumasi" } }, token(cashierPerson));
    EXPECT_EQ(byCashier.status, 403);

    const Reply closeMain
        = client.send("PATCH", QStringLiteral("/branches/%1/active").arg(main), R"({"isActive":false})", owner);
    EXPECT_EQ(closeMain.status, 400);
    EXPECT_TRUE(closeMain.message().startsWith("The main branch cannot be closed"))
        << closeMain.message().toStdString();
    const Reply removeMain = client.send("DELETE", QStringLiteral("/branches/") + main, {}, owner);
    EXPECT_EQ(removeMain.status, 400);
    EXPECT_EQ(removeMain.message(), "The main branch cannot be removed.");

    // Closing Tema hides it from the plain list (3 becomes 2) but not from ?includeClosed=true. It
    // is reopened right after so the deletion checks below run against an open branch.
    const Reply closed
        = client.send("PATCH", QStringLiteral("/branches/%1/active").arg(tema), R"({"isActive":false})", owner);
    ASSERT_EQ(closed.status, 200);
    EXPECT_EQ(branches().size(), 2);
    EXPECT_EQ(branches(owner, QStringLiteral("?includeClosed=true")).size(), 3);
    ASSERT_EQ(
        client.send("PATCH", QStringLiteral("/branches/%1/active").arg(tema), R"({"isActive":true})", owner).status,
        200);

    // Osu holds stock, Tema has a stock change on record (taken back out again).
    push(syncRecord("stockMovement", "create", newId(), movement(soap, "5", osu)), owner);
    // Tema ends at +2 - 2 = 0 but keeps two movements on record, so its deletion hits the history
    // rule instead of the stock rule.
    push(syncRecord("stockMovement", "create", newId(), movement(soap, "2", tema)), owner);
    push(syncRecord("stockMovement", "create", newId(), movement(soap, "-2", tema)), owner);
    // Osu holds 5 soap, so deletion is refused with 409. The message uses the name set by the
    // PATCH above.
    const Reply withStock = client.send("DELETE", QStringLiteral("/branches/") + osu, {}, owner);
    EXPECT_EQ(withStock.status, 409);
    EXPECT_EQ(
        withStock.message(), "Osu Oxford Street still holds stock. Move it to another branch or write it off first.");
    const Reply withHistory = client.send("DELETE", QStringLiteral("/branches/") + tema, {}, owner);
    EXPECT_EQ(withHistory.status, 409);
    EXPECT_EQ(
        withHistory.message(), "Tema has sales or stock changes on record. Close it instead, so its history stays.");

    // A new branch with no stock and no movements is the only kind deleted here (204), which
    // brings the count from 4 back to 3.
    const QString empty = addBranch("Kasoa");
    EXPECT_EQ(client.send("DELETE", QStringLiteral("/branches/") + empty, {}, owner).status, 204);
    EXPECT_EQ(branches().size(), 3);
}

TEST_P(BranchRoutesTest, EveryMovementLandsOnItsBranchRow)
{
    // Opening stock without a branch went to the main branch.
    EXPECT_EQ(stockAt(main, milk), "96");
    push(syncRecord("stockMovement", "create", newId(), movement(milk, "10", osu)), owner);
    // A null branchId is booked on the main branch.
    push(syncRecord("stockMovement", "create", newId(), movement(milk, "4", QJsonValue::Null)), owner);
    // A branch id that is not the shop's is booked on the main branch, not on a made-up row.
    push(syncRecord("stockMovement", "create", newId(), movement(milk, "1", newId())), owner);
    EXPECT_EQ(stockAt(osu, milk), "10");
    // Main goes 96 + 4 (null branch) + 1 (unknown branch) = 101. Osu gets its 10, and the product
    // total is 101 + 10 = 111.
    EXPECT_EQ(stockAt(main, milk), "101");
    EXPECT_EQ(productStock(milk), "111");

    // The pull carries one branchStock row per branch that holds milk, main and Osu. Tema has no
    // row.
    const QJsonObject pulled = pull(owner);
    int rows = 0;
    for (const QJsonValue& row : pulled.value("branchStock").toArray())
        if (row.toObject().value("productId").toString() == milk)
            ++rows;
    EXPECT_EQ(rows, 2);
}

TEST_P(BranchRoutesTest, HeldPeopleWorkInTheirBranchOrTheMainOneWhateverTheySend)
{
    holdTo(storekeeperPerson, osu);
    const QString keeper = token(storekeeperPerson);
    // The keeper names the main branch, but the movement lands on Osu, the branch they are held
    // to. Main soap stays at its opening 10.
    push(syncRecord("stockMovement", "create", newId(), movement(soap, "3", main)), keeper);
    EXPECT_EQ(stockAt(osu, soap), "3");
    EXPECT_EQ(stockAt(main, soap), "10");

    // Their pull carries their branch's figures only, and the products at that figure.
    QJsonObject pulled = pull(keeper);
    // Every branchStock row in a held person's pull must belong to Osu.
    for (const QJsonValue& row : pulled.value("branchStock").toArray())
        EXPECT_EQ(row.toObject().value("branchId").toString(), osu);
    for (const QJsonValue& p : pulled.value("products").toArray())
        if (p.toObject().value("id").toString() == soap) {
            // The product's quantityInStock in this pull is Osu's 3, not the shop total of 13.
            EXPECT_EQ(p.toObject().value("quantityInStock").toString(), "3");
        }

    // Osu closes: they work in the main branch, never in no branch at all.
    ASSERT_EQ(cloud->client()
                  .send("PATCH", QStringLiteral("/branches/%1/active").arg(osu), R"({"isActive":false})", owner)
                  .status,
        200);
    // With Osu closed, the keeper's movement that names Osu lands on main (10 + 1 = 11). Osu keeps
    // its 3.
    push(syncRecord("stockMovement", "create", newId(), movement(soap, "1", osu)), keeper);
    EXPECT_EQ(stockAt(osu, soap), "3");
    EXPECT_EQ(stockAt(main, soap), "11");
    pulled = pull(keeper);
    for (const QJsonValue& p : pulled.value("products").toArray())
        if (p.toObject().value("id").toString() == soap) {
            // The product figure in the pull now follows the main branch, 11.
            EXPECT_EQ(p.toObject().value("quantityInStock").toString(), "11");
        }
}

TEST_P(BranchRoutesTest, BranchPricesAreCheckedStoredAndPulled)
{
    Client client = cloud->client();
    // One path serves every case, so each case is sent as a PUT to Milk at Osu.
    const QString path = QStringLiteral("/products/%1/branch-prices/%2").arg(milk, osu);
    // Each case pairs a body with the expected status and, for refusals, the exact message.
    const struct {
        const char* body;
        int status;
        const char* message;
    } cases[] = {
        { R"({"sellingPrice":"12.5x"})", 400,
            "Enter the selling price as an amount, for example 42.00, or leave it empty for the shop's." },
        { R"({"costPrice":"1.234"})", 400,
            "Enter the cost price as an amount, for example 42.00, or leave it empty for the shop's." },
        { R"({"lowestPrice":"11.00"})", 400, "The lowest price cannot be more than the selling price here." },
        { R"({"sellingPrice":"12","lowestPrice":"11.00","priceTiers":[]})", 200, "" },
    };
    for (const auto& c : cases) {
        const Reply r = client.send("PUT", path, c.body, owner);
        EXPECT_EQ(r.status, c.status) << c.body;
        if (c.status != 200) {
            EXPECT_EQ(r.message().toStdString(), c.message) << c.body;
        }
    }
    // The cashier may not set branch prices, so the request is refused with 403.
    EXPECT_EQ(client.send("PUT", path, R"({"sellingPrice":"12"})", token(cashierPerson)).status, 403);

    const QJsonArray listed = client.get(QStringLiteral("/products/%1/branch-prices").arg(milk), owner).array();
    // The listing has one row per branch (three), whether or not that branch has its own price.
    ASSERT_EQ(listed.size(), 3);
    QJsonObject atOsu;
    for (const QJsonValue& row : listed)
        if (row.toObject().value("branchId").toString() == osu)
            atOsu = row.toObject().value("price").toObject();
    // The stored selling price comes back with two decimals, "12" becoming "12.00". A cost price
    // never sent stays null.
    EXPECT_EQ(atOsu.value("sellingPrice").toString(), "12.00");
    EXPECT_TRUE(atOsu.value("costPrice").isNull());
    EXPECT_TRUE(atOsu.value("priceTiers").isArray());

    const QJsonArray pulled = pull(owner).value("branchPrices").toArray();
    // Only Osu has a branch price row, so the pull carries exactly one.
    ASSERT_EQ(pulled.size(), 1);
    EXPECT_EQ(pulled[0].toObject().value("lowestPrice").toString(), "11.00");
}

TEST_P(BranchRoutesTest, TransferMovesBothRowsOnceInTheProductsUnit)
{
    const QString id = newId();
    const QJsonObject body { { "id", id }, { "productId", milk }, { "fromBranchId", main }, { "toBranchId", osu },
        { "quantity", "1.5" }, { "reason", "  Weekend rush " } };
    const Reply first = transfer(body);
    ASSERT_EQ(first.status, 201) << first.body.toStdString();
    EXPECT_EQ(first.object().value("fromBranchName").toString(), "Main branch");
    EXPECT_EQ(first.object().value("toBranchName").toString(), "Osu");
    // The quantity is given in the product's unit, cartons, and echoed as sent.
    EXPECT_EQ(first.object().value("quantity").toString(), "1.5");
    EXPECT_EQ(first.object().value("unit").toString(), "carton");
    EXPECT_EQ(first.object().value("reason").toString(), "Weekend rush");
    // 1.5 cartons of 48 are 72 pieces; the shop's total does not move.
    EXPECT_EQ(stockAt(main, milk), "24");
    EXPECT_EQ(stockAt(osu, milk), "72");
    EXPECT_EQ(productStock(milk), "96");

    // The answer was lost and the till sends the same transfer again: nothing moves twice.
    const Reply again = transfer(body);
    // The same id sent again gets 200 with the stored transfer, and the stock does not move a
    // second time. The recent list still holds one transfer.
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.object().value("id").toString(), id);
    EXPECT_EQ(stockAt(main, milk), "24");
    const QJsonArray recent = cloud->client().get(QStringLiteral("/stock-movements/transfers"), owner).array();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent[0].toObject().value("productName").toString(), "Peak Milk 160g");

    // None of these refusals carries an id, and none changes any stock, as the Osu check after the
    // loop shows.
    const struct {
        QJsonObject body;
        int status;
        const char* message;
    } refused[] = {
        { { { "productId", milk }, { "fromBranchId", main }, { "toBranchId", osu }, { "quantity", "1" } }, 409,
            "Main branch has only 0.5 cartons of Peak Milk 160g. Nothing was moved." },
        { { { "productId", milk }, { "fromBranchId", osu }, { "toBranchId", main }, { "quantity", "0.125" } }, 400,
            "Enter a quantity above 0 with at most 2 decimals." },
        { { { "productId", milk }, { "fromBranchId", osu }, { "toBranchId", osu }, { "quantity", "1" } }, 400,
            "Choose two different branches." },
        { { { "productId", milk }, { "fromBranchId", osu }, { "toBranchId", main }, { "quantity", "0" } }, 400,
            "Enter a quantity above 0 with at most 2 decimals." },
    };
    for (const auto& r : refused) {
        const Reply reply = transfer(r.body);
        EXPECT_EQ(reply.status, r.status) << reply.body.toStdString();
        EXPECT_EQ(reply.message().toStdString(), r.message);
    }
    EXPECT_EQ(stockAt(osu, milk), "72");

    // The movements reach the devices with their branches.
    int transfers = 0;
    for (const QJsonValue& m : pull(owner).value("stockMovements").toArray())
        if (m.toObject().value("type").toString() == "transfer")
            ++transfers;
    // The single stored transfer reaches the pull as two movements of type transfer.
    EXPECT_EQ(transfers, 2);
}

TEST_P(BranchRoutesTest, SomeoneHeldToABranchMovesOnlyOutOfIt)
{
    holdTo(storekeeperPerson, osu);
    const QString keeper = token(storekeeperPerson);
    // Osu starts with 6 soap for the keeper to send out.
    push(syncRecord("stockMovement", "create", newId(), movement(soap, "6", osu)), keeper);

    // A held person naming another branch as the source is refused with 403 before any stock is
    // touched, so main stays at 10.
    const Reply pulling = transfer(
        { { "productId", soap }, { "fromBranchId", main }, { "toBranchId", osu }, { "quantity", "5" } }, keeper);
    EXPECT_EQ(pulling.status, 403);
    EXPECT_EQ(pulling.message(), "You can only move stock out of the branch you work in.");
    EXPECT_EQ(stockAt(main, soap), "10");

    // fromBranchId is left out, and the transfer comes out of the keeper's own branch: Osu goes 6
    // - 4 = 2, and Tema gets 4 pieces.
    const Reply sending = transfer({ { "productId", soap }, { "toBranchId", tema }, { "quantity", "4" } }, keeper);
    ASSERT_EQ(sending.status, 201) << sending.body.toStdString();
    EXPECT_EQ(stockAt(osu, soap), "2");
    EXPECT_EQ(stockAt(tema, soap), "4");
    // The cashier's transfer is refused with 403.
    EXPECT_EQ(
        transfer({ { "productId", soap }, { "toBranchId", tema }, { "quantity", "1" } }, token(cashierPerson)).status,
        403);

    // Their stock by branch shows their own branch only.
    const QJsonArray seen = cloud->client().get(QStringLiteral("/branches/stock/") + soap, keeper).array();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].toObject().value("quantityInStock").toString(), "2");
    // The owner sees a row for every open branch (three), while the keeper sees only Osu.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/branches/stock/") + soap, owner).array().size(), 3);
}

TEST_P(BranchRoutesTest, TwoTransfersRacingForTheSamePiecesNeverBothWin)
{
    // Rounds of two tills each moving 8 of the 10 at Main out at once.
    for (int round = 0; round < 4; ++round) {
        // A fresh product each round starts with 10 pieces at main, so no earlier round's stock
        // affects this one.
        const QString item = pushProduct(shop, owner, QStringLiteral("Item %1").arg(round), "piece", 0, "10");
        // Each thread writes only its own slot, and the slots are read only after both joins.
        int statuses[2] = { 0, 0 };
        std::atomic<int> ready { 0 };
        std::vector<std::thread> tills;
        for (int t = 0; t < 2; ++t)
            tills.emplace_back([&, t] {
                Client client = cloud->client();
                ++ready;
                // Both threads spin until each has counted in, so their requests leave as close
                // together as possible.
                while (ready.load() < 2) { }
                statuses[t] = client
                                  .post(QStringLiteral("/stock-movements/transfer"),
                                      { { "productId", item }, { "fromBranchId", main },
                                          { "toBranchId", t == 0 ? osu : tema }, { "quantity", "8" } },
                                      owner)
                                  .status;
            });
        for (std::thread& till : tills)
            till.join();
        // Which till wins is not fixed, so the statuses are sorted before checking. One gets 201,
        // and the other is refused with 409 because only 10 - 8 = 2 pieces remain.
        std::sort(std::begin(statuses), std::end(statuses));
        EXPECT_EQ(statuses[0], 201);
        EXPECT_EQ(statuses[1], 409);
        EXPECT_EQ(stockAt(main, item), "2");
        // Main keeps 2 pieces, and the shop total stays 10, so the refused transfer moved nothing.
        EXPECT_EQ(productStock(item), "10");
    }
}

// Runs every test once per backend from allBackends(), and backendName names each instance.
INSTANTIATE_TEST_SUITE_P(Stores, BranchRoutesTest, allBackends(), backendName);

} // namespace
