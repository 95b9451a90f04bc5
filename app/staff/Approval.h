#pragma once

// A manager's approval as it travels: who approved, for whom, and the signature the
// cloud service can check. No GUI: the till, the return and void panels and the
// service all link it, so the device and the service sign and check the same text.

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace vq::approval {

// The actions a manager approves; each names its entity in the signed text.
inline const QString kSaleDiscounted = QStringLiteral("sale.discounted"); // the new sale's id
inline const QString kSaleVoided = QStringLiteral("sale.voided"); // the voided sale's id
inline const QString kSaleReturned = QStringLiteral("sale.returned"); // the id of the sale the items came from

inline constexpr int kKeyIterations = 100000;

// Who approved, as the approval panel hands it over.
struct Approver {
    QString userId;
    QString name;
    std::optional<QString> credentialId; // the approver's approving PIN credential
    std::optional<QString> key; // the approval key, 64 lower-case hex characters
    bool operator==(const Approver&) const = default;
};

// What an approved action carries to the service.
struct ApprovalProof {
    QString approvedById;
    QString askedById;
    std::optional<QString> credentialId;
    std::optional<QString> signature; // 64 lower-case hex characters

    // Adds `approvedById` and, when signed, `approvalCredentialId` and
    // `approvalSignature` to a pushed payload. Who asked is the record's own actor.
    void writeTo(QJsonObject& payload) const;
    // The proof a pushed payload names; nothing without `approvedById`.
    static std::optional<ApprovalProof> readFrom(const QJsonObject& payload, const QString& askedById);
};

// The approval key of a PIN under a credential's secret, as lower-case hex.
QString approvalKey(const QString& pin, const QString& secret);

// HMAC-SHA-256 under the key over "action:entityId:askedById", as lower-case hex.
QString signature(const QString& keyHex, QStringView action, QStringView entityId, QStringView askedById);

// The proof of an approval: signed when the approver has a key and a credential.
ApprovalProof approvalProof(const Approver& approver, QStringView action, QStringView entityId, QStringView askedById);

enum class SignatureCheck {
    Valid,
    Missing, // no signature, or no key held for its credential
    Invalid, // signed, but not by that key for this action, entity and asker
};
// `keyHex`: the key held for the proof's credential, or nothing when none is held.
SignatureCheck checkSignature(const ApprovalProof& proof, const std::optional<QString>& keyHex, QStringView action,
    QStringView entityId);

} // namespace vq::approval

// Screens hand an approver from the approval panel to the screen that asked.
Q_DECLARE_METATYPE(vq::approval::Approver)
