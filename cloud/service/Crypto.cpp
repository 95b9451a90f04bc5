/*
 * Wraps libsodium for random tokens, SHA-256 digests, constant-time comparison, readable random
 * passwords and Argon2id hashing, calling initialise before use. PasswordHasher bounds concurrent
 * hashes with a shared gate. Constructing a Turn raises the running count, waiting first if the
 * gate is full. Destroying it lowers the count and wakes one waiter, so hash, verify and
 * spendVerifyTime hold a turn only while Argon2id runs.
 */
#include "Crypto.h"

#include <chrono>
#include <mutex>
#include <sodium.h>
#include <stdexcept>

namespace vq::cloud::crypto {

void initialise()
{
    static std::once_flag once;
    // If sodium_init fails, the exception escapes call_once and the flag stays unset, so a later
    // call tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium could not be initialised");
    });
}

QString randomToken(QStringView prefix)
{
    initialise();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // The encoded-length macro counts the terminating NUL, so 32 bytes give 43 characters plus the
    // terminator.
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    return prefix.toString() + QString::fromLatin1(text);
}

QString sha256Hex(const QString& text)
{
    initialise();
    const QByteArray utf8 = text.toUtf8();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(utf8.constData()), utf8.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return QString::fromLatin1(hex);
}

bool equalConstantTime(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Texts of different byte lengths return early, so timing reveals only whether the lengths
    // match, not where the contents differ.
    if (x.size() != y.size())
        return false;
    return sodium_memcmp(x.constData(), y.constData(), x.size()) == 0;
}

QString randomPassword(int length)
{
    initialise();
    static const char alphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    // sizeof counts the string's NUL, hence the minus one; randombytes_uniform picks an unbiased
    // index below size.
    const uint32_t size = sizeof alphabet - 1;
    QString out;
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[randombytes_uniform(size)]);
    return out;
}

PasswordHasher::Turn::Turn(const PasswordHasher& hasher)
    : m_hasher(hasher)
{
    Gate& gate = *hasher.m_gate;
    const HashLimits& limits = hasher.m_limits;
    std::unique_lock lock(gate.mutex);
    // A caller queues only when every turn is taken. Finding the waiter cap reached, or still no
    // free turn after waitMs, throws HasherBusy; the waiting count is undone before the timeout
    // throw.
    if (gate.running >= limits.concurrent) {
        if (gate.waiting >= limits.waiters)
            throw HasherBusy();
        ++gate.waiting;
        const bool got = gate.freed.wait_for(
            lock, std::chrono::milliseconds(limits.waitMs), [&] { return gate.running < limits.concurrent; });
        --gate.waiting;
        if (!got)
            throw HasherBusy();
    }
    ++gate.running;
}

PasswordHasher::Turn::~Turn()
{
    Gate& gate = *m_hasher.m_gate;
    {
        std::lock_guard lock(gate.mutex);
        --gate.running;
    }
    gate.freed.notify_one();
}

PasswordHasher::PasswordHasher(PasswordCost cost, HashLimits limits)
    : m_cost(cost)
    , m_limits(limits)
    , m_gate(std::make_unique<Gate>())
{
    initialise();
    // Costs below libsodium's minimums are raised and concurrency is kept at least 1, so a zero
    // from the settings cannot refuse every caller.
    m_cost.opsLimit = std::max<unsigned long long>(m_cost.opsLimit, crypto_pwhash_OPSLIMIT_MIN);
    m_cost.memLimitBytes = std::max<std::size_t>(m_cost.memLimitBytes, crypto_pwhash_MEMLIMIT_MIN);
    m_limits.concurrent = std::max(1, m_limits.concurrent);
    m_limits.waiters = std::max(0, m_limits.waiters);
    // The decoy is the hash of a fresh random token, made outside the gate while the hasher is
    // built.
    m_decoy = hashUngated(randomToken(u"decoy-"));
}

int PasswordHasher::running() const
{
    std::lock_guard lock(m_gate->mutex);
    return m_gate->running;
}

QString PasswordHasher::hash(const QString& secret) const
{
    Turn turn(*this);
    return hashUngated(secret);
}

bool PasswordHasher::verify(const QString& storedHash, const QString& secret) const
{
    Turn turn(*this);
    return verifyUngated(storedHash, secret);
}

QString PasswordHasher::hashUngated(const QString& secret) const
{
    const QByteArray utf8 = secret.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, utf8.constData(), utf8.size(), m_cost.opsLimit, m_cost.memLimitBytes, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("hashing a password ran out of memory");
    return QString::fromLatin1(out);
}

bool PasswordHasher::verifyUngated(const QString& storedHash, const QString& secret) const
{
    const QByteArray stored = storedHash.toLatin1();
    // crypto_pwhash_str_verify reads a NUL-terminated string, so hashes too long to fit with a
    // terminator are rejected and shorter ones are copied into a zeroed buffer.
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    char buffer[crypto_pwhash_STRBYTES] = {};
    memcpy(buffer, stored.constData(), stored.size());
    const QByteArray utf8 = secret.toUtf8();
    return crypto_pwhash_str_verify(buffer, utf8.constData(), utf8.size()) == 0;
}

bool PasswordHasher::needsRehash(const QString& storedHash) const
{
    const QByteArray stored = storedHash.toLatin1();
    // A stored hash this long cannot be a crypto_pwhash string, so it is reported as needing a new
    // hash.
    if (stored.size() >= crypto_pwhash_STRBYTES)
        return true;
    char buffer[crypto_pwhash_STRBYTES] = {};
    memcpy(buffer, stored.constData(), stored.size());
    return crypto_pwhash_str_needs_rehash(buffer, m_cost.opsLimit, m_cost.memLimitBytes) != 0;
}

void PasswordHasher::spendVerifyTime(const QString& secret) const
{
    Turn turn(*this);
    (void)verifyUngated(m_decoy, secret);
}

} // namespace vq::cloud::crypto
