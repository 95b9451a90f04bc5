/*
 * Keeps records of the people who signed in on this device in the deviceSessions table. A
 * credential's secret goes to the SecretStore under secretKey. Writes read and rewrite a record
 * inside one transaction. remember and credential also move a secret still found in a record into
 * the store. forget removes sign-in and PIN and marks the person's user row removed. Changes emit
 * changed only on success, except clearCredential and forget, which always emit.
 */
#include "DeviceSessions.h"

#include "LocalDatabase.h"
#include "SecretStore.h"
#include "Session.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcDeviceSessions, "vq.devicesessions")

namespace vq {

QString DeviceSession::roleLabel() const
{
    // An empty roleName falls back to the raw role.
    const QString named = user.value("roleName").toString();
    return named.isEmpty() ? role() : named;
}

std::optional<DeviceSession> DeviceSession::fromRecord(const QJsonObject& record)
{
    const QString userId = record.value("userId").toString();
    // Records without a userId or a user object are skipped by all and get.
    if (userId.isEmpty() || !record.value("user").isObject())
        return std::nullopt;
    DeviceSession d;
    d.userId = userId;
    d.user = record.value("user").toObject();
    d.business = record.value("business").toObject();
    if (record.value("access").isObject())
        d.access = access::Access::fromJson(record.value("access").toObject());
    const QJsonObject credential = record.value("pinCredential").toObject();
    // A credential exists only with a non-empty id; its secret stays empty here and is filled by
    // credential().
    if (!credential.value("id").toString().isEmpty())
        d.pinCredential
            = PinCredential { credential.value("id").toString(), {}, credential.value("approves").toBool() };
    return d;
}

DeviceSessions::DeviceSessions(LocalDatabase* database, SecretStore* secrets, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_secrets(secrets)
{
}

QString DeviceSessions::secretKey(const QString& userId)
{
    return QStringLiteral("pinCredential:") + userId;
}

void DeviceSessions::remember(const Session& session)
{
    // A missing database, an empty user id or a super-admin session stores nothing.
    if (!m_database || session.userId().isEmpty() || session.userRole() == access::kSuperAdminRole)
        return;
    try {
        QString movedSecret;
        m_database->transaction([&](LocalDatabase::Tx& tx) {
            // The earlier record is read in the same transaction, so a credential set just before
            // is carried over.
            const auto earlier = tx.get(Table::DeviceSessions, session.userId());
            // The record is rebuilt from the session, so fields other than pinCredential and
            // access are replaced. A null business reads back as an empty object.
            QJsonObject record {
                { "userId", session.userId() },
                { "user", session.user },
                { "business",
                    session.business.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(session.business) },
            };
            if (earlier && earlier->value("pinCredential").isObject()) {
                QJsonObject credential = earlier->value("pinCredential").toObject();
                // A record from before secrets left the database, or restored from a
                // backup, still holds the secret: it moves to the credential store, or
                // the person's online PIN would stop working without a word.
                movedSecret = credential.value("secret").toString();
                credential.remove("secret");
                record.insert("pinCredential", credential);
            }
            // Without access the stored record has none, and fromRecord leaves it unset.
            if (session.access)
                record.insert("access", session.access->toJson());
            // Asked for before the commit, so the credential store's queue holds the
            // secret by the time the record no longer does.
            if (!movedSecret.isEmpty())
                m_secrets->write(secretKey(session.userId()), movedSecret);
            tx.put(Table::DeviceSessions, record);
        });
        // Emitted only after the transaction returned; a thrown error skips it.
        emit changed();
    } catch (const std::exception& e) {
        qCWarning(lcDeviceSessions) << "could not remember a device session:" << e.what();
    }
}

QList<DeviceSession> DeviceSessions::all() const
{
    QList<DeviceSession> out;
    if (!m_database)
        return out;
    try {
        // Unreadable records are dropped; a read failure gives what was gathered so far.
        for (const QJsonObject& record : m_database->reader().all(Table::DeviceSessions))
            if (auto d = DeviceSession::fromRecord(record))
                out << *d;
    } catch (const std::exception& e) {
        qCWarning(lcDeviceSessions) << "could not read device sessions:" << e.what();
    }
    return out;
}

std::optional<DeviceSession> DeviceSessions::get(const QString& userId) const
{
    if (!m_database)
        return std::nullopt;
    try {
        if (const auto record = m_database->reader().get(Table::DeviceSessions, userId))
            return DeviceSession::fromRecord(*record);
    } catch (const std::exception& e) {
        qCWarning(lcDeviceSessions) << "could not read a device session:" << e.what();
    }
    return std::nullopt;
}

bool DeviceSessions::hasCredential(const QString& userId) const
{
    const auto d = get(userId);
    return d && d->pinCredential;
}

void DeviceSessions::setCredential(const QString& userId, const PinCredential& credential)
{
    if (!m_database)
        return;
    try {
        const bool stored = m_database->transaction([&](LocalDatabase::Tx& tx) {
            auto record = tx.get(Table::DeviceSessions, userId);
            // Without a saved session nothing is kept, not even the secret.
            if (!record)
                return false;
            record->insert(
                "pinCredential", QJsonObject { { "id", credential.id }, { "approves", credential.approves } });
            tx.put(Table::DeviceSessions, *record);
            return true;
        });
        if (!stored)
            return;
        // The secret is written only after the record holding the id committed.
        m_secrets->write(secretKey(userId), credential.secret);
        emit changed();
    } catch (const std::exception& e) {
        qCWarning(lcDeviceSessions) << "could not keep a PIN credential:" << e.what();
    }
}

void DeviceSessions::clearCredential(const QString& userId)
{
    if (!m_database)
        return;
    try {
        m_database->transaction([&](LocalDatabase::Tx& tx) {
            auto record = tx.get(Table::DeviceSessions, userId);
            if (!record || !record->contains("pinCredential"))
                return;
            record->remove("pinCredential");
            tx.put(Table::DeviceSessions, *record);
        });
    } catch (const std::exception& e) {
        qCWarning(lcDeviceSessions) << "could not clear a PIN credential:" << e.what();
    }
    // The secret is removed and changed emitted even if the database step failed.
    m_secrets->remove(secretKey(userId));
    emit changed();
}

void DeviceSessions::forget(const QString& userId)
{
    if (!m_database)
        return;
    try {
        m_database->transaction([&](LocalDatabase::Tx& tx) {
            tx.remove(Table::DeviceSessions, userId);
            // The device PIN goes in the same transaction, so offline PIN sign-in ends too.
            tx.remove(Table::DevicePins, userId);
            // Their users row stays, marked removed, so their name still heads past sales
            // and reports while the team list leaves them out.
            if (auto record = tx.get(Table::Users, userId); record && !record->value("removedAt").isString()) {
                record->insert(QStringLiteral("removedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
                tx.put(Table::Users, *record);
            }
        });
    } catch (const std::exception& e) {
        qCWarning(lcDeviceSessions) << "could not forget a removed person:" << e.what();
    }
    m_secrets->remove(secretKey(userId));
    emit changed();
}

void DeviceSessions::credential(
    const QString& userId, QObject* context, const std::function<void(std::optional<PinCredential>)>& done)
{
    std::optional<PinCredential> stored;
    QString secretInRecord;
    if (m_database) {
        try {
            if (const auto record = m_database->reader().get(Table::DeviceSessions, userId)) {
                if (auto d = DeviceSession::fromRecord(*record))
                    stored = d->pinCredential;
                // A secret left inside the record; fromRecord ignores it, so it is read
                // separately.
                secretInRecord = record->value("pinCredential").toObject().value("secret").toString();
            }
        } catch (const std::exception& e) {
            qCWarning(lcDeviceSessions) << "could not read a PIN credential:" << e.what();
        }
    }
    QPointer<QObject> guard(context);
    const bool watched = context != nullptr;
    // No credential: answered later with nothing, never before this call returns.
    if (!stored) {
        QTimer::singleShot(0, this, [guard, watched, done] {
            if (!watched || guard)
                done(std::nullopt);
        });
        return;
    }
    if (!secretInRecord.isEmpty()) {
        // A record written before secrets moved out of the database (or restored from
        // a backup): the secret moves to the credential store now.
        stored->secret = secretInRecord;
        // Rewrites the record without the secret and puts the secret in the store.
        setCredential(userId, *stored);
        QTimer::singleShot(0, this, [guard, watched, done, credential = *stored] {
            if (!watched || guard)
                done(credential);
        });
        return;
    }
    m_secrets->read(secretKey(userId), context, [done, credential = *stored](std::optional<QString> secret) mutable {
        // An empty secret counts as lost, the same as none.
        if (!secret || secret->isEmpty()) {
            done(std::nullopt);
            return;
        }
        credential.secret = *secret;
        done(credential);
    });
}

} // namespace vq
