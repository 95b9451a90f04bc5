#pragma once

// The outbox: every change a cloud shop makes on this device waits here until the
// service has accepted it. An entry is written in the same transaction as the change
// it carries, and deleted only when the service answered `success` true for it; there
// is no expiry and no limit on attempts.
//
// Entries are pushed in the order they were queued: by `createdAt`, and among entries
// of the same millisecond (a sale and its stock, an import) in the order they were
// written.

#include "LocalDatabase.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vq {

class Outbox {
public:
    // How far back an unsent entry still means "the service is behind this device".
    static constexpr qint64 kRecentWindowMs = 86400000;

    // Writes an entry inside the caller's transaction and tells the listeners (the sync
    // loop waits a second after the last of a burst, so it starts after the commit).
    static QJsonObject queue(LocalDatabase::Tx& tx, const QString& entity, const QString& entityId,
        const QString& operation, const QJsonObject& payload, const QString& businessId, const QString& createdAt);

    // The business's waiting entries in push order.
    static QList<QJsonObject> pending(const LocalDatabase::Reader& reader, const QString& businessId);
    // The same, limited to some entity kinds.
    static QList<QJsonObject> pending(
        const LocalDatabase::Reader& reader, const QString& businessId, const QStringList& entities);
    // How many entries wait; cheap enough to ask before every cycle.
    static qint64 pendingCount(const LocalDatabase::Reader& reader, const QString& businessId);

    // True when an entry of one of these kinds, queued no earlier than 24 hours before
    // `now`, still waits: the service's copy may lack it.
    static bool hasRecentPending(const LocalDatabase::Reader& reader, const QString& businessId,
        const QStringList& entities, const QDateTime& now);

    // Deletes every entry of the business (a local shop keeps no queue).
    static void clear(LocalDatabase& db, const QString& businessId);
    // Deletes the entries the service accepted, in one transaction.
    static void remove(LocalDatabase& db, const QStringList& outboxIds);

    // Listeners told after an entry was queued (from the program's single thread).
    using Listener = std::function<void(const QString& businessId)>;
    static int subscribe(Listener listener);
    static void unsubscribe(int token);
};

} // namespace vq
