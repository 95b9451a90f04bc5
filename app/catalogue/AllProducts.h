#pragma once

// Every product of a shop on the device, optionally only those the cloud knows of (or
// that wait to be sent to it): what the photos page and the import compare against.

#include "CatalogueContext.h"
#include "Product.h"

#include <QList>
#include <QObject>
#include <functional>

namespace vq::catalogue {

// Answers on the event loop; the device's products are read on a worker thread. With
// `onlyServerKnown` and the device online, the service's product ids are collected in
// pages of 100 to the end (a short page, the count reaching the total, or a page with
// nothing new); local products the service does not know are left out unless an unsent
// product create waits for them. Any failure answers every local product.
void allProducts(const CatalogueEnv& env, const QString& businessId, bool onlyServerKnown, QObject* context,
    std::function<void(const QList<Product>&)> done);

} // namespace vq::catalogue
