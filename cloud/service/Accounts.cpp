/*
 * Creates the accounts schema through ordered migrations, then provides the account logic that
 * reads and writes it through a connection supplied by the caller. Phone numbers and emails are
 * normalized to one canonical form before they are stored or searched, so sign-in lookups and
 * duplicate checks compare like with like. createBusiness stores a business with the default
 * profile and two preset roles. createUser then validates a person, attaches them to that business
 * and one of its roles, and inserts them. For a signed-in user, sessionJson combines the tokens
 * with userJson, businessJson and the access from accessFor into one response object.
 */
#include "Accounts.h"

#include "Access.h"
#include "Context.h"
#include "http/Http.h"
#include "routes/BranchStore.h"
#include "storage/Schema.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

namespace vq::cloud {

namespace sql {

    // Entries run in list order. The third one alters pin_credentials, which the first one
    // creates, so it must stay after it.
    std::vector<Migration> accountsMigrations()
    {
        return {
            { QStringLiteral("accounts-001-businesses-users-tokens"),
                [](Connection& c) {
                    // users.business_id is nullable because a super admin belongs to no business.
                    // The email and phone unique indexes skip removed users, so a removed user's
                    // identifier can be registered again. roles_business_preset allows at most one
                    // role per preset in each business. Deleting a role sets role_id to NULL on
                    // its users instead of deleting them.
                    c.execScript(QStringLiteral(R"(
CREATE TABLE businesses (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  mode TEXT NOT NULL,
  email_verification_pending INTEGER NOT NULL DEFAULT 0,
  cloud_upload_pending INTEGER NOT NULL DEFAULT 0,
  local_download_pending INTEGER NOT NULL DEFAULT 0,
  profile TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE TABLE roles (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  permissions TEXT NOT NULL,
  max_discount_percent TEXT,
  preset TEXT,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX roles_business ON roles (business_id);
CREATE UNIQUE INDEX roles_business_preset ON roles (business_id, preset) WHERE preset IS NOT NULL;
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  business_id TEXT REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  email TEXT,
  phone TEXT,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL,
  role_id TEXT REFERENCES roles(id) ON DELETE SET NULL,
  branch_id TEXT,
  tour_seen_at TEXT,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  removed_at BIGINT
);
CREATE INDEX users_business ON users (business_id);
CREATE UNIQUE INDEX users_email ON users (email) WHERE email IS NOT NULL AND removed_at IS NULL;
CREATE UNIQUE INDEX users_phone ON users (phone) WHERE phone IS NOT NULL AND removed_at IS NULL;
CREATE TABLE auth_sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  via TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  revoked_at BIGINT
);
CREATE INDEX auth_sessions_user ON auth_sessions (user_id);
CREATE TABLE access_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES auth_sessions(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at BIGINT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX access_tokens_session ON access_tokens (session_id);
CREATE TABLE refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES auth_sessions(id) ON DELETE CASCADE,
  expires_at BIGINT NOT NULL,
  used_at BIGINT,
  created_at BIGINT NOT NULL
);
CREATE INDEX refresh_tokens_session ON refresh_tokens (session_id);
CREATE TABLE pin_credentials (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  secret_hash TEXT NOT NULL,
  pin_hash TEXT NOT NULL,
  failed_attempts INTEGER NOT NULL DEFAULT 0,
  locked_until BIGINT,
  created_at BIGINT NOT NULL,
  revoked_at BIGINT
);
CREATE INDEX pin_credentials_user ON pin_credentials (user_id);
CREATE TABLE maintenance (
  app TEXT PRIMARY KEY,
  enabled INTEGER NOT NULL,
  message TEXT,
  ends_at TEXT,
  support_whatsapp TEXT,
  updated_at TEXT NOT NULL
);
CREATE TABLE service_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)"));
                } },
            // Failed sign-ins by account identifier and by client address; the key says which.
            { QStringLiteral("accounts-002-sign-in-attempts"),
                [](Connection& c) {
                    // key is the primary key, so each account identifier or client address has at
                    // most one row, holding its current window, failure count and lock.
                    c.execScript(QStringLiteral(R"(
CREATE TABLE sign_in_attempts (
  key TEXT PRIMARY KEY,
  window_started_at BIGINT NOT NULL,
  failures INTEGER NOT NULL,
  locked_until BIGINT
);
)"));
                } },
            // The approval key of each PIN credential, sealed under the service's approval secret.
            { QStringLiteral("accounts-003-approval-key-on-pin-credentials"),
                [](Connection& c) { c.execScript(QStringLiteral("ALTER TABLE pin_credentials ADD COLUMN approval_key TEXT;")); } },
        };
    }

} // namespace sql

namespace accounts {
    namespace {

        using http::HttpError;

        // Shared column list for every user SELECT. It must name each column that userFromRow
        // reads. updated_at and removed_at are not selected, so User never carries them.
        const QString kUserColumns = QStringLiteral(
            "id, business_id, name, email, phone, password_hash, role, role_id, branch_id, tour_seen_at, created_at");

        // Nullable columns go through optText so that SQL NULL becomes an empty optional rather
        // than an empty string.
        User userFromRow(const sql::Row& row)
        {
            User u;
            u.id = row.text(u"id");
            u.businessId = row.optText(u"business_id");
            u.name = row.text(u"name");
            u.email = row.optText(u"email");
            u.phone = row.optText(u"phone");
            u.passwordHash = row.text(u"password_hash");
            u.role = row.text(u"role");
            u.roleId = row.optText(u"role_id");
            u.branchId = row.optText(u"branch_id");
            u.tourSeenAt = row.optText(u"tour_seen_at");
            u.createdAt = row.integer(u"created_at");
            return u;
        }

        // permissions holds a JSON array of key strings, as written by permissionsText.
        access::Role roleFromRow(const sql::Row& row)
        {
            access::Role r;
            r.id = row.text(u"id");
            r.name = row.text(u"name");
            // Malformed JSON or a non-array value gives an empty array, so the role ends up with
            // no permissions. A non-string entry becomes an empty key.
            const QJsonArray keys = QJsonDocument::fromJson(row.text(u"permissions").toUtf8()).array();
            for (const QJsonValue& key : keys)
                r.permissions << key.toString();
            r.maxDiscountPercent = row.optText(u"max_discount_percent");
            r.preset = row.text(u"preset");
            return r;
        }

        // Turns an absent optional into JSON null, so clients see the key with a null value
        // instead of a missing key.
        QJsonValue textOrNull(const std::optional<QString>& v)
        {
            return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
        }

        // Gives the 36-character hyphenated UUID form without braces. It is used for business,
        // role and user ids.
        QString newId()
        {
            return QUuid::createUuid().toString(QUuid::WithoutBraces);
        }

        // The tax block starts disabled. Its three components each apply "on_base" and are ordered
        // by sortOrder 1 to 3. Rates are kept as decimal strings, not numbers.
        QJsonObject defaultTax()
        {
            QJsonArray components;
            const struct {
                const char* id;
                const char* name;
                const char* rate;
                int sortOrder;
            } defaults[] = { { "default-1", "NHIL", "2.5", 1 }, { "default-2", "GETFund", "2.5", 2 },
                { "default-3", "VAT", "15", 3 } };
            for (const auto& d : defaults) {
                components.append(QJsonObject { { QStringLiteral("id"), QString::fromLatin1(d.id) },
                    { QStringLiteral("name"), QString::fromLatin1(d.name) },
                    { QStringLiteral("rate"), QString::fromLatin1(d.rate) },
                    { QStringLiteral("basis"), QStringLiteral("on_base") }, { QStringLiteral("enabled"), true },
                    { QStringLiteral("sortOrder"), d.sortOrder } });
            }
            return QJsonObject { { QStringLiteral("enabled"), false },
                { QStringLiteral("scheme"), QStringLiteral("standard") },
                { QStringLiteral("flatRate"), QStringLiteral("3") }, { QStringLiteral("components"), components } };
        }

        // Stores keys as compact JSON, so a list of "a" and "b" is stored as ["a","b"], the form
        // roleFromRow parses back.
        QString permissionsText(const QStringList& keys)
        {
            return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
        }

    } // namespace

    // Keeps only digits. Spaces and hyphens are skipped, and a plus is accepted only before the
    // first digit. Any other character rejects the input. For example, "+233 24 400 0000" collects
    // "233244000000", which is 12 digits starting with 233, so it is rewritten to "0244000000" and
    // then passes the 0-plus-nine-digits check.
    std::optional<QString> normalizePhone(const QString& text)
    {
        QString digits;
        for (const QChar ch : text.trimmed()) {
            if (ch.isDigit())
                digits += ch;
            else if (ch != u' ' && ch != u'-' && !(ch == u'+' && digits.isEmpty()))
                return std::nullopt;
        }
        if (digits.size() == 12 && digits.startsWith(u"233"))
            digits = u'0' + digits.mid(3);
        static const QRegularExpression local(QStringLiteral("^0[0-9]{9}$"));
        if (!local.match(digits).hasMatch())
            return std::nullopt;
        return digits;
    }

    std::optional<QString> normalizeEmail(const QString& text)
    {
        const QString email = text.trimmed().toLower();
        static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        if (email.size() > 254 || !shape.match(email).hasMatch())
            return std::nullopt;
        return email;
    }

    bool isValidMode(const QString& mode)
    {
        return mode == kModeCloud || mode == kModeLocal;
    }

    // An '@' decides whether the identifier is treated as an email or a phone. Input that fails
    // normalization returns nullopt without a query, the same result as an unknown identifier.
    // Only users who have not been removed are found.
    std::optional<User> findUserByIdentifier(sql::Connection& c, const QString& identifier)
    {
        sql::Result rows;
        if (identifier.contains(u'@')) {
            const auto email = normalizeEmail(identifier);
            if (!email)
                return std::nullopt;
            rows = c.exec(
                QStringLiteral("SELECT %1 FROM users WHERE email = ? AND removed_at IS NULL").arg(kUserColumns),
                { *email });
        } else {
            const auto phone = normalizePhone(identifier);
            if (!phone)
                return std::nullopt;
            rows = c.exec(
                QStringLiteral("SELECT %1 FROM users WHERE phone = ? AND removed_at IS NULL").arg(kUserColumns),
                { *phone });
        }
        if (rows.empty())
            return std::nullopt;
        return userFromRow(rows.first());
    }

    // Uses the same email-or-phone routing as findUserByIdentifier, but searches only removed
    // users. When several removed users share the identifier, the most recently removed one wins.
    std::optional<User> findRemovedUserByIdentifier(sql::Connection& c, const QString& identifier)
    {
        const auto email = identifier.contains(u'@') ? normalizeEmail(identifier) : std::nullopt;
        const auto phone = identifier.contains(u'@') ? std::nullopt : normalizePhone(identifier);
        if (!email && !phone)
            return std::nullopt;
        // The %2 column name comes only from the two literals, never from the input. The value
        // itself is passed as a bound parameter.
        const auto rows = c.exec(QStringLiteral("SELECT %1 FROM users WHERE %2 = ? AND removed_at IS NOT NULL"
                                                " ORDER BY removed_at DESC LIMIT 1")
                                     .arg(kUserColumns, email ? QStringLiteral("email") : QStringLiteral("phone")),
            { email ? *email : *phone });
        if (rows.empty())
            return std::nullopt;
        return userFromRow(rows.first());
    }

    // True only when the row exists and is marked removed. An unknown id gives false.
    bool isRemoved(sql::Connection& c, const QString& userId)
    {
        return !c.exec(QStringLiteral("SELECT id FROM users WHERE id = ? AND removed_at IS NOT NULL"), { userId }).empty();
    }

    // A removed user is treated as absent, so callers get nullopt for them just as for an unknown
    // id.
    std::optional<User> findUser(sql::Connection& c, const QString& userId)
    {
        const auto rows = c.exec(
            QStringLiteral("SELECT %1 FROM users WHERE id = ? AND removed_at IS NULL").arg(kUserColumns), { userId });
        if (rows.empty())
            return std::nullopt;
        return userFromRow(rows.first());
    }

    // Takes an already-computed hash. It does not check that the user exists or is active: an
    // unknown id simply updates no rows.
    void storePasswordHash(sql::Connection& c, const QString& userId, const QString& hash, qint64 now)
    {
        c.exec(
            QStringLiteral("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?"), { hash, now, userId });
    }

    // Also serves as the base layer in businessJson, so a profile stored before a key existed
    // still comes out with that key's default.
    QJsonObject defaultProfile()
    {
        return QJsonObject {
            { QStringLiteral("address"), QString() },
            { QStringLiteral("phone"), QString() },
            { QStringLiteral("captureCustomerName"), false },
            { QStringLiteral("allowDiscounts"), true },
            { QStringLiteral("allowBargaining"), false },
            { QStringLiteral("allowSets"), false },
            { QStringLiteral("receiptWholesaleTag"), false },
            { QStringLiteral("customerScreen"), false },
            { QStringLiteral("logoUrl"), QJsonValue::Null },
            { QStringLiteral("themeId"), QStringLiteral("default") },
            { QStringLiteral("typography"), QStringLiteral("sora-inter") },
            { QStringLiteral("tax"), defaultTax() },
            { QStringLiteral("taxIdentity"),
                QJsonObject { { QStringLiteral("tin"), QJsonValue::Null },
                    { QStringLiteral("vatRegistrationNumber"), QJsonValue::Null } } },
        };
    }

    bool businessExists(sql::Connection& c, const QString& businessId)
    {
        return !c.exec(QStringLiteral("SELECT id FROM businesses WHERE id = ?"), { businessId }).empty();
    }

    // Builds the business object in three layers: the defaults first, then the stored profile's
    // keys, then the column values. For example, a stored profile of {"themeId":"dark"} yields
    // themeId "dark" with every other key at its default.
    std::optional<QJsonObject> businessJson(sql::Connection& c, const QString& businessId)
    {
        const auto rows
            = c.exec(QStringLiteral("SELECT id, name, mode, email_verification_pending, cloud_upload_pending,"
                                    " local_download_pending, profile, created_at, updated_at"
                                    " FROM businesses WHERE id = ?"),
                { businessId });
        if (rows.empty())
            return std::nullopt;
        const sql::Row& row = rows.first();
        QJsonObject out = defaultProfile();
        const QJsonObject stored = QJsonDocument::fromJson(row.text(u"profile").toUtf8()).object();
        // Merge is shallow: a stored "tax" object replaces the whole default tax object rather
        // than filling in its missing fields.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            out.insert(it.key(), it.value());
        // Column values are inserted after the profile keys, so a profile key named id, name or
        // mode cannot override the real columns.
        out.insert(QStringLiteral("id"), row.text(u"id"));
        out.insert(QStringLiteral("name"), row.text(u"name"));
        out.insert(QStringLiteral("mode"), row.text(u"mode"));
        out.insert(QStringLiteral("emailVerificationPending"), row.flag(u"email_verification_pending"));
        out.insert(QStringLiteral("cloudUploadPending"), row.flag(u"cloud_upload_pending"));
        out.insert(QStringLiteral("localDownloadPending"), row.flag(u"local_download_pending"));
        out.insert(QStringLiteral("createdAt"), isoTime(row.integer(u"created_at")));
        out.insert(QStringLiteral("updatedAt"), isoTime(row.integer(u"updated_at")));
        return out;
    }

    // Matching on business_id as well as id keeps a role of one business from being resolved for a
    // user of another.
    std::optional<access::Role> findRole(sql::Connection& c, const QString& businessId, const QString& roleId)
    {
        const auto rows = c.exec(QStringLiteral("SELECT id, name, permissions, max_discount_percent, preset FROM roles"
                                                " WHERE id = ? AND business_id = ?"),
            { roleId, businessId });
        if (rows.empty())
            return std::nullopt;
        return roleFromRow(rows.first());
    }

    // The roles_business_preset unique index guarantees at most one match, so taking the first row
    // is unambiguous.
    std::optional<QString> presetRoleId(sql::Connection& c, const QString& businessId, const QString& preset)
    {
        const auto rows = c.exec(
            QStringLiteral("SELECT id FROM roles WHERE business_id = ? AND preset = ?"), { businessId, preset });
        if (rows.empty())
            return std::nullopt;
        return rows.first().text(u"id");
    }

    // memberCount counts only active users of the same business who hold the role. Rows are
    // ordered cashier preset first, then manager, then other roles by creation time, with id
    // breaking ties.
    QJsonArray rolesJson(sql::Connection& c, const QString& businessId)
    {
        const auto rows = c.exec(
            QStringLiteral("SELECT r.id, r.name, r.permissions, r.max_discount_percent, r.preset,"
                           " (SELECT COUNT(*) FROM users u WHERE u.role_id = r.id AND u.business_id = r.business_id"
                           "  AND u.removed_at IS NULL) AS member_count"
                           " FROM roles r WHERE r.business_id = ?"
                           " ORDER BY CASE r.preset WHEN 'cashier' THEN 0 WHEN 'manager' THEN 1 ELSE 2 END,"
                           " r.created_at, r.id"),
            { businessId });
        QJsonArray out;
        for (const sql::Row& row : rows) {
            const access::Role role = roleFromRow(row);
            QJsonObject json = role.toJson();
            json.insert(QStringLiteral("memberCount"), row.integer(u"member_count"));
            out.append(json);
        }
        return out;
    }

    // Super admins and users without a business get no access object. Owners never have a role
    // looked up. A cashier whose role_id is null, or points to no role in their business, also
    // passes nullptr to buildAccess.
    std::optional<access::Access> accessFor(sql::Connection& c, const User& user)
    {
        if (user.role == access::kSuperAdminRole || !user.businessId)
            return std::nullopt;
        std::optional<access::Role> role;
        if (user.role != access::kOwnerRole && user.roleId)
            role = findRole(c, *user.businessId, *user.roleId);
        return access::buildAccess(user.role, role ? &*role : nullptr);
    }

    // roleName is added only when an access object exists, so super admins and business-less users
    // have no such key.
    QJsonObject userJson(const User& user, const std::optional<access::Access>& access)
    {
        QJsonObject out {
            { QStringLiteral("id"), user.id },
            { QStringLiteral("businessId"), textOrNull(user.businessId) },
            { QStringLiteral("name"), user.name },
            { QStringLiteral("phone"), textOrNull(user.phone) },
            { QStringLiteral("email"), textOrNull(user.email) },
            { QStringLiteral("role"), user.role },
            { QStringLiteral("roleId"), textOrNull(user.roleId) },
            { QStringLiteral("branchId"), textOrNull(user.branchId) },
            { QStringLiteral("tourSeenAt"), textOrNull(user.tourSeenAt) },
            { QStringLiteral("createdAt"), isoTime(user.createdAt) },
        };
        if (access)
            out.insert(QStringLiteral("roleName"), access->roleName);
        return out;
    }

    // business is JSON null when the user has no business or its row is gone. access is null under
    // the same conditions as in accessFor.
    QJsonObject sessionJson(
        sql::Connection& c, const User& user, const QString& accessToken, const QString& refreshToken)
    {
        const auto access = accessFor(c, user);
        std::optional<QJsonObject> business;
        if (user.businessId)
            business = businessJson(c, *user.businessId);
        return QJsonObject {
            { QStringLiteral("accessToken"), accessToken },
            { QStringLiteral("refreshToken"), refreshToken },
            { QStringLiteral("user"), userJson(user, access) },
            { QStringLiteral("business"), business ? QJsonValue(*business) : QJsonValue(QJsonValue::Null) },
            { QStringLiteral("access"), access ? QJsonValue(access->toJson()) : QJsonValue(QJsonValue::Null) },
        };
    }

    // Collects every validation problem before throwing, so a client sees all of them in one 400
    // response.
    QString createBusiness(sql::Connection& c, const Context& ctx, const NewBusiness& business)
    {
        QStringList problems;
        const QString name = business.name.trimmed();
        if (name.isEmpty())
            problems << QStringLiteral("Enter the business name.");
        else if (name.size() > 120)
            problems << QStringLiteral("The business name can have at most 120 characters.");
        if (!isValidMode(business.mode))
            problems << QStringLiteral("The mode must be \"cloud\" or \"local\".");
        if (!problems.isEmpty())
            throw HttpError(400, problems);

        // Each business gets a fresh id, so the preset roles inserted below cannot collide on the
        // roles_business_preset index.
        const QString id = newId();
        const qint64 now = ctx.now();
        // The full default profile is stored as a snapshot. cloud_upload_pending and
        // local_download_pending are left to their column default of 0.
        const QString profile = QString::fromUtf8(QJsonDocument(defaultProfile()).toJson(QJsonDocument::Compact));
        c.exec(
            QStringLiteral(
                "INSERT INTO businesses (id, name, mode, email_verification_pending, profile, created_at, updated_at)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)"),
            { id, name, business.mode, business.emailVerificationPending, profile, now, now });

        // Both presets start with no discount limit (max_discount_percent NULL). Their permission
        // keys come from the access module.
        const struct {
            const char* preset;
            const char* name;
            QStringList keys;
        } presets[] = { { "cashier", "Cashier", access::cashierPresetKeys() },
            { "manager", "Manager", access::managerPresetKeys() } };
        for (const auto& p : presets) {
            c.exec(QStringLiteral("INSERT INTO roles (id, business_id, name, permissions, max_discount_percent, "
                                  "preset, created_at, updated_at)"
                                  " VALUES (?, ?, ?, ?, NULL, ?, ?, ?)"),
                { newId(), id, QString::fromLatin1(p.name), permissionsText(p.keys), QString::fromLatin1(p.preset), now,
                    now });
        }
        // Every cloud shop has its main branch from the start.
        if (business.mode == kModeCloud)
            branches::ensureMainBranch(c, id, now);
        return id;
    }

    // Works in three stages. Format and role checks fail with 400, duplicate identifiers with 409,
    // and a unique violation during the insert is also turned into 409.
    User createUser(sql::Connection& c, const Context& ctx, const NewUser& input)
    {
        QStringList problems;
        User user;
        user.id = newId();
        user.name = input.name.trimmed();
        user.role = input.role;
        user.businessId = input.businessId;
        user.createdAt = ctx.now();

        if (user.name.isEmpty())
            problems << QStringLiteral("Enter their name.");
        else if (user.name.size() > 120)
            problems << QStringLiteral("A name can have at most 120 characters.");
        // An identifier that is blank after trimming counts as not given. Each one is optional on
        // its own, but the check below requires at least one.
        if (!input.phone.trimmed().isEmpty()) {
            user.phone = normalizePhone(input.phone);
            if (!user.phone)
                problems << QStringLiteral("Use a 10-digit number starting with 0, like 0244000000.");
        }
        if (!input.email.trimmed().isEmpty()) {
            user.email = normalizeEmail(input.email);
            if (!user.email)
                problems << QStringLiteral("That email address does not look right.");
        }
        if (input.phone.trimmed().isEmpty() && input.email.trimmed().isEmpty())
            problems << QStringLiteral("Give a phone number or an email, so they can sign in.");
        // The length is counted on the raw password, without trimming. The check runs whether or
        // not passwordHash is supplied.
        if (input.password.size() < 8)
            problems << QStringLiteral("Use at least 8 characters for the password.");

        // A super admin must have no business. Owners and cashiers need an existing business, and
        // only cashiers get a roleId. Any other role value is rejected.
        if (user.role == access::kSuperAdminRole) {
            if (user.businessId)
                problems << QStringLiteral("A super admin does not belong to a business.");
        } else if (user.role == access::kOwnerRole || user.role == access::kCashierRole) {
            if (!user.businessId || !businessExists(c, *user.businessId))
                problems << QStringLiteral("There is no such business.");
            else if (user.role == access::kCashierRole) {
                if (input.roleId) {
                    if (!findRole(c, *user.businessId, *input.roleId))
                        problems << QStringLiteral("There is no such role in this business.");
                    else
                        user.roleId = input.roleId;
                } else {
                    // With no explicit role, the cashier preset is used. If that preset row is
                    // missing, roleId stays empty.
                    user.roleId = presetRoleId(c, *user.businessId, QStringLiteral("cashier"));
                }
            }
        } else {
            problems << QStringLiteral("The role must be owner, cashier or super_admin.");
        }
        // Duplicates are checked only after every other problem is cleared, so a 409 means the
        // input was otherwise valid.
        if (!problems.isEmpty())
            throw HttpError(400, problems);

        // Looks only at active users, matching the partial unique indexes, so an identifier left
        // behind by a removed user does not count as taken.
        if (user.phone
            && !c.exec(QStringLiteral("SELECT id FROM users WHERE phone = ? AND removed_at IS NULL"), { *user.phone })
                    .empty())
            problems << QStringLiteral("That phone number already belongs to someone.");
        if (user.email
            && !c.exec(QStringLiteral("SELECT id FROM users WHERE email = ? AND removed_at IS NULL"), { *user.email })
                    .empty())
            problems << QStringLiteral("That email address already belongs to someone.");
        if (!problems.isEmpty())
            throw HttpError(409, problems);

        // A supplied hash is stored as given. Otherwise the plain password is hashed with the
        // context's hasher.
        user.passwordHash = input.passwordHash ? *input.passwordHash : ctx.hasher().hash(input.password);
        try {
            c.exec(
                QStringLiteral("INSERT INTO users (id, business_id, name, email, phone, password_hash, role, role_id,"
                               " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                { user.id, user.businessId, user.name, user.email, user.phone, user.passwordHash, user.role,
                    user.roleId, user.createdAt, user.createdAt });
        } catch (const sql::Error& error) {
            // Another insert can claim the phone or email between the checks above and this
            // insert. The unique index then fires and is reported as 409. Every other database
            // error is rethrown unchanged.
            if (error.kind() == sql::Error::Kind::UniqueViolation)
                throw HttpError(409, QStringLiteral("That phone number or email already belongs to someone."));
            throw;
        }
        // The returned user carries the new id and password hash. branchId and tourSeenAt are left
        // unset, as they are not written on insert.
        return user;
    }

} // namespace accounts
} // namespace vq::cloud
