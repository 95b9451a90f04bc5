#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

namespace vq {

class Router;
class SignInService;
class Toasts;

// The password sign-in screen `app-login`: the form's rules, its button, the toast
// for each new error and "Welcome back!" with the way home once a session is set.
class LoginScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString identifier READ identifier WRITE setIdentifier NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY changed)
    Q_PROPERTY(QString passwordToggleLabel READ passwordToggleLabel NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY changed)
    Q_PROPERTY(QString noPinNotice READ noPinNotice NOTIFY changed)
    Q_PROPERTY(bool desktop READ desktop CONSTANT)
    Q_PROPERTY(QUrl brandLogoUrl READ brandLogoUrl NOTIFY changed)

public:
    static const QString kNoPinNotice;

    // The program's own services (the QML screen).
    explicit LoginScreenModel(QObject* parent = nullptr);
    LoginScreenModel(SignInService* signIn, Router* router, Toasts* toasts, QObject* parent = nullptr);
    ~LoginScreenModel() override;

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool passwordVisible() const { return m_passwordVisible; }
    void setPasswordVisible(bool visible);
    QString passwordToggleLabel() const;

    bool loading() const;
    bool canSubmit() const;
    QString submitLabel() const;
    QString noPinNotice() const { return m_noPinNotice; }
    bool desktop() const;
    QUrl brandLogoUrl() const;

    Q_INVOKABLE void submit();
    Q_INVOKABLE void forgotPassword();
    Q_INVOKABLE void continueWithPin();

signals:
    void changed();

private:
    void onAuthChanged();

    QPointer<SignInService> m_signIn; // may go first when the program closes
    Router* m_router;
    Toasts* m_toasts;
    QString m_identifier;
    QString m_password;
    bool m_passwordVisible = false;
    QString m_noPinNotice;
    QString m_lastError;
    bool m_wasSignedIn = false;
};

} // namespace vq
