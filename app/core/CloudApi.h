#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QUrl;
class QUrlQuery;

namespace vq {

class AuthStore;

// Why a cloud call did not give an answer the caller can use.
struct CloudFailure {
    int status = 0; // HTTP status; 0 when no answer arrived or the session is offline
    QString statusText; // the answer's reason phrase, or what the network layer said
    QString url; // the address that was called
    std::optional<QJsonValue> body; // the answer's JSON body, when it had one
};

// The query of a GET as plain text pairs, sent in order. Unlike QUrlQuery, which
// reads a "%" followed by two hex digits in a value as an escape, nothing here is
// ever decoded: a search for "%41" is sent as "%41".
struct CloudQuery {
    QList<std::pair<QString, QString>> items;

    void addQueryItem(const QString& key, const QString& value) { items.append({ key, value }); }
    bool isEmpty() const { return items.isEmpty(); }
};

// The one answer of a call: the decoded JSON, or a failure.
struct CloudResult {
    QJsonValue value; // null for an empty answer
    int status = 0; // the HTTP status of a successful answer
    QByteArray bytes; // the answer as it came (the logo is the only binary answer)
    std::optional<CloudFailure> failure; // set exactly when the call failed

    bool ok() const { return !failure.has_value(); }
};

// The road from the program to the cloud service. Every call to the base address
// carries the signed-in user's access token; an expired token is renewed once,
// shared by every call that met it, and the call is repeated once. While the
// session was opened offline, calls other than sign-in fail at once as unreachable.
//
// Every call has a transport time-out: a service that accepts a connection and never
// answers would otherwise hold a screen (or the sync loop) for ever. A call that
// times out fails exactly like a lost connection (status 0). There is no retry
// beyond the one after a renewal.
class CloudApi : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const CloudResult&)>;

    // `baseUrl` is the environment's apiUrl; tests pass a local service's address.
    CloudApi(QNetworkAccessManager* network, AuthStore* auth, QString baseUrl, QObject* parent = nullptr);
    ~CloudApi() override;

    const QString& baseUrl() const { return m_baseUrl; }

    // How long a call may go without a byte moving before it is given up. Long enough
    // for a slow mobile connection, short enough that a person at the counter is not
    // left waiting on a service that will never answer.
    static constexpr std::chrono::milliseconds kDefaultTransferTimeout { 15000 };
    std::chrono::milliseconds transferTimeout() const { return m_transferTimeout; }
    // Tests shorten it; applies to calls started afterwards.
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }

    // The query part of an address: every key and value percent-encoded in full, so
    // "+", "&", "=", "#" and "%" reach the service as the characters they are.
    static QString encodeQuery(const CloudQuery& query);

    // `path` is an endpoint such as "/businesses/me" (a full address is sent as it
    // is). Query values are plain text (a "+" is a plus, not a space). Answers arrive later on the event loop, never inside the call. When
    // `context` is given and destroyed before the answer, `done` is not called.
    void get(const QString& path, QObject* context, Done done);
    void get(const QString& path, const CloudQuery& query, QObject* context, Done done);
    // The same with the values QUrlQuery holds (decoded); text typed by a person is
    // better passed as a CloudQuery.
    void get(const QString& path, const QUrlQuery& query, QObject* context, Done done);
    void post(const QString& path, const QJsonValue& body, QObject* context, Done done);
    void patch(const QString& path, const QJsonValue& body, QObject* context, Done done);
    void put(const QString& path, const QJsonValue& body, QObject* context, Done done);
    void del(const QString& path, QObject* context, Done done);
    // A binary answer (the business logo): success for any 2xx, the bytes in `bytes`.
    void getBytes(const QString& path, QObject* context, Done done);

    // PUT of raw bytes to a storage address the service handed out. It never carries
    // the access token, wherever it points. Success is any 2xx.
    void upload(
        const QUrl& signedUrl, const QByteArray& bytes, const QString& contentType, QObject* context, Done done);

    static const QString kUnreachable;

    // The sentence a person reads for a failure: unreachable for status 0, else the
    // answer's `message` (a list joined with ". ", or a text), else `fallback`.
    static QString message(const CloudFailure& failure, const QString& fallback);
    // The service demands a bot check (403 with code "turnstile_required").
    static bool isBotCheckRequired(const CloudFailure& failure);

signals:
    // A renewal was refused by the service and the user was signed out; the window
    // goes to /login. A renewal that got no answer (or a server error) never does this.
    void signedOutAfterFailedRenewal();

private:
    struct Call;
    struct Renewal;
    using Deliver = std::function<void(const CloudResult&)>;

    void start(const std::shared_ptr<Call>& call, QObject* context, Done done);
    void transmit(const std::shared_ptr<const Call>& call, const QString& accessToken, Deliver deliver);
    void renew(std::function<void(const Renewal&)> waiter);

    QNetworkAccessManager* m_network;
    AuthStore* m_auth;
    QString m_baseUrl;
    std::chrono::milliseconds m_transferTimeout = kDefaultTransferTimeout;
    // The renewal in flight, if any: everyone who met a 401 meanwhile waits on it.
    bool m_renewing = false;
    std::vector<std::function<void(const Renewal&)>> m_renewalWaiters;
};

} // namespace vq
