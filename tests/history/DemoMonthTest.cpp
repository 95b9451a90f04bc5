// A demo shop's month of trading on a device file: written through the real writers, so
// every figure holds together (stock never below zero, balances equal their statements),
// it covers the month with every way of paying, and the same day gives the same month.

#include "CustomerBook.h"
#include "DemoMonth.h"
#include "DemoPlan.h"
#include "LocalDatabase.h"
#include "Returns.h"
#include "ProductRepository.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::history;

namespace {

const QString kShop = QStringLiteral("demo-shop");
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-14T13:05:00.000Z"), Qt::ISODateWithMs);

std::unique_ptr<LocalDatabase> shopWithCatalogue(const QString& path)
{
    auto db = LocalDatabase::open(path).take();
    catalogue::ProductRepository::Options options;
    catalogue::ProductRepository products(*db, options);
    struct Row {
        const char* name;
        catalogue::Unit unit;
        int perCase;
        const char* price;
    };
    const Row rows[] = { { "Key Soap 200g", catalogue::Unit::Piece, 0, "6.00" },
        { "Peak Milk 160g", catalogue::Unit::Carton, 48, "360.00" },
        { "Gino Tomato Paste 70g", catalogue::Unit::Tin, 1, "3.00" },
        { "Royal Aroma Rice 5kg", catalogue::Unit::Bag, 1, "120.00" } };
    for (const Row& row : rows) {
        catalogue::ProductInput in;
        in.name = QString::fromUtf8(row.name);
        in.unit = row.unit;
        if (row.perCase > 0)
            in.unitsPerCase = row.perCase;
        in.costPrice = Decimal::fromString(std::string_view("1.00"));
        in.sellingPrice = Decimal::fromString(std::string_view(row.price));
        in.quantityInStock = Decimal(3);
        products.create(kShop, in, { QStringLiteral("owner-1"), std::nullopt });
    }
    return db;
}

DemoMonthInput input()
{
    DemoMonthInput in;
    in.businessId = kShop;
    in.sellers = { { "owner-1", "Yaw Owusu" }, { "helper-1", "Abena Darko" }, { "helper-2", "Kofi Addo" } };
    in.now = kNow;
    return in;
}

TEST(DemoMonth, aMonthOfSalesWhoseFiguresHoldTogether)
{
    QTemporaryDir dir;
    auto db = shopWithCatalogue(dir.filePath("tillharbour"));
    const DemoMonthResult result = seedDemoMonth(*db, input());
    const auto shop = db->forBusiness(kShop);

    const QList<QJsonObject> sales = shop.all(Table::Sales);
    EXPECT_EQ(result.sales + result.returns, sales.size());
    EXPECT_GT(result.sales, 150);
    EXPECT_GT(result.creditSales, 5);
    EXPECT_GT(result.payments, 0);
    EXPECT_EQ(result.voids, 1);
    EXPECT_EQ(result.returns, 1);

    QSet<QString> days, methods, sellers;
    int discounted = 0, voided = 0, creditNotes = 0;
    for (const QJsonObject& sale : sales) {
        voided += sale.value("status").toString() == "voided";
        if (sale.value("returnOfId").isString()) {
            ++creditNotes;
            continue;
        }
        const QString at = sale.value("createdAt").toString();
        EXPECT_LE(at, kNow.toString(Qt::ISODateWithMs));
        EXPECT_GE(at, QStringLiteral("2026-11-15"));
        days.insert(at.left(10));
        methods.insert(sale.value("paymentMethod").toString());
        sellers.insert(sale.value("cashierId").toString());
        if (sale.value("discount").toString() != "0.00")
            ++discounted;
        // Mornings and evenings in Ghana time, which is UTC.
        const int hour = at.mid(11, 2).toInt();
        EXPECT_TRUE((hour >= 7 && hour < 12) || (hour >= 16 && hour < 20)) << at.toStdString();
    }
    EXPECT_EQ(voided, 1);
    EXPECT_EQ(creditNotes, 1);

    // Every sale was rung up inside a closed shift of its own seller, on that day.
    QHash<QString, QJsonObject> shifts;
    for (const QJsonObject& shift : shop.all(Table::Shifts))
        shifts.insert(shift.value("id").toString(), shift);
    EXPECT_EQ(result.shifts, shifts.size());
    EXPECT_GE(shifts.size(), days.size());
    for (const QJsonObject& shift : shifts) {
        EXPECT_TRUE(shift.value("logoutAt").isString()) << "every demo shift is closed";
        EXPECT_LE(shift.value("logoutAt").toString(), kNow.toString(Qt::ISODateWithMs));
    }
    for (const QJsonObject& sale : sales) {
        if (sale.value("returnOfId").isString())
            continue;
        const QJsonObject shift = shifts.value(sale.value("shiftId").toString());
        ASSERT_FALSE(shift.isEmpty()) << sale.value("id").toString().toStdString();
        EXPECT_EQ(shift.value("cashierId"), sale.value("cashierId"));
        const QString at = sale.value("createdAt").toString();
        EXPECT_LT(shift.value("loginAt").toString(), at);
        EXPECT_GT(shift.value("logoutAt").toString(), at);
    }
    EXPECT_EQ(days.size(), 30);
    EXPECT_EQ(methods, (QSet<QString> { "cash", "momo", "card", "credit" }));
    EXPECT_EQ(sellers, (QSet<QString> { "owner-1", "helper-1", "helper-2" }));
    EXPECT_GT(discounted, 0);
    // The helpers are people of the device, so their names show in the history.
    EXPECT_EQ(shop.get(Table::Users, "helper-1")->value("name").toString(), "Abena Darko");

    // The month's deliveries carried the stock: what was there is left, with what the void
    // and the return put back.
    for (const QJsonObject& product : shop.all(Table::Products))
        EXPECT_GE(Decimal::parse(product.value("quantityInStock").toString()), Decimal(3))
            << product.value("name").toString().toStdString();

    // Each customer owes exactly what their statement adds up to.
    const QList<QJsonObject> customers = customers::customersOf(*db, kShop);
    EXPECT_EQ(customers.size(), demoCustomerNames().size());
    for (const QJsonObject& customer : customers) {
        const auto statement = customers::statementOf(*db, kShop, customer.value("id").toString());
        ASSERT_TRUE(statement);
        const QJsonArray entries = statement->entries;
        const QString last = entries.isEmpty() ? "0.00" : entries.last().toObject().value("balanceAfter").toString();
        EXPECT_EQ(customer.value("balance").toString(), last) << customer.value("name").toString().toStdString();
    }
}

TEST(DemoMonth, theSameDayGivesTheSameMonth)
{
    QTemporaryDir dir;
    auto first = shopWithCatalogue(dir.filePath("one"));
    auto second = shopWithCatalogue(dir.filePath("two"));
    // The catalogues have ids of their own; the plan follows the products' order.
    seedDemoMonth(*first, input());
    seedDemoMonth(*second, input());
    const auto summary = [](LocalDatabase& db) {
        QStringList rows;
        for (const QJsonObject& sale : db.forBusiness(kShop).all(Table::Sales))
            rows << sale.value("id").toString() + ' ' + sale.value("createdAt").toString() + ' '
                    + sale.value("total").toString() + ' ' + sale.value("paymentMethod").toString();
        rows.sort();
        return rows;
    };
    EXPECT_EQ(summary(*first), summary(*second));
}

} // namespace
