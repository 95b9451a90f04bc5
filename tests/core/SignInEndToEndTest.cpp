// Signing in against the real cloud service: the built vendorquill-cloud program,
// started on a free loopback port with a temporary data folder and its demo shops.

#include "AuthStore.h"
#include "DeviceSessions.h"
#include "LoginScreenModel.h"
#include "PinScreenModel.h"
#include "PinSetupModel.h"
#include "Shell.h"
#include "SignInWorld.h"
#include "RealCloud.h"
#include "TempDir.h"
#include "TestCloud.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vq;
using vq::test::kCashierPhone;
using vq::test::kCloudBinary;
using vq::test::kManagerPhone;
using vq::test::kOwnerPhone;
using vq::test::RealCloud;

TEST(SignInEndToEnd, PasswordThenPinThenOfflinePinAgainstTheRealService)
{
    if (!kCloudBinary)
        GTEST_SKIP() << "the cloud service is not part of this build";
    RealCloud cloud;
    QString why;
    ASSERT_TRUE(cloud.start(&why)) << why.toStdString();

    test::SignInWorld world(cloud.base());
    world.context().start();
    ASSERT_EQ(world.router().path(), "/login");
    auto routeBecomes
        = [&](const QString& path) { return test::waitUntil([&] { return world.router().path() == path; }, 20000); };

    auto logInWithPassword = [&](const QString& phone) {
        LoginScreenModel login(&world.signIn(), &world.router(), &world.toasts());
        login.setIdentifier(phone);
        login.setPassword(cloud.password(phone));
        login.submit();
        EXPECT_TRUE(test::waitUntil([&] { return !world.auth().loading(); }, 20000));
        EXPECT_EQ(world.auth().error(), QString());
    };
    auto typePin = [&](const QString& userId, const QString& pin) {
        world.router().navigate("/pin");
        PinScreenModel screen(&world.signIn(), &world.router());
        screen.choose(userId);
        for (QChar d : pin)
            screen.pressDigit(d.unicode() - '0');
        EXPECT_TRUE(test::waitUntil([&] { return !screen.busy(); }, 20000));
        return screen.notice();
    };

    // The owner signs in with the password and lands on the products.
    logInWithPassword(kOwnerPhone);
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_TRUE(routeBecomes("/products"));
    EXPECT_EQ(world.toastTexts().last(), "Welcome back!");
    const QString ownerId = world.auth().session()->userId();
    EXPECT_EQ(world.auth().businessName(), "Adom Provisions");
    ASSERT_TRUE(world.auth().session()->access);
    EXPECT_EQ(world.auth().roleLabel(), "Owner");

    // The shell's business refresh reads the business and the access record.
    QSignalSpy saves(&world.auth(), &AuthStore::sessionChangedByEvent);
    world.context().shell().viewStarted();
    EXPECT_TRUE(test::waitUntil([&] { return saves.count() == 1; }, 20000));
    world.context().shell().viewStopped();
    EXPECT_EQ(world.auth().session()->business.value("mode").toString(), "cloud");

    // A PIN is set and registered with the service.
    PinSetupModel setup(&world.signIn(), &world.toasts());
    setup.setPin("2468");
    setup.save();
    ASSERT_TRUE(test::waitUntil([&] { return !setup.saving(); }, 20000));
    EXPECT_EQ(world.toastTexts().last(), PinSetupModel::kRegistered);
    EXPECT_TRUE(world.signIn().deviceSessions().hasCredential(ownerId));

    // Signing out keeps the person; the PIN opens an online session again.
    world.context().shell().logOut();
    EXPECT_EQ(world.router().path(), "/login");
    EXPECT_EQ(typePin(ownerId, "2468"), QString());
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_FALSE(world.auth().session()->isOffline());
    EXPECT_TRUE(routeBecomes("/products"));

    // The other people of the shop land on their own home screens.
    world.context().shell().logOut();
    logInWithPassword(kCashierPhone);
    EXPECT_TRUE(routeBecomes("/checkout"));
    world.context().shell().logOut();
    logInWithPassword(kManagerPhone);
    ASSERT_TRUE(world.auth().signedIn());
    // The manager lands where their role and access record say: a staff role name
    // goes to the products, a cashier with the Manager role to the till.
    const access::Access managerAccess = world.auth().session()->effectiveAccess();
    EXPECT_TRUE(routeBecomes(access::homeRouteFor(world.auth().session()->userRole(), &managerAccess)));
    EXPECT_NE(world.router().path(), "/login");
    EXPECT_EQ(world.auth().roleLabel(), "Manager");
    world.context().shell().logOut();

    // With the service gone the same PIN opens an offline session.
    cloud.stop();
    EXPECT_EQ(typePin(ownerId, "2468"), QString());
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_TRUE(world.auth().session()->isOffline());
    EXPECT_TRUE(routeBecomes("/products"));
    EXPECT_TRUE(world.signIn().deviceSessions().hasCredential(ownerId));
    EXPECT_EQ(world.context().shell().offlineBannerAction(), "Reconnect");

    // The offline session is kept for the next start, and still offline.
    world.restart();
    world.context().start();
    ASSERT_TRUE(world.auth().signedIn());
    EXPECT_TRUE(world.auth().session()->isOffline());
    EXPECT_EQ(world.router().path(), "/products");
    EXPECT_EQ(world.signIn().deviceSessions().all().size(), 3);
}
