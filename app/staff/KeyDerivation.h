#pragma once

// PBKDF2-HMAC-SHA-256, the one key derivation of the program and the service: device
// PINs, approval keys on the device and the same keys on the service. OpenSSL's is
// about six times faster than Qt's digestor on a counter computer, which keeps
// "Checking…" short when an approval runs two derivations.

#include <QByteArray>

namespace vq::crypto {

// `bytes` bytes derived from `password` and `salt`. Throws std::runtime_error only when
// the crypto library itself fails, which a correct build never does.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int bytes);

} // namespace vq::crypto
