#pragma once

#include <QByteArray>
#include <QString>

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

// Hashes passwords and PINs with Argon2id (libsodium's crypto_pwhash_str).
class PasswordHasher {
public:
    explicit PasswordHasher(PasswordCost cost);
    PasswordCost cost() const { return m_cost; }
    QString hash(const QString& secret) const;
    bool verify(const QString& storedHash, const QString& secret) const;
    // True when the stored hash was made with other limits than the current ones.
    bool needsRehash(const QString& storedHash) const;
    // Spends the time of one verification, so that an unknown account answers as
    // slowly as a known one with a wrong password.
    void spendVerifyTime(const QString& secret) const;

private:
    PasswordCost m_cost;
    QString m_decoy;
};

} // namespace vq::cloud::crypto
