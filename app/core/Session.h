#pragma once

#include "Access.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace vq {

// Who is signed in, for which business, with which tokens and rights. The user and
// business stay whole JSON objects as the cloud sent them, so no field is lost on
// the way to the device's storage; typed readers cover what the program asks.
struct Session {
    QString accessToken;
    QString refreshToken;
    QJsonObject user;
    QJsonObject business;
    std::optional<access::Access> access;

    // Opened with a PIN and no network: cloud calls are refused without traffic.
    bool isOffline() const { return accessToken.isEmpty(); }

    QString userId() const { return user.value("id").toString(); }
    QString userName() const { return user.value("name").toString(); }
    QString userRole() const { return user.value("role").toString(); }
    QString businessId() const;
    QString businessName() const { return business.value("name").toString(); }
    QString mode() const { return business.value("mode").toString(); }
    bool isLocalShop() const { return mode() == QLatin1String("local"); }
    bool emailVerificationPending() const { return business.value("emailVerificationPending").toBool(); }

    // The record every rule reads: the session's own, else one built for the role.
    access::Access effectiveAccess() const { return access::effectiveAccess(userRole(), access); }
    // The access record's role name, else the raw role.
    QString roleLabel() const;

    // Missing or malformed user objects give nothing: such a session cannot be used.
    static std::optional<Session> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

} // namespace vq
