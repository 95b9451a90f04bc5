/*
 * Holds the fixed lists of brand palettes and typographies, each built once on first use and kept
 * for the life of the process. Lookups scan a list in order and fall back to its first entry. An
 * id therefore counts as known only when that lookup returns the entry with the same id.
 */
#include "Themes.h"

namespace vq::settings {

const QList<Palette>& palettes()
{
    // The first entry is the fallback for unknown ids and carries kDefaultPaletteId, so it must
    // stay first. Ids must be unique, because lookup returns the first match.
    static const QList<Palette> all {
        { "default", "Default", "#111111", "#ffffff", "#f5f5f5", "#34d399",
            { "#111111", "#34d399", "#6b7280", "#e5e7eb", "#ffffff" } },
        { "violet", "Violet", "#7209b7", "#ffffff", "#f5f3ff", "#3a0ca3",
            { "#f72585", "#7209b7", "#3a0ca3", "#4361ee", "#4cc9f0" } },
        { "teal", "Teal", "#2a9d8f", "#ffffff", "#ecfdf7", "#264653",
            { "#264653", "#2a9d8f", "#e9c46a", "#f4a261", "#e76f51" } },
        { "deep-blue", "Gold & Navy", "#ffc300", "#111111", "#fffbea", "#003566",
            { "#000814", "#001d3d", "#003566", "#ffc300", "#ffd60a" } },
        { "crimson", "Crimson", "#c1121f", "#ffffff", "#fef2f2", "#003049",
            { "#780000", "#c1121f", "#fdf0d5", "#003049", "#669bbc" } },
        { "amber", "Amber", "#ff9f1c", "#111111", "#fffbeb", "#1a8f83",
            { "#ff9f1c", "#ffbf69", "#cbf3f0", "#2ec4b6", "#1a8f83" } },
        { "sage", "Sage", "#52796f", "#ffffff", "#eef2f0", "#2f3e46",
            { "#cad2c5", "#84a98c", "#52796f", "#354f52", "#2f3e46" } },
        { "magenta", "Magenta", "#ff006e", "#ffffff", "#fdf2f8", "#1d4ed8",
            { "#ffbe0b", "#fb5607", "#ff006e", "#8338ec", "#3a86ff" } },
        { "ocean", "Ocean", "#0077b6", "#ffffff", "#eff8fc", "#03045e",
            { "#03045e", "#0077b6", "#00b4d8", "#90e0ef", "#caf0f8" } },
        { "terracotta", "Terracotta", "#9a4a2c", "#ffffff", "#faf1ec", "#6b6b52",
            { "#cb997e", "#eddcd2", "#fff1e6", "#ddbea9", "#6b6b52" } },
    };
    return all;
}

const QList<Typography>& typographies()
{
    // "sora-inter" is first and matches kDefaultTypographyId. The empty display font of "inter"
    // means its body font is used for headings too.
    static const QList<Typography> all {
        { "sora-inter", "Sora + Inter", "Geometric display, clean body text", "Sora" },
        { "inter", "Inter", "Single neutral typeface throughout", "" },
        { "mono-inter", "Roboto Mono + Inter", "Technical, numbers-forward feel", "Roboto Mono" },
    };
    return all;
}

const Palette& paletteFor(const QString& id)
{
    for (const Palette& p : palettes())
        if (p.id == id)
            return p;
    return palettes().first();
}

const Typography& typographyFor(const QString& id)
{
    for (const Typography& t : typographies())
        if (t.id == id)
            return t;
    return typographies().first();
}

bool isPaletteId(const QString& id)
{
    // "violet" finds itself and gives true. "nope" falls back to the default palette, whose id is
    // "default", and gives false. "default" itself gives true.
    return paletteFor(id).id == id;
}

bool isTypographyId(const QString& id)
{
    return typographyFor(id).id == id;
}

} // namespace vq::settings
