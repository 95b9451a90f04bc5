// Business settings from two devices of one shop against the real service, on SQLite and
// PostgreSQL. A change that waited offline reaches the service after a newer one from
// the other device: the newer is kept whatever either device's clock says, and the late
// device says so and reads the business again instead of reporting "saved".

#include "AuthStore.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "PendingSettings.h"
#include "SyncTestSupport.h"
#include "Toasts.h"

#include <QNetworkAccessManager>
#include <QTimeZone>

using namespace vq;
namespace cloudtest = vq::cloud::test;
using vq::test::DeviceDb;
using vq::test::waitUntil;

namespace {

// One device: its own database, session and clock, which may be hours wrong.
struct Device {
    Device(const QJsonObject& login, const QString& base, qint64 skewMs, std::function<qint64()> serverNow)
        : skew(skewMs)
        , serviceNow(std::move(serverNow))
    {
        auth = new AuthStore(&owner);
        toasts = new Toasts(&owner);
        auto session = Session::fromJson(login);
        EXPECT_TRUE(session.has_value());
        if (session)
            auth->sessionRestored(*session);
        QObject::connect(auth, &AuthStore::businessRefreshWanted, &owner, [this] { ++refreshes; });
        connect(base);
    }
    ~Device() { network.clearConnectionCache(); }

    // Points the device at an address: the service, or nothing at all (offline).
    void connect(const QString& base)
    {
        api = new CloudApi(&network, auth, base, &owner);
        settings = std::make_unique<sync::PendingSettings>(&db.db(), api, auth, toasts);
        settings->setClock([this] { return QDateTime::fromMSecsSinceEpoch(serviceNow() + skew, QTimeZone::utc()); });
    }

    sync::SaveAnswer saveVat(const QString& rate)
    {
        std::optional<sync::SaveAnswer> answer;
        const QJsonObject change { { "enabled", true },
            { "components",
                QJsonArray { QJsonObject { { "name", "VAT" }, { "rate", rate }, { "basis", "on_base" }, { "enabled", true } } } } };
        settings->save(sync::SettingsGroup::Tax, change, [&](sync::SaveAnswer a, const QString&) { answer = a; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(sync::SaveAnswer::Refused);
    }

    void flush()
    {
        bool done = false;
        settings->flush([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    QObject owner;
    QNetworkAccessManager network;
    DeviceDb db;
    AuthStore* auth = nullptr;
    Toasts* toasts = nullptr;
    CloudApi* api = nullptr;
    std::unique_ptr<sync::PendingSettings> settings;
    qint64 skew;
    std::function<qint64()> serviceNow;
    int refreshes = 0;
};

class SettingsFromTwoDevices : public cloudtest::CloudTest {
protected:
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(cloud->port()); }
    QString vatOnService(const QString& token)
    {
        const QJsonObject business = cloud->client().get(QStringLiteral("/businesses/me"), token).object();
        return business.value("tax").toObject().value("components").toArray().first().toObject().value("rate").toString();
    }
};

} // namespace

TEST_P(SettingsFromTwoDevices, TheNewerChangeIsKeptWhateverTheDeviceClocksSay)
{
    const struct {
        const char* name;
        qint64 skewMs; // the late device's clock against the service's
        bool queuedFirst; // the queued change was made before the other device's save
    } cases[] = {
        { "older queued change, clock two hours fast", 2 * 3600 * 1000, true },
        { "older queued change, clock three hours slow", -3 * 3600 * 1000, true },
        { "newer queued change, clock two hours fast", 2 * 3600 * 1000, false },
        { "newer queued change, clock a day slow", -24 * 3600 * 1000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
        const auto owner = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("02410000%1").arg(&c - cases, 2, 10, QChar('0')));
        const QJsonObject login = cloud->login(owner);
        const auto serverNow = [this] { return cloud->now(); };
        Device late(login, QStringLiteral("http://127.0.0.1:1"), c.skewMs, serverNow);
        Device other(login, base(), 0, serverNow);

        if (c.queuedFirst) {
            ASSERT_EQ(late.saveVat("12.5"), sync::SaveAnswer::Queued);
            cloud->advance(10 * 60 * 1000);
            ASSERT_EQ(other.saveVat("15"), sync::SaveAnswer::Saved);
        } else {
            ASSERT_EQ(other.saveVat("15"), sync::SaveAnswer::Saved);
            cloud->advance(10 * 60 * 1000);
            ASSERT_EQ(late.saveVat("12.5"), sync::SaveAnswer::Queued);
        }
        cloud->advance(10 * 60 * 1000);
        late.connect(base());
        late.flush();

        // The service's clock moved on past the first sign-in's access time; read as a new one.
        const QString reader = cloud->login(owner).value("accessToken").toString();
        EXPECT_FALSE(late.settings->get(shop).has_value()) << "a sent or refused change no longer waits";
        EXPECT_EQ(late.refreshes, 1) << "the business is read again either way";
        if (c.queuedFirst) {
            EXPECT_EQ(vatOnService(reader), QStringLiteral("15"));
            ASSERT_EQ(late.toasts->toasts().size(), 1);
            EXPECT_EQ(late.toasts->toasts().first().type, QStringLiteral("error"));
            EXPECT_EQ(late.toasts->toasts().first().text,
                QStringLiteral("A newer change made on another device was kept. Your settings now show it."));
        } else {
            EXPECT_EQ(vatOnService(reader), QStringLiteral("12.5"));
            EXPECT_TRUE(late.toasts->toasts().isEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, SettingsFromTwoDevices, cloudtest::allBackends(), cloudtest::backendName);
