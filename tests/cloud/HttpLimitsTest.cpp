// What a client can make the service hold: bodies over the limit however they are sent,
// slow and silent connections, and more connections than there are request threads.
// Raw sockets send exactly the bytes each case needs.

#include "CloudTestSupport.h"

#include "Access.h"
#include "http/HttpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vq::cloud;
using namespace vq::cloud::test;
using Steady = std::chrono::steady_clock;

namespace {

// One TCP connection from a chosen loopback address (all of 127/8 reaches the service),
// so that a test can play several clients.
class RawConnection {
public:
    // Binding to the chosen local address before connecting makes the service see that address as
    // the client. A port of zero lets the system pick one. Only the result of connect is recorded
    // in connected().
    explicit RawConnection(int port, const char* from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server {};
        server.sin_family = AF_INET;
        server.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    // Closing the socket is how a test gives a connection's place back, as pop_back does in the
    // cap test.
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }

    // False once the service no longer takes bytes.
    bool send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // A send may write only part of the buffer, so the loop carries on from where it
            // stopped. MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of a
            // SIGPIPE that would end the test process.
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }

    // True when the service closed the connection within the time (everything it sent
    // before is kept in received()).
    bool closedWithin(int ms)
    {
        // The deadline is fixed once, so the whole wait across many reads stays within ms.
        const auto deadline = Steady::now() + std::chrono::milliseconds(ms);
        char buffer[16384];
        for (;;) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count());
            if (left <= 0)
                return false;
            pollfd p { m_fd, POLLIN, 0 };
            // A timeout or a poll failure means the connection was still open when time ran out.
            if (::poll(&p, 1, left) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both count
            // as closed. Data that arrives is kept and the wait goes on.
            if (n <= 0)
                return true;
            m_received.append(buffer, std::size_t(n));
        }
    }

    // Reads one answer: its status and body (by Content-Length). 0 when none came.
    int answer(int ms, std::string* body = nullptr)
    {
        const auto deadline = Steady::now() + std::chrono::milliseconds(ms);
        char buffer[16384];
        for (;;) {
            // An answer can be parsed only once its head has fully arrived.
            const auto end = m_received.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                const auto at = m_received.find("Content-Length: ");
                // Only a Content-Length inside the head counts, and 16 is the length of
                // "Content-Length: ". With no such header the body is empty.
                if (at != std::string::npos && at < end)
                    length = std::stoul(m_received.substr(at + 16));
                if (m_received.size() >= end + 4 + length) {
                    // In "HTTP/1.1 413 …" the three status digits start at offset 9.
                    const int status = std::stoi(m_received.substr(9, 3));
                    if (body)
                        *body = m_received.substr(end + 4, length);
                    // Dropping the answer just read lets the next call parse the next pipelined
                    // answer from the same buffer.
                    m_received.erase(0, end + 4 + length);
                    return status;
                }
            }
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count());
            pollfd p { m_fd, POLLIN, 0 };
            // Zero means no complete answer came in time, not a status.
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return 0;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return 0;
            m_received.append(buffer, std::size_t(n));
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    // Bytes received but not yet taken as an answer.
    std::string m_received;
};

// Frames data as one chunk: its size in hex, then the data, each followed by CRLF. For 65536 bytes
// the size line is "10000".
std::string chunk(const std::string& data)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// The message field of a JSON body, or an empty string when the body is not a JSON object.
QString messageOf(const std::string& body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object().value(QStringLiteral("message")).toString();
}

// --- bodies ----------------------------------------------------------------------------

enum class Sending { Length, Chunked, Deflated, AskFirst };

// One way of sending a body, its decoded size in bytes, and the status expected back.
struct BodyCase {
    const char* name;
    const char* path;
    Sending how;
    std::size_t bytes;
    int status;
};

// GoogleTest prints a case by its name in failure output.
void PrintTo(const BodyCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr std::size_t MiB = 1024 * 1024;

// A bare server with a route on the default limit and one that takes more, as the sync
// route does; each answers how many body bytes it was given.
class BodyLimitTest : public ::testing::TestWithParam<BodyCase> {
protected:
    void SetUp() override
    {
        // The handler replies with the size of the body it was given. A 200 therefore shows the
        // body arrived whole, and for deflate, after inflating.
        const auto count = [](const http::Request& request, http::Response& response) {
            response.json(QJsonObject { { QStringLiteral("bytes"), qint64(request.body.size()) } });
        };
        router.post(QStringLiteral("/small"), count);
        // This route's own 3 MiB limit replaces the server's 1 MiB default.
        router.post(QStringLiteral("/large"), count, { 3 * MiB });
        http::HttpServer::Options options;
        options.threads = 2;
        options.maxBodyBytes = 1 * MiB;
        server = std::make_unique<http::HttpServer>(router, options);
        // Port 0 lets the system choose; bind gives back the port connections must use.
        port = server->bind(QStringLiteral("127.0.0.1"), 0);
        thread = std::thread([this] { server->run(); });
        // Waits until the server is running, so the first connection does not race its start.
        while (!server->running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override
    {
        // Stops the server before the join, so that run returns and the join can end.
        server->stop();
        thread.join();
    }

    http::Router router;
    std::unique_ptr<http::HttpServer> server;
    std::thread thread;
    int port = 0;
};

TEST_P(BodyLimitTest, BodiesOverTheRoutesLimitAreRefusedHoweverTheyAreSent)
{
    const BodyCase& c = GetParam();
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    // The head is left open; each case adds its own framing headers and the blank line.
    std::string head = std::string("POST ") + c.path + " HTTP/1.1\r\nHost: test\r\nContent-Type: application/json\r\n";

    // The sender stops as soon as the service takes no more; what it sends in all is
    // far more than any limit for the chunked cases, so a reader without a limit would
    // read all of it.
    std::thread sender;
    switch (c.how) {
    case Sending::Length:
        head += "Content-Length: " + std::to_string(c.bytes) + "\r\n\r\n";
        // The body goes from another thread so this one can read the answer. Otherwise a service
        // that answers 413 without reading would leave this thread stuck in send. The && skips the
        // body when the head could not be sent.
        sender = std::thread([&, head] { connection.send(head) && connection.send(std::string(c.bytes, 'x')); });
        break;
    case Sending::AskFirst:
        // Nothing of the body is sent unless the service says to go on.
        head += "Content-Length: " + std::to_string(c.bytes) + "\r\nExpect: 100-continue\r\n\r\n";
        connection.send(head);
        break;
    case Sending::Chunked:
        head += "Transfer-Encoding: chunked\r\n\r\n";
        sender = std::thread([&, head] {
            if (!connection.send(head))
                return;
            const std::string piece(64 * 1024, 'x');
            std::size_t sent = 0;
            // Whole 64 KiB chunks first. 1 MiB is 16 of them; 1 MiB + 1 adds a final 1-byte chunk.
            while (sent + piece.size() <= c.bytes) {
                if (!connection.send(chunk(piece)))
                    return;
                sent += piece.size();
            }
            if (sent < c.bytes && !connection.send(chunk(piece.substr(0, c.bytes - sent))))
                return;
            // The zero-size chunk ends the body.
            connection.send("0\r\n\r\n");
        });
        break;
    case Sending::Deflated: {
        // A few kilobytes on the wire that inflate past the limit.
        const QByteArray packed = qCompress(QByteArray(qsizetype(c.bytes), '\0'), 9).mid(4);
        head += "Content-Encoding: deflate\r\nContent-Length: " + std::to_string(packed.size()) + "\r\n\r\n";
        connection.send(head + packed.toStdString());
        break;
    }
    }
    std::string body;
    const int status = connection.answer(30'000, &body);
    // The sender ends once the service stops taking bytes or the body is all sent; it is joined
    // only after the answer has been read.
    if (sender.joinable())
        sender.join();
    ASSERT_EQ(status, c.status) << body;
    if (c.status == 200) {
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(body)).object().value(QStringLiteral("bytes")).toInteger(),
            qint64(c.bytes));
    } else {
        // The message names the limit of the route the case used.
        const char* limit = std::string(c.path) == "/large" ? "3 MB" : "1 MB";
        EXPECT_EQ(messageOf(body),
            QStringLiteral("The request is too large: this address takes at most %1.").arg(QLatin1String(limit)));
        // Whatever was left unread, the connection ends rather than being read on.
        EXPECT_TRUE(connection.closedWithin(5000));
    }
}

// Cases at each limit pass and one byte over fails, whether the body is sent by length, chunked or
// deflated. Chunked40MiB and AskingFirstForTooMuch are far beyond the limit, and the two /large
// cases check the route's own limit.
INSTANTIATE_TEST_SUITE_P(Cases, BodyLimitTest,
    ::testing::Values(BodyCase { "LengthAtTheLimit", "/small", Sending::Length, 1 * MiB, 200 },
        BodyCase { "LengthOverTheLimit", "/small", Sending::Length, 1 * MiB + 1, 413 },
        BodyCase { "ChunkedAtTheLimit", "/small", Sending::Chunked, 1 * MiB, 200 },
        BodyCase { "ChunkedOverTheLimit", "/small", Sending::Chunked, 1 * MiB + 1, 413 },
        BodyCase { "Chunked40MiB", "/small", Sending::Chunked, 40 * MiB, 413 },
        BodyCase { "DeflatedPastTheLimit", "/small", Sending::Deflated, 8 * MiB, 413 },
        BodyCase { "DeflatedWithinTheLimit", "/small", Sending::Deflated, 512 * 1024, 200 },
        BodyCase { "AskingFirstForTooMuch", "/small", Sending::AskFirst, 40 * MiB, 413 },
        BodyCase { "RouteWithItsOwnLimit", "/large", Sending::Chunked, 3 * MiB, 200 },
        BodyCase { "OverARoutesOwnLimit", "/large", Sending::Chunked, 3 * MiB + 1, 413 }),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// --- connections -----------------------------------------------------------------------

// Health and sign-in answer at once, as for a till.
void expectServing(TestCloud& cloud, const Person& person)
{
    // A two-second read timeout makes a service that has stopped answering fail the test instead
    // of hanging it.
    httplib::Client client("127.0.0.1", cloud.port());
    client.set_read_timeout(2, 0);
    const auto health = client.Get("/public/health");
    ASSERT_TRUE(health) << httplib::to_string(health.error());
    EXPECT_EQ(health->status, 200);
    // The sign-in body is built by hand from the person's phone and password.
    const auto login = client.Post("/auth/login",
        ("{\"identifier\":\"" + person.user.phone->toStdString() + "\",\"password\":\""
            + person.password.toStdString() + "\"}"),
        "application/json");
    ASSERT_TRUE(login) << httplib::to_string(login.error());
    EXPECT_EQ(login->status, 200);
}

class ConnectionLimitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Short timeouts let the tests that drop clients end within seconds. configure runs last,
        // so a subclass can override these values.
        cloud = std::make_unique<TestCloud>(Backend::Sqlite, [this](ServiceConfig& c) {
            // Fewer request threads than the connections a test holds.
            c.threads = 4;
            c.headerTimeoutMs = 800;
            c.readIdleTimeoutMs = 400;
            c.bodyTimeoutMs = 2000;
            c.keepAliveIdleMs = 400;
            // High enough that the 64 connections one test holds from a single address are not
            // capped.
            c.maxConnectionsPerAddress = 100;
            configure(c);
        });
        const QString shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
        owner = cloud->addPerson(shop, vq::access::kOwnerRole, QStringLiteral("0241000001"));
    }
    virtual void configure(ServiceConfig&) { }
    void expectServing() { ::expectServing(*cloud, owner); }

    std::unique_ptr<TestCloud> cloud;
    Person owner;
};

// Raises the header, idle and body timeouts only; idle kept-alive connections still close after
// 400 ms.
class HeldConnectionTest : public ConnectionLimitTest {
protected:
    // Long enough that nothing held is dropped while the test runs.
    void configure(ServiceConfig& c) override
    {
        c.headerTimeoutMs = 60'000;
        c.readIdleTimeoutMs = 30'000;
        c.bodyTimeoutMs = 60'000;
    }
};

TEST_F(HeldConnectionTest, SlowBodiesFromOneAddressLeaveRequestThreadsForOthers)
{
    // As many stalled bodies as there are request threads, each holding the thread that
    // reads it.
    std::vector<std::unique_ptr<RawConnection>> held;
    // Each connection declares a 100-byte body but sends only a few bytes of it, all from one
    // address, with twice as many connections as the 4 request threads.
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<RawConnection>(cloud->port(), "127.0.0.5"));
        held.back()->send("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"iden");
    }
    // Gives the service time to take up the held connections before another client is served from
    // a different address.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expectServing();
}

TEST_F(HeldConnectionTest, HalfOpenConnectionsDoNotStopHealthOrSignIn)
{
    // Four ways to stop early: nothing sent, a request line only, a header cut off mid-name, and a
    // full head without the closing blank line.
    const std::string partial[] = {
        "",
        "POST /auth/login HTTP/1.1\r\n",
        "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Le",
        "GET /public/health HTTP/1.1\r\nHost: x\r\n",
    };
    std::vector<std::unique_ptr<RawConnection>> held;
    // Sixty-four connections from one address, sixteen of each kind.
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<RawConnection>(cloud->port(), "127.0.0.2"));
        ASSERT_TRUE(held.back()->connected());
        held.back()->send(partial[i % 4]);
    }
    expectServing();
    expectServing();
    // With long timeouts the held connections must still be open after serving others.
    for (auto& c : held)
        EXPECT_FALSE(c->closedWithin(1));
}

TEST_F(ConnectionLimitTest, SlowAndSilentClientsAreDropped)
{
    // Connections whose head never ends are closed without an answer. A head followed by a stalled
    // body, by length or chunked, gets 408 before the close.
    const struct {
        const char* name;
        std::string sent;
        int status; // the answer before the connection ends; 0: none
    } cases[] = {
        { "silent", "", 0 },
        { "part of a head", "POST /auth/login HTTP/1.1\r\nHost: x\r\n", 0 },
        { "a first byte and no more", "G", 0 },
        { "part of a body", "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"iden", 408 },
        { "part of a chunked body",
            "POST /auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n{\"identifier\"", 408 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh connection for each case, so one case's timeout cannot affect the next.
        RawConnection connection(cloud->port());
        connection.send(c.sent);
        std::string body;
        if (c.status != 0) {
            EXPECT_EQ(connection.answer(5000, &body), c.status);
            EXPECT_EQ(messageOf(body), QStringLiteral("The request took too long to arrive. Try again."));
        }
        EXPECT_TRUE(connection.closedWithin(5000));
    }
    // The service still answers after dropping every slow client.
    expectServing();
}

TEST_F(ConnectionLimitTest, KeptAliveConnectionsServeManyRequestsAndCloseWhenIdle)
{
    RawConnection connection(cloud->port());
    // Two requests in one write, then one more: each is answered in order.
    connection.send("GET /public/health HTTP/1.1\r\nHost: x\r\n\r\nGET /public/maintenance HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(connection.answer(2000), 200);
    EXPECT_EQ(connection.answer(2000), 200);
    connection.send("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
    // An unknown path still keeps the connection for the next request.
    EXPECT_EQ(connection.answer(2000), 404);
    // Once idle past the 400 ms keep-alive limit, the service closes the connection.
    EXPECT_TRUE(connection.closedWithin(3000));

    httplib::Client client("127.0.0.1", cloud->port());
    client.set_keep_alive(true);
    // Fifty requests over one kept-alive client must each succeed.
    for (int i = 0; i < 50; ++i) {
        const auto r = client.Get("/public/health");
        ASSERT_TRUE(r) << "request " << i;
        EXPECT_EQ(r->status, 200);
    }
}

TEST_F(ConnectionLimitTest, HeadsOverTheLimitAreRefused)
{
    RawConnection connection(cloud->port());
    // A 64 KiB header that never ends must be refused before the head is complete.
    connection.send("GET /public/health HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(64 * 1024, 'a'));
    std::string body;
    EXPECT_EQ(connection.answer(3000, &body), 431);
    EXPECT_EQ(messageOf(body), QStringLiteral("The request's headers are too large."));
    EXPECT_TRUE(connection.closedWithin(3000));
}

TEST(ConnectionCapTest, OneAddressCannotTakeEveryConnection)
{
    // At most 5 connections from one address. The header timeout is long, so the held ones are not
    // dropped for being silent.
    TestCloud cloud(Backend::Sqlite, [](ServiceConfig& c) {
        c.maxConnectionsPerAddress = 5;
        c.headerTimeoutMs = 30'000;
    });
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(std::make_unique<RawConnection>(cloud.port(), "127.0.0.3"));
    // The sixth connection from the same address is closed at once, while the first five stay
    // open.
    RawConnection extra(cloud.port(), "127.0.0.3");
    EXPECT_TRUE(extra.closedWithin(3000));
    for (auto& c : held)
        EXPECT_FALSE(c->closedWithin(50));

    httplib::Client client("127.0.0.1", cloud.port());
    client.set_read_timeout(2, 0);
    const auto health = client.Get("/public/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    // A closed connection gives its place back.
    held.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RawConnection again(cloud.port(), "127.0.0.3");
    again.send("GET /public/health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(again.answer(3000), 200);
}

TEST_F(ConnectionLimitTest, A40MiBChunkedSignInIsRefusedEarly)
{
    RawConnection connection(cloud->port());
    // Atomic because the sender thread counts the bytes while the main thread later reads the
    // total.
    std::atomic<std::size_t> sent { 0 };
    std::thread sender([&] {
        if (!connection.send("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n"))
            return;
        const std::string piece = chunk("{\"identifier\":\"" + std::string(64 * 1024, '0'));
        // Keeps sending 64 KiB chunks of an unfinished sign-in until 40 MiB, counting framing too,
        // or until the service stops taking bytes.
        while (sent < 40 * MiB && connection.send(piece))
            sent += piece.size();
    });
    std::string body;
    const int status = connection.answer(30'000, &body);
    sender.join();
    EXPECT_EQ(status, 413);
    EXPECT_EQ(messageOf(body), QStringLiteral("The request is too large: this address takes at most 1 MB."));
    // Cut off after about the limit, not after the whole body.
    EXPECT_LT(sent.load(), 20 * MiB);
    expectServing();
}

} // namespace
