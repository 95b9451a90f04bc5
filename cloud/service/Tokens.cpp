/*
 * Issues, rotates, checks and revokes session tokens, storing only SHA-256 hashes of the random
 * access and refresh tokens. startSession writes an auth_sessions row and a first pair through
 * issuePair. refresh runs in its own transaction, marks the presented refresh token used with a
 * conditional update and issues a new pair for the same session. authenticate resolves a bearer
 * access token to a Caller. Ending a session sets revoked_at and deletes its tokens, so later
 * lookups of them find nothing. sweep deletes expired tokens and the sessions left with no usable
 * token.
 */
#include "Tokens.h"

#include "Context.h"
#include "Crypto.h"
#include "http/Http.h"
#include "storage/Sql.h"

#include <QUuid>

namespace vq::cloud::tokens {
namespace {

    // A used refresh token is remembered this long, so that a copy presented again ends
    // the session; older ones are forgotten and then simply unknown.
    constexpr qint64 kUsedTokenMemoryMs = 24 * 60 * 60 * 1000;

    const QString kSessionEnded = QStringLiteral("Your session has ended. Log in again.");
    const QString kSessionExpired = QStringLiteral("Your session has expired. Log in again.");

    IssuedTokens issuePair(sql::Connection& c, const Context& ctx, const QString& sessionId, const QString& userId)
    {
        const qint64 now = ctx.now();
        // The plaintext tokens exist only in this returned pair; the rows keep their hashes and
        // their expiry times taken from the config.
        IssuedTokens out { crypto::randomToken(u"vqa_"), crypto::randomToken(u"vqr_") };
        c.exec(QStringLiteral("INSERT INTO access_tokens (token_hash, session_id, user_id, expires_at, created_at)"
                              " VALUES (?, ?, ?, ?, ?)"),
            { crypto::sha256Hex(out.accessToken), sessionId, userId, now + ctx.config().accessTokenTtlMs, now });
        c.exec(QStringLiteral("INSERT INTO refresh_tokens (token_hash, session_id, expires_at, used_at, created_at)"
                              " VALUES (?, ?, ?, NULL, ?)"),
            { crypto::sha256Hex(out.refreshToken), sessionId, now + ctx.config().refreshTokenTtlMs, now });
        return out;
    }

    // The revoked_at IS NULL condition keeps the first revocation time when a session is ended
    // twice.
    void endSession(sql::Connection& c, const QString& sessionId, qint64 now)
    {
        c.exec(QStringLiteral("UPDATE auth_sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL"),
            { now, sessionId });
        c.exec(QStringLiteral("DELETE FROM access_tokens WHERE session_id = ?"), { sessionId });
        c.exec(QStringLiteral("DELETE FROM refresh_tokens WHERE session_id = ?"), { sessionId });
    }

    QString bearerToken(const http::Request& request)
    {
        const QByteArray header = request.header("authorization").trimmed();
        // The scheme is matched case-insensitively. A missing header, another scheme or a
        // too-short value yields an empty token, which authenticate answers with "Log in to
        // continue."
        if (header.size() < 7 || header.left(7).toLower() != "bearer ")
            return {};
        return QString::fromLatin1(header.mid(7).trimmed());
    }

} // namespace

IssuedTokens startSession(sql::Connection& c, const Context& ctx, const QString& userId, const QString& via)
{
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.exec(QStringLiteral("INSERT INTO auth_sessions (id, user_id, via, created_at) VALUES (?, ?, ?, ?)"),
        { sessionId, userId, via, ctx.now() });
    return issuePair(c, ctx, sessionId, userId);
}

IssuedTokens refresh(sql::Connection& c, const Context& ctx, const QString& refreshToken)
{
    const qint64 now = ctx.now();
    const QString hash = crypto::sha256Hex(refreshToken);
    sql::Transaction tx(c);
    // Joining users with removed_at IS NULL makes a removed person's refresh token look unknown.
    const auto rows = c.exec(QStringLiteral("SELECT r.session_id, r.expires_at, r.used_at, s.user_id, s.revoked_at"
                                            " FROM refresh_tokens r JOIN auth_sessions s ON s.id = r.session_id"
                                            " JOIN users u ON u.id = s.user_id"
                                            " WHERE r.token_hash = ? AND u.removed_at IS NULL"),
        { hash });
    if (rows.empty())
        throw http::unauthorized(kSessionEnded);
    const sql::Row& row = rows.first();
    const QString sessionId = row.text(u"session_id");
    if (!row.isNull(u"revoked_at"))
        throw http::unauthorized(kSessionEnded);

    // Only one presentation of a refresh token may win the normal rotation; the
    // conditional update decides it even when two arrive together.
    const bool firstUse = row.isNull(u"used_at")
        && c.exec(QStringLiteral("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL"),
                { now, hash })
                .rowsAffected()
            > 0;
    if (!firstUse) {
        // The token was just replaced: the answer to that renewal was probably lost on the
        // network, or a second copy of the program renewed at the same moment. Within the
        // grace period the same session gets a fresh pair; after it, someone holds a copy.
        const qint64 usedAt = row.isNull(u"used_at") ? now : row.integer(u"used_at");
        if (now - usedAt > ctx.config().refreshGraceMs) {
            endSession(c, sessionId, now);
            // Committing before throwing keeps the revocation and the token deletions.
            tx.commit();
            ctx.log(QStringLiteral("a used refresh token was presented again; session %1 ended").arg(sessionId));
            throw http::unauthorized(kSessionEnded);
        }
    }
    // Expiry is checked after reuse, so a reused token past the grace period ends the session even
    // if it has expired. The commit here also keeps the used_at mark.
    if (row.integer(u"expires_at") <= now) {
        tx.commit();
        throw http::unauthorized(kSessionExpired);
    }

    // This housekeeping covers this session only. It removes expired access tokens, and refresh
    // tokens that have expired or were used more than kUsedTokenMemoryMs (24 h) ago. After that a
    // reused copy is simply unknown.
    c.exec(QStringLiteral("DELETE FROM access_tokens WHERE session_id = ? AND expires_at <= ?"), { sessionId, now });
    c.exec(QStringLiteral("DELETE FROM refresh_tokens WHERE session_id = ? AND (expires_at <= ? OR used_at < ?)"),
        { sessionId, now, now - kUsedTokenMemoryMs });
    const IssuedTokens out = issuePair(c, ctx, sessionId, row.text(u"user_id"));
    tx.commit();
    return out;
}

Caller authenticate(sql::Connection& c, const Context& ctx, const http::Request& request)
{
    const QString token = bearerToken(request);
    if (token.isEmpty())
        throw http::unauthorized(QStringLiteral("Log in to continue."));
    const auto rows = c.exec(QStringLiteral("SELECT a.session_id, a.expires_at, u.id, u.business_id, u.role"
                                            " FROM access_tokens a JOIN users u ON u.id = a.user_id"
                                            " WHERE a.token_hash = ? AND u.removed_at IS NULL"),
        { crypto::sha256Hex(token) });
    // A revoked session has no access tokens left, so an empty result covers both unknown tokens
    // and revoked sessions.
    if (rows.empty())
        throw http::unauthorized(kSessionEnded);
    const sql::Row& row = rows.first();
    if (row.integer(u"expires_at") <= ctx.now())
        throw http::unauthorized(kSessionExpired);
    return Caller { row.text(u"id"), row.text(u"business_id"), row.text(u"role"), row.text(u"session_id") };
}

void endSessionsOf(sql::Connection& c, const QString& userId, qint64 now)
{
    for (const sql::Row& row :
        c.exec(QStringLiteral("SELECT id FROM auth_sessions WHERE user_id = ? AND revoked_at IS NULL"), { userId }))
        endSession(c, row.text(u"id"), now);
}

void endEverySignInOf(sql::Connection& c, const QString& userId, qint64 now)
{
    endSessionsOf(c, userId, now);
    // PIN credentials are revoked together with the sessions, and their approval_key is cleared.
    c.exec(QStringLiteral("UPDATE pin_credentials SET revoked_at = ?, approval_key = NULL"
                          " WHERE user_id = ? AND revoked_at IS NULL"),
        { now, userId });
}

qint64 sweep(sql::Connection& c, qint64 now)
{
    sql::Transaction tx(c);
    c.exec(QStringLiteral("DELETE FROM access_tokens WHERE expires_at <= ?"), { now });
    c.exec(QStringLiteral("DELETE FROM refresh_tokens WHERE expires_at <= ?"), { now });
    // A session is kept while it has an access token or an unused refresh token. A revoked session
    // has neither, so it is removed here too.
    const qint64 removed
        = c.exec(
               QStringLiteral("DELETE FROM auth_sessions WHERE NOT EXISTS (SELECT 1 FROM refresh_tokens r"
                              " WHERE r.session_id = auth_sessions.id AND r.used_at IS NULL)"
                              " AND NOT EXISTS (SELECT 1 FROM access_tokens a WHERE a.session_id = auth_sessions.id)"))
              .rowsAffected();
    tx.commit();
    return removed;
}

} // namespace vq::cloud::tokens
