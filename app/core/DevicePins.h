#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace vq {

class LocalDatabase;

// The answer of a PIN check on the device.
struct PinCheck {
    enum class Outcome {
        Ok,
        Wrong, // attemptsLeft more tries before the lock
        Locked, // secondsToWait until the next try
        NoPin, // the person has no PIN on this device
        Failed, // the device database could not be read or written
    };
    Outcome outcome = Outcome::Failed;
    int attemptsLeft = 0;
    int secondsToWait = 0;
};

// Four-digit PINs kept on the device (table `devicePins`): only a salted PBKDF2
// hash of each PIN is stored. Five wrong PINs in a row lock the person for 30 s;
// after that, every wrong PIN locks again until a correct one.
//
// The key derivation takes far longer than a frame, so setPin and verify derive on
// a worker thread and answer on the calling thread; the database is only touched
// on the thread that owns it.
class DevicePins : public QObject {
    Q_OBJECT
public:
    static constexpr int kIterations = 100000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kHashBytes = 32;
    static constexpr int kMaxAttempts = 5;
    static constexpr qint64 kLockMs = 30000;

    using Clock = std::function<qint64()>; // milliseconds since the epoch

    // `database` may be null (it could not be opened): every PIN is then unknown.
    explicit DevicePins(LocalDatabase* database, Clock clock = {}, QObject* parent = nullptr);

    // PBKDF2-HMAC-SHA-256 over the PIN's UTF-8 bytes, as 64 lower-case hex digits.
    static QString derive(const QString& pin, const QByteArray& salt, int iterations = kIterations);
    // Exactly four ASCII digits.
    static bool isValidPin(const QString& pin);

    // Stores a new PIN for the person, replacing any earlier one. done(false) when it
    // could not be stored.
    void setPin(const QString& userId, const QString& businessId, const QString& pin, QObject* context,
        std::function<void(bool)> done);
    void verify(const QString& userId, const QString& pin, QObject* context, std::function<void(PinCheck)> done);

    bool hasPin(const QString& userId) const;
    // When the person's lock ends, while it lasts.
    std::optional<qint64> lockedUntil(const QString& userId) const;
    qint64 now() const { return m_clock(); }
    // Tests move time on by hand.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The same operations on the calling thread, for tools and measurements.
    bool setPinNow(const QString& userId, const QString& businessId, const QString& pin);
    PinCheck verifyNow(const QString& userId, const QString& pin);

private:
    bool store(const QString& userId, const QString& businessId, const QByteArray& salt, const QString& hash);
    // Counts the attempt whose derivation gave `derived` from the record's `saltHex`.
    PinCheck settle(const QString& userId, const QString& saltHex, const QString& derived);
    std::optional<PinCheck> precheck(const QString& userId, QString* saltHex) const;

    LocalDatabase* m_database;
    Clock m_clock;
};

} // namespace vq
