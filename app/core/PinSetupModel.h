#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace vq {

class SignInService;
class Toasts;

// The "Set up PIN" dialog of the account menu: four digit slots, "Save".
class PinSetupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

public:
    static const QString kRegistered;
    static const QString kOfflineOnly;
    static const QString kNotSaved;

    explicit PinSetupModel(QObject* parent = nullptr);
    PinSetupModel(SignInService* signIn, Toasts* toasts, QObject* parent = nullptr);

    QString pin() const { return m_pin; }
    // Anything but digits is dropped as it is typed or pasted; four slots at most.
    void setPin(const QString& typed);
    bool canSave() const;
    bool saving() const { return m_saving; }
    QString saveLabel() const { return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"); }

    Q_INVOKABLE void reset();
    Q_INVOKABLE void save();

signals:
    void changed();
    // The PIN is stored: the dialog closes.
    void saved();

private:
    SignInService* m_signIn;
    Toasts* m_toasts;
    QString m_pin;
    bool m_saving = false;
};

} // namespace vq
