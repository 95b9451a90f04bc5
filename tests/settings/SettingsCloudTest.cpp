// The settings tabs end to end against the real service on both stores: what the owner
// saves on each tab is what the service keeps, and a new password signs this device in
// again with it.

#include "AccountPage.h"
#include "AuthStore.h"
#include "BrandTheme.h"
#include "BrandingPage.h"
#include "BusinessProfilePage.h"
#include "CloudTestSupport.h"
#include "PendingSettings.h"
#include "SyncedTill.h"
#include "TaxSettingsPage.h"
#include "Toasts.h"

using namespace vq;
using namespace vq::settings;
namespace cloudtest = vq::cloud::test;
using vq::test::waitUntil;

namespace {

// Fixture that, for each test and each store backend, creates a fresh business with one owner on
// the running service and a synced till signed in as that owner. The Toasts and BrandTheme
// pointers are constructed with the till's owner object and are never deleted here; only the
// unique_ptr members are reset.
class SettingsTabsCloud : public cloudtest::CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // IsSkipped() is true once the base SetUp has skipped the test, so none of the
        // provisioning below runs; TearDown's resets then act on empty pointers, which is
        // harmless.
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
        owner = cloud->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
        // This token serves only the direct reads in business(), apart from the session the till
        // uses.
        token = cloud->login(owner).value("accessToken").toString();
        // A second login gives the till a session of its own, pointed at the test service's port
        // on localhost.
        till = std::make_unique<test::SyncedTill>(
            *Session::fromJson(cloud->login(owner)), QStringLiteral("http://127.0.0.1:%1").arg(cloud->port()));
        toasts = new Toasts(&till->owner);
        pending = std::make_unique<sync::PendingSettings>(&till->db(), till->api, till->auth, toasts);
        theme = new BrandTheme(till->auth, &till->owner);
        // As in the program: the settings services lay each change over the session's business.
        context = std::make_unique<SettingsContext>(env());
    }
    // The context and the pending queue hold pointers into the till's database, api and auth, so
    // both go before the till, and all of them before the base fixture tears down.
    void TearDown() override
    {
        context.reset();
        pending.reset();
        till.reset();
        CloudTest::TearDown();
    }

    // Each page in the tests is built from a fresh copy of this bundle; every copy points at the
    // same till, toasts, pending queue and theme.
    SettingsEnv env()
    {
        SettingsEnv e;
        e.database = &till->db();
        e.auth = till->auth;
        e.api = till->api;
        e.toasts = toasts;
        e.pending = pending.get();
        e.theme = theme;
        return e;
    }
    // Reads the business straight from the service with the owner's own token, bypassing the till,
    // so the assertions check what the service kept.
    QJsonObject business() { return cloud->client().get(QStringLiteral("/businesses/me"), token).object(); }
    // Returns an empty string when no toast has been shown.
    QString lastToast() const { return toasts->toasts().isEmpty() ? QString() : toasts->toasts().last().text; }

    QString shop;
    cloudtest::Person owner;
    QString token;
    std::unique_ptr<test::SyncedTill> till;
    Toasts* toasts = nullptr;
    BrandTheme* theme = nullptr;
    std::unique_ptr<sync::PendingSettings> pending;
    std::unique_ptr<SettingsContext> context;
};

TEST_P(SettingsTabsCloud, EachTabSavesWhatTheServiceKeeps)
{
    {
        BusinessProfilePage profile(env());
        profile.setAddress(QStringLiteral("Kejetia Market, Kumasi"));
        profile.setPhone(QStringLiteral("0322 000 000"));
        profile.setSwitch(QStringLiteral("captureCustomerName"), true);
        profile.save();
        // save() finishes asynchronously, so each block waits for saving() to drop before it reads
        // the toast; each page is destroyed at the end of its block, before the next tab opens.
        ASSERT_TRUE(waitUntil([&] { return !profile.saving(); }));
        EXPECT_EQ(lastToast(), QStringLiteral("Business profile saved"));
    }
    {
        TaxSettingsPage tax(env());
        tax.setChargeTax(true);
        // The padded number is expected back trimmed, "C0012345678", in the service's taxIdentity.
        tax.setTin(QStringLiteral(" C0012345678 "));
        // The business starts with three tax rows, so the added row is index 3; the service must
        // then keep four components, with sortOrder 3 on that row.
        tax.addRow();
        tax.setRowName(3, QStringLiteral("Tourism levy"));
        tax.setRowRate(3, QStringLiteral("1"));
        ASSERT_TRUE(tax.canSave());
        tax.save();
        ASSERT_TRUE(waitUntil([&] { return !tax.saving(); }));
        EXPECT_EQ(lastToast(), QStringLiteral("Tax settings saved"));
        EXPECT_EQ(tax.rowCount(), 4) << "the rows come back from the business";
    }
    {
        BrandingPage branding(env());
        branding.choosePalette(QStringLiteral("crimson"));
        branding.save();
        ASSERT_TRUE(waitUntil([&] { return !branding.saving(); }));
        EXPECT_EQ(lastToast(), QStringLiteral("Brand theme saved"));
    }
    // The theme keeps crimson after the page is gone because the palette was saved, not just
    // previewed.
    EXPECT_EQ(theme->paletteId(), QStringLiteral("crimson"));
    // An empty queue for the business shows that each save reached the service directly instead of
    // waiting for a later sync.
    EXPECT_FALSE(pending->get(shop).has_value()) << "nothing waits: the service had each change at once";

    const QJsonObject kept = business();
    EXPECT_EQ(kept.value("address").toString(), QStringLiteral("Kejetia Market, Kumasi"));
    EXPECT_EQ(kept.value("captureCustomerName"), QJsonValue(true));
    EXPECT_EQ(kept.value("themeId").toString(), QStringLiteral("crimson"));
    EXPECT_EQ(kept.value("taxIdentity").toObject().value("tin").toString(), QStringLiteral("C0012345678"));
    const QJsonObject tax = kept.value("tax").toObject();
    EXPECT_EQ(tax.value("enabled"), QJsonValue(true));
    const QJsonArray rows = tax.value("components").toArray();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3].toObject().value("name").toString(), QStringLiteral("Tourism levy"));
    EXPECT_EQ(rows[3].toObject().value("sortOrder").toInt(), 3);
}

TEST_P(SettingsTabsCloud, ANewPasswordSignsThisDeviceInAgainWithIt)
{
    AccountPage account(env());
    account.setName(QStringLiteral("Akosua Mensah"));
    // The first try uses a wrong current password: it must be refused, and the typed fields must
    // stay.
    account.setCurrentPassword(QStringLiteral("not-the-password"));
    account.setNewPassword(QStringLiteral("kumasi-2026"));
    account.setConfirmPassword(QStringLiteral("kumasi-2026"));
    account.save();
    ASSERT_TRUE(waitUntil([&] { return !account.saving(); }));
    EXPECT_EQ(lastToast(), QStringLiteral("Your current password is not right."));
    EXPECT_EQ(account.newPassword(), QStringLiteral("kumasi-2026")) << "a refused save keeps what was typed";

    // Success is detected by the till's access token changing, because the new password signs this
    // device in again; that round trip gets a 20-second wait.
    const QString before = till->auth->session()->accessToken;
    account.setCurrentPassword(owner.password);
    account.save();
    ASSERT_TRUE(waitUntil([&] { return till->auth->session()->accessToken != before; }, 20000));
    EXPECT_EQ(toasts->toasts().at(toasts->toasts().size() - 1).text,
        QStringLiteral("Account updated. Other devices are signed out and will need the new password."));
    EXPECT_EQ(till->auth->userName(), QStringLiteral("Akosua Mensah"));
    // A successful save clears the password fields and leaves nothing to save.
    EXPECT_TRUE(account.newPassword().isEmpty());
    EXPECT_FALSE(account.canSave());

    // Logging in with a copy of the owner that carries the new password proves the service
    // accepted it.
    cloudtest::Person renewed = owner;
    renewed.password = QStringLiteral("kumasi-2026");
    EXPECT_FALSE(cloud->login(renewed).value("accessToken").toString().isEmpty());
}

// Runs every test once per backend given by allBackends(), each named through backendName.
INSTANTIATE_TEST_SUITE_P(Stores, SettingsTabsCloud, cloudtest::allBackends(), cloudtest::backendName);

} // namespace
