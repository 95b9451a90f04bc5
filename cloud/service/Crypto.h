#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace vq::cloud::crypto {

// libsodium must be initialised once before any other call; every helper here does it.
void initialise();

// `prefix` followed by 32 random bytes in URL-safe base64 without padding.
QString randomToken(QStringView prefix);
// Lower-case hex SHA-256 of the UTF-8 text: how tokens and secrets are stored.
QString sha256Hex(const QString& text);
// Compares two texts in time independent of where they differ.
bool equalConstantTime(const QString& a, const QString& b);
// A random password of `length` characters people can read back without confusing
// letters and digits.
QString randomPassword(int length = 12);

// Argon2id cost. The defaults are libsodium's interactive limits; tests lower them.
struct PasswordCost {
    unsigned long long opsLimit = 2;
    std::size_t memLimitBytes = 64u * 1024u * 1024u;
};

// How many hashes may run at once and how long a caller may wait for a turn. Each hash
// holds PasswordCost::memLimitBytes for its whole run, so this bounds the memory a flood
// of sign-ins can take.
struct HashLimits {
    int concurrent = 2;
    int waiters = 8;
    qint64 waitMs = 5 * 1000;
};

// Thrown when no turn to hash came within the wait, or too many callers already wait.
class HasherBusy : public std::runtime_error {
public:
    HasherBusy()
        : std::runtime_error("password hashing is saturated")
    {
    }
};

// Hashes passwords and PINs with Argon2id (libsodium's crypto_pwhash_str). Every hash
// and check takes a turn from a bounded gate; throws HasherBusy when none comes.
class PasswordHasher {
public:
    explicit PasswordHasher(PasswordCost cost, HashLimits limits = {});
    PasswordCost cost() const { return m_cost; }
    // A turn at the gate, for a caller that must know it may hash before doing other
    // work (sign-in takes its turn before counting the attempt). Throws HasherBusy.
    class Turn {
    public:
        explicit Turn(const PasswordHasher& hasher);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        const PasswordHasher& m_hasher;
    };

    QString hash(const QString& secret) const;
    bool verify(const QString& storedHash, const QString& secret) const;
    // The same, within a turn the caller already holds.
    QString hash(const QString& secret, const Turn&) const { return hashUngated(secret); }
    bool verify(const QString& storedHash, const QString& secret, const Turn&) const
    {
        return verifyUngated(storedHash, secret);
    }
    void spendVerifyTime(const QString& secret, const Turn&) const { (void)verifyUngated(m_decoy, secret); }
    // True when the stored hash was made with other limits than the current ones.
    bool needsRehash(const QString& storedHash) const;
    // Spends the time of one verification, so that an unknown account answers as
    // slowly as a known one with a wrong password.
    void spendVerifyTime(const QString& secret) const;

    // Hashes running now, for tests and the operator.
    int running() const;

private:
    bool verifyUngated(const QString& storedHash, const QString& secret) const;
    QString hashUngated(const QString& secret) const;

    PasswordCost m_cost;
    HashLimits m_limits;
    QString m_decoy;
    struct Gate {
        std::mutex mutex;
        std::condition_variable freed;
        int running = 0;
        int waiting = 0;
    };
    std::unique_ptr<Gate> m_gate;
};

} // namespace vq::cloud::crypto
