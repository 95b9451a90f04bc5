// Two tills of one cloud shop against the real service, on SQLite and PostgreSQL: a return
// on one, then on the other (after it pulled) a void of the same sale is refused, the rest
// is returned there instead, and a second sale is voided. In the end the service and both
// tills hold the same sales, credit notes, stock and balances.

#include "AuthStore.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "CustomerBook.h"
#include "ProductRepository.h"
#include "Returns.h"
#include "SaleCompletion.h"
#include "SyncLoop.h"
#include "SyncTestSupport.h"
#include "SyncedTill.h"
#include "UserError.h"

#include <QNetworkAccessManager>

using namespace vq;
namespace cloudtest = vq::cloud::test;
using vq::test::DeviceDb;
using vq::test::waitUntil;

namespace {

// Each sync cycle must succeed, and a failure prints the error the till recorded. ASSERT_EQ inside
// a helper only returns from cycle() itself, so a failed cycle marks the test failed but the test
// body keeps running.
struct Till : vq::test::SyncedTill {
    using SyncedTill::SyncedTill;
    void cycle() { ASSERT_EQ(SyncedTill::cycle().outcome, sync::CycleResult::Outcome::Succeeded) << last.error.toStdString(); }
};

// What must agree everywhere: per sale its money, status and lines; per product its stock;
// per customer the balance.
struct Books {
    // Maps sale id to the one-line text built by describeSale.
    QMap<QString, QString> sales;
    // Maps product id to its stock, normalised by amount().
    QMap<QString, QString> stock;
    // Maps customer id to its balance, normalised the same way. The defaulted operator== compares
    // all three maps, so the key sets and every text must match.
    QMap<QString, QString> balances;
    bool operator==(const Books&) const = default;
};

// Parses the JSON string as a Decimal and prints its short form, so the books compare values
// rather than padding. The total check below expects "-36", not "-36.00".
QString amount(const QJsonValue& value)
{
    return Decimal::fromString(value.toString()).toShortString();
}

// The items are taken by value and sorted by id, because the local query and the service JSON need
// not list them in the same order. The text is status, total, tax base, tax total and returnOfId,
// then each tax's name and amount in array order, then each item as the last four id characters,
// its quantity and its line total.
QString describeSale(const QJsonObject& sale, QList<QJsonObject> items)
{
    std::sort(items.begin(), items.end(),
        [](const QJsonObject& a, const QJsonObject& b) { return a.value("id").toString() < b.value("id").toString(); });
    QStringList parts { sale.value("status").toString(), amount(sale.value("total")), amount(sale.value("taxBase")),
        amount(sale.value("taxTotal")), sale.value("returnOfId").toString() };
    for (const QJsonValue& tax : sale.value("taxes").toArray())
        parts.append(tax.toObject().value("name").toString() + ' ' + amount(tax.toObject().value("amount")));
    for (const QJsonObject& item : items)
        parts.append(item.value("id").toString().right(4) + ' ' + amount(item.value("quantity")) + ' '
            + amount(item.value("lineTotal")));
    return parts.join(u" | ");
}

// Reads the till's copy through a reader scoped to the shop. Each sale's items are fetched by
// saleId, so sales and their lines give the same text as the service pages.
Books booksOf(LocalDatabase& db, const QString& shop)
{
    Books books;
    const auto reader = db.forBusiness(shop);
    for (const QJsonObject& sale : reader.all(Table::Sales))
        books.sales.insert(sale.value("id").toString(),
            describeSale(sale, reader.where(Table::SaleItems, u"saleId", sale.value("id"))));
    for (const QJsonObject& product : reader.all(Table::Products))
        books.stock.insert(product.value("id").toString(), amount(product.value("quantityInStock")));
    for (const QJsonObject& customer : reader.all(Table::Customers))
        books.balances.insert(customer.value("id").toString(), amount(customer.value("balance")));
    return books;
}

// Pages the service's /sync at 500 per page, following the returned cursor until it comes back
// empty. A non-200 reply records a test failure and stops with what was gathered so far, so the
// equality checks then show the gap.
Books booksOf(cloudtest::Client& client, const QString& token)
{
    Books books;
    QString cursor;
    do {
        const auto reply = client.get(
            QStringLiteral("/sync?pageSize=500") + (cursor.isEmpty() ? QString() : "&cursor=" + cursor), token);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        if (reply.status != 200)
            break;
        const QJsonObject page = reply.object();
        for (const QJsonValue& v : page.value("sales").toArray()) {
            const QJsonObject sale = v.toObject();
            QList<QJsonObject> items;
            for (const QJsonValue& item : sale.value("items").toArray())
                items.append(item.toObject());
            books.sales.insert(sale.value("id").toString(), describeSale(sale, items));
        }
        for (const QJsonValue& v : page.value("products").toArray())
            books.stock.insert(v.toObject().value("id").toString(), amount(v.toObject().value("quantityInStock")));
        for (const QJsonValue& v : page.value("customers").toArray())
            books.balances.insert(v.toObject().value("id").toString(), amount(v.toObject().value("balance")));
        cursor = page.value("cursor").toString();
    } while (!cursor.isEmpty());
    return books;
}

// Gives one line per entry, with keys cut to their last six characters, for failure messages.
std::string show(const Books& books)
{
    QStringList out;
    for (auto it = books.sales.begin(); it != books.sales.end(); ++it)
        out << "sale " + it.key().right(6) + ": " + it.value();
    for (auto it = books.stock.begin(); it != books.stock.end(); ++it)
        out << "stock " + it.key().right(6) + ": " + it.value();
    for (auto it = books.balances.begin(); it != books.balances.end(); ++it)
        out << "balance " + it.key().right(6) + ": " + it.value();
    return out.join('\n').toStdString();
}

// A parameterised fixture: the instantiation at the end runs the test once per backend from
// allBackends(), and the cloud member comes from CloudTest.
class TwoTills : public cloudtest::CloudTest { };

TEST_P(TwoTills, aReturnOnOneTillStopsAVoidOnTheOtherAndEveryoneKeepsTheSameBooks)
{
    const QString shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), QStringLiteral("cloud"));
    const cloudtest::Person person = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
    // The same person logs in twice, which gives two sessions and so two tills of one shop.
    const auto sessionA = Session::fromJson(cloud->login(person));
    const auto sessionB = Session::fromJson(cloud->login(person));
    ASSERT_TRUE(sessionA && sessionB);
    // Both tills talk to the test service on its local port.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(cloud->port());
    Till a(*sessionA, base);
    Till b(*sessionB, base);
    // The owner's access from session A is the actor for returns and voids on both tills.
    const access::Access owner = sessionA->effectiveAccess();
    const QString me = person.user.id;

    // The products and the customer are made only in till A's database, and till B gets them
    // through sync. Each product has 50 in stock and sells at 10.00.
    catalogue::ProductRepository repository(a.db(), {});
    QStringList products;
    for (const char* name : { "Milo tin", "Sugar bread" }) {
        catalogue::ProductInput input;
        input.name = QString::fromLatin1(name);
        input.costPrice = Decimal::fromString(u"3.00");
        input.sellingPrice = Decimal::fromString(u"10.00");
        input.quantityInStock = Decimal(50);
        products.append(repository.create(shop, input, { me, std::nullopt }).id);
    }
    customers::CustomerInput ama;
    ama.name = QStringLiteral("Ama Serwaa");
    const QString customerId = customers::saveCustomer(a.db(), shop, ama).value("id").toString();

    // Till A sells on credit (3 Milo, 2 bread, 5.00 off) and for cash.
    const auto sellOn = [&](Till& till, std::optional<QString> customer, const char* discount) {
        till::SaleRequest request;
        request.businessId = shop;
        request.cashierId = me;
        request.tax = defaultTaxSettings();
        request.tax.enabled = true;
        for (const auto& [index, quantity] : { std::pair { 0, 3 }, std::pair { 1, 2 } }) {
            till::SaleRequestItem item;
            item.productId = products.at(index);
            item.quantity = Decimal(quantity);
            item.unit = QStringLiteral("piece");
            item.unitPriceAtSale = Decimal::fromString(u"10.00");
            item.lineTotal = (item.quantity * item.unitPriceAtSale).roundMoney();
            request.items.append(item);
            request.subtotal += item.lineTotal;
        }
        request.discount = Decimal::fromString(QString::fromLatin1(discount));
        request.total = request.subtotal - request.discount;
        if (customer) {
            request.paymentMethod = till::PaymentMethod::Credit;
            request.creditCustomerId = customer;
        }
        return till::completeSale(till.db(), request);
    };
    const auto credit = sellOn(a, customerId, "5.00");
    const auto cash = sellOn(a, std::nullopt, "0.00");
    // A pushes both sales and then B pulls them, so B holds the sale it is about to be refused a
    // void on.
    a.cycle();
    b.cycle();

    // Finds the sale line id for a product, or an empty string when the sale has no such line.
    const auto itemOf = [](const till::CompletedSale& sale, const QString& productId) {
        for (const QJsonObject& item : sale.items)
            if (item.value("productId").toString() == productId)
                return item.value("id").toString();
        return QString();
    };
    // Till A takes one Milo back from the credit sale.
    returns::ReturnRequest first;
    first.actor = { shop, me, &owner };
    first.saleId = credit.sale.value("id").toString();
    // Returns one of the three Milo. With 5.00 off 50.00, one tin is worth 10 × 45/50 = 9.00,
    // which is the 9.00 the final total check refers to.
    first.lines = { { itemOf(credit, products[0]), Decimal(1) } };
    first.reason = QStringLiteral("Dented tin");
    returns::returnItems(a.db(), first);
    // A pushes the credit note and B pulls it before B tries the void, so B's refusal comes from
    // the synced return.
    a.cycle();
    b.cycle();

    // Till B, having pulled the credit note, may no longer void that sale.
    returns::VoidRequest voidIt;
    voidIt.actor = { shop, me, &owner };
    voidIt.saleId = credit.sale.value("id").toString();
    voidIt.reason = QStringLiteral("Wrong customer");
    // Any exception other than UserError ends the test as an error rather than being caught here.
    try {
        returns::voidSale(b.db(), voidIt);
        ADD_FAILURE() << "the void went through";
    } catch (const UserError& error) {
        EXPECT_EQ(error.sentence(),
            "Some of this sale was returned, so it can no longer be voided. Return the rest instead.");
    }
    // It returns the rest instead (the final return), and voids the cash sale.
    returns::ReturnRequest rest = first;
    rest.lines = { { itemOf(credit, products[0]), Decimal(2) }, { itemOf(credit, products[1]), Decimal(2) } };
    rest.reason = QStringLiteral("Customer changed their mind");
    const auto last = returns::returnItems(b.db(), rest);
    // Reuses the same void request for the cash sale.
    voidIt.saleId = cash.sale.value("id").toString();
    returns::voidSale(b.db(), voidIt);
    // This time B pushes and A pulls, so both tills end up with the other's changes.
    b.cycle();
    a.cycle();

    // The credit note is negative: the 45.00 sale less the 9.00 already returned leaves 36.00.
    EXPECT_EQ(last.sale.value("total").toString(), "-36") << "45.00 less the first return's 9.00";
    cloudtest::Client client = cloud->client();
    const Books service = booksOf(client, sessionA->accessToken);
    const Books onA = booksOf(a.db(), shop);
    const Books onB = booksOf(b.db(), shop);
    // Four sales means the credit sale, the cash sale and two credit notes, so voiding the cash
    // sale changed its record rather than adding one.
    EXPECT_EQ(service.sales.size(), 4) << show(service);
    // The customer owed 45.00 and 9.00 plus 36.00 came back. Stock is 50 again because every unit
    // sold came back, through the returns or through the void.
    EXPECT_EQ(service.balances.value(customerId), "0") << show(service);
    EXPECT_EQ(service.stock.value(products[0]), "50") << show(service);
    EXPECT_EQ(service.stock.value(products[1]), "50") << show(service);
    // The service and each till must hold identical books, and on a mismatch both sides are
    // printed.
    EXPECT_TRUE(service == onA) << "service:\n" << show(service) << "\ntill A:\n" << show(onA);
    EXPECT_TRUE(service == onB) << "service:\n" << show(service) << "\ntill B:\n" << show(onB);
}

INSTANTIATE_TEST_SUITE_P(Stores, TwoTills, cloudtest::allBackends(), cloudtest::backendName);

} // namespace
