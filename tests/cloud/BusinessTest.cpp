// The business, access and roles endpoints, the public addresses and the error answers,
// on both stores.

#include "CloudTestSupport.h"

#include "Access.h"
#include "service/Maintenance.h"

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Runs the business-facing addresses against a live service once per backend. Before each test the
// store holds a shop in cloud mode with an owner, a manager and a cashier, and a shop in local
// mode with its own owner, all written straight to the store. Each test signs a person in through
// tokenOf and calls an address with that bearer token. It then compares the JSON answer with what
// the access helpers build locally, sometimes after editing rows directly so the next request must
// reread them. The maintenance, logo and error-answer checks send no token.
class BusinessTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // When the base class skipped a PostgreSQL case no cloud was made, so going on would use a
        // null pointer.
        if (IsSkipped())
            return;
        cloudShop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        localShop = cloud->createBusiness(QStringLiteral("Nyame Bekyere Store"), accounts::kModeLocal);
        owner = cloud->addPerson(cloudShop, vqa::kOwnerRole, QStringLiteral("0241000001"));
        // Manager and cashier both hold the cashier role; the preset name passed last picks which
        // preset role row their roleId points at, and that row decides their permissions.
        manager
            = cloud->addPerson(cloudShop, vqa::kCashierRole, QStringLiteral("0241000002"), QStringLiteral("manager"));
        cashier
            = cloud->addPerson(cloudShop, vqa::kCashierRole, QStringLiteral("0241000003"), QStringLiteral("cashier"));
        localOwner = cloud->addPerson(localShop, vqa::kOwnerRole, QStringLiteral("0241000004"));
    }

    // Signs in by password on every call, so each call starts a fresh session; login itself checks
    // for a 200 answer.
    QString tokenOf(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    QString cloudShop;
    QString localShop;
    Person owner;
    Person manager;
    Person cashier;
    Person localOwner;
};

TEST_P(BusinessTest, BusinessCarriesModeAndEveryFieldTheProgramReads)
{
    auto client = cloud->client();
    const struct {
        const Person* person;
        const QString* shop;
        const char* mode;
        const char* name;
    } cases[] = {
        { &owner, &cloudShop, "cloud", "Adom Provisions" },
        { &cashier, &cloudShop, "cloud", "Adom Provisions" },
        { &localOwner, &localShop, "local", "Nyame Bekyere Store" },
    };
    // The two cloud-shop people must see the same shop and the local owner only the local one; the
    // trace names the shop so a failure shows which case broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = client.get(QStringLiteral("/businesses/me"), tokenOf(*c.person));
        ASSERT_EQ(r.status, 200);
        const QJsonObject b = r.object();
        EXPECT_EQ(b.value(QStringLiteral("id")).toString(), *c.shop);
        EXPECT_EQ(b.value(QStringLiteral("name")).toString(), QString::fromUtf8(c.name));
        EXPECT_EQ(b.value(QStringLiteral("mode")).toString(), QString::fromLatin1(c.mode));
        // A freshly created business has none of these pending flags set, whatever its mode.
        for (const char* flag : { "emailVerificationPending", "cloudUploadPending", "localDownloadPending" })
            EXPECT_EQ(b.value(QString::fromLatin1(flag)), QJsonValue(false)) << flag;
        EXPECT_TRUE(b.value(QStringLiteral("logoUrl")).isNull());
        EXPECT_EQ(b.value(QStringLiteral("allowDiscounts")), QJsonValue(true));
        EXPECT_EQ(b.value(QStringLiteral("themeId")).toString(), QStringLiteral("default"));
        EXPECT_EQ(b.value(QStringLiteral("typography")).toString(), QStringLiteral("sora-inter"));
        const QJsonObject tax = b.value(QStringLiteral("tax")).toObject();
        EXPECT_EQ(tax.value(QStringLiteral("enabled")), QJsonValue(false));
        EXPECT_EQ(tax.value(QStringLiteral("scheme")).toString(), QStringLiteral("standard"));
        // Rates come back as strings, not numbers, so the comparison is textual.
        EXPECT_EQ(tax.value(QStringLiteral("flatRate")).toString(), QStringLiteral("3"));
        const QJsonArray components = tax.value(QStringLiteral("components")).toArray();
        // Only the third tax component is checked by name and rate; the first two need only exist.
        ASSERT_EQ(components.size(), 3);
        EXPECT_EQ(components[2].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("VAT"));
        EXPECT_EQ(components[2].toObject().value(QStringLiteral("rate")).toString(), QStringLiteral("15"));
    }
}

TEST_P(BusinessTest, AccessRecordFollowsRoleAndShopRole)
{
    // Reads the preset role rows straight from the database, so the expected access is built from
    // the same rows the service reads.
    auto c = cloud->context().db().acquire();
    const auto managerRole = accounts::findRole(*c, cloudShop, *manager.user.roleId);
    const auto cashierRole = accounts::findRole(*c, cloudShop, *cashier.user.roleId);
    ASSERT_TRUE(managerRole && cashierRole);
    const struct {
        const Person* person;
        vqa::Access expected;
    } cases[] = {
        { &owner, vqa::buildAccess(vqa::kOwnerRole, nullptr) },
        { &manager, vqa::buildAccess(vqa::kCashierRole, &*managerRole) },
        { &cashier, vqa::buildAccess(vqa::kCashierRole, &*cashierRole) },
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.expected.roleName.toStdString());
        const Reply r = cloud->client().get(QStringLiteral("/businesses/me/access"), tokenOf(*tc.person));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(vqa::Access::fromJson(r.object()), tc.expected);
    }
    // Pins that the manager preset row is named Manager and that building access from each preset
    // row gives exactly its normalised preset keys.
    EXPECT_EQ(cases[1].expected.roleName, QStringLiteral("Manager"));
    EXPECT_EQ(cases[1].expected.permissions, vqa::normalizePermissions(vqa::managerPresetKeys()));
    EXPECT_EQ(cases[2].expected.permissions, vqa::normalizePermissions(vqa::cashierPresetKeys()));

    // A role changed by the owner shows at the next access refresh, without signing in again.
    const QString managerToken = tokenOf(manager);
    // Edits the role row while the manager's token is still live; the stored list holds one key
    // the access code does not know, and the discount limit is stored as text.
    c->exec(QStringLiteral("UPDATE roles SET name = ?, permissions = ?, max_discount_percent = ? WHERE id = ?"),
        { "Shift lead", R"(["sales.sell","sales.discount","not.a.key"])", "7.5", *manager.user.roleId });
    const auto changed
        = vqa::Access::fromJson(cloud->client().get(QStringLiteral("/businesses/me/access"), managerToken).object());
    EXPECT_EQ(changed.roleName, QStringLiteral("Shift lead"));
    // Of the three stored keys only the two known ones survive, in stored order.
    EXPECT_EQ(changed.permissions, (QStringList { QStringLiteral("sales.sell"), QStringLiteral("sales.discount") }));
    EXPECT_EQ(changed.maxDiscountPercent, std::optional<QString>(QStringLiteral("7.5")));

    // A deleted role leaves its people with the Cashier preset.
    c->exec(QStringLiteral("DELETE FROM roles WHERE id = ?"), { *manager.user.roleId });
    const auto fallback
        = vqa::Access::fromJson(cloud->client().get(QStringLiteral("/businesses/me/access"), managerToken).object());
    // With its row gone, the person's answer equals access built for the cashier role with no row.
    EXPECT_EQ(fallback, vqa::buildAccess(vqa::kCashierRole, nullptr));
}

TEST_P(BusinessTest, RolesListThePresetsForTheOwnerOnly)
{
    const Reply r = cloud->client().get(QStringLiteral("/businesses/me/roles"), tokenOf(owner));
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const QJsonArray roles = r.array();
    // Each new business gets exactly two preset roles, listed cashier first and manager second;
    // each has one member from SetUp.
    ASSERT_EQ(roles.size(), 2);
    const QJsonObject cashierRole = roles[0].toObject();
    const QJsonObject managerRole = roles[1].toObject();
    EXPECT_EQ(cashierRole.value(QStringLiteral("name")).toString(), QStringLiteral("Cashier"));
    EXPECT_EQ(cashierRole.value(QStringLiteral("preset")).toString(), QStringLiteral("cashier"));
    EXPECT_TRUE(cashierRole.value(QStringLiteral("maxDiscountPercent")).isNull());
    // The count is 1 because only the cashier holds this preset; the owner has no role row.
    EXPECT_EQ(cashierRole.value(QStringLiteral("memberCount")).toInt(), 1);
    EXPECT_EQ(vqa::Role::fromJson(cashierRole).permissions, vqa::cashierPresetKeys());
    EXPECT_EQ(managerRole.value(QStringLiteral("preset")).toString(), QStringLiteral("manager"));
    EXPECT_EQ(managerRole.value(QStringLiteral("memberCount")).toInt(), 1);
    EXPECT_EQ(vqa::Role::fromJson(managerRole).permissions, vqa::managerPresetKeys());

    // Holding the manager preset is not enough: both non-owners get 403 with the owner-only
    // message.
    for (const Person* p : { &manager, &cashier }) {
        const Reply refused = cloud->client().get(QStringLiteral("/businesses/me/roles"), tokenOf(*p));
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.message(), QStringLiteral("Only the shop owner can do this."));
    }
}

TEST_P(BusinessTest, ATokenOnlyEverReachesItsOwnBusiness)
{
    auto client = cloud->client();
    const QString localToken = tokenOf(localOwner);
    EXPECT_EQ(client.get(QStringLiteral("/businesses/me"), localToken).object().value(QStringLiteral("id")).toString(),
        localShop);

    // Collects the cloud shop's role ids, to show the local shop's roles are separate rows.
    QSet<QString> cloudRoleIds;
    for (const QJsonValue& role : client.get(QStringLiteral("/businesses/me/roles"), tokenOf(owner)).array())
        cloudRoleIds.insert(role.toObject().value(QStringLiteral("id")).toString());
    const QJsonArray localRoles = client.get(QStringLiteral("/businesses/me/roles"), localToken).array();
    // The local shop has its own two preset rows, and no members, since its owner holds no role
    // row.
    ASSERT_EQ(localRoles.size(), 2);
    for (const QJsonValue& role : localRoles) {
        EXPECT_FALSE(cloudRoleIds.contains(role.toObject().value(QStringLiteral("id")).toString()));
        EXPECT_EQ(role.toObject().value(QStringLiteral("memberCount")).toInt(), 0);
    }

    // A person whose role id points into another business gets no rights from it.
    auto c = cloud->context().db().acquire();
    // Points the local owner's role id at the cloud shop's manager row and demotes them to
    // cashier, so only a lookup across businesses could grant them manager rights.
    c->exec(QStringLiteral("UPDATE users SET role_id = ? WHERE id = ?"), { *manager.user.roleId, localOwner.user.id });
    c->exec(QStringLiteral("UPDATE users SET role = 'cashier' WHERE id = ?"), { localOwner.user.id });
    const auto access = vqa::Access::fromJson(client.get(QStringLiteral("/businesses/me/access"), localToken).object());
    // The foreign row is ignored and the answer equals cashier access with no row.
    EXPECT_EQ(access, vqa::buildAccess(vqa::kCashierRole, nullptr));
}

TEST_P(BusinessTest, MaintenanceSwitchIsPublicAndKeyedByApplication)
{
    auto client = cloud->client();
    // With nothing stored and no token sent, the answer has one entry, keyed web, that says only
    // that it is disabled.
    EXPECT_EQ(client.get(QStringLiteral("/public/maintenance")).object(),
        (QJsonObject { { QStringLiteral("web"), QJsonObject { { QStringLiteral("enabled"), false } } } }));

    auto c = cloud->context().db().acquire();
    maintenance::Switch on;
    on.enabled = true;
    on.message = QStringLiteral("  Upgrading the database.  ");
    on.endsAt = QStringLiteral("2026-03-01T18:00:00+01:00");
    on.supportWhatsapp = QStringLiteral("0244000000");
    // Written through the maintenance module rather than over HTTP; the next public read must
    // already show it.
    maintenance::set(*c, cloud->context(), on);
    const QJsonObject web
        = client.get(QStringLiteral("/public/maintenance")).object().value(QStringLiteral("web")).toObject();
    EXPECT_EQ(web.value(QStringLiteral("enabled")), QJsonValue(true));
    // Spaces around the message are trimmed.
    EXPECT_EQ(web.value(QStringLiteral("message")).toString(), QStringLiteral("Upgrading the database."));
    // The end time is stored in UTC with milliseconds: the +01:00 offset moves the hour back by
    // one and the suffix becomes Z.
    EXPECT_EQ(web.value(QStringLiteral("endsAt")).toString(), QStringLiteral("2026-03-01T17:00:00.000Z"));
    EXPECT_EQ(web.value(QStringLiteral("supportWhatsapp")).toString(), QStringLiteral("0244000000"));
    // updatedAt comes from the test's hand-moved clock, not the wall clock.
    EXPECT_EQ(web.value(QStringLiteral("updatedAt")).toString(), isoTime(cloud->now()));

    maintenance::Switch off;
    // A default Switch, with no app named, turns the web entry off.
    maintenance::set(*c, cloud->context(), off);
    EXPECT_EQ(client.get(QStringLiteral("/public/maintenance"))
                  .object()
                  .value(QStringLiteral("web"))
                  .toObject()
                  .value(QStringLiteral("enabled")),
        QJsonValue(false));

    const struct {
        const char* app;
        const char* endsAt;
        const char* whatsapp;
    } refused[]
        = { { "web", "next tuesday", nullptr }, { "web", nullptr, "233244000000" }, { "Web App", nullptr, nullptr } };
    for (const auto& r : refused) {
        maintenance::Switch bad;
        bad.app = QString::fromLatin1(r.app);
        if (r.endsAt)
            bad.endsAt = QString::fromLatin1(r.endsAt);
        if (r.whatsapp)
            bad.supportWhatsapp = QString::fromLatin1(r.whatsapp);
        EXPECT_THROW(maintenance::set(*c, cloud->context(), bad), http::HttpError);
    }
}

TEST_P(BusinessTest, BrandLogoIsAPng)
{
    const Reply r = cloud->client().get(QStringLiteral("/public/branding/logo"));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "image/png");
    // The body must begin with the eight-byte PNG file signature.
    EXPECT_TRUE(r.body.startsWith("\x89PNG\r\n\x1a\n"));
}

TEST_P(BusinessTest, UnknownAddressesAndOversizedBodiesAnswerJson)
{
    auto client = cloud->client();
    const Reply missing = client.get(QStringLiteral("/no/such/thing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.message(), QStringLiteral("There is nothing at this address."));
    // The login address exists but takes another method, so PUT gets 405 rather than 404.
    const Reply wrongMethod = client.send("PUT", QStringLiteral("/auth/login"), "{}");
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_EQ(wrongMethod.message(), QStringLiteral("This address does not take a PUT request."));
    // A 2 MB body is past the 1 MB limit named in the message, so it gets 413.
    const Reply tooBig = client.send("POST", QStringLiteral("/auth/login"), QByteArray(2 * 1024 * 1024, 'x'));
    EXPECT_EQ(tooBig.status, 413);
    EXPECT_EQ(tooBig.message(), QStringLiteral("The request is too large: this address takes at most 1 MB."));

    // A decoded newline in the address cannot forge a line of the log.
    EXPECT_EQ(client.get(QStringLiteral("/nothing%0A2026-01-01T00:00:00.000Z%20POST%20/auth/login%20200")).status, 404);
    // The encoded newline decodes inside the path; every captured log line must still be a single
    // line, so the request text after it cannot show up as a log entry of its own.
    for (const QString& line : cloud->logLines())
        EXPECT_FALSE(line.contains(u'\n')) << line.toStdString();
}

// Runs every test above once per backend, named Sqlite and Postgres by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, BusinessTest, allBackends(), backendName);

} // namespace
