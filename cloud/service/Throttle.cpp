/*
 * Counts sign-in attempts per client address and per canonical account identifier in
 * sign_in_attempts, and refuses with 429 once a key is locked. SignInAttempt::begin counts each
 * key with one conditional upsert before the secret is checked. succeeded later deletes the
 * identifier's row and takes one attempt back from the address. A key's count restarts when its
 * window has passed or its lock has run out, and sweep deletes rows where both have passed.
 */
#include "Throttle.h"

#include "Accounts.h"
#include "Context.h"
#include "Crypto.h"
#include "http/Http.h"
#include "storage/Sql.h"

namespace vq::cloud::throttle {
namespace {

    enum class Scope { Address, Identifier };

    // The identifier as sign-in reads it, so that "+233 24..." and "024..." share one count.
    QString identifierKey(const QString& identifier)
    {
        QString canonical;
        if (const auto phone = accounts::normalizePhone(identifier))
            canonical = *phone;
        else if (const auto email = accounts::normalizeEmail(identifier))
            canonical = *email;
        else
            canonical = identifier.trimmed().toLower();
        // Only a SHA-256 of the canonical identifier goes into the key, so the raw phone number or
        // email is not stored.
        return QStringLiteral("identifier:") + crypto::sha256Hex(canonical);
    }

    QString addressKey(const QString& address)
    {
        return QStringLiteral("address:") + address;
    }

    // Under a minute the wait is given in seconds. From 60 up it is rounded up to whole minutes:
    // 90 s gives (90+59)/60 = 2, so "2 minutes".
    QString waitText(qint64 seconds)
    {
        if (seconds < 60)
            return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
        const qint64 minutes = (seconds + 59) / 60;
        return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
    }

    // Counts one attempt unless the key is locked; answers whether it was counted.
    bool count(sql::Connection& c, const Context& ctx, const QString& key, int maxFailures)
    {
        const ServiceConfig& config = ctx.config();
        const qint64 now = ctx.now();
        const qint64 lockUntil = now + config.signInLockMs;
        // A window that has run out, or a lock that has, starts the count again.
        const QString fresh = QStringLiteral("(sign_in_attempts.window_started_at <= ?"
                                             " OR sign_in_attempts.locked_until IS NOT NULL)");
        // In the DO UPDATE branch, sign_in_attempts.* refers to the row before the update. A stale
        // window or an expired lock therefore resets the count to 1 rather than adding to it.
        const QString next = QStringLiteral("CASE WHEN %1 THEN 1 ELSE sign_in_attempts.failures + 1 END").arg(fresh);
        // The WHERE skips the update while locked_until is still in the future, so rowsAffected is
        // 0 exactly for a locked key. With maxFailures 5 and four failures in the window, the
        // fifth attempt sets failures to 5 and locked_until to now plus signInLockMs. That attempt
        // is still counted and allowed; the sixth meets the lock and is refused. Parameters are
        // bound in text order, as marked on the list.
        const auto result = c.exec(
            QStringLiteral("INSERT INTO sign_in_attempts (key, window_started_at, failures, locked_until)"
                           " VALUES (?, ?, 1, CASE WHEN 1 >= ? THEN ? ELSE NULL END)"
                           " ON CONFLICT (key) DO UPDATE SET"
                           " failures = %1,"
                           " window_started_at = CASE WHEN %2 THEN ? ELSE sign_in_attempts.window_started_at END,"
                           " locked_until = CASE WHEN %1 >= ? THEN ? ELSE NULL END"
                           " WHERE sign_in_attempts.locked_until IS NULL OR sign_in_attempts.locked_until <= ?")
                .arg(next, fresh),
            { key, now, qint64(maxFailures), lockUntil, // VALUES
                now - config.signInWindowMs, // failures
                now - config.signInWindowMs, now, // window_started_at
                now - config.signInWindowMs, qint64(maxFailures), lockUntil, // locked_until
                now });
        return result.rowsAffected() > 0;
    }

    [[noreturn]] void refuse(sql::Connection& c, const Context& ctx, const QString& key, Scope scope)
    {
        const qint64 now = ctx.now();
        const auto rows = c.exec(QStringLiteral("SELECT locked_until FROM sign_in_attempts WHERE key = ?"), { key });
        // If the row is gone by the time it is read, a full lock length is assumed.
        const qint64 until = rows.empty() ? now + ctx.config().signInLockMs : rows.first().integer(u"locked_until");
        // Seconds are rounded up with a minimum of 1: 1500 ms left gives (1500+999)/1000 = 2.
        const qint64 seconds = std::max<qint64>(1, (until - now + 999) / 1000);
        const QString sentence = scope == Scope::Identifier
            ? QStringLiteral("Too many failed sign-ins for this account. Try again in %1.")
            : QStringLiteral("Too many failed sign-ins from this network. Try again in %1.");
        throw http::HttpError(429, sentence.arg(waitText(seconds)))
            .withHeader("Retry-After", QByteArray::number(seconds));
    }

} // namespace

SignInAttempt SignInAttempt::begin(
    sql::Connection& c, const Context& ctx, const QString& address, const std::optional<QString>& identifier)
{
    const ServiceConfig& config = ctx.config();
    SignInAttempt attempt(ctx, addressKey(address), identifier ? std::optional(identifierKey(*identifier)) : std::nullopt);
    // The address is counted first. A locked address throws before the identifier's count is
    // touched.
    if (!count(c, ctx, attempt.m_addressKey, config.signInMaxFailuresPerAddress))
        refuse(c, ctx, attempt.m_addressKey, Scope::Address);
    if (attempt.m_identifierKey && !count(c, ctx, *attempt.m_identifierKey, config.signInMaxFailuresPerIdentifier))
        refuse(c, ctx, *attempt.m_identifierKey, Scope::Identifier);
    return attempt;
}

namespace {

    // Takes one attempt back from a key's count, lifting a lock it no longer reaches.
    void release(sql::Connection& c, const QString& key, int maxFailures)
    {
        // The failures > 0 condition keeps the count from going below zero. The lock stays only if
        // the lowered count still reaches the limit: with a limit of 5, going from 5 to 4 lifts
        // it.
        c.exec(QStringLiteral("UPDATE sign_in_attempts SET failures = failures - 1,"
                              " locked_until = CASE WHEN failures - 1 >= ? THEN locked_until ELSE NULL END"
                              " WHERE key = ? AND failures > 0"),
            { qint64(maxFailures), key });
    }

} // namespace

void SignInAttempt::succeeded(sql::Connection& c) const
{
    // Deleting the row clears both the count and any lock for this identifier.
    if (m_identifierKey)
        c.exec(QStringLiteral("DELETE FROM sign_in_attempts WHERE key = ?"), { *m_identifierKey });
    // Only this attempt is taken back: others from the same address may still be guesses.
    release(c, m_addressKey, m_ctx->config().signInMaxFailuresPerAddress);
}

qint64 sweep(sql::Connection& c, const Context& ctx)
{
    const qint64 now = ctx.now();
    // A row is removed only when its window started at least a window ago and no lock on it is
    // still running.
    return c
        .exec(QStringLiteral("DELETE FROM sign_in_attempts WHERE window_started_at <= ?"
                             " AND (locked_until IS NULL OR locked_until <= ?)"),
            { now - ctx.config().signInWindowMs, now })
        .rowsAffected();
}

} // namespace vq::cloud::throttle
