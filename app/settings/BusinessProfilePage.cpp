/*
 * Holds the fixed list of checkout switches, the checks and conversions between the business JSON
 * and the form, the switch list model and the page. The page copies the business's profile into
 * m_fields once and keeps m_saved as the baseline canSave compares against. It re-checks after
 * every edit, and save sends the whole form to the pending settings. The baseline moves to what
 * was sent unless the save is refused.
 */
#include "BusinessProfilePage.h"

#include "SettingsPages.h"

#include <QPointer>
#include <QRegularExpression>

namespace vq::settings {

// Built once on first call; this order is the row order QML shows. byDefault applies both when the
// business has no value and when the form lacks the key.
const QList<SwitchInfo>& profileSwitches()
{
    static const QList<SwitchInfo> all {
        { QStringLiteral("captureCustomerName"), QStringLiteral("Ask for a customer name at checkout"),
            QStringLiteral("Adds an optional name box to the till and prints it on the receipt. A sale still goes "
                           "through when it is left empty."),
            false },
        { QStringLiteral("allowDiscounts"), QStringLiteral("Allow discounts at checkout"),
            QStringLiteral("Lets cashiers take a percentage off an item or the whole sale. Turn it off and the till "
                           "shows no discount boxes. Past receipts with a discount still show it."),
            true },
        { QStringLiteral("allowBargaining"), QStringLiteral("Customers bargain over prices"),
            QStringLiteral("Adds an agreed price box to each item at checkout, and the receipt shows only the price "
                           "agreed. Nobody can go under a product's lowest price (or its cost price, when it has "
                           "none), the owner included, until the lowest price is changed on the product."),
            false },
        { QStringLiteral("allowSets"), QStringLiteral("Sell items in sets"),
            QStringLiteral("Lets a product be made of other products, like a charger made of an adapter and a cable. "
                           "Selling or restocking the set moves its parts, and each part can still be sold on its "
                           "own."),
            false },
        { QStringLiteral("receiptWholesaleTag"), QStringLiteral("Mark wholesale items on receipts"),
            QStringLiteral("Prints \"(wholesale)\" after an item sold at one of its bulk prices, on the receipt, the "
                           "printed one and the one sent on WhatsApp. Items at the normal price, and items with an "
                           "agreed price, are left as they are."),
            false },
        { QStringLiteral("customerScreen"), QStringLiteral("Show customers what they are buying"),
            QStringLiteral("Adds a \"Customer screen\" button to Checkout. It opens a window for a second screen "
                           "facing the customer, which shows each item, its price and the total as they are rung "
                           "up, then a thank-you. It works offline, on the same computer as the till. Cost prices "
                           "and lowest prices are never shown."),
            false },
    };
    return all;
}

ProfileErrors checkProfile(const ProfileFields& f)
{
    // The service's own limits, so a form that passes here is never refused there.
    static const QRegularExpression phoneChars(QStringLiteral("^[0-9+()\\- ]*$"));
    ProfileErrors e;
    if (f.name.trimmed().isEmpty())
        e.name = QStringLiteral("Enter the business name.");
    else if (f.name.trimmed().size() > 120)
        e.name = QStringLiteral("The business name can have at most 120 characters.");
    // The address may be empty; only its trimmed length is limited.
    if (f.address.trimmed().size() > 300)
        e.address = QStringLiteral("The address can have at most 300 characters.");
    // Length is checked first, so a long phone shows only the length message. "0302-000-000"
    // passes, and "0302 abc" fails the character check.
    if (f.phone.trimmed().size() > 40)
        e.phone = QStringLiteral("The phone can have at most 40 characters.");
    else if (!phoneChars.match(f.phone.trimmed()).hasMatch())
        e.phone = QStringLiteral("Write the phone number with digits, like 0302 000 000.");
    return e;
}

ProfileFields profileOf(const QJsonObject& business)
{
    ProfileFields f;
    f.name = business.value(u"name").toString();
    f.address = business.value(u"address").toString();
    f.phone = business.value(u"phone").toString();
    for (const SwitchInfo& s : profileSwitches())
        f.switches.insert(s.key, business.value(s.key).toBool(s.byDefault));
    return f;
}

QJsonObject profileChange(const ProfileFields& f)
{
    // Texts are sent trimmed, and every switch is sent (its default when absent), so a change
    // always carries the full set.
    QJsonObject change { { QStringLiteral("name"), f.name.trimmed() }, { QStringLiteral("address"), f.address.trimmed() },
        { QStringLiteral("phone"), f.phone.trimmed() } };
    for (const SwitchInfo& s : profileSwitches())
        change.insert(s.key, f.switches.value(s.key, s.byDefault));
    return change;
}

int ProfileSwitchRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(profileSwitches().size());
}

QVariant ProfileSwitchRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= profileSwitches().size())
        return {};
    const SwitchInfo& s = profileSwitches().at(index.row());
    switch (role) {
    case KeyRole:
        return s.key;
    case TitleRole:
        return s.title;
    case HelpRole:
        return s.help;
    case OnRole:
        // Reads the last pushed map, with the default for a key not in it.
        return m_on.value(s.key, s.byDefault);
    }
    return {};
}

QHash<int, QByteArray> ProfileSwitchRows::roleNames() const
{
    return { { KeyRole, "key" }, { TitleRole, "title" }, { HelpRole, "help" }, { OnRole, "on" } };
}

void ProfileSwitchRows::show(const QMap<QString, bool>& on)
{
    m_on = on;
    // Skips the signal on an empty list, where index(0) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), { OnRole });
}

BusinessProfilePage::BusinessProfilePage(QObject* parent)
    : BusinessProfilePage(programEnv(), parent)
{
}

BusinessProfilePage::BusinessProfilePage(SettingsEnv env, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
{
    // The form loads once; a business refresh while it is open does not overwrite edits.
    m_fields = profileOf(currentBusiness(m_env));
    // The baseline equals the form, so canSave starts false.
    m_saved = m_fields;
    m_errors = checkProfile(m_fields);
    m_switches.show(m_fields.switches);
}

QString BusinessProfilePage::intro() const
{
    // Where isLocalShop holds, the receipt is left out, giving "Drives your header."
    return QStringLiteral("Drives your header") + (isLocalShop(m_env) ? QString() : QStringLiteral(" and receipt"))
        + QStringLiteral(".");
}

void BusinessProfilePage::setName(const QString& v)
{
    m_fields.name = v;
    edited();
}

void BusinessProfilePage::setAddress(const QString& v)
{
    m_fields.address = v;
    edited();
}

void BusinessProfilePage::setPhone(const QString& v)
{
    m_fields.phone = v;
    edited();
}

void BusinessProfilePage::setSwitch(const QString& key, bool on)
{
    // Keys outside the switch list are ignored, so the map keeps just the listed switches.
    if (!m_fields.switches.contains(key))
        return;
    m_fields.switches.insert(key, on);
    // The model gets the whole map again, so its on role follows the form.
    m_switches.show(m_fields.switches);
    edited();
}

void BusinessProfilePage::edited()
{
    m_errors = checkProfile(m_fields);
    emit changed();
}

void BusinessProfilePage::save()
{
    if (!canSave() || !m_env.pending)
        return;
    m_saving = true;
    emit changed();
    // A copy of the form as sent: edits made while saving do not become the baseline, so they
    // still count as unsaved.
    const ProfileFields sent = m_fields;
    QPointer<BusinessProfilePage> self(this);
    const SettingsEnv env = m_env;
    m_env.pending->save(sync::SettingsGroup::Profile, profileChange(sent),
        [self, env, sent](sync::SaveAnswer answer, const QString& message) {
            // Reported even when the page has gone, since env was captured by value.
            tellSaved(env, answer, message, QStringLiteral("Business profile saved"));
            if (!self)
                return;
            self->m_saving = false;
            // A refused save keeps the old baseline, so the form stays saveable; any other answer
            // makes what was sent the new baseline.
            if (answer != sync::SaveAnswer::Refused)
                self->m_saved = sent;
            emit self->changed();
        });
}

} // namespace vq::settings
