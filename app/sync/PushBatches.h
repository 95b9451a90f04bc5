#pragma once

// Cutting the waiting outbox entries into POST /sync batches. Pure, so that the rules
// for the batch limits can be checked without a network or a database.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace vq::sync {

inline constexpr int kBatchRecords = 100;
inline constexpr qsizetype kBatchCharacters = 60000;

struct PushBatch {
    QJsonArray records; // sync records: outboxId, entityId, entity, operation, payload
    QStringList outboxIds; // in the order of `records`
    qsizetype characters = 0; // the JSON text length of the records together
};

// The sync record of one outbox entry.
QJsonObject syncRecord(const QJsonObject& entry);
// The length of a record's JSON text in characters, as the batch limit counts them.
qsizetype jsonLength(const QJsonObject& record);

// Keeps the order. A batch ends before a record when it already holds `maxRecords`, or
// when the record would take it over `maxCharacters`; a record longer than that on its
// own travels alone.
QList<PushBatch> cutIntoBatches(const QList<QJsonObject>& entries, int maxRecords = kBatchRecords,
    qsizetype maxCharacters = kBatchCharacters);

} // namespace vq::sync
