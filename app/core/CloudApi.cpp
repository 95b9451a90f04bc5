#include "CloudApi.h"

#include "AuthStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace vq {

const QString CloudApi::kUnreachable
    = QStringLiteral("Couldn't reach the server. Check your connection and try again.");

struct CloudApi::Call {
    QByteArray method;
    QString url;
    QByteArray body;
    QByteArray contentType; // empty: no body
    bool toBase = false; // the address starts with the base: the token may go along
    bool isAuth = false; // sign-in and renewal addresses are never renewed
    bool expectBytes = false;
};

struct CloudApi::Renewal {
    bool ok = false;
    // The service answered and would not renew: the refresh token is no good.
    bool refused = false;
    QString accessToken;
    CloudFailure failure;
};

namespace {

    std::optional<QJsonValue> parseJson(const QByteArray& raw)
    {
        if (raw.trimmed().isEmpty())
            return std::nullopt;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
        if (error.error != QJsonParseError::NoError)
            return std::nullopt;
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }

    CloudResult failureResult(int status, QString statusText, QString url, std::optional<QJsonValue> body = {})
    {
        CloudResult result;
        result.failure = CloudFailure { status, std::move(statusText), std::move(url), std::move(body) };
        return result;
    }

    CloudResult resultOf(QNetworkReply* reply, const QString& url, bool expectBytes)
    {
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        const QByteArray raw = reply->readAll();
        // A connection lost or timed out after the status line arrived is still a lost
        // connection: the partial body must not pass for the service's answer.
        const QNetworkReply::NetworkError error = reply->error();
        const bool transportFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
        if (status == 0 || transportFailed)
            return failureResult(0, reply->errorString(), url);

        std::optional<QJsonValue> body = parseJson(raw);
        if (status < 200 || status >= 300) {
            CloudResult result = failureResult(
                status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), url, std::move(body));
            result.bytes = raw;
            return result;
        }
        CloudResult result;
        result.status = status;
        result.bytes = raw;
        if (expectBytes || raw.trimmed().isEmpty())
            return result;
        if (!body) {
            // A success whose body is not JSON cannot be used; the caller shows its fallback.
            CloudResult unreadable = failureResult(status, QStringLiteral("The answer is not JSON"), url);
            unreadable.bytes = raw;
            return unreadable;
        }
        result.value = *body;
        return result;
    }

    QByteArray jsonBytes(const QJsonValue& value)
    {
        if (value.isArray())
            return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }

} // namespace

CloudApi::CloudApi(QNetworkAccessManager* network, AuthStore* auth, QString baseUrl, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_auth(auth)
    , m_baseUrl(std::move(baseUrl))
{
    while (m_baseUrl.endsWith('/'))
        m_baseUrl.chop(1);
}

CloudApi::~CloudApi() = default;

QString CloudApi::encodeQuery(const CloudQuery& query)
{
    // QUrlQuery's own text leaves "+" as it is, and the service (like every form
    // decoder) reads it as a space: a search for "A+" would arrive as "A ".
    QByteArray out;
    for (const auto& [key, value] : query.items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(out);
}

void CloudApi::get(const QString& path, QObject* context, Done done)
{
    get(path, CloudQuery(), context, std::move(done));
}

void CloudApi::get(const QString& path, const QUrlQuery& query, QObject* context, Done done)
{
    CloudQuery plain;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        plain.addQueryItem(key, value);
    get(path, plain, context, std::move(done));
}

void CloudApi::get(const QString& path, const CloudQuery& query, QObject* context, Done done)
{
    auto call = std::make_shared<Call>();
    call->method = "GET";
    call->url = path.startsWith('/') ? m_baseUrl + path : path;
    if (!query.isEmpty())
        call->url += '?' + encodeQuery(query);
    start(std::move(call), context, std::move(done));
}

void CloudApi::getBytes(const QString& path, QObject* context, Done done)
{
    auto call = std::make_shared<Call>();
    call->method = "GET";
    call->url = path.startsWith('/') ? m_baseUrl + path : path;
    call->expectBytes = true;
    start(std::move(call), context, std::move(done));
}

void CloudApi::post(const QString& path, const QJsonValue& body, QObject* context, Done done)
{
    auto call = std::make_shared<Call>();
    call->method = "POST";
    call->url = path.startsWith('/') ? m_baseUrl + path : path;
    call->body = jsonBytes(body);
    call->contentType = "application/json";
    start(std::move(call), context, std::move(done));
}

void CloudApi::patch(const QString& path, const QJsonValue& body, QObject* context, Done done)
{
    auto call = std::make_shared<Call>();
    call->method = "PATCH";
    call->url = path.startsWith('/') ? m_baseUrl + path : path;
    call->body = jsonBytes(body);
    call->contentType = "application/json";
    start(std::move(call), context, std::move(done));
}

void CloudApi::put(const QString& path, const QJsonValue& body, QObject* context, Done done)
{
    auto call = std::make_shared<Call>();
    call->method = "PUT";
    call->url = path.startsWith('/') ? m_baseUrl + path : path;
    call->body = jsonBytes(body);
    call->contentType = "application/json";
    start(std::move(call), context, std::move(done));
}

void CloudApi::del(const QString& path, QObject* context, Done done)
{
    auto call = std::make_shared<Call>();
    call->method = "DELETE";
    call->url = path.startsWith('/') ? m_baseUrl + path : path;
    start(std::move(call), context, std::move(done));
}

void CloudApi::upload(
    const QUrl& signedUrl, const QByteArray& bytes, const QString& contentType, QObject* context, Done done)
{
    auto call = std::make_shared<Call>();
    call->method = "PUT";
    call->url = signedUrl.toString(QUrl::FullyEncoded);
    call->body = bytes;
    call->contentType = contentType.toUtf8();
    call->expectBytes = true;
    // toBase stays false: a storage address never sees the token, and renewal never applies.
    QPointer<QObject> guard(context);
    const bool watched = context != nullptr;
    transmit(call, QString(), [guard, watched, done = std::move(done)](const CloudResult& result) {
        if (watched && !guard)
            return;
        done(result);
    });
}

void CloudApi::start(const std::shared_ptr<Call>& call, QObject* context, Done done)
{
    call->toBase = call->url.startsWith(m_baseUrl + '/') || call->url == m_baseUrl;
    call->isAuth = call->url.contains(QLatin1String("/auth/"));

    QPointer<QObject> guard(context);
    const bool watched = context != nullptr;
    Deliver deliver = [guard, watched, done = std::move(done)](const CloudResult& result) {
        if (watched && !guard)
            return;
        done(result);
    };

    if (!call->toBase) {
        transmit(call, QString(), std::move(deliver));
        return;
    }

    const std::optional<Session> sent = m_auth->session();
    if (sent && sent->isOffline() && !call->isAuth) {
        // Nothing is sent: feature code treats an offline session like a missing network.
        CloudResult refused = failureResult(0, QStringLiteral("Signed in offline"), call->url);
        QTimer::singleShot(0, this, [deliver = std::move(deliver), refused] { deliver(refused); });
        return;
    }

    const QString token = sent ? sent->accessToken : QString();
    transmit(call, token, [this, call, sent, token, deliver](const CloudResult& result) {
        if (result.ok() || result.failure->status != 401 || !sent || call->isAuth) {
            deliver(result);
            return;
        }
        const std::optional<Session>& current = m_auth->session();
        if (!current || current->userId() != sent->userId()) {
            // The person this call was made for is gone; nothing of theirs is renewed.
            deliver(result);
            return;
        }
        if (!current->accessToken.isEmpty() && current->accessToken != token) {
            // A renewal finished while this call was on its way: its token is already
            // here, so the call is repeated with it instead of renewing again.
            transmit(call, current->accessToken, deliver);
            return;
        }
        const QString refreshAtCall = sent->refreshToken;
        renew([this, call, refreshAtCall, deliver](const Renewal& renewal) {
            if (!renewal.ok) {
                // Only the service's own refusal ends the session. A renewal that got no
                // answer (lost connection, time-out) or met a server fault says nothing
                // about the refresh token: signing out then would throw a cashier out
                // mid-shift over one dropped packet.
                const std::optional<Session>& now = m_auth->session();
                if (renewal.refused && now && now->refreshToken == refreshAtCall) {
                    m_auth->loggedOut();
                    emit signedOutAfterFailedRenewal();
                }
                CloudResult failed;
                failed.failure = renewal.failure;
                deliver(failed);
                return;
            }
            // Straight to the network: a second 401 is handed back, never renewed again.
            transmit(call, renewal.accessToken, deliver);
        });
    });
}

void CloudApi::renew(std::function<void(const Renewal&)> waiter)
{
    m_renewalWaiters.push_back(std::move(waiter));
    if (m_renewing)
        return;
    m_renewing = true;

    auto finish = [this](const Renewal& renewal) {
        // Forgotten before the waiters run, so a 401 they meet starts a new renewal.
        auto waiters = std::move(m_renewalWaiters);
        m_renewalWaiters.clear();
        m_renewing = false;
        for (const auto& w : waiters)
            w(renewal);
    };

    const std::optional<Session> session = m_auth->session();
    auto call = std::make_shared<Call>();
    call->method = "POST";
    call->url = m_baseUrl + QStringLiteral("/auth/refresh");
    call->body = jsonBytes(QJsonObject { { "refreshToken", session ? session->refreshToken : QString() } });
    call->contentType = "application/json";
    call->toBase = true;
    call->isAuth = true;

    transmit(call, session ? session->accessToken : QString(),
        [this, session, url = call->url, finish](const CloudResult& result) {
            Renewal renewal;
            if (!result.ok()) {
                renewal.failure = *result.failure;
                // A 4xx is the service turning the token down; a redirect or an HTML page
                // (a captive portal) is not the service at all.
                renewal.refused = result.failure->status >= 400 && result.failure->status < 500;
                finish(renewal);
                return;
            }
            // The answer's fields are laid over the session as it is now (a business refresh
            // may have landed meanwhile), as long as it is still the same person's.
            const std::optional<Session>& current = m_auth->session();
            const Session& base = current && session && current->userId() == session->userId() ? *current
                : session                                                                      ? *session
                                                                                               : Session {};
            QJsonObject merged = base.toJson();
            if (result.value.isObject()) {
                const QJsonObject answer = result.value.toObject();
                for (auto it = answer.begin(); it != answer.end(); ++it)
                    merged.insert(it.key(), it.value());
            }
            const std::optional<Session> renewed = Session::fromJson(merged);
            const bool carriesToken = result.value.isObject() && result.value.toObject().value("accessToken").isString()
                && !result.value.toObject().value("accessToken").toString().isEmpty();
            if (!renewed || !carriesToken) {
                // Without a new access token the session would turn into an offline one.
                renewal.failure = CloudFailure { result.status, QStringLiteral("The renewal carried no token"), url,
                    result.value.isObject() ? std::optional(result.value) : std::nullopt };
                renewal.refused = true;
                finish(renewal);
                return;
            }
            renewal.ok = true;
            renewal.accessToken = renewed->accessToken;
            m_auth->sessionRefreshed(*renewed);
            finish(renewal);
        });
}

void CloudApi::transmit(const std::shared_ptr<const Call>& call, const QString& accessToken, Deliver deliver)
{
    QNetworkRequest request { QUrl(call->url) };
    // No cookies either way, and no redirect that could carry the token elsewhere.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (call->toBase && !accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    if (!call->contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, call->contentType);
    // A time-out aborts the reply, which then finishes with no HTTP status: the
    // caller sees status 0, as for a lost connection.
    request.setTransferTimeout(int(m_transferTimeout.count()));

    QNetworkReply* reply = nullptr;
    if (call->method == "GET")
        reply = m_network->get(request);
    else if (call->method == "POST")
        reply = m_network->post(request, call->body);
    else if (call->method == "PUT")
        reply = m_network->put(request, call->body);
    else if (call->method == "DELETE")
        reply = m_network->deleteResource(request);
    else
        reply = m_network->sendCustomRequest(request, call->method, call->body);

    connect(reply, &QNetworkReply::finished, this, [reply, call, deliver = std::move(deliver)] {
        reply->deleteLater();
        deliver(resultOf(reply, call->url, call->expectBytes));
    });
}

QString CloudApi::message(const CloudFailure& failure, const QString& fallback)
{
    if (failure.status == 0)
        return kUnreachable;
    if (failure.body && failure.body->isObject()) {
        const QJsonValue message = failure.body->toObject().value("message");
        if (message.isArray()) {
            QStringList texts;
            for (const QJsonValue item : message.toArray())
                if (item.isString() && !item.toString().isEmpty())
                    texts << item.toString();
            // Texts that are already sentences keep one full stop, not two.
            for (qsizetype i = 0; i + 1 < texts.size(); ++i)
                if (texts[i].endsWith(u'.'))
                    texts[i].chop(1);
            if (!texts.isEmpty())
                return texts.join(QStringLiteral(". "));
        } else if (message.isString() && !message.toString().isEmpty()) {
            return message.toString();
        }
    }
    return fallback;
}

bool CloudApi::isBotCheckRequired(const CloudFailure& failure)
{
    return failure.status == 403 && failure.body && failure.body->isObject()
        && failure.body->toObject().value("code").toString() == QLatin1String("turnstile_required");
}

} // namespace vq
