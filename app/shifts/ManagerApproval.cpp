/*
 * Decides which signed-in users on this device may approve an action, and turns a typed PIN into
 * an Approver. The free function candidates filters and sorts the device's sessions, and
 * ApprovalDesk runs it over its own DeviceSessions and DevicePins. approve checks the PIN's form
 * first, then has the PIN store verify it. For a signed approval it then fetches the user's
 * credential and derives the approval key on a worker thread through a QFutureWatcher. Every
 * answer passes through a wrapper that drops it once the caller's context object is destroyed, and
 * one desk is shared through setInstance and instance.
 */
#include "ManagerApproval.h"

#include "DeviceSessions.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vq::approval {

namespace {

    // Null until setInstance runs; instance returns whatever was last set and takes no ownership.
    ApprovalDesk* s_desk = nullptr;

} // namespace

May mayWithPermission(const QString& key)
{
    // The key is captured by value, so the test stays valid after the caller's string is gone.
    return [key](const access::Access& access) { return access::can(&access, key); };
}

May mayGiveDiscounts(const QStringList& percents)
{
    return [percents](const access::Access& access) {
        // An empty list lets every approver through, since all_of over no items is true. Each
        // percent is trimmed, and any value returned by checkDiscount counts as a refusal.
        return std::all_of(percents.cbegin(), percents.cend(),
            [&](const QString& percent) { return !access::checkDiscount(&access, percent.trimmed()).has_value(); });
    };
}

QList<Candidate> candidates(const QList<DeviceSession>& sessions, const std::function<bool(const QString&)>& hasPin,
    const QString& businessId, const QString& askingUserId, bool signedApproval, const May& may)
{
    QList<Candidate> out;
    for (const DeviceSession& session : sessions) {
        if (session.userId.isEmpty() || session.userId == askingUserId)
            continue;
        // An empty businessId rejects every session, even those whose own businessId is also
        // empty.
        if (session.user.value(u"businessId").toString() != businessId || businessId.isEmpty())
            continue;
        // A session without a pinCredential counts as not approving.
        const bool approves = session.pinCredential && session.pinCredential->approves;
        // Only a signed approval demands an approving credential; unsigned approvals accept users
        // without one.
        if (signedApproval && !approves)
            continue;
        if (!hasPin(session.userId))
            continue;
        const access::Access access = access::effectiveAccess(session.role(), session.access);
        // An empty May rejects everyone rather than allowing all.
        if (!may || !may(access))
            continue;
        Candidate c;
        c.userId = session.userId;
        c.name = session.name();
        c.label = c.name + QStringLiteral(" \u00B7 ") + access.roleName;
        // credentialId stays empty for a non-approving credential, even on unsigned approvals.
        if (approves)
            c.credentialId = session.pinCredential->id;
        out.append(c);
    }
    // stable_sort keeps names that differ only by case, such as "ama" and "Ama", in the order the
    // sessions gave them.
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

QString typePinText(const QString& name)
{
    return QStringLiteral("Type %1's 4-digit PIN").arg(name);
}

QString pinRefusal(const PinCheck& check, const QString& name)
{
    switch (check.outcome) {
    case PinCheck::Outcome::Ok:
        return {};
    case PinCheck::Outcome::Wrong:
        // With attemptsLeft 1 this reads "1 try left"; with 3 it reads "3 tries left".
        return QStringLiteral("That PIN is not right. %1 %2 left.")
            .arg(check.attemptsLeft)
            .arg(check.attemptsLeft == 1 ? QStringLiteral("try") : QStringLiteral("tries"));
    case PinCheck::Outcome::Locked:
        return QStringLiteral("Too many wrong PINs for %1. Try again in %2 seconds.").arg(name).arg(check.secondsToWait);
    case PinCheck::Outcome::NoPin:
        return QStringLiteral("%1 has no PIN on this device.").arg(name);
    // Failed, and any outcome not listed above, falls through to the generic sentence below.
    case PinCheck::Outcome::Failed:
        break;
    }
    return QStringLiteral("Could not check the PIN. Try again.");
}

ApprovalDesk::ApprovalDesk(DevicePins& pins, DeviceSessions& sessions, QObject* parent)
    : QObject(parent)
    , m_pins(pins)
    , m_sessions(sessions)
{
}

ApprovalDesk* ApprovalDesk::instance()
{
    return s_desk;
}

void ApprovalDesk::setInstance(ApprovalDesk* desk)
{
    s_desk = desk;
}

QList<Candidate> ApprovalDesk::candidates(
    const QString& businessId, const QString& askingUserId, bool signedApproval, const May& may) const
{
    // Reads the sessions again on every call, so the list follows whoever is signed in right now.
    return approval::candidates(
        m_sessions.all(), [this](const QString& userId) { return m_pins.hasPin(userId); }, businessId, askingUserId,
        signedApproval, may);
}

void ApprovalDesk::approve(const Candidate& candidate, const QString& pin, bool signedApproval, QObject* context,
    std::function<void(Answer)> done)
{
    // The QPointer turns null when context is destroyed, and the wrapper then swallows the answer.
    QPointer<QObject> guard(context);
    auto answer = [guard, done = std::move(done)](Answer a) {
        if (guard)
            done(std::move(a));
    };
    if (!DevicePins::isValidPin(pin)) {
        // Deferred with a zero timer, so done is never called before approve returns, even when
        // the PIN is malformed.
        QTimer::singleShot(0, this, [answer, name = candidate.name] { answer({ std::nullopt, typePinText(name) }); });
        return;
    }
    m_pins.verify(candidate.userId, pin, this, [this, candidate, pin, signedApproval, answer](PinCheck check) {
        if (check.outcome != PinCheck::Outcome::Ok) {
            // The third field sets clearPin, so the panel empties the typed PIN after every
            // refused check.
            answer({ std::nullopt, pinRefusal(check, candidate.name), true });
            return;
        }
        // The two trailing fields start empty; credentialId and key are filled only on the signed
        // path below.
        Approver approver { candidate.userId, candidate.name, std::nullopt, std::nullopt };
        // A local shop's approvals are never signed: no key is needed.
        if (!signedApproval) {
            answer({ approver, {} });
            return;
        }
        // The credential is fetched again here instead of relying on candidate.credentialId.
        m_sessions.credential(candidate.userId, this,
            [this, approver, pin, answer](std::optional<PinCredential> credential) mutable {
                // A credential whose secret is lost still approves; the approval goes unsigned.
                if (!credential || !credential->approves || credential->secret.isEmpty()) {
                    answer({ approver, {} });
                    return;
                }
                approver.credentialId = credential->id;
                // Parented to the desk, so it is destroyed with the desk if the derivation never
                // finishes; otherwise deleteLater frees it.
                auto* watcher = new QFutureWatcher<QString>(this);
                // Connected before setFuture, so the finished signal cannot be missed. deleteLater
                // only takes effect later, so result is still readable on the next line.
                connect(watcher, &QFutureWatcher<QString>::finished, this, [watcher, approver, answer]() mutable {
                    watcher->deleteLater();
                    approver.key = watcher->result();
                    answer({ approver, {} });
                });
                // The PIN and secret are copied into the worker lambda, which runs approvalKey on
                // Qt's global thread pool.
                watcher->setFuture(QtConcurrent::run([pin, secret = credential->secret] { return approvalKey(pin, secret); }));
            });
    });
}

} // namespace vq::approval
