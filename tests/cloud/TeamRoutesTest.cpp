// The owner's team and roles over HTTP, on both stores: business scoping, the owner-only
// rule, refusals in the owner's words, removal and password changes ending every way the
// person signs in, and the activity entries each change leaves.

#include "CloudTestSupport.h"

#include "Access.h"

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Serializes a request body as compact JSON; call() passes every body through here, including the
// empty objects used for DELETE, which become "{}".
QByteArray jsonBytes(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Fixture run once per store through the instantiation at the end; each test starts with two
// businesses, the shop holding an owner and a second non-owner person, the other shop holding only
// its owner, plus one owner token signed in up front.
class TeamTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // When the base fixture skipped this store, nothing is created and the test body does not
        // run with half-built state.
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
        otherShop = cloud->createBusiness(QStringLiteral("Nyame Bekyere Store"));
        owner = cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001"));
        // This second person is added with the cashier role constant; the later 403 checks depend
        // on them not being the owner, and the member counts of 2 and 3 include them.
        manager = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000002"), QStringLiteral("manager"));
        otherOwner = cloud->addPerson(otherShop, vqa::kOwnerRole, QStringLiteral("0241000009"));
        // The owner's token is taken once here and reused by every helper call that manages the
        // team, so tests never sign the owner in again.
        ownerToken = tokenOf(owner);
    }

    // Signs the person in afresh on each call and returns the access token, or an empty string
    // when the reply has no accessToken field.
    QString tokenOf(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }
    // Sends any HTTP method with a JSON body and bearer token, returning the raw reply so tests
    // can check status codes as well as bodies.
    Reply call(const char* method, const QString& path, const QJsonObject& body, const QString& token)
    {
        return cloud->client().send(method, path, jsonBytes(body), token);
    }
    QJsonArray roles(const QString& token)
    {
        return cloud->client().get(QStringLiteral("/businesses/me/roles"), token).array();
    }
    // Linear scan of the caller's own role list by exact name; returns an empty string when
    // nothing matches, which the role deletion check near the end relies on.
    QString roleId(const QString& token, const QString& name)
    {
        for (const QJsonValue& r : roles(token))
            if (r.toObject().value(u"name").toString() == name)
                return r.toObject().value(u"id").toString();
        return {};
    }
    // Every person added here gets the same name and password, which is why later searches for
    // "vaz" and logins with "counter-2026" find them; the role defaults to the Cashier preset and
    // is looked up through the owner's token.
    QJsonObject addCashier(const QString& phone, const QString& role = QStringLiteral("Cashier"))
    {
        const Reply r = call("POST", QStringLiteral("/businesses/me/users"),
            { { "name", "Vaz Dureved" }, { "phone", phone }, { "password", "counter-2026" },
                { "roleId", roleId(ownerToken, role) } },
            ownerToken);
        // EXPECT rather than ASSERT, so a failed add is reported but the test keeps going with
        // whatever object came back.
        EXPECT_EQ(r.status, 201) << r.body.toStdString();
        return r.object();
    }
    // Collects the action names from the first page of up to 100 activity entries; an entry past
    // that page would not be seen.
    QStringList activityActions(const QString& token)
    {
        QStringList out;
        for (const QJsonValue& e :
            cloud->client().get(QStringLiteral("/businesses/me/activity?pageSize=100"), token).object().value(u"items").toArray())
            out << e.toObject().value(u"action").toString();
        return out;
    }

    QString shop;
    QString otherShop;
    Person owner;
    Person manager;
    Person otherOwner;
    QString ownerToken;
};

TEST_P(TeamTest, AddedPersonSignsInUnderTheirRoleAndIsListedWithIt)
{
    // The phone is sent with spaces and expected back as ten bare digits, so the route normalizes
    // the number before storing it.
    const QJsonObject added = addCashier(QStringLiteral("024 100 0003"), QStringLiteral("Manager"));
    EXPECT_EQ(added.value(u"phone").toString(), QStringLiteral("0241000003"));
    EXPECT_EQ(added.value(u"roleName").toString(), QStringLiteral("Manager"));

    const QJsonObject session = cloud->client()
                                    .post(QStringLiteral("/auth/login"),
                                        { { "identifier", "0241000003" }, { "password", "counter-2026" } })
                                    .object();
    // Signing in with the stored digits and the set password proves the person's session carries
    // the Manager role's permissions, checked through sales.void.
    EXPECT_TRUE(vqa::Access::fromJson(session.value(u"access").toObject()).permissions.contains(u"sales.void"));

    const QJsonObject list
        = cloud->client().get(QStringLiteral("/businesses/me/users?search=vaz"), ownerToken).object();
    EXPECT_EQ(list.value(u"total").toInt(), 1);
    EXPECT_EQ(list.value(u"items").toArray()[0].toObject().value(u"id"), added.value(u"id"));
    // Three members: the owner, the second fixture person and the one just added; the other shop's
    // owner is not counted.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/businesses/me/users"), ownerToken).object().value(u"total").toInt(), 3);
    EXPECT_TRUE(activityActions(ownerToken).contains(QStringLiteral("team.added")));
}

// Another shop's person or role is as unknown as one that never existed; every team and
// role call is the owner's alone.
TEST_P(TeamTest, OtherShopsIdsAreNotFoundAndOnlyTheOwnerManagesTheTeam)
{
    // The foreign role id is read with the other owner's own token, so it is a real id, not an
    // empty one.
    const QString foreignRole = roleId(tokenOf(otherOwner), QStringLiteral("Manager"));
    const QString foreignPerson = otherOwner.user.id;
    const QString foreignBranch = cloud->client()
                                      .get(QStringLiteral("/branches"), tokenOf(otherOwner))
                                      .array()[0]
                                      .toObject()
                                      .value(u"id")
                                      .toString();
    // A real branch id is required so that the 404 below comes from scoping, not from a missing
    // value.
    ASSERT_FALSE(foreignBranch.isEmpty());
    const QString managerId = manager.user.id;
    const struct {
        const char* method;
        QString path;
        QJsonObject body;
    } cases[] = {
        { "POST", "/businesses/me/users",
            { { "name", "Kofi" }, { "phone", "0241000005" }, { "password", "counter-2026" }, { "roleId", foreignRole } } },
        { "PATCH", "/businesses/me/users/" + managerId, { { "roleId", foreignRole } } },
        { "PATCH", "/businesses/me/users/" + foreignPerson, { { "name", "Taken over" } } },
        { "PATCH", "/businesses/me/users/" + managerId, { { "branchId", foreignBranch } } },
        { "DELETE", "/businesses/me/users/" + foreignPerson, {} },
        { "PATCH", "/businesses/me/roles/" + foreignRole, { { "name", "Mine now" } } },
        { "DELETE", "/businesses/me/roles/" + foreignRole, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + (" " + c.path.toStdString()));
        // Each case expects 404, not 403: ids from another business must look the same as ids that
        // never existed.
        EXPECT_EQ(call(c.method, c.path, c.body, ownerToken).status, 404);
    }
    // The other shop still has exactly its owner, so none of the refused calls added, moved or
    // removed anyone there.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/businesses/me/users"), tokenOf(otherOwner)).object().value(u"total").toInt(), 1);

    const QString managerToken = tokenOf(manager);
    for (const char* path : { "/businesses/me/users", "/businesses/me/roles", "/businesses/me/activity" })
        EXPECT_EQ(cloud->client().get(QString::fromLatin1(path), managerToken).status, 403) << path;
    EXPECT_EQ(call("POST", QStringLiteral("/businesses/me/roles"), { { "name", "Boss" } }, managerToken).status, 403);
    // The non-owner is refused with 403 before the owner-removal rule is reached; that rule
    // answers 400 only to the owner.
    EXPECT_EQ(call("DELETE", "/businesses/me/users/" + owner.user.id, {}, managerToken).status, 403);
}

// Each case pairs a status with the exact sentence the owner is shown, so a wording change fails
// here.
TEST_P(TeamTest, BadPeopleAndOwnerChangesAreRefusedWithTheirSentence)
{
    const QString cashierRole = roleId(ownerToken, QStringLiteral("Cashier"));
    const struct {
        const char* what;
        const char* method;
        QString path;
        QJsonObject body;
        int status;
        const char* sentence;
    } cases[] = {
        { "nine digits", "POST", "/businesses/me/users",
            { { "name", "Ama" }, { "phone", "024100000" }, { "password", "counter-2026" }, { "roleId", cashierRole } },
            400, "Use a 10-digit number starting with 0, like 0244000000." },
        { "ten digits not starting with 0", "POST", "/businesses/me/users",
            { { "name", "Ama" }, { "phone", "1241000000" }, { "password", "counter-2026" }, { "roleId", cashierRole } },
            400, "Use a 10-digit number starting with 0, like 0244000000." },
        { "bad email", "POST", "/businesses/me/users",
            { { "name", "Ama" }, { "phone", "0241000006" }, { "email", "ama@" }, { "password", "counter-2026" } }, 400,
            "That email address does not look right." },
        { "short password", "POST", "/businesses/me/users",
            { { "name", "Ama" }, { "phone", "0241000006" }, { "password", "short" } }, 400,
            "Use at least 8 characters for the password." },
        { "no name", "POST", "/businesses/me/users", { { "phone", "0241000006" }, { "password", "counter-2026" } }, 400,
            "Enter their name." },
        { "phone taken", "POST", "/businesses/me/users",
            { { "name", "Ama" }, { "phone", "0241000002" }, { "password", "counter-2026" } }, 409,
            "That phone number already belongs to someone." },
        { "changing a phone", "PATCH", "/businesses/me/users/" + manager.user.id, { { "phone", "0241000007" } }, 400,
            "A phone number can't be changed." },
        { "short new password", "PATCH", "/businesses/me/users/" + manager.user.id, { { "password", "abc" } }, 400,
            "Use at least 8 characters." },
        { "demoting the owner", "PATCH", "/businesses/me/users/" + owner.user.id, { { "roleId", cashierRole } }, 400,
            "The shop owner keeps full access; their role can't be changed." },
        { "removing the owner", "DELETE", "/businesses/me/users/" + owner.user.id, {}, 400,
            "The shop owner can't be removed from the team." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = call(c.method, c.path, c.body, ownerToken);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message(), QString::fromUtf8(c.sentence));
    }
    // Still two members: no refused POST created anyone, and the owner and the second person are
    // both intact.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/businesses/me/users"), ownerToken).object().value(u"total").toInt(), 2);
}

// Removal and a new password end the person's sessions and PINs; the removed person's
// sign-in is told apart from a wrong password so the device forgets them.
TEST_P(TeamTest, RemovalAndNewPasswordEndEveryWayOfSigningIn)
{
    const QJsonObject kofi = addCashier(QStringLiteral("0241000003"));
    const QString kofiId = kofi.value(u"id").toString();
    auto client = cloud->client();
    const QJsonObject kofiSession
        = client.post(QStringLiteral("/auth/login"), { { "identifier", "0241000003" }, { "password", "counter-2026" } })
              .object();
    const QString kofiToken = kofiSession.value(u"accessToken").toString();
    // A PIN is enrolled with Kofi's session; its credentialId and secret are reused below to try a
    // PIN sign-in after the password changes.
    const QJsonObject pin = client.post(QStringLiteral("/auth/pin"), { { "pin", "1234" } }, kofiToken).object();
    ASSERT_FALSE(pin.value(u"secret").toString().isEmpty());

    // A new password: the old refresh token and the PIN stop working.
    ASSERT_EQ(call("PATCH", "/businesses/me/users/" + kofiId, { { "password", "new-counter-26" } }, ownerToken).status, 200);
    EXPECT_EQ(client.post(QStringLiteral("/auth/refresh"), { { "refreshToken", kofiSession.value(u"refreshToken") } }).status, 401);
    EXPECT_EQ(client.post(QStringLiteral("/auth/pin/login"),
                        { { "credentialId", pin.value(u"credentialId") }, { "secret", pin.value(u"secret") }, { "pin", "1234" } })
                  .status,
        401);
    // A fresh session and a second PIN made after the password change, so removal is tested
    // against credentials that are still live.
    const QJsonObject again
        = client.post(QStringLiteral("/auth/login"), { { "identifier", "0241000003" }, { "password", "new-counter-26" } })
              .object();
    const QJsonObject pin2
        = client.post(QStringLiteral("/auth/pin"), { { "pin", "4321" } }, again.value(u"accessToken").toString()).object();

    ASSERT_EQ(call("DELETE", "/businesses/me/users/" + kofiId, {}, ownerToken).status, 204);
    const Reply password
        = client.post(QStringLiteral("/auth/login"), { { "identifier", "0241000003" }, { "password", "new-counter-26" } });
    // The right password for a removed account gives 403 with account_removed, which the device
    // uses to forget the person.
    EXPECT_EQ(password.status, 403);
    EXPECT_EQ(password.object().value(u"code").toString(), QStringLiteral("account_removed"));
    const Reply wrong
        = client.post(QStringLiteral("/auth/login"), { { "identifier", "0241000003" }, { "password", "guess-guess" } });
    EXPECT_EQ(wrong.status, 401) << "a wrong password must not reveal that the account was removed";
    const Reply byPin = client.post(QStringLiteral("/auth/pin/login"),
        { { "credentialId", pin2.value(u"credentialId") }, { "secret", pin2.value(u"secret") }, { "pin", "4321" } });
    // The PIN path reports the same account_removed code as the password path.
    EXPECT_EQ(byPin.status, 403);
    EXPECT_EQ(byPin.object().value(u"code").toString(), QStringLiteral("account_removed"));
    // The refresh token is simply rejected with 401; no removed-account code is expected here.
    EXPECT_EQ(client.post(QStringLiteral("/auth/refresh"), { { "refreshToken", again.value(u"refreshToken") } }).status, 401);

    // Back to two members, since the removed person is no longer listed.
    EXPECT_EQ(client.get(QStringLiteral("/businesses/me/users"), ownerToken).object().value(u"total").toInt(), 2);
    // The phone number is free again for someone new.
    addCashier(QStringLiteral("0241000003"));
    EXPECT_TRUE(activityActions(ownerToken).contains(QStringLiteral("team.removed")));
}

TEST_P(TeamTest, RolesKeepTheirRulesAndTheirMembers)
{
    // Each body is refused on create; the name is trimmed first, so blanks count as missing, and
    // the discount limit is a string of 0 to 100 with at most two decimals ("12.345" fails, "12.5"
    // passes below).
    const struct {
        const char* what;
        QJsonObject body;
        int status;
        const char* sentence;
    } refused[] = {
        { "no name", { { "name", "  " } }, 400, "Give the role a name." },
        { "long name", { { "name", QString(41, u'x') } }, 400, "A role name can have at most 40 characters." },
        { "limit above 100", { { "name", "Senior" }, { "maxDiscountPercent", "101" } }, 400,
            "A percentage from 0 to 100, or blank for no limit." },
        { "three decimals", { { "name", "Senior" }, { "maxDiscountPercent", "12.345" } }, 400,
            "A percentage from 0 to 100, or blank for no limit." },
        { "not a number", { { "name", "Senior" }, { "maxDiscountPercent", "ten" } }, 400,
            "A percentage from 0 to 100, or blank for no limit." },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const Reply r = call("POST", QStringLiteral("/businesses/me/roles"), c.body, ownerToken);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message(), QString::fromUtf8(c.sentence));
    }

    // The name is sent with surrounding spaces and expected back trimmed; of the five permissions
    // sent, three are expected back, in the order given.
    const Reply made = call("POST", QStringLiteral("/businesses/me/roles"),
        { { "name", " Senior cashier " }, { "maxDiscountPercent", "12.5" },
            { "permissions", QJsonArray { "sales.sell", "sales.discount", "shifts.required", "made.up", "sales.bargain" } } },
        ownerToken);
    ASSERT_EQ(made.status, 201) << made.body.toStdString();
    const QJsonObject role = made.object();
    EXPECT_EQ(role.value(u"name").toString(), QStringLiteral("Senior cashier"));
    EXPECT_EQ(role.value(u"maxDiscountPercent").toString(), QStringLiteral("12.5"));
    // Unknown keys go, and a restriction without the permission it restricts goes too.
    EXPECT_EQ(role.value(u"permissions").toArray(), (QJsonArray { "sales.sell", "sales.discount", "sales.bargain" }));
    // A new role starts with zero members.
    EXPECT_EQ(role.value(u"memberCount").toInt(), 0);

    const QString id = role.value(u"id").toString();
    // Putting a person on the new role makes the next delete conflict with 409.
    addCashier(QStringLiteral("0241000003"), QStringLiteral("Senior cashier"));
    const Reply busy = call("DELETE", "/businesses/me/roles/" + id, {}, ownerToken);
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.message(), QStringLiteral("People on your team have this role. Give them another role first."));

    const QString cashierRole = roleId(ownerToken, QStringLiteral("Cashier"));
    const Reply renamePreset = call("PATCH", "/businesses/me/roles/" + cashierRole, { { "name", "Till" } }, ownerToken);
    EXPECT_EQ(renamePreset.status, 400);
    EXPECT_EQ(renamePreset.message(),
        QStringLiteral("A ready-made role keeps its name. Copy it to make one with another name."));
    // A preset's permissions and limit are the owner's to change; its limit can be cleared.
    const Reply limited = call("PATCH", "/businesses/me/roles/" + cashierRole,
        { { "name", "Cashier" }, { "maxDiscountPercent", "5" } }, ownerToken);
    // Sending the preset's unchanged name alongside the new limit is accepted, so only a different
    // name counts as a rename.
    ASSERT_EQ(limited.status, 200);
    EXPECT_EQ(limited.object().value(u"maxDiscountPercent").toString(), QStringLiteral("5"));
    // An explicit JSON null clears the limit, and the reply carries null rather than an empty
    // string.
    const Reply cleared
        = call("PATCH", "/businesses/me/roles/" + cashierRole, { { "maxDiscountPercent", QJsonValue::Null } }, ownerToken);
    EXPECT_TRUE(cleared.object().value(u"maxDiscountPercent").isNull());

    // Only one "vaz" person exists in this test, so the first search result is the one put on the
    // custom role.
    const QJsonObject kofi
        = cloud->client().get(QStringLiteral("/businesses/me/users?search=vaz"), ownerToken).object().value(u"items").toArray()[0].toObject();
    ASSERT_EQ(call("PATCH", "/businesses/me/users/" + kofi.value(u"id").toString(), { { "roleId", cashierRole } }, ownerToken).status, 200);
    // With its only member moved to Cashier, the role now deletes with 204.
    EXPECT_EQ(call("DELETE", "/businesses/me/roles/" + id, {}, ownerToken).status, 204);
    EXPECT_TRUE(roleId(ownerToken, QStringLiteral("Senior cashier")).isEmpty());

    const QStringList actions = activityActions(ownerToken);
    // Creating, changing and deleting roles and moving a member to a new role each leave their own
    // activity entry.
    for (const char* action : { "role.created", "role.changed", "role.deleted", "team.roleChanged" })
        EXPECT_TRUE(actions.contains(QString::fromLatin1(action))) << action;
}

// Runs every test in this suite once for each store from allBackends, naming each run with
// backendName.
INSTANTIATE_TEST_SUITE_P(Stores, TeamTest, allBackends(), backendName);

} // namespace
