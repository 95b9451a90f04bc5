#pragma once

// Checking a release against the publisher's minisign key (Ed25519, through libsodium).
//
// A signature file holds two signatures: one over the file, made either over the file's
// BLAKE2b-512 hash (the "ED" form minisign makes today) or over the file itself (the
// older "Ed" form), and a global one over that signature and the trusted comment, so
// that the comment cannot be changed either. Both must verify, with the key id of the
// signature the same as the key's. The file's hash is worked out while the file is
// downloaded, so a large installer is read once and never held in memory.

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

#include <sodium.h>

class QFile;

namespace vq::host {

struct MinisignKey {
    std::array<unsigned char, 8> keyId {};
    std::array<unsigned char, 32> key {};

    // The key as the program is configured with it: the Base64 text of the whole public
    // key file (its comment line, then the key line). Nothing, with *error, otherwise.
    static std::optional<MinisignKey> fromConfig(const QByteArray& base64File, QString* error);
    // The public key file's text, or just its key line.
    static std::optional<MinisignKey> fromKeyFile(const QByteArray& text, QString* error);
    QString keyIdText() const; // as minisign prints it: upper-case hex, most significant first
};

struct MinisignSignature {
    bool prehashed = true;
    std::array<unsigned char, 8> keyId {};
    std::array<unsigned char, 64> signature {};
    QByteArray trustedComment;
    std::array<unsigned char, 64> globalSignature {};

    // The signature file's text. Nothing, with *error, when it is not one.
    static std::optional<MinisignSignature> parse(const QByteArray& text, QString* error);
};

// BLAKE2b-512 over data given piece by piece, as minisign prehashes a file.
class FileHasher {
public:
    FileHasher();
    void add(const char* data, qsizetype size);
    std::array<unsigned char, 64> finish();

private:
    crypto_generichash_state m_state;
};

// Nothing when the file is the one the key's owner signed; otherwise why not, in a
// sentence. `file` is read only for the older form, which signs the whole file: it is
// mapped, not read into memory.
std::optional<QString> verifyMinisign(const MinisignKey& key, const MinisignSignature& signature,
    const std::array<unsigned char, 64>& fileHash, QFile& file);

} // namespace vq::host
