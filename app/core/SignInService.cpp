/*
 * Carries out sign-in for the auth store. Password and PIN sign-ins post to the cloud API and
 * report back through AuthStore calls. The kept session is split in two: key-value storage holds
 * everything but the tokens, and the secret store holds the tokens together with their user id. A
 * counter, m_attempt, ties every asynchronous answer to the attempt that started it, and
 * beginAttempt bumps it so older answers drop out. After construction, AuthStore signals drive
 * keep, forget and refreshBusiness, and DeviceSessions records each kept session so a PIN sign-in
 * can fall back to an offline session built from it.
 */
#include "SignInService.h"

#include "AuthStore.h"
#include "CloudApi.h"
#include "DeviceSessions.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "SecretStore.h"
#include "Session.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSignIn, "vq.signin")

namespace vq {

const QString SignInService::kSessionKey = QStringLiteral("tillharbour.session");
const QString SignInService::kSessionSecretKey = QStringLiteral("session");

namespace {

    // Set only through setInstance. The destructor clears it only while it still points at the
    // service being destroyed, so a newer registered instance stays in place.
    SignInService* s_instance = nullptr;

    const QString kInvalidCredentials = QStringLiteral("Invalid credentials");
    const QString kSuperAdminRefused
        = QStringLiteral("Super admin accounts sign in to the admin portal, not the shop app.");
    const QString kPinSignInFallback = QStringLiteral("Could not sign you back in, log in with email and password.");

    // Marks a kept session whose tokens wait in the credential store.
    const QString kTokensKeptField = QStringLiteral("tokensKept");

    // Wraps a callback so it runs only while context lives. With a null context it always runs;
    // otherwise the QPointer turns null when the QObject is destroyed and the call is silently
    // dropped. The watched flag tells a null context apart from one that has since died.
    template <class T> std::function<void(T)> guarded(QObject* context, std::function<void(T)> done)
    {
        QPointer<QObject> guard(context);
        const bool watched = context != nullptr;
        return [guard, watched, done = std::move(done)](T value) {
            if (!watched || guard)
                done(std::move(value));
        };
    }

    // The person was removed from the shop's team (403 with code "account_removed").
    bool isAccountRemoved(const CloudFailure& failure)
    {
        // A missing body, or one that is not a JSON object, counts as not removed, whatever the
        // status.
        return failure.status == 403 && failure.body && failure.body->isObject()
            && failure.body->toObject().value("code").toString() == QLatin1String("account_removed");
    }

    // Gives the field only when it holds a JSON string; a number, null or absent field gives an
    // empty string, so callers test isEmpty for missing and empty alike.
    QString nonEmptyText(const QJsonObject& object, const char* field)
    {
        const QJsonValue value = object.value(QLatin1String(field));
        return value.isString() ? value.toString() : QString();
    }

} // namespace

std::optional<Session> sessionFromAnswer(const QJsonValue& answer)
{
    if (!answer.isObject())
        return std::nullopt;
    const QJsonObject object = answer.toObject();
    // Both tokens must be non-empty strings before Session::fromJson gets the rest, so an answer
    // with a user but no tokens gives nullopt.
    if (nonEmptyText(object, "accessToken").isEmpty() || nonEmptyText(object, "refreshToken").isEmpty())
        return std::nullopt;
    return Session::fromJson(object);
}

SignInService::SignInService(AuthStore* auth, CloudApi* api, KeyValueStore* storage, SecretStore* secrets,
    LocalDatabase* database, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_api(api)
    , m_storage(storage)
    , m_secrets(secrets)
    , m_database(database)
    , m_pins(new DevicePins(database, {}, this))
    , m_deviceSessions(new DeviceSessions(database, secrets, this))
{
    // A session changed by an event is written through keep, so the device holds its latest
    // tokens; with no session nothing is written.
    connect(m_auth, &AuthStore::sessionChangedByEvent, this, [this] {
        if (const auto& session = m_auth->session())
            keep(*session);
    });
    // Sign-out deletes both the stored session and its secret.
    connect(m_auth, &AuthStore::signedOut, this, &SignInService::forget);
    connect(m_auth, &AuthStore::businessRefreshWanted, this, &SignInService::refreshBusiness);
    connect(m_deviceSessions, &DeviceSessions::changed, this, &SignInService::deviceSessionsChanged);
}

SignInService::~SignInService()
{
    if (s_instance == this)
        s_instance = nullptr;
}

SignInService* SignInService::instance()
{
    return s_instance;
}
void SignInService::setInstance(SignInService* service)
{
    s_instance = service;
}

std::optional<QString> SignInService::takeHandOver()
{
    // A moved-from optional stays engaged, holding a moved-from string, so the reset is what makes
    // the hand-over one-shot: a second call returns nullopt.
    auto phone = std::move(m_handOver);
    m_handOver.reset();
    return phone;
}

QUrl SignInService::brandLogo()
{
    // The flag stops repeat downloads while one is in flight or done; it is reset on failure so a
    // later call retries. The first call returns an empty URL, and brandLogoChanged follows once
    // the picture has loaded.
    if (!m_brandLogoAsked) {
        m_brandLogoAsked = true;
        m_api->getBytes(QStringLiteral("/public/branding/logo"), this, [this](const CloudResult& result) {
            QImage picture;
            if (!result.ok() || !picture.loadFromData(result.bytes)) {
                m_brandLogoAsked = false; // asked again by the next screen
                return;
            }
            QByteArray png;
            // Whatever format the service sent is re-encoded as PNG, so the data URL's image/png
            // type always matches its bytes.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            m_brandLogo = QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
            emit brandLogoChanged();
        });
    }
    return m_brandLogo;
}

// ---- keeping the session ----

std::optional<Session> SignInService::keptSession()
{
    std::optional<QJsonObject> json = m_storage->getJson(kSessionKey);
    if (!json)
        return std::nullopt;
    // Tokens still in the stored JSON mean it was written in the clear; they are used as they
    // stand and the secret store is not read.
    const bool tokensInClear
        = !nonEmptyText(*json, "accessToken").isEmpty() || !nonEmptyText(*json, "refreshToken").isEmpty();
    // The marker with no clear tokens means the tokens must come from the secret store. A stored
    // session with neither comes back as written, without tokens.
    if (!tokensInClear && json->value(kTokensKeptField).toBool()) {
        const std::optional<QString> secret = m_secrets->readNow(kSessionSecretKey);
        // A missing or unparsable secret yields an empty object, which the access-token check
        // below treats as missing.
        const QJsonObject tokens = secret ? QJsonDocument::fromJson(secret->toUtf8()).object() : QJsonObject();
        if (nonEmptyText(tokens, "accessToken").isEmpty()) {
            // Without its tokens the session would come back as an offline one.
            qCWarning(lcSignIn) << "the kept session's tokens are missing; starting signed out";
            return std::nullopt;
        }
        // The session and its tokens are kept in two places; after the credential store
        // fell back to the file (or the other way), one person's session could meet
        // another's tokens. Tokens are only used for the person they were kept with.
        const QString keptFor = nonEmptyText(tokens, "userId");
        const QString keptUser = json->value("user").toObject().value("id").toString();
        // An empty user id in the secret never matches, even if the stored user id is empty too; a
        // mismatch deletes both stored halves.
        if (keptFor.isEmpty() || keptFor != keptUser) {
            qCWarning(lcSignIn) << "the kept tokens belong to someone else; starting signed out";
            forget();
            return std::nullopt;
        }
        json->insert("accessToken", tokens.value("accessToken"));
        json->insert("refreshToken", tokens.value("refreshToken"));
    }
    // Removed so the marker never reaches Session::fromJson.
    json->remove(kTokensKeptField);
    std::optional<Session> session = Session::fromJson(*json);
    if (!session)
        return std::nullopt;
    // A super admin session is deleted as well as refused, so it is not offered again at the next
    // start.
    if (session->userRole() == access::kSuperAdminRole) {
        forget();
        return std::nullopt;
    }
    return session;
}

void SignInService::restoreKeptSession()
{
    // Restoring also keeps it again, which moves tokens an earlier version wrote in
    // the clear into the credential store.
    if (auto session = keptSession())
        m_auth->sessionRestored(*session);
}

void SignInService::keep(const Session& session)
{
    // The JSON for key-value storage never carries tokens. An online session gets the marker and
    // writes its tokens to the secret store; an offline one deletes the secret instead.
    QJsonObject json = session.toJson();
    json.remove("accessToken");
    json.remove("refreshToken");
    const KeptTokens tokens { session.userId(), session.accessToken, session.refreshToken };
    if (session.isOffline()) {
        // m_keptTokens mirrors what the secret store holds: the remove is skipped only when the
        // store is already known to hold no access token, as after forget or an earlier offline
        // keep.
        if (!m_keptTokensKnown || !m_keptTokens.accessToken.isEmpty())
            m_secrets->remove(kSessionSecretKey);
    } else {
        json.insert(kTokensKeptField, true);
        // Writes only when user or tokens differ from the last write. The first keep after start
        // always writes, because nothing is known yet.
        if (!m_keptTokensKnown || m_keptTokens != tokens) {
            // The user travels with the tokens, so a restore can tell whose they are.
            const QJsonObject secret { { "userId", session.userId() }, { "accessToken", session.accessToken },
                { "refreshToken", session.refreshToken } };
            m_secrets->write(
                kSessionSecretKey, QString::fromUtf8(QJsonDocument(secret).toJson(QJsonDocument::Compact)));
        }
    }
    m_keptTokens = tokens;
    m_keptTokensKnown = true;
    m_storage->setJson(kSessionKey, json);

    // Every kept session is also remembered per person, which is what later lets a PIN sign-in
    // open an offline session for them.
    m_deviceSessions->remember(session);
    cacheUser(session);
}

void SignInService::forget()
{
    m_storage->remove(kSessionKey);
    m_secrets->remove(kSessionSecretKey);
    // Known and empty: a following online keep writes, because its tokens differ from the empty
    // ones, and an offline keep skips the remove.
    m_keptTokens = {};
    m_keptTokensKnown = true;
}

void SignInService::cacheUser(const Session& session)
{
    // Skipped without a database or when the user record has no businessId. A database failure is
    // logged and swallowed, so keep still finishes.
    if (!m_database || session.user.value("businessId").toString().isEmpty())
        return;
    try {
        m_database->transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::Users, session.user); });
    } catch (const std::exception& e) {
        qCWarning(lcSignIn) << "could not cache the user:" << e.what();
    }
}

// ---- password sign-in ----

quint64 SignInService::beginAttempt()
{
    // Any PIN sign-in waiting for the service is dropped too, so signInOfflineInstead returns
    // false afterwards.
    m_pinWaiting.reset();
    if (m_passwordInFlight) {
        // The person left the password sign-in: its button must not keep saying
        // "Logging in…" for an answer that will be dropped.
        m_passwordInFlight = false;
        m_auth->signInAbandoned();
    }
    // Pre-increment, so attempts are numbered from 1. Each callback compares the number it
    // captured with m_attempt to learn whether it is still current.
    return ++m_attempt;
}

void SignInService::cancelSignIn()
{
    beginAttempt();
}

void SignInService::leavePasswordSignIn()
{
    // Bumps the attempt only for a password sign-in in flight, so leaving the login screen never
    // cancels a PIN sign-in that is waiting for the service.
    if (m_passwordInFlight)
        beginAttempt();
}

void SignInService::logIn(const QString& identifier, const QString& password, const QString& turnstileToken)
{
    const quint64 generation = beginAttempt();
    m_passwordInFlight = true;
    m_auth->loginSubmitted();
    // The identifier is trimmed but the password is sent as typed. The bot-check token is added
    // only when there is one.
    QJsonObject body { { "identifier", identifier.trimmed() }, { "password", password } };
    if (!turnstileToken.isEmpty())
        body.insert("turnstileToken", turnstileToken);
    m_api->post(QStringLiteral("/auth/login"), body, this, [this, generation, identifier](const CloudResult& result) {
        // A stale answer returns before touching m_passwordInFlight, because that flag now belongs
        // to the newer attempt.
        if (generation != m_attempt)
            return;
        m_passwordInFlight = false;
        if (result.failure) {
            // The captured identifier is untrimmed; forgetRemovedPeople trims it itself.
            if (isAccountRemoved(*result.failure))
                forgetRemovedPeople(identifier);
            // The second argument tells the screen whether the service now asks for a bot check.
            m_auth->loginFailed(
                CloudApi::message(*result.failure, kInvalidCredentials), CloudApi::isBotCheckRequired(*result.failure));
            return;
        }
        const std::optional<Session> session = sessionFromAnswer(result.value);
        if (!session) {
            qCWarning(lcSignIn) << "the sign-in answer lacks the user or its tokens";
            m_auth->loginFailed(kInvalidCredentials, false);
            return;
        }
        // A super admin gets its own refusal message, and the session never reaches the auth
        // store.
        if (session->userRole() == access::kSuperAdminRole) {
            m_auth->loginFailed(kSuperAdminRefused, false);
            return;
        }
        m_auth->loginSucceeded(*session);
    });
}

void SignInService::forgetRemovedPeople(const QString& identifier)
{
    const QString typed = identifier.trimmed();
    QString digits;
    for (const QChar ch : typed)
        if (ch.isDigit())
            digits += ch;
    // Phones are compared as digits only. Given "+233 24 123 4567", the digits are 233241234567:
    // twelve digits starting with 233, so they become 0241234567 before matching person.phone().
    if (digits.size() == 12 && digits.startsWith(QLatin1String("233")))
        digits = QLatin1Char('0') + digits.mid(3);
    for (const DeviceSession& person : m_deviceSessions->all()) {
        const QString email = person.user.value("email").toString();
        // An identifier containing '@' matches only emails, case-insensitively; any other
        // identifier matches only phone digits. Every matching person is forgotten, not just the
        // first.
        const bool byEmail = typed.contains(QLatin1Char('@')) && !email.isEmpty()
            && email.compare(typed, Qt::CaseInsensitive) == 0;
        const bool byPhone = !typed.contains(QLatin1Char('@')) && !digits.isEmpty() && person.phone() == digits;
        if (byEmail || byPhone)
            m_deviceSessions->forget(person.userId);
    }
}

// ---- PINs ----

void SignInService::setUpPin(const QString& pin, QObject* context, std::function<void(PinSetUp)> done)
{
    auto answer = guarded<PinSetUp>(context, std::move(done));
    const auto& session = m_auth->session();
    if (!session || session->businessId().isEmpty() || !DevicePins::isValidPin(pin)) {
        // The early refusal is posted through a zero-delay timer, so done is never called before
        // setUpPin returns.
        QTimer::singleShot(0, this, [answer] { answer(PinSetUp::NotSaved); });
        return;
    }
    const QString userId = session->userId();
    // The PIN is saved on the device first, and only a stored PIN goes on to registration. The
    // session is looked up again afterwards, because the person may have signed out or switched
    // while setPin ran.
    m_pins->setPin(userId, session->businessId(), pin, this, [this, userId, pin, answer](bool stored) {
        if (!stored) {
            answer(PinSetUp::NotSaved);
            return;
        }
        const auto& current = m_auth->session();
        if (!current || current->userId() != userId) {
            answer(PinSetUp::OfflineOnly);
            return;
        }
        // Makes sure a device entry exists for this person before the credential steps below.
        if (!m_deviceSessions->get(userId))
            m_deviceSessions->remember(*current);
        // An offline session cannot register. Clearing any old credential sends this person's
        // later PIN sign-ins straight to the offline path.
        if (current->isOffline()) {
            m_deviceSessions->clearCredential(userId);
            answer(PinSetUp::OfflineOnly);
            return;
        }
        QJsonObject body { { "pin", pin } };
        // An earlier credential's id goes along as replaceCredentialId.
        if (const auto earlier = m_deviceSessions->get(userId); earlier && earlier->pinCredential)
            body.insert("replaceCredentialId", earlier->pinCredential->id);
        m_api->post(QStringLiteral("/auth/pin"), body, this, [this, userId, answer](const CloudResult& result) {
            const QJsonObject issued = result.value.toObject();
            const QString id = nonEmptyText(issued, "credentialId");
            const QString secret = nonEmptyText(issued, "secret");
            // A failed call, or an answer lacking either the id or the secret, leaves the person
            // with no credential, so the PIN works offline only.
            if (!result.ok() || id.isEmpty() || secret.isEmpty()) {
                m_deviceSessions->clearCredential(userId);
                answer(PinSetUp::OfflineOnly);
                return;
            }
            m_deviceSessions->setCredential(userId, PinCredential { id, secret, true });
            answer(PinSetUp::Registered);
        });
    });
}

void SignInService::signInWithPin(const QString& userId, const QString& pin, QObject* context,
    std::function<void(PinSignIn)> done, std::function<void()> waitingForService)
{
    const quint64 attempt = beginAttempt();
    // Dropped as a whole once the person has moved on to another sign-in.
    auto answer = [attempt, this, deliver = guarded<PinSignIn>(context, std::move(done))](PinSignIn result) {
        if (attempt == m_attempt)
            deliver(std::move(result));
    };
    // waitingForService may be empty; the bool parameter exists only to fit guarded.
    auto waiting = guarded<bool>(context, [waitingForService = std::move(waitingForService)](bool) {
        if (waitingForService)
            waitingForService();
    });
    // Three asynchronous steps follow: the device check, the credential lookup and the service
    // call. Each re-checks the attempt, because cancelSignIn or a new sign-in can arrive between
    // them.
    m_pins->verify(userId, pin, this, [this, attempt, userId, pin, answer, waiting](PinCheck check) {
        if (attempt != m_attempt)
            return;
        if (check.outcome != PinCheck::Outcome::Ok) {
            answer(PinSignIn { PinSignIn::Outcome::Check, check, {} });
            return;
        }
        m_deviceSessions->credential(
            userId, this, [this, attempt, userId, pin, answer, waiting](std::optional<PinCredential> credential) {
                if (attempt != m_attempt)
                    return;
                // No stored credential, or an online check reporting no network, opens the offline
                // session at once. With no online check set, the service is always tried.
                if (!credential || (m_online && !m_online())) {
                    signInOffline(userId, answer);
                    return;
                }
                const QJsonObject body { { "credentialId", credential->id }, { "secret", credential->secret },
                    { "pin", pin } };
                // Set before the call, so signInOfflineInstead can take over while the call is in
                // flight.
                m_pinWaiting = PinWaiting { attempt, userId };
                waiting(true);
                m_api->post(QStringLiteral("/auth/pin/login"), body, this,
                    [this, attempt, userId, answer](const CloudResult& result) {
                        if (attempt != m_attempt)
                            return;
                        m_pinWaiting.reset();
                        if (result.failure) {
                            // Status 0 means no HTTP answer at all and falls back to offline, like
                            // a missing network; a real refusal does not.
                            if (result.failure->status == 0) {
                                signInOffline(userId, answer);
                                return;
                            }
                            // A 401 clears only the credential, so the next try with this PIN
                            // opens an offline session.
                            if (result.failure->status == 401)
                                m_deviceSessions->clearCredential(userId);
                            // Removed from the team: without this the next try would open an
                            // offline session with the same PIN.
                            if (isAccountRemoved(*result.failure))
                                m_deviceSessions->forget(userId);
                            answer(PinSignIn { PinSignIn::Outcome::Refused, {},
                                CloudApi::message(*result.failure, kPinSignInFallback) });
                            return;
                        }
                        const std::optional<Session> session = sessionFromAnswer(result.value);
                        // The credential belongs to one person: any other answer is not used.
                        if (!session || session->userId() != userId || session->userRole() == access::kSuperAdminRole) {
                            qCWarning(lcSignIn) << "the PIN sign-in answer is not a session of the person";
                            answer(PinSignIn { PinSignIn::Outcome::Refused, {}, kPinSignInFallback });
                            return;
                        }
                        m_auth->loginSucceeded(*session);
                        answer(PinSignIn { PinSignIn::Outcome::SignedIn, {}, {} });
                    });
            });
    });
}

bool SignInService::signInOfflineInstead()
{
    // Only a waiting sign-in of the current attempt qualifies; any beginAttempt since, including
    // cancelSignIn, has reset m_pinWaiting.
    if (!m_pinWaiting || m_pinWaiting->attempt != m_attempt)
        return false;
    const QString userId = m_pinWaiting->userId;
    beginAttempt(); // the service's answer, when it comes, is dropped
    bool opened = false;
    // signInOffline answers synchronously, so opened is set before the return. The done of the
    // waiting PIN sign-in is never called for this attempt.
    signInOffline(userId, [&opened](const PinSignIn& result) {
        opened = result.outcome == PinSignIn::Outcome::SignedInOffline;
    });
    return opened;
}

void SignInService::signInOffline(const QString& userId, const std::function<void(PinSignIn)>& done)
{
    // The offline session copies user, business and access from the device entry and carries no
    // tokens. A person with no entry is refused with the fallback message.
    const auto person = m_deviceSessions->get(userId);
    if (!person) {
        done(PinSignIn { PinSignIn::Outcome::Refused, {}, kPinSignInFallback });
        return;
    }
    Session offline;
    offline.user = person->user;
    offline.business = person->business;
    offline.access = person->access;
    m_auth->sessionRestored(offline);
    done(PinSignIn { PinSignIn::Outcome::SignedInOffline, {}, {} });
}

// ---- business refresh ----

void SignInService::refreshBusiness()
{
    const auto& session = m_auth->session();
    if (!session)
        return;
    // Both GETs go out at once, and each stores its result in the shared Pending. settle runs
    // after each answer but acts only once both are in, in either order.
    struct Pending {
        std::optional<CloudResult> business;
        std::optional<CloudResult> access;
    };
    auto pending = std::make_shared<Pending>();
    const QString userId = session->userId();
    auto settle = [this, pending, userId] {
        if (!pending->business || !pending->access)
            return;
        const CloudResult& business = *pending->business;
        // Without a successful business answer carrying an id nothing changes, even if the access
        // call succeeded.
        if (!business.ok() || nonEmptyText(business.value.toObject(), "id").isEmpty())
            return;
        const auto& current = m_auth->session();
        // The session may have changed while the calls ran; results for another person are
        // dropped.
        if (!current || current->userId() != userId)
            return;
        Session refreshed = *current;
        refreshed.business = business.value.toObject();
        // A failed access call keeps the access the session has now.
        const CloudResult& accessAnswer = *pending->access;
        // An empty access object is treated like a failed call.
        if (accessAnswer.ok() && accessAnswer.value.isObject() && !accessAnswer.value.toObject().isEmpty()) {
            const access::Access fresh = access::Access::fromJson(accessAnswer.value.toObject());
            refreshed.access = fresh;
            // Keeps roleName in the user record in step with the new access record.
            refreshed.user.insert("roleName", fresh.roleName);
        }
        m_auth->sessionRefreshed(refreshed);
    };
    m_api->get(QStringLiteral("/businesses/me"), this, [pending, settle](const CloudResult& r) {
        pending->business = r;
        settle();
    });
    m_api->get(QStringLiteral("/businesses/me/access"), this, [pending, settle](const CloudResult& r) {
        pending->access = r;
        settle();
    });
}

} // namespace vq
