#pragma once

#include "Access.h"
#include "Session.h"

#include <QJsonArray>

namespace vq::test {

// A signed-in session of the given role; `permissions` gives the cashier a shop role.
inline Session sessionFor(const QString& role, std::optional<QStringList> permissions = std::nullopt,
                          const QString& mode = QStringLiteral("cloud"))
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.refreshToken = QStringLiteral("refresh");
    s.user = {{"id", "u-" + role}, {"businessId", "b1"}, {"name", "Esi Badu"}, {"role", role}};
    s.business = {{"id", "b1"}, {"name", "Adom Provisions"}, {"mode", mode}};
    if (permissions) {
        access::Role r;
        r.id = QStringLiteral("r1");
        r.name = QStringLiteral("Custom");
        r.permissions = *permissions;
        s.access = access::buildAccess(role, &r);
    }
    return s;
}

// A manager as the service issues one: a cashier whose shop role is the Manager preset.
inline Session managerSession(const QString& mode = QStringLiteral("cloud"))
{
    Session s = sessionFor(access::kCashierRole, std::nullopt, mode);
    s.user[QStringLiteral("id")] = QStringLiteral("u-manager");
    access::Role manager;
    manager.id = QStringLiteral("r-manager");
    manager.name = QStringLiteral("Manager");
    manager.preset = QStringLiteral("manager");
    manager.permissions = access::managerPresetKeys();
    s.access = access::buildAccess(access::kCashierRole, &manager);
    return s;
}

} // namespace vq::test
