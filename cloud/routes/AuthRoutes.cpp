// Signing in with a password or a device PIN, and renewing tokens.

#include "Routes.h"

#include "Access.h"
#include "Approval.h"
#include "service/Accounts.h"
#include "service/ApprovalKeys.h"
#include "service/Context.h"
#include "service/Crypto.h"
#include "service/Throttle.h"

#include <QRegularExpression>
#include <QUuid>

namespace vq::cloud::routes {
namespace {

    const QString kInvalidCredentials = QStringLiteral("Invalid phone number, email or password.");
    const QString kPinCredentialRefused
        = QStringLiteral("PIN sign-in is no longer set up for this device. Log in with your password.");

    // Distinct from a wrong password, so a device can forget the PIN and saved sign-in of
    // someone who no longer works in the shop instead of falling back to them offline.
    http::HttpError removedFromTeam()
    {
        return http::HttpError(403,
            QStringLiteral("You are no longer on this shop's team. Ask the owner if this is a mistake."),
            QStringLiteral("account_removed"));
    }

    bool isPin(const QString& pin)
    {
        static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
        return fourDigits.match(pin).hasMatch();
    }

    void login(Context& ctx, const http::Request& request, http::Response& response)
    {
        http::Body body = http::Body::parse(request);
        const QString identifier
            = body.requiredText(QStringLiteral("identifier"), QStringLiteral("Enter your phone number or email."));
        const QString password = body.requiredText(QStringLiteral("password"), QStringLiteral("Enter your password."));
        body.optionalText(QStringLiteral("turnstileToken"));
        body.check();

        // The turn to hash comes first: when hashing is saturated the caller is told to
        // try again before anything is counted or written.
        const crypto::PasswordHasher::Turn turn(ctx.hasher());
        std::optional<accounts::User> user;
        std::optional<accounts::User> removed;
        std::optional<throttle::SignInAttempt> attempt;
        {
            auto c = ctx.db().acquire();
            sql::Transaction tx(*c);
            user = accounts::findUserByIdentifier(*c, identifier);
            if (!user)
                removed = accounts::findRemovedUserByIdentifier(*c, identifier);
            // A known account is counted as one whichever phone or email names it.
            attempt = throttle::SignInAttempt::begin(
                *c, ctx, request.remoteAddress, user ? QStringLiteral("user:") + user->id : identifier);
            tx.commit();
        }
        // The hash is checked without holding a connection: it takes far longer than a query.
        bool verified = false;
        if (user)
            verified = ctx.hasher().verify(user->passwordHash, password, turn);
        else if (removed)
            verified = ctx.hasher().verify(removed->passwordHash, password, turn);
        else
            ctx.hasher().spendVerifyTime(password, turn);
        if (!verified)
            throw http::unauthorized(kInvalidCredentials);
        // Only someone who knows the removed account's password learns it was removed.
        if (!user)
            throw removedFromTeam();
        const std::optional<QString> rehashed = ctx.hasher().needsRehash(user->passwordHash)
            ? std::optional(ctx.hasher().hash(password, turn))
            : std::nullopt;

        auto c = ctx.db().acquire();
        sql::Transaction tx(*c);
        attempt->succeeded(*c);
        if (rehashed)
            accounts::storePasswordHash(*c, user->id, *rehashed, ctx.now());
        const IssuedTokens issued = tokens::startSession(*c, ctx, user->id, QStringLiteral("password"));
        const QJsonObject session = accounts::sessionJson(*c, *user, issued.accessToken, issued.refreshToken);
        tx.commit();
        response.json(session);
    }

    void refresh(Context& ctx, const http::Request& request, http::Response& response)
    {
        http::Body body = http::Body::parse(request);
        const QString token
            = body.requiredText(QStringLiteral("refreshToken"), QStringLiteral("The refresh token is missing."));
        body.check();
        auto c = ctx.db().acquire();
        const IssuedTokens issued = tokens::refresh(*c, ctx, token);
        response.json(QJsonObject { { QStringLiteral("accessToken"), issued.accessToken },
            { QStringLiteral("refreshToken"), issued.refreshToken } });
    }

    void registerPin(Context& ctx, const http::Request& request, http::Response& response)
    {
        Caller caller;
        {
            auto c = ctx.db().acquire();
            caller = tokens::authenticate(*c, ctx, request);
        }
        if (caller.businessId.isEmpty())
            throw http::forbidden(QStringLiteral("This account does not belong to a shop."));

        http::Body body = http::Body::parse(request);
        const QString pin = body.requiredText(QStringLiteral("pin"), QStringLiteral("Enter a 4-digit PIN."));
        const std::optional<QString> replace = body.optionalText(QStringLiteral("replaceCredentialId"));
        if (!pin.isEmpty() && !isPin(pin))
            body.fail(QStringLiteral("The PIN must be exactly 4 digits."));
        body.check();

        const QString credentialId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString secret = crypto::randomToken(u"vqp_");
        const QString pinHash = ctx.hasher().hash(pin);
        // The only moment the service holds both the PIN and the secret: derive the approval
        // key now so pushed approvals can be checked later. It is stored sealed, never logged.
        const std::optional<QString> approvalKey
            = approvalkeys::seal(ctx.config(), credentialId, approval::approvalKey(pin, secret));

        auto c = ctx.db().acquire();
        sql::Transaction tx(*c);
        const qint64 now = ctx.now();
        // Only the caller's own credential can be replaced; any other id changes nothing.
        if (replace)
            c->exec(
                QStringLiteral(
                    "UPDATE pin_credentials SET revoked_at = ?, approval_key = NULL WHERE id = ? AND user_id = ? AND "
                    "revoked_at IS NULL"),
                { now, *replace, caller.userId });
        c->exec(QStringLiteral("INSERT INTO pin_credentials (id, user_id, secret_hash, pin_hash, failed_attempts, "
                               "locked_until, created_at, approval_key)"
                               " VALUES (?, ?, ?, ?, 0, NULL, ?, ?)"),
            { credentialId, caller.userId, crypto::sha256Hex(secret), pinHash, now, approvalKey });
        tx.commit();
        response.json(
            QJsonObject { { QStringLiteral("credentialId"), credentialId }, { QStringLiteral("secret"), secret } },
            201);
    }

    void pinLogin(Context& ctx, const http::Request& request, http::Response& response)
    {
        http::Body body = http::Body::parse(request);
        const QString credentialId
            = body.requiredText(QStringLiteral("credentialId"), QStringLiteral("The PIN credential is missing."));
        const QString secret
            = body.requiredText(QStringLiteral("secret"), QStringLiteral("The PIN credential's secret is missing."));
        const QString pin = body.requiredText(QStringLiteral("pin"), QStringLiteral("Enter your 4-digit PIN."));
        body.check();

        const crypto::PasswordHasher::Turn turn(ctx.hasher());
        QString userId;
        QString pinHash;
        std::optional<throttle::SignInAttempt> attempt;
        {
            auto c = ctx.db().acquire();
            // The credential has its own count below; the address's count also catches
            // guesses spread over many credentials.
            attempt = throttle::SignInAttempt::begin(*c, ctx, request.remoteAddress, std::nullopt);
            const auto rows
                = c->exec(QStringLiteral("SELECT p.user_id, p.secret_hash, p.pin_hash FROM pin_credentials p"
                                         " JOIN users u ON u.id = p.user_id"
                                         " WHERE p.id = ? AND p.revoked_at IS NULL AND u.removed_at IS NULL"),
                    { credentialId });
            if (rows.empty()) {
                // A removed person's credential was revoked with them: tell the device so
                // it forgets their PIN, but only when it holds the credential's secret.
                const auto gone = c->exec(QStringLiteral("SELECT p.secret_hash FROM pin_credentials p"
                                                         " JOIN users u ON u.id = p.user_id"
                                                         " WHERE p.id = ? AND u.removed_at IS NOT NULL"),
                    { credentialId });
                if (!gone.empty()
                    && crypto::equalConstantTime(gone.first().text(u"secret_hash"), crypto::sha256Hex(secret)))
                    throw removedFromTeam();
            }
            if (rows.empty()
                || !crypto::equalConstantTime(rows.first().text(u"secret_hash"), crypto::sha256Hex(secret)))
                throw http::unauthorized(kPinCredentialRefused);
            userId = rows.first().text(u"user_id");
            pinHash = rows.first().text(u"pin_hash");

            // Count the attempt before checking it, so that guesses sent at the same time
            // can never exceed the limit. A lock that has run out starts a fresh count.
            const qint64 now = ctx.now();
            const QString nextCount = QStringLiteral(
                "CASE WHEN locked_until IS NOT NULL AND locked_until <= ? THEN 1 ELSE failed_attempts + 1 END");
            const auto reserved
                = c->exec(QStringLiteral("UPDATE pin_credentials SET failed_attempts = %1,"
                                         " locked_until = CASE WHEN %1 >= ? THEN ? ELSE NULL END"
                                         " WHERE id = ? AND (locked_until IS NULL OR locked_until <= ?)")
                              .arg(nextCount),
                    { now, now, qint64(ctx.config().pinMaxAttempts), now + ctx.config().pinLockMs, credentialId, now });
            if (reserved.rowsAffected() == 0) {
                const auto lock = c->exec(
                    QStringLiteral("SELECT locked_until FROM pin_credentials WHERE id = ?"), { credentialId });
                const qint64 until = lock.empty() ? now : lock.first().integer(u"locked_until");
                const qint64 seconds = std::max<qint64>(1, (until - now + 999) / 1000);
                throw http::HttpError(429,
                    QStringLiteral("Too many incorrect PINs. Try again in %1s, or log in with email and password.")
                        .arg(seconds))
                    .withHeader("Retry-After", QByteArray::number(seconds));
            }
        }

        const bool verified = ctx.hasher().verify(pinHash, pin, turn);
        if (!verified)
            throw http::unauthorized(QStringLiteral("Incorrect PIN."));

        auto c = ctx.db().acquire();
        sql::Transaction tx(*c);
        attempt->succeeded(*c);
        c->exec(QStringLiteral("UPDATE pin_credentials SET failed_attempts = 0, locked_until = NULL WHERE id = ?"),
            { credentialId });
        const auto user = accounts::findUser(*c, userId);
        if (!user)
            throw http::unauthorized(kPinCredentialRefused);
        const IssuedTokens issued = tokens::startSession(*c, ctx, user->id, QStringLiteral("pin"));
        const QJsonObject session = accounts::sessionJson(*c, *user, issued.accessToken, issued.refreshToken);
        tx.commit();
        response.json(session);
    }

} // namespace

void registerAuthRoutes(http::Router& router, Context& ctx)
{
    router.post(QStringLiteral("/auth/login"), [&ctx](const http::Request& q, http::Response& r) { login(ctx, q, r); });
    router.post(
        QStringLiteral("/auth/refresh"), [&ctx](const http::Request& q, http::Response& r) { refresh(ctx, q, r); });
    router.post(
        QStringLiteral("/auth/pin"), [&ctx](const http::Request& q, http::Response& r) { registerPin(ctx, q, r); });
    router.post(
        QStringLiteral("/auth/pin/login"), [&ctx](const http::Request& q, http::Response& r) { pinLogin(ctx, q, r); });
}

} // namespace vq::cloud::routes
