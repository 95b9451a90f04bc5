// New businesses, confirming the owner's email and replacing a forgotten password.
//
// Every request that mails something hands the message to the mail server before it
// writes anything, so a mail server that is down leaves no half-made business, no
// changed address and no code nobody received. Confirmation tokens are random and kept
// as their SHA-256; reset codes are six digits, so they are kept as Argon2id hashes, live
// fifteen minutes, allow five tries and work once.

#include "Routes.h"

#include "Access.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "service/Crypto.h"
#include "service/Mailer.h"
#include "storage/Schema.h"

#include <QRegularExpression>
#include <QUrl>
#include <sodium.h>

namespace vq::cloud {

namespace sql {

    // Each person has at most one reset code, because user_id is the key. Confirmation rows are
    // keyed by the token's hash and go with their user or business on delete.
    std::vector<Migration> registrationMigrations()
    {
        return {
            { QStringLiteral("registration-001-confirmations-and-reset-codes"),
                [](Connection& c) {
                    c.execScript(QStringLiteral(R"(
CREATE TABLE email_confirmations (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  used_at BIGINT,
  created_at BIGINT NOT NULL
);
CREATE INDEX email_confirmations_user ON email_confirmations (user_id);
CREATE TABLE password_reset_codes (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0,
  expires_at BIGINT NOT NULL,
  created_at BIGINT NOT NULL
);
ALTER TABLE businesses ADD COLUMN referral_code TEXT;
)"));
                } },
        };
    }

} // namespace sql

namespace routes {
    namespace {

        using http::HttpError;

        // The same sentence answers a wrong, expired, exhausted, used-up or unknown code, so the
        // answer never says which of these happened.
        const QString kBadCode = QStringLiteral("That code is not right or has expired. Ask for a new one.");
        // Also used when the link's address is no longer the owner's current email.
        const QString kLinkUnknown
            = QStringLiteral("This link could not be confirmed. Sign in and press Send it again for a new one.");
        const QString kLinkExpired
            = QStringLiteral("This link has expired. Sign in and press Send it again for a new one.");
        // Returned on both branches of forgotPassword, whether or not an account matched.
        const QString kResetAnswer = QStringLiteral(
            "If an account uses that email, a 6-digit code is on its way to it. The code works for 15 minutes.");

        // The mail is sent or the request ends here with a sentence; the operator's log
        // says why (never with the token or code, which are only in the message).
        void deliver(const Context& ctx, const mail::Message& message)
        {
            // Checked first, so an unconfigured mail setup gets its own sentence instead of the
            // mail-down one.
            if (!ctx.config().mail.configured())
                throw HttpError(503, mail::kMailNotSetUp);
            try {
                mail::send(ctx.config().mail, message, ctx.now());
            } catch (const mail::MailError& error) {
                // Only the mail error's text is logged; the message body, which holds the token or
                // code, is not.
                ctx.log(QStringLiteral("account mail was not sent: %1").arg(QString::fromUtf8(error.what())));
                throw HttpError(503, mail::kMailDown);
            }
        }

        QString confirmationLink(const Context& ctx, const QString& token)
        {
            // Percent-encoding keeps the token intact as a query value; confirmationPage reads it
            // back from "token".
            return ctx.publicAddress() + QStringLiteral("/verify-email?token=")
                + QString::fromLatin1(QUrl::toPercentEncoding(token));
        }

        mail::Message confirmationMail(
            const Context& ctx, const QString& to, const QString& name, const QString& business, const QString& token)
        {
            // Whole days, at least 1. For example, 259200000 ms (72 h) gives 3, 129600000 ms (36
            // h) gives 1, and anything under a day still says 1.
            const qint64 days = std::max<qint64>(1, ctx.config().verificationTtlMs / (24 * 60 * 60 * 1000));
            return { to, QStringLiteral("Confirm your email for Vendorquill"),
                QStringLiteral("Hello %1,\n\n"
                               "Press the link below to confirm this email address for %2 on Vendorquill:\n\n"
                               "%3\n\n"
                               "The link works for %4 %5. If you did not set up a business on Vendorquill, you can"
                               " ignore this email.\n")
                    .arg(name, business, confirmationLink(ctx, token), QString::number(days),
                        days == 1 ? QStringLiteral("day") : QStringLiteral("days")) };
        }

        mail::Message resetMail(const Context& ctx, const QString& to, const QString& name, const QString& code)
        {
            // Whole minutes, at least 1; 900000 ms gives 15.
            const qint64 minutes = std::max<qint64>(1, ctx.config().resetCodeTtlMs / 60000);
            return { to, QStringLiteral("Your Vendorquill password reset code"),
                QStringLiteral("Hello %1,\n\n"
                               "Your code to reset your Vendorquill password is:\n\n"
                               "%2\n\n"
                               "It works for %3 minutes. If you did not ask for it, you can ignore this email: your"
                               " password stays as it is.\n")
                    .arg(name, code, QString::number(minutes)) };
        }

        QString resetCode()
        {
            crypto::initialise();
            // randombytes_uniform gives a value from 0 to 999999. Zero-padding to width 6 turns
            // 4821 into "004821", so every code has exactly six digits and passes isResetCode.
            return QStringLiteral("%1").arg(randombytes_uniform(1000000), 6, 10, QChar(u'0'));
        }

        bool isResetCode(const QString& code)
        {
            // Anchored, so only exactly six ASCII digits match; callers trim before checking.
            static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
            return sixDigits.match(code).hasMatch();
        }

        // Replaces the person's unused links with this one.
        void keepConfirmation(sql::Connection& c, const Context& ctx, const QString& userId, const QString& businessId,
            const QString& email, const QString& token)
        {
            // Only unused rows are deleted. A used row stays, so confirm can still answer
            // AlreadyConfirmed for that old link. Only the token's SHA-256 is stored.
            const qint64 now = ctx.now();
            c.exec(QStringLiteral("DELETE FROM email_confirmations WHERE user_id = ? AND used_at IS NULL"), { userId });
            c.exec(QStringLiteral("INSERT INTO email_confirmations (token_hash, user_id, business_id, email, expires_at,"
                                  " created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                { crypto::sha256Hex(token), userId, businessId, email, now + ctx.config().verificationTtlMs, now });
        }

        // ---- Registration -------------------------------------------------------------

        void registerBusiness(Context& ctx, const http::Request& request, http::Response& response)
        {
            // The checks below skip empty values, which requiredText has already reported;
            // body.check then raises what was collected.
            http::Body body = http::Body::parse(request);
            const QString businessName
                = body.requiredText(QStringLiteral("businessName"), QStringLiteral("Enter the business name."));
            const QString mode = body.optionalText(QStringLiteral("mode")).value_or(accounts::kModeCloud);
            const QString ownerName = body.requiredText(QStringLiteral("ownerName"), QStringLiteral("Enter your name."));
            const QString ownerEmail
                = body.requiredText(QStringLiteral("ownerEmail"), QStringLiteral("Enter your email address."));
            const QString ownerPhone
                = body.requiredText(QStringLiteral("ownerPhone"), QStringLiteral("Enter your phone number."));
            const QString password
                = body.requiredText(QStringLiteral("ownerPassword"), QStringLiteral("Enter a password."));
            const QString referral = body.optionalText(QStringLiteral("referralCode")).value_or(QString()).trimmed();
            body.optionalText(QStringLiteral("turnstileToken"));
            // A name of only spaces fails. The 120 limit counts the trimmed text in UTF-16 units.
            if (!businessName.isEmpty() && businessName.trimmed().isEmpty())
                body.fail(QStringLiteral("Enter the business name."));
            else if (businessName.trimmed().size() > 120)
                body.fail(QStringLiteral("The business name can have at most 120 characters."));
            // A new business always starts in the cloud; it moves to one computer afterwards.
            if (mode != accounts::kModeCloud)
                body.fail(QStringLiteral("A new business starts in the cloud; move it to this computer afterwards."));
            if (!ownerName.isEmpty() && ownerName.trimmed().isEmpty())
                body.fail(QStringLiteral("Enter your name."));
            else if (ownerName.trimmed().size() > 120)
                body.fail(QStringLiteral("A name can have at most 120 characters."));
            // normalizeEmail gives nothing for a bad address; *email is only used after body.check
            // has passed, by which point the address is present and valid.
            const auto email = accounts::normalizeEmail(ownerEmail);
            if (!ownerEmail.isEmpty() && !email)
                body.fail(QStringLiteral("That email address does not look right."));
            // Ten digits starting with 0: 0244000000 matches, while 244000000 or a number with a
            // leading + does not.
            static const QRegularExpression localPhone(QStringLiteral("^0[0-9]{9}$"));
            if (!ownerPhone.isEmpty() && !localPhone.match(ownerPhone.trimmed()).hasMatch())
                body.fail(QStringLiteral("Use a 10-digit number starting with 0, like 0244000000."));
            // Length is counted in UTF-16 units of the untrimmed password.
            if (!password.isEmpty() && password.size() < 8)
                body.fail(QStringLiteral("Use at least 8 characters for the password."));
            if (referral.size() > 40)
                body.fail(QStringLiteral("A referral code can have at most 40 characters."));
            body.check();
            // Checked before the duplicate lookups, the hashing and the mail, so no work is done
            // when no mail can be sent.
            if (!ctx.config().mail.configured())
                throw HttpError(503, mail::kMailNotSetUp);

            // The trimmed phone is both what is checked for duplicates and what is stored.
            const QString phone = ownerPhone.trimmed();
            {
                // This connection is released at the end of the block, before hashing and mailing.
                auto c = ctx.db().acquire();
                QStringList taken;
                if (!c->exec(QStringLiteral("SELECT id FROM users WHERE phone = ? AND removed_at IS NULL"), { phone })
                         .empty())
                    taken << QStringLiteral("That phone number already belongs to someone.");
                if (!c->exec(QStringLiteral("SELECT id FROM users WHERE email = ? AND removed_at IS NULL"), { *email })
                         .empty())
                    taken << QStringLiteral("That email address already belongs to someone.");
                // Both conflicts are reported together in a single 409.
                if (!taken.isEmpty())
                    throw HttpError(409, taken);
            }

            // Hashing and mailing happen before the write transaction, so a mail failure in
            // deliver leaves nothing written.
            const QString hash = ctx.hasher().hash(password);
            const QString token = crypto::randomToken(u"vqe_");
            deliver(ctx, confirmationMail(ctx, *email, ownerName.trimmed(), businessName.trimmed(), token));

            auto c = ctx.db().acquire();
            // The business, owner, confirmation row and session are written in one transaction and
            // appear together or not at all.
            sql::Transaction tx(*c);
            const QString businessId
                = accounts::createBusiness(*c, ctx, { businessName, accounts::kModeCloud, true });
            if (!referral.isEmpty())
                c->exec(QStringLiteral("UPDATE businesses SET referral_code = ? WHERE id = ?"),
                    { referral.toUpper(), businessId });
            accounts::NewUser owner;
            owner.businessId = businessId;
            owner.name = ownerName;
            owner.phone = phone;
            owner.email = *email;
            owner.password = password;
            owner.passwordHash = hash;
            owner.role = access::kOwnerRole;
            const accounts::User user = accounts::createUser(*c, ctx, owner);
            keepConfirmation(*c, ctx, user.id, businessId, *email, token);
            // The new owner is signed in at once; the session JSON is the 201 answer.
            const IssuedTokens issued = tokens::startSession(*c, ctx, user.id, QStringLiteral("password"));
            const QJsonObject session = accounts::sessionJson(*c, user, issued.accessToken, issued.refreshToken);
            tx.commit();
            ctx.log(QStringLiteral("business %1 registered").arg(businessId));
            response.json(session, 201);
        }

        // ---- Confirming the email -----------------------------------------------------

        enum class Confirmation { Confirmed, AlreadyConfirmed };

        // Throws 400 with the link's sentence when it cannot be used.
        Confirmation confirm(const Context& ctx, const QString& token)
        {
            // One transaction covers the lookup, marking the link used and clearing the business's
            // pending flag.
            auto c = ctx.db().acquire();
            sql::Transaction tx(*c);
            const auto rows = c->exec(QStringLiteral("SELECT e.user_id, e.business_id, e.email, e.expires_at,"
                                                     " e.used_at, u.email AS current_email FROM email_confirmations e"
                                                     " JOIN users u ON u.id = e.user_id"
                                                     " WHERE e.token_hash = ? AND u.removed_at IS NULL"),
                { crypto::sha256Hex(token) });
            // An unknown hash and a removed user get the same sentence.
            if (rows.empty())
                throw http::badRequest(kLinkUnknown);
            const sql::Row& row = rows.first();
            // A used link is answered before its expiry is checked, so an old, already-used link
            // still gets the already-confirmed answer.
            if (row.optText(u"used_at").has_value())
                return Confirmation::AlreadyConfirmed;
            // An expiry equal to now counts as expired.
            if (row.integer(u"expires_at") <= ctx.now())
                throw http::badRequest(kLinkExpired);
            // A link sent to an address the owner has since replaced confirms nothing.
            if (row.optText(u"current_email") != row.text(u"email"))
                throw http::badRequest(kLinkUnknown);
            const qint64 now = ctx.now();
            // The used_at IS NULL guard means that of two requests passing the checks together,
            // only one updates; the other sees 0 rows and reports AlreadyConfirmed.
            const auto used = c->exec(
                QStringLiteral("UPDATE email_confirmations SET used_at = ? WHERE token_hash = ? AND used_at IS NULL"),
                { now, crypto::sha256Hex(token) });
            if (used.rowsAffected() == 0)
                return Confirmation::AlreadyConfirmed;
            // Clears the pending flag on the business the link was issued for.
            c->exec(QStringLiteral("UPDATE businesses SET email_verification_pending = 0, updated_at = ? WHERE id = ?"),
                { now, row.text(u"business_id") });
            tx.commit();
            return Confirmation::Confirmed;
        }

        void verifyEmail(Context& ctx, const http::Request& request, http::Response& response)
        {
            http::Body body = http::Body::parse(request);
            const QString token
                = body.requiredText(QStringLiteral("token"), QStringLiteral("This link is missing its code."));
            body.check();
            // Refusals from confirm leave this route as its 400 answer.
            const Confirmation result = confirm(ctx, token);
            response.json(
                QJsonObject { { QStringLiteral("alreadyConfirmed"), result == Confirmation::AlreadyConfirmed } });
        }

        // %1 is the title, used twice, and %2 is the sentence.
        QByteArray page(const QString& title, const QString& sentence)
        {
            // Only fixed sentences of this file reach the page, so nothing in it needs escaping.
            return QStringLiteral(R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>%1 - Vendorquill</title>
<style>
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;background:#f4f6f8;color:#1c2530}
main{max-width:26rem;margin:12vh auto;padding:2rem;background:#fff;border-radius:12px;box-shadow:0 2px 12px rgba(0,0,0,.08);text-align:center}
img{width:56px;height:56px}h1{font-size:1.4rem;margin:1rem 0 .5rem}p{line-height:1.5;color:#4a5868}
</style></head>
<body><main><img src="/public/branding/logo" alt="Vendorquill"><h1>%1</h1><p>%2</p></main></body></html>
)")
                .arg(title, sentence)
                .toUtf8();
        }

        // The page the confirmation mail's link opens, in any browser, on any device.
        void confirmationPage(Context& ctx, const http::Request& request, http::Response& response)
        {
            // A missing token query reads as empty and gets the missing-code sentence.
            const QString token = request.queryValue(u"token").value_or(QString());
            QString title = QStringLiteral("This link did not work");
            QString sentence;
            // Stays 400 unless confirm returns normally.
            int status = 400;
            if (token.isEmpty()) {
                sentence = QStringLiteral("This link is missing its code. Open the link from the email again.");
            } else {
                try {
                    const Confirmation result = confirm(ctx, token);
                    status = 200;
                    if (result == Confirmation::AlreadyConfirmed) {
                        title = QStringLiteral("Your email is already confirmed");
                        sentence = QStringLiteral("There is nothing more to do.");
                    } else {
                        title = QStringLiteral("Email confirmed");
                        sentence = QStringLiteral(
                            "Thank you. Vendorquill opens by itself on your computer in a few seconds.");
                    }
                } catch (const HttpError& refusal) {
                    // confirm refuses with a single sentence, which becomes the page's text.
                    sentence = refusal.messages().join(QStringLiteral(". "));
                }
            }
            response.bytes(page(title, sentence), "text/html; charset=utf-8", status);
            // The token is in the address: it must not travel on to the logo's or any other site.
            response.setHeader("Referrer-Policy", "no-referrer");
            // Keeps the page, whose address carries the token, out of caches.
            response.setHeader("Cache-Control", "no-store");
            // Allows only same-origin images for the logo and the inline style; nothing else may
            // load.
            response.setHeader("Content-Security-Policy", "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'");
            response.setHeader("X-Content-Type-Options", "nosniff");
        }

        struct Owner {
            accounts::User user;
            bool pending = false;
        };

        // Throws 401 for an unknown user and 400 when the business is not pending. A missing
        // business counts as not pending, so every returned Owner has pending true.
        Owner pendingOwner(sql::Connection& c, const Caller& caller)
        {
            const auto user = accounts::findUser(c, caller.userId);
            if (!user)
                throw http::unauthorized(QStringLiteral("Your account could not be found."));
            const auto business = accounts::businessJson(c, caller.businessId);
            const bool pending = business && business->value(u"emailVerificationPending").toBool();
            if (!pending)
                throw http::badRequest(QStringLiteral("Your email is already confirmed."));
            return { *user, pending };
        }

        void resend(Context& ctx, const http::Request& request, http::Response& response)
        {
            Caller caller;
            Owner owner;
            QString businessName;
            {
                auto c = ctx.db().acquire();
                // Authentication runs in this short connection scope, before anything else is
                // read.
                caller = tokens::authenticate(*c, ctx, request);
                // Only an owner tied to a business may resend.
                if (caller.role != access::kOwnerRole || caller.businessId.isEmpty())
                    throw http::forbidden(QStringLiteral("Only the shop owner can do this."));
                owner = pendingOwner(*c, caller);
                // The business exists here, because pendingOwner refused otherwise.
                businessName = accounts::businessJson(*c, caller.businessId)->value(u"name").toString();
            }
            // The user's email is optional, and a link needs one.
            if (!owner.user.email)
                throw http::badRequest(QStringLiteral("Add your email address first."));
            const QString token = crypto::randomToken(u"vqe_");
            // The mail goes out before the new link is stored; if it fails, the earlier unused
            // link still works.
            deliver(ctx, confirmationMail(ctx, *owner.user.email, owner.user.name, businessName, token));
            auto c = ctx.db().acquire();
            sql::Transaction tx(*c);
            // keepConfirmation deletes earlier unused links, so after this commit only the newest
            // link works.
            keepConfirmation(*c, ctx, owner.user.id, caller.businessId, *owner.user.email, token);
            tx.commit();
            response.json(QJsonObject { { QStringLiteral("email"), *owner.user.email } });
        }

        void changeEmail(Context& ctx, const http::Request& request, http::Response& response)
        {
            // Only allowed while confirmation is still pending, as pendingOwner enforces.
            http::Body body = http::Body::parse(request);
            const QString typed
                = body.requiredText(QStringLiteral("email"), QStringLiteral("Enter your email address."));
            const auto email = accounts::normalizeEmail(typed);
            if (!typed.isEmpty() && !email)
                body.fail(QStringLiteral("That email address does not look right."));
            Caller caller;
            Owner owner;
            QString businessName;
            {
                auto c = ctx.db().acquire();
                caller = tokens::authenticate(*c, ctx, request);
                if (caller.role != access::kOwnerRole || caller.businessId.isEmpty())
                    throw http::forbidden(QStringLiteral("Only the shop owner can do this."));
                // Fields are checked after authentication, so a caller who is not signed in gets
                // that error first.
                body.check();
                owner = pendingOwner(*c, caller);
                businessName = accounts::businessJson(*c, caller.businessId)->value(u"name").toString();
                // The owner's own row is excluded, so entering the current address again passes
                // and just sends a fresh link.
                if (!c->exec(QStringLiteral("SELECT id FROM users WHERE email = ? AND id <> ? AND removed_at IS NULL"),
                          { *email, owner.user.id })
                         .empty())
                    throw HttpError(409, QStringLiteral("That email address already belongs to someone."));
            }
            const QString token = crypto::randomToken(u"vqe_");
            deliver(ctx, confirmationMail(ctx, *email, owner.user.name, businessName, token));
            auto c = ctx.db().acquire();
            sql::Transaction tx(*c);
            // If the store refuses the address as a duplicate, for example because it was taken
            // after the check above, the answer is the same 409.
            try {
                c->exec(QStringLiteral("UPDATE users SET email = ?, updated_at = ? WHERE id = ?"),
                    { *email, ctx.now(), owner.user.id });
            } catch (const sql::Error& error) {
                if (error.kind() == sql::Error::Kind::UniqueViolation)
                    throw HttpError(409, QStringLiteral("That email address already belongs to someone."));
                throw;
            }
            // Links sent to the old address fail in confirm, because their email no longer matches
            // the user's, and unused ones are deleted here anyway.
            keepConfirmation(*c, ctx, owner.user.id, caller.businessId, *email, token);
            tx.commit();
            response.json(QJsonObject { { QStringLiteral("email"), *email } });
        }

        // ---- Forgotten passwords ------------------------------------------------------

        void forgotPassword(Context& ctx, const http::Request& request, http::Response& response)
        {
            http::Body body = http::Body::parse(request);
            const QString identifier
                = body.requiredText(QStringLiteral("identifier"), QStringLiteral("Enter your email address."));
            body.optionalText(QStringLiteral("turnstileToken"));
            body.check();
            // Checked before any lookup, so the answer does not depend on whether an account
            // exists.
            if (!ctx.config().mail.configured())
                throw HttpError(503, mail::kMailNotSetUp);

            std::optional<accounts::User> user;
            {
                auto c = ctx.db().acquire();
                user = accounts::findUserByIdentifier(*c, identifier);
            }
            // The answer, its time and a failing mail server say the same whether or not
            // an account uses the address. The hash's turn is given back before the mail
            // server is reached, so a slow one never holds up sign-ins.
            const QString code = resetCode();
            const QString codeHash = ctx.hasher().hash(code);
            // With no user, no email or no business, only the mail server's reachability is
            // checked; nothing is sent or stored, and the answer is the same.
            if (!user || !user->email || !user->businessId) {
                try {
                    mail::checkReachable(ctx.config().mail);
                } catch (const mail::MailError& error) {
                    ctx.log(QStringLiteral("the mail server cannot be reached: %1").arg(QString::fromUtf8(error.what())));
                    throw HttpError(503, mail::kMailDown);
                }
                response.json(QJsonObject { { QStringLiteral("message"), kResetAnswer } });
                return;
            }
            // The mail is sent before the code is stored; if sending fails, any earlier code still
            // stands.
            deliver(ctx, resetMail(ctx, *user->email, user->name, code));
            auto c = ctx.db().acquire();
            sql::Transaction tx(*c);
            const qint64 now = ctx.now();
            // A new code replaces the one before it, with a fresh count of tries.
            c->exec(QStringLiteral("DELETE FROM password_reset_codes WHERE user_id = ?"), { user->id });
            // Expires at now plus resetCodeTtlMs, with zero tries used.
            c->exec(QStringLiteral("INSERT INTO password_reset_codes (user_id, code_hash, tries, expires_at, created_at)"
                                   " VALUES (?, ?, 0, ?, ?)"),
                { user->id, codeHash, now + ctx.config().resetCodeTtlMs, now });
            tx.commit();
            response.json(QJsonObject { { QStringLiteral("message"), kResetAnswer } });
        }

        void resetPassword(Context& ctx, const http::Request& request, http::Response& response)
        {
            http::Body body = http::Body::parse(request);
            const QString identifier
                = body.requiredText(QStringLiteral("identifier"), QStringLiteral("Enter your email address."));
            const QString code
                = body.requiredText(QStringLiteral("code"), QStringLiteral("Enter the 6-digit code from the email."));
            const QString password
                = body.requiredText(QStringLiteral("newPassword"), QStringLiteral("Enter a new password."));
            // The code is checked trimmed, so " 123456 " passes.
            if (!code.isEmpty() && !isResetCode(code.trimmed()))
                body.fail(QStringLiteral("Enter the 6-digit code from the email."));
            if (!password.isEmpty() && password.size() < 8)
                body.fail(QStringLiteral("Use at least 8 characters for the password."));
            body.check();

            // One turn of the hasher is taken and passed to every hashing step below.
            const crypto::PasswordHasher::Turn turn(ctx.hasher());
            std::optional<accounts::User> user;
            QString codeHash;
            {
                auto c = ctx.db().acquire();
                sql::Transaction tx(*c);
                user = accounts::findUserByIdentifier(*c, identifier);
                // The try is counted before the code is checked, so codes guessed at the
                // same time can never pass the limit.
                const auto counted = user
                    ? c->exec(QStringLiteral("UPDATE password_reset_codes SET tries = tries + 1"
                                             " WHERE user_id = ? AND tries < ? AND expires_at > ?"),
                          { user->id, qint64(ctx.config().resetCodeMaxTries), ctx.now() })
                    : sql::Result();
                // Exactly one row changes only when a code exists, is unexpired and has tries
                // left. For example, with a limit of 5 the fifth attempt raises tries to 5 and is
                // still checked, while the sixth matches no row. With no user the update is not
                // run.
                if (counted.rowsAffected() == 1)
                    codeHash = c->exec(QStringLiteral("SELECT code_hash FROM password_reset_codes WHERE user_id = ?"),
                                    { user->id })
                                   .first()
                                   .text(u"code_hash");
                // Committed before verifying, so every wrong guess uses up a try.
                tx.commit();
            }
            if (codeHash.isEmpty()) {
                // With no hash to check, spendVerifyTime still spends hasher time before giving
                // the same bad-code answer.
                ctx.hasher().spendVerifyTime(code, turn);
                throw http::badRequest(kBadCode);
            }
            if (!ctx.hasher().verify(codeHash, code.trimmed(), turn))
                throw http::badRequest(kBadCode);
            // The new password is hashed before the write transaction opens.
            const QString hash = ctx.hasher().hash(password, turn);

            auto c = ctx.db().acquire();
            sql::Transaction tx(*c);
            // Works once: of two requests with the right code, one takes it.
            const auto taken = c->exec(
                QStringLiteral("DELETE FROM password_reset_codes WHERE user_id = ? AND code_hash = ?"),
                { user->id, codeHash });
            if (taken.rowsAffected() == 0)
                throw http::badRequest(kBadCode);
            const qint64 now = ctx.now();
            // The new password and the ended sign-ins commit together with the code's removal.
            accounts::storePasswordHash(*c, user->id, hash, now);
            // Whoever knew the old password may be signed in with it somewhere.
            tokens::endEverySignInOf(*c, user->id, now);
            tx.commit();
            response.empty();
        }

    } // namespace

    void registerAccountRoutes(http::Router& router, Context& ctx)
    {
        // Wraps each plain handler with ctx captured by reference, so ctx must outlive the router.
        const auto bind = [&ctx](void (*handler)(Context&, const http::Request&, http::Response&)) {
            return [&ctx, handler](const http::Request& q, http::Response& r) { handler(ctx, q, r); };
        };
        router.post(QStringLiteral("/auth/register"), bind(registerBusiness));
        router.post(QStringLiteral("/auth/verify-email"), bind(verifyEmail));
        router.post(QStringLiteral("/auth/verify-email/resend"), bind(resend));
        router.patch(QStringLiteral("/auth/verify-email/email"), bind(changeEmail));
        router.post(QStringLiteral("/auth/forgot-password"), bind(forgotPassword));
        router.post(QStringLiteral("/auth/reset-password"), bind(resetPassword));
        // The mail link opens this GET page; the other routes take JSON bodies.
        router.get(QStringLiteral("/verify-email"), bind(confirmationPage));
    }

} // namespace routes
} // namespace vq::cloud
