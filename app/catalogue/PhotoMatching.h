#pragma once

// Matching picked photos to products by file name: a photo named after a product's
// barcode, SKU or name (any letter case) belongs to that product. Pure, so the photos
// page and its tests agree on every rule.

#include "Product.h"

#include <QList>
#include <QString>

#include <optional>

namespace vq::catalogue {

struct PhotoMatch {
    std::optional<QString> productId;
    QString note; // why there is no product ("" when matched)
};

// One answer per file name, in the picked order.
QList<PhotoMatch> matchPhotos(const QList<Product>& products, const QStringList& fileNames);

} // namespace vq::catalogue
