#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

namespace vq {

class AuthStore;
class SignInService;
class Toasts;

// The email confirmation gate `app-confirm-email`, shown instead of the shop while the
// business waits for its owner to confirm the address. While shown it asks for the
// business every 10 seconds, so it leaves by itself once the link has been pressed,
// on this computer or on a phone. The owner can send the link again or to another
// address; everyone else can only wait or log out.
class ConfirmEmailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(QString sentToLine READ sentToLine NOTIFY changed)
    Q_PROPERTY(QString othersLine READ othersLine CONSTANT)
    Q_PROPERTY(bool changing READ changing NOTIFY changed)
    Q_PROPERTY(QString newEmail READ newEmail WRITE setNewEmail NOTIFY changed)
    Q_PROPERTY(bool resending READ resending NOTIFY changed)
    Q_PROPERTY(bool sendingChange READ sendingChange NOTIFY changed)
    Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY changed)
    Q_PROPERTY(QString sendChangeLabel READ sendChangeLabel NOTIFY changed)
    Q_PROPERTY(bool canSendChange READ canSendChange NOTIFY changed)

public:
    static constexpr int kPollMs = 10000;
    static const QString kOthersWait;

    explicit ConfirmEmailModel(QObject* parent = nullptr);
    ConfirmEmailModel(SignInService* signIn, Toasts* toasts, QObject* parent = nullptr);

    bool isOwner() const;
    QString email() const;
    QString sentToLine() const;
    QString othersLine() const { return kOthersWait; }
    bool changing() const { return m_changing; }
    QString newEmail() const { return m_newEmail; }
    void setNewEmail(const QString& v);
    bool resending() const { return m_resending; }
    bool sendingChange() const { return m_sendingChange; }
    QString resendLabel() const { return m_resending ? QStringLiteral("Sending…") : QStringLiteral("Send it again"); }
    QString sendChangeLabel() const
    {
        return m_sendingChange ? QStringLiteral("Sending…") : QStringLiteral("Send the link there");
    }
    bool canSendChange() const { return !m_sendingChange && !m_newEmail.trimmed().isEmpty(); }

    // "I have confirmed it": the business is asked for at once.
    Q_INVOKABLE void checkNow();
    Q_INVOKABLE void resend();
    Q_INVOKABLE void startChange();
    Q_INVOKABLE void cancelChange();
    Q_INVOKABLE void sendChange();

signals:
    void changed();

private:
    AuthStore* auth() const;

    QPointer<SignInService> m_signIn;
    Toasts* m_toasts;
    QTimer m_poll;
    bool m_changing = false;
    QString m_newEmail;
    bool m_resending = false;
    bool m_sendingChange = false;
};

} // namespace vq
