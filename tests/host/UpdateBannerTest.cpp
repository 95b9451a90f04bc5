/*
 * Drives UpdateBanner against a scripted host and an injected clock. ScriptedHost answers
 * check_for_update and install_update through queued calls on the application, so replies arrive
 * later as from a real host, and it can hold an install's reply for the test to finish by hand.
 * The Banner fixture owns the clock, host, toasts and banner, and tests move clock forward instead
 * of waiting out the banner's intervals. Results are read from the banner's texts and flags, the
 * host's counters and the toast list.
 */
#include "HostBridge.h"
#include "TempDir.h"
#include "Toasts.h"
#include "UpdateBanner.h"

#include <QMetaObject>

#include <gtest/gtest.h>

using namespace vq;

namespace {

// The host as the banner sees it: answers each command later, from a script, and counts
// what it was asked.
class ScriptedHost : public HostBridge {
public:
    QJsonValue offer; // null: nothing newer
    // When set, every check fails with this text and offer is ignored.
    std::optional<QString> checkFails;
    // When set and holdInstall is false, every install fails with this text.
    std::optional<QString> installFails;
    int checks = 0;
    int installs = 0;
    // Keeps the install's reply unanswered in heldInstall, so the banner stays installing until
    // the test calls it.
    bool holdInstall = false;
    Reply heldInstall;

    void invoke(const QString& command, const QJsonObject&, Reply reply) override
    {
        if (command == u"check_for_update") {
            ++checks;
            const HostResult result = checkFails ? HostResult::failure(*checkFails) : HostResult::success(offer);
            // Queued so the reply never runs inside invoke; the lambda holds its own copies of
            // reply and result.
            QMetaObject::invokeMethod(qApp, [reply, result] { reply(result); }, Qt::QueuedConnection);
        } else if (command == u"install_update") {
            ++installs;
            if (holdInstall) {
                heldInstall = reply;
                return;
            }
            const HostResult result = installFails ? HostResult::failure(*installFails) : HostResult::success();
            QMetaObject::invokeMethod(qApp, [reply, result] { reply(result); }, Qt::QueuedConnection);
        }
    }
};

// The offer as the host would send it: 1.10.0 over 0.1.9, with null notes.
const QJsonObject kOffer { { "version", "1.10.0" }, { "currentVersion", "0.1.9" }, { "notes", QJsonValue::Null } };

class Banner : public ::testing::Test {
protected:
    qint64 clock = 0;
    ScriptedHost host;
    Toasts toasts { nullptr };
    // Moving clock moves the banner's time; the banner is declared last, so host and toasts exist
    // when it is built.
    UpdateBanner banner { &host, &toasts, [this] { return clock; } };

    // Two rounds of processEvents, so a queued reply and anything queued while handling it are
    // both delivered.
    void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }
    // Reads each toast's text through the role named text in roleNames.
    QStringList toastTexts() const
    {
        QStringList texts;
        for (int i = 0; i < toasts.rowCount(); ++i)
            texts << toasts.data(toasts.index(i), toasts.roleNames().key("text")).toString();
        return texts;
    }
};

} // namespace

TEST_F(Banner, ShowsTheOfferInItsWords)
{
    host.offer = kOffer;
    banner.start();
    ASSERT_TRUE(test::waitUntil([&] { return banner.shown(); }));
    EXPECT_EQ(banner.headline(), "Vendorquill 1.10.0 is ready");
    EXPECT_EQ(banner.detail(), " (this computer has 0.1.9). Updating closes the app for a minute and opens it again. "
                               "Your shop's data stays on this computer. ");
    EXPECT_EQ(banner.updateLabel(), "Update now");

    // The next check that finds nothing hides it.
    host.offer = QJsonValue::Null;
    // Exactly kOnFocusAfterMs after the first check is enough for a return to the window to check
    // again.
    clock += UpdateBanner::kOnFocusAfterMs;
    banner.windowCameBack();
    ASSERT_TRUE(test::waitUntil([&] { return !banner.shown(); }));
}

// start runs one check however often it is called; a return to the window checks again only once
// kOnFocusAfterMs has passed since the check at start.
TEST_F(Banner, ChecksAtStartAndWhenTheWindowComesBackAfterHalfAnHour)
{
    host.offer = kOffer;
    banner.start();
    banner.start(); // the shell shown again starts nothing new
    settle();
    EXPECT_EQ(host.checks, 1);

    // One millisecond short of the interval, so no check.
    clock += UpdateBanner::kOnFocusAfterMs - 1;
    banner.windowCameBack();
    settle();
    EXPECT_EQ(host.checks, 1) << "checked again before half an hour";

    // later hides the banner at once but does not keep a later check from showing it again.
    banner.later();
    EXPECT_FALSE(banner.shown());
    clock += 1;
    banner.windowCameBack();
    ASSERT_TRUE(test::waitUntil([&] { return banner.shown(); })) << "the update still there did not show again";
    EXPECT_EQ(host.checks, 2);
}

// A failed check shows neither the banner nor a toast.
TEST_F(Banner, AFailedCheckIsSilent)
{
    host.checkFails = "The update server could not be reached: Connection refused";
    banner.start();
    settle();
    EXPECT_EQ(host.checks, 1);
    EXPECT_FALSE(banner.shown());
    EXPECT_EQ(toasts.rowCount(), 0);
}

TEST_F(Banner, UpdateNowOnceAndAFailureComesBackWithTheReason)
{
    host.offer = kOffer;
    banner.start();
    ASSERT_TRUE(test::waitUntil([&] { return banner.shown(); }));
    // The held reply keeps the banner installing, so its label and a second press can be tested.
    host.holdInstall = true;
    banner.updateNow();
    EXPECT_TRUE(banner.installing());
    EXPECT_EQ(banner.updateLabel(), "Updating\u2026");
    banner.updateNow();
    EXPECT_EQ(host.installs, 1) << "a second press started a second install";
    // No check runs while installing.
    clock += UpdateBanner::kEveryMs;
    banner.windowCameBack();
    settle();
    EXPECT_EQ(host.checks, 1);

    // Calling the held reply directly runs it at once; the banner stays shown and reports the
    // reason in a toast after "Could not update: ".
    host.heldInstall(HostResult::failure("The update's signature does not match the downloaded file"));
    EXPECT_FALSE(banner.installing());
    EXPECT_TRUE(banner.shown());
    EXPECT_EQ(toastTexts(), QStringList { "Could not update: The update's signature does not match the downloaded file" });
}

// With no host, start asks nothing: the banner never shows and checks() stays zero.
TEST(BannerOutsideTheHost, NeverShows)
{
    Toasts toasts { nullptr };
    UpdateBanner banner(nullptr, &toasts);
    banner.start();
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner.shown());
    EXPECT_EQ(banner.checks(), 0);
}
