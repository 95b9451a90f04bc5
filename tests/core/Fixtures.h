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

} // namespace vq::test
