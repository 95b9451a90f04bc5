/*
 * Sets and checks four-digit device PINs stored as salted PBKDF2 hashes in the devicePins table.
 * The async paths split the slow derivation onto the thread pool. precheck first reads the salt
 * and refuses early when there is no database, no PIN or an active lock. settle then re-reads the
 * record in a transaction and counts the attempt. The Now variants run the same steps on the
 * calling thread.
 */
#include "DevicePins.h"

#include "KeyDerivation.h"
#include "LocalDatabase.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcPins, "vq.pins")

namespace vq {

namespace {

    // Runs `work` on the shared pool and hands its result to `then` on the owner's thread.
    template <class Result>
    void offThread(QObject* owner, std::function<Result()> work, std::function<void(Result)> then)
    {
        // The watcher is a child of owner, and the slot uses owner as its context. If owner dies
        // first, the watcher goes with it and `then` never runs.
        auto* watcher = new QFutureWatcher<Result>(owner);
        QObject::connect(watcher, &QFutureWatcher<Result>::finished, owner, [watcher, then = std::move(then)] {
            // deleteLater lets result() still be read in this slot.
            watcher->deleteLater();
            then(watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(std::move(work)));
    }

    PinCheck outcome(PinCheck::Outcome o, int attemptsLeft = 0, int seconds = 0)
    {
        return PinCheck { o, attemptsLeft, seconds };
    }

    int secondsUntil(qint64 until, qint64 now)
    {
        // Rounds up to whole seconds: 1 ms left gives 1, 1000 ms gives 1, 1001 ms gives 2.
        return int((until - now + 999) / 1000);
    }

} // namespace

DevicePins::DevicePins(LocalDatabase* database, Clock clock, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
}

QString DevicePins::derive(const QString& pin, const QByteArray& salt, int iterations)
{
    // The hex text is compared as a plain string in settle, so both sides must come from this
    // function.
    return QString::fromLatin1(crypto::pbkdf2Sha256(pin.toUtf8(), salt, iterations, kHashBytes).toHex());
}

bool DevicePins::isValidPin(const QString& pin)
{
    // Counts UTF-16 units, and only '0' to '9' pass, so other scripts' digits are refused.
    if (pin.size() != 4)
        return false;
    for (QChar c : pin)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool DevicePins::store(const QString& userId, const QString& businessId, const QByteArray& salt, const QString& hash)
{
    if (!m_database)
        return false;
    try {
        m_database->transaction([&](LocalDatabase::Tx& tx) {
            // A new PIN starts with a zero count and no lock.
            tx.put(Table::DevicePins,
                QJsonObject {
                    { "userId", userId },
                    { "businessId", businessId },
                    { "pinHash", hash },
                    { "salt", QString::fromLatin1(salt.toHex()) },
                    { "failedAttempts", 0 },
                    { "lockedUntil", QJsonValue::Null },
                });
        });
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcPins) << "could not store a PIN:" << e.what();
        return false;
    }
}

void DevicePins::setPin(const QString& userId, const QString& businessId, const QString& pin, QObject* context,
    std::function<void(bool)> done)
{
    // A null context means always answer; otherwise done is skipped once the context is destroyed.
    QPointer<QObject> guard(context);
    const bool watched = context != nullptr;
    auto answer = [guard, watched, done = std::move(done)](bool ok) {
        if (!watched || guard)
            done(ok);
    };
    if (!isValidPin(pin)) {
        // The refusal is deferred so done never runs before setPin returns, as with the derived
        // path.
        QTimer::singleShot(0, this, [answer] { answer(false); });
        return;
    }
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // The salt is filled as 32-bit words, so kSaltBytes must stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / sizeof(quint32));
    offThread<QString>(
        this, [pin, salt] { return derive(pin, salt); },
        [this, userId, businessId, salt, answer](
            const QString& hash) { answer(store(userId, businessId, salt, hash)); });
}

bool DevicePins::setPinNow(const QString& userId, const QString& businessId, const QString& pin)
{
    if (!isValidPin(pin))
        return false;
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / sizeof(quint32));
    // Blocks the caller for the whole derivation.
    return store(userId, businessId, salt, derive(pin, salt));
}

std::optional<PinCheck> DevicePins::precheck(const QString& userId, QString* saltHex) const
{
    // Without a database every person reads as having no PIN, so settle is only reached with a
    // database.
    if (!m_database)
        return outcome(PinCheck::Outcome::NoPin);
    try {
        const auto record = m_database->reader().get(Table::DevicePins, userId);
        if (!record)
            return outcome(PinCheck::Outcome::NoPin);
        const QJsonValue until = record->value("lockedUntil");
        const qint64 now = m_clock();
        // A lock whose time has passed does not block; the attempt goes on to derivation.
        if (until.isDouble() && qint64(until.toDouble()) > now)
            return outcome(PinCheck::Outcome::Locked, 0, secondsUntil(qint64(until.toDouble()), now));
        *saltHex = record->value("salt").toString();
        // Nothing returned means "derive", and the salt has been written to *saltHex.
        return std::nullopt;
    } catch (const std::exception& e) {
        qCWarning(lcPins) << "could not read a PIN:" << e.what();
        return outcome(PinCheck::Outcome::Failed);
    }
}

PinCheck DevicePins::settle(const QString& userId, const QString& saltHex, const QString& derived)
{
    try {
        // The record is read again inside the transaction because it may have changed during the
        // derivation.
        return m_database->transaction([&](LocalDatabase::Tx& tx) -> PinCheck {
            auto record = tx.get(Table::DevicePins, userId);
            if (!record)
                return outcome(PinCheck::Outcome::NoPin);
            const qint64 now = m_clock();
            const QJsonValue until = record->value("lockedUntil");
            // Another check may have locked the person while this one was deriving.
            if (until.isDouble() && qint64(until.toDouble()) > now)
                return outcome(PinCheck::Outcome::Locked, 0, secondsUntil(qint64(until.toDouble()), now));
            if (record->value("salt").toString() != saltHex) {
                // The PIN was replaced meanwhile: this attempt was against the old one.
                return outcome(PinCheck::Outcome::Wrong, kMaxAttempts - record->value("failedAttempts").toInt());
            }
            if (derived == record->value("pinHash").toString()) {
                record->insert("failedAttempts", 0);
                record->insert("lockedUntil", QJsonValue::Null);
                tx.put(Table::DevicePins, *record);
                return outcome(PinCheck::Outcome::Ok);
            }
            // The count runs on through a lock that has ended: until a correct PIN
            // resets it, each further wrong PIN locks again at once. A fresh count
            // after every lock would hand out five guesses every 30 s for ever.
            const int failed = record->value("failedAttempts").toInt() + 1;
            record->insert("failedAttempts", failed);
            if (failed >= kMaxAttempts) {
                record->insert("lockedUntil", double(now + kLockMs));
                tx.put(Table::DevicePins, *record);
                return outcome(PinCheck::Outcome::Locked, 0, int(kLockMs / 1000));
            }
            // Clears any lock that has already run out.
            record->insert("lockedUntil", QJsonValue::Null);
            tx.put(Table::DevicePins, *record);
            return outcome(PinCheck::Outcome::Wrong, kMaxAttempts - failed);
        });
    } catch (const std::exception& e) {
        qCWarning(lcPins) << "could not check a PIN:" << e.what();
        return outcome(PinCheck::Outcome::Failed);
    }
}

void DevicePins::verify(const QString& userId, const QString& pin, QObject* context, std::function<void(PinCheck)> done)
{
    QPointer<QObject> guard(context);
    const bool watched = context != nullptr;
    auto answer = [guard, watched, done = std::move(done)](PinCheck check) {
        if (!watched || guard)
            done(check);
    };
    QString saltHex;
    if (auto early = precheck(userId, &saltHex)) {
        // Early answers are deferred like the derived ones.
        QTimer::singleShot(0, this, [answer, check = *early] { answer(check); });
        return;
    }
    // The hex salt is passed on so that settle can tell if the PIN was replaced meanwhile.
    const QByteArray salt = QByteArray::fromHex(saltHex.toLatin1());
    offThread<QString>(
        this, [pin, salt] { return derive(pin, salt); },
        [this, userId, saltHex, answer](const QString& derived) { answer(settle(userId, saltHex, derived)); });
}

PinCheck DevicePins::verifyNow(const QString& userId, const QString& pin)
{
    QString saltHex;
    if (auto early = precheck(userId, &saltHex))
        return *early;
    return settle(userId, saltHex, derive(pin, QByteArray::fromHex(saltHex.toLatin1())));
}

bool DevicePins::hasPin(const QString& userId) const
{
    if (!m_database)
        return false;
    try {
        // Only whether a record exists; a locked PIN still counts.
        return m_database->reader().get(Table::DevicePins, userId).has_value();
    } catch (const std::exception& e) {
        qCWarning(lcPins) << "could not read a PIN:" << e.what();
        return false;
    }
}

std::optional<qint64> DevicePins::lockedUntil(const QString& userId) const
{
    if (!m_database)
        return std::nullopt;
    try {
        const auto record = m_database->reader().get(Table::DevicePins, userId);
        if (!record)
            return std::nullopt;
        const QJsonValue until = record->value("lockedUntil");
        // A lock in the past gives nothing, as if there were none.
        if (until.isDouble() && qint64(until.toDouble()) > m_clock())
            return qint64(until.toDouble());
    } catch (const std::exception& e) {
        qCWarning(lcPins) << "could not read a PIN:" << e.what();
    }
    return std::nullopt;
}

} // namespace vq
