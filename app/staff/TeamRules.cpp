/*
 * Checks the person form, makes passwords and keeps the role editor's permissions consistent.
 * checkPerson returns one message per field, where an empty string means the field is fine.
 * RoleDraft holds the keys that are on and enforces the access table's single requirement per key
 * in both directions: a key cannot go on before its requirement, and turning a key off takes its
 * dependants with it. The counts and roleSummary all walk the same table, so their totals always
 * agree with what the editor shows.
 */
#include "TeamRules.h"

#include "Access.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace vq::staff {

// The fields are judged independently, so several messages can come back at once. A Change form
// never checks the phone, and it accepts an empty password.
PersonErrors checkPerson(const PersonFields& f, PersonFormKind kind)
{
    PersonErrors e;
    if (f.name.trimmed().isEmpty())
        e.name = QStringLiteral("Enter their name.");
    if (kind == PersonFormKind::Add) {
        // The text is trimmed before matching. "0244000000" passes, being a 0 and nine digits;
        // "244000000" and "02440000001" fail.
        static const QRegularExpression tenDigits(QStringLiteral("^0[0-9]{9}$"));
        if (f.phone.trimmed().isEmpty())
            e.phone = QStringLiteral("Enter their phone number.");
        else if (!tenDigits.match(f.phone.trimmed()).hasMatch())
            e.phone = QStringLiteral("Use a 10-digit number starting with 0, like 0244000000.");
    }
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!f.email.trimmed().isEmpty() && !email.match(f.email.trimmed()).hasMatch())
        e.email = QStringLiteral("That email address does not look right.");
    // The password is not trimmed, so spaces count toward the 8. On Add an empty password asks for
    // one; on Change it means keep the old password, and "abc" fails either way.
    if (kind == PersonFormKind::Add && f.password.isEmpty())
        e.password = QStringLiteral("Enter a password, or press Generate.");
    else if (!f.password.isEmpty() && f.password.size() < 8)
        e.password = QStringLiteral("Use at least 8 characters.");
    return e;
}

QString generatePassword()
{
    QString out;
    // Each of the 12 characters is drawn from the system generator, reduced modulo the alphabet's
    // size.
    for (int i = 0; i < 12; ++i)
        out += kPasswordAlphabet.at(QRandomGenerator::system()->generate() % kPasswordAlphabet.size());
    return out;
}

RoleDraft::RoleDraft(QStringList permissions)
    : m_on(access::normalizePermissions(permissions))
{
}

// Normalized again on the way out because set appends new keys at the end, so m_on follows the
// order of clicks, not the canonical order.
QStringList RoleDraft::permissions() const
{
    return access::normalizePermissions(m_on);
}

// Unknown keys are ignored. Turning a key on while its requirement is off does nothing, and
// turning on a key that is already on adds no duplicate.
void RoleDraft::set(const QString& key, bool on)
{
    const access::PermissionInfo* info = access::findPermission(key);
    if (!info)
        return;
    if (on) {
        if (!info->requires_.isEmpty() && !isOn(info->requires_))
            return;
        if (!isOn(key))
            m_on << key;
        return;
    }
    // Removed before the loop below, so the recursion only visits keys that are still on. Where B
    // needs A and C needs B, set(A, false) removes A, then B, then C.
    m_on.removeAll(key);
    // Whatever builds on this key goes with it, and what builds on those.
    for (const access::PermissionInfo& p : access::permissionTable())
        if (p.requires_ == key && isOn(p.key))
            set(p.key, false);
}

// Turning a group on skips restrictions, so a group switch only grants permissions. A key whose
// requirement lies in another group that is off stays off.
void RoleDraft::setGroup(const QString& group, bool on)
{
    // The table lists a requirement before what needs it, so one pass turns a group on.
    for (const access::PermissionInfo& p : access::permissionTable())
        if (p.group == group && !p.restriction)
            set(p.key, on);
    // On the way off, the first loop has already removed the grants. This pass also removes the
    // group's restrictions.
    if (!on)
        for (const access::PermissionInfo& p : access::permissionTable())
            if (p.group == group)
                set(p.key, false);
}

// Falls back to the raw key when the requirement is missing from the table.
QString RoleDraft::blockedBy(const QString& key) const
{
    const access::PermissionInfo* info = access::findPermission(key);
    if (!info || info->requires_.isEmpty() || isOn(info->requires_))
        return {};
    const access::PermissionInfo* needed = access::findPermission(info->requires_);
    return QStringLiteral("Turn on \"%1\" first.").arg(needed ? needed->label : info->requires_);
}

// Restrictions are left out here and in grantTotal, but groupOn and groupSize count them.
int RoleDraft::grantCount() const
{
    int n = 0;
    for (const access::PermissionInfo& p : access::permissionTable())
        n += !p.restriction && isOn(p.key);
    return n;
}

int RoleDraft::groupOn(const QString& group) const
{
    int n = 0;
    for (const access::PermissionInfo& p : access::permissionTable())
        n += p.group == group && isOn(p.key);
    return n;
}

int RoleDraft::groupSize(const QString& group)
{
    int n = 0;
    for (const access::PermissionInfo& p : access::permissionTable())
        n += p.group == group;
    return n;
}

int RoleDraft::grantTotal()
{
    int n = 0;
    for (const access::PermissionInfo& p : access::permissionTable())
        n += !p.restriction;
    return n;
}

// With 5 of 9 grants on, "sales.discount" on, a limit of "10" and 1 member, the result is "5 of 9
// permissions · discounts up to 10% · 1 person". Zero members gives "0 people".
QString roleSummary(const QStringList& permissions, const std::optional<QString>& maxDiscountPercent, int members)
{
    const RoleDraft draft(permissions);
    QString line = QStringLiteral("%1 of %2 permissions").arg(draft.grantCount()).arg(RoleDraft::grantTotal());
    // The discount part appears only when the discount permission is on and the limit is present
    // and non-empty.
    if (draft.isOn(QStringLiteral("sales.discount")) && maxDiscountPercent && !maxDiscountPercent->isEmpty())
        line += QStringLiteral(" · discounts up to %1%").arg(*maxDiscountPercent);
    if (draft.isOn(QStringLiteral("shifts.required")))
        line += QStringLiteral(" · shift before selling");
    line += members == 1 ? QStringLiteral(" · 1 person") : QStringLiteral(" · %1 people").arg(members);
    return line;
}

} // namespace vq::staff
