#pragma once

#include "Session.h"

#include <QObject>
#include <QQmlEngine>

namespace vq {

// The `auth` slice: the session, whether a sign-in is under way, its error and the
// bot-check flag. Each named event is one method; every change emits changed().
// Effects (saving the session, calling the cloud) live in services that listen.
class AuthStore : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Auth)
    QML_SINGLETON
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(QString userInitials READ userInitials NOTIFY changed)
    Q_PROPERTY(QString roleLabel READ roleLabel NOTIFY changed)
    Q_PROPERTY(QString businessName READ businessName NOTIFY changed)
    Q_PROPERTY(bool hasBusiness READ hasBusiness NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(bool localShop READ localShop NOTIFY changed)

public:
    struct State {
        std::optional<Session> session;
        bool loading = false;
        QString error;
        bool botCheck = false;
    };

    // Not default-constructible on purpose: QML must take the program's instance
    // through create(), never build one of its own.
    explicit AuthStore(QObject* parent);
    static AuthStore* create(QQmlEngine*, QJSEngine*);
    static void setInstance(AuthStore* store);

    const State& state() const { return m_state; }
    const std::optional<Session>& session() const { return m_state.session; }

    // Events, named after the slice's events.
    void loginSubmitted();
    void loginSucceeded(const Session& session);
    void loginFailed(const QString& error, bool botCheck);
    // The person left a sign-in still waiting for its answer (for a PIN, or by
    // cancelling): `loading` off, nothing else changes.
    void signInAbandoned();
    void registerSubmitted();
    void registerSucceeded(const Session& session);
    void registerFailed(const QString& error);
    // Replaces the session only when it belongs to the user now signed in.
    void sessionRefreshed(const Session& session);
    void sessionRestored(const Session& session);
    void businessRefreshRequested();
    void loggedOut();

    bool signedIn() const { return m_state.session.has_value(); }
    bool loading() const { return m_state.loading; }
    QString error() const { return m_state.error; }
    QString userName() const;
    QString userInitials() const;
    QString roleLabel() const;
    QString businessName() const;
    bool hasBusiness() const;
    bool isOwner() const;
    // The signed-in business keeps its records on this computer only.
    bool localShop() const;
    // The signed-in user's rights; false for everything when no one is signed in.
    Q_INVOKABLE bool can(const QString& key) const;

signals:
    void changed();
    // Emitted for each event whose session belongs to the current user, so the
    // keeping effect can save it.
    void sessionChangedByEvent();
    void businessRefreshWanted();
    // `Logged Out`: the keeping effect deletes the kept session.
    void signedOut();

private:
    State m_state;
};

} // namespace vq
