/*
 * Backs the account tab: four text fields are re-checked by checkAccount after every edit, and QML
 * reads the errors and the save gate through the one changed signal. save sends a PATCH of the
 * trimmed name, plus the current and new passwords when a new one is typed, and holds the page in
 * a saving state until the answer. On success it merges the answered user fields into the session,
 * and after a password change it signs in again with the new password. The callbacks capture a
 * QPointer and a copy of the environment, and check the pointer before touching the page.
 */
#include "AccountPage.h"

#include "AuthStore.h"
#include "CloudApi.h"
#include "Environment.h"
#include "Links.h"
#include "SettingsPages.h"
#include "Toasts.h"

#include <QPointer>

namespace vq::settings {

// Returns one message per field, empty when the field is fine. The name is checked trimmed, so "
// Ann  " counts as 3 characters.
AccountErrors checkAccount(const AccountFields& f)
{
    AccountErrors e;
    if (f.name.trimmed().isEmpty())
        e.name = QStringLiteral("Enter your name.");
    else if (f.name.trimmed().size() > 120)
        e.name = QStringLiteral("A name can have at most 120 characters.");
    // Text in either password box marks a change, so typing only in the confirm box still shows
    // the mismatch and asks for the current password.
    const bool changingPassword = !f.newPassword.isEmpty() || !f.confirmPassword.isEmpty();
    if (!f.newPassword.isEmpty() && f.newPassword.size() < 8)
        e.newPassword = QStringLiteral("Use at least 8 characters.");
    if (changingPassword && f.confirmPassword != f.newPassword)
        e.confirmPassword = QStringLiteral("Passwords do not match");
    if (changingPassword && f.currentPassword.isEmpty())
        e.currentPassword = QStringLiteral("Enter your current password.");
    return e;
}

AccountPage::AccountPage(QObject* parent)
    : AccountPage(programEnv(), parent)
{
}

AccountPage::AccountPage(SettingsEnv env, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
{
    // With no auth store or no session the name stays empty, so the name error is set and canSave
    // stays false.
    if (m_env.auth && m_env.auth->session())
        m_fields.name = m_env.auth->session()->userName();
    m_savedName = m_fields.name;
    // Checked at once so the form opens with its real errors rather than none.
    m_errors = checkAccount(m_fields);
}

QString AccountPage::signedInLine() const
{
    QString who;
    if (m_env.auth && m_env.auth->session()) {
        const QJsonObject& user = m_env.auth->session()->user;
        who = user.value(u"email").toString();
        // The phone is the fallback when the email is empty; with no session `who` stays empty.
        if (who.isEmpty())
            who = user.value(u"phone").toString();
    }
    return QStringLiteral("Your own name and password, not the business's. Signed in as ") + who + QStringLiteral(".");
}

void AccountPage::setName(const QString& v)
{
    m_fields.name = v;
    edited();
}

void AccountPage::setCurrentPassword(const QString& v)
{
    m_fields.currentPassword = v;
    edited();
}

void AccountPage::setNewPassword(const QString& v)
{
    m_fields.newPassword = v;
    edited();
}

void AccountPage::setConfirmPassword(const QString& v)
{
    m_fields.confirmPassword = v;
    edited();
}

void AccountPage::edited()
{
    // Every setter goes through here, so the errors and every property bound to changed are
    // refreshed together.
    m_errors = checkAccount(m_fields);
    emit changed();
}

bool AccountPage::canSave() const
{
    // Only the name (compared trimmed) or a typed new password counts. Saved "Ann" with field "Ann
    // " is no change, and text in only the current or confirm box enables nothing.
    const bool changedSomething = m_fields.name.trimmed() != m_savedName.trimmed() || !m_fields.newPassword.isEmpty();
    return changedSomething && !m_errors.any() && !m_saving;
}

void AccountPage::save()
{
    // Repeats the canSave gate so a call from QML while saving or with errors does nothing.
    if (!canSave() || !m_env.api || !m_env.auth || !m_env.auth->session())
        return;
    QJsonObject body { { QStringLiteral("name"), m_fields.name.trimmed() } };
    // Copied before the request: the fields are cleared on success, but the answer still needs the
    // password for the toast and the new sign-in.
    const QString newPassword = m_fields.newPassword;
    if (!newPassword.isEmpty()) {
        body.insert(QStringLiteral("currentPassword"), m_fields.currentPassword);
        body.insert(QStringLiteral("newPassword"), newPassword);
    }
    // Setting this makes canSave false at once, so a second press cannot send a second request.
    m_saving = true;
    emit changed();
    // The answer is merged into the session only if it still belongs to this user id.
    const QString userId = m_env.auth->session()->userId();
    QPointer<AccountPage> self(this);
    const SettingsEnv env = m_env;
    m_env.api->patch(QStringLiteral("/users/me"), body, this, [self, env, userId, newPassword](const CloudResult& result) {
        // If the page was destroyed before the answer, nothing is done: no toast and no session
        // update.
        if (!self)
            return;
        self->m_saving = false;
        if (!result.ok()) {
            if (env.toasts)
                env.toasts->error(CloudApi::message(*result.failure, QStringLiteral("Could not save your account")));
            emit self->changed();
            return;
        }
        // Emptying all three boxes also clears their errors when edited() runs below.
        self->m_fields.currentPassword.clear();
        self->m_fields.newPassword.clear();
        self->m_fields.confirmPassword.clear();
        QString identifier;
        const auto& session = env.auth->session();
        // The answer's keys overwrite those of the stored user one by one and keep the rest; an
        // answer carrying only "name" leaves email and phone as they were.
        if (session && session->userId() == userId && result.value.isObject()) {
            Session refreshed = *session;
            QJsonObject user = refreshed.user;
            const QJsonObject answered = result.value.toObject();
            for (auto it = answered.begin(); it != answered.end(); ++it)
                user.insert(it.key(), it.value());
            refreshed.user = user;
            env.auth->sessionRefreshed(refreshed);
            // If the session was not updated this stays empty, and signInAgain then only shows the
            // failure toast.
            identifier = user.value(u"email").toString();
            if (identifier.isEmpty())
                identifier = user.value(u"phone").toString();
        }
        // The saved name becomes the trimmed one, so canSave turns false until the next edit.
        self->m_fields.name = self->m_fields.name.trimmed();
        self->m_savedName = self->m_fields.name;
        self->edited();
        if (env.toasts)
            env.toasts->success(newPassword.isEmpty()
                    ? QStringLiteral("Account updated")
                    : QStringLiteral("Account updated. Other devices are signed out and will need the new password."));
        if (!newPassword.isEmpty())
            self->signInAgain(identifier, newPassword);
    });
}

void AccountPage::signInAgain(const QString& identifier, const QString& password)
{
    const SettingsEnv env = m_env;
    // A missing identifier, a failed request, an unreadable reply and a session without an access
    // token all end in this one toast; nothing is retried.
    const auto failed = [env] {
        if (env.toasts)
            env.toasts->error(QStringLiteral("Password changed. Please sign in again with your new password."));
    };
    if (identifier.isEmpty()) {
        failed();
        return;
    }
    // The new password ended this device's session on the service too.
    m_env.api->post(QStringLiteral("/auth/login"),
        QJsonObject { { QStringLiteral("identifier"), identifier }, { QStringLiteral("password"), password } },
        this, [env, failed](const CloudResult& result) {
            const auto session = result.ok() ? Session::fromJson(result.value.toObject()) : std::nullopt;
            if (!session || session->accessToken.isEmpty()) {
                failed();
                return;
            }
            // The new session is handed to the auth store only after it parsed and carries an
            // access token.
            env.auth->loginSucceeded(*session);
        });
}

void AccountPage::openLicences()
{
    if (m_env.links)
        m_env.links->open(Environment::current().openSourceUrl);
}

} // namespace vq::settings
