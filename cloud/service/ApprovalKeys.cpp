#include "ApprovalKeys.h"

#include "service/Crypto.h"

#include <sodium.h>

namespace vq::cloud::approvalkeys {

namespace {

    const QString kVersion = QStringLiteral("v1.");

} // namespace

std::optional<QString> seal(const ServiceConfig& config, const QString& credentialId, const QString& keyHex)
{
    if (config.approvalSecret.size() != kSecretBytes)
        return std::nullopt;
    crypto::initialise();
    const QByteArray plain = keyHex.toLatin1();
    const QByteArray bound = credentialId.toUtf8();
    QByteArray out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES,
        Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
        reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
        reinterpret_cast<const unsigned char*>(bound.constData()), bound.size(), nullptr, nonce,
        reinterpret_cast<const unsigned char*>(config.approvalSecret.constData()));
    return kVersion + QString::fromLatin1(out.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> open(const ServiceConfig& config, const QString& credentialId, const QString& sealed)
{
    if (config.approvalSecret.size() != kSecretBytes || !sealed.startsWith(kVersion))
        return std::nullopt;
    crypto::initialise();
    const QByteArray box = QByteArray::fromBase64(
        sealed.mid(kVersion.size()).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const qsizetype overhead = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (box.size() <= overhead)
        return std::nullopt;
    const QByteArray bound = credentialId.toUtf8();
    QByteArray plain(box.size() - overhead, Qt::Uninitialized);
    unsigned long long read = 0;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &read, nullptr,
            nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            box.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            reinterpret_cast<const unsigned char*>(bound.constData()), bound.size(), nonce,
            reinterpret_cast<const unsigned char*>(config.approvalSecret.constData()))
        != 0)
        return std::nullopt;
    return QString::fromLatin1(plain.left(qsizetype(read)));
}

std::optional<QString> keyFor(
    sql::Connection& c, const ServiceConfig& config, const QString& credentialId, const QString& userId)
{
    if (credentialId.isEmpty() || userId.isEmpty())
        return std::nullopt;
    const auto rows = c.exec(QStringLiteral("SELECT approval_key FROM pin_credentials WHERE id = ? AND user_id = ? AND "
                                            "revoked_at IS NULL"),
        { credentialId, userId });
    if (rows.empty() || rows.first().isNull(u"approval_key"))
        return std::nullopt;
    return open(config, credentialId, rows.first().text(u"approval_key"));
}

} // namespace vq::cloud::approvalkeys
