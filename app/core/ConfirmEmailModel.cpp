/*
 * Backs the email-confirmation gate. It reads the signed-in user's email and owner flag from the
 * AuthStore held by SignInService, passes on that store's changes, and every kPollMs asks the
 * store for a business refresh. Resending the link and changing the address go through CloudApi;
 * each has a busy flag, set before the request and cleared first thing when the answer arrives,
 * and results are shown as toasts. A successful change writes the new address into the session, so
 * sentToLine shows it. Without a SignInService nothing is connected and the timer never starts.
 */
#include "ConfirmEmailModel.h"

#include "AuthStore.h"
#include "CloudApi.h"
#include "Session.h"
#include "SignInService.h"
#include "Toasts.h"

#include <QJsonObject>

namespace vq {

const QString ConfirmEmailModel::kOthersWait = QStringLiteral(
    "The shop owner needs to confirm their email before the shop can be used. Ask them to open the link we sent.");

ConfirmEmailModel::ConfirmEmailModel(QObject* parent)
    : ConfirmEmailModel(SignInService::instance(), Toasts::instance(), parent)
{
}

ConfirmEmailModel::ConfirmEmailModel(SignInService* signIn, Toasts* toasts, QObject* parent)
    : QObject(parent)
    , m_signIn(signIn)
    , m_toasts(toasts)
{
    // With no SignInService, auth() returns null from here on, so checkNow, resend and sendChange
    // do nothing.
    if (!m_signIn)
        return;
    connect(auth(), &AuthStore::changed, this, &ConfirmEmailModel::changed);
    // Whatever the answers, the gate keeps asking while it is shown.
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ConfirmEmailModel::checkNow);
    m_poll.start();
}

AuthStore* ConfirmEmailModel::auth() const
{
    // m_signIn is a QPointer, so a destroyed SignInService reads as null here instead of a
    // dangling pointer.
    return m_signIn ? &m_signIn->auth() : nullptr;
}

bool ConfirmEmailModel::isOwner() const
{
    const AuthStore* store = auth();
    return store && store->isOwner();
}

QString ConfirmEmailModel::email() const
{
    const AuthStore* store = auth();
    const auto& session = store ? store->session() : std::nullopt;
    return session ? session->user.value("email").toString() : QString();
}

QString ConfirmEmailModel::sentToLine() const
{
    const QString address = email();
    return QStringLiteral("We sent a link to %1. Press it to confirm your email; this page opens the shop by itself"
                          " once you have, even if you press it on your phone.")
        .arg(address.isEmpty() ? QStringLiteral("your email") : address);
}

void ConfirmEmailModel::setNewEmail(const QString& v)
{
    m_newEmail = v;
    emit changed();
}

void ConfirmEmailModel::checkNow()
{
    if (AuthStore* store = auth())
        store->businessRefreshRequested();
}

void ConfirmEmailModel::resend()
{
    // m_resending blocks a second request while one is in flight.
    if (!m_signIn || m_resending)
        return;
    m_resending = true;
    emit changed();
    m_signIn->api().post(
        QStringLiteral("/auth/verify-email/resend"), QJsonObject(), this, [this](const CloudResult& result) {
            m_resending = false;
            emit changed();
            // The flag is reset before this check, so even without Toasts the label goes back to
            // "Send it again".
            if (!m_toasts)
                return;
            if (!result.ok()) {
                m_toasts->error(CloudApi::message(*result.failure, QStringLiteral("Could not send the link")));
                return;
            }
            const QString address = email();
            m_toasts->success(QStringLiteral("A new link is on its way to ")
                + (address.isEmpty() ? QStringLiteral("your email") : address));
        });
}

void ConfirmEmailModel::startChange()
{
    m_changing = true;
    // The field starts with the current address, so the owner edits it rather than typing it
    // again.
    m_newEmail = email();
    emit changed();
}

void ConfirmEmailModel::cancelChange()
{
    m_changing = false;
    emit changed();
}

void ConfirmEmailModel::sendChange()
{
    if (!m_signIn || !canSendChange())
        return;
    // The trimmed address is captured, so the session and the toast show what was sent even if
    // newEmail is edited meanwhile.
    const QString address = m_newEmail.trimmed();
    m_sendingChange = true;
    emit changed();
    m_signIn->api().patch(QStringLiteral("/auth/verify-email/email"), QJsonObject { { QStringLiteral("email"), address } },
        this, [this, address](const CloudResult& result) {
            m_sendingChange = false;
            // On failure m_changing stays true, so the form stays open with the typed address.
            if (!result.ok()) {
                if (m_toasts)
                    m_toasts->error(CloudApi::message(*result.failure, QStringLiteral("Could not change the email")));
                emit changed();
                return;
            }
            AuthStore* store = auth();
            if (store && store->session()) {
                Session updated = *store->session();
                updated.user.insert(QStringLiteral("email"), address.toLower());
                store->sessionRefreshed(updated);
            }
            m_changing = false;
            if (m_toasts)
                m_toasts->success(QStringLiteral("A new link is on its way to ") + address);
            emit changed();
        });
}

} // namespace vq
