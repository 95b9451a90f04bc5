// The catalogue's endpoints on both stores: products scoped to the caller's shop, the
// product rules with their sentences, a repeated create or change of one id, deleting,
// and the stock movement log.

#include "CloudTestSupport.h"

#include "Access.h"

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Fixed ids let the tests address the product directly and find its opening stock movement in the
// log by id.
const QString kId = QStringLiteral("5d6c3a1e-8f2b-4c7d-9e10-0a1b2c3d4e5f");
const QString kMovementId = QStringLiteral("7e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b");

// Each test gets two shops: the first has an owner and a cashier, and stranger is the owner of the
// second. No products exist at the start.
class ProductRoutesTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        otherShop = cloud->createBusiness(QStringLiteral("Other Shop"), accounts::kModeCloud);
        owner = token(cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001")));
        cashier
            = token(cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000003"), QStringLiteral("cashier")));
        stranger = token(cloud->addPerson(otherShop, vqa::kOwnerRole, QStringLiteral("0241000009")));
    }

    QString token(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    // The default body uses a carton unit, so removing unitsPerCase triggers the carton rule.
    // openingStockMovementId gives the 24 opening units a known movement id.
    static QJsonObject milo(const QString& id = kId)
    {
        return QJsonObject {
            { "id", id },
            { "name", "Milo 400g" },
            { "sku", "MILO-1" },
            { "barcode", "2000000000008" },
            { "category", "Drinks" },
            { "unit", "carton" },
            { "unitsPerCase", 12 },
            { "costPrice", "120.00" },
            { "sellingPrice", "150.00" },
            { "quantityInStock", "24" },
            { "lowStockThreshold", "6" },
            { "priceTiers", QJsonArray { QJsonObject { { "minQuantity", "5" }, { "unitPrice", "140" } } } },
            { "setParts", QJsonArray {} },
            { "openingStockMovementId", kMovementId },
        };
    }

    // The body is serialised even when empty, so a DELETE sends the text "{}".
    Reply send(const char* method, const QString& path, const QJsonObject& body, const QString& who)
    {
        return cloud->client().send(method, path, QJsonDocument(body).toJson(), who);
    }

    QString shop, otherShop, owner, cashier, stranger;
};

} // namespace

TEST_P(ProductRoutesTest, ACreatedProductIsListedFoundAndCategorised)
{
    auto client = cloud->client();
    const Reply created = client.post(QStringLiteral("/products"), milo(), owner);
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    const QJsonObject p = created.object();
    EXPECT_EQ(p.value("id").toString(), kId);
    EXPECT_EQ(p.value("businessId").toString(), shop);
    EXPECT_EQ(p.value("quantityInStock").toString(), QStringLiteral("24"));
    // The tier price sent as "140" comes back as "140.00".
    EXPECT_EQ(p.value("priceTiers").toArray().at(0).toObject().value("unitPrice").toString(), QStringLiteral("140.00"));

    QJsonObject noCodes = milo(QString());
    noCodes.insert("name", "Royal Rice 5kg");
    noCodes.insert("sku", "");
    noCodes.insert("barcode", QJsonValue::Null);
    noCodes.insert("category", "Provisions");
    noCodes.remove("openingStockMovementId");
    const QJsonObject rice = client.post(QStringLiteral("/products"), noCodes, owner).object();
    // With an empty sku and a null barcode, the service fills both: the sku starts with "ROYA-",
    // taken from "Royal Rice 5kg", and the barcode has 13 characters.
    EXPECT_TRUE(rice.value("sku").toString().startsWith(QStringLiteral("ROYA-")));
    EXPECT_EQ(rice.value("barcode").toString().size(), 13);

    // With a page size of 1, total still counts both products while items holds only one.
    const Reply list = client.get(QStringLiteral("/products?page=1&pageSize=1"), owner);
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.object().value("total").toInt(), 2);
    EXPECT_EQ(list.object().value("items").toArray().size(), 1);
    const Reply found = client.get(QStringLiteral("/products?search=MILO"), owner);
    EXPECT_EQ(found.object().value("total").toInt(), 1);
    // "%25" decodes to a literal percent sign, which must match no product rather than every
    // product.
    EXPECT_EQ(client.get(QStringLiteral("/products?search=%25"), owner).object().value("total").toInt(), 0);
    EXPECT_EQ(client.get(QStringLiteral("/products/") + kId, owner).object().value("name").toString(),
        QStringLiteral("Milo 400g"));
    EXPECT_EQ(
        client.get(QStringLiteral("/products/categories"), owner).array(), (QJsonArray { "Drinks", "Provisions" }));

    // Another shop sees none of it.
    EXPECT_EQ(client.get(QStringLiteral("/products"), stranger).object().value("total").toInt(), 0);
    EXPECT_EQ(client.get(QStringLiteral("/products/") + kId, stranger).status, 404);
    EXPECT_EQ(send("PATCH", QStringLiteral("/products/") + kId, { { "name", "Mine" } }, stranger).status, 404);
    // The id is already used in the first shop, so the stranger's create is refused with 409, and
    // the check after it shows that the owner's product is unchanged.
    EXPECT_EQ(client.post(QStringLiteral("/products"), milo(), stranger).status, 409);
    EXPECT_EQ(client.get(QStringLiteral("/products/") + kId, owner).object().value("name").toString(),
        QStringLiteral("Milo 400g"));
}

TEST_P(ProductRoutesTest, ARepeatedCreateIsTheSameProduct)
{
    auto client = cloud->client();
    const QJsonObject first = client.post(QStringLiteral("/products"), milo(), owner).object();
    // The clock moves a minute forward so that a newly set createdAt would differ from the first
    // one.
    cloud->advance(60000);
    QJsonObject again = milo();
    again.insert("sellingPrice", "155.00");
    const Reply second = client.post(QStringLiteral("/products"), again, owner);
    // A create with a known id answers 200 instead of 201, keeps createdAt, takes the new price,
    // and adds no second opening movement.
    ASSERT_EQ(second.status, 200) << second.body.toStdString();
    EXPECT_EQ(second.object().value("createdAt").toString(), first.value("createdAt").toString());
    EXPECT_EQ(second.object().value("sellingPrice").toString(), QStringLiteral("155.00"));
    EXPECT_EQ(client.get(QStringLiteral("/products"), owner).object().value("total").toInt(), 1);
    EXPECT_EQ(client.get(QStringLiteral("/stock-movements"), owner).object().value("total").toInt(), 1);
}

TEST_P(ProductRoutesTest, EveryRuleRefusesWithItsSentence)
{
    auto client = cloud->client();
    // Applies one change to the default body, expects 400, and returns the sentence so each rule's
    // wording is checked exactly.
    const auto refusal = [&](std::function<void(QJsonObject&)> change) {
        QJsonObject body = milo(QString());
        change(body);
        const Reply r = client.post(QStringLiteral("/products"), body, owner);
        EXPECT_EQ(r.status, 400) << r.body.toStdString();
        return r.message();
    };
    EXPECT_EQ(refusal([](QJsonObject& b) { b.remove("unitsPerCase"); }),
        QStringLiteral("A \"carton\"-unit product needs unitsPerCase set"));
    EXPECT_EQ(refusal([](QJsonObject& b) { b.insert("name", QString(121, u'x')); }),
        QStringLiteral("A product name is at most 120 characters."));
    EXPECT_EQ(refusal([](QJsonObject& b) { b.insert("sellingPrice", "twelve"); }),
        QStringLiteral("Prices must be amounts of 0 or more, for example 42.00."));
    EXPECT_EQ(refusal([](QJsonObject& b) { b.insert("lowestPrice", "151"); }),
        QStringLiteral("The lowest price cannot be more than the selling price"));
    EXPECT_EQ(refusal([](QJsonObject& b) {
        b.insert("setParts", QJsonArray { QJsonObject { { "productId", "nothing" }, { "quantity", 1 } } });
    }),
        QStringLiteral("Each part of a set must be a product of this shop"));
    EXPECT_EQ(refusal([](QJsonObject& b) { b.insert("unit", "sack"); }),
        QStringLiteral("Choose one of the units: piece, carton, crate, bag, bottle, tin, kg or litre."));
    // The limits are the device's own, so what one stores the other never refuses.
    EXPECT_EQ(refusal([](QJsonObject& b) { b.insert("category", QString(121, u'c')); }),
        QStringLiteral("A category is at most 120 characters."));
    EXPECT_EQ(refusal([](QJsonObject& b) { b.insert("unitsPerCase", 1000001); }),
        QStringLiteral("Units per case is a whole number from 1 to 1,000,000."));
    // A 38-digit amount is far above the largest allowed value.
    EXPECT_EQ(refusal([](QJsonObject& b) { b.insert("sellingPrice", "12345678901234567890123456789012345678"); }),
        QStringLiteral("Prices and quantities are at most 999,999,999,999.99."));
    // None of the refused creates may have stored anything, and a cashier may not create products.
    EXPECT_EQ(client.get(QStringLiteral("/products"), owner).object().value("total").toInt(), 0);
    EXPECT_EQ(client.post(QStringLiteral("/products"), milo(), cashier).status, 403);
}

TEST_P(ProductRoutesTest, ChangesKeepWhatIsAbsentAndClearWhatIsNull)
{
    auto client = cloud->client();
    client.post(QStringLiteral("/products"), milo(), owner);
    // category is sent as null and so is cleared. sku is absent and so is kept. quantityInStock is
    // ignored.
    const Reply changed = send("PATCH", QStringLiteral("/products/") + kId,
        { { "name", "Milo 500g" }, { "category", QJsonValue::Null }, { "quantityInStock", "999" } }, owner);
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    const QJsonObject p = changed.object();
    EXPECT_EQ(p.value("name").toString(), QStringLiteral("Milo 500g"));
    EXPECT_TRUE(p.value("category").isNull());
    EXPECT_EQ(p.value("sku").toString(), QStringLiteral("MILO-1"));
    EXPECT_EQ(p.value("quantityInStock").toString(), QStringLiteral("24")); // stock moves through movements only

    // A product with stock cannot become a set.
    QJsonObject cable = milo(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    cable.insert("sku", "CABLE");
    cable.insert("quantityInStock", "0");
    cable.remove("openingStockMovementId");
    client.post(QStringLiteral("/products"), cable, owner);
    // The Milo product still holds its 24 opening units, so turning it into a set is refused with
    // that count in the sentence.
    const Reply toSet = send("PATCH", QStringLiteral("/products/") + kId,
        { { "setParts", QJsonArray { QJsonObject { { "productId", cable.value("id") }, { "quantity", 2 } } } } },
        owner);
    EXPECT_EQ(toSet.status, 400);
    EXPECT_EQ(toSet.message(),
        QStringLiteral("This product has 24 in stock. Sell, move or write it off first, since a "
                       "set holds no stock of its own"));
}

TEST_P(ProductRoutesTest, DeletingFollowsTheSameRulesAsTheDevice)
{
    auto client = cloud->client();
    client.post(QStringLiteral("/products"), milo(), owner);
    QJsonObject set = milo(QStringLiteral("22222222-2222-4333-8444-555555555555"));
    set.insert("name", "Gift box");
    set.insert("sku", "GIFT");
    set.remove("openingStockMovementId");
    set.insert("setParts", QJsonArray { QJsonObject { { "productId", kId }, { "quantity", 2 } } });
    const Reply madeSet = client.post(QStringLiteral("/products"), set, owner);
    ASSERT_EQ(madeSet.status, 201) << madeSet.body.toStdString();
    // The set is reported in pieces even though the body said carton.
    EXPECT_EQ(madeSet.object().value("unit").toString(), QStringLiteral("piece"));
    EXPECT_EQ(madeSet.object().value("quantityInStock").toString(), QStringLiteral("12")); // 24 pieces / 2

    // A product that is part of a set cannot be deleted until the set is gone, and a cashier
    // cannot delete at all.
    const Reply blocked = send("DELETE", QStringLiteral("/products/") + kId, {}, owner);
    EXPECT_EQ(blocked.status, 409);
    EXPECT_EQ(
        blocked.message(), QStringLiteral("Milo 400g is a part of the set Gift box. Take it out of the set first"));
    EXPECT_EQ(send("DELETE", QStringLiteral("/products/") + kId, {}, cashier).status, 403);

    EXPECT_EQ(send("DELETE", QStringLiteral("/products/22222222-2222-4333-8444-555555555555"), {}, owner).status, 204);
    EXPECT_EQ(send("DELETE", QStringLiteral("/products/") + kId, {}, owner).status, 204);
    EXPECT_EQ(send("DELETE", QStringLiteral("/products/") + kId, {}, owner).status, 204); // again: already done
    // No movements are left, so the opening movement of the deleted Milo product no longer appears
    // in the log.
    EXPECT_EQ(client.get(QStringLiteral("/stock-movements"), owner).object().value("total").toInt(), 0);
}

TEST_P(ProductRoutesTest, TheStockLogNamesProductsAndPeopleAndFilters)
{
    auto client = cloud->client();
    client.post(QStringLiteral("/products"), milo(), owner);
    const Reply log = client.get(QStringLiteral("/stock-movements?page=1&pageSize=20"), owner);
    ASSERT_EQ(log.status, 200);
    const QJsonArray items = log.object().value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    const QJsonObject m = items.at(0).toObject();
    EXPECT_EQ(m.value("id").toString(), kMovementId);
    EXPECT_EQ(m.value("productName").toString(), QStringLiteral("Milo 400g"));
    // The owner created the product, so the owner's name appears on the movement.
    EXPECT_EQ(m.value("createdByName").toString(), QStringLiteral("Person 0241000001"));
    EXPECT_EQ(m.value("quantityChange").toString(), QStringLiteral("24"));
    EXPECT_EQ(m.value("reason").toString(), QStringLiteral("Opening stock"));

    // The first ten characters are the YYYY-MM-DD part of the timestamp, which the date filter
    // takes.
    const QString day = m.value("createdAt").toString().left(10);
    EXPECT_EQ(client.get(QStringLiteral("/stock-movements?date=") + day, owner).object().value("total").toInt(), 1);
    EXPECT_EQ(client.get(QStringLiteral("/stock-movements?date=1999-01-01"), owner).object().value("total").toInt(), 0);
    // A date that is not in that form is refused, not treated as matching nothing.
    EXPECT_EQ(client.get(QStringLiteral("/stock-movements?date=yesterday"), owner).status, 400);
    // The lower-case "opening" matches the reason "Opening stock", while "rice" matches nothing.
    EXPECT_EQ(client.get(QStringLiteral("/stock-movements?search=opening"), owner).object().value("total").toInt(), 1);
    EXPECT_EQ(client.get(QStringLiteral("/stock-movements?search=rice"), owner).object().value("total").toInt(), 0);
    EXPECT_EQ(client.get(QStringLiteral("/stock-movements"), stranger).object().value("total").toInt(), 0);
}

// Each test runs once for every backend from allBackends, and backendName names each instance.
INSTANTIATE_TEST_SUITE_P(Stores, ProductRoutesTest, allBackends(), backendName);
