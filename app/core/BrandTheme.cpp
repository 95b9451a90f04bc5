/*
 * Resolves the colours and fonts screens draw with, from the signed-in business's theme and
 * typography ids or from a preview while one is active. Each change of the auth store re-applies
 * the business's choice. show() publishes new values only when the palette or typography id
 * differs.
 */
#include "BrandTheme.h"

#include "AuthStore.h"
#include "Themes.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cmath>

namespace vq {

namespace {

    BrandTheme* s_instance = nullptr;

    // WCAG relative luminance and contrast, enough to tell a readable ink.
    double luminance(const QColor& c)
    {
        // Linearises one sRGB channel, given in 0..1, before the channels are weighted.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    }

    // Contrast against white, whose luminance is 1: mid grey #808080 has a luminance of about
    // 0.216, giving 1.05 / 0.266, about 3.9.
    double contrastOnWhite(const QColor& c) { return 1.05 / (luminance(c) + 0.05); }

} // namespace

BrandTheme::BrandTheme(AuthStore* auth, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
{
    // The defaults are shown before auth is read, so colours exist even without an auth store.
    show(settings::kDefaultPaletteId, settings::kDefaultTypographyId);
    if (m_auth) {
        connect(m_auth, &AuthStore::changed, this, &BrandTheme::applyBusiness);
        applyBusiness();
    }
}

BrandTheme* BrandTheme::create(QQmlEngine*, QJSEngine*)
{
    // Screens loaded without the program's services (tests of one screen) still get
    // colours: a theme of their own on the defaults, which the engine owns.
    if (!s_instance)
        return new BrandTheme();
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void BrandTheme::setInstance(BrandTheme* theme) { s_instance = theme; }

BrandTheme* BrandTheme::instance() { return s_instance; }

QString BrandTheme::bodyFont() { return QStringLiteral("DejaVu Sans"); }

void BrandTheme::preview(const QString& themeId, const QString& typography)
{
    // While m_preview is set, applyBusiness ignores auth changes, so a preview outlasts session
    // updates until endPreview.
    m_preview = std::pair { themeId, typography };
    show(themeId, typography);
}

void BrandTheme::endPreview()
{
    m_preview.reset();
    applyBusiness();
}

void BrandTheme::applyBusiness()
{
    if (m_preview)
        return;
    const auto* session = m_auth && m_auth->session() ? &*m_auth->session() : nullptr;
    show(session ? session->business.value(QLatin1String("themeId")).toString() : QString(),
        session ? session->business.value(QLatin1String("typography")).toString() : QString());
}

void BrandTheme::show(const QString& themeId, const QString& typography)
{
    const settings::Palette& palette = settings::paletteFor(themeId);
    const settings::Typography& type = settings::typographyFor(typography);
    // Compared by id only, so showing the same palette and typography again emits nothing.
    if (palette.id == m_palette && type.id == m_typography)
        return;
    m_palette = palette.id;
    m_typography = type.id;
    m_primary = QColor(palette.primary);
    m_onPrimary = QColor(palette.onPrimary);
    m_accent = QColor(palette.accent);
    m_soft = QColor(palette.soft);
    // The primary colour is the ink only when it reaches contrast 3.0 on white (grey #808080 does,
    // at about 3.9); a lighter primary falls back to the accent.
    m_ink = contrastOnWhite(m_primary) >= 3.0 ? m_primary : m_accent;
    // The display font falls back to the body font where this computer lacks it.
    const bool installed = !type.displayFont.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QFontDatabase::hasFamily(type.displayFont);
    m_displayFont = installed ? type.displayFont : bodyFont();
    emit changed();
}

} // namespace vq
