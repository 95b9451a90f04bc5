/*
 * Reads and writes the kept session. fromJson refuses any object without a user id; toJson writes
 * the access record only when one is present, so a round trip keeps an absent record absent.
 */
#include "Session.h"

namespace vq {

QString Session::businessId() const
{
    const QString fromBusiness = business.value("id").toString();
    // The business object's id wins; the user's businessId is used when that id is missing or
    // empty.
    return fromBusiness.isEmpty() ? user.value("businessId").toString() : fromBusiness;
}

QString Session::roleLabel() const
{
    const QString named = effectiveAccess().roleName;
    return named.isEmpty() ? userRole() : named;
}

std::optional<Session> Session::fromJson(const QJsonObject& json)
{
    const QJsonValue user = json.value("user");
    if (!user.isObject() || user.toObject().value("id").toString().isEmpty())
        return std::nullopt;
    Session s;
    s.accessToken = json.value("accessToken").toString();
    s.refreshToken = json.value("refreshToken").toString();
    s.user = user.toObject();
    s.business = json.value("business").toObject();
    if (json.value("access").isObject())
        s.access = access::Access::fromJson(json.value("access").toObject());
    return s;
}

QJsonObject Session::toJson() const
{
    QJsonObject json{
        {"accessToken", accessToken},
        {"refreshToken", refreshToken},
        {"user", user},
        {"business", business},
    };
    if (access)
        json.insert("access", access->toJson());
    return json;
}

} // namespace vq
