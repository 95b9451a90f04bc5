/*
 * Keeps the sign-in state and applies each named event to it. changed() is emitted after every
 * update, and sessionChangedByEvent() wherever a session was set. The single program instance is
 * published through setInstance and handed to QML by create().
 */
#include "AuthStore.h"

#include "DateTime.h"

namespace vq {

namespace {
AuthStore* s_instance = nullptr;
}

AuthStore::AuthStore(QObject* parent)
    : QObject(parent)
{
}

AuthStore* AuthStore::create(QQmlEngine*, QJSEngine*)
{
    // Marks the instance as owned by C++ so the QML engine never deletes it; returns null if
    // setInstance has not been called.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void AuthStore::setInstance(AuthStore* store) { s_instance = store; }

void AuthStore::loginSubmitted()
{
    m_state.loading = true;
    m_state.error.clear();
    emit changed();
}

void AuthStore::loginSucceeded(const Session& session)
{
    m_state.loading = false;
    m_state.session = session;
    m_state.botCheck = false;
    emit changed();
    emit sessionChangedByEvent();
}

void AuthStore::loginFailed(const QString& error, bool botCheck)
{
    m_state.loading = false;
    m_state.error = error;
    // The bot-check flag is sticky: a failure without it keeps an earlier true. Only
    // loginSucceeded or loggedOut clear it.
    m_state.botCheck = botCheck || m_state.botCheck;
    emit changed();
}

void AuthStore::signInAbandoned()
{
    // Does nothing unless a sign-in is waiting, so changed() is not emitted for nothing.
    if (!m_state.loading)
        return;
    m_state.loading = false;
    emit changed();
}

// Registration shares the submit step: loading goes on and the previous error is cleared.
void AuthStore::registerSubmitted() { loginSubmitted(); }

void AuthStore::registerSucceeded(const Session& session)
{
    m_state.loading = false;
    m_state.session = session;
    emit changed();
    emit sessionChangedByEvent();
}

void AuthStore::registerFailed(const QString& error)
{
    m_state.loading = false;
    m_state.error = error;
    emit changed();
}

void AuthStore::sessionRefreshed(const Session& session)
{
    // Ignored when no one is signed in or the refreshed session belongs to another user, for
    // example a late refresh after someone else signed in.
    if (!m_state.session || m_state.session->userId() != session.userId())
        return;
    m_state.session = session;
    emit changed();
    emit sessionChangedByEvent();
}

void AuthStore::sessionRestored(const Session& session)
{
    m_state.session = session;
    emit changed();
    emit sessionChangedByEvent();
}

void AuthStore::businessRefreshRequested() { emit businessRefreshWanted(); }

void AuthStore::loggedOut()
{
    // Resets every field, botCheck and error included, before announcing the sign-out.
    m_state = State{};
    emit changed();
    emit signedOut();
}

QString AuthStore::userName() const { return m_state.session ? m_state.session->userName() : QString(); }
QString AuthStore::userInitials() const { return datetime::initials(userName()); }
QString AuthStore::roleLabel() const { return m_state.session ? m_state.session->roleLabel() : QString(); }
QString AuthStore::businessName() const { return m_state.session ? m_state.session->businessName() : QString(); }
bool AuthStore::hasBusiness() const { return m_state.session && !m_state.session->business.isEmpty(); }
bool AuthStore::isOwner() const { return m_state.session && m_state.session->userRole() == access::kOwnerRole; }
bool AuthStore::localShop() const { return m_state.session && m_state.session->isLocalShop(); }

bool AuthStore::can(const QString& key) const
{
    if (!m_state.session)
        return false;
    // effectiveAccess() is copied into a local so its address can be passed to access::can.
    const access::Access a = m_state.session->effectiveAccess();
    return access::can(&a, key);
}

} // namespace vq
