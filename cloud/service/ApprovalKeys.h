#pragma once

// The approval keys the service holds to check managers' approval signatures. A key is
// derived when a PIN credential is registered (the only moment the service has both the
// PIN and the credential's secret), kept encrypted under the service's approval secret
// with the credential id bound in, never logged, and gone with the credential.

#include "service/Config.h"
#include "storage/Sql.h"

#include <QString>
#include <optional>

namespace vq::cloud::approvalkeys {

inline constexpr int kSecretBytes = 32;

// The sealed key for the credential's row; nothing when the service keeps no approval
// secret (signatures then count as missing).
std::optional<QString> seal(const ServiceConfig& config, const QString& credentialId, const QString& keyHex);
// The key back; nothing when the text was not sealed for this credential under this secret.
std::optional<QString> open(const ServiceConfig& config, const QString& credentialId, const QString& sealed);

// The key held for the user's live credential, or nothing.
std::optional<QString> keyFor(
    sql::Connection& c, const ServiceConfig& config, const QString& credentialId, const QString& userId);

} // namespace vq::cloud::approvalkeys
