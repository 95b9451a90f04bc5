// The Team screen's model: the form's messages, the role editor's dependencies, and the
// page against the real service on both stores (adding, removing and offline reading).

#include "ActiveBranch.h"
#include "CloudTestSupport.h"
#include "DevicePins.h"
#include "DeviceSessions.h"
#include "KeyValueStore.h"
#include "SecretStore.h"
#include "SyncedTill.h"
#include "TeamPage.h"
#include "Toasts.h"

using namespace vq;
using namespace vq::staff;
namespace cloudtest = vq::cloud::test;

namespace {

// ---- The rules, without the screen ----------------------------------------------------

struct PersonCase {
    // what labels the case; kind chooses the add or change rules; an empty string in expected
    // means that field has no error.
    const char* what;
    PersonFields fields;
    PersonFormKind kind;
    PersonErrors expected;
};

class PersonFormTest : public ::testing::TestWithParam<PersonCase> { };

TEST_P(PersonFormTest, EachFieldGetsItsSentence)
{
    const PersonCase& c = GetParam();
    // Each field's message is compared on its own, so a failure names the field that differs.
    const PersonErrors e = checkPerson(c.fields, c.kind);
    EXPECT_EQ(e.name, c.expected.name);
    EXPECT_EQ(e.phone, c.expected.phone);
    EXPECT_EQ(e.email, c.expected.email);
    EXPECT_EQ(e.password, c.expected.password);
}

// One message covers all malformed phone numbers: wrong length, a missing leading 0, or a country
// code.
const QString kTenDigits = QStringLiteral("Use a 10-digit number starting with 0, like 0244000000.");

// Fields are name, phone, email and password. An empty email passes. Seven characters is too short
// and ten is enough, so the minimum is 8. On Change, an empty phone and an empty password give no
// errors, but a password that is given must still meet the minimum.
INSTANTIATE_TEST_SUITE_P(Cases, PersonFormTest,
    ::testing::Values(PersonCase { "complete", { "Vaz Dureved", "0244000000", "", "counter-26" }, PersonFormKind::Add, {} },
        PersonCase { "empty", {}, PersonFormKind::Add,
            { "Enter their name.", "Enter their phone number.", "", "Enter a password, or press Generate." } },
        PersonCase { "nine digits", { "Ama", "024400000", "", "counter-26" }, PersonFormKind::Add, { "", kTenDigits, "", "" } },
        PersonCase { "ten digits without the 0", { "Ama", "2440000001", "", "counter-26" }, PersonFormKind::Add,
            { "", kTenDigits, "", "" } },
        PersonCase { "country code", { "Ama", "+233244000000", "", "counter-26" }, PersonFormKind::Add, { "", kTenDigits, "", "" } },
        PersonCase { "bad email", { "Ama", "0244000000", "ama@shop", "counter-26" }, PersonFormKind::Add,
            { "", "", "That email address does not look right.", "" } },
        PersonCase { "short password", { "Ama", "0244000000", "", "1234567" }, PersonFormKind::Add,
            { "", "", "", "Use at least 8 characters." } },
        PersonCase { "change keeping the password", { "Ama", "", "", "" }, PersonFormKind::Change, {} },
        PersonCase { "change with a short password", { "Ama", "", "", "abc" }, PersonFormKind::Change,
            { "", "", "", "Use at least 8 characters." } }),
    [](const auto& info) {
        // Same renaming as the derivation cases: spaces become '_'.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The role editor's "Highest discount", through the page model as the box sets it.
struct LimitCase {
    // Text as typed into the box, and whether it must be accepted.
    const char* typed;
    bool accepted;
};

class RoleLimitTest : public ::testing::TestWithParam<LimitCase> { };

TEST_P(RoleLimitTest, TheHighestDiscountIsAPercentageWithUpToTwoDecimals)
{
    // An empty StaffEnv is enough: the role editor's checks need no services.
    TeamPage page(StaffEnv {});
    page.openNewRole();
    // A name is set, so the limit is the only thing that can block saving.
    page.setRoleName(QStringLiteral("Supervisor"));
    page.setRoleLimit(QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(page.roleLimitError().isEmpty(), GetParam().accepted) << GetParam().typed;
    if (!GetParam().accepted) {
        EXPECT_EQ(page.roleLimitError(), QStringLiteral("A percentage from 0 to 100, or blank for no limit."));
    }
    // canSaveRole follows the limit error exactly.
    EXPECT_EQ(page.canSaveRole(), GetParam().accepted);
}

// Accepted values lie from 0 to 100 with at most two decimals, and blank means no limit. "12.345"
// fails on decimals, while "101" and "100.5" fail on range.
INSTANTIATE_TEST_SUITE_P(Cases, RoleLimitTest,
    ::testing::Values(LimitCase { "", true }, LimitCase { "12.5", true }, LimitCase { "5", true },
        LimitCase { "100", true }, LimitCase { "100.0", true }, LimitCase { "100.00", true },
        LimitCase { "101", false }, LimitCase { "12.345", false }, LimitCase { "-1", false },
        LimitCase { "ten", false }, LimitCase { "100.5", false }));

TEST(GeneratedPassword, TwelveUnmistakableCharactersThatDiffer)
{
    // Each character must come from kPasswordAlphabet, and two calls must differ, so the password
    // is not fixed.
    const QString a = generatePassword();
    EXPECT_EQ(a.size(), 12);
    for (const QChar ch : a)
        EXPECT_TRUE(kPasswordAlphabet.contains(ch)) << int(ch.unicode());
    EXPECT_NE(a, generatePassword());
}

TEST(RoleDraftTest, APermissionWaitsForTheOneItNeedsAndFallsWithIt)
{
    RoleDraft draft;
    // shifts.use is set before its prerequisite, so it stays off and blockedBy names the
    // permission it waits for.
    draft.set(QStringLiteral("shifts.use"), true);
    EXPECT_FALSE(draft.isOn(QStringLiteral("shifts.use")));
    EXPECT_EQ(draft.blockedBy(QStringLiteral("shifts.use")), QStringLiteral("Turn on \"Use the till (Checkout)\" first."));

    // sales.sell comes first in this order, so the permissions that build on it are accepted.
    for (const char* key : { "sales.sell", "shifts.use", "shifts.required", "sales.bargain", "sales.discount" })
        draft.set(QString::fromLatin1(key), true);
    // Five keys are set but the count is 4, because shifts.required is a restriction.
    EXPECT_EQ(draft.grantCount(), 4) << "the restriction is not counted as a grant";
    // Turning the till off takes everything that builds on it, two levels deep.
    draft.set(QStringLiteral("sales.sell"), false);
    // Only sales.discount remains, so it is the one set permission that does not depend on the
    // till permission.
    EXPECT_EQ(draft.permissions(), QStringList { QStringLiteral("sales.discount") });

    draft.setGroup(QStringLiteral("Reports"), true);
    // Switching a group on turns on every grant in it; the Reports group holds six.
    EXPECT_EQ(draft.groupOn(QStringLiteral("Reports")), 6);
    draft.setGroup(QStringLiteral("Selling"), true);
    EXPECT_FALSE(draft.isOn(QStringLiteral("shifts.required"))) << "All never switches on a restriction";
    // The summary reads as counted grants out of 24, the discount limit as a percentage, and the
    // number of people, with the singular "person" for 1.
    EXPECT_EQ(roleSummary(draft.permissions(), QStringLiteral("7.5"), 1),
        QStringLiteral("14 of 24 permissions · discounts up to 7.5% · 1 person"));
}

// ---- The page against the service ------------------------------------------------------

class TeamPageCloud : public cloudtest::CloudTest {
protected:
    void SetUp() override
    {
        // When the base fixture skips (no backend available), return before building anything that
        // needs the service.
        CloudTest::SetUp();
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
        owner = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
        // The till and its API client talk to the test service on whatever port it bound.
        base = QStringLiteral("http://127.0.0.1:%1").arg(cloud->port());
        till = std::make_unique<test::SyncedTill>(*Session::fromJson(cloud->login(owner)), base);
        secrets = std::make_unique<FileSecretStore>(dir.filePath(QStringLiteral("secrets.json")));
        // DeviceSessions keeps pointers to the till's database and the secret store, so both must
        // outlive it.
        sessions = std::make_unique<DeviceSessions>(&till->db(), secrets.get());
        storage = std::make_unique<KeyValueStore>(dir.filePath(QStringLiteral("device.ini")));
        // Toasts is parented to the till's owner object, so Qt deletes it with that object; the
        // fixture keeps only a raw pointer.
        toasts = new Toasts(&till->owner);
    }
    void TearDown() override
    {
        // Sessions go first because they point into the till's database, which is destroyed with
        // the till.
        sessions.reset();
        till.reset();
        CloudTest::TearDown();
    }

    StaffEnv env()
    {
        // Bundles the fixture's services for a page; branches stays unset unless a test adds it.
        StaffEnv e;
        e.database = &till->db();
        e.auth = till->auth;
        e.api = till->api;
        e.toasts = toasts;
        e.storage = storage.get();
        e.deviceSessions = sessions.get();
        return e;
    }
    static void settle(TeamPage& page)
    {
        // Waits up to 20 s until loading is over, at least the two stored roles are listed, and no
        // request is in flight. An ASSERT failure here ends only this helper, not the calling
        // test.
        ASSERT_TRUE(test::waitUntil([&] { return !page.loading() && page.roleRows().rows().size() >= 2 && !page.busy(); }, 20000));
    }
    static QStringList names(const TeamPage& page)
    {
        QStringList out;
        // One "name / role" string per member row, so tests compare the whole list in one go.
        for (const MemberRow& m : page.memberRows().rows())
            out << m.name + " / " + m.role;
        return out;
    }

    // Holds the secrets and settings files, which are deleted with the fixture.
    QTemporaryDir dir;
    QString shop;
    QString base;
    cloudtest::Person owner;
    std::unique_ptr<test::SyncedTill> till;
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<DeviceSessions> sessions;
    std::unique_ptr<KeyValueStore> storage;
    Toasts* toasts = nullptr;
};

TEST_P(TeamPageCloud, AddsAPersonThenRemovesThemFromTheServiceAndThisDevice)
{
    TeamPage page(env());
    settle(page);
    // The owner has no name, so the row falls back to "Person" followed by their phone number.
    EXPECT_EQ(names(page), QStringList { "Person 0241000001 / Owner" });

    page.openAdd();
    // A new person's form opens with the Cashier role picked.
    EXPECT_EQ(page.roleNameList().at(page.roleIndex()), QStringLiteral("Cashier"));
    page.submit();
    // Submitting an empty form sends nothing and marks the missing fields.
    EXPECT_EQ(page.phoneError(), QStringLiteral("Enter their phone number.")) << "sending an empty form marks its fields";
    page.setName(QStringLiteral("Vaz Dureved"));
    page.setPhone(QStringLiteral("0244000000"));
    page.generate();
    // The generated password is kept so the new person can sign in with it below.
    const QString password = page.password();
    // indexOf returns a size type, while the page takes an int index.
    page.setRoleIndex(int(page.roleNameList().indexOf(QStringLiteral("Manager"))));
    ASSERT_TRUE(page.canSubmit());
    page.submit();
    // Success shows as the form closing and a second member appearing.
    ASSERT_TRUE(test::waitUntil([&] { return !page.formOpen() && page.memberRows().rows().size() == 2; }, 20000));
    EXPECT_EQ(names(page), (QStringList { "Person 0241000001 / Owner", "Vaz Dureved / Manager" }));

    // Vaz signs in on this till, so the device keeps their session.
    const cloudtest::Reply vazLogin = cloud->client().post(
        QStringLiteral("/auth/login"), { { "identifier", "0244000000" }, { "password", password } });
    ASSERT_EQ(vazLogin.status, 200);
    const auto vaz = Session::fromJson(vazLogin.object());
    // Giving this device a session and a PIN for the new person lets the test see removal clear
    // both.
    sessions->remember(*vaz);
    DevicePins pins(&till->db());
    ASSERT_TRUE(pins.setPinNow(vaz->userId(), shop, QStringLiteral("1234")));

    // Row 1 is the person just added; the owner stays at row 0.
    page.askRemove(1);
    EXPECT_EQ(page.removeQuestion(), QStringLiteral("Remove \"Vaz Dureved\"?"));
    page.confirmRemove();
    ASSERT_TRUE(test::waitUntil([&] { return page.memberRows().rows().size() == 1 && !page.busy(); }, 20000));
    EXPECT_FALSE(sessions->get(vaz->userId()).has_value());
    EXPECT_FALSE(pins.hasPin(vaz->userId())) << "a removed person cannot sign in offline with their PIN";
    // The local user record is kept and marked with a removedAt time rather than deleted.
    const auto kept = till->db().forBusiness(shop).get(Table::Users, vaz->userId());
    ASSERT_TRUE(kept.has_value()) << "their name stays for history and reports";
    EXPECT_TRUE(kept->value(u"removedAt").isString());

    // A page opened afterwards does not show them from the device's copy either.
    TeamPage again(env());
    settle(again);
    EXPECT_EQ(names(again), QStringList { "Person 0241000001 / Owner" });
}

TEST_P(TeamPageCloud, OfflineShowsTheDevicesPeopleAndTheStoredRoles)
{
    {
        // An online page loads first so the device stores the roles; it is destroyed before the
        // offline page opens.
        TeamPage online(env());
        settle(online);
    }
    // The service goes away: a client pointed at a closed port stands in for no network.
    test::SyncedTill offline(*till->auth->session(), QStringLiteral("http://127.0.0.1:9"));
    // Only the API and auth are swapped; the database, storage and sessions are the same, so the
    // offline page reads what the online one stored.
    StaffEnv e = env();
    e.api = offline.api;
    e.auth = offline.auth;
    TeamPage page(e);
    ASSERT_TRUE(test::waitUntil([&] { return page.rolesOffline() && !page.loading(); }, 20000));
    EXPECT_EQ(names(page), QStringList { "Person 0241000001 / Owner" });
    EXPECT_EQ(page.roleRows().rows().size(), 2);
    EXPECT_EQ(page.roleRows().rows().at(0).summary, QStringLiteral("5 of 24 permissions · 0 people"));
    // Being offline sets rolesOffline but puts no error message in the list.
    EXPECT_TRUE(page.listMessage().isEmpty());
}

TEST_P(TeamPageCloud, APersonIsHeldToTheBranchPickedForThem)
{
    const QString ownerToken = cloud->login(owner).value(u"accessToken").toString();
    // A second branch is made through the service with the owner's token; 201 means it was
    // created.
    const cloudtest::Reply made = cloud->client().post(QStringLiteral("/branches"), { { "name", "Kejetia" } }, ownerToken);
    ASSERT_EQ(made.status, 201) << made.body.toStdString();
    const QString kejetia = made.object().value(u"id").toString();

    catalogue::ActiveBranch branches(till->auth, &till->db(), storage.get());
    branches.setApi(till->api);
    branches.load();
    // The page offers a branch choice only once the branch list knows more than one branch.
    ASSERT_TRUE(test::waitUntil([&] { return branches.severalBranches(); }, 20000));
    StaffEnv e = env();
    e.branches = &branches;
    TeamPage page(e);
    settle(page);

    page.openAdd();
    ASSERT_TRUE(page.showBranch());
    ASSERT_EQ(page.branchNames().size(), 2);
    const int mainIndex = page.branchIndex();
    // The preselected index is the default branch, kept as mainIndex for the checks below.
    EXPECT_NE(page.branchNames().at(mainIndex), QStringLiteral("Kejetia")) << "the default branch comes preselected";
    page.setName(QStringLiteral("Esi Kumi"));
    page.setPhone(QStringLiteral("0244000010"));
    page.generate();
    page.setBranchIndex(int(page.branchNames().indexOf(QStringLiteral("Kejetia"))));
    page.submit();
    ASSERT_TRUE(test::waitUntil([&] { return !page.formOpen() && page.memberRows().rows().size() == 2; }, 20000));
    const MemberRow esi = page.memberRows().rows().at(1);
    // The branch chosen in the form is stored as branchId on the person's record and shown by name
    // in their row.
    EXPECT_EQ(esi.record.value(u"branchId").toString(), kejetia);
    EXPECT_EQ(esi.branch, QStringLiteral("Kejetia"));
    EXPECT_EQ(page.memberRows().rows().at(0).branch, page.branchNames().at(mainIndex))
        << "the owner reads the default branch";

    // Changing them opens on their branch; the owner has no branch to pick.
    page.openChange(1);
    // Opening the change form picks the person's current branch, not the default.
    EXPECT_EQ(page.branchNames().at(page.branchIndex()), QStringLiteral("Kejetia"));
    page.setBranchIndex(mainIndex);
    page.submit();
    ASSERT_TRUE(test::waitUntil([&] { return !page.formOpen() && !page.busy(); }, 20000));
    // The row's branch is checked in a wait of its own rather than once after the form closes.
    ASSERT_TRUE(test::waitUntil([&] { return page.memberRows().rows().at(1).branch == page.branchNames().at(mainIndex); }, 20000));
    page.openChange(0);
    // The owner's change form has no branch picker.
    EXPECT_FALSE(page.showBranch());
}

// Every case runs once per backend, named by backendName.
INSTANTIATE_TEST_SUITE_P(Stores, TeamPageCloud, cloudtest::allBackends(), cloudtest::backendName);

} // namespace
