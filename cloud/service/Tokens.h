#pragma once

// Sessions and their tokens. Access tokens live minutes, refresh tokens rotate on every
// use; both are random and only their SHA-256 is stored.

#include <QString>

namespace vq::cloud {
class Context;
namespace sql {
    class Connection;
}
namespace http {
    struct Request;
}

// Who made a request, from the bearer token.
struct Caller {
    QString userId;
    QString businessId; // empty for a super admin
    QString role;
    QString sessionId;
};

struct IssuedTokens {
    QString accessToken;
    QString refreshToken;
};

namespace tokens {

    // Opens a session for the user and hands out its first pair of tokens. Runs inside the
    // caller's write transaction. `via` says how the person signed in (password, pin).
    IssuedTokens startSession(sql::Connection& c, const Context& ctx, const QString& userId, const QString& via);

    // Swaps a refresh token for a new pair. A refresh token is replaced on use; presented
    // again within ServiceConfig::refreshGraceMs it still renews the same session (the
    // answer may have been lost), later it means it was copied, so the whole session ends.
    // Throws 401.
    IssuedTokens refresh(sql::Connection& c, const Context& ctx, const QString& refreshToken);

    // The caller of a request, from its `Authorization: Bearer` header. Throws 401.
    Caller authenticate(sql::Connection& c, const Context& ctx, const http::Request& request);

    // Ends every session of the user (their password changed or they were removed).
    void endSessionsOf(sql::Connection& c, const QString& userId, qint64 now);
    // Ends every way the person signs in: their sessions and the PIN credentials of
    // their devices (whose approval keys go with them).
    void endEverySignInOf(sql::Connection& c, const QString& userId, qint64 now);

    // Forgets expired tokens and sessions that can no longer be used, so that sign-ins
    // that are never renewed do not pile up. Returns the number of sessions removed.
    qint64 sweep(sql::Connection& c, qint64 now);

} // namespace tokens
} // namespace vq::cloud
