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

// Matches a method and a path made of literal segments and {name} captures. Turns
// every refusal and failure into a JSON answer with `message`; internal failures are
// logged with their context and answered with a plain sentence.
class Router {
public:
    using Log = std::function<void(const QString&)>;

    void add(const QString& method, const QString& pattern, Handler handler);
    void get(const QString& pattern, Handler h) { add(QStringLiteral("GET"), pattern, std::move(h)); }
    void post(const QString& pattern, Handler h) { add(QStringLiteral("POST"), pattern, std::move(h)); }
    void patch(const QString& pattern, Handler h) { add(QStringLiteral("PATCH"), pattern, std::move(h)); }
    void put(const QString& pattern, Handler h) { add(QStringLiteral("PUT"), pattern, std::move(h)); }
    void del(const QString& pattern, Handler h) { add(QStringLiteral("DELETE"), pattern, std::move(h)); }

    void setErrorLog(Log log) { m_log = std::move(log); }
    void dispatch(Request& request, Response& response) const;

private:
    struct Route {
        QString method;
        QStringList segments;
        Handler handler;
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
