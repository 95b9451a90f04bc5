// The number rule of every amount and count, totals, references, unit wording, the order
// and delivery bodies (a negative count refuses the delivery) and the supplier's message.

#include "PurchaseOrder.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace vq;
using namespace vq::purchasing;

// Each text goes to both readers, so one table shows where the amount rule and the quantity rule
// part. "0" and "0.00" are amounts but not quantities, so a quantity must be above zero. Both
// refuse a third decimal, a comma, a sign, a space, a bare trailing point and ten whole digits,
// while nine pass.
TEST(PurchaseOrderRules, AmountTexts)
{
    const struct {
        const char* text;
        bool amount;
        bool quantity;
    } cases[] = {
        { "1", true, true },
        { "0", true, false },
        { "0.00", true, false },
        { "12.5", true, true },
        { "123456789.99", true, true },
        { "1234567890", false, false },
        { "1.125", false, false },
        { "-3", false, false },
        { "1,5", false, false },
        { "", false, false },
        { " 1", false, false },
        { "1.", false, false },
        { "abc", false, false },
    };
    for (const auto& c : cases) {
        // The text is streamed after each check so a failing row names its input.
        EXPECT_EQ(isAmountText(QString::fromLatin1(c.text)), c.amount) << c.text;
        EXPECT_EQ(lineQuantityFrom(QString::fromLatin1(c.text)).has_value(), c.quantity) << c.text;
    }
    // 3 × 2.50 = 7.50, and 0.33 × 0.33 = 0.1089 shows at two places as 0.11. An unreadable amount
    // such as 1.125 gives a total of 0.00 instead of failing.
    EXPECT_EQ(lineTotalOf(u"3", u"2.50").toFixed(2), "7.50");
    EXPECT_EQ(lineTotalOf(u"0.33", u"0.33").toFixed(2), "0.11");
    EXPECT_EQ(lineTotalOf(u"1.125", u"2").toFixed(2), "0.00");
}

TEST(PurchaseOrderRules, PhonesReferencesAndUnitWords)
{
    // An empty phone is accepted, and digits may be grouped by spaces and start with a plus. Five
    // digits or hyphens are refused.
    EXPECT_TRUE(isPhoneText(u""));
    EXPECT_TRUE(isPhoneText(u"024 555 1234"));
    EXPECT_TRUE(isPhoneText(u"+233 24 555 1234"));
    EXPECT_FALSE(isPhoneText(u"12345"));
    EXPECT_FALSE(isPhoneText(u"024-555-1234"));
    // References pad the number to four digits and never cut a longer one, so 12345 keeps all
    // five.
    EXPECT_EQ(referenceFor(1), "PO-0001");
    EXPECT_EQ(referenceFor(12345), "PO-12345");
    // Trailing zeros are dropped from the count, and carton gains an s when the count is not 1, as
    // in 2.5 cartons. kg stays as written at 3.
    EXPECT_EQ(unitWorded(Decimal::fromString(u"1.00"), QStringLiteral("carton")), "1 carton");
    EXPECT_EQ(unitWorded(Decimal::fromString(u"2.50"), QStringLiteral("carton")), "2.5 cartons");
    EXPECT_EQ(unitWorded(Decimal::fromString(u"3"), QStringLiteral("kg")), "3 kg");
}

TEST(PurchaseOrderRules, OrderBodiesAreTrimmedAndChecked)
{
    // Padding is trimmed from the supplier name. A phone of only spaces and an empty note read as
    // absent, and a unit cost of 0 is allowed on a line.
    const QJsonObject body { { "supplierName", "  Kofi Wholesale " }, { "supplierPhone", "  " }, { "note", "" },
        { "lines",
            QJsonArray { QJsonObject { { "productId", "p1" }, { "quantity", "2" }, { "unitCost", "0" } },
                QJsonObject { { "productId", "p2" }, { "quantity", "1.5" }, { "unitCost", "12.25" } } } } };
    const OrderInput in = readOrderBody(body);
    // Problems come back as a list of messages, joined here so a failure shows them all.
    EXPECT_TRUE(in.problems.isEmpty()) << in.problems.join(u' ').toStdString();
    EXPECT_EQ(in.supplierName, "Kofi Wholesale");
    EXPECT_FALSE(in.supplierPhone.has_value());
    EXPECT_FALSE(in.note.has_value());
    ASSERT_EQ(in.lines.size(), 2);
    EXPECT_EQ(in.lines[1].quantity.toFixed(2), "1.50");
    // orderBody writes the cost back as the same text it was read from.
    EXPECT_EQ(orderBody(in).value("lines").toArray().at(1).toObject().value("unitCost").toString(), "12.25");

    // Repeating the first line gives exactly one problem, the duplicate message, and nothing else.
    QJsonObject twice = body;
    twice["lines"] = QJsonArray { body["lines"].toArray().at(0), body["lines"].toArray().at(0) };
    EXPECT_EQ(readOrderBody(twice).problems, QStringList { "Each product can be on the order once." });
}

TEST(PurchaseOrderRules, EveryCountOfADeliveryMustBeAnAmount)
{
    // Both lines cost 2.00, so the received total below is the sum of each count × 2.00.
    PurchaseOrder order;
    for (const char* id : { "l1", "l2" }) {
        OrderLine line;
        line.id = QLatin1String(id);
        line.unitCost = Decimal::fromString(u"2.00");
        order.lines.append(line);
    }
    const auto body = [](const QString& first, const QString& second) {
        return QJsonObject { { "lines",
            QJsonArray { QJsonObject { { "lineId", "l1" }, { "quantity", first }, { "expiresOn", "2026-05-01" } },
                QJsonObject { { "lineId", "l2" }, { "quantity", second } } } } };
    };
    // The fault this guards: only one line's count was checked to be above 0, so a
    // second line of -3 booked a negative restock.
    EXPECT_FALSE(readReceiveBody(body("5", "-3"), order).problems.isEmpty());
    // A count that is not a number is refused, and so is a delivery whose every count is zero. A
    // zero on one line beside a positive count on the other is accepted.
    EXPECT_FALSE(readReceiveBody(body("5", "x"), order).problems.isEmpty());
    EXPECT_FALSE(readReceiveBody(body("0", "0.00"), order).problems.isEmpty());
    const ReceiveInput ok = readReceiveBody(body("5", "0"), order);
    ASSERT_TRUE(ok.problems.isEmpty());
    EXPECT_EQ(ok.lines[0].expiresOn.value_or(QString()), "2026-05-01");

    // Receiving marks the order received and totals 5 × 2.00 + 0 × 2.00 = 10.00. The zero line
    // still gets a received quantity of 0.00 rather than none, and the shown amount follows the
    // received total.
    applyReceived(order, ok.lines);
    EXPECT_EQ(order.status, kReceived);
    EXPECT_EQ(order.receivedTotal->toFixed(2), "10.00");
    EXPECT_EQ(order.lines[1].receivedQuantity->toFixed(2), "0.00");
    EXPECT_EQ(order.shownAmount().toFixed(2), "10.00");
}

TEST(PurchaseOrderRules, SupplierMessage)
{
    PurchaseOrder order;
    order.reference = QStringLiteral("PO-0007");
    order.branchName = QStringLiteral("Osu");
    order.note = QStringLiteral("Deliver before noon");
    OrderLine milk;
    milk.productName = QStringLiteral("Peak Milk");
    milk.unit = QStringLiteral("carton");
    milk.quantity = Decimal::fromString(u"2.00");
    order.lines.append(milk);
    // The supplier name is wrapped in asterisks as the first line, and the branch line appears
    // when the last argument is true. The order lines and the note are each set off by a blank
    // line.
    EXPECT_EQ(supplierMessage(QStringLiteral("Adom Provisions"), order, QStringLiteral("14 Dec 2026"), true),
        "*Adom Provisions*\nPurchase order PO-0007, 14 Dec 2026\nFor Osu\n\nPeak Milk: 2 cartons\n\nDeliver before noon");
    order.note.reset();
    // With no supplier name the heading reads Your shop, and false leaves out the branch line.
    // Without a note the message ends at the last order line.
    EXPECT_EQ(supplierMessage(QString(), order, QStringLiteral("14 Dec 2026"), false),
        "*Your shop*\nPurchase order PO-0007, 14 Dec 2026\n\nPeak Milk: 2 cartons");
}
