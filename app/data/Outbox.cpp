/*
 * Keeps each business's unsent changes in the outbox table and calls subscribed listeners whenever
 * one is written. queue builds an entry with a fresh id and synced 0 inside the caller's
 * transaction. pending, pendingCount and hasRecentPending read only unsynced entries of one
 * business, and clear and remove delete rows, each in its own transaction. Listeners sit in one
 * process-wide map keyed by tokens, which subscribe, unsubscribe and queue all share.
 */
#include "Outbox.h"

#include "DatabaseImpl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QUuid>

namespace vq {

namespace {

    QMap<int, Outbox::Listener>& listeners()
    {
        // A function-local static is built on first use, so the map exists even when a listener
        // subscribes before other globals are ready.
        static QMap<int, Outbox::Listener> all;
        return all;
    }
    // Tokens grow by one per subscribe, so unsubscribe removes only the listener that its token
    // named.
    int s_nextToken = 1;

    // The filtered pending binds this compact JSON array as one parameter and expands it with
    // json_each, so an empty list, "[]", matches no entity.
    QByteArray jsonList(const QStringList& texts)
    {
        QJsonArray list;
        for (const QString& text : texts)
            list.append(text);
        return QJsonDocument(list).toJson(QJsonDocument::Compact);
    }

} // namespace

QJsonObject Outbox::queue(LocalDatabase::Tx& tx, const QString& entity, const QString& entityId,
    const QString& operation, const QJsonObject& payload, const QString& businessId, const QString& createdAt)
{
    const QJsonObject entry {
        { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) },
        { "entity", entity },
        { "entityId", entityId },
        { "operation", operation },
        { "payload", payload },
        { "businessId", businessId },
        { "createdAt", createdAt },
        { "synced", 0 },
    };
    // Listeners run before the caller's transaction commits, and a rollback drops the entry they
    // were told of.
    tx.put(Table::Outbox, entry);
    // A copy: a listener may unsubscribe while being told.
    const auto current = listeners();
    for (const auto& listener : current)
        listener(businessId);
    return entry;
}

QList<QJsonObject> Outbox::pending(const LocalDatabase::Reader& reader, const QString& businessId)
{
    // rowid keeps the order of writing among entries of one millisecond: an upsert changes
    // a row in place, so it never moves an entry.
    Statement statement(*reader.m_impl,
        "SELECT \"doc\" FROM \"outbox\" WHERE \"businessId\" = ? AND \"synced\" = 0 ORDER BY \"createdAt\", rowid");
    statement.bindText(1, businessId.toUtf8());
    QList<QJsonObject> out;
    while (statement.step())
        out.append(statement.document(0));
    return out;
}

QList<QJsonObject> Outbox::pending(
    const LocalDatabase::Reader& reader, const QString& businessId, const QStringList& entities)
{
    Statement statement(*reader.m_impl,
        "SELECT \"doc\" FROM \"outbox\" WHERE \"businessId\" = ? AND \"synced\" = 0"
        " AND \"entity\" IN (SELECT value FROM json_each(?)) ORDER BY \"createdAt\", rowid");
    statement.bindText(1, businessId.toUtf8());
    statement.bindText(2, jsonList(entities));
    QList<QJsonObject> out;
    while (statement.step())
        out.append(statement.document(0));
    return out;
}

qint64 Outbox::pendingCount(const LocalDatabase::Reader& reader, const QString& businessId)
{
    Statement statement(
        *reader.m_impl, "SELECT count(*) FROM \"outbox\" WHERE \"businessId\" = ? AND \"synced\" = 0");
    statement.bindText(1, businessId.toUtf8());
    // count(*) always yields exactly one row, so the step needs no check.
    statement.step();
    return statement.integer(0);
}

bool Outbox::hasRecentPending(const LocalDatabase::Reader& reader, const QString& businessId,
    const QStringList& entities, const QDateTime& now)
{
    // The test below compares texts, so it orders times correctly when createdAt uses this same
    // UTC ISO form with milliseconds.
    const QByteArray since = now.toUTC().addMSecs(-kRecentWindowMs).toString(Qt::ISODateWithMs).toUtf8();
    // Entries are queued in time order, so the newest entry of a kind is the last one
    // written: walking the kind's index backwards finds it without reading the others,
    // however long the shop has been offline.
    for (const QString& entity : entities) {
        Statement statement(*reader.m_impl,
            "SELECT \"createdAt\" FROM \"outbox\" INDEXED BY \"outbox.entity\" WHERE \"entity\" = ?"
            " AND \"businessId\" = ? AND \"synced\" = 0 ORDER BY rowid DESC LIMIT 1");
        statement.bindText(1, entity.toUtf8());
        statement.bindText(2, businessId.toUtf8());
        // A kind with no waiting entry makes step false. The first recent kind returns at once,
        // and an empty kind list gives false.
        if (statement.step() && statement.text(0).toUtf8() >= since)
            return true;
    }
    return false;
}

void Outbox::clear(LocalDatabase& db, const QString& businessId)
{
    // Deletes synced and unsynced entries alike.
    db.transaction([&](LocalDatabase::Tx& tx) { tx.removeWhere(Table::Outbox, u"businessId", businessId); });
}

void Outbox::remove(LocalDatabase& db, const QStringList& outboxIds)
{
    // An empty list opens no transaction.
    if (outboxIds.isEmpty())
        return;
    QList<QJsonValue> keys;
    keys.reserve(outboxIds.size());
    for (const QString& id : outboxIds)
        keys.append(id);
    db.transaction([&](LocalDatabase::Tx& tx) { tx.removeMany(Table::Outbox, keys); });
}

int Outbox::subscribe(Listener listener)
{
    const int token = s_nextToken++;
    listeners().insert(token, std::move(listener));
    return token;
}

void Outbox::unsubscribe(int token) { listeners().remove(token); }

} // namespace vq
