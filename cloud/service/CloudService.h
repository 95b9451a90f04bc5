#pragma once

#include "Config.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vq::cloud {

class Context;
namespace sql {
    class Database;
}
namespace http {
    class HttpServer;
    class Router;
}

// The running service: its store (schema brought up to date on opening), its routes
// and its HTTP server.
class CloudService {
public:
    // Opens the store and upgrades its schema. Throws std::exception with the reason.
    explicit CloudService(ServiceConfig config);
    ~CloudService();

    Context& context() { return *m_context; }
    const ServiceConfig& config() const { return m_config; }

    // Takes the address; returns the port (the free one picked when the port is 0).
    int bind();
    // Serves until stop().
    void run();
    // bind() and serve on a thread of its own; returns once requests are accepted.
    void start();
    void stop();
    int port() const { return m_port; }
    QString baseUrl() const;

private:
    ServiceConfig m_config;
    std::unique_ptr<sql::Database> m_db;
    std::unique_ptr<Context> m_context;
    std::unique_ptr<http::Router> m_router;
    std::unique_ptr<http::HttpServer> m_server;
    std::thread m_thread;
    int m_port = 0;

    // Hourly clean-up of expired tokens while serving.
    void sweepLoop();
    std::thread m_sweeper;
    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_stopping = false;
};

} // namespace vq::cloud
