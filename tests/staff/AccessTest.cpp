/*
 * Checks the role access rules: preset permission lists, building an Access for the owner, a plain
 * cashier or a shop role, and trimming permission lists. It also covers the version-dependent
 * inheritance that can() applies, discount limits, the home route and the JSON form. The record
 * helper builds an Access directly from a version, keys and an optional limit, so each case states
 * exactly what it holds. can, checkDiscount and homeRouteFor are also tried with a null Access.
 */
#include "Access.h"

#include <QJsonArray>

#include "TempDir.h"

#include <gtest/gtest.h>

using namespace vq::access;

namespace {

// roleId stays unset and roleName is fixed, so only version, keys and limit differ between cases.
Access record(int version, QStringList keys, std::optional<QString> limit = std::nullopt)
{
    Access a;
    a.version = version;
    a.permissions = std::move(keys);
    a.maxDiscountPercent = std::move(limit);
    a.roleName = "Test";
    return a;
}

} // namespace

// The cashier preset is compared in full, order included; the manager preset only by size and two
// keys it must lack.
TEST(Access, PresetsHoldTheirKeys)
{
    EXPECT_EQ(cashierPresetKeys(),
              (QStringList{"sales.sell", "shifts.use", "sales.discount", "sales.bargain", "sales.credit"}));
    const QStringList manager = managerPresetKeys();
    EXPECT_EQ(manager.size(), 23);
    EXPECT_FALSE(manager.contains("shifts.required"));
    EXPECT_FALSE(manager.contains("products.branchPrices"));
}

TEST(Access, BuildAccessForOwnerCashierAndShopRole)
{
    const Access owner = buildAccess("owner", nullptr);
    EXPECT_EQ(owner.roleName, "Owner");
    EXPECT_EQ(owner.permissions.size(), 24);
    EXPECT_FALSE(can(&owner, u"shifts.required"));
    EXPECT_EQ(owner.version, 5);
    EXPECT_FALSE(owner.roleId.has_value());

    const Access cashier = buildAccess("cashier", nullptr);
    EXPECT_EQ(cashier.roleName, "Cashier");
    EXPECT_EQ(cashier.permissions, cashierPresetKeys());
    EXPECT_FALSE(cashier.maxDiscountPercent.has_value());

    Role role;
    role.id = "r1";
    role.name = "Floor lead";
    role.permissions = {"stock.count", "unknown.key", "sales.sell", "stock.adjust"};
    role.maxDiscountPercent = "7.5";
    // The shop role overrides the preset's name, id and limit. unknown.key is dropped, and the
    // keys come back in a fixed order rather than the role's. stock.count survives because
    // stock.adjust is present; alone it would be dropped.
    const Access custom = buildAccess("cashier", &role);
    EXPECT_EQ(custom.roleId, std::optional<QString>("r1"));
    EXPECT_EQ(custom.roleName, "Floor lead");
    EXPECT_EQ(custom.permissions, (QStringList{"sales.sell", "stock.adjust", "stock.count"}));
    EXPECT_EQ(custom.maxDiscountPercent, std::optional<QString>("7.5"));
}

TEST(Access, NormalizeChecksOnlyTheDirectRequirement)
{
    struct Case {
        QStringList in;
        QStringList out;
    };
    const Case cases[] = {
        {{"shifts.required"}, {}},
        {{"shifts.required", "shifts.use"}, {"shifts.required"}},
        {{"shifts.required", "shifts.use", "sales.sell"}, {"sales.sell", "shifts.use", "shifts.required"}},
        {{"branches.all", "bogus", "sales.sell"}, {"sales.sell", "branches.all"}},
        {{"stock.count"}, {}},
        {{"reports.tax", "reports.daySummary", "reports.view"}, {"reports.view", "reports.daySummary", "reports.tax"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizePermissions(c.in), c.out) << c.in.join(",").toStdString();
}

TEST(Access, CanFollowsVersionInheritance)
{
    struct Case {
        int version;
        QStringList keys;
        const char* key;
        bool expected;
    };
    const Case cases[] = {
        {1, {}, "sales.sell", true},
        {2, {}, "sales.sell", false},
        {3, {"sales.sell"}, "sales.bargain", true},
        {3, {"sales.sell"}, "shifts.use", true},
        {5, {"sales.sell"}, "sales.bargain", false},
        {5, {"sales.sell"}, "shifts.use", false},
        {4, {"sales.sell"}, "sales.bargain", true},
        {4, {"sales.sell"}, "shifts.use", false},
        {2, {"stock.adjust"}, "stock.count", true},
        {3, {"stock.adjust"}, "stock.count", false},
        {1, {}, "shifts.use", true}, // inherits through sales.sell, granted below version 2
        {1, {}, "shifts.required", false},
        {5, {"shifts.required"}, "shifts.required", true},
        {5, {"reports.view"}, "reports.tax", false},
        {5, {"reports.tax"}, "reports.tax", true},
    };
    for (const Case& c : cases) {
        const Access a = record(c.version, c.keys);
        EXPECT_EQ(can(&a, QString::fromLatin1(c.key)), c.expected)
            << "v" << c.version << " " << c.key << " with " << c.keys.join(",").toStdString();
    }
    EXPECT_FALSE(can(static_cast<const Access*>(nullptr), u"sales.sell"));
}

// A missing version reads as 1, so old records keep the sales.sell grant.
TEST(Access, RecordWithoutVersionCountsAsVersionOne)
{
    const Access a = Access::fromJson(QJsonObject{{"roleName", "Old"}, {"permissions", QJsonArray{}}});
    EXPECT_EQ(a.version, 1);
    EXPECT_TRUE(can(&a, u"sales.sell"));
}

// No value means allowed. For the limited role, blank, zero and negative percents pass; with no
// limit any percent passes. Without sales.discount, or without an Access, a positive percent is
// refused. The limit prints without trailing zeros, so 5.00 shows as 5%.
TEST(Access, CheckDiscountRefusesOverTheLimit)
{
    const Access limited = record(5, {"sales.discount"}, QString("5.00"));
    const Access unlimited = record(5, {"sales.discount"});
    const Access none = record(5, {"sales.sell"});
    struct Case {
        const Access* access;
        const char* percent;
        const char* refusal; // nullptr: allowed
    };
    const Case cases[] = {
        {&limited, "5", nullptr},
        {&limited, "5.00", nullptr},
        {&limited, "5.01", "Your role allows discounts up to 5%"},
        {&limited, "", nullptr},
        {&limited, "0", nullptr},
        {&limited, "-3", nullptr},
        {&unlimited, "100", nullptr},
        {&unlimited, "99.99", nullptr},
        {&none, "0.01", "Discounts are not part of your role"},
        {&none, "0", nullptr},
        {nullptr, "1", "Discounts are not part of your role"},
    };
    for (const Case& c : cases) {
        const auto answer = checkDiscount(c.access, QString::fromLatin1(c.percent));
        // gtest evaluates a streamed message only when its check fails, so answer-> is read only
        // when answer holds a refusal.
        if (c.refusal)
            EXPECT_EQ(answer.value_or("allowed"), QString::fromUtf8(c.refusal)) << c.percent;
        else
            EXPECT_FALSE(answer.has_value()) << c.percent << " refused with " << answer->toStdString();
    }
    const Access sevenHalf = record(5, {"sales.discount"}, QString("7.50"));
    EXPECT_EQ(checkDiscount(&sevenHalf, "8").value_or(""), "Your role allows discounts up to 7.5%");
}

// Valid limits are plain decimals from 0 to 100 with at most two places; spaces, signs, exponents,
// letters and blanks fail.
TEST(Access, MaxDiscountPercentValidation)
{
    for (const char* ok : {"0", "100", "100.0", "100.00", "7.5", "12.25"})
        EXPECT_TRUE(isValidMaxDiscountPercent(ok)) << ok;
    for (const char* bad : {"100.01", "101", "-1", "7.555", "", "abc", " 5", "1e2"})
        EXPECT_FALSE(isValidMaxDiscountPercent(bad)) << bad;
}

// super_admin goes to /login and owner to /products, and a cashier with no Access goes to
// /checkout. Otherwise sales.sell leads to /checkout, books.manage alone to /customers, stock and
// product keys to /products, and no keys to /sales-history.
TEST(Access, HomeRoute)
{
    const Access customersOnly = record(5, {"books.manage"});
    const Access stockOnly = record(5, {"stock.adjust", "products.manage"});
    const Access nothing = record(5, {});
    const Access seller = record(5, {"sales.sell", "reports.view"});
    struct Case {
        const char* role;
        const Access* access;
        const char* route;
    };
    const Case cases[] = {
        {"super_admin", nullptr, "/login"},
        {"owner", nullptr, "/products"},
        {"cashier", nullptr, "/checkout"},
        {"cashier", &seller, "/checkout"},
        {"cashier", &customersOnly, "/customers"},
        {"cashier", &stockOnly, "/products"},
        {"cashier", &nothing, "/sales-history"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(homeRouteFor(c.role, c.access), QString::fromLatin1(c.route)) << c.role;
}

TEST(Access, JsonRoundTripKeepsEveryField)
{
    Access a = record(4, {"sales.sell", "books.manage"}, QString("12.5"));
    a.roleId = "role-9";
    // Equality after the round trip covers roleId and the limit; an explicit JSON null limit reads
    // back as no limit.
    EXPECT_EQ(Access::fromJson(a.toJson()), a);
    const Access noLimit = Access::fromJson(QJsonObject{{"maxDiscountPercent", QJsonValue()}, {"version", 5}});
    EXPECT_FALSE(noLimit.maxDiscountPercent.has_value());
}
