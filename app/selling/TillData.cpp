#include "TillData.h"

#include "DeviceRecords.h"
#include "LocalDatabase.h"

#include <QCollator>

#include <algorithm>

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

QList<QJsonObject> customersOf(const LocalDatabase& db, const QString& businessId)
{
    QList<QJsonObject> customers = db.forBusiness(businessId).all(Table::Customers);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(customers.begin(), customers.end(), [&](const QJsonObject& a, const QJsonObject& b) {
        return collator.compare(a.value(u"name").toString(), b.value(u"name").toString()) < 0;
    });
    return customers;
}

QString addCustomerAtTill(LocalDatabase& db, const QString& businessId, const QString& name, const QString& phone)
{
    const QString id = catalogue::newId();
    const QString now = catalogue::isoTime(QDateTime::currentDateTimeUtc());
    const QString trimmedPhone = phone.trimmed();
    const QJsonValue phoneValue = trimmedPhone.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmedPhone);
    const QJsonObject customer {
        { "id", id },
        { "businessId", businessId },
        { "name", name.trimmed() },
        { "phone", phoneValue },
        { "note", QJsonValue::Null },
        { "balance", "0.00" },
        { "createdAt", now },
        { "updatedAt", now },
    };
    db.transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Customers, customer);
        catalogue::queueOutboxEntry(tx, QStringLiteral("customer"), id, QStringLiteral("create"),
            QJsonObject { { "name", name.trimmed() }, { "phone", phoneValue }, { "note", QJsonValue::Null } },
            businessId, now);
    });
    return id;
}

} // namespace vq::till
