#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace vq::cloud::http {

class Router;

// Serves a Router over HTTP/1.1 (cpp-httplib's parser and handlers). Connections wait in
// one reception thread until a whole request head has arrived, so a client that connects
// and sends slowly or nothing costs a socket, not a request thread; a pool of request
// threads then serves complete heads, reads bodies within their limits and answers.
class HttpServer {
public:
    struct Options {
        int threads = 48;
        // The limit of routes that set none of their own.
        std::size_t maxBodyBytes = 1024 * 1024;
        std::size_t maxHeaderBytes = 32 * 1024;
        qint64 headerTimeoutMs = 10 * 1000;
        qint64 bodyTimeoutMs = 60 * 1000;
        qint64 readIdleTimeoutMs = 10 * 1000;
        qint64 writeTimeoutMs = 30 * 1000;
        qint64 keepAliveIdleMs = 5 * 1000;
        int keepAliveMaxRequests = 1000;
        int maxConnections = 1024;
        int maxConnectionsPerAddress = 64;
        bool trustForwardedFor = false;
        // One line per request: method, path (without query), status, milliseconds.
        std::function<void(const QString&)> accessLog;
    };

    HttpServer(const Router& router, Options options);
    ~HttpServer();

    // Binds the address; port 0 picks a free one. Returns the bound port. Throws
    // std::runtime_error when the address cannot be taken.
    int bind(const QString& host, int port);
    // Serves until stop(); call after bind().
    void run();
    void stop();
    bool running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vq::cloud::http
