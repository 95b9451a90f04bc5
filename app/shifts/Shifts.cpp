/*
 * Maps shift records between JSON and Shift, checks a typed opening float, formats elapsed time,
 * and implements the shift service over the local database. Both start and end read the open shift
 * inside the same transaction they write in. Each write queues an outbox entry ("create" or
 * "update") next to the record. A cashier's open shift is the record without logoutAt that has the
 * greatest loginAt text.
 */
#include "Shifts.h"

#include "DeviceRecords.h"

#include <QRegularExpression>

namespace vq::shifts {

namespace {

    std::optional<QString> optionalText(const QJsonValue& value)
    {
        // Null, missing and non-string values all become nullopt.
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    }

} // namespace

Shift Shift::fromRecord(const QJsonObject& record)
{
    Shift s;
    // Missing required fields become empty strings.
    s.id = record.value(u"id").toString();
    s.businessId = record.value(u"businessId").toString();
    s.cashierId = record.value(u"cashierId").toString();
    s.branchId = optionalText(record.value(u"branchId"));
    s.loginAt = record.value(u"loginAt").toString();
    s.logoutAt = optionalText(record.value(u"logoutAt"));
    s.openingFloat = optionalText(record.value(u"openingFloat"));
    s.createdAt = record.value(u"createdAt").toString();
    return s;
}

QJsonObject Shift::toRecord() const
{
    return QJsonObject {
        { "id", id },
        { "businessId", businessId },
        { "cashierId", cashierId },
        { "branchId", catalogue::orNull(branchId) },
        { "loginAt", loginAt },
        { "logoutAt", catalogue::orNull(logoutAt) },
        { "openingFloat", catalogue::orNull(openingFloat) },
        { "createdAt", createdAt },
    };
}

OpeningFloat cleanOpeningFloat(const QString& typed)
{
    QString cleaned = typed;
    // Strips spaces, commas and QChar 0x20B5 anywhere in the text, so "1,250.50" becomes
    // "1250.50".
    cleaned.remove(u' ').remove(u',').remove(QChar(0x20B5));
    // Empty input is valid and means no float was given.
    if (cleaned.isEmpty())
        return { true, std::nullopt };
    // Up to seven whole digits and at most two decimals: "12.5" passes, while "12.", ".5" and
    // "12345678" are refused.
    static const QRegularExpression amount(QStringLiteral("^[0-9]{1,7}(\\.[0-9]{1,2})?$"));
    if (!amount.match(cleaned).hasMatch())
        return { false, std::nullopt };
    return { true, cleaned };
}

QString elapsedText(const QDateTime& since, const QDateTime& now)
{
    // A since later than now clamps to zero. For example, 3725 seconds gives "01:02:05", and hours
    // do not wrap, so 100 hours gives "100:00:00".
    const qint64 seconds = std::max<qint64>(0, since.secsTo(now));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QJsonObject> openShiftRecord(
    const LocalDatabase::Reader& reader, const QString& businessId, const QString& cashierId)
{
    std::optional<QJsonObject> open;
    for (const QJsonObject& shift : reader.forBusiness(businessId).where(Table::Shifts, u"cashierId", cashierId)) {
        const QJsonValue logout = shift.value(u"logoutAt");
        // Open means logoutAt is missing or null; any other value, even an empty string, counts as
        // closed.
        if (!(logout.isUndefined() || logout.isNull()))
            continue;
        // loginAt values are compared as text. On equal times the first record found is kept.
        if (!open || shift.value(u"loginAt").toString() > open->value(u"loginAt").toString())
            open = shift;
    }
    return open;
}

// Without a clock or id maker, the catalogue's system clock and newId are used.
ShiftService::ShiftService(LocalDatabase& db, Clock clock, MakeId makeId)
    : m_db(db)
    , m_clock(clock ? std::move(clock) : catalogue::systemClock())
    , m_makeId(makeId ? std::move(makeId) : MakeId([] { return catalogue::newId(); }))
{
}

std::optional<Shift> ShiftService::openShift(const QString& businessId, const QString& cashierId) const
{
    if (const auto record = openShiftRecord(m_db.reader(), businessId, cashierId))
        return Shift::fromRecord(*record);
    return std::nullopt;
}

Shift ShiftService::start(const QString& businessId, const QString& cashierId,
    const std::optional<QString>& branchId, const std::optional<QString>& openingFloat)
{
    return m_db.transaction([&](LocalDatabase::Tx& tx) {
        // Read inside the transaction, so two quick presses still make one shift.
        if (const auto open = openShiftRecord(tx, businessId, cashierId))
            return Shift::fromRecord(*open);
        Shift shift;
        shift.id = m_makeId();
        shift.businessId = businessId;
        shift.cashierId = cashierId;
        shift.branchId = branchId;
        shift.loginAt = catalogue::isoTime(m_clock());
        // createdAt is the same instant as loginAt.
        shift.createdAt = shift.loginAt;
        shift.openingFloat = openingFloat;
        tx.put(Table::Shifts, shift.toRecord());
        // Absent branch and float are left out of the payload entirely.
        QJsonObject payload { { "cashierId", cashierId }, { "loginAt", shift.loginAt } };
        if (branchId)
            payload.insert("branchId", *branchId);
        if (openingFloat)
            payload.insert("openingFloat", *openingFloat);
        catalogue::queueOutboxEntry(
            tx, QStringLiteral("shift"), shift.id, QStringLiteral("create"), payload, businessId, shift.createdAt);
        return shift;
    });
}

std::optional<Shift> ShiftService::end(const QString& businessId, const QString& cashierId)
{
    return m_db.transaction([&](LocalDatabase::Tx& tx) -> std::optional<Shift> {
        const auto open = openShiftRecord(tx, businessId, cashierId);
        // With no open shift nothing is written, and the caller receives nullopt.
        if (!open)
            return std::nullopt;
        Shift shift = Shift::fromRecord(*open);
        shift.logoutAt = catalogue::isoTime(m_clock());
        QJsonObject record = *open; // keeps any field the cloud sent that we do not name
        record.insert("logoutAt", *shift.logoutAt);
        tx.put(Table::Shifts, record);
        // The update carries only logoutAt and is stamped with that same time.
        catalogue::queueOutboxEntry(tx, QStringLiteral("shift"), shift.id, QStringLiteral("update"),
            QJsonObject { { "logoutAt", *shift.logoutAt } }, businessId, *shift.logoutAt);
        return shift;
    });
}

} // namespace vq::shifts
