/*
 * Declares the account tab's form state and the QML object over it. AccountFields holds the four
 * texts as typed, AccountErrors holds one message per field, and checkAccount maps one to the
 * other. Every property notifies through the single changed signal, so QML re-reads all of them
 * after any edit or save step.
 */
#pragma once

// The "Your account" tab `app-account-settings`: the signed-in person's own name and
// password, not the business's. A new password signs every other device out, so this one
// signs in again with it at once.

#include "SettingsContext.h"

#include <QQmlEngine>

namespace vq::settings {

// Held as typed; trimming happens only when the fields are checked and sent.
struct AccountFields {
    QString name;
    QString currentPassword;
    QString newPassword;
    QString confirmPassword;
};

// An empty string means that field is fine.
struct AccountErrors {
    QString name;
    QString currentPassword;
    QString newPassword;
    QString confirmPassword;
    // canSave refuses while this is true.
    bool any() const
    {
        return !name.isEmpty() || !currentPassword.isEmpty() || !newPassword.isEmpty() || !confirmPassword.isEmpty();
    }
};

// Depends only on the fields, so it is rerun on every edit and once at construction.
AccountErrors checkAccount(const AccountFields& fields);

class AccountPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString signedInLine READ signedInLine NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString currentPassword READ currentPassword WRITE setCurrentPassword NOTIFY changed)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY changed)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString currentPasswordError READ currentPasswordError NOTIFY changed)
    Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY changed)
    Q_PROPERTY(QString confirmPasswordError READ confirmPasswordError NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

public:
    explicit AccountPage(QObject* parent = nullptr);
    // The auth store, API, toasts and links come from env; the page tests each before using it.
    AccountPage(SettingsEnv env, QObject* parent = nullptr);

    QString signedInLine() const;
    QString name() const { return m_fields.name; }
    void setName(const QString& v);
    QString currentPassword() const { return m_fields.currentPassword; }
    void setCurrentPassword(const QString& v);
    QString newPassword() const { return m_fields.newPassword; }
    void setNewPassword(const QString& v);
    QString confirmPassword() const { return m_fields.confirmPassword; }
    void setConfirmPassword(const QString& v);
    QString nameError() const { return m_errors.name; }
    QString currentPasswordError() const { return m_errors.currentPassword; }
    QString newPasswordError() const { return m_errors.newPassword; }
    QString confirmPasswordError() const { return m_errors.confirmPassword; }
    bool canSave() const;
    bool saving() const { return m_saving; }
    QString saveLabel() const { return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save changes"); }

    Q_INVOKABLE void save();
    Q_INVOKABLE void openLicences();

signals:
    void changed();

private:
    void edited();
    // Called only from save's answer, after a password change was accepted.
    void signInAgain(const QString& identifier, const QString& password);

    SettingsEnv m_env;
    AccountFields m_fields;
    // The name as last saved, the baseline canSave compares against.
    QString m_savedName;
    AccountErrors m_errors;
    // True from sending the PATCH until its answer arrives; it blocks canSave.
    bool m_saving = false;
};

} // namespace vq::settings
