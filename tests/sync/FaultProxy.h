/*
 * Runs a loopback HTTP/1.1 listener that parses each request by hand, asks the chooser for a
 * fault, and then answers itself, forwards the request to the service through an httplib client,
 * or ends the connection. The constructor opens the listener and starts the accepting thread. Each
 * accepted socket gets its own worker thread running serve, which handles requests on that
 * connection until a fault, a read failure or stopping ends it. The mutex guards the lists of open
 * sockets and worker threads, which the acceptor, the workers and the destructor share. Per-fault
 * counters let a test check how many requests met each fault.
 */
#pragma once

// A small HTTP proxy on loopback between the device and the service that breaks the
// road on purpose: it can let the service apply a request and then lose the answer,
// answer 500 without asking the service, hold the connection and close it later (a
// call that times out), cut the answer's body in half, or send the request to the
// service twice. The service itself is the real one; only the road is bad.
//
// Plain sockets rather than an HTTP library: losing an answer must look exactly like a
// connection that died, with no status line at all.

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

class FaultProxy {
public:
    // The order of these values indexes m_counts, so adding a value also needs a larger counter
    // array.
    enum class Fault { None, DropAnswer, Answer500, Stall, CutBody, Repeat };

    // Picks the fault for each request (method, path); called on the proxy's threads.
    using Chooser = std::function<Fault(const std::string& method, const std::string& path)>;

    FaultProxy(int servicePort, Chooser chooser, std::chrono::milliseconds stall = std::chrono::milliseconds(300))
        : m_servicePort(servicePort)
        , m_chooser(std::move(chooser))
        , m_stall(stall)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname then reads back into m_port.
        address.sin_port = 0;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listener, 64);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    // The order matters. Stopping is set first so the loops see it. The listener is shut so a
    // blocked accept returns and the acceptor can be joined. Then every open connection is shut so
    // that workers blocked in recv return.
    ~FaultProxy()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
            // Workers are moved out and joined after the lock is released, because each worker
            // takes m_mutex as it finishes; joining under the lock would wait for ever.
            workers.swap(m_workers);
        }
        for (std::thread& worker : workers)
            worker.join();
    }

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // How many requests met each fault.
    int count(Fault fault) const { return m_counts[int(fault)].load(); }

private:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };

    void acceptLoop()
    {
        while (!m_stopping) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) {
                if (m_stopping)
                    return;
                continue;
            }
            // The socket is noted in m_open before its worker starts, so the destructor can always
            // reach it.
            std::lock_guard lock(m_mutex);
            m_open.push_back(fd);
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    // buffer belongs to the connection and outlives one call: bytes read past this request's body
    // stay in it for the next request on the socket. Returns false when the peer closes or recv
    // fails before the head or the whole body has arrived.
    static bool readRequest(int fd, std::string& buffer, Request& request)
    {
        size_t headerEnd;
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            char chunk[8192];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, size_t(n));
        }
        const std::string head = buffer.substr(0, headerEnd);
        buffer.erase(0, headerEnd + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // The target lies between the first two spaces, e.g. "GET /sales?x=1 HTTP/1.1" gives "GET"
        // and "/sales?x=1".
        const size_t space1 = first.find(' ');
        const size_t space2 = first.find(' ', space1 + 1);
        request.method = first.substr(0, space1);
        request.target = first.substr(space1 + 1, space2 - space1 - 1);
        size_t contentLength = 0;
        // Walks the header lines after the request line and skips any line without a colon. Only
        // Content-Length is matched without regard to case, and a head without it means an empty
        // body.
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            // Strips the spaces after the colon, so "Content-Length: 42" gives "42" for stoul.
            value.erase(0, value.find_first_not_of(' '));
            std::string lower = name;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "content-length")
                contentLength = std::stoul(value);
            request.headers.emplace_back(name, value);
        }
        while (buffer.size() < contentLength) {
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, size_t(n));
        }
        request.body = buffer.substr(0, contentLength);
        buffer.erase(0, contentLength);
        return true;
    }

    // Uses a fresh client per call. Only Authorization and Host go across, and the body keeps the
    // caller's Content-Type, or application/json when the caller sent none.
    httplib::Result forward(const Request& request)
    {
        httplib::Client client("127.0.0.1", m_servicePort);
        client.set_read_timeout(120, 0);
        httplib::Headers headers;
        std::string contentType = "application/json";
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // The service builds addresses (upload addresses) from the host it was asked
            // on; a faulty road is still the same road, so those lead back through it.
            if (lower == "authorization" || lower == "host")
                headers.emplace(name, value);
            if (lower == "content-type")
                contentType = value;
        }
        if (request.method == "GET")
            return client.Get(request.target, headers);
        if (request.method == "POST")
            return client.Post(request.target, headers, request.body, contentType);
        if (request.method == "PATCH")
            return client.Patch(request.target, headers, request.body, contentType);
        if (request.method == "PUT")
            return client.Put(request.target, headers, request.body, contentType);
        // Any method other than GET, POST, PATCH and PUT is sent as DELETE.
        return client.Delete(request.target, headers, request.body, contentType);
    }

    static void sendAll(int fd, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // Loops because send may take only part of the bytes. It gives up quietly on an error,
            // and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    }

    // Used for every answer the device gets: the service's own headers, content type included, are
    // never passed on.
    static std::string head(int status, size_t length)
    {
        return "HTTP/1.1 " + std::to_string(status) + " Proxy\r\nContent-Type: application/json\r\nContent-Length: "
            + std::to_string(length) + "\r\n\r\n";
    }

    void serve(int fd)
    {
        std::string buffer;
        Request request;
        while (!m_stopping && readRequest(fd, buffer, request)) {
            // The chooser sees the path without its query, so "/sales?since=x" is chosen on as
            // "/sales".
            const std::string path = request.target.substr(0, request.target.find('?'));
            const Fault fault = m_chooser ? m_chooser(request.method, path) : Fault::None;
            ++m_counts[int(fault)];
            if (fault == Fault::Answer500) {
                const std::string body = R"({"message":"Proxy broke it"})";
                sendAll(fd, head(500, body.size()) + body);
                // The request is reset before the next read, because readRequest appends headers
                // rather than replacing them.
                request = Request {};
                continue;
            }
            if (fault == Fault::Stall) {
                // Hold the call without a word, then drop it as a time-out would.
                std::this_thread::sleep_for(m_stall);
                break;
            }
            httplib::Result answer = forward(request);
            // The second send happens only if the first got an answer, and the device sees only
            // the second answer.
            if (fault == Fault::Repeat && answer)
                answer = forward(request);
            // A failed forward and DropAnswer both close with no bytes sent; for DropAnswer the
            // service has already applied the request.
            if (!answer || fault == Fault::DropAnswer)
                break;
            if (fault == Fault::CutBody) {
                const std::string& body = answer->body;
                // Content-Length announces the whole body, but only the first half is sent before
                // closing, e.g. 11 of 11 announced, 5 sent.
                sendAll(fd, head(answer->status, body.size()) + body.substr(0, body.size() / 2));
                break;
            }
            sendAll(fd, head(answer->status, answer->body.size()) + answer->body);
            request = Request {};
        }
        // Closing and leaving m_open happen under one lock, so the destructor never shuts down a
        // descriptor number that was closed and reused.
        std::lock_guard lock(m_mutex);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        std::erase(m_open, fd);
    }

    int m_servicePort;
    Chooser m_chooser;
    std::chrono::milliseconds m_stall;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_counts[6] {};
};

} // namespace vq::test
