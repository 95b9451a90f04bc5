// The host's list_printers and print_raw commands, end to end through CUPS.
#include "CupsFixture.h"
#include "DesktopHostBridge.h"

#include <QJsonArray>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

int loopbackListener(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// A network printer that is switched off at the wall but whose address still takes
// connections: the system accepts them for it and nothing ever reads.
class SilentPrinter {
public:
    SilentPrinter() { m_fd = loopbackListener(&m_port); }
    ~SilentPrinter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// Stands between the program and the print server and holds every request until
// released, as a print server on a slow or broken network does. Runs on its own
// thread so that a command stuck on the GUI thread cannot keep it from being
// released; it lets go by itself after a minute so such a fault fails the test
// instead of hanging it.
class HeldPrintServer {
public:
    explicit HeldPrintServer(quint16 serverPort)
        : m_serverPort(serverPort)
    {
        m_listener = loopbackListener(&m_port);
        if (m_listener >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~HeldPrintServer()
    {
        release();
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool ok() const { return m_listener >= 0; }
    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }
    void release() { m_released = true; }

private:
    struct Pair {
        int client;
        int server;
        bool clientOpen; // still has bytes to read
        bool serverOpen;
    };

    void run()
    {
        std::vector<Pair> pairs;
        const auto start = std::chrono::steady_clock::now();
        while (!m_stop) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60))
                m_released = true;
            const bool released = m_released;
            std::vector<pollfd> fds { { m_listener, POLLIN, 0 } };
            std::vector<std::pair<size_t, bool>> sides; // for each further fd: its pair, and whether it is the client
            if (released) {
                for (size_t i = 0; i < pairs.size(); ++i) {
                    for (const bool client : { true, false }) {
                        if ((client ? pairs[i].clientOpen : pairs[i].serverOpen)) {
                            fds.push_back({ client ? pairs[i].client : pairs[i].server, POLLIN, 0 });
                            sides.emplace_back(i, client);
                        }
                    }
                }
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address {};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(m_serverPort);
                if (client >= 0 && server >= 0
                    && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    pairs.push_back({ client, server, true, true });
                    ++m_connections;
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                Pair& p = pairs[sides[i - 1].first];
                const bool fromClient = sides[i - 1].second;
                const int to = fromClient ? p.server : p.client;
                char buffer[8192];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0 || ::send(to, buffer, size_t(n), MSG_NOSIGNAL) != n) {
                    ::shutdown(to, SHUT_WR);
                    (fromClient ? p.clientOpen : p.serverOpen) = false;
                }
            }
        }
        for (const Pair& p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
    }

    quint16 m_serverPort;
    quint16 m_port = 0;
    int m_listener = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_connections = 0;
    std::atomic<bool> m_released = false;
};

using vq::test::CupsPrinting;

vq::HostResult invokeAndWait(vq::host::DesktopHostBridge& bridge, const QString& command, const QJsonObject& args)
{
    std::optional<vq::HostResult> result;
    bridge.invoke(command, args, [&](const vq::HostResult& r) { result = r; });
    EXPECT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }));
    return result.value_or(vq::HostResult::failure(u"no answer"_qs));
}

TEST_F(CupsPrinting, HostCommandsListAndPrint)
{
    vq::host::DesktopHostBridge bridge;
    const vq::HostResult listed = invokeAndWait(bridge, u"list_printers"_qs, {});
    ASSERT_TRUE(listed.ok) << listed.error.toStdString();
    EXPECT_TRUE(listed.value.toArray().contains(m_queue));

    QByteArray bytes("\x1b@\x1b\x33\x1e\x1b\x61\x01"
                     "Hello\n\x1d\x56\x41\x30",
        18);
    QJsonArray data;
    for (char b : bytes)
        data.append(int(quint8(b)));
    const vq::HostResult printed
        = invokeAndWait(bridge, u"print_raw"_qs, { { u"printer"_qs, m_queue }, { u"data"_qs, data } });
    ASSERT_TRUE(printed.ok) << printed.error.toStdString();
    ASSERT_TRUE(vq::test::waitUntil([&] { return m_printer.finished(); }, 60000));
    EXPECT_TRUE(m_printer.received() == bytes);
}

// An offline network printer, or a print server that does not answer, must never
// freeze the till: the host's printer commands wait off the GUI thread and answer on
// it, with the same answers as before.
TEST_F(CupsPrinting, PrinterCommandsWaitingOnThePrintServerKeepTheTillTurning)
{
    SilentPrinter silent;
    ASSERT_TRUE(silent.ok());
    const QString queue = m_queue + u"-off"_qs;
    const vq::test::CommandRun added = vq::test::run(u"lpadmin"_qs,
        { u"-p"_qs, queue, u"-E"_qs, u"-v"_qs, u"socket://127.0.0.1:%1"_qs.arg(silent.port()), u"-m"_qs, u"raw"_qs });
    ASSERT_EQ(added.exitCode, 0) << added.output.toStdString();
    struct RemoveQueue {
        QString queue;
        ~RemoveQueue()
        {
            vq::test::run(u"cancel"_qs, { u"-a"_qs, queue });
            vq::test::run(u"lpadmin"_qs, { u"-x"_qs, queue });
        }
    } removeQueue { queue };

    // The scheduler's TCP port, as CUPS listens by default, is what the relay reaches.
    QTcpSocket scheduler;
    scheduler.connectToHost(QHostAddress::LocalHost, 631);
    if (!scheduler.waitForConnected(5000))
        GTEST_SKIP() << "CUPS does not listen on localhost:631 here";
    scheduler.abort();

    HeldPrintServer held(631);
    ASSERT_TRUE(held.ok());
    const QByteArray previousServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(held.port()));
    struct RestoreServer {
        QByteArray value;
        ~RestoreServer() { value.isEmpty() ? qunsetenv("CUPS_SERVER") : qputenv("CUPS_SERVER", value); }
    } restoreServer { previousServer };

    vq::host::DesktopHostBridge bridge;
    QThread* const guiThread = QThread::currentThread();
    std::optional<vq::HostResult> listed;
    std::optional<vq::HostResult> printed;
    QList<QThread*> answeredOn;
    bridge.invoke(u"list_printers"_qs, {}, [&](const vq::HostResult& r) {
        listed = r;
        answeredOn << QThread::currentThread();
    });
    bridge.invoke(u"print_raw"_qs, { { u"printer"_qs, queue }, { u"data"_qs, QJsonArray { 27, 64, 72, 105, 10 } } },
        [&](const vq::HostResult& r) {
            printed = r;
            answeredOn << QThread::currentThread();
        });

    // The till's own timers keep firing while the print server holds the commands.
    int turns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
    tick.start(1);
    ASSERT_TRUE(vq::test::waitUntil([&] { return (turns >= 20 && held.connections() > 0) || listed || printed; }, 120000));
    EXPECT_GT(held.connections(), 0) << "the commands never reached the print server";
    EXPECT_FALSE(listed.has_value()) << "the GUI thread waited for the print server";
    EXPECT_FALSE(printed.has_value()) << "the GUI thread waited for the print server";

    held.release();
    ASSERT_TRUE(vq::test::waitUntil([&] { return listed && printed; }, 60000));
    ASSERT_TRUE(listed->ok) << listed->error.toStdString();
    EXPECT_TRUE(listed->value.toArray().contains(queue));
    EXPECT_TRUE(printed->ok) << printed->error.toStdString();
    EXPECT_EQ(answeredOn, (QList<QThread*> { guiThread, guiThread }));

    // The receipt waits in the queue for the printer to come back; the till moved on.
    const vq::test::CommandRun waiting = vq::test::run(u"lpstat"_qs, { u"-o"_qs, queue });
    EXPECT_TRUE(waiting.output.contains(queue)) << waiting.output.toStdString();
}

TEST(HostPrintRaw, RefusesDataThatIsNotBytes)
{
    vq::host::DesktopHostBridge bridge;
    for (const QJsonValue& data : { QJsonValue(u"hello"_qs), QJsonValue(QJsonArray { 1, 256 }),
             QJsonValue(QJsonArray { -1 }), QJsonValue(QJsonArray { 1.5 }), QJsonValue(QJsonArray { u"7"_qs }) }) {
        const vq::HostResult r
            = invokeAndWait(bridge, u"print_raw"_qs, { { u"printer"_qs, u"x"_qs }, { u"data"_qs, data } });
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.startsWith(u"failed:")) << r.error.toStdString();
    }
    const vq::HostResult missing = invokeAndWait(bridge, u"print_raw"_qs,
        { { u"printer"_qs, u"vq-no-such-printer"_qs }, { u"data"_qs, QJsonArray { 27, 64 } } });
    EXPECT_EQ(missing.error, u"unavailable:Windows has no printer called \"vq-no-such-printer\""_qs);
}

} // namespace
