#include "TillData.h"

#include "DeviceRecords.h"
#include "LocalDatabase.h"

namespace vq::till {

std::optional<QJsonObject> openShiftOf(const LocalDatabase& db, const QString& businessId, const QString& userId)
{
    std::optional<QJsonObject> open;
    for (const QJsonObject& shift : db.forBusiness(businessId).where(Table::Shifts, u"cashierId", userId)) {
        const QJsonValue logout = shift.value(u"logoutAt");
        if (!(logout.isUndefined() || logout.isNull()))
            continue;
        if (!open || shift.value(u"loginAt").toString() > open->value(u"loginAt").toString())
            open = shift;
    }
    return open;
}

} // namespace vq::till
