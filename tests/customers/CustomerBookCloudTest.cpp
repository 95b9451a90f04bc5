// The customer book of a cloud shop with two tills and the real service, on both stores:
// the Customers screen shows the device's book and then the service's without showing
// anyone twice or losing a change that has not gone yet; a payment on one till and a
// credit sale on the other end as the same balance and statement everywhere.

#include "AuthStore.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "CustomerBook.h"
#include "CustomersPage.h"
#include "KeyValueStore.h"
#include "Outbox.h"
#include "ProductRepository.h"
#include "SaleCompletion.h"
#include "SyncLoop.h"
#include "SyncTestSupport.h"
#include "SyncedTill.h"
#include "Toasts.h"

#include <QNetworkAccessManager>

using namespace vq;
namespace cloudtest = vq::cloud::test;

namespace {

// One till of the shop: its own database, session, cloud client and sync loop.
struct Till : test::SyncedTill {
    Till(const Session& session, const QString& base)
        : SyncedTill(session, base)
    {
        toasts = new Toasts(&owner);
    }

    void sync() { ASSERT_EQ(cycle().outcome, sync::CycleResult::Outcome::Succeeded) << last.error.toStdString(); }

    customers::CustomersEnv env()
    {
        customers::CustomersEnv e;
        e.database = &store.db();
        e.auth = auth;
        e.api = api;
        e.toasts = toasts;
        return e;
    }

    QString balanceOf(const QString& customerId)
    {
        return store.db().forBusiness(businessId()).get(Table::Customers, customerId)->value("balance").toString();
    }
    QJsonArray statementOf(const QString& customerId)
    {
        return customers::statementOf(store.db(), businessId(), customerId)->entries;
    }

    Toasts* toasts = nullptr;
};

// The page once the service's copy, if it was asked for, has been read.
void settle(customers::CustomersPage& page)
{
    ASSERT_TRUE(test::waitUntil([&] { return !page.refreshing(); }, 20000));
}

QStringList listed(const customers::CustomersPage& page)
{
    QStringList out;
    for (const auto& row : page.customerRows().rows())
        out.append(row.name + " " + row.balance);
    return out;
}

class BookOnTwoTills : public cloudtest::CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), QStringLiteral("cloud"));
        person = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(cloud->port());
        a = std::make_unique<Till>(*Session::fromJson(cloud->login(person)), base);
        b = std::make_unique<Till>(*Session::fromJson(cloud->login(person)), base);
        token = a->auth->session()->accessToken;

        catalogue::ProductInput input;
        input.name = QStringLiteral("Royal Rice 5kg");
        input.costPrice = Decimal::fromString(u"8.00");
        input.sellingPrice = Decimal::fromString(u"25.00");
        input.quantityInStock = Decimal(100);
        rice = catalogue::ProductRepository(a->store.db(), {}).create(shop, input, { person.user.id, std::nullopt }).id;
        customers::CustomerInput ama;
        ama.name = QStringLiteral("Ama Serwaa");
        ama.phone = QStringLiteral("024 555 1234");
        amaId = customers::saveCustomer(a->store.db(), shop, ama).value("id").toString();
        sellOnCredit(*a, amaId, 4); // ₵100.00
        a->sync();
    }

    void TearDown() override
    {
        a.reset();
        b.reset();
        CloudTest::TearDown();
    }

    void sellOnCredit(Till& till, const QString& customerId, int pieces)
    {
        till::SaleRequest request;
        request.businessId = shop;
        request.cashierId = person.user.id;
        till::SaleRequestItem item;
        item.productId = rice;
        item.quantity = Decimal(pieces);
        item.unit = QStringLiteral("piece");
        item.unitPriceAtSale = Decimal::fromString(u"25.00");
        item.lineTotal = (Decimal(pieces) * item.unitPriceAtSale).roundMoney();
        request.items = { item };
        request.subtotal = item.lineTotal;
        request.total = item.lineTotal;
        request.paymentMethod = till::PaymentMethod::Credit;
        request.creditCustomerId = customerId;
        till::completeSale(till.store.db(), request);
    }

    QString pay(Till& till, const QString& customerId, const char* amount)
    {
        return customers::recordPayment(till.store.db(), shop, person.user.id,
            { customerId, QString::fromLatin1(amount), "momo", QDate::currentDate().toString(Qt::ISODate), {},
                std::nullopt })
            .value("id")
            .toString();
    }

    QJsonObject serviceStatement(const QString& customerId)
    {
        const auto reply = cloud->client().get("/books/customers/" + customerId + "/statement", token);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.object();
    }

    QString shop;
    cloudtest::Person person;
    QString token;
    std::unique_ptr<Till> a;
    std::unique_ptr<Till> b;
    QString rice;
    QString amaId;
};

} // namespace

TEST_P(BookOnTwoTills, TheScreenShowsTheDeviceThenTheServiceAndNeverAnyoneTwice)
{
    // Till B has never synced: its list starts empty, then the service's fills it.
    customers::CustomersPage fresh(b->env());
    EXPECT_TRUE(fresh.refreshing());
    settle(fresh);
    EXPECT_EQ(listed(fresh), QStringList { "Ama Serwaa ₵100.00" });
    fresh.openCustomer(amaId);
    settle(fresh);
    ASSERT_EQ(fresh.entryRows().rows().size(), 1) << "the statement comes from the service";
    EXPECT_EQ(fresh.partyBalance(), "₵100.00");

    b->sync();
    // Till B takes a payment and adds a customer without reaching the service.
    pay(*b, amaId, "30");
    customers::CustomerInput kojo;
    kojo.name = QStringLiteral("Kojo Mensah");
    customers::saveCustomer(b->store.db(), shop, kojo);
    customers::CustomersPage waiting(b->env());
    settle(waiting);
    // The service knows Ama with her old balance and not Kojo; the device is ahead on both.
    EXPECT_EQ(listed(waiting), (QStringList { "Ama Serwaa ₵70.00", "Kojo Mensah ₵0.00" }));
    EXPECT_EQ(waiting.totalOwed(), "₵70.00");
    waiting.openCustomer(amaId);
    settle(waiting);
    EXPECT_EQ(waiting.entryRows().rows().size(), 2) << "the device's statement stands while the payment waits";
    EXPECT_EQ(waiting.partyBalance(), "₵70.00");

    // Till A, behind the service, shows the service's statement and list once it answers.
    b->sync();
    customers::CustomersPage behind(a->env());
    EXPECT_EQ(listed(behind), QStringList { "Ama Serwaa ₵100.00" }) << "first what the device holds";
    settle(behind);
    EXPECT_EQ(listed(behind), (QStringList { "Ama Serwaa ₵70.00", "Kojo Mensah ₵0.00" }));
    behind.openCustomer(amaId);
    EXPECT_EQ(behind.entryRows().rows().size(), 1);
    settle(behind);
    EXPECT_EQ(behind.entryRows().rows().size(), 2);
    EXPECT_EQ(behind.partyBalance(), "₵70.00");
}

TEST_P(BookOnTwoTills, APaymentOnOneTillAndACreditSaleOnTheOtherEndTheSameEverywhere)
{
    b->sync();
    ASSERT_EQ(b->balanceOf(amaId), "100.00");

    // Neither till reaches the service while the customer pays at one and buys at the other.
    const QString payment = pay(*a, amaId, "40");
    sellOnCredit(*b, amaId, 1);
    EXPECT_EQ(a->balanceOf(amaId), "60.00");
    EXPECT_EQ(b->balanceOf(amaId), "125.00");

    a->sync();
    b->sync();
    a->sync();
    EXPECT_EQ(Outbox::pendingCount(a->store.db().reader(), shop), 0);
    EXPECT_EQ(Outbox::pendingCount(b->store.db().reader(), shop), 0);
    EXPECT_EQ(a->balanceOf(amaId), "85.00");
    EXPECT_EQ(b->balanceOf(amaId), "85.00");
    const QJsonObject service = serviceStatement(amaId);
    EXPECT_EQ(service.value("party").toObject().value("balance").toString(), "85.00");
    const QJsonArray entries = service.value("entries").toArray();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.last().toObject().value("balanceAfter").toString(), "85.00");
    EXPECT_EQ(a->statementOf(amaId), entries);
    EXPECT_EQ(b->statementOf(amaId), entries);

    // The payment was a mistake: till B deletes it, twice (a stale statement), and both
    // tills and the service take it back once.
    EXPECT_TRUE(customers::deletePayment(b->store.db(), shop, payment));
    EXPECT_FALSE(customers::deletePayment(b->store.db(), shop, payment));
    b->sync();
    a->sync();
    EXPECT_EQ(a->balanceOf(amaId), "125.00");
    EXPECT_EQ(b->balanceOf(amaId), "125.00");
    const QJsonObject after = serviceStatement(amaId);
    EXPECT_EQ(after.value("party").toObject().value("balance").toString(), "125.00");
    EXPECT_EQ(after.value("entries").toArray().size(), 2);
    EXPECT_EQ(a->statementOf(amaId), after.value("entries").toArray());
    EXPECT_EQ(b->statementOf(amaId), after.value("entries").toArray());
}

INSTANTIATE_TEST_SUITE_P(Stores, BookOnTwoTills, cloudtest::allBackends(), cloudtest::backendName);
