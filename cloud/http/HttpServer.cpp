// The only file of the service that includes the HTTP library.

#include "HttpServer.h"

#include "Http.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <httplib.h>
#include <stdexcept>

namespace vq::cloud::http {
namespace {

    // The library listens with a queue of 5 pending connections; a burst of clients
    // connecting together (tills reconnecting after an outage) then waits for TCP's
    // one-second retransmits. Listening again on the same socket widens the queue.
    class Server final : public httplib::Server {
    public:
        void widenAcceptQueue() const
        {
            const socket_t s = svr_sock_;
            if (s != INVALID_SOCKET)
                ::listen(s, SOMAXCONN);
        }
    };

} // namespace

struct HttpServer::Impl {
    const Router& router;
    Options options;
    Server server;

    Impl(const Router& r, Options o)
        : router(r)
        , options(std::move(o))
    {
    }

    void handle(const httplib::Request& in, httplib::Response& out)
    {
        QElapsedTimer timer;
        timer.start();
        Request request;
        request.method = QString::fromStdString(in.method);
        request.path = QString::fromStdString(in.path);
        request.body = QByteArray::fromStdString(in.body);
        request.headers.reserve(in.headers.size());
        for (const auto& [name, value] : in.headers)
            request.headers.emplace_back(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        for (const auto& [name, value] : in.params)
            request.query.emplace_back(QString::fromStdString(name), QString::fromStdString(value));

        Response response;
        if (std::size_t(request.body.size()) > options.maxBodyBytes && !request.path.startsWith(u"/uploads/")) {
            response.json(HttpError(413, QStringLiteral("The request is too large.")).body(), 413);
        } else {
            router.dispatch(request, response);
        }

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
};

HttpServer::HttpServer(const Router& router, Options options)
    : d(std::make_unique<Impl>(router, std::move(options)))
{
    const int threads = std::max(1, d->options.threads);
    d->server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    d->server.set_payload_max_length(std::max(d->options.maxBodyBytes, d->options.maxUploadBytes));
    d->server.set_tcp_nodelay(true);
    d->server.set_keep_alive_max_count(1000);
    d->server.set_keep_alive_timeout(5);
    d->server.set_read_timeout(30, 0);
    d->server.set_write_timeout(30, 0);

    const auto handler = [this](const httplib::Request& in, httplib::Response& out) { d->handle(in, out); };
    d->server.Get(".*", handler);
    d->server.Post(".*", handler);
    d->server.Put(".*", handler);
    d->server.Patch(".*", handler);
    d->server.Delete(".*", handler);

    // Refusals made by the HTTP layer itself (a body over the limit, an unreadable
    // request) still answer with a JSON message.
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
        out.set_content(
            QJsonDocument(HttpError(out.status, sentence).body()).toJson(QJsonDocument::Compact).toStdString(),
            "application/json; charset=utf-8");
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
    d->server.listen_after_bind();
}

void HttpServer::stop()
{
    if (d->server.is_running())
        d->server.stop();
}

bool HttpServer::running() const
{
    return d->server.is_running();
}

} // namespace vq::cloud::http
