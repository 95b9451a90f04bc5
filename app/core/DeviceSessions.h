#pragma once

#include "Access.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace vq {

class LocalDatabase;
class SecretStore;
struct Session;

// An online PIN credential issued by the service for one person on this device.
struct PinCredential {
    QString id;
    QString secret;
    bool approves = false; // registered by this device: the person may approve here
};

// One person who has signed in on this device (table `deviceSessions`).
struct DeviceSession {
    QString userId;
    QJsonObject user;
    QJsonObject business; // empty when none
    std::optional<access::Access> access;
    // Without its secret: that stays in the credential store until it is needed.
    std::optional<PinCredential> pinCredential;

    QString name() const { return user.value("name").toString(); }
    QString phone() const { return user.value("phone").toString(); }
    QString role() const { return user.value("role").toString(); }
    // The user's role name, else the raw role.
    QString roleLabel() const;

    static std::optional<DeviceSession> fromRecord(const QJsonObject& record);
};

// The people who have used this device, kept without tokens. A credential's secret
// lives in the SecretStore under "pinCredential:<userId>", never in the database.
// Every write reads and writes the record in one transaction, so a credential set
// in between is never lost. Storage failures are logged and otherwise ignored.
class DeviceSessions : public QObject {
    Q_OBJECT
public:
    DeviceSessions(LocalDatabase* database, SecretStore* secrets, QObject* parent = nullptr);

    static QString secretKey(const QString& userId);

    // Keeps the person of the session: user, business and access, and the
    // credential they already had. Operator accounts are never kept.
    void remember(const Session& session);
    QList<DeviceSession> all() const;
    std::optional<DeviceSession> get(const QString& userId) const;
    bool hasCredential(const QString& userId) const;
    void setCredential(const QString& userId, const PinCredential& credential);
    void clearCredential(const QString& userId);
    // Someone removed from the team: their saved sign-in, PIN credential and device PIN
    // go in one transaction, so nobody can sign in as them here again, even offline.
    void forget(const QString& userId);
    // The person's credential with its secret, or nothing when there is none (or the
    // secret is lost).
    void credential(
        const QString& userId, QObject* context, const std::function<void(std::optional<PinCredential>)>& done);

signals:
    void changed();

private:
    LocalDatabase* m_database;
    SecretStore* m_secrets;
};

} // namespace vq
