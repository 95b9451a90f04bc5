/*
 * Backs the approval panel. QML sets the inputs, and the model lists candidates from the
 * ApprovalDesk, tracks the chosen candidate and the typed PIN, and forwards Approve to the desk.
 * Each input setter bumps a generation counter and queues at most one zero-delay reload, so a
 * burst of property assignments leads to a single candidate query. loading starts true and stays
 * true until a reload lands. Outcomes come back through approved, pinCleared, or message with
 * changed.
 */
#include "ManagerApprovalModel.h"

#include <QLoggingCategory>
#include <QTimer>

namespace vq::approval {

Q_LOGGING_CATEGORY(lcApproval, "vq.approval")

ManagerApprovalModel::ManagerApprovalModel(QObject* parent)
    : ManagerApprovalModel(ApprovalDesk::instance(), parent)
{
}

// desk may be null: reload then finds nobody, and approve does nothing.
ManagerApprovalModel::ManagerApprovalModel(ApprovalDesk* desk, QObject* parent)
    : QObject(parent)
    , m_desk(desk)
{
    // Queued, so properties QML assigns right after construction are in place before the first
    // load.
    scheduleReload();
}

// Equal values return early, so re-assigning a binding triggers no reload. Otherwise it notifies
// and queues a reload.
#define VQ_SET_INPUT(member, value)                                                                                  \
    if (member == value)                                                                                               \
        return;                                                                                                        \
    member = value;                                                                                                    \
    emit inputsChanged();                                                                                              \
    scheduleReload();

void ManagerApprovalModel::setBusinessId(const QString& v) { VQ_SET_INPUT(m_businessId, v) }
void ManagerApprovalModel::setUserId(const QString& v) { VQ_SET_INPUT(m_userId, v) }
void ManagerApprovalModel::setSignedApproval(bool v) { VQ_SET_INPUT(m_signed, v) }
void ManagerApprovalModel::setPermission(const QString& v) { VQ_SET_INPUT(m_permission, v) }
void ManagerApprovalModel::setDiscountPercents(const QStringList& v) { VQ_SET_INPUT(m_percents, v) }

#undef VQ_SET_INPUT

// The heading plays no part in who may approve, so it is the one input that does not reload.
void ManagerApprovalModel::setHeading(const QString& v)
{
    if (m_heading == v)
        return;
    m_heading = v;
    emit inputsChanged();
}

void ManagerApprovalModel::scheduleReload()
{
    // Inputs arrive one by one as the panel is set up: load once they have all landed.
    ++m_generation;
    // loading is raised only once per burst, with a single changed emit.
    if (!m_loading) {
        m_loading = true;
        emit changed();
    }
    // At most one timer is pending at a time; later setters only bump the generation.
    if (m_reloadQueued)
        return;
    m_reloadQueued = true;
    QTimer::singleShot(0, this, [this] {
        // A direct reload() call in between clears the flag, which turns this timer into a no-op.
        if (m_reloadQueued)
            reload();
    });
}

void ManagerApprovalModel::reload()
{
    m_reloadQueued = false;
    const int generation = ++m_generation;
    QList<Candidate> found;
    if (m_desk) {
        // With an empty permission and no percents, every candidate that passes the desk's other
        // filters is kept.
        May may = [permission = m_permission, percents = mayGiveDiscounts(m_percents)](const access::Access& a) {
            return (permission.isEmpty() || access::can(&a, permission)) && percents(a);
        };
        try {
            found = m_desk->candidates(m_businessId, m_userId, m_signed, may);
        } catch (const std::exception& e) {
            qCWarning(lcApproval) << "could not list who may approve:" << e.what();
        }
    }
    // The generation captured above is compared again, so a result that m_generation has moved
    // past is dropped.
    if (generation != m_generation)
        return; // a later load replaced this one
    m_candidates = found;
    m_loading = false;
    // A choice that is no longer a candidate is dropped; the only candidate is chosen.
    if (m_chosen
        && std::none_of(found.cbegin(), found.cend(), [&](const Candidate& c) { return c.userId == *m_chosen; }))
        m_chosen.reset();
    // With exactly one candidate it is chosen, and choices then has no "Pick someone…" entry.
    if (found.size() == 1)
        m_chosen = found.first().userId;
    emit changed();
}

const Candidate* ManagerApprovalModel::chosen() const
{
    if (!m_chosen)
        return nullptr;
    for (const Candidate& c : m_candidates)
        if (c.userId == *m_chosen)
            return &c;
    return nullptr;
}

QStringList ManagerApprovalModel::choices() const
{
    QStringList out;
    // With several candidates, index 0 is the placeholder and real choices start at 1.
    if (m_candidates.size() > 1)
        out << kPickSomeoneText;
    for (const Candidate& c : m_candidates)
        out << c.label;
    return out;
}

int ManagerApprovalModel::choiceIndex() const
{
    // For example, with three candidates and the second chosen, this returns 2. With a single
    // candidate it returns 0.
    const int offset = m_candidates.size() > 1 ? 1 : 0;
    for (int i = 0; i < m_candidates.size(); ++i)
        if (m_chosen && m_candidates[i].userId == *m_chosen)
            return i + offset;
    // Candidates with no choice give 0, the placeholder; no candidates give -1.
    return m_candidates.isEmpty() ? -1 : 0;
}

void ManagerApprovalModel::setChoiceIndex(int index)
{
    const int offset = m_candidates.size() > 1 ? 1 : 0;
    // Picking the placeholder (index 0 among several) makes at -1, which clears the choice.
    const int at = index - offset;
    std::optional<QString> next;
    if (at >= 0 && at < m_candidates.size())
        next = m_candidates[at].userId;
    if (next == m_chosen)
        return;
    m_chosen = next;
    m_message.clear();
    emit changed();
}

void ManagerApprovalModel::setPin(const QString& pin)
{
    QString digits;
    // Keeps the first four ASCII digits only: "12a345" becomes "1234".
    for (QChar c : pin)
        if (c >= u'0' && c <= u'9' && digits.size() < 4)
            digits.append(c);
    if (digits == m_pin)
        return;
    m_pin = digits;
    emit changed();
}

QString ManagerApprovalModel::approveLabel() const
{
    return m_checking ? QStringLiteral("Checking\u2026") : QStringLiteral("Approve");
}

QString ManagerApprovalModel::statusText() const
{
    if (m_loading)
        return kLookingText;
    if (m_candidates.isEmpty())
        return kNobodyText;
    return {};
}

void ManagerApprovalModel::approve()
{
    // Presses are ignored while a check runs or while candidates are loading.
    if (m_checking || m_loading || !m_desk)
        return;
    const Candidate* candidate = chosen();
    if (!candidate) {
        m_message = kPickWhoText;
        emit changed();
        return;
    }
    if (!DevicePins::isValidPin(m_pin)) {
        m_message = typePinText(candidate->name);
        emit changed();
        return;
    }
    // Setting checking turns the button label into "Checking…" until the desk answers.
    m_checking = true;
    m_message.clear();
    emit changed();
    // Passing this as context means the answer is dropped if the model is destroyed first.
    m_desk->approve(*candidate, m_pin, m_signed, this, [this](ApprovalDesk::Answer answer) {
        m_checking = false;
        // The PIN is cleared before changed, so QML already reads it empty when pinCleared
        // follows.
        if (answer.clearPin)
            m_pin.clear();
        m_message = answer.refusal;
        emit changed();
        if (answer.clearPin)
            emit pinCleared();
        if (answer.approver) {
            // A success also clears the PIN, then hands the Approver to the asking screen wrapped
            // in a QVariant.
            m_pin.clear();
            emit changed();
            emit approved(QVariant::fromValue(*answer.approver));
        }
    });
}

void ManagerApprovalModel::cancel()
{
    // Leaves the choice and the candidates as they are, so reopening the panel needs no reload.
    m_pin.clear();
    m_message.clear();
    emit changed();
    emit cancelled();
}

} // namespace vq::approval
