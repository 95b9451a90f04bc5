// The owner's business settings (profile and switches, theme, tax), the signed-in
// person's own name and password, and the activity log.
//
// A settings change may have waited on a device that was offline while another device
// saved a newer one. Each change carries when it was made (`changedAt`) and when it was
// sent (`sentAt`), both by the device's clock; their difference moved onto the service's
// clock gives the change's time whatever the device's clock says, and the newer change of
// each group is the one kept.

#include "Routes.h"

#include "Access.h"
#include "ReportPeriod.h"
#include "Tax.h"
#include "Themes.h"
#include "service/Accounts.h"
#include "service/ActivityLog.h"
#include "service/Context.h"
#include "storage/Schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace vq::cloud {

namespace sql {

    // Adds one nullable time column per settings group; a null value means the group was never
    // changed, so readForChange accepts any change to it.
    std::vector<Migration> settingsMigrations()
    {
        return {
            // When each group of a business's settings was last changed, on the service's clock.
            { QStringLiteral("business-settings-001-change-times"),
                [](Connection& c) {
                    c.execScript(QStringLiteral("ALTER TABLE businesses ADD COLUMN profile_changed_at BIGINT;"
                                                "ALTER TABLE businesses ADD COLUMN theme_changed_at BIGINT;"
                                                "ALTER TABLE businesses ADD COLUMN tax_changed_at BIGINT;"));
                } },
        };
    }

} // namespace sql

namespace routes {
    namespace {

        using http::HttpError;

        // Sent with status 409 and code settings_outdated when an older change arrives after a
        // newer one was kept.
        const QString kOutdated
            = QStringLiteral("A newer change made on another device was kept. Your settings now show it.");

        QString compact(const QJsonObject& o)
        {
            return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }

        // Only a string in ISO form with milliseconds gives a time; numbers, null, absent or
        // malformed values give nothing.
        std::optional<qint64> msOf(const QJsonValue& value)
        {
            if (!value.isString())
                return std::nullopt;
            const QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
            if (!t.isValid())
                return std::nullopt;
            return t.toMSecsSinceEpoch();
        }

        // The change's time on the service's clock. A change sent without its times counts
        // as made now; one that claims to have waited longer than a year counts as a year.
        qint64 changeTime(const Context& ctx, const QJsonObject& body)
        {
            // Only the wait between changedAt and sentAt is trusted, never either clock reading
            // itself: changed at 10:00 and sent at 10:05 on the device gives the service's now
            // minus five minutes.
            const qint64 now = ctx.now();
            const auto changed = msOf(body.value(u"changedAt"));
            const auto sent = msOf(body.value(u"sentAt"));
            if (!changed || !sent)
                return now;
            // The cap is 366 days in milliseconds; a sentAt before changedAt clamps to 0 and
            // counts as made now.
            constexpr qint64 kYear = 366LL * 24 * 3600 * 1000;
            return now - std::clamp<qint64>(*sent - *changed, 0, kYear);
        }

        // The business's name and whole profile as read; store writes both back, so each change
        // edits this copy and leaves the other groups' keys untouched.
        struct Stored {
            QJsonObject profile;
            QString name;
        };

        // Reads the business for a change of one group, refusing a change older than the
        // one already kept. Runs inside the caller's write transaction.
        Stored readForChange(sql::Connection& c, const Caller& caller, const QString& timeColumn, qint64 when)
        {
            // The time column is spliced into the SQL text; only the three fixed column names are
            // passed in this file.
            const auto rows = c.exec(
                QStringLiteral("SELECT name, profile, %1 AS changed_at FROM businesses WHERE id = ?").arg(timeColumn),
                { caller.businessId });
            if (rows.empty())
                throw http::notFound(QStringLiteral("Your business could not be found."));
            // Only a strictly later kept time refuses the change: an equal time passes and
            // overwrites, and a null one accepts anything.
            const auto kept = rows.first().optInteger(u"changed_at");
            if (kept && *kept > when)
                throw HttpError(409, kOutdated, QStringLiteral("settings_outdated"));
            // A profile that is not a JSON object reads as empty.
            return { QJsonDocument::fromJson(rows.first().text(u"profile").toUtf8()).object(), rows.first().text(u"name") };
        }

        void store(sql::Connection& c, const Context& ctx, const Caller& caller, const QString& timeColumn,
            qint64 when, const Stored& business)
        {
            // Writes the name and the full profile, sets this group's time to the change's time,
            // and sets updated_at to the service's now.
            c.exec(QStringLiteral("UPDATE businesses SET name = ?, profile = ?, %1 = ?, updated_at = ? WHERE id = ?")
                       .arg(timeColumn),
                { business.name, compact(business.profile), when, ctx.now(), caller.businessId });
        }

        void answerBusiness(sql::Connection& c, const Caller& caller, http::Response& response)
        {
            response.json(accounts::businessJson(c, caller.businessId).value_or(QJsonObject {}));
        }

        // Profile switches that take a boolean; each is checked before writing and copied only
        // when present as a boolean.
        const char* const kSwitches[] = { "captureCustomerName", "allowDiscounts", "allowBargaining", "allowSets",
            "receiptWholesaleTag", "customerScreen" };

        void changeProfile(const Context& ctx, const http::Request& request, http::Response& response,
            sql::Connection& c, const Caller& caller)
        {
            http::Body body = http::Body::parse(request);
            const auto name = body.optionalText(QStringLiteral("name"));
            const auto address = body.optionalText(QStringLiteral("address"));
            const auto phone = body.optionalText(QStringLiteral("phone"));
            // The name is checked and stored trimmed; the address and phone limits count the text
            // as sent, though they are stored trimmed.
            if (name && name->trimmed().isEmpty())
                body.fail(QStringLiteral("Enter the business name."));
            else if (name && name->trimmed().size() > 120)
                body.fail(QStringLiteral("The business name can have at most 120 characters."));
            if (address && address->size() > 300)
                body.fail(QStringLiteral("The address can have at most 300 characters."));
            if (phone && phone->size() > 40)
                body.fail(QStringLiteral("The phone can have at most 40 characters."));
            for (const char* key : kSwitches) {
                const QJsonValue v = body.object().value(QLatin1String(key));
                // An absent or null switch is allowed and leaves the stored value as it was; any
                // other non-boolean is refused.
                if (!v.isUndefined() && !v.isNull() && !v.isBool())
                    body.fail(QStringLiteral("The switch \"%1\" must be on or off.").arg(QLatin1String(key)));
            }
            // Every check happens before the change time is worked out and before a transaction is
            // opened, so refused input writes nothing.
            body.check();

            const qint64 when = changeTime(ctx, body.object());
            // The time check and the write share one transaction; when readForChange throws 409,
            // store is never reached and nothing is committed.
            sql::Transaction tx(c);
            Stored business = readForChange(c, caller, QStringLiteral("profile_changed_at"), when);
            if (name)
                business.name = name->trimmed();
            if (address)
                business.profile.insert(QStringLiteral("address"), address->trimmed());
            if (phone)
                business.profile.insert(QStringLiteral("phone"), phone->trimmed());
            for (const char* key : kSwitches) {
                const QJsonValue v = body.object().value(QLatin1String(key));
                if (v.isBool())
                    business.profile.insert(QLatin1String(key), v);
            }
            store(c, ctx, caller, QStringLiteral("profile_changed_at"), when, business);
            tx.commit();
            // Answered after the commit from a fresh read of the business, so the response shows
            // what was stored.
            answerBusiness(c, caller, response);
        }

        void changeTheme(const Context& ctx, const http::Request& request, http::Response& response,
            sql::Connection& c, const Caller& caller)
        {
            http::Body body = http::Body::parse(request);
            const auto themeId = body.optionalText(QStringLiteral("themeId"));
            const auto typography = body.optionalText(QStringLiteral("typography"));
            // Each value, when present, must be one of the listed palette or typography ids; an
            // absent one leaves the stored value as it is.
            if (themeId && !settings::isPaletteId(*themeId))
                body.fail(QStringLiteral("Pick one of the listed palettes."));
            if (typography && !settings::isTypographyId(*typography))
                body.fail(QStringLiteral("Pick one of the listed typographies."));
            body.check();

            const qint64 when = changeTime(ctx, body.object());
            sql::Transaction tx(c);
            Stored business = readForChange(c, caller, QStringLiteral("theme_changed_at"), when);
            if (themeId)
                business.profile.insert(QStringLiteral("themeId"), *themeId);
            if (typography)
                business.profile.insert(QStringLiteral("typography"), *typography);
            store(c, ctx, caller, QStringLiteral("theme_changed_at"), when, business);
            tx.commit();
            answerBusiness(c, caller, response);
        }

        std::optional<QString> trimmedOrNone(const QJsonValue& v)
        {
            if (!v.isString() || v.toString().trimmed().isEmpty())
                return std::nullopt;
            return v.toString().trimmed();
        }

        void changeTax(const Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c,
            const Caller& caller)
        {
            http::Body body = http::Body::parse(request);
            const QJsonObject in = body.object();
            // An absent components value turns into an empty array through toArray, so the count
            // and rate checks below see nothing to refuse.
            const QJsonValue components = in.value(u"components");
            if (!components.isUndefined() && !components.isArray())
                body.fail(QStringLiteral("The taxes must be a list."));
            if (components.toArray().size() > kMaxTaxComponents)
                body.fail(QStringLiteral("%1 is the most you can have.").arg(kMaxTaxComponents));
            for (const QJsonValue& row : components.toArray()) {
                const QJsonValue rate = row.toObject().value(u"rate");
                bool number = rate.isDouble();
                const double value = number ? rate.toDouble() : rate.toString().trimmed().toDouble(&number);
                // Rates are checked exactly below; this gives the sentence an owner reads.
                if (!number || value < 0 || value > 100) {
                    body.fail(QStringLiteral("Each tax rate must be a number from 0 to 100."));
                    break;
                }
            }
            // Tax numbers are measured trimmed; a value that is not a string is not checked here
            // and later clears the number.
            for (const char* key : { "tin", "vatRegistrationNumber" }) {
                const QJsonValue v = in.value(QLatin1String(key));
                if (v.isString() && v.toString().trimmed().size() > 40)
                    body.fail(QStringLiteral("A tax number can have at most 40 characters."));
            }
            body.check();

            const qint64 when = changeTime(ctx, in);
            sql::Transaction tx(c);
            Stored business = readForChange(c, caller, QStringLiteral("tax_changed_at"), when);
            // A business with no stored tax starts from the default profile's tax settings.
            QJsonObject tax = business.profile.contains(u"tax") ? business.profile.value(u"tax").toObject()
                                                                : accounts::defaultProfile().value(u"tax").toObject();
            if (in.value(u"enabled").isBool())
                tax.insert(QStringLiteral("enabled"), in.value(u"enabled"));
            // Any scheme value sent, of whatever kind, is stored as "standard".
            if (in.contains(u"scheme"))
                tax.insert(QStringLiteral("scheme"), QStringLiteral("standard"));
            if (components.isArray()) {
                QJsonArray rows;
                int position = 0;
                for (const QJsonValue& value : components.toArray()) {
                    const QJsonObject row = value.toObject();
                    const QJsonValue rate = row.value(u"rate");
                    // A sent list replaces the stored one wholesale. A non-blank id is kept,
                    // otherwise a new UUID is made; a numeric rate is stored as text with up to 10
                    // significant digits, so 17.5 becomes "17.5"; enabled defaults to true;
                    // sortOrder follows list order from 0.
                    rows.append(QJsonObject {
                        { QStringLiteral("id"),
                            trimmedOrNone(row.value(u"id")).value_or(QUuid::createUuid().toString(QUuid::WithoutBraces)) },
                        { QStringLiteral("name"), row.value(u"name").toString().trimmed() },
                        { QStringLiteral("rate"), rate.isDouble() ? QString::number(rate.toDouble(), 'g', 10) : rate.toString() },
                        { QStringLiteral("basis"), row.value(u"basis").toString() },
                        { QStringLiteral("enabled"), row.value(u"enabled").toBool(true) },
                        { QStringLiteral("sortOrder"), position++ },
                    });
                }
                tax.insert(QStringLiteral("components"), rows);
            }
            // The merged settings are validated as a whole, so a rate that passed the rough check
            // above can still be refused here with a 400.
            if (const auto problem = validateTaxSettings(tax))
                throw http::badRequest(*problem);
            // Stored in the engine's own form, so every reader sees what the engine saw.
            business.profile.insert(QStringLiteral("tax"), TaxSettings::fromJson(tax).toJson());
            QJsonObject identity = business.profile.value(u"taxIdentity").toObject();
            for (const char* key : { "tin", "vatRegistrationNumber" }) {
                const QJsonValue v = in.value(QLatin1String(key));
                // An absent key keeps the stored number; a blank or non-string value clears it to
                // null.
                if (v.isUndefined())
                    continue;
                const auto text = trimmedOrNone(v);
                identity.insert(QLatin1String(key), text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null));
            }
            business.profile.insert(QStringLiteral("taxIdentity"), identity);
            store(c, ctx, caller, QStringLiteral("tax_changed_at"), when, business);
            tx.commit();
            answerBusiness(c, caller, response);
        }

        // Not behind forMember, so an account without a business can change its own name and
        // password; the connection is released before password hashing and a new one is taken for
        // the write.
        void changeMe(const Context& ctx, const http::Request& request, http::Response& response)
        {
            Caller caller;
            std::optional<accounts::User> user;
            {
                auto c = ctx.db().acquire();
                caller = tokens::authenticate(*c, ctx, request);
                user = accounts::findUser(*c, caller.userId);
            }
            // A token whose user no longer exists answers 401.
            if (!user)
                throw http::unauthorized(QStringLiteral("Your account could not be found."));
            http::Body body = http::Body::parse(request);
            const auto name = body.optionalText(QStringLiteral("name"));
            const auto current = body.optionalText(QStringLiteral("currentPassword"));
            const auto next = body.optionalText(QStringLiteral("newPassword"));
            if (name && name->trimmed().isEmpty())
                body.fail(QStringLiteral("Enter your name."));
            else if (name && name->trimmed().size() > 120)
                body.fail(QStringLiteral("A name can have at most 120 characters."));
            // The length of the new password counts it as sent, untrimmed; a new password always
            // needs a non-empty current one.
            if (next && next->size() < 8)
                body.fail(QStringLiteral("Use at least 8 characters."));
            if (next && (!current || current->isEmpty()))
                body.fail(QStringLiteral("Enter your current password."));
            body.check();

            std::optional<QString> hash;
            if (next) {
                // One Turn is shared by the check of the current password and the hashing of the
                // new one.
                const crypto::PasswordHasher::Turn turn(ctx.hasher());
                // A wrong current password answers 400 before anything is written.
                if (!ctx.hasher().verify(user->passwordHash, *current, turn))
                    throw http::badRequest(QStringLiteral("Your current password is not right."));
                hash = ctx.hasher().hash(*next, turn);
            }
            auto c = ctx.db().acquire();
            sql::Transaction tx(*c);
            const qint64 now = ctx.now();
            if (name) {
                c->exec(QStringLiteral("UPDATE users SET name = ?, updated_at = ? WHERE id = ?"),
                    { name->trimmed(), now, user->id });
                // The in-memory user is updated too, so the answer shows the new name.
                user->name = name->trimmed();
            }
            if (hash) {
                accounts::storePasswordHash(*c, user->id, *hash, now);
                // Every other device signed in as this person must sign in again.
                tokens::endSessionsOf(*c, user->id, now);
                // Live PIN credentials are revoked and their approval keys cleared; already
                // revoked ones keep their first revocation time.
                c->exec(QStringLiteral("UPDATE pin_credentials SET revoked_at = ?, approval_key = NULL"
                                       " WHERE user_id = ? AND revoked_at IS NULL"),
                    { now, user->id });
            }
            // The answer is built inside the transaction, from the user as changed and the access
            // read on the same connection.
            const QJsonObject out = accounts::userJson(*user, accounts::accessFor(*c, *user));
            tx.commit();
            response.json(out);
        }

        void listActivity(const Context& ctx, const http::Request& request, http::Response& response,
            sql::Connection& c, const Caller& caller)
        {
            const auto [page, size] = paging(request);
            activity::Filter filter;
            const QString range = request.queryValue(u"range").value_or(QString());
            // An empty range means no time filter; otherwise the period is turned into a window on
            // the service's clock, and a bad range answers 400.
            if (!range.isEmpty()) {
                const auto parsed = vq::reports::parsePeriod(range, request.queryValue(u"from").value_or(QString()),
                    request.queryValue(u"to").value_or(QString()));
                if (!parsed.period)
                    throw http::badRequest(parsed.error);
                const auto window = vq::reports::windowOf(
                    *parsed.period, QDateTime::fromMSecsSinceEpoch(ctx.now(), QTimeZone::utc()));
                filter.fromIso = window.fromText();
                filter.toIso = window.toText();
            }
            if (const auto actor = request.queryValue(u"actorId"); actor && !actor->isEmpty())
                filter.actorId = *actor;
            if (const auto action = request.queryValue(u"action"); action && !action->isEmpty())
                filter.action = *action;
            // Only the exact text "true" turns on flaggedOnly; any other value, or none, lists
            // every entry.
            filter.flaggedOnly = request.queryValue(u"flaggedOnly") == QStringLiteral("true");
            response.json(activity::page(c, caller.businessId, filter, page, size));
        }

    } // namespace

    void registerSettingsRoutes(http::Router& router, Context& ctx)
    {
        // Adapts a handler that takes ctx first into a CallerHandler behind forOwner, so each of
        // these routes is owner-only.
        const auto owner = [&ctx](auto fn) {
            return forOwner(ctx, [&ctx, fn](const http::Request& q, http::Response& r, sql::Connection& c,
                                     const Caller& who) { fn(ctx, q, r, c, who); });
        };
        router.patch(QStringLiteral("/businesses/me"), owner(changeProfile));
        router.patch(QStringLiteral("/businesses/me/theme"), owner(changeTheme));
        router.patch(QStringLiteral("/businesses/me/tax"), owner(changeTax));
        router.get(QStringLiteral("/businesses/me/activity"), owner(listActivity));
        // Any signed-in person may change their own name and password; changeMe authenticates the
        // token itself.
        router.patch(
            QStringLiteral("/users/me"), [&ctx](const http::Request& q, http::Response& r) { changeMe(ctx, q, r); });
    }

} // namespace routes
} // namespace vq::cloud
