/*
 * Builds and checks manager approvals. approvalKey stretches a PIN with PBKDF2 into 32 bytes,
 * answered as 64 hex characters, under a purpose prefix plus the credential's secret. signature is
 * HMAC-SHA-256 under that key over the action, entity and asker joined by colons. approvalProof
 * signs only when the approver holds both a key and a credential, and checkSignature recomputes
 * with the held key and compares. writeTo and readFrom carry a proof through a pushed JSON
 * payload.
 */
#include "Approval.h"

#include "KeyDerivation.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace vq::approval {

namespace {

    // Names the purpose so an approval key never equals any other key made from the
    // same PIN. The service derives with the same prefix; changing it voids every key.
    constexpr QStringView kSaltPrefix = u"vendorquill.manager-approval.v1:";

    bool isLowerHex64(const QString& text)
    {
        if (text.size() != 64)
            return false;
        for (QChar c : text)
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
                return false;
        return true;
    }

    // Compares in time independent of where the texts differ.
    bool sameText(const QString& a, const QString& b)
    {
        if (a.size() != b.size())
            return false;
        // Every code unit's difference is ORed in, so the loop always runs the full length
        // whatever position differs first.
        char16_t diff = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            diff |= char16_t(a.at(i).unicode() ^ b.at(i).unicode());
        return diff == 0;
    }

} // namespace

void ApprovalProof::writeTo(QJsonObject& payload) const
{
    payload.insert(QStringLiteral("approvedById"), approvedById);
    // Both fields or neither: a proof with only one of them writes approvedById alone.
    if (credentialId && signature) {
        payload.insert(QStringLiteral("approvalCredentialId"), *credentialId);
        payload.insert(QStringLiteral("approvalSignature"), *signature);
    }
}

std::optional<ApprovalProof> ApprovalProof::readFrom(const QJsonObject& payload, const QString& askedById)
{
    const QString approvedBy = payload.value(u"approvedById").toString();
    if (approvedBy.isEmpty())
        return std::nullopt;
    ApprovalProof proof;
    proof.approvedById = approvedBy;
    proof.askedById = askedById;
    const QJsonValue credential = payload.value(u"approvalCredentialId");
    const QJsonValue signature = payload.value(u"approvalSignature");
    // The two fields are read independently. An empty string counts as absent, which makes
    // checkSignature answer Missing.
    if (credential.isString() && !credential.toString().isEmpty())
        proof.credentialId = credential.toString();
    if (signature.isString() && !signature.toString().isEmpty())
        proof.signature = signature.toString();
    return proof;
}

QString approvalKey(const QString& pin, const QString& secret)
{
    const QByteArray salt = (kSaltPrefix.toString() + secret).toUtf8();
    return QString::fromLatin1(crypto::pbkdf2Sha256(pin.toUtf8(), salt, kKeyIterations, 32).toHex());
}

QString signature(const QString& keyHex, QStringView action, QStringView entityId, QStringView askedById)
{
    const QByteArray key = QByteArray::fromHex(keyHex.toLatin1());
    // For the action "sale.voided", the entity "s1" and the asker "u2", the signed text is
    // "sale.voided:s1:u2".
    const QByteArray message = (action.toString() + u':' + entityId.toString() + u':' + askedById.toString()).toUtf8();
    return QString::fromLatin1(QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toHex());
}

ApprovalProof approvalProof(const Approver& approver, QStringView action, QStringView entityId, QStringView askedById)
{
    ApprovalProof proof;
    proof.approvedById = approver.userId;
    proof.askedById = askedById.toString();
    if (approver.key && approver.credentialId) {
        proof.credentialId = approver.credentialId;
        proof.signature = signature(*approver.key, action, entityId, askedById);
    }
    return proof;
}

SignatureCheck checkSignature(
    const ApprovalProof& proof, const std::optional<QString>& keyHex, QStringView action, QStringView entityId)
{
    if (!proof.signature || !proof.credentialId || !keyHex)
        return SignatureCheck::Missing;
    // A wrong length or upper-case hex answers Invalid, not Missing. Checking the key also means
    // fromHex decodes it to exactly 32 bytes.
    if (!isLowerHex64(*proof.signature) || !isLowerHex64(*keyHex))
        return SignatureCheck::Invalid;
    // The proof's own askedById goes into the recomputed text, so a signature made for one asker
    // fails for another. The credential id is required but never signed.
    return sameText(*proof.signature, signature(*keyHex, action, entityId, proof.askedById)) ? SignatureCheck::Valid
                                                                                              : SignatureCheck::Invalid;
}

} // namespace vq::approval
