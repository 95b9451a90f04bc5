// The settings tabs' models without the service: every bad input refused with its
// sentence, the tax preview worked out by the tax engine, the pre-2026 warning, an offline
// save that shows at once, and the theme that follows the business and the preview.

#include "AccountPage.h"
#include "AuthStore.h"
#include "BrandTheme.h"
#include "BrandingPage.h"
#include "BusinessProfilePage.h"
#include "CloudApi.h"
#include "PendingSettings.h"
#include "SettingsChanges.h"
#include "SyncTestSupport.h"
#include "TaxSettingsPage.h"
#include "Toasts.h"

#include <QNetworkAccessManager>

using namespace vq;
using namespace vq::settings;
using vq::test::waitUntil;

namespace {

// A signed-in owner of a cloud shop whose service cannot be reached.
class OfflineOwner : public ::testing::Test {
protected:
    // Builds a signed-in cloud session by hand with the default tax settings and the "teal" theme,
    // so no service is needed to start.
    void SetUp() override
    {
        auth = new AuthStore(&owner);
        Session s;
        s.accessToken = QStringLiteral("token");
        s.refreshToken = QStringLiteral("refresh");
        s.user = { { "id", "u1" }, { "businessId", "b1" }, { "name", "Esi Mensah" }, { "role", "owner" },
            { "phone", "0244000001" } };
        s.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "cloud" }, { "themeId", "teal" },
            { "tax", defaultTaxSettings().toJson() } };
        // Restoring the session before the pages, theme and queue are built lets each of them read
        // the business "b1" from the start.
        auth->sessionRestored(s);
        toasts = new Toasts(&owner);
        // Port 1 on localhost gets no answer, so every save runs the offline path and ends up in
        // the pending queue.
        api = new CloudApi(&network, auth, QStringLiteral("http://127.0.0.1:1"), &owner);
        pending = std::make_unique<sync::PendingSettings>(&device.db(), api, auth, toasts);
        theme = new BrandTheme(auth, &owner);
        context = std::make_unique<SettingsContext>(env());
    }

    // Same collaborator bundle as the cloud tests, so the page models run unchanged without a
    // service.
    SettingsEnv env()
    {
        SettingsEnv e;
        e.database = &device.db();
        e.auth = auth;
        e.api = api;
        e.toasts = toasts;
        e.pending = pending.get();
        e.theme = theme;
        return e;
    }
    // Keeps only the texts of toasts of the given type, in the order they were shown.
    QStringList toastTexts(const QString& type) const
    {
        QStringList out;
        for (const Toasts::Toast& t : toasts->toasts())
            if (t.type == type)
                out << t.text;
        return out;
    }

    // auth, toasts, api and theme are constructed with this object and are never deleted by the
    // fixture.
    QObject owner;
    QNetworkAccessManager network;
    test::DeviceDb device;
    AuthStore* auth = nullptr;
    Toasts* toasts = nullptr;
    CloudApi* api = nullptr;
    BrandTheme* theme = nullptr;
    std::unique_ptr<sync::PendingSettings> pending;
    std::unique_ptr<SettingsContext> context;
};

// ---- Bad input, one table through the form models ---------------------------------------

struct BadInput {
    // Also supplies the test name through the name generator at the end of the table.
    const char* what;
    // Puts the bad value in and answers the sentence shown and whether saving is allowed.
    std::function<std::pair<QString, bool>(const SettingsEnv&, Toasts&)> apply;
    const char* sentence;
};

class BadInputTest : public OfflineOwner, public ::testing::WithParamInterface<BadInput> { };

// Each case returns the sentence its field showed and whether saving was still allowed; the
// pending check confirms that no refused form queued a change for the business.
TEST_P(BadInputTest, IsRefusedWithItsSentence)
{
    const BadInput& c = GetParam();
    const auto [shown, canSave] = c.apply(env(), *toasts);
    EXPECT_EQ(shown, QString::fromUtf8(c.sentence));
    EXPECT_FALSE(canSave);
    EXPECT_FALSE(pending->get(QStringLiteral("b1")).has_value()) << "nothing was queued";
}

// Pairs the sentence with canSave() as it stands after the edits, so every case reports both in
// the same shape.
template <class Page> std::pair<QString, bool> answer(Page& page, QString shown)
{
    return { shown, page.canSave() };
}

// save() is called even though the edit is invalid, so the test's pending check proves a refused
// profile queues nothing.
std::pair<QString, bool> profile(const SettingsEnv& env, const std::function<QString(BusinessProfilePage&)>& edit)
{
    BusinessProfilePage page(env);
    const QString shown = edit(page);
    page.save();
    return answer(page, shown);
}

// Edits the first row and validates it directly with checkTaxRow; nameError selects which of the
// row's two sentences is reported.
std::pair<QString, bool> taxRow(const SettingsEnv& env, const QString& name, const QString& rate, bool nameError)
{
    TaxSettingsPage page(env);
    page.setRowName(0, name);
    page.setRowRate(0, rate);
    const TaxRowErrors errors = checkTaxRow(page.draft().rows.first());
    page.save();
    return answer(page, nameError ? errors.name : errors.rate);
}

// No save here: the sentence is read through the given member function pointer, so one helper
// serves the name, password and confirmation errors.
std::pair<QString, bool> account(const SettingsEnv& env, const AccountFields& fields,
    QString (AccountPage::*error)() const)
{
    AccountPage page(env);
    page.setName(fields.name);
    page.setCurrentPassword(fields.currentPassword);
    page.setNewPassword(fields.newPassword);
    page.setConfirmPassword(fields.confirmPassword);
    return answer(page, (page.*error)());
}

// The limits the table encodes are a business name of up to 120 characters, tax names and tax
// numbers of up to 40, rates from 0 to 100 in steps of 0.25, and passwords of at least 8
// characters; every "too long" case uses exactly one character over its limit.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest,
    ::testing::Values(
        BadInput { "profile without a name",
            [](const SettingsEnv& e, Toasts&) {
                return profile(e, [](BusinessProfilePage& p) { p.setName(QStringLiteral("   ")); return p.nameError(); });
            },
            "Enter the business name." },
        BadInput { "profile name too long",
            [](const SettingsEnv& e, Toasts&) {
                return profile(e, [](BusinessProfilePage& p) { p.setName(QString(121, QChar('A'))); return p.nameError(); });
            },
            "The business name can have at most 120 characters." },
        BadInput { "profile phone with letters",
            [](const SettingsEnv& e, Toasts&) {
                return profile(e, [](BusinessProfilePage& p) { p.setPhone(QStringLiteral("call Esi")); return p.phoneError(); });
            },
            "Write the phone number with digits, like 0302 000 000." },
        BadInput { "a thirteenth tax",
            [](const SettingsEnv& e, Toasts& toasts) {
                // Adds rows until canAdd() refuses and names each one so that every row is valid;
                // one more addRow() must leave the count at 12 and show the toast. Saving twelve
                // stays allowed, so the case returns !saveAllowed to fit the table's canSave ==
                // false check.
                TaxSettingsPage page(e);
                while (page.canAdd())
                    page.addRow();
                for (int i = 0; i < page.rowCount(); ++i)
                    page.setRowName(i, QStringLiteral("Levy %1").arg(i));
                page.addRow();
                EXPECT_EQ(page.rowCount(), 12);
                const bool saveAllowed = page.canSave();
                EXPECT_TRUE(saveAllowed) << "twelve named taxes can be saved";
                return std::pair { toasts.toasts().isEmpty() ? QString() : toasts.toasts().last().text, !saveAllowed };
            },
            "12 is the most you can have." },
        BadInput { "a rate over 100",
            [](const SettingsEnv& e, Toasts&) { return taxRow(e, QStringLiteral("VAT"), QStringLiteral("100.25"), false); },
            "Enter a rate from 0 to 100." },
        BadInput { "a negative rate",
            [](const SettingsEnv& e, Toasts&) { return taxRow(e, QStringLiteral("VAT"), QStringLiteral("-1"), false); },
            "Enter a rate from 0 to 100." },
        BadInput { "a rate that is no number",
            [](const SettingsEnv& e, Toasts&) { return taxRow(e, QStringLiteral("VAT"), QStringLiteral("15%"), false); },
            "Enter a rate from 0 to 100." },
        BadInput { "an empty rate",
            [](const SettingsEnv& e, Toasts&) { return taxRow(e, QStringLiteral("VAT"), QStringLiteral(" "), false); },
            "Enter a rate." },
        BadInput { "a rate between steps",
            [](const SettingsEnv& e, Toasts&) { return taxRow(e, QStringLiteral("VAT"), QStringLiteral("12.3"), false); },
            "Rates go up in steps of 0.25." },
        BadInput { "a tax without a name",
            [](const SettingsEnv& e, Toasts&) { return taxRow(e, QStringLiteral("  "), QStringLiteral("15"), true); },
            "Give this tax a name." },
        BadInput { "a tax name too long",
            [](const SettingsEnv& e, Toasts&) { return taxRow(e, QString(41, QChar('N')), QStringLiteral("15"), true); },
            "A tax name can have at most 40 characters." },
        BadInput { "a tax number too long",
            [](const SettingsEnv& e, Toasts&) {
                TaxSettingsPage page(e);
                page.setTin(QString(41, QChar('7')));
                return answer(page, page.tinError());
            },
            "A tax number can have at most 40 characters." },
        BadInput { "account without a name",
            [](const SettingsEnv& e, Toasts&) { return account(e, { " ", "", "", "" }, &AccountPage::nameError); },
            "Enter your name." },
        BadInput { "a short new password",
            [](const SettingsEnv& e, Toasts&) {
                return account(e, { "Esi", "old-secret", "short", "short" }, &AccountPage::newPasswordError);
            },
            "Use at least 8 characters." },
        BadInput { "passwords that differ",
            [](const SettingsEnv& e, Toasts&) {
                return account(e, { "Esi", "old-secret", "new-secret-1", "new-secret-2" }, &AccountPage::confirmPasswordError);
            },
            "Passwords do not match" },
        BadInput { "a new password without the current one",
            [](const SettingsEnv& e, Toasts&) {
                return account(e, { "Esi", "", "new-secret-1", "new-secret-1" }, &AccountPage::currentPasswordError);
            },
            "Enter your current password." }),
    [](const auto& info) {
        // Test parameter names may hold only letters, digits and underscores, so "a rate over 100"
        // becomes "a_rate_over_100".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// ---- Taxes -------------------------------------------------------------------------------

TEST_F(OfflineOwner, TheDefaultTaxesPreviewAHundredCediSaleThroughTheEngine)
{
    // The defaults charge 2.5% + 2.5% + 15% = 20% on the base, so a ₵100.00 sale has a base of 100
    // / 1.20 = ₵83.33 and ₵16.67 of tax (16.67% of the sale); the three row amounts, 2.08 + 2.08 +
    // 12.51, add up to that total.
    TaxSettingsPage page(env());
    EXPECT_FALSE(page.showPreview()) << "no preview while tax is off";
    page.setChargeTax(true);
    ASSERT_TRUE(page.showPreview());
    EXPECT_EQ(page.previewTitle(), QStringLiteral("On a ₵100.00 sale"));
    EXPECT_EQ(page.previewBase(), QStringLiteral("₵83.33"));
    EXPECT_EQ(page.effectiveRateLine(), QStringLiteral("16.67% of every standard-rated sale is tax."));
    QStringList lines;
    for (int i = 0; i < page.previewRows()->rowCount(); ++i) {
        const QModelIndex at = page.previewRows()->index(i, 0);
        lines << at.data(TaxPreviewRows::LabelRole).toString() + " " + at.data(TaxPreviewRows::AmountRole).toString();
    }
    EXPECT_EQ(lines, (QStringList { "NHIL 2.5% ₵2.08", "GETFund 2.5% ₵2.08", "VAT 15% ₵12.51" }));
    EXPECT_EQ(page.previewTotal(), QStringLiteral("₵16.67"));

    // Every rate switched off: tax on, nothing charged, and the page says so.
    for (int i = 0; i < page.rowCount(); ++i)
        page.setRowEnabled(i, false);
    EXPECT_TRUE(page.nothingCharged());
}

// The levy is flagged only while its row is enabled. use2026Rules() must switch that row off and
// reset every basis to "on_base", including the one set to "on_base_plus_levies" just before.
TEST_F(OfflineOwner, TaxesSetUpThePre2026WayAreFoundAndPutRight)
{
    TaxSettingsPage page(env());
    EXPECT_FALSE(page.pre2026());
    page.addRow();
    page.setRowName(3, QStringLiteral("COVID-19 Levy"));
    page.setRowRate(3, QStringLiteral("1"));
    EXPECT_TRUE(page.pre2026());
    page.setRowEnabled(3, false);
    EXPECT_FALSE(page.pre2026()) << "a levy switched off is no longer charged";
    page.setRowEnabled(3, true);
    page.setRowBasis(2, QStringLiteral("on_base_plus_levies"));

    page.use2026Rules();
    EXPECT_FALSE(page.pre2026());
    EXPECT_FALSE(page.draft().rows[3].enabled);
    for (const TaxDraftRow& row : page.draft().rows)
        EXPECT_EQ(row.basis, QStringLiteral("on_base")) << row.name.toStdString();
}

// moveUp(0) and moveDown(2) sit at the ends and change nothing; moveDown(0) then swaps the first
// two rows. taxChange() writes each row's position as its sortOrder.
TEST_F(OfflineOwner, RowsMoveAndTheSavedOrderIsTheirPosition)
{
    TaxSettingsPage page(env());
    page.moveUp(0);
    page.moveDown(2);
    EXPECT_EQ(page.draft().rows[0].name, QStringLiteral("NHIL")) << "the first row cannot go up nor the last down";
    page.moveDown(0);
    const QJsonArray sent = taxChange(page.draft()).value("components").toArray();
    EXPECT_EQ(sent[0].toObject().value("name").toString(), QStringLiteral("GETFund"));
    EXPECT_EQ(sent[1].toObject().value("sortOrder").toInt(), 1);
    page.removeRow(0);
    EXPECT_EQ(page.rowCount(), 2);
}

// applyChange turns the numeric rate 2.5 into the string "2.5" and gives the row without an id the
// id "pending-1". A blank TIN becomes null and the VAT number not given is kept. A profile change
// does not carry changedAt over into the business.
TEST(SettingsChangesTest, ATaxChangeShowsAtOnceInTheEnginesForm)
{
    const QJsonObject business { { "id", "b1" }, { "taxIdentity", QJsonObject { { "tin", "C001" }, { "vatRegistrationNumber", "V9" } } } };
    const QJsonObject change { { "enabled", true }, { "scheme", "standard" }, { "tin", "  " }, { "changedAt", "2026-12-14T10:00:00.000Z" },
        { "components",
            QJsonArray { QJsonObject { { "id", "nhil" }, { "name", "NHIL" }, { "rate", 2.5 }, { "basis", "on_base" }, { "enabled", true } },
                QJsonObject { { "name", "Tourism levy" }, { "rate", "1" }, { "basis", "on_base" }, { "enabled", true } } } } };
    const QJsonObject after = applyChange(business, sync::SettingsGroup::Tax, change);
    const QJsonArray rows = after.value("tax").toObject().value("components").toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject().value("id").toString(), QStringLiteral("nhil"));
    EXPECT_EQ(rows[0].toObject().value("rate").toString(), QStringLiteral("2.5"));
    EXPECT_EQ(rows[1].toObject().value("id").toString(), QStringLiteral("pending-1"));
    EXPECT_TRUE(after.value("taxIdentity").toObject().value("tin").isNull()) << "an emptied number becomes nothing";
    EXPECT_EQ(after.value("taxIdentity").toObject().value("vatRegistrationNumber").toString(), QStringLiteral("V9"))
        << "a number not given is kept";
    EXPECT_FALSE(applyChange(business, sync::SettingsGroup::Profile, change).contains("changedAt"));
}

// ---- Profile -------------------------------------------------------------------------------

TEST_F(OfflineOwner, AProfileSavedOfflineShowsAtOnceAndWaitsToSync)
{
    // The intro sentence is checked first; canSave() stays false until a field differs from the
    // business.
    BusinessProfilePage page(env());
    EXPECT_EQ(page.intro(), QStringLiteral("Drives your header and receipt."));
    EXPECT_FALSE(page.canSave()) << "nothing changed yet";
    page.setName(QStringLiteral("Adom Provisions Ltd"));
    page.setSwitch(QStringLiteral("allowBargaining"), true);
    ASSERT_TRUE(page.canSave());
    page.save();
    // The business name in the session changes during save() itself, before the offline attempt
    // has finished.
    EXPECT_EQ(auth->businessName(), QStringLiteral("Adom Provisions Ltd")) << "the header shows the new name at once";
    ASSERT_TRUE(waitUntil([&] { return !page.saving(); }));
    EXPECT_EQ(toastTexts("success"), QStringList { "Saved on this device. It will sync when you are back online." });
    // The queued entry is keyed by the business id and holds the profile change under "profile".
    const auto waiting = pending->get(QStringLiteral("b1"));
    ASSERT_TRUE(waiting.has_value());
    const QJsonObject sent = waiting->value("profile").toObject();
    EXPECT_EQ(sent.value("allowBargaining"), QJsonValue(true));
    EXPECT_EQ(sent.value("allowDiscounts"), QJsonValue(true)) << "all nine fields go, absent switches with their defaults";
    EXPECT_FALSE(sent.value("changedAt").toString().isEmpty()) << "the change keeps when it was made";
    EXPECT_FALSE(page.canSave());
}

// ---- Theme -------------------------------------------------------------------------------

TEST_F(OfflineOwner, ThePaletteFollowsTheBusinessThePreviewAndLeavingThePage)
{
    // The theme starts from the session's "teal" theme.
    EXPECT_EQ(theme->primary(), QColor("#2a9d8f")) << "the business's teal";
    {
        BrandingPage page(env());
        EXPECT_EQ(page.paletteId(), QStringLiteral("teal"));
        EXPECT_FALSE(page.canSave());
        // Choosing a palette changes the shared theme at once, before any save; an id the page
        // does not know leaves the choice as it was.
        page.choosePalette(QStringLiteral("deep-blue"));
        EXPECT_EQ(theme->primary(), QColor("#ffc300")) << "the whole program shows the choice at once";
        EXPECT_EQ(theme->onPrimary(), QColor("#111111"));
        EXPECT_EQ(theme->ink(), QColor("#003566")) << "gold text on white would not read: the accent inks instead";
        EXPECT_TRUE(page.canSave());
        page.choosePalette(QStringLiteral("neon"));
        EXPECT_EQ(page.paletteId(), QStringLiteral("deep-blue")) << "an unknown palette is not taken";
    }
    // Destroying the page without saving puts the saved palette back on the theme.
    EXPECT_EQ(theme->primary(), QColor("#2a9d8f")) << "leaving without saving restores the saved palette";

    // A session refresh whose themeId is unknown makes both the theme and a new page fall back to
    // "default".
    Session s = *auth->session();
    s.business.insert("themeId", "kente-gold");
    auth->sessionRefreshed(s);
    EXPECT_EQ(theme->paletteId(), QStringLiteral("default")) << "an unknown theme shows the default palette";
    EXPECT_EQ(theme->primary(), QColor("#111111"));
    BrandingPage page(env());
    EXPECT_EQ(page.paletteId(), QStringLiteral("default"));
}

// After a save the palette and typography stay on the theme once the page is gone, and the
// session's business carries the new themeId.
TEST_F(OfflineOwner, ASavedThemeStaysAfterLeaving)
{
    {
        BrandingPage page(env());
        page.choosePalette(QStringLiteral("ocean"));
        page.chooseTypography(QStringLiteral("inter"));
        page.save();
        ASSERT_TRUE(waitUntil([&] { return !page.saving(); }));
    }
    EXPECT_EQ(theme->paletteId(), QStringLiteral("ocean"));
    EXPECT_EQ(theme->typographyId(), QStringLiteral("inter"));
    EXPECT_EQ(auth->session()->business.value("themeId").toString(), QStringLiteral("ocean"));
}

} // namespace
