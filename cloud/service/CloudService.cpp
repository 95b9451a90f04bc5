#include "CloudService.h"

#include "Context.h"
#include "Throttle.h"
#include "Tokens.h"
#include "http/Http.h"
#include "http/HttpServer.h"
#include "routes/Routes.h"
#include "storage/Schema.h"
#include "storage/Sql.h"

#include <chrono>
#include <stdexcept>

namespace vq::cloud {

CloudService::CloudService(ServiceConfig config)
    : m_config(std::move(config))
{
    const QString location = m_config.databaseUrl.isEmpty() ? m_config.sqlitePath : m_config.databaseUrl;
    if (location.isEmpty())
        throw std::runtime_error("no database given: a SQLite file or a PostgreSQL URL is needed");
    m_db = sql::Database::open(location, m_config.dbConnections);
    sql::upgradeSchema(*m_db);
    m_context = std::make_unique<Context>(*m_db, m_config);
    m_router = std::make_unique<http::Router>();
    m_router->setErrorLog([ctx = m_context.get()](const QString& line) { ctx->log(line); });
    routes::registerAll(*m_router, *m_context);

    http::HttpServer::Options options;
    options.threads = m_config.threads;
    options.maxBodyBytes = m_config.maxBodyBytes;
    options.headerTimeoutMs = m_config.headerTimeoutMs;
    options.bodyTimeoutMs = m_config.bodyTimeoutMs;
    options.readIdleTimeoutMs = m_config.readIdleTimeoutMs;
    options.keepAliveIdleMs = m_config.keepAliveIdleMs;
    options.maxConnections = m_config.maxConnections;
    options.maxConnectionsPerAddress = m_config.maxConnectionsPerAddress;
    options.trustForwardedFor = m_config.trustForwardedFor;
    if (m_config.logRequests || m_config.logSink)
        options.accessLog = [ctx = m_context.get()](const QString& line) { ctx->log(line); };
    m_server = std::make_unique<http::HttpServer>(*m_router, std::move(options));
}

CloudService::~CloudService()
{
    stop();
}

int CloudService::bind()
{
    m_port = m_server->bind(m_config.host, m_config.port);
    m_context->setListeningAddress(baseUrl());
    return m_port;
}

void CloudService::run()
{
    if (!m_sweeper.joinable())
        m_sweeper = std::thread([this] { sweepLoop(); });
    m_server->run();
}

void CloudService::start()
{
    bind();
    m_thread = std::thread([this] { run(); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->running()) {
        if (std::chrono::steady_clock::now() > limit)
            throw std::runtime_error("the HTTP server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void CloudService::stop()
{
    {
        std::lock_guard lock(m_sweepMutex);
        m_stopping = true;
    }
    m_sweepWake.notify_all();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    if (m_sweeper.joinable())
        m_sweeper.join();
}

void CloudService::sweepLoop()
{
    std::unique_lock lock(m_sweepMutex);
    while (!m_stopping) {
        lock.unlock();
        try {
            auto c = m_db->acquire();
            throttle::sweep(*c, *m_context);
            const qint64 removed = tokens::sweep(*c, m_context->now());
            if (removed > 0)
                m_context->log(QStringLiteral("removed %1 sessions that can no longer be used").arg(removed));
        } catch (const std::exception& error) {
            m_context->log(
                QStringLiteral("cleaning up expired tokens failed: %1").arg(QString::fromStdString(error.what())));
        }
        lock.lock();
        m_sweepWake.wait_for(lock, std::chrono::hours(1), [this] { return m_stopping; });
    }
}

QString CloudService::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_config.host).arg(m_port);
}

} // namespace vq::cloud
