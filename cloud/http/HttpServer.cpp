// The only file of the service that includes the HTTP library.
//
// cpp-httplib parses requests and runs handlers, but on its own it gives every
// connection a thread for as long as the connection lives and reads bodies whole
// (a chunked body with no limit at all). So connections are owned here: a reception
// thread waits on all of them and reads each request head into a bounded buffer before
// any request thread is involved; a request thread then hands the head to the library
// through a stream that enforces the body limit of the route, the body's time limit and
// the pause between reads; bodies are read through the library's content reader, so a
// body over the limit is refused as soon as it passes the limit.

#include "HttpServer.h"

#include "Http.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vq::cloud::http {
namespace {

    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    constexpr std::size_t kReadChunk = 16 * 1024;
    // How long a refused connection is drained before it is closed, so that the client
    // reads the refusal instead of a reset.
    constexpr Ms kLingerTime { 1000 };
    constexpr std::size_t kLingerBytes = 2 * 1024 * 1024;

    const QByteArray kJsonType = "application/json; charset=utf-8";

    std::string peerAddress(int fd, int* port = nullptr, bool local = false)
    {
        sockaddr_storage addr {};
        socklen_t len = sizeof addr;
        const int rc = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                             : ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        if (rc != 0)
            return {};
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            if (port)
                *port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            if (port)
                *port = ntohs(in->sin6_port);
        }
        return text;
    }

    int msUntil(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
        return int(std::clamp<long long>(left, 0, 60 * 60 * 1000));
    }

    QString sizeText(std::size_t bytes)
    {
        if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
            return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
        if (bytes >= 1024)
            return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
        return QStringLiteral("%1 bytes").arg(bytes);
    }

    std::string errorJson(int status, const QString& sentence)
    {
        return QJsonDocument(HttpError(status, sentence).body()).toJson(QJsonDocument::Compact).toStdString();
    }

    // One client connection: its socket and what has arrived of its next request.
    struct Connection {
        int fd = -1;
        std::string address;
        std::string pending; // bytes read but not yet handed to the parser
        Clock::time_point deadline;
        bool headStarted = false;
        bool lingering = false;
        std::size_t drained = 0;
        int served = 0;
    };

    bool headComplete(const std::string& bytes)
    {
        return bytes.find("\r\n\r\n") != std::string::npos;
    }

    // The stream one request is parsed from and answered on. It first hands out what the
    // reception read, then reads the socket itself, within the limits of the request.
    class RequestStream final : public httplib::Stream {
    public:
        enum class Stage { Head, Body };

        RequestStream(Connection& connection, const HttpServer::Options& options)
            : m_connection(connection)
            , m_options(options)
            , m_buffer(std::move(connection.pending))
            , m_deadline(Clock::now() + Ms(options.headerTimeoutMs))
        {
            connection.pending.clear();
        }

        // The head is parsed: from here on the body's limits apply.
        void startBody(std::size_t bodyLimit)
        {
            m_stage = Stage::Body;
            m_bodyLimit = bodyLimit;
            // Chunked framing adds a few bytes per chunk; senders of real data use chunks
            // of kilobytes, so a quarter more is plenty and still bounds what is read.
            m_wireBudget = bodyLimit + bodyLimit / 4 + 64 * 1024;
            m_deadline = Clock::now() + Ms(m_options.bodyTimeoutMs);
        }
        std::size_t bodyLimit() const { return m_bodyLimit; }
        bool overBudget() const { return m_overBudget; }
        bool timedOut() const { return m_timedOut; }
        // The body was left unread (or half read): the connection cannot carry another
        // request and is closed after the answer.
        void closeAfterAnswer() { m_closeAfter = true; }
        bool mustClose() const { return m_closeAfter || m_overBudget || m_timedOut || m_broken; }
        // Bytes of a following request that arrived with this one.
        std::string takeLeftover() { return m_buffer.substr(m_position); }

        bool is_readable() const override
        {
            if (m_position < m_buffer.size())
                return true;
            pollfd p { m_connection.fd, POLLIN, 0 };
            return ::poll(&p, 1, int(m_options.readIdleTimeoutMs)) > 0;
        }

        bool is_writable() const override
        {
            pollfd p { m_connection.fd, POLLOUT, 0 };
            return ::poll(&p, 1, int(m_options.writeTimeoutMs)) > 0;
        }

        ssize_t read(char* out, size_t size) override
        {
            if (size == 0)
                return 0;
            if (m_stage == Stage::Body) {
                if (m_wireBudget == 0) {
                    m_overBudget = true;
                    return -1;
                }
                size = std::min(size, m_wireBudget);
            }
            if (m_position >= m_buffer.size() && !refill())
                return -1;
            if (m_position >= m_buffer.size())
                return 0; // the client closed its side
            const std::size_t n = std::min(size, m_buffer.size() - m_position);
            std::memcpy(out, m_buffer.data() + m_position, n);
            m_position += n;
            if (m_stage == Stage::Body)
                m_wireBudget -= n;
            return ssize_t(n);
        }

        ssize_t write(const char* data, size_t size) override
        {
            const auto deadline = Clock::now() + Ms(m_options.writeTimeoutMs);
            for (;;) {
                const ssize_t n = ::send(m_connection.fd, data, size, MSG_NOSIGNAL);
                if (n >= 0)
                    return n;
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    m_broken = true;
                    return -1;
                }
                pollfd p { m_connection.fd, POLLOUT, 0 };
                if (::poll(&p, 1, msUntil(deadline)) <= 0) {
                    m_broken = true;
                    return -1;
                }
            }
        }

        void get_remote_ip_and_port(std::string& ip, int& port) const override
        {
            ip = peerAddress(m_connection.fd, &port);
        }
        void get_local_ip_and_port(std::string& ip, int& port) const override
        {
            ip = peerAddress(m_connection.fd, &port, true);
        }
        socket_t socket() const override { return m_connection.fd; }

    private:
        // Waits for more bytes: no longer than the pause allowed between reads and never
        // past the deadline of the head or body.
        bool refill()
        {
            m_buffer.resize(kReadChunk);
            m_position = 0;
            for (;;) {
                const ssize_t n = ::recv(m_connection.fd, m_buffer.data(), kReadChunk, 0);
                if (n >= 0) {
                    m_buffer.resize(std::size_t(n));
                    return true;
                }
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    break;
                const int wait = std::min<qint64>(m_options.readIdleTimeoutMs, msUntil(m_deadline));
                pollfd p { m_connection.fd, POLLIN, 0 };
                if (wait <= 0 || ::poll(&p, 1, wait) == 0) {
                    m_timedOut = true;
                    break;
                }
            }
            m_buffer.clear();
            m_broken = m_broken || !m_timedOut;
            return false;
        }

        Connection& m_connection;
        const HttpServer::Options& m_options;
        std::string m_buffer;
        std::size_t m_position = 0;
        Stage m_stage = Stage::Head;
        Clock::time_point m_deadline;
        std::size_t m_bodyLimit = 0;
        std::size_t m_wireBudget = 0;
        bool m_overBudget = false;
        bool m_timedOut = false;
        bool m_broken = false;
        bool m_closeAfter = false;
    };

    // The request a thread is serving, for the handler that reads its body.
    thread_local RequestStream* t_stream = nullptr;

    // The listening thread hands each accepted socket straight to the reception.
    class InlineQueue final : public httplib::TaskQueue {
    public:
        void enqueue(std::function<void()> fn) override { fn(); }
        void shutdown() override { }
    };

    class Server final : public httplib::Server {
    public:
        std::function<void(int fd)> onAccepted;

        // The library listens with a queue of 5 pending connections; a burst of clients
        // connecting together (tills reconnecting after an outage) then waits for TCP's
        // one-second retransmits. Listening again on the same socket widens the queue.
        void widenAcceptQueue() const
        {
            const socket_t s = svr_sock_;
            if (s != INVALID_SOCKET)
                ::listen(s, SOMAXCONN);
        }

        // One request from the stream; false when the connection cannot go on.
        bool serveOne(httplib::Stream& stream, bool lastOnConnection, bool& clientClosed,
            const std::function<void(httplib::Request&)>& headRead)
        {
            return process_request(stream, lastOnConnection, clientClosed, headRead);
        }

    private:
        bool process_and_close_socket(socket_t sock) override
        {
            onAccepted(sock);
            return true;
        }
    };

} // namespace

struct HttpServer::Impl {
    const Router& router;
    Options options;
    Server server;

    // Reception: every connection that is not being served right now.
    std::mutex mutex;
    std::map<int, std::unique_ptr<Connection>> waiting;
    std::map<std::string, int> perAddress;
    int open = 0;
    int epoll = -1;
    int wake = -1;
    bool stopping = false;
    std::thread reception;

    // Request threads and the connections whose head is complete.
    std::deque<std::unique_ptr<Connection>> ready;
    std::condition_variable readyChanged;
    std::vector<std::thread> workers;
    std::set<int> serving; // sockets a request thread is on, woken when stopping
    std::map<std::string, int> servingFrom; // requests being served, by client address
    int servingShare() const { return std::max(2, options.threads / 4); }
    bool started = false;

    Impl(const Router& r, Options o)
        : router(r)
        , options(std::move(o))
    {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (epoll < 0 || wake < 0)
            throw std::runtime_error("could not create the connection poller");
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.fd = wake;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &ev);
    }

    ~Impl()
    {
        ::close(epoll);
        ::close(wake);
    }

    std::size_t bodyLimitFor(const httplib::Request& in) const
    {
        const std::size_t own
            = router.bodyLimit(QString::fromStdString(in.method), QString::fromStdString(in.path));
        return own > 0 ? own : options.maxBodyBytes;
    }

    // --- connections ---------------------------------------------------------------

    void accepted(int fd)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->address = peerAddress(fd);
        connection->deadline = Clock::now() + Ms(options.headerTimeoutMs);
        std::unique_lock lock(mutex);
        int& fromAddress = perAddress[connection->address];
        // Behind a proxy every connection comes from the proxy, which bounds clients itself.
        const bool addressFull = !options.trustForwardedFor && fromAddress >= options.maxConnectionsPerAddress;
        if (stopping || open >= options.maxConnections || addressFull) {
            if (fromAddress == 0)
                perAddress.erase(connection->address);
            lock.unlock();
            ::close(fd);
            return;
        }
        ++fromAddress;
        ++open;
        watch(std::move(connection));
    }

    // Under the mutex: the reception waits on the connection again.
    void watch(std::unique_ptr<Connection> connection)
    {
        epoll_event ev {};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = connection->fd;
        const int fd = connection->fd;
        waiting.emplace(fd, std::move(connection));
        // epoll_wait picks up a socket added while it waits.
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
            finish(fd);
    }

    void poke() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
    }

    // Under the mutex: closes a waiting connection for good.
    void finish(int fd)
    {
        auto it = waiting.find(fd);
        if (it == waiting.end())
            return;
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        release(*it->second);
        waiting.erase(it);
    }

    // Under the mutex.
    void release(Connection& connection)
    {
        ::close(connection.fd);
        connection.fd = -1;
        --open;
        auto it = perAddress.find(connection.address);
        if (it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
    }

    // After a request: the connection waits for its next request, or is closed.
    void returned(std::unique_ptr<Connection> connection, bool keep, bool drainFirst)
    {
        std::lock_guard lock(mutex);
        if (stopping || (!keep && !drainFirst)) {
            release(*connection);
            return;
        }
        if (!keep) {
            // Half-read body: say no more, read what the client still sends for a moment,
            // then close, so the refusal is read rather than lost to a reset.
            ::shutdown(connection->fd, SHUT_WR);
            connection->lingering = true;
            connection->pending.clear();
            connection->deadline = Clock::now() + kLingerTime;
            watch(std::move(connection));
            return;
        }
        connection->headStarted = !connection->pending.empty();
        connection->deadline = Clock::now()
            + Ms(connection->headStarted ? options.headerTimeoutMs : options.keepAliveIdleMs);
        if (headComplete(connection->pending)) {
            ready.push_back(std::move(connection));
            readyChanged.notify_one();
            return;
        }
        watch(std::move(connection));
    }

    // Under the mutex: the waiting connection has bytes (or closed).
    void readable(int fd)
    {
        auto it = waiting.find(fd);
        if (it == waiting.end())
            return;
        Connection& c = *it->second;
        char chunk[kReadChunk];
        for (;;) {
            const std::size_t room = c.lingering ? sizeof chunk
                                                 : std::min(sizeof chunk, options.maxHeaderBytes - c.pending.size());
            if (room == 0) {
                refuseHead(c, 431, QStringLiteral("The request's headers are too large."));
                finish(fd);
                return;
            }
            const ssize_t n = ::recv(fd, chunk, room, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                finish(fd);
                return;
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (c.lingering) {
                c.drained += std::size_t(n);
                if (c.drained > kLingerBytes) {
                    finish(fd);
                    return;
                }
                continue;
            }
            if (!c.headStarted) {
                // Time for the head runs from its first byte on a reused connection.
                c.headStarted = true;
                if (c.served > 0)
                    c.deadline = Clock::now() + Ms(options.headerTimeoutMs);
            }
            c.pending.append(chunk, std::size_t(n));
            // Body bytes that came with the head wait in the socket for the request thread.
            if (headComplete(c.pending))
                break;
        }
        if (!c.lingering && headComplete(c.pending)) {
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
            ready.push_back(std::move(it->second));
            waiting.erase(it);
            readyChanged.notify_one();
        }
    }

    // A refusal written straight to a connection that never reached a request thread.
    static void refuseHead(const Connection& c, int status, const QString& sentence)
    {
        const std::string body = errorJson(status, sentence);
        const std::string reply = "HTTP/1.1 " + std::to_string(status) + " Request Header Fields Too Large"
            + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] const auto n = ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void receive()
    {
        epoll_event events[64];
        for (;;) {
            const int n = ::epoll_wait(epoll, events, 64, 200);
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == wake) {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const auto r = ::read(wake, &count, sizeof count);
                    continue;
                }
                readable(fd);
            }
            // Slow or silent clients, idle kept-alive connections and drained refusals end here.
            const auto now = Clock::now();
            std::vector<int> expired;
            for (const auto& [fd, c] : waiting) {
                if (c->deadline <= now)
                    expired.push_back(fd);
            }
            for (int fd : expired)
                finish(fd);
        }
    }

    // --- request threads -------------------------------------------------------------

    void work()
    {
        for (;;) {
            std::unique_ptr<Connection> connection;
            {
                std::unique_lock lock(mutex);
                for (;;) {
                    if (stopping)
                        return;
                    // One address gets a share of the request threads, so a client that
                    // sends its bodies slowly over many connections cannot take them all.
                    const auto next = std::find_if(ready.begin(), ready.end(), [&](const auto& c) {
                        const auto serving = servingFrom.find(c->address);
                        return options.trustForwardedFor || serving == servingFrom.end()
                            || serving->second < servingShare();
                    });
                    if (next != ready.end()) {
                        connection = std::move(*next);
                        ready.erase(next);
                        break;
                    }
                    readyChanged.wait(lock);
                }
                ++servingFrom[connection->address];
            }
            const std::string address = connection->address;
            serve(std::move(connection));
            std::lock_guard lock(mutex);
            if (--servingFrom[address] <= 0)
                servingFrom.erase(address);
            readyChanged.notify_all();
        }
    }

    void serve(std::unique_ptr<Connection> connection)
    {
        RequestStream stream(*connection, options);
        t_stream = &stream;
        bool clientClosed = false;
        const bool last = connection->served + 1 >= options.keepAliveMaxRequests;
        {
            std::lock_guard lock(mutex);
            serving.insert(connection->fd);
        }
        const bool ok = server.serveOne(stream, last, clientClosed, nullptr);
        {
            std::lock_guard lock(mutex);
            serving.erase(connection->fd);
        }
        t_stream = nullptr;
        ++connection->served;
        const bool keep = ok && !clientClosed && !last && !stream.mustClose();
        if (keep)
            connection->pending = stream.takeLeftover();
        returned(std::move(connection), keep, ok && stream.mustClose() && !stream.timedOut());
    }

    // --- requests --------------------------------------------------------------------

    void refuse(httplib::Response& out, int status, const QString& sentence)
    {
        out.status = status;
        out.set_header("Connection", "close");
        out.set_content(errorJson(status, sentence), kJsonType.constData());
        if (t_stream)
            t_stream->closeAfterAnswer();
    }

    QString tooLarge(std::size_t limit) const
    {
        return QStringLiteral("The request is too large: this address takes at most %1.").arg(sizeText(limit));
    }

    // Reads the body through the library's content reader, never past the route's limit.
    void handleWithBody(const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& reader)
    {
        const std::size_t limit = bodyLimitFor(in);
        if (t_stream)
            t_stream->startBody(limit);
        if (in.has_header("Content-Length") && in.get_header_value<std::uint64_t>("Content-Length") > limit) {
            refuse(out, 413, tooLarge(limit));
            return;
        }
        if (in.is_multipart_form_data()) {
            refuse(out, 415, QStringLiteral("The request body must be JSON or the file itself, not a form."));
            return;
        }
        std::string body;
        bool over = false;
        const bool read = reader([&](const char* data, size_t size) {
            if (body.size() + size > limit) {
                over = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (over || (t_stream && t_stream->overBudget())) {
            refuse(out, 413, tooLarge(limit));
            return;
        }
        if (!read) {
            if (t_stream && t_stream->timedOut())
                refuse(out, 408, QStringLiteral("The request took too long to arrive. Try again."));
            else
                refuse(out, 400, QStringLiteral("The request could not be read."));
            return;
        }
        handle(in, std::move(body), out);
    }

    QString clientAddress(const httplib::Request& in) const
    {
        if (options.trustForwardedFor) {
            const std::string forwarded = in.get_header_value("X-Forwarded-For");
            const auto comma = forwarded.rfind(',');
            const QString last
                = QString::fromStdString(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1))
                      .trimmed();
            if (!last.isEmpty())
                return last.left(64);
        }
        return QString::fromStdString(in.remote_addr);
    }

    void handle(const httplib::Request& in, std::string body, httplib::Response& out)
    {
        QElapsedTimer timer;
        timer.start();
        Request request;
        request.method = QString::fromStdString(in.method);
        request.path = QString::fromStdString(in.path);
        request.body = QByteArray::fromStdString(body);
        request.remoteAddress = clientAddress(in);
        request.headers.reserve(in.headers.size());
        for (const auto& [name, value] : in.headers)
            request.headers.emplace_back(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        for (const auto& [name, value] : in.params)
            request.query.emplace_back(QString::fromStdString(name), QString::fromStdString(value));

        Response response;
        router.dispatch(request, response);

        out.status = response.status;
        bool cacheControl = false;
        for (const auto& [name, value] : response.headers) {
            cacheControl = cacheControl || name.compare("cache-control", Qt::CaseInsensitive) == 0;
            out.set_header(name.toStdString(), value.toStdString());
        }
        // Answers carry tokens and shop data: no cache may keep them.
        if (!cacheControl)
            out.set_header("Cache-Control", "no-store");
        if (!response.contentType.isEmpty())
            out.set_content(response.body.toStdString(), response.contentType.toStdString());
        if (options.accessLog)
            options.accessLog(QStringLiteral("%1 %2 %3 %4 ms")
                                  .arg(request.method, loggablePath(request.path))
                                  .arg(out.status)
                                  .arg(timer.elapsed()));
    }

    void startThreads()
    {
        std::lock_guard lock(mutex);
        if (started)
            return;
        started = true;
        stopping = false;
        reception = std::thread([this] { receive(); });
        const int threads = std::max(1, options.threads);
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([this] { work(); });
    }

    void stopThreads()
    {
        {
            std::lock_guard lock(mutex);
            if (!started)
                return;
            stopping = true;
            for (int fd : serving)
                ::shutdown(fd, SHUT_RDWR);
        }
        poke();
        readyChanged.notify_all();
        if (reception.joinable())
            reception.join();
        for (auto& t : workers)
            t.join();
        workers.clear();
        std::lock_guard lock(mutex);
        for (auto& [fd, c] : waiting)
            release(*c);
        waiting.clear();
        for (auto& c : ready)
            release(*c);
        ready.clear();
        started = false;
    }
};

HttpServer::HttpServer(const Router& router, Options options)
    : d(std::make_unique<Impl>(router, std::move(options)))
{
    d->server.new_task_queue = [] { return new InlineQueue; };
    d->server.onAccepted = [this](int fd) { d->accepted(fd); };
    // Bodies are limited per route by the reader above; the library's own check only
    // sees a declared length, so it is left to the largest any route could take.
    d->server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    d->server.set_tcp_nodelay(true);

    d->server.Get(".*", [this](const httplib::Request& in, httplib::Response& out) { d->handle(in, {}, out); });
    const auto withBody = [this](const httplib::Request& in, httplib::Response& out,
                              const httplib::ContentReader& reader) { d->handleWithBody(in, out, reader); };
    d->server.Post(".*", withBody);
    d->server.Put(".*", withBody);
    d->server.Patch(".*", withBody);
    d->server.Delete(".*", withBody);

    // A client that asks before sending a body learns at once that it is too large.
    d->server.set_expect_100_continue_handler([this](const httplib::Request& in, httplib::Response& out) {
        const std::size_t limit = d->bodyLimitFor(in);
        if (in.has_header("Content-Length") && in.get_header_value<std::uint64_t>("Content-Length") > limit) {
            d->refuse(out, 413, d->tooLarge(limit));
            return 413;
        }
        return 100;
    });

    // Refusals made by the HTTP layer itself (an unreadable request) still answer with a
    // JSON message.
    d->server.set_error_handler([](const httplib::Request&, httplib::Response& out) {
        if (!out.body.empty())
            return;
        QString sentence = QStringLiteral("The request could not be read.");
        if (out.status == 413)
            sentence = QStringLiteral("The request is too large.");
        else if (out.status == 404)
            sentence = QStringLiteral("There is nothing at this address.");
        else if (out.status >= 500)
            sentence = QStringLiteral("Something went wrong on our side. Try again.");
        out.set_content(errorJson(out.status, sentence), kJsonType.constData());
    });
    d->server.set_exception_handler([](const httplib::Request&, httplib::Response& out, std::exception_ptr) {
        out.status = 500;
        out.set_content(
            "{\"message\":\"Something went wrong on our side. Try again.\"}", "application/json; charset=utf-8");
    });
}

HttpServer::~HttpServer()
{
    stop();
}

int HttpServer::bind(const QString& host, int port)
{
    const std::string address = host.toStdString();
    if (port == 0) {
        const int bound = d->server.bind_to_any_port(address);
        if (bound < 0)
            throw std::runtime_error("could not listen on " + address);
        d->server.widenAcceptQueue();
        return bound;
    }
    if (!d->server.bind_to_port(address, port))
        throw std::runtime_error(
            "could not listen on " + address + ":" + std::to_string(port) + " (is another service using that port?)");
    d->server.widenAcceptQueue();
    return port;
}

void HttpServer::run()
{
    d->startThreads();
    d->server.listen_after_bind();
}

void HttpServer::stop()
{
    if (d->server.is_running())
        d->server.stop();
    d->stopThreads();
}

bool HttpServer::running() const
{
    return d->server.is_running();
}

} // namespace vq::cloud::http
