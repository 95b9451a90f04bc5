#pragma once

#include "Config.h"
#include "Crypto.h"
#include "storage/Sql.h"

#include <QString>

namespace vq::cloud {

// What every route and command works with: the store, the settings, the hasher and
// the clock. One per running service.
class Context {
public:
    Context(sql::Database& db, const ServiceConfig& config)
        : m_db(db)
        , m_config(config)
        , m_hasher(config.passwordCost,
              { config.maxConcurrentHashes, config.maxHashWaiters, config.hashWaitMs })
    {
    }

    sql::Database& db() const { return m_db; }
    const ServiceConfig& config() const { return m_config; }
    const crypto::PasswordHasher& hasher() const { return m_hasher; }
    qint64 now() const;
    // Lines for the operator; never given a password, token, PIN or secret.
    void log(const QString& line) const;
    // Where people reach this service, for links in mail: the configured public address,
    // else the address it listens on. Never a request's Host, which the sender chooses.
    QString publicAddress() const;
    void setListeningAddress(const QString& address) { m_listening = address; }

private:
    sql::Database& m_db;
    const ServiceConfig& m_config;
    crypto::PasswordHasher m_hasher;
    QString m_listening; // set once, before requests are served
};

// ISO-8601 in UTC with milliseconds, as every stored time is written for the program.
QString isoTime(qint64 msSinceEpoch);

} // namespace vq::cloud
