#pragma once

#include "DevicePins.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

namespace vq {

class AuthStore;
class CloudApi;
class DeviceSessions;
class KeyValueStore;
class LocalDatabase;
class SecretStore;
struct Session;

// The effects of the `auth` slice: signing in with a password or a PIN, keeping the
// session on the device (tokens in the credential store, the rest under
// `tillharbour.session`), remembering the people of this device, PIN set-up, the
// business and access refresh, and forgetting the session on sign-out.
class SignInService : public QObject {
    Q_OBJECT
public:
    static const QString kSessionKey; // key-value storage: the session without its tokens
    static const QString kSessionSecretKey; // credential store: the session's tokens

    SignInService(AuthStore* auth, CloudApi* api, KeyValueStore* storage, SecretStore* secrets, LocalDatabase* database,
        QObject* parent = nullptr);
    ~SignInService() override;

    static SignInService* instance();
    static void setInstance(SignInService* service);

    // The session kept on the device, whole, or nothing: unreadable values, tokens
    // that cannot be found and operator accounts (which are deleted) give nothing.
    std::optional<Session> keptSession();
    // Start-up: `Session Restored` with the kept session, when there is one.
    void restoreKeptSession();

    // `Login Submitted`, then POST /auth/login: `Login Succeeded` or `Login Failed`.
    // Every sign-in (password or PIN) replaces the one before it: an answer that
    // arrives for an attempt the person has since left is dropped, so a slow password
    // sign-in can never replace a newer PIN session.
    void logIn(const QString& identifier, const QString& password, const QString& turnstileToken = {});

    enum class PinSetUp { Registered, OfflineOnly, NotSaved };
    // Stores the PIN on the device and registers it with the service when online.
    void setUpPin(const QString& pin, QObject* context, std::function<void(PinSetUp)> done);

    struct PinSignIn {
        enum class Outcome {
            SignedIn, // online session from the service
            SignedInOffline, // offline session from the device
            Refused, // PIN right on the device, the service refused: `message`
            Check, // the device's answer: `check` (wrong, locked, no PIN, failed)
        };
        Outcome outcome = Outcome::Check;
        PinCheck check;
        QString message;
    };
    // `waitingForService` is told when the PIN was right on the device and the
    // service is being asked; from then until the answer the person may cancel or
    // sign in offline instead. An attempt given up that way never answers.
    void signInWithPin(const QString& userId, const QString& pin, QObject* context,
        std::function<void(PinSignIn)> done, std::function<void()> waitingForService = {});
    // Gives up on the sign-in waiting for the service (its answer is dropped), and on
    // a password sign-in still in flight.
    void cancelSignIn();
    // The PIN sign-in waiting for the service becomes an offline session at once, as
    // it would with no network; the PIN was already checked on the device. False when
    // no PIN sign-in is waiting.
    bool signInOfflineInstead();
    bool pinSignInWaiting() const { return m_pinWaiting.has_value(); }
    // The login screen is gone: a password sign-in still in flight is given up.
    void leavePasswordSignIn();

    // `Business Refresh Requested`: the business and the access record, together.
    void refreshBusiness();

    // Whether the device believes it has a network; without one a PIN opens an
    // offline session at once instead of waiting for a call that cannot succeed.
    void setOnlineCheck(std::function<bool()> check) { m_online = std::move(check); }

    // A person without a PIN on this device is handed from the PIN screen to the
    // login screen with their phone number.
    void handOver(const QString& phone) { m_handOver = phone; }
    std::optional<QString> takeHandOver();

    // The brand logo of the sign-in screens as a data address, once the service's
    // picture has loaded; empty until then (the screens show the program's own mark).
    QUrl brandLogo();

    CloudApi& api() { return *m_api; }
    DevicePins& pins() { return *m_pins; }
    DeviceSessions& deviceSessions() { return *m_deviceSessions; }
    AuthStore& auth() { return *m_auth; }

signals:
    // The PIN screen lists people again.
    void deviceSessionsChanged();
    void brandLogoChanged();

private:
    void keep(const Session& session);
    void forget();
    void cacheUser(const Session& session);
    void signInOffline(const QString& userId, const std::function<void(PinSignIn)>& done);
    // The service says the person this phone or email names was removed from the team:
    // their saved sign-in and PIN on this device go, so no offline sign-in remains.
    void forgetRemovedPeople(const QString& identifier);
    // Starts a new sign-in attempt; answers of every earlier one are dropped from now on.
    quint64 beginAttempt();

    AuthStore* m_auth;
    CloudApi* m_api;
    KeyValueStore* m_storage;
    SecretStore* m_secrets;
    LocalDatabase* m_database;
    DevicePins* m_pins;
    DeviceSessions* m_deviceSessions;
    std::function<bool()> m_online;
    std::optional<QString> m_handOver;
    QUrl m_brandLogo;
    bool m_brandLogoAsked = false;
    quint64 m_attempt = 0;
    bool m_passwordInFlight = false;
    // The person whose PIN was right and whose online sign-in is on its way.
    struct PinWaiting {
        quint64 attempt;
        QString userId;
    };
    std::optional<PinWaiting> m_pinWaiting;
    // The tokens last handed to the credential store (with their user), so a business
    // refresh every five minutes does not rewrite the same secret.
    struct KeptTokens {
        QString userId;
        QString accessToken;
        QString refreshToken;
        bool operator==(const KeptTokens&) const = default;
    };
    KeptTokens m_keptTokens;
    bool m_keptTokensKnown = false;
};

// A session from a sign-in answer, or nothing when the answer lacks the user or
// its tokens.
std::optional<Session> sessionFromAnswer(const QJsonValue& answer);

} // namespace vq
