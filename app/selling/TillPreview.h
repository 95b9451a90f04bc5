#pragma once

// A stocked shelf for the preview shop that offscreen screenshots and the self-test sign
// in to, so the till shows cards rather than an empty grid. Never used on a real shop.

#include <QString>

namespace vq {
class LocalDatabase;
}

namespace vq::till {

void seedPreviewShop(LocalDatabase& db, const QString& businessId);

} // namespace vq::till
