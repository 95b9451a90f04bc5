/*
 * Tests how a maintenance answer from the service becomes a MaintenanceRecord. It also tests how
 * the Maintenance watcher, fed by a fake poller, decides between a notice and a full screen. The
 * watcher reads the session from AuthStore and the current path from Router, so each step sets
 * those before checking what is shown.
 */
#include "AuthStore.h"
#include "Fixtures.h"
#include "Maintenance.h"
#include "Router.h"
#include "TempDir.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vq;

namespace {
// Parses the literal as a JSON object; text that is not an object gives an empty one.
QJsonValue answer(const char* json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

TEST(Maintenance, NormalisesOnlyTheWebEntry)
{
    struct Case {
        const char* json;
        bool on;
        const char* message;
        const char* whatsapp;
    };
    // Only a web entry whose enabled is the boolean true turns maintenance on; strings and numbers
    // do not. A blank or non-string message falls back to the default. A WhatsApp number is shown
    // only when it is ten local digits starting with 0, grouped 3-3-4 as 024 412 3456. The
    // international form and nine digits show nothing.
    const Case cases[] = {
        {R"({"web":{"enabled":true}})", true, "We are making some improvements. Please check back shortly.", ""},
        {R"({"web":{"enabled":"true"}})", false, "", ""},
        {R"({"web":{"enabled":1}})", false, "", ""},
        {R"({"admin":{"enabled":true}})", false, "", ""},
        {R"({"web":{"enabled":true,"message":"   "}})", true,
         "We are making some improvements. Please check back shortly.", ""},
        {R"({"web":{"enabled":true,"message":"Upgrading","supportWhatsapp":"0244123456"}})", true, "Upgrading",
         "024 412 3456"},
        {R"({"web":{"enabled":true,"supportWhatsapp":"233244123456"}})", true,
         "We are making some improvements. Please check back shortly.", ""},
        {R"({"web":{"enabled":true,"supportWhatsapp":"024412345"}})", true,
         "We are making some improvements. Please check back shortly.", ""},
        {R"({"web":{"enabled":true,"message":42}})", true,
         "We are making some improvements. Please check back shortly.", ""},
    };
    for (const Case& c : cases) {
        const auto r = MaintenanceRecord::fromAnswer(answer(c.json));
        EXPECT_EQ(r.has_value(), c.on) << c.json;
        if (!r)
            continue;
        EXPECT_EQ(r->displayMessage(), QString::fromLatin1(c.message)) << c.json;
        EXPECT_EQ(r->whatsappDisplay(), QString::fromLatin1(c.whatsapp)) << c.json;
    }
    // Answers that are not objects never turn maintenance on.
    EXPECT_FALSE(MaintenanceRecord::fromAnswer(QJsonValue("maintenance")).has_value());
    EXPECT_FALSE(MaintenanceRecord::fromAnswer(QJsonArray{1, 2}).has_value());
}

TEST(Maintenance, BackByOnlyWhileAhead)
{
    MaintenanceRecord r;
    r.endsAt = "2026-12-13T15:30:00.000Z";
    // endsAt is shown only while it is still ahead: at 12:00 it reads 15:30, at 16:00 nothing.
    // Text that does not parse shows nothing either.
    EXPECT_EQ(r.backBy(QDateTime::fromString("2026-12-13T12:00:00Z", Qt::ISODate)), "13 Dec 2026, 15:30");
    EXPECT_EQ(r.backBy(QDateTime::fromString("2026-12-13T16:00:00Z", Qt::ISODate)), "");
    r.endsAt = "soon";
    EXPECT_EQ(r.backBy(QDateTime::currentDateTimeUtc()), "");
}

class MaintenanceFixture : public ::testing::Test {
protected:
    // auth and router are declared first so they exist when the watcher takes their addresses.
    AuthStore auth{nullptr};
    Router router{&auth, true};
    std::optional<QJsonValue> next;
    int polls = 0;
    // Stands in for the network: each poll counts itself and answers synchronously with next,
    // where nullopt plays a failed request.
    Maintenance watcher{&auth, &router, [this](auto done) {
                            ++polls;
                            done(next);
                        }};
};

TEST_F(MaintenanceFixture, WhoSeesWhat)
{
    next = answer(R"({"web":{"enabled":true,"message":"Upgrading","supportWhatsapp":"0244123456"}})");
    watcher.poll();
    // With no one signed in, the sign-in page carries a notice rather than the full screen.
    router.navigate("/login");
    EXPECT_TRUE(watcher.showNotice());
    EXPECT_FALSE(watcher.showScreen());
    EXPECT_EQ(watcher.noticeText(), "Vendorquill is under maintenance. Upgrading Help on WhatsApp: 024 412 3456.");

    // The business mode decides: a local shop sees neither the notice nor the screen, a cloud shop
    // sees the screen.
    auth.sessionRestored(test::sessionFor("owner", std::nullopt, "local"));
    EXPECT_FALSE(watcher.showNotice());
    EXPECT_FALSE(watcher.showScreen()) << "local shops never see the maintenance screen";

    auth.sessionRestored(test::sessionFor("owner"));
    EXPECT_TRUE(watcher.showScreen());
    // The customer screen is exempt from the maintenance screen.
    router.navigate("/customer-screen");
    EXPECT_FALSE(watcher.showScreen());
}

TEST_F(MaintenanceFixture, FailedOrMalformedPollsChangeNothingUntilSwitchedOff)
{
    next = answer(R"({"web":{"enabled":true}})");
    watcher.poll();
    ASSERT_TRUE(watcher.active());
    // A failed poll leaves the last known state; only an answer saying disabled turns it off.
    next.reset();
    watcher.poll();
    EXPECT_TRUE(watcher.active()) << "a failed poll changes nothing";
    next = answer(R"({"web":{"enabled":false}})");
    watcher.poll();
    EXPECT_FALSE(watcher.active());
    // All three polls reached the poller, including the failed one.
    EXPECT_EQ(polls, 3);
}
