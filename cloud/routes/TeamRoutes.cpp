// The owner's team and shop roles. Every query is scoped to the caller's business, so an
// id of another shop's person or role answers 404 exactly as an unknown one does. Each
// change writes its activity entry in the same transaction.

#include "Routes.h"

#include "Access.h"
#include "BranchStore.h"
#include "service/Accounts.h"
#include "service/ActivityLog.h"
#include "service/Context.h"
#include "service/Crypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace vq::cloud::routes {
namespace {

    using http::HttpError;

    // Shared by changePerson and removePerson, so an id from another shop gets the same 404 text
    // as an unknown id.
    const QString kNoSuchPerson = QStringLiteral("That person is not on your team.");
    const QString kNoSuchRole = QStringLiteral("That role could not be found.");
    // Applied to the trimmed name; QString::size counts UTF-16 code units, not visible characters.
    constexpr int kMaxRoleName = 40;

    // A removed person's row stays (their name still heads past sales); only the living are read.
    std::optional<accounts::User> memberOf(sql::Connection& c, const Caller& caller, const QString& userId)
    {
        // A missing user and a user whose businessId differs from the caller's both give nullopt;
        // callers turn that into the 404 kNoSuchPerson.
        const auto user = accounts::findUser(c, userId);
        if (!user || user->businessId != caller.businessId)
            return std::nullopt;
        return user;
    }

    // listPeople, addPerson and changePerson all answer through this, so every person in an answer
    // has the same shape: the user joined with the access that accounts::accessFor reads for them.
    QJsonObject memberJson(sql::Connection& c, const accounts::User& user)
    {
        return accounts::userJson(user, accounts::accessFor(c, user));
    }

    // The caller is the actor and the time is ctx.now() as ISO text. The entry is written on the
    // connection of the open transaction, so it commits or rolls back with the change it
    // describes.
    void note(sql::Connection& c, const Context& ctx, const Caller& caller, const QString& action, const QString& summary)
    {
        activity::record(c, caller.businessId,
            { action, summary, caller.userId, std::nullopt, std::nullopt, false, isoTime(ctx.now()) });
    }

    // nullopt passes without a lookup; in changePerson that is how a branch is cleared. Any named
    // branch must exist in the caller's business, or the request ends with 404.
    void checkBranch(sql::Connection& c, const Caller& caller, const std::optional<QString>& branchId)
    {
        if (branchId && !branches::findBranch(c, caller.businessId, *branchId))
            throw http::notFound(QStringLiteral("That branch could not be found."));
    }

    // Treats blank input the same as absent input: "  " gives nullopt, and " x " gives "x".
    std::optional<QString> nonEmpty(const std::optional<QString>& text)
    {
        if (!text || text->trimmed().isEmpty())
            return std::nullopt;
        return text->trimmed();
    }

    // ---- People ---------------------------------------------------------------------------

    void listPeople(const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller)
    {
        // The offset below is (page - 1) * size. With page 3 and size 20, rows 41 to 60 are read.
        const auto [page, size] = paging(request);
        const QString search = request.queryValue(u"search").value_or(QString()).trimmed();
        // The count query and the page query share one WHERE clause and its parameters, so total
        // counts exactly the rows that paging walks through. Removed people are left out of both.
        QString where = QStringLiteral(" WHERE business_id = ? AND removed_at IS NULL");
        sql::Params params { caller.businessId };
        // Name, phone and email are all matched against one lowercased pattern. COALESCE turns a
        // missing phone or email into empty text, so a NULL column cannot make the whole OR
        // unknown. The pattern is pushed three times, once for each placeholder.
        if (!search.isEmpty()) {
            where += QStringLiteral(" AND (LOWER(name) LIKE ? ESCAPE '\\' OR LOWER(COALESCE(phone, '')) LIKE ? ESCAPE"
                                    " '\\' OR LOWER(COALESCE(email, '')) LIKE ? ESCAPE '\\')");
            const QString pattern = likePattern(search);
            params.insert(params.end(), { pattern, pattern, pattern });
        }
        // The count runs before LIMIT and OFFSET are appended to params, because the count query
        // has placeholders only for the WHERE clause.
        const qint64 total
            = c.exec(QStringLiteral("SELECT COUNT(*) AS n FROM users") + where, params).first().integer(u"n");
        params.push_back(qint64(size));
        params.push_back(qint64(page - 1) * size);
        QJsonArray items;
        // id breaks ties between equal created_at values, so the order stays the same from page to
        // page and no row is repeated or skipped across pages.
        for (const sql::Row& row : c.exec(
                 QStringLiteral("SELECT id FROM users") + where + QStringLiteral(" ORDER BY created_at, id LIMIT ? OFFSET ?"),
                 params)) {
            // Each id is loaded again through findUser. An id it does not return is skipped, so a
            // page can hold fewer items than size while total stays unchanged.
            if (const auto user = accounts::findUser(c, row.text(u"id")))
                items.append(memberJson(c, *user));
        }
        response.json(QJsonObject { { QStringLiteral("items"), items }, { QStringLiteral("total"), total },
            { QStringLiteral("page"), page }, { QStringLiteral("pageSize"), size } });
    }

    access::Role roleOrNotFound(sql::Connection& c, const Caller& caller, const QString& roleId)
    {
        // The lookup is limited to the caller's business, so another shop's role id answers 404
        // just as an unknown id does.
        const auto role = accounts::findRole(c, caller.businessId, roleId);
        if (!role)
            throw http::notFound(kNoSuchRole);
        return *role;
    }

    void addPerson(const Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c,
        const Caller& caller)
    {
        // Every field is read and checked before the transaction opens, so a bad body never takes
        // the write lock.
        http::Body body = http::Body::parse(request);
        const QString name = body.requiredText(QStringLiteral("name"), QStringLiteral("Enter their name."));
        const QString phone
            = body.requiredText(QStringLiteral("phone"), QStringLiteral("Enter their phone number."));
        const QString email = body.optionalText(QStringLiteral("email")).value_or(QString());
        const QString password
            = body.requiredText(QStringLiteral("password"), QStringLiteral("Enter a password, or press Generate."));
        const auto roleId = nonEmpty(body.optionalText(QStringLiteral("roleId")));
        const auto branchId = nonEmpty(body.optionalText(QStringLiteral("branchId")));
        body.check();

        sql::Transaction tx(c);
        // With no roleId, the shop's ready-made cashier role is used. If presetRoleId finds none,
        // empty text is looked up instead, and that lookup still goes through roleOrNotFound.
        const access::Role role = roleId ? roleOrNotFound(c, caller, *roleId)
                                         : roleOrNotFound(c, caller,
                                             accounts::presetRoleId(c, caller.businessId, QStringLiteral("cashier"))
                                                 .value_or(QString()));
        // This runs before createUser, so a bad branch ends the request before commit is reached
        // and no user is kept.
        checkBranch(c, caller, branchId);
        accounts::NewUser input;
        input.businessId = caller.businessId;
        input.name = name;
        input.phone = phone;
        input.email = email;
        input.password = password;
        // Every added person gets the cashier access role; the role they chose is stored
        // separately in roleId.
        input.role = access::kCashierRole;
        input.roleId = role.id;
        accounts::User user = accounts::createUser(c, ctx, input);
        // The branch is written by its own UPDATE after the row exists. It is also copied into
        // user so the answer shows it.
        if (branchId) {
            c.exec(QStringLiteral("UPDATE users SET branch_id = ? WHERE id = ?"), { *branchId, user.id });
            user.branchId = branchId;
        }
        note(c, ctx, caller, QStringLiteral("team.added"),
            QStringLiteral("Added %1 to the team as %2").arg(user.name, role.name));
        const QJsonObject out = memberJson(c, user);
        tx.commit();
        response.json(out, 201);
    }

    // Every field is optional. A blank email, password or roleId counts as not sent.
    void changePerson(const Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c,
        const Caller& caller)
    {
        http::Body body = http::Body::parse(request);
        const auto name = body.optionalText(QStringLiteral("name"));
        const auto phone = body.optionalText(QStringLiteral("phone"));
        const auto email = nonEmpty(body.optionalText(QStringLiteral("email")));
        const auto password = nonEmpty(body.optionalText(QStringLiteral("password")));
        const auto roleId = nonEmpty(body.optionalText(QStringLiteral("roleId")));
        // This tells a missing key apart from an empty value. With {"branchId": ""}, branchGiven
        // is true and branchId is nullopt, so the branch is cleared. Without the key, the branch
        // is left as it is.
        const bool branchGiven = body.object().contains(u"branchId");
        const auto branchId = nonEmpty(body.optionalText(QStringLiteral("branchId")));
        if (name && name->trimmed().isEmpty())
            body.fail(QStringLiteral("Enter their name."));
        else if (name && name->trimmed().size() > 120)
            body.fail(QStringLiteral("A name can have at most 120 characters."));
        // The length is checked on the trimmed password, and the trimmed text is what gets hashed.
        // "  abc  " counts as 3 characters and is refused.
        if (password && password->size() < 8)
            body.fail(QStringLiteral("Use at least 8 characters."));
        body.check();

        // Hashing takes long; it happens before the transaction holds the write lock.
        const std::optional<QString> hash = password ? std::optional(ctx.hasher().hash(*password)) : std::nullopt;

        sql::Transaction tx(c);
        auto user = memberOf(c, caller, request.pathParam(QStringLiteral("id")));
        if (!user)
            throw http::notFound(kNoSuchPerson);
        // The owner's role cannot be changed, and a branchId sent for the owner is ignored rather
        // than refused.
        const bool isOwner = user->role == access::kOwnerRole;
        // Sending the same number is allowed: it is compared after normalizePhone, and a blank
        // value is ignored.
        if (phone && !phone->trimmed().isEmpty() && accounts::normalizePhone(*phone) != user->phone)
            throw http::badRequest(QStringLiteral("A phone number can't be changed."));
        std::optional<QString> newEmail;
        // An email can be added once. Sending the stored address again does nothing, and a
        // different one gets 400.
        if (email) {
            const auto normal = accounts::normalizeEmail(*email);
            if (!normal)
                throw http::badRequest(QStringLiteral("That email address does not look right."));
            if (user->email && *user->email != *normal)
                throw http::badRequest(QStringLiteral("An email, once added, can't be changed."));
            if (!user->email) {
                // This query is not limited to the business, so the address must not belong to any
                // living user in any shop.
                if (!c.exec(QStringLiteral("SELECT id FROM users WHERE email = ? AND removed_at IS NULL"), { *normal })
                         .empty())
                    throw HttpError(409, QStringLiteral("That email address already belongs to someone."));
                newEmail = normal;
            }
        }
        std::optional<access::Role> newRole;
        // For the owner, any roleId is refused, even their current one. For anyone else, a roleId
        // equal to the current one is a no-op.
        if (roleId && (isOwner || roleId != user->roleId)) {
            if (isOwner)
                throw http::badRequest(QStringLiteral("The shop owner keeps full access; their role can't be changed."));
            newRole = roleOrNotFound(c, caller, *roleId);
        }

        // This one timestamp is used for updated_at, for the stored hash and for ending sign-ins,
        // so all writes from one request carry the same time.
        const qint64 now = ctx.now();
        if (name)
            user->name = name->trimmed();
        // This runs even when no name was sent, so every successful change bumps updated_at.
        c.exec(QStringLiteral("UPDATE users SET name = ?, updated_at = ? WHERE id = ?"), { user->name, now, user->id });
        if (newEmail) {
            c.exec(QStringLiteral("UPDATE users SET email = ? WHERE id = ?"), { *newEmail, user->id });
            user->email = newEmail;
        }
        if (branchGiven && !isOwner) {
            checkBranch(c, caller, branchId);
            // A nullopt branchId is bound as NULL, which removes the person's branch.
            c.exec(QStringLiteral("UPDATE users SET branch_id = ? WHERE id = ?"), { branchId, user->id });
            user->branchId = branchId;
        }
        if (newRole) {
            c.exec(QStringLiteral("UPDATE users SET role_id = ? WHERE id = ?"), { newRole->id, user->id });
            user->roleId = newRole->id;
            // In this handler only a role change writes an activity entry. Edits to the name,
            // email, branch or password write none.
            note(c, ctx, caller, QStringLiteral("team.roleChanged"),
                QStringLiteral("Gave %1 the role %2").arg(user->name, newRole->name));
        }
        if (hash) {
            // The hash was computed before the transaction opened; here it is only stored.
            accounts::storePasswordHash(c, user->id, *hash, now);
            // A new password is set because the old one may be known: every device
            // signed in with it, or with a PIN made under it, has to sign in again.
            tokens::endEverySignInOf(c, user->id, now);
        }
        // The answer is built before commit, so it shows the row as written in this transaction.
        const QJsonObject out = memberJson(c, *user);
        tx.commit();
        response.json(out);
    }

    void removePerson(const Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c,
        const Caller& caller)
    {
        sql::Transaction tx(c);
        const auto user = memberOf(c, caller, request.pathParam(QStringLiteral("id")));
        if (!user)
            throw http::notFound(kNoSuchPerson);
        if (user->role == access::kOwnerRole)
            throw http::badRequest(QStringLiteral("The shop owner can't be removed from the team."));
        const qint64 now = ctx.now();
        // The row is kept and only marked removed. listPeople and deleteRole's member count both
        // skip marked rows.
        c.exec(QStringLiteral("UPDATE users SET removed_at = ?, updated_at = ? WHERE id = ?"), { now, now, user->id });
        // Every device signed in as this person has to sign in again.
        tokens::endEverySignInOf(c, user->id, now);
        note(c, ctx, caller, QStringLiteral("team.removed"), QStringLiteral("Removed %1 from the team").arg(user->name));
        tx.commit();
        response.empty();
    }

    // ---- Roles ----------------------------------------------------------------------------

    struct RoleInput {
        // nullopt means leave the name unchanged. On creation it is always set, because
        // requiredText supplies it.
        std::optional<QString> name;
        // nullopt means leave unchanged. On creation a missing list becomes an empty one, so
        // makeRole can dereference this.
        std::optional<QStringList> permissions;
        // This is needed because a nullopt maxDiscountPercent can mean two things: no key was
        // sent, or the limit should be cleared. limitGiven tells them apart.
        bool limitGiven = false;
        std::optional<QString> maxDiscountPercent;
    };

    RoleInput readRole(const http::Request& request, bool creating)
    {
        http::Body body = http::Body::parse(request);
        RoleInput in;
        if (creating)
            in.name = body.requiredText(QStringLiteral("name"), QStringLiteral("Give the role a name."));
        else
            in.name = body.optionalText(QStringLiteral("name"));
        if (in.name) {
            *in.name = in.name->trimmed();
            // A missing name on creation was already noted by requiredText.
            if (in.name->isEmpty() && !creating)
                body.fail(QStringLiteral("Give the role a name."));
            else if (in.name->size() > kMaxRoleName)
                body.fail(QStringLiteral("A role name can have at most %1 characters.").arg(kMaxRoleName));
        }
        // Entries that are not strings become empty text before access::normalizePermissions sees
        // the list.
        const QJsonValue keys = body.object().value(u"permissions");
        if (keys.isArray()) {
            QStringList list;
            for (const QJsonValue& key : keys.toArray())
                list << key.toString();
            in.permissions = access::normalizePermissions(list);
        } else if (!keys.isUndefined() && !keys.isNull()) {
            body.fail(QStringLiteral("The permissions must be a list."));
        } else if (creating) {
            in.permissions = QStringList();
        }
        const QJsonValue limit = body.object().value(u"maxDiscountPercent");
        // On creation this is always true. On change it is true whenever the key is present, even
        // as null: {"maxDiscountPercent": null} removes the limit, while a missing key keeps it.
        in.limitGiven = creating || !limit.isUndefined();
        if (limit.isString() || limit.isDouble()) {
            // A number is turned into text, so 12.5 becomes "12.5". A blank string means no limit.
            const QString text = limit.isString() ? limit.toString().trimmed() : QString::number(limit.toDouble());
            if (!text.isEmpty() && !access::isValidMaxDiscountPercent(text))
                body.fail(QStringLiteral("A percentage from 0 to 100, or blank for no limit."));
            else if (!text.isEmpty())
                in.maxDiscountPercent = text;
        } else if (!limit.isUndefined() && !limit.isNull()) {
            body.fail(QStringLiteral("A percentage from 0 to 100, or blank for no limit."));
        }
        body.check();
        return in;
    }

    // Permissions are stored as compact JSON array text, for example ["a","b"].
    QString keysText(const QStringList& keys)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
    }

    // Finds the role in the full rolesJson list by id, so the answer uses the same format as the
    // role list. It answers 404 if the id is missing.
    QJsonObject roleJsonOf(sql::Connection& c, const Caller& caller, const QString& roleId)
    {
        for (const QJsonValue& role : accounts::rolesJson(c, caller.businessId))
            if (role.toObject().value(u"id").toString() == roleId)
                return role.toObject();
        throw http::notFound(kNoSuchRole);
    }

    void makeRole(const Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c,
        const Caller& caller)
    {
        const RoleInput in = readRole(request, true);
        sql::Transaction tx(c);
        // New id without braces. preset is stored as NULL for every role made here.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const qint64 now = ctx.now();
        c.exec(QStringLiteral("INSERT INTO roles (id, business_id, name, permissions, max_discount_percent, preset,"
                              " created_at, updated_at) VALUES (?, ?, ?, ?, ?, NULL, ?, ?)"),
            { id, caller.businessId, *in.name, keysText(*in.permissions), in.maxDiscountPercent, now, now });
        note(c, ctx, caller, QStringLiteral("role.created"), QStringLiteral("Made the role %1").arg(*in.name));
        const QJsonObject out = roleJsonOf(c, caller, id);
        tx.commit();
        response.json(out, 201);
    }

    void changeRole(const Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c,
        const Caller& caller)
    {
        const RoleInput in = readRole(request, false);
        sql::Transaction tx(c);
        // The role lookup is done inside the transaction, so the fields read here are the ones
        // this update overwrites.
        access::Role role = roleOrNotFound(c, caller, request.pathParam(QStringLiteral("id")));
        // A ready-made role may be sent its own name back unchanged. Only a different name is
        // refused.
        if (in.name && *in.name != role.name && !role.preset.isEmpty())
            throw http::badRequest(
                QStringLiteral("A ready-made role keeps its name. Copy it to make one with another name."));
        if (in.name)
            role.name = *in.name;
        if (in.permissions)
            role.permissions = *in.permissions;
        if (in.limitGiven)
            role.maxDiscountPercent = in.maxDiscountPercent;
        // business_id is matched again, so the update cannot touch another shop's role.
        c.exec(QStringLiteral("UPDATE roles SET name = ?, permissions = ?, max_discount_percent = ?, updated_at = ?"
                              " WHERE id = ? AND business_id = ?"),
            { role.name, keysText(role.permissions), role.maxDiscountPercent, ctx.now(), role.id, caller.businessId });
        note(c, ctx, caller, QStringLiteral("role.changed"), QStringLiteral("Changed the role %1").arg(role.name));
        const QJsonObject out = roleJsonOf(c, caller, role.id);
        tx.commit();
        response.json(out);
    }

    void deleteRole(const Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c,
        const Caller& caller)
    {
        sql::Transaction tx(c);
        const access::Role role = roleOrNotFound(c, caller, request.pathParam(QStringLiteral("id")));
        // People who were removed still point at their last role; only the living count.
        const qint64 members = c.exec(QStringLiteral("SELECT COUNT(*) AS n FROM users WHERE role_id = ?"
                                                     " AND business_id = ? AND removed_at IS NULL"),
                                    { role.id, caller.businessId })
                                   .first()
                                   .integer(u"n");
        // This check runs before the preset check, so a ready-made role that still has members
        // answers 409, not 400.
        if (members > 0)
            throw HttpError(409, QStringLiteral("People on your team have this role. Give them another role first."));
        // New people get the Cashier role when none is named; both ready-made roles stay.
        if (!role.preset.isEmpty())
            throw http::badRequest(QStringLiteral("A ready-made role can't be deleted. Change it instead."));
        // Reached only for a role with no living members that is not ready-made.
        c.exec(QStringLiteral("DELETE FROM roles WHERE id = ? AND business_id = ?"), { role.id, caller.businessId });
        note(c, ctx, caller, QStringLiteral("role.deleted"), QStringLiteral("Deleted the role %1").arg(role.name));
        tx.commit();
        response.empty();
    }

} // namespace

// Every route here requires the owner. ctx is captured by reference, so it must outlive the
// router. listPeople needs no Context, so it is passed in directly.
void registerTeamRoutes(http::Router& router, Context& ctx)
{
    router.get(QStringLiteral("/businesses/me/users"), forOwner(ctx, listPeople));
    router.post(QStringLiteral("/businesses/me/users"),
        forOwner(ctx, [&ctx](const http::Request& q, http::Response& r, sql::Connection& c, const Caller& who) {
            addPerson(ctx, q, r, c, who);
        }));
    router.patch(QStringLiteral("/businesses/me/users/{id}"),
        forOwner(ctx, [&ctx](const http::Request& q, http::Response& r, sql::Connection& c, const Caller& who) {
            changePerson(ctx, q, r, c, who);
        }));
    router.del(QStringLiteral("/businesses/me/users/{id}"),
        forOwner(ctx, [&ctx](const http::Request& q, http::Response& r, sql::Connection& c, const Caller& who) {
            removePerson(ctx, q, r, c, who);
        }));
    router.post(QStringLiteral("/businesses/me/roles"),
        forOwner(ctx, [&ctx](const http::Request& q, http::Response& r, sql::Connection& c, const Caller& who) {
            makeRole(ctx, q, r, c, who);
        }));
    router.patch(QStringLiteral("/businesses/me/roles/{id}"),
        forOwner(ctx, [&ctx](const http::Request& q, http::Response& r, sql::Connection& c, const Caller& who) {
            changeRole(ctx, q, r, c, who);
        }));
    router.del(QStringLiteral("/businesses/me/roles/{id}"),
        forOwner(ctx, [&ctx](const http::Request& q, http::Response& r, sql::Connection& c, const Caller& who) {
            deleteRole(ctx, q, r, c, who);
        }));
}

} // namespace vq::cloud::routes
