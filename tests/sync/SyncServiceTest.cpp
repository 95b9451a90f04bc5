// Two devices of one cloud shop against the real service, on SQLite and PostgreSQL,
// through a proxy that breaks the road at random: answers lost after the service
// applied a batch, 500s, stalled calls, bodies cut in half, requests sent twice. The
// devices sell (for cash and on credit) and restock with the till's and the stock
// page's own writers. In the end the service and both devices hold the same sales,
// stock and credit balances: nothing lost, nothing counted twice.

#include "AuthStore.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "FaultProxy.h"
#include "ProductRepository.h"
#include "PullWriter.h"
#include "SaleCompletion.h"
#include "StockAdjustments.h"
#include "SyncLoop.h"
#include "SyncTestSupport.h"
#include "CustomerBook.h"
#include "UserError.h"

#include <QNetworkAccessManager>
#include <QRandomGenerator>

using namespace vq;
namespace cloudtest = vq::cloud::test;
using vq::test::DeviceDb;
using vq::test::FaultProxy;
using vq::test::waitUntil;

namespace {

struct Device {
    Device(const Session& session, const QString& base)
    {
        auth = new AuthStore(&owner);
        auth->sessionRestored(session);
        api = new CloudApi(&network, auth, base, &owner);
        sync::SyncEnv env;
        env.database = &store.db();
        env.api = api;
        env.auth = auth;
        env.status = &status;
        loop = std::make_unique<sync::SyncLoop>(env);
        QObject::connect(loop.get(), &sync::SyncLoop::cycleFinished, &owner,
            [this](const sync::CycleResult& result) { last = result; ++cycles; });
    }
    ~Device()
    {
        loop.reset();
        network.clearConnectionCache();
    }

    // Runs one whole cycle (after any that is under way) and answers how it ended.
    sync::CycleResult cycle()
    {
        EXPECT_TRUE(waitUntil([&] { return !loop->cycleInFlight(); }, 60000));
        const int before = cycles;
        loop->trigger();
        EXPECT_TRUE(waitUntil([&] { return cycles > before; }, 60000));
        return last;
    }

    QObject owner;
    QNetworkAccessManager network;
    DeviceDb store;
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    sync::SyncStatus status;
    std::unique_ptr<sync::SyncLoop> loop;
    sync::CycleResult last;
    int cycles = 0;
};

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
    std::printf("seed %u: %lld sales, faults: %d lost answers, %d 500s, %d stalls, %d cut bodies, %d repeats\n", seed,
        qlonglong(sold.size()), proxy.count(FaultProxy::Fault::DropAnswer), proxy.count(FaultProxy::Fault::Answer500),
        proxy.count(FaultProxy::Fault::Stall), proxy.count(FaultProxy::Fault::CutBody),
        proxy.count(FaultProxy::Fault::Repeat));
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncThroughFaults, cloudtest::allBackends(), cloudtest::backendName);
