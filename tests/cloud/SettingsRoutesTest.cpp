// The owner's business settings, the person's own account and the activity log over
// HTTP, on both stores: refusals in the owner's words, the newer of two settings changes
// kept whatever a device's clock says, and the log's filters.

#include "CloudTestSupport.h"

#include "Access.h"

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Turns a body into compact JSON bytes, because the PATCH helper hands raw bytes to the client's
// generic send.
QByteArray jsonBytes(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Builds one tax component that is always switched on. The rate is a QJsonValue so cases can pass
// a number, a numeric string or text that is no number at all, such as "lots".
QJsonObject taxRow(const QString& name, const QJsonValue& rate, const char* basis = "on_base")
{
    return { { "name", name }, { "rate", rate }, { "basis", basis }, { "enabled", true } };
}

// Fixture with one business, its owner, a second person holding the cashier role under the name
// "manager", and the owner's access token.
class SettingsTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // When the base setup skipped this store, nothing is created and the test body is not run.
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
        owner = cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001"));
        // The "manager" holds the cashier role, so the 403 checks below are about a non-owner role
        // rather than a manager rank.
        manager = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000002"), QStringLiteral("manager"));
        // Only the owner signs in here; a test that needs another person's token signs them in
        // itself.
        ownerToken = cloud->login(owner).value(u"accessToken").toString();
    }

    Reply patch(const QString& path, const QJsonObject& body, const QString& token)
    {
        // PATCH goes through the generic send because the client shows helpers only for get and
        // post.
        return cloud->client().send("PATCH", path, jsonBytes(body), token);
    }
    // Always reads the business with the owner's token, so the checks see what is stored whoever
    // made the change.
    QJsonObject business() { return cloud->client().get(QStringLiteral("/businesses/me"), ownerToken).object(); }
    // Times are taken from the service's test clock, not the wall clock: at(-3600000) is one hour
    // before the service's now, written as ISO text.
    QString at(qint64 msFromServerNow) const
    {
        return isoTime(cloud->now() + msFromServerNow);
    }

    QString shop;
    Person owner;
    Person manager;
    QString ownerToken;
};

TEST_P(SettingsTest, ProfileThemeAndTaxAreKeptAndOnlyTheOwnerChangesThem)
{
    // The name is sent with spaces at both ends; the read-back below expects them trimmed.
    ASSERT_EQ(patch(QStringLiteral("/businesses/me"),
                  { { "name", " Adom Provisions Ltd " }, { "address", "Kejetia, Kumasi" }, { "phone", "0322000000" },
                      { "allowBargaining", true }, { "allowDiscounts", false } },
                  ownerToken)
                  .status,
        200);
    ASSERT_EQ(patch(QStringLiteral("/businesses/me/theme"), { { "themeId", "ocean" }, { "typography", "inter" } }, ownerToken)
                  .status,
        200);
    // Mixed inputs on purpose: NHIL's rate is the number 2.5 and VAT's is the string "15", the TIN
    // and the VAT name are padded with spaces, and the VAT registration number is empty.
    const Reply tax = patch(QStringLiteral("/businesses/me/tax"),
        { { "enabled", true }, { "scheme", "standard" }, { "tin", " C0001234567 " }, { "vatRegistrationNumber", "" },
            { "components", QJsonArray { taxRow("NHIL", 2.5), taxRow(" VAT ", "15", "on_base_plus_levies") } } },
        ownerToken);
    ASSERT_EQ(tax.status, 200) << tax.body.toStdString();

    const QJsonObject b = business();
    EXPECT_EQ(b.value(u"name").toString(), QStringLiteral("Adom Provisions Ltd"));
    EXPECT_EQ(b.value(u"address").toString(), QStringLiteral("Kejetia, Kumasi"));
    EXPECT_EQ(b.value(u"allowBargaining"), QJsonValue(true));
    EXPECT_EQ(b.value(u"allowDiscounts"), QJsonValue(false));
    EXPECT_EQ(b.value(u"themeId").toString(), QStringLiteral("ocean"));
    EXPECT_EQ(b.value(u"typography").toString(), QStringLiteral("inter"));
    const QJsonObject t = b.value(u"tax").toObject();
    EXPECT_EQ(t.value(u"enabled"), QJsonValue(true));
    const QJsonArray rows = t.value(u"components").toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toObject().value(u"name").toString(), QStringLiteral("VAT"));
    // Row order in the request gives sortOrder, so the second row gets 1.
    EXPECT_EQ(rows[1].toObject().value(u"sortOrder").toInt(), 1);
    EXPECT_FALSE(rows[0].toObject().value(u"id").toString().isEmpty());
    EXPECT_EQ(b.value(u"taxIdentity").toObject().value(u"tin").toString(), QStringLiteral("C0001234567"));
    // An empty registration number comes back as null, not as an empty string.
    EXPECT_TRUE(b.value(u"taxIdentity").toObject().value(u"vatRegistrationNumber").isNull());

    const QString managerToken = cloud->login(manager).value(u"accessToken").toString();
    // The same body goes to all three routes, so each route must refuse a non-owner with 403
    // whether or not the body fits that route.
    for (const char* path : { "/businesses/me", "/businesses/me/theme", "/businesses/me/tax" })
        EXPECT_EQ(patch(QString::fromLatin1(path), { { "themeId", "violet" } }, managerToken).status, 403) << path;
}

TEST_P(SettingsTest, BadSettingsAreRefusedWithTheirSentenceAndChangeNothing)
{
    // Thirteen rows, one more than the twelve allowed by the expected sentence.
    QJsonArray thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.append(taxRow(QStringLiteral("Levy %1").arg(i), "1"));
    const struct {
        const char* what;
        const char* path;
        QJsonObject body;
        const char* sentence;
    } cases[] = {
        { "a 13th tax", "/businesses/me/tax", { { "components", thirteen } }, "12 is the most you can have." },
        { "a rate over 100", "/businesses/me/tax", { { "components", QJsonArray { taxRow("VAT", "100.5") } } },
            "Each tax rate must be a number from 0 to 100." },
        { "a negative rate", "/businesses/me/tax", { { "components", QJsonArray { taxRow("VAT", -1) } } },
            "Each tax rate must be a number from 0 to 100." },
        { "a rate that is no number", "/businesses/me/tax", { { "components", QJsonArray { taxRow("VAT", "lots") } } },
            "Each tax rate must be a number from 0 to 100." },
        { "an unknown palette", "/businesses/me/theme", { { "themeId", "neon" } }, "Pick one of the listed palettes." },
        { "an unknown typography", "/businesses/me/theme", { { "typography", "comic" } },
            "Pick one of the listed typographies." },
        { "an empty name", "/businesses/me", { { "name", "  " } }, "Enter the business name." },
        { "a switch that is text", "/businesses/me", { { "allowSets", "yes" } },
            "The switch \"allowSets\" must be on or off." },
    };
    // The business is read once before all the bad requests and once after; apart from updatedAt
    // the two must match, so any partial write by a refused request would show.
    const QJsonObject before = business();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = patch(QString::fromLatin1(c.path), c.body, ownerToken);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.message(), QString::fromUtf8(c.sentence));
    }
    QJsonObject after = business();
    // updatedAt is left out of both sides, so only the settings themselves are compared.
    after.remove(QStringLiteral("updatedAt"));
    QJsonObject expected = before;
    expected.remove(QStringLiteral("updatedAt"));
    EXPECT_EQ(after, expected);
}

// A change queued on an offline till arrives after a newer one from another device: the
// newer stays. The till's clock runs an hour slow, which must not make its fresh change
// look old, nor its old change look fresh.
TEST_P(SettingsTest, TheNewerChangeIsKeptWhateverTheDevicesClockSays)
{
    constexpr qint64 kHour = 3600 * 1000;
    // The till's clock runs one hour behind the service's, so every time the till sends is shifted
    // back by this amount.
    const qint64 slow = -kHour;
    // Made offline ten minutes ago by the slow till...
    const QString queuedAt = at(slow - 10 * 60 * 1000);
    // ...then the office computer changes the theme now...
    ASSERT_EQ(patch(QStringLiteral("/businesses/me/theme"),
                  { { "themeId", "teal" }, { "changedAt", at(0) }, { "sentAt", at(0) } }, ownerToken)
                  .status,
        200);
    // ...and the till comes back online and sends its older change.
    const Reply late = patch(QStringLiteral("/businesses/me/theme"),
        { { "themeId", "crimson" }, { "changedAt", queuedAt }, { "sentAt", at(slow) } }, ownerToken);
    // The till stamped its change ten minutes before it sent it. With sentAt as the reference, the
    // change maps to ten minutes before the service's now, which is older than the office change,
    // so the request is refused with 409.
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.object().value(u"code").toString(), QStringLiteral("settings_outdated"));
    EXPECT_EQ(business().value(u"themeId").toString(), QStringLiteral("teal"));

    // A change made just now on the slow till is the newest, though its clock says an hour ago.
    cloud->advance(1000);
    // The clock moves one second first, so this change is later than the office one. changedAt
    // equals sentAt, so the hour's offset cancels and the change counts as made now, though its
    // stamp reads an hour ago.
    ASSERT_EQ(patch(QStringLiteral("/businesses/me/theme"),
                  { { "themeId", "sage" }, { "changedAt", at(slow) }, { "sentAt", at(slow) } }, ownerToken)
                  .status,
        200);
    EXPECT_EQ(business().value(u"themeId").toString(), QStringLiteral("sage"));
    // Groups are kept apart: an old tax change still lands when no newer tax change exists.
    EXPECT_EQ(patch(QStringLiteral("/businesses/me/tax"),
                  { { "enabled", true }, { "changedAt", queuedAt }, { "sentAt", at(slow) } }, ownerToken)
                  .status,
        200);
}

TEST_P(SettingsTest, AccountNameAndPasswordChangeEndsOtherSessions)
{
    // A second session for the owner; its refresh token must stop working once the password
    // changes.
    const QJsonObject elsewhere = cloud->login(owner);
    // This client carries no token, as refresh and login need none.
    auto client = cloud->client();
    const Reply wrong = patch(QStringLiteral("/users/me"),
        { { "name", "Akosua" }, { "currentPassword", "not-it-at-all" }, { "newPassword", "fresh-password" } }, ownerToken);
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.message(), QStringLiteral("Your current password is not right."));
    // The current password is right, but a new password of five characters is refused for its
    // length.
    const Reply shortOne = patch(QStringLiteral("/users/me"),
        { { "currentPassword", owner.password }, { "newPassword", "short" } }, ownerToken);
    EXPECT_EQ(shortOne.message(), QStringLiteral("Use at least 8 characters."));

    const Reply ok = patch(QStringLiteral("/users/me"),
        { { "name", " Akosua Mensah " }, { "currentPassword", owner.password }, { "newPassword", "fresh-password" } },
        ownerToken);
    ASSERT_EQ(ok.status, 200) << ok.body.toStdString();
    EXPECT_EQ(ok.object().value(u"name").toString(), QStringLiteral("Akosua Mensah"));
    // The other session's refresh token is refused after the change, so changing the password
    // ended it.
    EXPECT_EQ(client.post(QStringLiteral("/auth/refresh"), { { "refreshToken", elsewhere.value(u"refreshToken") } }).status, 401);
    EXPECT_EQ(client.post(QStringLiteral("/auth/login"), { { "identifier", "0241000001" }, { "password", "fresh-password" } })
                  .status,
        200);
    EXPECT_EQ(client.post(QStringLiteral("/auth/login"), { { "identifier", "0241000001" }, { "password", owner.password } })
                  .status,
        401);
}

TEST_P(SettingsTest, ActivityLogFiltersByWhoWhatWhenAndFlag)
{
    {
        // Entries are written straight into activity_log, so the test chooses their times, actors
        // and flags. The connection is held only inside this block.
        auto c = cloud->context().db().acquire();
        const struct {
            const char* action;
            const char* summary;
            QString actor;
            bool flagged;
            qint64 daysAgo;
        } entries[] = {
            { "sale.voided", "Voided INV-00AB12 (₵45.00): wrong item", manager.user.id, false, 0 },
            { "sale.completed", "Sold INV-00AB13 outside the till role", manager.user.id, true, 0 },
            { "sale.voided", "Voided INV-00AB01 (₵10.00): customer left", manager.user.id, false, 400 },
        };
        // created_at is the service clock minus daysAgo days; 400 days back puts the third entry
        // outside range=month.
        for (const auto& e : entries)
            c->exec(QStringLiteral("INSERT INTO activity_log (id, business_id, actor_id, action, summary, flagged, created_at)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                { newId(), shop, e.actor, e.action, QString::fromUtf8(e.summary), e.flagged,
                    isoTime(cloud->now() - e.daysAgo * 24 * 3600 * 1000) });
    }
    // The clock moves on one second, so the role creation is logged after the inserted rows and
    // becomes the newest entry.
    cloud->advance(1000);
    // Creating a role is logged as the owner's action, which makes a fourth entry.
    const Reply role = cloud->client().post(QStringLiteral("/businesses/me/roles"), { { "name", "Stock keeper" } }, ownerToken);
    ASSERT_EQ(role.status, 201);
    auto count = [&](const QString& query) {
        const Reply r = cloud->client().get(QStringLiteral("/businesses/me/activity?") + query, ownerToken);
        EXPECT_EQ(r.status, 200) << query.toStdString() << r.body.toStdString();
        return r.object().value(u"total").toInt();
    };
    // With range=month the 400-day-old entry drops out: two of today's inserted rows plus the role
    // entry make 3.
    EXPECT_EQ(count(QStringLiteral("range=month")), 3);
    // With no query all four entries count, so no range filter applies by default.
    EXPECT_EQ(count(QString()), 4);
    // Of the two voids, only today's falls within the month, so the count is 1.
    EXPECT_EQ(count(QStringLiteral("range=month&action=sale.voided")), 1);
    EXPECT_EQ(count(QStringLiteral("range=month&flaggedOnly=true")), 1);
    // Without a range, the owner has only the role entry (1), and the manager has all three
    // inserted rows (3).
    EXPECT_EQ(count(QStringLiteral("actorId=") + owner.user.id), 1);
    EXPECT_EQ(count(QStringLiteral("actorId=") + manager.user.id), 3);

    // With one item per page, the first item is the newest entry, which is the owner's role
    // creation.
    const QJsonObject page
        = cloud->client().get(QStringLiteral("/businesses/me/activity?range=month&pageSize=1"), ownerToken).object();
    const QJsonObject newest = page.value(u"items").toArray()[0].toObject();
    EXPECT_EQ(newest.value(u"actorName").toString(), owner.user.name);
    EXPECT_EQ(newest.value(u"action").toString(), QStringLiteral("role.created"));
    // Items leave out the business id.
    EXPECT_FALSE(newest.contains(u"businessId"));

    // A custom range given only a from date is refused with 400.
    EXPECT_EQ(cloud->client().get(QStringLiteral("/businesses/me/activity?range=custom&from=2026-01-05"), ownerToken).status, 400);
}

INSTANTIATE_TEST_SUITE_P(Stores, SettingsTest, allBackends(), backendName);

} // namespace
