#pragma once

#include "PrintBlock.h"

class QImage;

namespace vq::receipts {

inline constexpr auto kNoDrawingSurfaceMessage = "This browser cannot draw the logo for printing";
inline constexpr auto kUnreadableLogoMessage = "The logo picture could not be read";

// Scales the logo to at most 60% of the printable width and 144 dots high,
// centres it on a white strip `printableDots` wide, dithers it to black and white
// (Atkinson) and drops blank rows at the top and bottom. Fails with a message when
// the picture cannot be decoded or drawn; callers then print without a logo.
std::optional<LogoRaster> rasterizeLogo(const QByteArray& imageBytes, int printableDots, QString* error = nullptr);
std::optional<LogoRaster> rasterizeLogo(const QImage& image, int printableDots, QString* error = nullptr);

// The same logo with `rows` blank rows added at the bottom, as the receipt prints it.
LogoRaster withBlankRows(const LogoRaster& raster, int rows);

} // namespace vq::receipts
