// GET /sales on both stores: newest first in pages, found by number, item, seller and
// customer, narrowed by day, cashier, branch and shift, and scoped by the service
// whatever the query asks: one shop never sees another's sales, a cashier without
// `sales.viewAll` sees only their own, and someone held to a branch only that branch's.

#include "CloudTestSupport.h"

#include "Access.h"

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Checks the sales list route against each store backend by pushing sales through `/sync` as tills
// do, then reading `/sales` with different people and queries. SetUp seeds one shop with an owner,
// two cashiers and a supervisor whose role is inserted directly, plus two extra branches and two
// products, and writes branch holds and names straight into the database. `sell` builds sales
// whose ids end in a chosen six-character tail, and `tails` reduces a listing to those tails in
// reply order. Tests then compare those tails, and sometimes the reported total, with what each
// viewer should see.
class SalesRoutesTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        otherShop = cloud->createBusiness(QStringLiteral("Other Shop"), accounts::kModeCloud);
        const Person ownerPerson = cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001"));
        const Person amaPerson
            = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000003"), QStringLiteral("cashier"));
        const Person kofiPerson
            = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000004"), QStringLiteral("cashier"));
        // A supervisor who sees everyone's sales, but only at the branch she works in.
        const QString supervisorRole = newId();
        {
            auto c = cloud->context().db().acquire();
            // The custom role has only `sales.sell` and `sales.viewAll`, so any narrowing of the
            // supervisor's view comes from the branch hold set below.
            c->exec(QStringLiteral("INSERT INTO roles (id, business_id, name, permissions, max_discount_percent, preset, "
                                   "created_at, updated_at) VALUES (?, ?, 'Supervisor', ?, NULL, NULL, 0, 0)"),
                { supervisorRole, shop, QStringLiteral("[\"sales.sell\",\"sales.viewAll\"]") });
        }
        const Person supervisorPerson
            = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000005"), supervisorRole);
        owner = token(ownerPerson);
        // Sales are booked on the shop's own branches only.
        for (const char* name : { "osu", "labone" }) {
            auto c = cloud->context().db().acquire();
            // Branch ids equal their names, so sales and filters can refer to them as "osu" and
            // "labone".
            c->exec(QStringLiteral("INSERT INTO branches (id, business_id, name, is_default, is_active, created_at, "
                                   "updated_at) VALUES (?, ?, ?, 0, 1, 0, 0)"),
                { QString::fromLatin1(name), shop, QString::fromLatin1(name) });
        }
        {
            auto c = cloud->context().db().acquire();
            c->exec(QStringLiteral("UPDATE users SET branch_id = 'osu' WHERE id = ?"), { supervisorPerson.user.id });
            // Ama sells at Osu: a cashier is held to the branch they work in.
            c->exec(QStringLiteral("UPDATE users SET branch_id = 'osu' WHERE id = ?"), { amaPerson.user.id });
            c->exec(QStringLiteral("UPDATE users SET name = 'Ama Owusu' WHERE id = ?"), { amaPerson.user.id });
            c->exec(QStringLiteral("UPDATE users SET name = 'Kofi Mensah' WHERE id = ?"), { kofiPerson.user.id });
        }
        ama = amaPerson.user.id;
        kofi = kofiPerson.user.id;
        amaToken = token(amaPerson);
        supervisor = token(supervisorPerson);
        stranger = token(cloud->addPerson(otherShop, vqa::kOwnerRole, QStringLiteral("0241000009")));
        milo = product(QStringLiteral("Milo 400g"));
        rice = product(QStringLiteral("Royal Rice 5kg"));
    }

    QString token(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    // The assertions stop only this helper, not the calling test, when the push or its single
    // record fails.
    void push(const QJsonObject& record, const QString& who)
    {
        const Reply reply
            = cloud->client().post(QStringLiteral("/sync"), QJsonObject { { "records", QJsonArray { record } } }, who);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        const QJsonObject result = reply.object().value("results").toArray().at(0).toObject();
        ASSERT_TRUE(result.value("success").toBool()) << result.value("message").toString().toStdString();
    }

    QString product(const QString& name)
    {
        const QString id = newId();
        // Each product starts with 1000 in stock so repeated sales never run short.
        push(syncRecord("product", "create", id,
                 { { "id", id }, { "businessId", shop }, { "name", name }, { "sku", "" }, { "barcode", "" },
                     { "unit", "piece" }, { "costPrice", "8.00" }, { "sellingPrice", "10.00" },
                     { "quantityInStock", "1000" }, { "openingStockMovementId", newId() }, { "setParts", QJsonArray {} },
                     { "priceTiers", QJsonArray {} }, { "createdAt", "2026-03-01T09:00:00.000Z" },
                     { "updatedAt", "2026-03-01T09:00:00.000Z" } }),
            owner);
        return id;
    }

    // A sale pushed by its cashier's till; its id ends in `tail`.
    QString sell(const QString& tail, const QString& cashier, const QString& cashierToken, const QString& productId,
        const QString& at, const QJsonObject& extra = {})
    {
        // Pads the tail to 12 characters after a fixed prefix, so "1b2d3e" becomes an id ending in
        // 0000001b2d3e; `tails` then reads the last six characters back.
        const QString id = QStringLiteral("5a1e0000-0000-4000-8000-") + tail.rightJustified(12, u'0');
        QJsonObject payload { { "items",
                                  QJsonArray { QJsonObject { { "id", newId() }, { "productId", productId },
                                      { "quantity", "2" }, { "unit", "piece" }, { "unitPriceAtSale", "10.00" },
                                      { "lineTotal", "20.00" }, { "stockMovementId", newId() } } } },
            { "subtotal", "20.00" }, { "discount", "0.00" }, { "total", "20.00" }, { "paymentMethod", "cash" },
            { "cashierId", cashier }, { "createdAt", at } };
        // Keys in `extra` such as `branchId`, `customerName` or `shiftId` are added to the
        // payload, replacing a default key of the same name.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            payload.insert(it.key(), it.value());
        // Kofi's sales are pushed with the owner's token while still naming Kofi as the cashier.
        push(syncRecord("sale", "create", id, payload), cashierToken);
        return id;
    }

    // Returns the sale tails in the order the service listed them and, when asked, the reported
    // total.
    QStringList tails(const QString& query, const QString& who, qint64* total = nullptr)
    {
        const Reply reply = cloud->client().get(QStringLiteral("/sales") + query, who);
        EXPECT_EQ(reply.status, 200) << query.toStdString() << " " << reply.body.toStdString();
        QStringList out;
        for (const QJsonValue& sale : reply.object().value("items").toArray())
            out << sale.toObject().value("id").toString().right(6);
        if (total)
            *total = reply.object().value("total").toInteger();
        return out;
    }

    QString shop, otherShop, owner, amaToken, supervisor, stranger, ama, kofi, milo, rice;
};

TEST_P(SalesRoutesTest, findsSalesAsTheDeviceDoes)
{
    sell("1b2d3e", ama, amaToken, rice, "2026-03-05T08:00:00.000Z", { { "branchId", "osu" } });
    sell("000002", kofi, owner, milo, "2026-03-05T09:00:00.000Z", { { "customerName", "Efua Asante" } });
    sell("000003", kofi, owner, rice, "2026-03-06T10:00:00.000Z", { { "branchId", "osu" }, { "shiftId", "shift-1" } });
    sell("000004", ama, amaToken, milo, "2026-03-06T23:59:59.999Z");

    struct Case {
        const char* query;
        QStringList want;
    };
    const QList<Case> cases {
        { "", { "000004", "000003", "000002", "1b2d3e" } },
        { "?search=INV-1B2D3E", { "1b2d3e" } },
        { "?search=inv%201b2d3e", { "1b2d3e" } },
        { "?search=MILO", { "000004", "000002" } },
        { "?search=kofi", { "000003", "000002" } },
        { "?search=efua", { "000002" } },
        { "?search=100%25", {} },
        { "?range=custom&from=2026-03-06&to=2026-03-06", { "000004", "000003" } },
        { "?cashierId=" , { "000004", "000003", "000002", "1b2d3e" } },
        // Ama's sales are booked at Osu, where she works, even one whose till named none.
        { "?branchId=osu", { "000004", "000003", "1b2d3e" } },
        { "?shiftId=shift-1", { "000003" } },
        { "?pageSize=3&page=2", { "1b2d3e" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tails(QString::fromLatin1(c.query), owner), c.want) << c.query;
    EXPECT_EQ(tails(QStringLiteral("?cashierId=") + ama, owner), (QStringList { "000004", "1b2d3e" }));

    // Each listed sale carries its seller's name and its items with their product names.
    const Reply reply = cloud->client().get(QStringLiteral("/sales?search=efua"), owner);
    const QJsonObject sale = reply.object().value("items").toArray().at(0).toObject();
    EXPECT_EQ(sale.value("cashierName").toString(), "Kofi Mensah");
    EXPECT_EQ(sale.value("items").toArray().at(0).toObject().value("productName").toString(), "Milo 400g");
    EXPECT_EQ(reply.object().value("total").toInteger(), 1);
    EXPECT_EQ(reply.object().value("page").toInt(), 1);
    // Without paging parameters the service uses page 1 with 20 sales per page.
    EXPECT_EQ(reply.object().value("pageSize").toInt(), 20);
}

TEST_P(SalesRoutesTest, theServiceScopesTheListWhateverTheQuerySays)
{
    sell("000001", ama, amaToken, rice, "2026-03-05T08:00:00.000Z", { { "branchId", "osu" } });
    sell("000002", kofi, owner, milo, "2026-03-05T09:00:00.000Z", { { "branchId", "osu" } });
    sell("000003", kofi, owner, milo, "2026-03-05T10:00:00.000Z", { { "branchId", "labone" } });

    struct Case {
        QString who;
        QString query;
        QStringList want;
    };
    const QList<Case> cases {
        // A cashier without sales.viewAll: their own sales, even when asking for another's.
        { amaToken, QString(), { "000001" } },
        { amaToken, QStringLiteral("?cashierId=") + kofi, {} },
        { amaToken, QStringLiteral("?search=kofi"), {} },
        // Held to the Osu branch: never Labone's, even when asking for it.
        { supervisor, QString(), { "000002", "000001" } },
        { supervisor, QStringLiteral("?branchId=labone"), {} },
        // Another shop's owner sees nothing of this shop.
        { stranger, QString(), {} },
        { stranger, QStringLiteral("?search=milo"), {} },
    };
    for (const Case& c : cases) {
        qint64 total = -1;
        EXPECT_EQ(tails(c.query, c.who, &total), c.want) << c.query.toStdString();
        // The total is scoped the same way as the items, so it never counts sales the viewer
        // cannot see.
        EXPECT_EQ(total, c.want.size()) << c.query.toStdString();
    }
    // A request with no token gets 401.
    EXPECT_EQ(Reply(cloud->client().get(QStringLiteral("/sales"))).status, 401);
}

TEST_P(SalesRoutesTest, aBadRangeIsRefusedInPlainWords)
{
    struct Case {
        const char* query;
        const char* message;
    };
    const QList<Case> cases {
        { "?range=custom&from=2026-03-06", "A custom range needs from and to, each a day written as YYYY-MM-DD." },
        { "?range=custom&from=2026-02-30&to=2026-03-01",
            "A custom range needs from and to, each a day written as YYYY-MM-DD." },
        { "?range=custom&from=2026-03-06&to=2026-03-05", "The range must not end before it starts." },
        { "?range=custom&from=2025-01-01&to=2026-03-05", "A custom range can cover at most 366 days." },
        { "?range=year", "The range must be today, week, month or custom." },
    };
    for (const Case& c : cases) {
        const Reply reply = cloud->client().get(QStringLiteral("/sales") + QString::fromLatin1(c.query), owner);
        EXPECT_EQ(reply.status, 400) << c.query;
        EXPECT_EQ(reply.message(), QString::fromLatin1(c.message)) << c.query;
    }
}

// Runs the suite once for each store backend, named by `backendName`.
INSTANTIATE_TEST_SUITE_P(Stores, SalesRoutesTest, allBackends(), backendName);

} // namespace
