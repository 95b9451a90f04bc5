/*
 * Backs the PIN setup dialog. setPin keeps at most four digits, canSave gates the button, and save
 * hands the PIN to the sign-in service, reporting its three results as toasts. m_saving blocks a
 * second save until the callback runs. A stored PIN clears the field and emits saved, while a
 * failure keeps it.
 */
#include "PinSetupModel.h"

#include "SignInService.h"
#include "Toasts.h"

namespace vq {

const QString PinSetupModel::kRegistered = QStringLiteral("PIN saved for this device");
const QString PinSetupModel::kOfflineOnly = QStringLiteral(
    "PIN saved for use offline on this device. Set it again while online to sign in with it online too.");
const QString PinSetupModel::kNotSaved = QStringLiteral("Could not save PIN, try again");

PinSetupModel::PinSetupModel(QObject* parent)
    : PinSetupModel(SignInService::instance(), Toasts::instance(), parent)
{
}

PinSetupModel::PinSetupModel(SignInService* signIn, Toasts* toasts, QObject* parent)
    : QObject(parent)
    , m_signIn(signIn)
    , m_toasts(toasts)
{
}

void PinSetupModel::setPin(const QString& typed)
{
    QString digits;
    // e.g. typing "12a3 45" keeps 1234.
    for (QChar c : typed)
        if (c >= u'0' && c <= u'9' && digits.size() < 4)
            digits += c;
    // Always notify: the field must drop what was filtered even when the PIN is unchanged.
    m_pin = digits;
    emit changed();
}

bool PinSetupModel::canSave() const
{
    // Needs the service, no save already running, and exactly four digits.
    return m_signIn && !m_saving && m_pin.size() == 4;
}

void PinSetupModel::reset()
{
    m_pin.clear();
    emit changed();
}

void PinSetupModel::save()
{
    if (!canSave())
        return;
    m_saving = true;
    emit changed();
    m_signIn->setUpPin(m_pin, this, [this](SignInService::PinSetUp result) {
        m_saving = false;
        switch (result) {
        case SignInService::PinSetUp::Registered:
            if (m_toasts)
                m_toasts->success(kRegistered);
            m_pin.clear();
            emit saved();
            break;
        case SignInService::PinSetUp::OfflineOnly:
            if (m_toasts)
                m_toasts->success(kOfflineOnly);
            m_pin.clear();
            emit saved();
            break;
        // A failure keeps the digits so the user can press Save again.
        case SignInService::PinSetUp::NotSaved:
            if (m_toasts)
                m_toasts->error(kNotSaved);
            break;
        }
        emit changed();
    });
}

} // namespace vq
