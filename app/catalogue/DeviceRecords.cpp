/*
 * Small helpers shared by the catalogue's writers: a clock and time format, UUID ids, a
 * null-or-text field value, outbox queuing inside the caller's transaction, and a process-wide
 * list of listeners told when product rows change. Subscribers get a token, keep it, and pass it
 * back to unsubscribe.
 */
#include "DeviceRecords.h"

#include "DateTime.h"
#include "Outbox.h"

#include <QMap>
#include <QUuid>

namespace vq::catalogue {

Clock systemClock()
{
    // Each call of the returned clock reads the current UTC time afresh.
    return [] { return QDateTime::currentDateTimeUtc(); };
}

QString isoTime(const QDateTime& when)
{
    return datetime::toIso(when);
}

QJsonValue orNull(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonObject queueOutboxEntry(LocalDatabase::Tx& tx, const QString& entity, const QString& entityId,
    const QString& operation, const QJsonObject& payload, const QString& businessId, const QString& createdAt)
{
    return Outbox::queue(tx, entity, entityId, operation, payload, businessId, createdAt);
}

namespace {
    QMap<int, ProductChangeNotes::Listener>& listeners()
    {
        // A function-local static, so the map exists before the first subscribe however early that
        // runs.
        static QMap<int, ProductChangeNotes::Listener> all;
        return all;
    }
    int s_nextToken = 1;
} // namespace

int ProductChangeNotes::subscribe(Listener listener)
{
    // Tokens count up from 1 and are never reused, so a stale token removes nothing.
    const int token = s_nextToken++;
    listeners().insert(token, std::move(listener));
    return token;
}

void ProductChangeNotes::unsubscribe(int token)
{
    listeners().remove(token);
}

void ProductChangeNotes::notify(const QString& businessId, const QStringList& productIds)
{
    // A copy: a listener may unsubscribe while being told.
    const auto current = listeners();
    // QMap orders by token, so listeners are told in the order they subscribed.
    for (const auto& listener : current)
        listener(businessId, productIds);
}

} // namespace vq::catalogue
