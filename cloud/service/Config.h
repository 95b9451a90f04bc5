#pragma once

#include "Crypto.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace vq::cloud {

// How the service hands account mail (confirmation links, reset codes) to a mail server.
// The password comes from the operator's settings only, never from the program.
struct MailSettings {
    enum class Tls {
        None, // plain SMTP: a relay on the same machine or a test server
        StartTls, // plain connection upgraded with STARTTLS, which must succeed
        Implicit, // TLS from the first byte (smtps, usually port 465)
    };
    QString host; // empty: no mail can be sent
    int port = 587;
    QString sender; // the From address
    QString senderName = QStringLiteral("Vendorquill");
    Tls tls = Tls::StartTls;
    QString username; // empty: no SMTP sign-in
    QString password;
    qint64 timeoutMs = 15 * 1000;

    bool configured() const { return !host.isEmpty() && !sender.isEmpty(); }
};

// Milliseconds since the epoch. Tests hand the service a clock they move by hand.
using Clock = std::function<qint64()>;

struct ServiceConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8787; // 0 picks a free port
    // A PostgreSQL connection URL; when empty the service keeps a SQLite file.
    QString databaseUrl;
    QString sqlitePath;
    int threads = 48; // request threads; a connection holds one only while a request is served
    int dbConnections = 8; // connections to the store shared by those threads
    qint64 accessTokenTtlMs = 15 * 60 * 1000;
    qint64 refreshTokenTtlMs = qint64(30) * 24 * 60 * 60 * 1000;
    crypto::PasswordCost passwordCost;
    int pinMaxAttempts = 5;
    qint64 pinLockMs = 5 * 60 * 1000;
    // Bodies larger than this are refused with 413 however they are sent; a route may
    // set its own limit when it registers.
    std::size_t maxBodyBytes = 1024 * 1024;
    // A slow or silent client is dropped: the request line and headers must arrive within
    // headerTimeoutMs of the connection (or of its first byte on a reused one), and a
    // body within bodyTimeoutMs, with no pause longer than readIdleTimeoutMs.
    qint64 headerTimeoutMs = 10 * 1000;
    qint64 bodyTimeoutMs = 60 * 1000;
    qint64 readIdleTimeoutMs = 10 * 1000;
    qint64 keepAliveIdleMs = 5 * 1000;
    // Open connections, in all and from one client address; more are closed at once.
    // Waiting connections cost no request thread, only a socket and a small buffer.
    int maxConnections = 1024;
    int maxConnectionsPerAddress = 64;
    // Password and PIN hashes computed at once (each takes passwordCost.memLimitBytes
    // and a core); further sign-ins wait for a turn, at most hashWaitMs, and no more
    // than maxHashWaiters of them wait, so memory stays bounded under a flood and a
    // flood of sign-ins cannot occupy every request thread. Raise on a larger machine.
    int maxConcurrentHashes = 2;
    int maxHashWaiters = 8;
    qint64 hashWaitMs = 5 * 1000;
    // Failed sign-ins (password or PIN) counted per account identifier and per client
    // address, in the store so that every process of the service shares the counts.
    // Reaching a limit within the window refuses further attempts for lockMs.
    int signInMaxFailuresPerIdentifier = 10;
    int signInMaxFailuresPerAddress = 100;
    qint64 signInWindowMs = 15 * 60 * 1000;
    qint64 signInLockMs = 15 * 60 * 1000;
    // Behind a proxy that sets X-Forwarded-For, the client address is its last entry;
    // off by default, since anyone can send that header.
    bool trustForwardedFor = false;
    // A refresh token replaced this recently still renews its session (with a fresh
    // pair), so that an answer lost on the network does not sign the person out.
    qint64 refreshGraceMs = 60 * 1000;
    // Picture uploads (PUT /uploads/...) alone may be this large.
    std::size_t maxPictureBytes = 5 * 1024 * 1024;
    // Where pictures are kept (in its `pictures` folder); empty: beside the SQLite file.
    QString dataDir;
    // The address devices reach this service at, for the picture addresses it hands out
    // (https://api.example.com); empty: taken from each request's Host.
    QString publicUrl;
    // The 32-byte key the approval keys of PIN credentials are kept encrypted under, so
    // that pushed approvals can be checked. Every process of one service needs the same
    // one. Empty: no approval keys are kept, and every signed approval counts as unchecked.
    QByteArray approvalSecret;
    MailSettings mail;
    // A confirmation link works for this long; a reset code for resetCodeTtlMs and for
    // resetCodeMaxTries wrong guesses.
    qint64 verificationTtlMs = qint64(3) * 24 * 60 * 60 * 1000;
    qint64 resetCodeTtlMs = 15 * 60 * 1000;
    int resetCodeMaxTries = 5;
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
