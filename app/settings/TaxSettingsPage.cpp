/*
 * Backs the Taxes tab. The session's business becomes a TaxDraft of editable text rows. Every
 * setter changes the draft and then calls edited(), which refreshes the row model, recomputes the
 * 100.00 preview with the tax engine, and emits changed. Saving turns the draft into a tax change
 * for the pending settings. When the answer comes back, the page reloads from the session, unless
 * the save was refused, in which case the draft stays for correction.
 */
#include "TaxSettingsPage.h"

#include "Money.h"
#include "SettingsPages.h"
#include "Toasts.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace vq::settings {

namespace {

    const QString kOnBase = QStringLiteral("on_base");
    const QString kOnBasePlusLevies = QStringLiteral("on_base_plus_levies");

    QString basisHint(const QString& basis)
    {
        return basis == kOnBasePlusLevies
            ? QStringLiteral("Charged on top of the taxes above it. VAT was charged this way before 2026.")
            : QStringLiteral("Like NHIL, GETFund and VAT since 1 January 2026.");
    }

    bool namedLikeCovid(const QString& name) { return name.contains(QStringLiteral("covid"), Qt::CaseInsensitive); }

    // The sale amount the preview is worked out on, and also the amount shown in the preview
    // title.
    const Decimal kPreviewAmount = Decimal::fromString(u"100.00");

} // namespace

// Rows are stably sorted by sortOrder, so ties keep their stored order. A "pending-" id is
// cleared, so a tax saved only locally is still sent as a new one.
TaxDraft taxDraftOf(const QJsonObject& business)
{
    const TaxSettings settings = business.contains(u"tax") ? TaxSettings::fromJson(business.value(u"tax").toObject())
                                                           : defaultTaxSettings();
    TaxDraft d;
    d.enabled = settings.enabled;
    const QJsonObject identity = business.value(u"taxIdentity").toObject();
    d.tin = identity.value(u"tin").toString();
    d.vatRegistrationNumber = identity.value(u"vatRegistrationNumber").toString();
    QList<TaxComponent> components = settings.components;
    std::stable_sort(components.begin(), components.end(),
        [](const TaxComponent& a, const TaxComponent& b) { return a.sortOrder < b.sortOrder; });
    for (const TaxComponent& c : components)
        d.rows.append({ c.id.startsWith(QLatin1String("pending-")) ? QString() : c.id, c.name, formatRate(c.rate),
            taxBasisName(c.basis), c.enabled });
    return d;
}

TaxRowErrors checkTaxRow(const TaxDraftRow& row)
{
    TaxRowErrors e;
    const QString name = row.name.trimmed();
    if (name.isEmpty())
        e.name = QStringLiteral("Give this tax a name.");
    else if (name.size() > kMaxTaxNameLength)
        e.name = QStringLiteral("A tax name can have at most %1 characters.").arg(kMaxTaxNameLength);
    const QString rate = row.rate.trimmed();
    const auto value = Decimal::parse(rate);
    // The order of checks means an empty rate gets "Enter a rate." and not the range message.
    // Multiplying by four catches steps finer than a quarter: 7.25 times 4 is 29, which is
    // accepted, while 2.1 times 4 is 8.4, which still has a fraction and is refused.
    if (rate.isEmpty())
        e.rate = QStringLiteral("Enter a rate.");
    else if (!value || *value < Decimal(0) || *value > Decimal(100))
        e.rate = QStringLiteral("Enter a rate from 0 to 100.");
    else if ((*value * Decimal(4)).normalized().exponent() < 0)
        e.rate = QStringLiteral("Rates go up in steps of 0.25.");
    return e;
}

// Each row without an id gets "pending-<index>" and sortOrder is its index, so the engine sees
// unique ids in display order. Any basis text other than on_base_plus_levies counts as on_base.
TaxSettings taxSettingsOf(const TaxDraft& draft)
{
    TaxSettings s;
    s.enabled = draft.enabled;
    s.scheme = TaxScheme::Standard;
    s.flatRate = QStringLiteral("0");
    for (int i = 0; i < draft.rows.size(); ++i) {
        const TaxDraftRow& row = draft.rows.at(i);
        TaxComponent c;
        c.id = row.id.isEmpty() ? QStringLiteral("pending-%1").arg(i) : row.id;
        c.name = row.name.trimmed();
        c.rate = row.rate.trimmed();
        c.basis = row.basis == kOnBasePlusLevies ? TaxBasis::OnBasePlusLevies : TaxBasis::OnBase;
        c.enabled = row.enabled;
        c.sortOrder = i;
        s.components.append(c);
    }
    return s;
}

// Only enabled rows count; a disabled levy set up the old way raises no warning.
bool setUpThePre2026Way(const TaxDraft& draft)
{
    return std::any_of(draft.rows.begin(), draft.rows.end(), [](const TaxDraftRow& row) {
        return row.enabled && (row.basis == kOnBasePlusLevies || namedLikeCovid(row.name));
    });
}

// An unparsable rate is sent as "0", and an id is included only for taxes already saved. The tax
// numbers are trimmed but sent even when empty, which is what lets applyChange clear them.
QJsonObject taxChange(const TaxDraft& draft)
{
    QJsonArray components;
    for (int i = 0; i < draft.rows.size(); ++i) {
        const TaxDraftRow& row = draft.rows.at(i);
        QJsonObject c { { QStringLiteral("name"), row.name.trimmed() },
            { QStringLiteral("rate"), Decimal::parse(row.rate.trimmed()).value_or(Decimal(0)).toString() },
            { QStringLiteral("basis"), row.basis }, { QStringLiteral("enabled"), row.enabled },
            { QStringLiteral("sortOrder"), i } };
        if (!row.id.isEmpty())
            c.insert(QStringLiteral("id"), row.id);
        components.append(c);
    }
    return { { QStringLiteral("enabled"), draft.enabled }, { QStringLiteral("scheme"), QStringLiteral("standard") },
        { QStringLiteral("tin"), draft.tin.trimmed() },
        { QStringLiteral("vatRegistrationNumber"), draft.vatRegistrationNumber.trimmed() },
        { QStringLiteral("components"), components } };
}

// The error roles run checkTaxRow again on every read, so they always match the current text
// without any stored state.
QVariant TaxDraftRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TaxDraftRow& row = m_rows.at(index.row());
    switch (role) {
    case NameRole:
        return row.name;
    case RateRole:
        return row.rate;
    case BasisRole:
        return row.basis;
    case BasisHintRole:
        return basisHint(row.basis);
    case EnabledRole:
        return row.enabled;
    case NameErrorRole:
        return checkTaxRow(row).name;
    case RateErrorRole:
        return checkTaxRow(row).rate;
    case FirstRole:
        return index.row() == 0;
    case LastRole:
        return index.row() == m_rows.size() - 1;
    case SwitchLabelRole:
        return QStringLiteral("Charge ")
            + (row.name.trimmed().isEmpty() ? QStringLiteral("this tax") : row.name.trimmed());
    }
    return {};
}

QHash<int, QByteArray> TaxDraftRows::roleNames() const
{
    return { { NameRole, "name" }, { RateRole, "rate" }, { BasisRole, "basis" }, { BasisHintRole, "basisHint" },
        { EnabledRole, "enabled" }, { NameErrorRole, "nameError" }, { RateErrorRole, "rateError" },
        { FirstRole, "first" }, { LastRole, "last" }, { SwitchLabelRole, "switchLabel" } };
}

// A reset would rebuild every delegate and drop the focus of the field being typed in, so resets
// happen only when rows are added or removed.
void TaxDraftRows::show(const QList<TaxDraftRow>& rows)
{
    // Same count: change in place, so the text box being typed in keeps its focus.
    if (rows.size() == m_rows.size()) {
        m_rows = rows;
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

QVariant TaxPreviewRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // Any role other than label or amount gives an empty value.
    return role == LabelRole ? m_rows.at(index.row()).first : role == AmountRole ? m_rows.at(index.row()).second : QVariant();
}

void TaxPreviewRows::show(QList<std::pair<QString, QString>> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Built without an env, as when QML creates it, the page takes the program's env.
TaxSettingsPage::TaxSettingsPage(QObject* parent)
    : TaxSettingsPage(programEnv(), parent)
{
}

TaxSettingsPage::TaxSettingsPage(SettingsEnv env, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
{
    load();
}

void TaxSettingsPage::load()
{
    // Replaces the whole draft with what the session now holds, discarding any unsaved edits.
    m_draft = taxDraftOf(currentBusiness(m_env));
    edited();
}

void TaxSettingsPage::edited()
{
    m_rows.show(m_draft.rows);
    const TaxSettings settings = taxSettingsOf(m_draft);
    QList<std::pair<QString, QString>> lines;
    // The preview appears only when tax is on and every rate passes its check. Names are not
    // checked here, so a nameless row still previews. In every other case the figures are cleared
    // and the preview list is emptied.
    if (m_draft.enabled && std::all_of(m_draft.rows.begin(), m_draft.rows.end(), [](const TaxDraftRow& r) {
            return checkTaxRow(r).rate.isEmpty();
        })) {
        const TaxBreakdown breakdown = computeTax({ TaxLine { kPreviewAmount, false } }, settings);
        for (const TaxRow& row : taxRows(breakdown))
            lines.append({ row.label, formatMoney(row.amount) });
        m_previewBase = formatMoney(breakdown.base);
        m_previewTotal = formatMoney(breakdown.total);
        m_effectiveLine = effectiveTaxRate(settings) + QStringLiteral("% of every standard-rated sale is tax.");
    } else {
        m_previewBase.clear();
        m_previewTotal.clear();
        m_effectiveLine.clear();
    }
    m_preview.show(lines);
    emit changed();
}

void TaxSettingsPage::setChargeTax(bool on)
{
    m_draft.enabled = on;
    edited();
}

void TaxSettingsPage::setTin(const QString& v)
{
    m_draft.tin = v;
    edited();
}

void TaxSettingsPage::setVatRegistrationNumber(const QString& v)
{
    m_draft.vatRegistrationNumber = v;
    edited();
}

QString TaxSettingsPage::tinError() const
{
    // The limit of 40 applies to the trimmed text, so surrounding spaces never trigger it.
    return m_draft.tin.trimmed().size() > 40 ? QStringLiteral("A tax number can have at most 40 characters.") : QString();
}

QString TaxSettingsPage::vatRegistrationNumberError() const
{
    return m_draft.vatRegistrationNumber.trimmed().size() > 40
        ? QStringLiteral("A tax number can have at most 40 characters.")
        : QString();
}

bool TaxSettingsPage::nothingCharged() const
{
    // True when the switch is on but the engine would still charge nothing, as with every row
    // disabled.
    return m_draft.enabled && !isTaxActive(taxSettingsOf(m_draft));
}

QString TaxSettingsPage::limitLine() const
{
    return QStringLiteral("%1 is the most you can have.").arg(kMaxTaxRows);
}

QString TaxSettingsPage::previewTitle() const
{
    return QStringLiteral("On a ") + formatMoney(kPreviewAmount) + QStringLiteral(" sale");
}

bool TaxSettingsPage::valid() const
{
    // Cheap checks come first. The engine's own validation runs last and fails the page whenever
    // it reports any problem.
    if (!tinError().isEmpty() || !vatRegistrationNumberError().isEmpty() || m_draft.rows.size() > kMaxTaxRows)
        return false;
    for (const TaxDraftRow& row : m_draft.rows) {
        const TaxRowErrors e = checkTaxRow(row);
        if (!e.name.isEmpty() || !e.rate.isEmpty())
            return false;
    }
    return !validateTaxSettings(taxSettingsOf(m_draft)).has_value();
}

void TaxSettingsPage::setRowName(int row, const QString& name)
{
    if (!validRow(row))
        return;
    m_draft.rows[row].name = name;
    edited();
}

void TaxSettingsPage::setRowRate(int row, const QString& rate)
{
    if (!validRow(row))
        return;
    m_draft.rows[row].rate = rate;
    edited();
}

void TaxSettingsPage::setRowBasis(int row, const QString& basis)
{
    // Basis text other than the two known values is ignored without calling edited().
    if (!validRow(row) || (basis != kOnBase && basis != kOnBasePlusLevies))
        return;
    m_draft.rows[row].basis = basis;
    edited();
}

void TaxSettingsPage::setRowEnabled(int row, bool on)
{
    if (!validRow(row))
        return;
    m_draft.rows[row].enabled = on;
    edited();
}

void TaxSettingsPage::moveUp(int row)
{
    if (!validRow(row) || row == 0)
        return;
    // Swapping changes order only; taxSettingsOf and taxChange derive sortOrder from the new
    // positions.
    m_draft.rows.swapItemsAt(row, row - 1);
    edited();
}

void TaxSettingsPage::moveDown(int row)
{
    if (!validRow(row) || row == m_draft.rows.size() - 1)
        return;
    m_draft.rows.swapItemsAt(row, row + 1);
    edited();
}

void TaxSettingsPage::removeRow(int row)
{
    if (!validRow(row))
        return;
    m_draft.rows.removeAt(row);
    edited();
}

void TaxSettingsPage::addRow()
{
    if (!canAdd()) {
        if (m_env.toasts)
            m_env.toasts->error(limitLine());
        return;
    }
    // A new row has no id, an empty name and a rate of "0", so it shows the name error straight
    // away.
    m_draft.rows.append(TaxDraftRow { QString(), QString(), QStringLiteral("0"), kOnBase, true });
    edited();
}

void TaxSettingsPage::use2026Rules()
{
    // Every row moves to on_base, and rows named like the COVID levy are switched off rather than
    // removed.
    for (TaxDraftRow& row : m_draft.rows) {
        row.basis = kOnBase;
        if (namedLikeCovid(row.name))
            row.enabled = false;
    }
    edited();
}

void TaxSettingsPage::save()
{
    // With no pending settings the save does nothing at all, not even a toast.
    if (!canSave() || !m_env.pending)
        return;
    m_saving = true;
    emit changed();
    // The env is copied into the callback so the toast still shows if the page is destroyed before
    // the answer; QPointer tells whether the page survived.
    QPointer<TaxSettingsPage> self(this);
    const SettingsEnv env = m_env;
    m_env.pending->save(sync::SettingsGroup::Tax, taxChange(m_draft),
        [self, env](sync::SaveAnswer answer, const QString& message) {
            tellSaved(env, answer, message, QStringLiteral("Tax settings saved"));
            // After the toast, a destroyed page has no state left to update.
            if (!self)
                return;
            self->m_saving = false;
            // The rows come back as the session now holds them; a refused draft stays to be
            // put right.
            if (answer == sync::SaveAnswer::Refused)
                emit self->changed();
            else
                self->load();
        });
}

} // namespace vq::settings
