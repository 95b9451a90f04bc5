#pragma once

// Businesses, their people and their shop roles, as the service stores them and as the
// program reads them (the JSON of users, businesses, roles and sessions).

#include "storage/Sql.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace vq::access {
struct Access;
struct Role;
}

namespace vq::cloud {
class Context;
}

namespace vq::cloud::accounts {

inline const QString kModeCloud = QStringLiteral("cloud");
inline const QString kModeLocal = QStringLiteral("local");

struct User {
    QString id;
    std::optional<QString> businessId; // none for the service's own super admins
    QString name;
    std::optional<QString> email;
    std::optional<QString> phone;
    QString passwordHash;
    QString role; // owner, cashier or super_admin
    std::optional<QString> roleId;
    std::optional<QString> branchId;
    std::optional<QString> tourSeenAt;
    qint64 createdAt = 0;
};

// Ghana numbers are kept as 0 followed by nine digits; +233 and 233 forms are accepted.
std::optional<QString> normalizePhone(const QString& text);
// Trimmed and lower-case, when it looks like an address.
std::optional<QString> normalizeEmail(const QString& text);
bool isValidMode(const QString& mode);

std::optional<User> findUserByIdentifier(sql::Connection& c, const QString& identifier);
std::optional<User> findUser(sql::Connection& c, const QString& userId);
// The most recently removed person this phone or email named, for telling them apart
// from a wrong password.
std::optional<User> findRemovedUserByIdentifier(sql::Connection& c, const QString& identifier);
bool isRemoved(sql::Connection& c, const QString& userId);
void storePasswordHash(sql::Connection& c, const QString& userId, const QString& hash, qint64 now);

// The business as GET /businesses/me answers it: stored profile over today's defaults.
std::optional<QJsonObject> businessJson(sql::Connection& c, const QString& businessId);
bool businessExists(sql::Connection& c, const QString& businessId);
QJsonObject defaultProfile();

std::optional<access::Role> findRole(sql::Connection& c, const QString& businessId, const QString& roleId);
std::optional<QString> presetRoleId(sql::Connection& c, const QString& businessId, const QString& preset);
// The business's roles with `memberCount`, presets first.
QJsonArray rolesJson(sql::Connection& c, const QString& businessId);

// The access record the user works under; none for a super admin.
std::optional<access::Access> accessFor(sql::Connection& c, const User& user);
QJsonObject userJson(const User& user, const std::optional<access::Access>& access);
// The sign-in answer: tokens, user, business and access.
QJsonObject sessionJson(sql::Connection& c, const User& user, const QString& accessToken, const QString& refreshToken);

struct NewBusiness {
    QString name;
    QString mode = kModeCloud;
    bool emailVerificationPending = false;
};
// Creates the business with its two ready-made roles. Throws http::HttpError (400) on
// bad input. Runs inside the caller's transaction.
QString createBusiness(sql::Connection& c, const Context& ctx, const NewBusiness& business);

struct NewUser {
    std::optional<QString> businessId;
    QString name;
    QString phone; // either may be empty, not both
    QString email;
    QString password;
    // Made by the caller before its transaction (hashing takes long); used instead of
    // hashing `password`, which is then only checked for its length.
    std::optional<QString> passwordHash;
    QString role; // owner, cashier or super_admin
    std::optional<QString> roleId;
};
// Validates and stores a person. Throws http::HttpError: 400 for bad input, 409 when
// the phone number or email already belongs to someone.
User createUser(sql::Connection& c, const Context& ctx, const NewUser& user);

} // namespace vq::cloud::accounts
