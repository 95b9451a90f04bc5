/*
 * Backs the two-step password reset screen. The setters store each field and mark it touched, and
 * the ...Problem checks give each rule's message. send posts the trimmed email to
 * /auth/forgot-password and moves to step 2 on success. reset posts email, code and new password
 * to /auth/reset-password, then heads to /login. m_busy is set before each post and cleared first
 * thing in its reply, and every change ends in the single changed signal that refreshes all
 * properties.
 */
#include "ForgotPasswordModel.h"

#include "CloudApi.h"
#include "Router.h"
#include "SignInService.h"
#include "Toasts.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace vq {

const QString ForgotPasswordModel::kResetDone = QStringLiteral("Password reset, log in with your new password.");

// Uses the program-wide singletons. Any of them may be null, and every use below checks first.
ForgotPasswordModel::ForgotPasswordModel(QObject* parent)
    : ForgotPasswordModel(SignInService::instance(), Router::instance(), Toasts::instance(), parent)
{
}

ForgotPasswordModel::ForgotPasswordModel(SignInService* signIn, Router* router, Toasts* toasts, QObject* parent)
    : QObject(parent)
    , m_signIn(signIn)
    , m_router(router)
    , m_toasts(toasts)
{
    // The logo shown on this screen comes from the service, so its changes are passed on as
    // changed.
    if (m_signIn)
        connect(m_signIn, &SignInService::brandLogoChanged, this, &ForgotPasswordModel::changed);
}

// Once a field is in m_touched its error getter returns the problem instead of an empty string.
// Touching it again is harmless because m_touched is a set.
void ForgotPasswordModel::touch(const QString& field)
{
    m_touched.insert(field);
    emit changed();
}

// There is no equality check, so setting the same text still marks the field touched and emits
// changed.
void ForgotPasswordModel::setEmail(const QString& v)
{
    m_email = v;
    touch(QStringLiteral("email"));
}

void ForgotPasswordModel::setCode(const QString& v)
{
    m_code = v;
    touch(QStringLiteral("code"));
}

void ForgotPasswordModel::setNewPassword(const QString& v)
{
    m_newPassword = v;
    touch(QStringLiteral("newPassword"));
}

void ForgotPasswordModel::setConfirmPassword(const QString& v)
{
    m_confirm = v;
    touch(QStringLiteral("confirm"));
}

void ForgotPasswordModel::setPasswordVisible(bool visible)
{
    m_passwordVisible = visible;
    emit changed();
}

QString ForgotPasswordModel::emailProblem() const
{
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (m_email.trimmed().isEmpty())
        return QStringLiteral("Enter your email address.");
    if (!shape.match(m_email.trimmed()).hasMatch())
        return QStringLiteral("Enter your email address, such as ama@example.com");
    return {};
}

QString ForgotPasswordModel::codeProblem() const
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    // Exactly six ASCII digits after trimming: " 123456 " passes, while 12345 and 12345a fail.
    return sixDigits.match(m_code.trimmed()).hasMatch() ? QString()
                                                        : QStringLiteral("Enter the 6-digit code from the email.");
}

QString ForgotPasswordModel::newPasswordProblem() const
{
    if (m_newPassword.isEmpty())
        return QStringLiteral("Enter a new password.");
    // Length is counted on the untrimmed text in UTF-16 units, so 7 characters fail and 8 pass.
    return m_newPassword.size() < 8 ? QStringLiteral("Use at least 8 characters.") : QString();
}

QString ForgotPasswordModel::confirmProblem() const
{
    // This is an exact comparison. While both are empty it passes, but newPasswordProblem then
    // blocks canReset.
    return m_confirm == m_newPassword ? QString() : QStringLiteral("Passwords do not match");
}

bool ForgotPasswordModel::canReset() const
{
    return !m_busy && codeProblem().isEmpty() && newPasswordProblem().isEmpty() && confirmProblem().isEmpty();
}

QString ForgotPasswordModel::sendLabel() const
{
    // Shows the busy text only while the request belongs to this step, so the other step's button
    // keeps its normal label.
    return m_busy && m_step == 1 ? QStringLiteral("Sending…") : QStringLiteral("Send reset code");
}

QString ForgotPasswordModel::resetLabel() const
{
    return m_busy && m_step == 2 ? QStringLiteral("Resetting…") : QStringLiteral("Reset password");
}

QUrl ForgotPasswordModel::brandLogoUrl() const
{
    return m_signIn ? m_signIn->brandLogo() : QUrl();
}

void ForgotPasswordModel::send()
{
    // Marked before the check so that pressing send on an untouched invalid email reveals its
    // message. The emit on refusal is what makes it show.
    m_touched.insert(QStringLiteral("email"));
    if (!canSend() || !m_signIn) {
        emit changed();
        return;
    }
    m_busy = true;
    emit changed();
    const QJsonObject body { { QStringLiteral("identifier"), m_email.trimmed() } };
    // The reply clears m_busy before anything else, so both failure and success re-enable the
    // form.
    m_signIn->api().post(QStringLiteral("/auth/forgot-password"), body, this, [this](const CloudResult& result) {
        m_busy = false;
        if (!result.ok()) {
            if (m_toasts)
                m_toasts->error(CloudApi::message(*result.failure, QStringLiteral("Could not request a reset code")));
            emit changed();
            return;
        }
        // The service's confirmation text is toasted only when it is present. The step advances
        // either way.
        const QString message = result.value.toObject().value(QStringLiteral("message")).toString();
        if (m_toasts && !message.isEmpty())
            m_toasts->success(message);
        m_step = 2;
        emit changed();
    });
}

void ForgotPasswordModel::reset()
{
    // All step-2 fields are revealed at once, so a refused reset shows every problem together.
    for (const char* field : { "code", "newPassword", "confirm" })
        m_touched.insert(QLatin1String(field));
    if (!canReset() || !m_signIn) {
        emit changed();
        return;
    }
    m_busy = true;
    emit changed();
    // The email from step 1 is sent again as the identifier. The code is trimmed, but the password
    // goes as typed.
    const QJsonObject body { { QStringLiteral("identifier"), m_email.trimmed() },
        { QStringLiteral("code"), m_code.trimmed() }, { QStringLiteral("newPassword"), m_newPassword } };
    m_signIn->api().post(QStringLiteral("/auth/reset-password"), body, this, [this](const CloudResult& result) {
        m_busy = false;
        if (!result.ok()) {
            if (m_toasts)
                m_toasts->error(CloudApi::message(*result.failure, QStringLiteral("Invalid or expired code")));
            emit changed();
            return;
        }
        if (m_toasts)
            m_toasts->success(kResetDone);
        emit changed();
        // Deferred to the event loop and capturing only the router, so navigation runs after this
        // callback returns. With the router as the context object, the call is dropped if the
        // router is gone by then.
        if (m_router)
            QMetaObject::invokeMethod(
                m_router, [router = m_router] { router->navigate(QStringLiteral("/login")); }, Qt::QueuedConnection);
    });
}

void ForgotPasswordModel::sendNewCode()
{
    // Returns to step 1 and keeps the email and its touched mark. The step-2 fields are emptied
    // and untouched, so their errors stay hidden until they are edited again.
    m_step = 1;
    m_code.clear();
    m_newPassword.clear();
    m_confirm.clear();
    for (const char* field : { "code", "newPassword", "confirm" })
        m_touched.remove(QLatin1String(field));
    emit changed();
}

void ForgotPasswordModel::backToLogin()
{
    // Navigates right away, unlike the queued move after a successful reset.
    if (m_router)
        m_router->navigate(QStringLiteral("/login"));
}

} // namespace vq
