/*
 * Turns outbox entries into sync records and groups them, in their order, into batches bounded by
 * record count and JSON length. cutIntoBatches measures each record with jsonLength.
 */
#include "PushBatches.h"

#include <QJsonDocument>

namespace vq::sync {

QJsonObject syncRecord(const QJsonObject& entry)
{
    // The entry's id travels as outboxId; the loop matches the service's results back to the batch
    // by it.
    return QJsonObject {
        { "outboxId", entry.value("id") },
        { "entityId", entry.value("entityId") },
        { "entity", entry.value("entity") },
        { "operation", entry.value("operation") },
        { "payload", entry.value("payload") },
    };
}

qsizetype jsonLength(const QJsonObject& record)
{
    // Characters, not bytes: a name in Twi or an emoji counts as the service's limit does.
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)).size();
}

QList<PushBatch> cutIntoBatches(const QList<QJsonObject>& entries, int maxRecords, qsizetype maxCharacters)
{
    QList<PushBatch> batches;
    PushBatch current;
    for (const QJsonObject& entry : entries) {
        const QJsonObject record = syncRecord(entry);
        const qsizetype length = jsonLength(record);
        // The non-empty check lets an oversized record open a batch alone. With a limit of 100, a
        // batch at 70 and a record of 40: 110 > 100, so the batch closes and the new one starts at
        // 40.
        if (!current.records.isEmpty()
            && (current.records.size() >= maxRecords || current.characters + length > maxCharacters)) {
            batches.append(std::move(current));
            current = PushBatch {};
        }
        current.records.append(record);
        current.outboxIds.append(entry.value("id").toString());
        current.characters += length;
    }
    if (!current.records.isEmpty())
        batches.append(std::move(current));
    return batches;
}

} // namespace vq::sync
