/*
 * Reads the user's open shift record in the business through the device database's reader.
 */
#include "TillData.h"

#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "Shifts.h"

namespace vq::till {

std::optional<QJsonObject> openShiftOf(const LocalDatabase& db, const QString& businessId, const QString& userId)
{
    return shifts::openShiftRecord(db.reader(), businessId, userId);
}

} // namespace vq::till
