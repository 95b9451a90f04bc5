#pragma once

// The service's own view of HTTP: route files see these types only, so that the HTTP
// library stays inside HttpServer.cpp.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QJsonArray;
class QJsonValue;

namespace vq::cloud::http {

// The path as it may appear in a log line: control characters (a decoded newline, say)
// become '?', so that no request can forge lines of the log.
QString loggablePath(const QString& path);

struct Request {
    QString method;
    QString path;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // names in lower case
    std::vector<std::pair<QString, QString>> query;
    QHash<QString, QString> pathParams; // filled by the router from {name} segments
    // The client's address: the peer's, or X-Forwarded-For's last entry when the service
    // is told to trust it.
    QString remoteAddress;

    QByteArray header(QByteArrayView lowerCaseName) const;
    std::optional<QString> queryValue(QStringView name) const;
    QString pathParam(const QString& name) const { return pathParams.value(name); }
};

struct Response {
    int status = 200;
    QByteArray body;
    QByteArray contentType;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    void json(const QJsonObject& object, int statusCode = 200);
    void json(const QJsonArray& array, int statusCode = 200);
    void bytes(QByteArray data, QByteArray type, int statusCode = 200);
    void empty(int statusCode = 204);
    void setHeader(QByteArray name, QByteArray value) { headers.emplace_back(std::move(name), std::move(value)); }
};

// A refusal the caller should read: its status and the sentence (or sentences) of the
// body's `message`, with an optional machine-readable `code`.
class HttpError : public std::exception {
public:
    HttpError(int status, QString message, QString code = {})
        : m_status(status)
        , m_messages { std::move(message) }
        , m_code(std::move(code))
    {
    }
    HttpError(int status, QStringList messages)
        : m_status(status)
        , m_messages(std::move(messages))
    {
    }

    int status() const { return m_status; }
    const QStringList& messages() const { return m_messages; }
    const QString& code() const { return m_code; }
    QJsonObject body() const;
    const char* what() const noexcept override { return "http error"; }
    HttpError& withHeader(QByteArray name, QByteArray value)
    {
        m_headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    const std::vector<std::pair<QByteArray, QByteArray>>& headers() const { return m_headers; }

private:
    int m_status;
    QStringList m_messages;
    QString m_code;
    std::vector<std::pair<QByteArray, QByteArray>> m_headers;
};

// Common refusals, in the service's words.
HttpError badRequest(const QString& message);
HttpError unauthorized(const QString& message);
HttpError forbidden(const QString& message);
HttpError notFound(const QString& message);

using Handler = std::function<void(const Request&, Response&)>;

// What a route accepts beyond the service's defaults.
struct RouteLimits {
    // The largest body the route takes, however it is sent; 0: the service's default.
    std::size_t maxBodyBytes = 0;
};

// Matches a method and a path made of literal segments and {name} captures. Turns
// every refusal and failure into a JSON answer with `message`; internal failures are
// logged with their context and answered with a plain sentence.
class Router {
public:
    using Log = std::function<void(const QString&)>;

    void add(const QString& method, const QString& pattern, Handler handler, RouteLimits limits = {});
    void get(const QString& pattern, Handler h) { add(QStringLiteral("GET"), pattern, std::move(h)); }
    void post(const QString& pattern, Handler h, RouteLimits l = {})
    {
        add(QStringLiteral("POST"), pattern, std::move(h), l);
    }
    void patch(const QString& pattern, Handler h, RouteLimits l = {})
    {
        add(QStringLiteral("PATCH"), pattern, std::move(h), l);
    }
    void put(const QString& pattern, Handler h, RouteLimits l = {})
    {
        add(QStringLiteral("PUT"), pattern, std::move(h), l);
    }
    void del(const QString& pattern, Handler h, RouteLimits l = {})
    {
        add(QStringLiteral("DELETE"), pattern, std::move(h), l);
    }

    void setErrorLog(Log log) { m_log = std::move(log); }
    void dispatch(Request& request, Response& response) const;
    // The body limit of the route a request would reach; 0 when it sets none (or no
    // route matches), so the service's default applies.
    std::size_t bodyLimit(const QString& method, const QString& path) const;

private:
    struct Route {
        QString method;
        QStringList segments;
        Handler handler;
        RouteLimits limits;
    };
    static bool matches(const Route& route, const QStringList& segments, QHash<QString, QString>* params);

    std::vector<Route> m_routes;
    Log m_log;
};

// Reads a JSON object body field by field and gathers every problem, so that one
// 400 answer lists them all. Absent and null fields count as missing.
class Body {
public:
    // An empty body counts as an empty object; anything else must be a JSON object.
    static Body parse(const Request& request);

    QString requiredText(const QString& key, const QString& missingMessage);
    std::optional<QString> optionalText(const QString& key);
    bool has(const QString& key) const;
    void fail(const QString& message) { m_problems << message; }
    // Throws 400 with every problem found so far.
    void check() const;
    const QJsonObject& object() const { return m_object; }

private:
    std::optional<QString> checkedText(const QString& key, const QString& text);
    explicit Body(QJsonObject object)
        : m_object(std::move(object))
    {
    }
    QJsonObject m_object;
    QStringList m_problems;
};

} // namespace vq::cloud::http
