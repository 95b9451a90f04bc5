#pragma once

// Manager approval on the same device: who may approve, the test of their PIN against
// the device's PIN store (with its lock-out), and the approver handed back with the key
// that signs the approval for the cloud service. No screen code, so a test can walk
// every answer of the panel.

#include "Access.h"
#include "Approval.h"
#include "DevicePins.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vq {
class DeviceSessions;
struct DeviceSession;
} // namespace vq

namespace vq::approval {

inline const QString kLookingText = QStringLiteral("Looking for someone who can approve\u2026");
inline const QString kNobodyText = QStringLiteral(
    "Nobody on this device can approve this. Someone whose role allows it needs to sign in on this device and set "
    "their PIN while online.");
inline const QString kPickSomeoneText = QStringLiteral("Pick someone\u2026");
inline const QString kPickWhoText = QStringLiteral("Pick who is approving");

// May this approver allow the action? Asked of the approver's access record.
using May = std::function<bool(const access::Access&)>;
// Voids and returns: the approver's role has the permission.
May mayWithPermission(const QString& key);
// Discounts: every one of the cart's discount percents would be allowed for the approver.
May mayGiveDiscounts(const QStringList& percents);

struct Candidate {
    QString userId;
    QString name;
    QString label; // "Ama · Manager"
    std::optional<QString> credentialId; // only when it approves
    bool operator==(const Candidate&) const = default;
};

// The people on this device who may approve: of the business, not the asker, with a PIN
// here, with an approving credential when the approval is signed, and allowed by `may`;
// sorted by name.
QList<Candidate> candidates(const QList<DeviceSession>& sessions, const std::function<bool(const QString&)>& hasPin,
    const QString& businessId, const QString& askingUserId, bool signedApproval, const May& may);

// "Type Ama's 4-digit PIN"
QString typePinText(const QString& name);
// The sentence for a PIN test that did not approve.
QString pinRefusal(const PinCheck& check, const QString& name);

// Tests an approver's PIN and makes the approver. The approval key takes a second
// derivation, which runs off the GUI thread like the PIN test itself.
class ApprovalDesk : public QObject {
    Q_OBJECT
public:
    ApprovalDesk(DevicePins& pins, DeviceSessions& sessions, QObject* parent = nullptr);

    // The program's desk, for screen models QML creates.
    static ApprovalDesk* instance();
    static void setInstance(ApprovalDesk* desk);

    QList<Candidate> candidates(
        const QString& businessId, const QString& askingUserId, bool signedApproval, const May& may) const;

    struct Answer {
        std::optional<Approver> approver;
        QString refusal; // when not approved
        bool clearPin = false;
    };
    // Answers on the calling thread, never before returning; nothing when `context` is gone.
    void approve(const Candidate& candidate, const QString& pin, bool signedApproval, QObject* context,
        std::function<void(Answer)> done);

private:
    DevicePins& m_pins;
    DeviceSessions& m_sessions;
};

} // namespace vq::approval
