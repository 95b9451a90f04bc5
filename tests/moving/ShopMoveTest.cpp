// Moving a shop between one computer and the cloud, with real parts: device databases on
// files (one per computer), the real service on SQLite and PostgreSQL, the program's own
// cloud client and sync loop, and the sync tests' proxy for a road that breaks.
//
// A local shop is written with the till's, stock page's and credit book's own writers,
// goes up, is sold in from a second computer, and comes back down onto one computer with
// every record whole: bulk prices, pasted picture addresses, expiry dates, item names,
// customers, balances and every sale.

#include "AuthStore.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "CustomerBook.h"
#include "FaultProxy.h"
#include "MoveRecords.h"
#include "ProductRepository.h"
#include "PullWriter.h"
#include "SaleCompletion.h"
#include "Shifts.h"
#include "ShopMove.h"
#include "StockAdjustments.h"
#include "SyncTestSupport.h"
#include "SyncedTill.h"

#include <QBuffer>
#include <QImage>

using namespace vq;
namespace cloudtest = vq::cloud::test;
using vq::moving::Direction;
using vq::moving::ShopMove;
using vq::test::FaultProxy;
using vq::test::waitUntil;

namespace {

// One computer of the shop: its own database file, session, cloud client, sync loop and
// shop move.
struct Computer {
    Computer(const Session& session, const QString& base)
        : till(session, base)
        , move(moving::MoveEnv { &till.db(), till.api, till.auth, till.loop.get() })
    {
        QObject::connect(&move, &ShopMove::changed, &till.owner, [this] {
            if (move.state() == ShopMove::State::Running)
                seenTotal = std::max(seenTotal, move.total());
            if (move.state() == ShopMove::State::Failed)
                ++failures;
        });
        QObject::connect(&move, &ShopMove::finished, &till.owner, [this] { ++moves; });
    }

    LocalDatabase& db() { return till.db(); }
    QString shop() const { return till.businessId(); }

    // Asks the service to move the shop and waits until this computer has moved it.
    QString moveTo(Direction direction)
    {
        QString error = QStringLiteral("no answer");
        move.ask(direction, [&](const QString& refused) { error = refused; });
        EXPECT_TRUE(waitUntil([&] { return error != QLatin1String("no answer"); }, 30000));
        return error;
    }
    // Waits for the move under way to end: true when it finished, false when it failed.
    bool waitForMove(int before)
    {
        EXPECT_TRUE(waitUntil([&] { return moves > before || move.state() == ShopMove::State::Failed; }, 120000));
        return moves > before;
    }

    vq::test::SyncedTill till;
    ShopMove move;
    qint64 seenTotal = 0;
    int failures = 0;
    int moves = 0;
};

QByteArray png(QColor colour)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Shop {
    QStringList products;
    QStringList customers;
    int sales = 0;
};

till::SaleRequest saleOf(const QString& shop, const QString& cashier, const QString& productId, int quantity,
    const std::optional<QString>& customer)
{
    till::SaleRequest request;
    request.businessId = shop;
    request.cashierId = cashier;
    till::SaleRequestItem item;
    item.productId = productId;
    item.quantity = Decimal(quantity);
    item.unit = QStringLiteral("piece");
    item.unitPriceAtSale = Decimal::fromString(u"5.00");
    item.lineTotal = (Decimal(quantity) * item.unitPriceAtSale).roundMoney();
    request.items = { item };
    request.subtotal = item.lineTotal;
    request.total = item.lineTotal;
    if (customer) {
        request.paymentMethod = till::PaymentMethod::Credit;
        request.creditCustomerId = customer;
    }
    return request;
}

// A local shop as the program writes one: products with bulk prices and a pasted picture
// address, a photo taken on the device and the logo, restocks with expiry dates, credit
// and cash sales, a return, customers who owe and paid, a shift and activity.
Shop writeLocalShop(LocalDatabase& db, const QString& shop, const QString& owner, int salesCount)
{
    Shop made;
    catalogue::ProductRepository repository(db, {});
    for (int i = 0; i < 12; ++i) {
        catalogue::ProductInput input;
        input.name = QStringLiteral("Product %1").arg(i);
        input.costPrice = Decimal::fromString(u"3.00");
        input.sellingPrice = Decimal::fromString(u"5.00");
        input.quantityInStock = Decimal(5000);
        if (i % 2 == 0)
            input.priceTiers = { { QStringLiteral("12"), QStringLiteral("4.50") } };
        made.products.append(repository.create(shop, input, { owner, std::nullopt }).id);
    }
    db.transaction([&](LocalDatabase::Tx& tx) {
        QJsonObject pasted = *tx.get(Table::Products, made.products.at(1));
        pasted.insert("imageUrl", "https://images.example.com/product-1.jpg");
        tx.put(Table::Products, pasted);
        tx.putImage(QJsonObject { { "key", "product:" + made.products.at(2) }, { "businessId", shop },
                        { "contentType", "image/png" }, { "updatedAt", "2025-01-01T00:00:00.000Z" } },
            png(Qt::red));
        tx.putImage(QJsonObject { { "key", "business:" + shop }, { "businessId", shop }, { "contentType", "image/png" },
                        { "updatedAt", "2025-01-01T00:00:00.000Z" } },
            png(Qt::blue));
        for (int i = 0; i < 3; ++i)
            tx.put(Table::ActivityLog,
                QJsonObject { { "id", cloudtest::newId() }, { "businessId", shop }, { "actorId", owner },
                    { "actorName", "Ama Owusu" }, { "approvedByName", i == 0 ? QJsonValue("Kofi") : QJsonValue() },
                    { "action", "stock.adjusted" }, { "summary", QStringLiteral("Restocked Product %1").arg(i) },
                    { "flagged", i == 2 }, { "createdAt", QStringLiteral("2025-03-0%1T10:00:00.000Z").arg(i + 1) } });
    });
    catalogue::StockAdjustments adjustments(db, nullptr);
    for (int i = 0; i < 4; ++i) {
        catalogue::AdjustmentInput input;
        input.productId = made.products.at(i);
        input.type = QStringLiteral("restock");
        input.quantity = Decimal(24);
        input.expiresOn = QStringLiteral("2027-0%1-15").arg(i + 1);
        adjustments.record(shop, owner, input);
    }
    for (const char* name : { "Ama Serwaa", "Kojo Mensah", "Efua Owusu" }) {
        customers::CustomerInput input;
        input.name = QString::fromUtf8(name);
        made.customers.append(customers::saveCustomer(db, shop, input).value("id").toString());
    }
    shifts::ShiftService(db).start(shop, owner, std::nullopt, QStringLiteral("200"));
    QString returned;
    for (int i = 0; i < salesCount; ++i) {
        const std::optional<QString> customer
            = i % 3 == 0 ? std::optional<QString>(made.customers.at(i % made.customers.size())) : std::nullopt;
        const auto sold = till::completeSale(db, saleOf(shop, owner, made.products.at(i % made.products.size()), 1 + i % 3, customer));
        if (i == 1)
            returned = sold.sale.value("id").toString();
        ++made.sales;
    }
    // A credit note of the second sale, written before some later sales on purpose: a move
    // sends it after every ordinary sale all the same.
    db.transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Sales,
            QJsonObject { { "id", cloudtest::newId() }, { "businessId", shop }, { "cashierId", owner },
                { "returnOfId", returned }, { "returnReason", "Damaged tin" }, { "paymentMethod", "cash" },
                { "status", "completed" }, { "subtotal", "-5.00" }, { "discount", "0.00" }, { "total", "-5.00" },
                { "taxBase", "0" }, { "taxTotal", "0" }, { "taxes", QJsonArray {} },
                { "createdAt", "2020-01-01T00:00:00.000Z" } });
    });
    ++made.sales;
    customers::PaymentInput payment;
    payment.partyId = made.customers.at(0);
    payment.amount = QStringLiteral("5.00");
    payment.paymentMethod = QStringLiteral("cash");
    payment.paidOn = QStringLiteral("2025-04-01");
    customers::recordPayment(db, shop, owner, payment);
    shifts::ShiftService(db).end(shop, owner);
    return made;
}

// Every record of the business, per table, by id.
using Records = QMap<QString, QJsonObject>;
Records recordsOf(LocalDatabase& db, const QString& shop, Table table)
{
    Records out;
    for (const QJsonObject& r : db.forBusiness(shop).all(table))
        out.insert(r.value("id").toString(), r);
    return out;
}

// Every field the first computer had is on the second as it was, apart from those named.
void expectSameFields(const Records& before, const Records& after, const QStringList& except, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(before.keys(), after.keys());
    for (auto it = before.begin(); it != before.end(); ++it) {
        const QJsonObject there = after.value(it.key());
        for (auto field = it->begin(); field != it->end(); ++field) {
            if (except.contains(field.key()))
                continue;
            EXPECT_EQ(there.value(field.key()), field.value()) << it.key().toStdString() << "." << field.key().toStdString();
        }
    }
}

qint64 serviceCount(cloudtest::TestCloud& cloud, const char* table, const QString& shop)
{
    auto c = cloud.context().db().acquire();
    return c->exec(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE business_id = ?").arg(QLatin1String(table)), { shop })
        .first()
        .integer(u"n");
}

// The device's rows of each kind equal the service's, and every sale item is there once.
void expectOneCopyEach(cloudtest::TestCloud& cloud, LocalDatabase& db, const QString& shop)
{
    const std::pair<const char*, Table> kinds[] = { { "products", Table::Products }, { "sales", Table::Sales },
        { "stock_movements", Table::StockMovements }, { "shifts", Table::Shifts }, { "customers", Table::Customers },
        { "customer_payments", Table::CustomerPayments }, { "activity_log", Table::ActivityLog } };
    for (const auto& [table, local] : kinds)
        EXPECT_EQ(serviceCount(cloud, table, shop), db.forBusiness(shop).count(local)) << table;
    qint64 items = 0;
    for (const QJsonObject& sale : db.forBusiness(shop).all(Table::Sales))
        items += db.reader().where(Table::SaleItems, u"saleId", sale.value("id")).size();
    EXPECT_EQ(serviceCount(cloud, "sale_items", shop), items);
}

class ShopMoveTest : public cloudtest::CloudTest { };

} // namespace

TEST_P(ShopMoveTest, AShopGoesUpIsSoldInFromAnotherComputerAndComesBackDownWhole)
{
    const QString shop = cloud->createBusiness(QStringLiteral("Nyame Bekyere Store"), cloud::accounts::kModeLocal);
    const cloudtest::Person owner = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(cloud->port());

    // The shop's one computer.
    Computer first(*Session::fromJson(cloud->login(owner)), base);
    const Shop made = writeLocalShop(first.db(), shop, owner.user.id, 40);
    Records products = recordsOf(first.db(), shop, Table::Products);
    const Records movements = recordsOf(first.db(), shop, Table::StockMovements);
    const Records sales = recordsOf(first.db(), shop, Table::Sales);
    const Records customers = recordsOf(first.db(), shop, Table::Customers);
    const Records payments = recordsOf(first.db(), shop, Table::CustomerPayments);
    const Records shiftsBefore = recordsOf(first.db(), shop, Table::Shifts);
    const Records activity = recordsOf(first.db(), shop, Table::ActivityLog);
    QMap<QString, QJsonObject> items;
    for (const QString& saleId : sales.keys())
        for (const QJsonObject& item : first.db().reader().where(Table::SaleItems, u"saleId", saleId))
            items.insert(item.value("id").toString(), item);

    // Up.
    ASSERT_EQ(first.moveTo(Direction::Up), QString());
    ASSERT_TRUE(first.waitForMove(0));
    EXPECT_EQ(first.seenTotal,
        products.size() + movements.size() + sales.size() + customers.size() + payments.size() + shiftsBefore.size()
            + activity.size());
    expectOneCopyEach(*cloud, first.db(), shop);
    EXPECT_EQ(first.till.auth->session()->mode(), QStringLiteral("cloud"));
    EXPECT_FALSE(first.till.auth->session()->business.value("cloudUploadPending").toBool());
    // The first cycles of the cloud shop send the photo and the logo taken on this computer.
    ASSERT_EQ(first.till.cycle().outcome, sync::CycleResult::Outcome::Succeeded);
    EXPECT_FALSE(first.db().reader().getImage("product:" + made.products.at(2))->record.value("pendingUpload").toBool());
    EXPECT_FALSE(first.db().reader().getImage("business:" + shop)->record.value("pendingUpload").toBool());
    // The product whose photo went up now names the service's copy, as of the upload.
    for (const char* changed : { "imageUrl", "updatedAt" })
        products[made.products.at(2)].remove(QLatin1String(changed));

    // A second computer signs in to the cloud shop, has it all, and sells: on credit
    // online, then once more offline, which waits in its outbox.
    Computer second(*Session::fromJson(cloud->login(owner)), base);
    ASSERT_EQ(second.till.cycle().outcome, sync::CycleResult::Outcome::Succeeded);
    expectSameFields(products, recordsOf(second.db(), shop, Table::Products), { "quantityInStock", "isLowStock" },
        "products on the second computer");
    expectSameFields(customers, recordsOf(second.db(), shop, Table::Customers), {}, "customers on the second computer");
    const auto online = till::completeSale(second.db(), saleOf(shop, owner.user.id, made.products.at(0), 2, made.customers.at(1)));
    ASSERT_EQ(second.till.cycle().outcome, sync::CycleResult::Outcome::Succeeded);
    second.till.automatic = false;
    const auto offline = till::completeSale(second.db(), saleOf(shop, owner.user.id, made.products.at(0), 3, made.customers.at(1)));
    ASSERT_EQ(Outbox::pendingCount(second.db().reader(), shop), 1);
    second.till.automatic = true;

    // Down onto the second computer: its waiting sale reaches the service first, and
    // nothing of the shop is missing afterwards.
    ASSERT_EQ(second.moveTo(Direction::Down), QString());
    ASSERT_TRUE(second.waitForMove(0));
    EXPECT_EQ(second.till.auth->session()->mode(), QStringLiteral("local"));
    EXPECT_FALSE(second.till.auth->session()->business.value("localDownloadPending").toBool());
    EXPECT_EQ(Outbox::pendingCount(second.db().reader(), shop), 0);
    {
        auto c = cloud->context().db().acquire();
        EXPECT_FALSE(c->exec(QStringLiteral("SELECT id FROM sales WHERE id = ? AND business_id = ?"),
                           { offline.sale.value("id").toString(), shop })
                         .empty());
    }
    expectOneCopyEach(*cloud, second.db(), shop);

    expectSameFields(products, recordsOf(second.db(), shop, Table::Products), { "quantityInStock", "isLowStock" },
        "products");
    expectSameFields(movements,
        [&] {
            Records back = recordsOf(second.db(), shop, Table::StockMovements);
            Records moved;
            for (const QString& id : movements.keys())
                moved.insert(id, back.value(id));
            return moved;
        }(),
        {}, "stock movements");
    Records salesBack = recordsOf(second.db(), shop, Table::Sales);
    EXPECT_TRUE(salesBack.contains(online.sale.value("id").toString()));
    EXPECT_TRUE(salesBack.contains(offline.sale.value("id").toString()));
    Records salesStored;
    for (auto it = sales.begin(); it != sales.end(); ++it) {
        QJsonObject stored = sync::storedSale(*it, shop);
        stored.remove("syncedAt");
        salesStored.insert(it.key(), stored);
        EXPECT_TRUE(salesBack.contains(it.key())) << it.key().toStdString();
    }
    for (const QString& id : QStringList { online.sale.value("id").toString(), offline.sale.value("id").toString() })
        salesBack.remove(id);
    expectSameFields(salesStored, salesBack, {}, "sales");
    for (auto it = items.begin(); it != items.end(); ++it) {
        const auto back = second.db().reader().get(Table::SaleItems, it.key());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, *it);
    }
    expectSameFields(payments, recordsOf(second.db(), shop, Table::CustomerPayments), {}, "payments");
    expectSameFields(shiftsBefore, recordsOf(second.db(), shop, Table::Shifts), {}, "shifts");
    // The service's own entries of the second computer's credit sales come down too.
    const Records activityBack = recordsOf(second.db(), shop, Table::ActivityLog);
    EXPECT_GT(activityBack.size(), activity.size());
    Records movedActivity;
    for (const QString& id : activity.keys())
        movedActivity.insert(id, activityBack.value(id));
    expectSameFields(activity, movedActivity, {}, "activity");
    // Balances: what they owed on the first computer plus the two credit sales.
    const Records balances = recordsOf(second.db(), shop, Table::Customers);
    expectSameFields(customers, balances, { "balance", "updatedAt" }, "customers");
    for (const QString& id : made.customers) {
        const Decimal before = Decimal::fromString(customers.value(id).value("balance").toString());
        const Decimal added = id == made.customers.at(1) ? Decimal::fromString(u"25.00") : Decimal();
        EXPECT_EQ(Decimal::fromString(balances.value(id).value("balance").toString()).toShortString(),
            (before + added).toShortString())
            << id.toStdString();
    }
    const Decimal stock = Decimal::fromString(products.value(made.products.at(0)).value("quantityInStock").toString());
    EXPECT_EQ(Decimal::fromString(recordsOf(second.db(), shop, Table::Products)
                                      .value(made.products.at(0))
                                      .value("quantityInStock")
                                      .toString())
                  .toShortString(),
        (stock - Decimal(5)).toShortString());
    EXPECT_FALSE(recordsOf(second.db(), shop, Table::Products).value(made.products.at(2)).value("imageKey").toString().isEmpty());
    // The photo taken on the first computer, and the logo, came down with the shop.
    ASSERT_TRUE(second.db().reader().getImage("product:" + made.products.at(2)).has_value());
    EXPECT_EQ(second.db().reader().getImage("product:" + made.products.at(2))->blob, png(Qt::red));
    ASSERT_TRUE(second.db().reader().getImage("business:" + shop).has_value());
}

TEST_P(ShopMoveTest, AConnectionCutInTheMiddleAndTryAgainLeaveOneCopyOfEachRow)
{
    const QString shop = cloud->createBusiness(QStringLiteral("Nyame Bekyere Store"), cloud::accounts::kModeLocal);
    const cloudtest::Person owner = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
    std::atomic<int> salesBatches { 0 };
    std::atomic<int> customerPages { 0 };
    // The service stores the second batch of sales going up and reads the first page of
    // customers coming down, and the connection breaks in the middle of the answer.
    FaultProxy proxy(cloud->port(), [&](const std::string& method, const std::string& path) {
        if (method == "POST" && path.rfind("/cloud-move/sales", 0) == 0 && ++salesBatches == 2)
            return FaultProxy::Fault::CutBody;
        if (method == "GET" && path.rfind("/local-move/customers", 0) == 0 && ++customerPages == 1)
            return FaultProxy::Fault::CutBody;
        return FaultProxy::Fault::None;
    });
    const QString base = QString::fromStdString(proxy.base());

    Computer first(*Session::fromJson(cloud->login(owner)), base);
    writeLocalShop(first.db(), shop, owner.user.id, 130);
    ASSERT_EQ(first.moveTo(Direction::Up), QString());
    EXPECT_FALSE(first.waitForMove(0));
    EXPECT_EQ(first.failures, 1);
    EXPECT_EQ(first.till.auth->session()->business.value("cloudUploadPending"), QJsonValue(true));
    first.move.tryAgain();
    ASSERT_TRUE(first.waitForMove(0));
    expectOneCopyEach(*cloud, first.db(), shop);

    // Down onto a new computer that never held the shop.
    Computer other(*Session::fromJson(cloud->login(owner)), base);
    ASSERT_EQ(other.moveTo(Direction::Down), QString());
    EXPECT_FALSE(other.waitForMove(0));
    EXPECT_EQ(other.failures, 1);
    other.move.tryAgain();
    ASSERT_TRUE(other.waitForMove(0));
    expectOneCopyEach(*cloud, other.db(), shop);
    EXPECT_EQ(other.db().forBusiness(shop).count(Table::Sales), 131);
    EXPECT_EQ(other.db().forBusiness(shop).count(Table::Sales), first.db().forBusiness(shop).count(Table::Sales));
}

TEST_P(ShopMoveTest, OnlyTheOwnersComputerWithTheRecordsMovesThem)
{
    const QString shop = cloud->createBusiness(QStringLiteral("Nyame Bekyere Store"), cloud::accounts::kModeLocal);
    const cloudtest::Person owner = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
    const cloudtest::Person cashier = cloud->addPerson(
        shop, QStringLiteral("cashier"), QStringLiteral("0241000002"), QStringLiteral("cashier"));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(cloud->port());
    Computer holder(*Session::fromJson(cloud->login(owner)), base);
    writeLocalShop(holder.db(), shop, owner.user.id, 3);
    ASSERT_EQ(cloud->client()
                  .post(QStringLiteral("/businesses/me/mode"), QJsonObject { { "mode", "cloud" } },
                      cloud->login(owner).value("accessToken").toString())
                  .status,
        200);
    // A cashier's till, and the owner signing in on a new, empty computer: nothing moves
    // from there, the shop waits for the computer that holds it.
    Computer till(*Session::fromJson(cloud->login(cashier)), base);
    Computer late(*Session::fromJson(cloud->login(owner)), base);
    EXPECT_EQ(late.move.state(), ShopMove::State::Waiting);
    EXPECT_EQ(till.move.state(), ShopMove::State::Waiting);
    EXPECT_EQ(late.move.direction(), Direction::Up);
    EXPECT_EQ(serviceCount(*cloud, "products", shop), 0);
    // The computer with the records moves them once its session shows the flag.
    holder.till.auth->sessionRefreshed(*late.till.auth->session());
    ASSERT_TRUE(holder.waitForMove(0));
    expectOneCopyEach(*cloud, holder.db(), shop);
}

INSTANTIATE_TEST_SUITE_P(Backends, ShopMoveTest, cloudtest::allBackends(), cloudtest::backendName);
