/*
 * Declares the reset-password screen model for QML. Every property notifies through changed, the
 * ...Error getters pass the ...Problem rules through the touched set, and the two invokables drive
 * steps 1 and 2.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QUrl>

namespace vq {

class Router;
class SignInService;
class Toasts;

// The screen `app-forgot-password`: step 1 asks the service to mail a six-digit code to
// an email address, step 2 sets a new password with that code. Each field's message
// shows once the field has been changed, or when sending finds it wrong.
class ForgotPasswordModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY changed)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    Q_PROPERTY(QString codeError READ codeError NOTIFY changed)
    Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY changed)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY changed)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed)
    Q_PROPERTY(QString resetLabel READ resetLabel NOTIFY changed)
    Q_PROPERTY(QUrl brandLogoUrl READ brandLogoUrl NOTIFY changed)

public:
    // The success toast shown once a reset has gone through.
    static const QString kResetDone;

    // Takes the sign-in service, router and toasts from their singletons.
    explicit ForgotPasswordModel(QObject* parent = nullptr);
    // Any of the three may be null; the model then skips the matching request, toast or
    // navigation.
    ForgotPasswordModel(SignInService* signIn, Router* router, Toasts* toasts, QObject* parent = nullptr);

    // 1 while asking for the code, 2 once a code has been sent.
    int step() const { return m_step; }
    QString email() const { return m_email; }
    void setEmail(const QString& v);
    QString code() const { return m_code; }
    void setCode(const QString& v);
    QString newPassword() const { return m_newPassword; }
    void setNewPassword(const QString& v);
    QString confirmPassword() const { return m_confirm; }
    void setConfirmPassword(const QString& v);
    bool passwordVisible() const { return m_passwordVisible; }
    void setPasswordVisible(bool visible);

    // The rules, whether shown yet or not.
    QString emailProblem() const;
    QString codeProblem() const;
    QString newPasswordProblem() const;
    QString confirmProblem() const;
    // Each returns empty until its field is touched. After that it returns the rule's message, or
    // empty when the rule holds.
    QString emailError() const { return shown(QStringLiteral("email"), emailProblem()); }
    QString codeError() const { return shown(QStringLiteral("code"), codeProblem()); }
    QString newPasswordError() const { return shown(QStringLiteral("newPassword"), newPasswordProblem()); }
    QString confirmError() const { return shown(QStringLiteral("confirm"), confirmProblem()); }

    bool busy() const { return m_busy; }
    // Only the email rule gates sending; whether the field was touched does not matter here.
    bool canSend() const { return !m_busy && emailProblem().isEmpty(); }
    bool canReset() const;
    QString sendLabel() const;
    QString resetLabel() const;
    QUrl brandLogoUrl() const;

    // Both send and reset mark their fields touched and emit changed, even when they refuse to
    // post.
    Q_INVOKABLE void send();
    Q_INVOKABLE void reset();
    // " ← Send a new code ": back to step 1, step 2 cleared.
    Q_INVOKABLE void sendNewCode();
    Q_INVOKABLE void backToLogin();

signals:
    // The one notify signal for every property, so any change makes QML re-read all of them.
    void changed();

private:
    QString shown(const QString& field, const QString& problem) const
    {
        return m_touched.contains(field) ? problem : QString();
    }
    void touch(const QString& field);

    // A guarded pointer that becomes null if the service is destroyed, and every use checks it.
    // Router and toasts are plain pointers.
    QPointer<SignInService> m_signIn;
    Router* m_router;
    Toasts* m_toasts;
    int m_step = 1;
    QString m_email;
    QString m_code;
    QString m_newPassword;
    QString m_confirm;
    bool m_passwordVisible = false;
    // True from a post until its reply arrives. It blocks both canSend and canReset.
    bool m_busy = false;
    // Holds the names email, code, newPassword and confirm, as passed to touch and shown.
    QSet<QString> m_touched;
};

} // namespace vq
