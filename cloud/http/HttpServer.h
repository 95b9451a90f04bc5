#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace vq::cloud::http {

class Router;

// Serves a Router over HTTP/1.1 (cpp-httplib) with a pool of request threads.
class HttpServer {
public:
    struct Options {
        int threads = 48;
        std::size_t maxBodyBytes = 1024 * 1024;
        // The larger limit of picture uploads, whose paths start with /uploads/.
        std::size_t maxUploadBytes = 0;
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
