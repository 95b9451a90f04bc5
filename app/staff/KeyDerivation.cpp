/*
 * Derives key bytes with OpenSSL's PBKDF2-HMAC-SHA-256 into a buffer of the requested size.
 */
#include "KeyDerivation.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vq::crypto {

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
        reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations, EVP_sha256(), bytes,
        reinterpret_cast<unsigned char*>(out.data()));
    // The library answers 1 on success. Any other value leaves the buffer unusable, so it becomes
    // an exception.
    if (ok != 1)
        throw std::runtime_error("PBKDF2 failed in the crypto library");
    return out;
}

} // namespace vq::crypto
