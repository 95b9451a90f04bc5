/*
 * Holds the request and response helpers, the route table and the JSON body reader that handlers
 * use. Router::add stores each pattern split into path segments, and dispatch splits the incoming
 * path the same way before taking the first route whose segments and method both match. It fills
 * the path parameters from that route and runs its handler. Anything a handler throws becomes a
 * JSON error response here: an HttpError keeps its own status and headers, busy hashing or
 * database trouble becomes 503, and everything else becomes 500, with the technical detail sent
 * only to the log. Handlers read their input through Body, which collects every problem and throws
 * them all together from check().
 */
#include "Http.h"

#include "service/Crypto.h"
#include "storage/Sql.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vq::cloud::http {

// Cuts the path to 300 characters and replaces control and format characters with '?', so a path
// written to the log stays on one line and holds no invisible characters.
QString loggablePath(const QString& path)
{
    QString out = path.left(300);
    for (QChar& ch : out) {
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            ch = u'?';
    }
    return out;
}

// A linear search with an exact byte comparison and no case folding, so the caller must pass the
// name in lower case. The first match wins, and a missing header gives an empty array.
QByteArray Request::header(QByteArrayView lowerCaseName) const
{
    for (const auto& [name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

// Returns the first value when a key repeats. A missing key gives nullopt rather than an empty
// string, so a parameter that is present but empty can still be told apart from an absent one.
std::optional<QString> Request::queryValue(QStringView name) const
{
    for (const auto& [key, value] : query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

void Response::json(const QJsonObject& object, int statusCode)
{
    bytes(QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json; charset=utf-8", statusCode);
}

void Response::json(const QJsonArray& array, int statusCode)
{
    bytes(QJsonDocument(array).toJson(QJsonDocument::Compact), "application/json; charset=utf-8", statusCode);
}

// Sets status, body and type together. Headers that were already set on the response are left as
// they are.
void Response::bytes(QByteArray data, QByteArray type, int statusCode)
{
    status = statusCode;
    body = std::move(data);
    contentType = std::move(type);
}

// Clears both body and type, so a response that was filled earlier by json() or bytes() sends no
// leftover content.
void Response::empty(int statusCode)
{
    status = statusCode;
    body.clear();
    contentType.clear();
}

// A single message goes out as a plain string and several go out as an array; the code field
// appears only when one was given. Example: ["Name is missing.", "Price must be text."] becomes
// ["Name is missing", "Price must be text."].
QJsonObject HttpError::body() const
{
    QJsonObject out;
    if (m_messages.size() == 1) {
        out.insert(QStringLiteral("message"), m_messages.first());
    } else {
        // The program joins a list with ". ", so only the last sentence keeps its full stop.
        QStringList texts = m_messages;
        for (qsizetype i = 0; i + 1 < texts.size(); ++i) {
            if (texts[i].endsWith(u'.'))
                texts[i].chop(1);
        }
        out.insert(QStringLiteral("message"), QJsonArray::fromStringList(texts));
    }
    if (!m_code.isEmpty())
        out.insert(QStringLiteral("code"), m_code);
    return out;
}

HttpError badRequest(const QString& message)
{
    return HttpError(400, message);
}
HttpError unauthorized(const QString& message)
{
    return HttpError(401, message);
}
HttpError forbidden(const QString& message)
{
    return HttpError(403, message);
}
HttpError notFound(const QString& message)
{
    return HttpError(404, message);
}

namespace {

    // Empty segments are skipped, so "/items//5/" and "items/5" both give ["items", "5"]. Patterns
    // and request paths pass through this same split, which lets them be compared segment by
    // segment.
    QStringList splitPath(const QString& path)
    {
        QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
        return segments;
    }

} // namespace

void Router::add(const QString& method, const QString& pattern, Handler handler, RouteLimits limits)
{
    // Routes are kept in the order they were added, and dispatch takes the first one that matches.
    // A literal route must therefore be added before any parameter route that would also match it.
    m_routes.push_back(Route { method, splitPath(pattern), std::move(handler), limits });
}

// Gives the limit of the first route that matches both method and path. When no route matches, the
// result is 0.
std::size_t Router::bodyLimit(const QString& method, const QString& path) const
{
    const QStringList segments = splitPath(path);
    for (const Route& route : m_routes) {
        if (route.method == method && matches(route, segments, nullptr))
            return route.limits.maxBodyBytes;
    }
    return 0;
}

// A pattern segment written as {name} matches any single segment and, when params is given,
// records that segment under name; every other segment must be equal. The counts must agree, so
// "/sales/{id}" matches "/sales/7" with id = 7 but does not match "/sales/7/items".
bool Router::matches(const Route& route, const QStringList& segments, QHash<QString, QString>* params)
{
    if (route.segments.size() != segments.size())
        return false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& want = route.segments[i];
        if (want.startsWith(u'{') && want.endsWith(u'}')) {
            if (params)
                params->insert(want.mid(1, want.size() - 2), segments[i]);
        } else if (want != segments[i]) {
            return false;
        }
    }
    return true;
}

void Router::dispatch(Request& request, Response& response) const
{
    const QStringList segments = splitPath(request.path);
    const Route* found = nullptr;
    // Becomes true when a route matches the path under another method, which turns the miss into a
    // 405 instead of a 404.
    bool pathKnown = false;
    for (const Route& route : m_routes) {
        if (!matches(route, segments, nullptr))
            continue;
        pathKnown = true;
        if (route.method == request.method) {
            found = &route;
            break;
        }
    }
    if (!found) {
        if (pathKnown)
            response.json(
                HttpError(405, QStringLiteral("This address does not take a %1 request.").arg(request.method)).body(),
                405);
        else
            response.json(notFound(QStringLiteral("There is nothing at this address.")).body(), 404);
        return;
    }
    // Parameters are filled in a second match against the chosen route only. This way no value is
    // left behind from a route that matched the path under another method.
    request.pathParams.clear();
    matches(*found, segments, &request.pathParams);

    // Logs the detail together with the method and the cleaned path. It then resets the response,
    // so a half-built body or headers from the handler are not sent, and the client sees only the
    // fixed sentence.
    const auto fail = [&](int status, const QString& sentence, const QString& detail) {
        if (m_log)
            m_log(QStringLiteral("%1 %2 failed: %3").arg(request.method, loggablePath(request.path), detail));
        response = Response();
        response.json(HttpError(status, sentence).body(), status);
    };
    try {
        found->handler(request, response);
    } catch (const HttpError& refusal) {
        // The response is reset first, so the handler's partial work is dropped and the refusal's
        // own headers become the only ones sent.
        response = Response();
        response.json(refusal.body(), refusal.status());
        response.headers = refusal.headers();
    } catch (const crypto::HasherBusy&) {
        // Too many sign-ins at once: the caller waits its turn on the client side.
        fail(503, QStringLiteral("The service is busy. Try again in a moment."), QStringLiteral("hashing saturated"));
        // Set after fail(), because fail() resets the response and would otherwise drop this
        // header.
        response.setHeader("Retry-After", "2");
    } catch (const sql::Error& error) {
        const QString detail = QString::fromStdString(error.what());
        // Busy and connection errors are passing states, so they answer 503 and invite a retry.
        // Any other database error answers 500.
        switch (error.kind()) {
        case sql::Error::Kind::Busy:
            fail(503, QStringLiteral("The service is busy. Try again in a moment."), detail);
            break;
        case sql::Error::Kind::Connection:
            fail(503, QStringLiteral("The service cannot reach its database. Try again in a moment."), detail);
            break;
        default:
            fail(500, QStringLiteral("Something went wrong on our side. Try again."), detail);
        }
    } catch (const std::exception& error) {
        fail(500, QStringLiteral("Something went wrong on our side. Try again."), QString::fromStdString(error.what()));
    } catch (...) {
        fail(500, QStringLiteral("Something went wrong on our side. Try again."), QStringLiteral("unknown exception"));
    }
}

Body Body::parse(const Request& request)
{
    // A body that is empty or only whitespace counts as an empty object, so an endpoint whose
    // fields are all optional accepts no body at all. Any other body must parse as a JSON object,
    // or a 400 is thrown before any field is read.
    if (request.body.trimmed().isEmpty())
        return Body(QJsonObject());
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw badRequest(QStringLiteral("The request body is not valid JSON."));
    if (!doc.isObject())
        throw badRequest(QStringLiteral("The request body must be a JSON object."));
    return Body(doc.object());
}

std::optional<QString> Body::checkedText(const QString& key, const QString& text)
{
    // PostgreSQL cannot store a NUL character in text, and no field of ours needs one.
    if (text.contains(QChar(0))) {
        m_problems << QStringLiteral("The field \"%1\" holds a character that is not allowed.").arg(key);
        return std::nullopt;
    }
    return text;
}

// A field set to JSON null counts as absent, the same as a key that is missing.
bool Body::has(const QString& key) const
{
    const QJsonValue v = m_object.value(key);
    return !v.isUndefined() && !v.isNull();
}

// A missing, null or non-text field records one problem and gives an empty string. A blank string
// records the missing message but is still returned as it is. Nothing throws here, so one check()
// can report every bad field at once.
QString Body::requiredText(const QString& key, const QString& missingMessage)
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull()) {
        m_problems << missingMessage;
        return {};
    }
    if (!v.isString()) {
        m_problems << QStringLiteral("The field \"%1\" must be text.").arg(key);
        return {};
    }
    if (v.toString().trimmed().isEmpty())
        m_problems << missingMessage;
    return checkedText(key, v.toString()).value_or(QString());
}

// An absent or null field gives nullopt with no problem recorded. A value that is not text also
// gives nullopt but records a problem, so check() will still refuse the request.
std::optional<QString> Body::optionalText(const QString& key)
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString()) {
        m_problems << QStringLiteral("The field \"%1\" must be text.").arg(key);
        return std::nullopt;
    }
    return checkedText(key, v.toString());
}

// Call this after every field has been read. It throws one 400 that carries all the recorded
// messages, and HttpError::body sends them as a list when there are several.
void Body::check() const
{
    if (!m_problems.isEmpty())
        throw HttpError(400, m_problems);
}

} // namespace vq::cloud::http
