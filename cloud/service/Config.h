#pragma once

#include "Crypto.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace vq::cloud {

// Milliseconds since the epoch. Tests hand the service a clock they move by hand.
using Clock = std::function<qint64()>;

struct ServiceConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8787; // 0 picks a free port
    // A PostgreSQL connection URL; when empty the service keeps a SQLite file.
    QString databaseUrl;
    QString sqlitePath;
    int threads = 48; // request threads; each keeps one client connection
    int dbConnections = 8; // connections to the store shared by those threads
    qint64 accessTokenTtlMs = 15 * 60 * 1000;
    qint64 refreshTokenTtlMs = qint64(30) * 24 * 60 * 60 * 1000;
    crypto::PasswordCost passwordCost;
    int pinMaxAttempts = 5;
    qint64 pinLockMs = 5 * 60 * 1000;
    std::size_t maxBodyBytes = 1024 * 1024;
    // Picture uploads (PUT /uploads/...) alone may be this large.
    std::size_t maxPictureBytes = 5 * 1024 * 1024;
    // Where pictures are kept (in its `pictures` folder); empty: beside the SQLite file.
    QString dataDir;
    // The address devices reach this service at, for the picture addresses it hands out
    // (https://api.example.com); empty: taken from each request's Host.
    QString publicUrl;
    QByteArray brandingLogo; // empty: the built-in logo
    QByteArray brandingLogoType; // its content type
    bool logRequests = true;
    // Where log lines go; empty: standard error.
    std::function<void(const QString&)> logSink;
    Clock clock; // empty: the system clock

    // Where the store lives, for messages: the SQLite path or the PostgreSQL host.
    QString storeDescription() const;
};

} // namespace vq::cloud
