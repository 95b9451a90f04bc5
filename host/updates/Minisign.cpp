/*
 * Parses minisign public keys and signature files and verifies a downloaded file against them with
 * libsodium's Ed25519. Key text and signature text are both split into lines, with CRs and
 * trailing blank lines dropped, and their Base64 records are decoded into fixed-size fields.
 * FileHasher builds the BLAKE2b-512 hash piece by piece while the caller feeds it data.
 * verifyMinisign first compares the key ids. It then checks the file signature, over that hash or
 * over the mapped file, and finally the global signature over the file signature plus the trusted
 * comment.
 */
#include "Minisign.h"

#include <QFile>
#include <QList>

#include <cstring>

namespace vq::host {

namespace {

bool sodiumReady()
{
    // The static is set on the first call only, so libsodium is initialised once; sodium_init
    // returns 1 when already initialised and -1 on failure, so only a negative result marks it
    // unusable.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray decodeBase64(const QByteArray& text, bool* ok)
{
    // Surrounding whitespace is trimmed first; any other invalid character makes the decode fail
    // and sets *ok to false.
    const auto result = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(result);
    return result.decoded;
}

QList<QByteArray> lines(const QByteArray& text)
{
    QList<QByteArray> found;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        found.append(line);
    }
    // Dropping trailing blank lines lets the exact line counts below hold: "a\r\nb\n" splits into
    // "a\r", "b", "", and ends as the two lines "a" and "b".
    while (!found.isEmpty() && found.last().isEmpty())
        found.removeLast();
    return found;
}

} // namespace

std::optional<MinisignKey> MinisignKey::fromConfig(const QByteArray& base64File, QString* error)
{
    bool ok = false;
    const QByteArray file = decodeBase64(base64File, &ok);
    if (!ok || file.isEmpty()) {
        *error = QStringLiteral("The update key of this program is not valid Base64");
        return std::nullopt;
    }
    return fromKeyFile(file, error);
}

std::optional<MinisignKey> MinisignKey::fromKeyFile(const QByteArray& text, QString* error)
{
    const QList<QByteArray> all = lines(text);
    QByteArray keyLine;
    // Two lines need the untrusted comment first; any other shape leaves keyLine empty, which
    // fails the size check below.
    if (all.size() == 2 && all[0].startsWith("untrusted comment:"))
        keyLine = all[1];
    else if (all.size() == 1)
        keyLine = all[0];
    bool ok = false;
    const QByteArray raw = decodeBase64(keyLine, &ok);
    // The decoded record is 2 algorithm bytes, 8 key id bytes and 32 key bytes, 42 in all, and
    // keys must use the "Ed" algorithm.
    if (!ok || raw.size() != 42 || !raw.startsWith("Ed")) {
        *error = QStringLiteral("The update key of this program is not a minisign public key");
        return std::nullopt;
    }
    MinisignKey key;
    std::memcpy(key.keyId.data(), raw.constData() + 2, 8);
    std::memcpy(key.key.data(), raw.constData() + 10, 32);
    return key;
}

QString MinisignKey::keyIdText() const
{
    QString text;
    // Walking the id backwards prints its last byte first: bytes 01 02 03 04 05 06 07 08 print as
    // 0807060504030201.
    for (auto it = keyId.rbegin(); it != keyId.rend(); ++it)
        text += QStringLiteral("%1").arg(*it, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

std::optional<MinisignSignature> MinisignSignature::parse(const QByteArray& text, QString* error)
{
    const QList<QByteArray> all = lines(text);
    static const QByteArray trustedPrefix("trusted comment: ");
    // Exactly four lines are accepted: the untrusted comment, the signature record, the trusted
    // comment and the global signature.
    if (all.size() != 4 || !all[0].startsWith("untrusted comment:") || !all[2].startsWith(trustedPrefix)) {
        *error = QStringLiteral("The update's signature is not a minisign signature");
        return std::nullopt;
    }
    bool ok = false;
    const QByteArray raw = decodeBase64(all[1], &ok);
    bool globalOk = false;
    const QByteArray global = decodeBase64(all[3], &globalOk);
    // The signature record is 2 algorithm bytes, 8 key id bytes and a 64-byte signature, 74 in
    // all; the global signature is a bare 64 bytes.
    if (!ok || !globalOk || raw.size() != 74 || global.size() != 64) {
        *error = QStringLiteral("The update's signature is not a minisign signature");
        return std::nullopt;
    }
    MinisignSignature signature;
    // "ED" marks a signature over the file's BLAKE2b-512 hash, and "Ed" marks one over the file's
    // own bytes.
    if (raw.startsWith("ED")) {
        signature.prehashed = true;
    } else if (raw.startsWith("Ed")) {
        signature.prehashed = false;
    } else {
        *error = QStringLiteral("The update's signature uses an algorithm this program does not know");
        return std::nullopt;
    }
    std::memcpy(signature.keyId.data(), raw.constData() + 2, 8);
    std::memcpy(signature.signature.data(), raw.constData() + 10, 64);
    // Only the text after the prefix is kept, because that is exactly what the global signature
    // covers.
    signature.trustedComment = all[2].mid(trustedPrefix.size());
    std::memcpy(signature.globalSignature.data(), global.constData(), 64);
    return signature;
}

FileHasher::FileHasher()
{
    sodiumReady();
    // With no key and a 64-byte output this is the unkeyed BLAKE2b-512 the prehashed form signs;
    // sodiumReady runs first so libsodium is initialised before use.
    crypto_generichash_init(&m_state, nullptr, 0, 64);
}

void FileHasher::add(const char* data, qsizetype size)
{
    crypto_generichash_update(&m_state, reinterpret_cast<const unsigned char*>(data), static_cast<unsigned long long>(size));
}

std::array<unsigned char, 64> FileHasher::finish()
{
    std::array<unsigned char, 64> hash {};
    // Call this once, after the last add; the state is not reset for further use.
    crypto_generichash_final(&m_state, hash.data(), hash.size());
    return hash;
}

std::optional<QString> verifyMinisign(const MinisignKey& key, const MinisignSignature& signature,
    const std::array<unsigned char, 64>& fileHash, QFile& file)
{
    if (!sodiumReady())
        return QStringLiteral("The signature check could not start");
    // A different key id fails before any signature check; a temporary key holding only the
    // signature's id lets keyIdText print it in the message.
    if (signature.keyId != key.keyId)
        return QStringLiteral("The update was signed with another key (key id %1, expected %2)")
            .arg(MinisignKey { signature.keyId, {} }.keyIdText(), key.keyIdText());

    bool fileVerified = false;
    if (signature.prehashed) {
        // In the prehashed form the 64-byte hash gathered during the download is the signed
        // message, so the file is not read again.
        fileVerified = crypto_sign_verify_detached(signature.signature.data(), fileHash.data(), fileHash.size(), key.key.data()) == 0;
    } else {
        const qint64 size = file.size();
        // An empty file is verified as an empty message without mapping it.
        if (size == 0) {
            fileVerified = crypto_sign_verify_detached(signature.signature.data(), nullptr, 0, key.key.data()) == 0;
        } else {
            // Mapping lets the whole file be verified without copying it into memory; it is
            // unmapped right after the check.
            uchar* mapped = file.map(0, size);
            if (!mapped)
                return QStringLiteral("The downloaded update could not be read to check its signature");
            fileVerified = crypto_sign_verify_detached(signature.signature.data(), mapped,
                               static_cast<unsigned long long>(size), key.key.data()) == 0;
            file.unmap(mapped);
        }
    }
    if (!fileVerified)
        return QStringLiteral("The update's signature does not match the downloaded file");

    // The trusted comment is signed together with the file's signature.
    QByteArray global(reinterpret_cast<const char*>(signature.signature.data()), 64);
    // The global message is the 64 file-signature bytes followed directly by the trusted comment,
    // with no separator.
    global += signature.trustedComment;
    if (crypto_sign_verify_detached(signature.globalSignature.data(), reinterpret_cast<const unsigned char*>(global.constData()),
            static_cast<unsigned long long>(global.size()), key.key.data()) != 0)
        return QStringLiteral("The update's trusted comment does not match its signature");
    return std::nullopt;
}

} // namespace vq::host
