#pragma once

// Small helpers for writing this subsystem's records to the device database: outbox
// entries, ids and times, and the note that tells in-memory product lists to refresh.

#include "LocalDatabase.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vq::catalogue {

// The clock of a writer; tests pass a fixed one.
using Clock = std::function<QDateTime()>;
Clock systemClock();
// ISO-8601 in UTC with milliseconds, as every stored time.
QString isoTime(const QDateTime& when);
// A new random UUID in lower case without braces.
QString newId();
// An optional text as a record field: the text, or JSON null.
QJsonValue orNull(const std::optional<QString>& text);

// Writes one outbox entry (`create`, `update` or `delete` of a record) inside the
// caller's transaction, so the change and its way to the cloud commit together.
// Answers the stored entry.
QJsonObject queueOutboxEntry(LocalDatabase::Tx& tx, const QString& entity, const QString& entityId,
    const QString& operation, const QJsonObject& payload, const QString& businessId, const QString& createdAt);

// Everyone who writes `products` rows outside ProductRepository and the stock change rule
// (the sync pull, a restore) calls notify so that product lists kept in memory re-read
// those rows. An empty id list means "any product of that business may have changed".
// Used from the program's single thread only.
class ProductChangeNotes {
public:
    using Listener = std::function<void(const QString& businessId, const QStringList& productIds)>;
    static int subscribe(Listener listener);
    static void unsubscribe(int token);
    static void notify(const QString& businessId, const QStringList& productIds);
};

} // namespace vq::catalogue
