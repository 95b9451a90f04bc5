// The desktop's notifications over D-Bus, against a listener that owns
// org.freedesktop.Notifications on a private session bus (ctest runs these cases under
// dbus-run-session; elsewhere they skip, so a developer's real desktop is never touched).

#include "SystemNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The standard name, object path and interface of the desktop notification service.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A notification server that writes down every Notify call.
class NotificationListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Only the arguments the tests check are kept; icon, hints and timeout are dropped.
    struct Call {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Call> calls;

public slots:
    // The parameters follow the notification service's Notify call: app, replaces id, icon,
    // summary, body, actions, hints and timeout. A call that replaces gets its id back; otherwise
    // the id is 40 plus the call count, so the first new notification gets 41.
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
        const QStringList& actions, const QVariantMap&, int)
    {
        calls.append(Call { app, replaces, summary, body, actions });
        return replaces != 0 ? replaces : uint(40 + calls.size());
    }
    // Advertises body text and actions, the features the client may use.
    QStringList GetCapabilities() { return { QStringLiteral("body"), QStringLiteral("actions") }; }
    void CloseNotification(uint) { }
};

class SystemNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VQ_TEST_PRIVATE_BUS") != QLatin1String("1"))
            GTEST_SKIP() << "needs a private session bus: run through ctest (test_stock_notifications)";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }

    // The server on a connection of its own, as another program would be.
    void startServer()
    {
        // A separate named connection makes the notifier, on the default session connection, reach
        // the server as it would another program; TearDown uses the same name to disconnect.
        server = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("test-notification-server")));
        ASSERT_TRUE(server->registerObject(kPath, &listener, QDBusConnection::ExportAllSlots));
        // The object is exported before the name is claimed, so anyone who sees the name can
        // already call it.
        ASSERT_TRUE(server->registerService(kService));
    }

    void TearDown() override
    {
        // Only tests that started the server have anything to unregister.
        if (server) {
            server->unregisterService(kService);
            server->unregisterObject(kPath);
            QDBusConnection::disconnectFromBus(QStringLiteral("test-notification-server"));
        }
    }

    NotificationListener listener;
    std::unique_ptr<QDBusConnection> server;
};

TEST_F(SystemNotifications, ShowsThroughTheServiceAndANewerOneReplacesTheOlder)
{
    vq::host::SystemNotifier notifier;
    // With no server on the bus, supported is false. The show call that follows is dropped, not
    // queued: the listener later receives exactly one call.
    EXPECT_FALSE(notifier.supported()) << "no server on the bus yet";
    notifier.show(QStringLiteral("stock-alerts"), QStringLiteral("ignored"), QString());

    startServer();
    // The notifier must notice the service appearing on its own, without being rebuilt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.supported(); }, 5000)) << "the server's arrival is noticed";
    notifier.show(QStringLiteral("stock-alerts"), QStringLiteral("Milo 400g is running low"),
        QStringLiteral("4 left. Restock it soon."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.calls.size() == 1; }, 5000));
    const auto first = listener.calls.first();
    EXPECT_EQ(first.app, QStringLiteral("Vendorquill"));
    // A first notification replaces nothing.
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Milo 400g is running low"));
    EXPECT_EQ(first.body, QStringLiteral("4 left. Restock it soon."));
    // The "default" action lets a click on the notification come back as ActionInvoked.
    EXPECT_TRUE(first.actions.contains(QStringLiteral("default")));

    // The id of the first is what the second replaces, once the answer came back.
    QTest::qWait(100);
    notifier.show(QStringLiteral("stock-alerts"), QStringLiteral("Milo 400g is out of stock"),
        QStringLiteral("None left to sell. Restock it soon."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.calls.size() == 2; }, 5000));
    // 41 is the id the listener returned for the first call (40 + 1), so the notifier kept the
    // reply and reused it.
    EXPECT_EQ(listener.calls.last().replaces, 41u);
}

TEST_F(SystemNotifications, AClickOnOurNotificationReachesTheApplicationOnce)
{
    startServer();
    vq::host::SystemNotifier notifier;
    ASSERT_TRUE(notifier.supported());
    // The spy is on the base class's clicked signal, the one the application connects to.
    QSignalSpy clicked(&notifier, &vq::stock::DesktopNotifier::clicked);
    notifier.show(QStringLiteral("stock-alerts"), QStringLiteral("Key soap is out of stock"), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.calls.size() == 1; }, 5000));
    // Gives the Notify reply time to arrive, so the notifier knows its id is 41.
    QTest::qWait(100);

    // Sends ActionInvoked from the server's connection, carrying the notification id and the
    // action key.
    const auto emitAction = [&](uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
        signal << id << action;
        ASSERT_TRUE(server->send(signal));
    };
    // Id 99 was never returned to this notifier, so it must not emit clicked.
    emitAction(99, QStringLiteral("default")); // another program's notification
    emitAction(41, QStringLiteral("default"));
    ASSERT_TRUE(clicked.wait(5000));
    // Waits a little longer to catch any second emission; there must be exactly one.
    QTest::qWait(100);
    ASSERT_EQ(clicked.size(), 1);
    // clicked carries the tag given to show, so the application knows which kind of notification
    // was clicked.
    EXPECT_EQ(clicked.first().first().toString(), QStringLiteral("stock-alerts"));
}

} // namespace

#include "NotifierTest.moc"
