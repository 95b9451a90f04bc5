#pragma once

// The brand palettes and typographies an owner picks from. No GUI: the service checks
// the same ids the settings page offers, and the program colours itself from them.

#include <QList>
#include <QString>
#include <QStringList>

namespace vq::settings {

struct Palette {
    QString id;
    QString name;
    QString primary;
    QString onPrimary;
    QString soft;
    QString accent;
    QStringList swatches; // five, in the order the picker shows them
};

struct Typography {
    QString id;
    QString name;
    QString description;
    QString displayFont; // empty: the body font
};

inline const QString kDefaultPaletteId = QStringLiteral("default");
inline const QString kDefaultTypographyId = QStringLiteral("sora-inter");

const QList<Palette>& palettes();
const QList<Typography>& typographies();
// Unknown or absent ids fall back to the defaults, so a business written by a newer
// version still shows in colour.
const Palette& paletteFor(const QString& id);
const Typography& typographyFor(const QString& id);
bool isPaletteId(const QString& id);
bool isTypographyId(const QString& id);

} // namespace vq::settings
