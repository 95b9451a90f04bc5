/*
 * Two list models show the palettes and typographies to QML, each with a chosen flag. BrandingPage
 * keeps the chosen ids and, on every choice, pushes them into both models and the theme preview;
 * the preview ends when the page is destroyed. canSave compares the choice with the business's
 * stored ids after the same fallback, and save sends both ids as the Theme group to the pending
 * settings.
 */
#include "BrandingPage.h"

#include "AuthStore.h"
#include "BrandTheme.h"
#include "SettingsPages.h"
#include "Themes.h"

#include <QPointer>

namespace vq::settings {

int PaletteRows::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(palettes().size());
}

QVariant PaletteRows::data(const QModelIndex& index, int role) const
{
    // Rows past the end answer an empty variant rather than reading out of range.
    if (!index.isValid() || index.row() >= palettes().size())
        return {};
    const Palette& p = palettes().at(index.row());
    switch (role) {
    case IdRole:
        return p.id;
    case NameRole:
        return p.name;
    case SwatchesRole:
        return p.swatches;
    case ChosenRole:
        // Worked out from m_chosen on each read, so choose only has to announce the role change.
        return p.id == m_chosen;
    }
    return {};
}

QHash<int, QByteArray> PaletteRows::roleNames() const
{
    return { { IdRole, "paletteId" }, { NameRole, "name" }, { SwatchesRole, "swatches" }, { ChosenRole, "chosen" } };
}

void PaletteRows::choose(const QString& id)
{
    m_chosen = id;
    // Every row is signalled, because both the old and the new chosen row change.
    emit dataChanged(index(0), index(rowCount() - 1), { ChosenRole });
}

int TypographyRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(typographies().size());
}

QVariant TypographyRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= typographies().size())
        return {};
    const Typography& t = typographies().at(index.row());
    switch (role) {
    case IdRole:
        return t.id;
    case NameRole:
        return t.name;
    case DescriptionRole:
        return t.description;
    case FontRole:
        // A typography without its own display font is shown in the body font.
        return t.displayFont.isEmpty() ? BrandTheme::bodyFont() : t.displayFont;
    case ChosenRole:
        return t.id == m_chosen;
    }
    return {};
}

QHash<int, QByteArray> TypographyRows::roleNames() const
{
    return { { IdRole, "typographyId" }, { NameRole, "name" }, { DescriptionRole, "description" },
        { FontRole, "displayFont" }, { ChosenRole, "chosen" } };
}

void TypographyRows::choose(const QString& id)
{
    m_chosen = id;
    emit dataChanged(index(0), index(rowCount() - 1), { ChosenRole });
}

BrandingPage::BrandingPage(QObject* parent)
    : BrandingPage(programEnv(), parent)
{
}

BrandingPage::BrandingPage(SettingsEnv env, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
{
    const QJsonObject business = currentBusiness(m_env);
    // An unknown id is shown (and chosen) as the default it falls back to.
    m_palette = paletteFor(business.value(u"themeId").toString()).id;
    m_typography = typographyFor(business.value(u"typography").toString()).id;
    m_palettes.choose(m_palette);
    m_typographies.choose(m_typography);
    // Forwarded so that canSave, which reads the business, is re-read when the auth store changes.
    if (m_env.auth)
        connect(m_env.auth, &AuthStore::changed, this, &BrandingPage::changed);
}

BrandingPage::~BrandingPage()
{
    if (m_env.theme)
        m_env.theme->endPreview();
}

bool BrandingPage::canSave() const
{
    const QJsonObject business = currentBusiness(m_env);
    // The stored ids go through the same fallback as the constructor, so an unknown stored id
    // counts as its default and is unchanged when that default is chosen.
    return !m_saving
        && (m_palette != paletteFor(business.value(u"themeId").toString()).id
            || m_typography != typographyFor(business.value(u"typography").toString()).id);
}

void BrandingPage::choosePalette(const QString& id)
{
    // Ids that are not in the list are ignored, so m_palette keeps naming a known palette.
    if (!isPaletteId(id))
        return;
    m_palette = id;
    chosen();
}

void BrandingPage::chooseTypography(const QString& id)
{
    if (!isTypographyId(id))
        return;
    m_typography = id;
    chosen();
}

void BrandingPage::chosen()
{
    m_palettes.choose(m_palette);
    m_typographies.choose(m_typography);
    if (m_env.theme)
        m_env.theme->preview(m_palette, m_typography);
    emit changed();
}

void BrandingPage::save()
{
    if (!canSave() || !m_env.pending)
        return;
    m_saving = true;
    emit changed();
    QPointer<BrandingPage> self(this);
    const SettingsEnv env = m_env;
    // Both ids are sent together, even when only one of them changed.
    m_env.pending->save(sync::SettingsGroup::Theme,
        { { QStringLiteral("themeId"), m_palette }, { QStringLiteral("typography"), m_typography } },
        [self, env](sync::SaveAnswer answer, const QString& message) {
            // Reported even when the page has gone, since env was captured by value.
            tellSaved(env, answer, message, QStringLiteral("Brand theme saved"));
            if (!self)
                return;
            // Reset whatever the answer, so a refused save can be tried again.
            self->m_saving = false;
            emit self->changed();
        });
}

} // namespace vq::settings
