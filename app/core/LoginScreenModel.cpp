/*
 * Drives the password login screen on top of the sign-in service's auth store. It copies the
 * store's error and signed-in state at construction. On each store change it toasts new errors
 * and, on a fresh sign-in, welcomes the user and sends them home. Leaving the screen tells the
 * service to drop any password sign-in still in flight.
 */
#include "LoginScreenModel.h"

#include "AuthStore.h"
#include "Environment.h"
#include "Router.h"
#include "SignInService.h"
#include "Toasts.h"

namespace vq {

const QString LoginScreenModel::kNoPinNotice = QStringLiteral(
    "There is no PIN for you on this device: a PIN is kept only in the browser or app where it was set. Log in with "
    "your password, then set a PIN from the profile menu to use it here next time.");

LoginScreenModel::LoginScreenModel(QObject* parent)
    : LoginScreenModel(SignInService::instance(), Router::instance(), Toasts::instance(), parent)
{
}

LoginScreenModel::LoginScreenModel(SignInService* signIn, Router* router, Toasts* toasts, QObject* parent)
    : QObject(parent)
    , m_signIn(signIn)
    , m_router(router)
    , m_toasts(toasts)
{
    // Without a service the form stays inert: canSubmit is false and nothing is connected.
    if (!m_signIn)
        return;
    AuthStore& auth = m_signIn->auth();
    // Starting from the store's current state means an error or session that already existed
    // before this screen gives no toast and no redirect.
    m_lastError = auth.error();
    m_wasSignedIn = auth.signedIn();
    // A handed-over phone number prefills the identifier and turns on the notice that no PIN
    // exists on this device.
    if (const auto phone = m_signIn->takeHandOver()) {
        m_identifier = *phone;
        m_noPinNotice = kNoPinNotice;
    }
    connect(&auth, &AuthStore::changed, this, &LoginScreenModel::onAuthChanged);
    connect(m_signIn, &SignInService::brandLogoChanged, this, &LoginScreenModel::changed);
}

LoginScreenModel::~LoginScreenModel()
{
    // Whoever left this screen while "Logging in…" (for the PIN screen, say) has left
    // that sign-in: its answer must not sign anyone in behind their back.
    if (m_signIn)
        m_signIn->leavePasswordSignIn();
}

void LoginScreenModel::setIdentifier(const QString& identifier)
{
    // Unchanged values emit nothing.
    if (identifier == m_identifier)
        return;
    m_identifier = identifier;
    emit changed();
}

void LoginScreenModel::setPassword(const QString& password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit changed();
}

void LoginScreenModel::setPasswordVisible(bool visible)
{
    if (visible == m_passwordVisible)
        return;
    m_passwordVisible = visible;
    emit changed();
}

QString LoginScreenModel::passwordToggleLabel() const
{
    return m_passwordVisible ? QStringLiteral("Hide password") : QStringLiteral("Show password");
}

bool LoginScreenModel::loading() const
{
    return m_signIn && m_signIn->auth().loading();
}

bool LoginScreenModel::canSubmit() const
{
    // The identifier must be non-blank after trimming, while the password only needs to be
    // non-empty, so spaces count.
    return m_signIn && !loading() && !m_identifier.trimmed().isEmpty() && !m_password.isEmpty();
}

QString LoginScreenModel::submitLabel() const
{
    return loading() ? QStringLiteral("Logging in…") : QStringLiteral("Log in");
}

bool LoginScreenModel::desktop() const
{
    return Environment::current().desktop;
}

void LoginScreenModel::submit()
{
    if (!canSubmit())
        return;
    // Values are passed as typed, without trimming.
    m_signIn->logIn(m_identifier, m_password);
}

void LoginScreenModel::forgotPassword()
{
    if (m_router)
        m_router->navigate(QStringLiteral("/forgot-password"));
}

void LoginScreenModel::continueWithPin()
{
    if (m_router)
        m_router->navigate(QStringLiteral("/pin"));
}

void LoginScreenModel::onAuthChanged()
{
    AuthStore& auth = m_signIn->auth();
    const QString error = auth.error();
    // Only a change of error text toasts, so the same error reported again stays quiet. Clearing
    // the error toasts nothing.
    if (error != m_lastError) {
        m_lastError = error;
        if (!error.isEmpty() && m_toasts)
            m_toasts->error(error);
    }
    const bool signedIn = auth.signedIn();
    // Only a change from signed out to signed in counts, so later updates while signed in do not
    // repeat the welcome.
    if (signedIn && !m_wasSignedIn) {
        if (m_toasts)
            m_toasts->success(QStringLiteral("Welcome back!"));
        // Queued: going home replaces this screen, which must not happen while the
        // store is still telling its listeners about the change.
        if (m_router)
            QMetaObject::invokeMethod(m_router, &Router::goHome, Qt::QueuedConnection);
    }
    // Updated after the check on every change, including a sign-out, so a later sign-in is
    // welcomed again.
    m_wasSignedIn = signedIn;
    emit changed();
}

} // namespace vq

namespace vq {
QUrl LoginScreenModel::brandLogoUrl() const
{
    return m_signIn ? m_signIn->brandLogo() : QUrl();
}
} // namespace vq
