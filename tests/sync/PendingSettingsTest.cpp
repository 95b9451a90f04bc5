// Business settings saved while the service is away, against a scripted service that
// answers each PATCH with the status a test asks for.

#include "AuthStore.h"
#include "CloudApi.h"
#include "PendingSettings.h"
#include "SyncTestSupport.h"
#include "TestCloud.h"
#include "Toasts.h"

#include <QNetworkAccessManager>

#include <atomic>

using namespace vq;
using vq::test::DeviceDb;
using vq::test::waitUntil;

namespace {

// Fixture with a scripted service and a signed-in owner of business b1 whose theme is "default".
class SettingsWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* path : { "/businesses/me", "/businesses/me/theme", "/businesses/me/tax" })
            cloud.server().Patch(path, [this, path](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard lock(mutex);
                sent.push_back(path);
                const int status = statusFor.value(QString::fromLatin1(path), 200);
                test::TestCloud::json(response, status,
                    status >= 400 ? QJsonObject { { "message", "The service said no" } } : QJsonObject {});
            });
        auth = new AuthStore(&owner);
        Session s;
        s.accessToken = QStringLiteral("token");
        s.refreshToken = QStringLiteral("refresh");
        s.user = { { "id", "u1" }, { "businessId", "b1" }, { "name", "Esi" }, { "role", "owner" } };
        s.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "cloud" }, { "themeId", "default" } };
        auth->sessionRestored(s);
        // refreshes counts requests for a fresh copy of the business, which the flush cases
        // compare.
        QObject::connect(auth, &AuthStore::businessRefreshWanted, &owner, [this] { ++refreshes; });
        toasts = new Toasts(&owner);
        // Starts with no CloudApi; each test calls useService to choose where calls go.
        settings = std::make_unique<sync::PendingSettings>(&device.db(), nullptr, auth, toasts);
    }
    void TearDown() override { network.clearConnectionCache(); }

    void useService(const QString& base)
    {
        // Replaces the earlier PendingSettings with one that uses this api, which owner keeps
        // alive.
        api = new CloudApi(&network, auth, base, &owner);
        settings = std::make_unique<sync::PendingSettings>(&device.db(), api, auth, toasts);
    }

    // Saves one group and waits for its callback. If the wait fails, the test is already marked
    // failed, and Saved with no message is returned so the caller can go on.
    std::pair<sync::SaveAnswer, QString> save(sync::SettingsGroup group, const QJsonObject& change)
    {
        std::optional<std::pair<sync::SaveAnswer, QString>> answer;
        settings->save(group, change, [&](sync::SaveAnswer a, const QString& message) { answer = { a, message }; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::pair { sync::SaveAnswer::Saved, QString() });
    }

    // Reads the theme the signed-in session shows now.
    QString themeShown() const { return auth->session()->business.value("themeId").toString(); }

    QObject owner;
    QNetworkAccessManager network;
    test::TestCloud cloud;
    DeviceDb device;
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    Toasts* toasts = nullptr;
    std::unique_ptr<sync::PendingSettings> settings;
    std::mutex mutex;
    QHash<QString, int> statusFor;
    std::vector<std::string> sent;
    int refreshes = 0;
};

struct SaveCase {
    const char* name;
    int status; // 0: the service is not there at all
    sync::SaveAnswer answer;
    bool stored;
    const char* themeAfter;
    const char* message;
};

class SavingSettings : public SettingsWorld, public ::testing::WithParamInterface<SaveCase> { };

} // namespace

TEST_P(SavingSettings, QueuesOnlyWhatMayStillGoThrough)
{
    const SaveCase& c = GetParam();
    if (c.status == 0) {
        // Nothing listens on loopback port 1, so the call fails without any answer.
        useService(QStringLiteral("http://127.0.0.1:1"));
    } else {
        statusFor.insert("/businesses/me/theme", c.status);
        useService(cloud.base());
    }
    const auto [answer, message] = save(sync::SettingsGroup::Theme, QJsonObject { { "themeId", "kente" } });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(message, QString::fromUtf8(c.message));
    EXPECT_EQ(settings->get("b1").has_value(), c.stored);
    if (c.stored) {
        EXPECT_EQ(settings->get("b1")->value("theme").toObject().value("themeId").toString(), "kente");
    }
    EXPECT_EQ(themeShown(), QString::fromUtf8(c.themeAfter));
}

// A 200, a call with no answer and a 5xx all show the new theme; only the last two keep the change
// waiting. A 4xx keeps nothing, puts the theme back to "default" and passes the service's message
// on.
INSTANTIATE_TEST_SUITE_P(Cases, SavingSettings,
    ::testing::Values(SaveCase { "saved", 200, sync::SaveAnswer::Saved, false, "kente", "" },
        SaveCase { "no_answer", 0, sync::SaveAnswer::Queued, true, "kente", "" },
        SaveCase { "service_failed", 503, sync::SaveAnswer::Queued, true, "kente", "" },
        SaveCase { "refused", 400, sync::SaveAnswer::Refused, false, "default", "The service said no" },
        SaveCase { "not_allowed", 403, sync::SaveAnswer::Refused, false, "default", "The service said no" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWorld, AQueuedGroupReplacesOnlyItsOwnEarlierChange)
{
    useService(QStringLiteral("http://127.0.0.1:1"));
    // With no service, every save is queued. The second Profile save replaces the first, Theme
    // sits beside it, and Tax, never saved, has no key.
    save(sync::SettingsGroup::Profile, QJsonObject { { "name", "Adom 1" } });
    save(sync::SettingsGroup::Theme, QJsonObject { { "themeId", "kente" } });
    save(sync::SettingsGroup::Profile, QJsonObject { { "name", "Adom 2" } });
    const QJsonObject record = *settings->get("b1");
    EXPECT_EQ(record.value("profile").toObject().value("name").toString(), "Adom 2");
    EXPECT_EQ(record.value("theme").toObject().value("themeId").toString(), "kente");
    EXPECT_FALSE(record.contains("tax"));
    EXPECT_FALSE(record.value("updatedAt").toString().isEmpty());
}

struct FlushCase {
    const char* name;
    int profile, theme, tax; // the service's answers
    std::vector<std::string> expectedSent;
    QStringList left; // groups still waiting
    int errorToasts;
    int refreshes;
};

class FlushingSettings : public SettingsWorld, public ::testing::WithParamInterface<FlushCase> { };

TEST_P(FlushingSettings, SendsInOrderStopsOnlyWhenTheServiceIsAway)
{
    const FlushCase& c = GetParam();
    // One record holds all three groups waiting for b1.
    device.put(Table::PendingSettings, vq::test::jsonOf(R"({"businessId":"b1","profile":{"name":"Adom"},
        "theme":{"themeId":"kente"},"tax":{"enabled":true},"updatedAt":"2026-12-13T10:00:00.000Z"})"));
    statusFor.insert("/businesses/me", c.profile);
    statusFor.insert("/businesses/me/theme", c.theme);
    statusFor.insert("/businesses/me/tax", c.tax);
    useService(cloud.base());
    bool done = false;
    settings->flush([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(sent, c.expectedSent);
    QStringList left;
    if (const auto record = settings->get("b1"))
        for (const char* group : { "profile", "theme", "tax" })
            if (record->contains(QLatin1String(group)))
                left.append(QString::fromLatin1(group));
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(toasts->toasts().size(), c.errorToasts);
    EXPECT_EQ(refreshes, c.refreshes);
}

// Groups go in the order profile, theme, tax. A 5xx stops the flush and keeps that group and those
// after it. A 4xx drops its group with one error toast, and the flush goes on. In these cases the
// business is refreshed once when some group was accepted, and not at all when the first call met
// a 5xx.
INSTANTIATE_TEST_SUITE_P(Cases, FlushingSettings,
    ::testing::Values(
        FlushCase { "all_sent", 200, 200, 200, { "/businesses/me", "/businesses/me/theme", "/businesses/me/tax" }, {}, 0, 1 },
        FlushCase { "service_away_at_theme", 200, 502, 200, { "/businesses/me", "/businesses/me/theme" },
            { "theme", "tax" }, 0, 1 },
        FlushCase { "tax_refused_is_dropped", 200, 200, 403,
            { "/businesses/me", "/businesses/me/theme", "/businesses/me/tax" }, {}, 1, 1 },
        // One refused group no longer blocks the others for ever.
        FlushCase { "profile_refused_others_still_go", 400, 200, 200,
            { "/businesses/me", "/businesses/me/theme", "/businesses/me/tax" }, {}, 1, 1 },
        FlushCase { "first_group_away_nothing_noted", 500, 200, 200, { "/businesses/me" },
            { "profile", "theme", "tax" }, 0, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWorld, WithoutABusinessTheAnswerIsQueuedAndNothingStored)
{
    // With no business signed in, a save answers Queued, yet it stores nothing and makes no call.
    auth->loggedOut();
    useService(cloud.base());
    const auto [answer, message] = save(sync::SettingsGroup::Tax, QJsonObject { { "enabled", false } });
    EXPECT_EQ(answer, sync::SaveAnswer::Queued);
    EXPECT_EQ(device.db().reader().count(Table::PendingSettings), 0);
    EXPECT_TRUE(sent.empty());
}
