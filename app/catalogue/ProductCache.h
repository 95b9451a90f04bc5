#pragma once

// What the catalogue keeps in memory of one business's products so that the stock log's
// product names and the photos and import pages' whole-shop lists do not parse every
// stored record each time: per product its id, creation time, names and codes, and a
// set's parts. The products page and the product form read the database's indexes
// instead, so opening, searching or saving them never waits for this list.
//
// Writes reach it through ProductChangeNotes: a noted product is re-read on the next
// question, never during the writer's transaction.

#include "Product.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace vq {
class LocalDatabase;
}

namespace vq::catalogue {

struct ProductSummary {
    QString id;
    QString createdAt;
    QString name;
    QString sku;
    QString barcode;
    std::optional<QString> category;
    QList<SetPart> setParts;

    bool isSet() const { return !setParts.isEmpty(); }
};

class ProductCache {
public:
    explicit ProductCache(const LocalDatabase& database);
    ~ProductCache();
    ProductCache(const ProductCache&) = delete;
    ProductCache& operator=(const ProductCache&) = delete;

    // The business's products, newest `createdAt` first (the larger id first on equal times).
    const QList<ProductSummary>& all(const QString& businessId);
    const ProductSummary* byId(const QString& businessId, const QString& id);

    // Forget what is known of these products (all of the business's when empty).
    void invalidate(const QString& businessId, const QStringList& productIds = {});

private:
    struct Shop;
    Shop& shop(const QString& businessId);
    void load(Shop& shop, const QString& businessId);
    void refresh(Shop& shop, const QString& businessId);
    static void reindex(Shop& shop);

    const LocalDatabase& m_db;
    QHash<QString, std::shared_ptr<Shop>> m_shops;
    int m_subscription;
};

} // namespace vq::catalogue
