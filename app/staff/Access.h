#pragma once

// Who may do what. This file has no GUI dependency: the cloud service links it to
// build the access records it hands out, and the program asks the same questions.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace vq::access {

// The access version records are built under today. Older records keep working
// through the inheritance rules of can().
inline constexpr int kCurrentVersion = 5;

inline const QString kOwnerRole = QStringLiteral("owner");
inline const QString kCashierRole = QStringLiteral("cashier");
inline const QString kSuperAdminRole = QStringLiteral("super_admin");

struct PermissionInfo {
    QString key;
    QString label;
    QString requires_;     // empty when the key stands alone
    int inheritedBelow = 0; // 0: never inherited
    bool restriction = false;
    bool cashierPreset = false;
    bool managerPreset = false;
    QString group;
};

// The permission table in canonical order.
const QList<PermissionInfo>& permissionTable();
const PermissionInfo* findPermission(QStringView key);
QStringList cashierPresetKeys();
QStringList managerPresetKeys();

// A shop role as the service keeps it (`Role`).
struct Role {
    QString id;
    QString name;
    QStringList permissions;
    std::optional<QString> maxDiscountPercent; // decimal text; absent means no limit
    QString preset;                            // "cashier", "manager" or empty

    static Role fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The access record carried on the session and on each device session.
struct Access {
    std::optional<QString> roleId;
    QString roleName;
    QStringList permissions;
    std::optional<QString> maxDiscountPercent;
    int version = 1; // a record without a version counts as version 1

    static Access fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const Access&) const = default;
};

Access buildAccess(const QString& userRole, const Role* shopRole);
QStringList normalizePermissions(const QStringList& keys);
bool can(const Access* access, QStringView key);
inline bool can(const std::optional<Access>& access, QStringView key) { return can(access ? &*access : nullptr, key); }
bool canAny(const Access* access, const QStringList& keys);

// nullopt when the discount is allowed, else the sentence that refuses it.
// `percent` is decimal text; empty counts as 0.
std::optional<QString> checkDiscount(const Access* access, const QString& percent);

// Checks a role's discount limit as typed by an owner: 0 to 100, at most two decimals.
bool isValidMaxDiscountPercent(const QString& text);

QString homeRouteFor(const QString& userRole, const Access* access);

// The access a session works under: its own record, else one built for the role.
Access effectiveAccess(const QString& userRole, const std::optional<Access>& sessionAccess);

} // namespace vq::access
