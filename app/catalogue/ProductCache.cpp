/*
 * Keeps, per shop, a list of product summaries sorted newest first, plus an id-to-position index.
 * Product change notes only mark ids, or the whole shop, as dirty. The next all() or byId() call
 * goes through shop(), which reloads or refreshes lazily before answering.
 */
#include "ProductCache.h"

#include "DeviceRecords.h"
#include "LocalDatabase.h"

#include <QJsonArray>

#include <algorithm>

namespace vq::catalogue {

struct ProductCache::Shop {
    bool loaded = false;
    bool allDirty = false;
    QSet<QString> dirty;
    QList<ProductSummary> products;
    QHash<QString, int> byId;
};

namespace {

    // Set parts are parsed through Product::fromJson only when the array is non-empty, which
    // spares a full parse for ordinary products.
    ProductSummary summarise(const QJsonObject& record)
    {
        ProductSummary s;
        s.id = record.value("id").toString();
        s.createdAt = record.value("createdAt").toString();
        s.name = record.value("name").toString();
        s.sku = record.value("sku").toString();
        s.barcode = record.value("barcode").toString();
        const QJsonValue category = record.value("category");
        if (category.isString())
            s.category = category.toString();
        const QJsonArray parts = record.value("setParts").toArray();
        if (!parts.isEmpty())
            s.setParts = Product::fromJson(record).setParts;
        return s;
    }

    // createdAt is compared as text, and ties fall back to id, so equal times still sort the same
    // way each time.
    bool newerFirst(const ProductSummary& a, const ProductSummary& b)
    {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return a.id > b.id;
    }

} // namespace

ProductCache::ProductCache(const LocalDatabase& database)
    : m_db(database)
{
    m_subscription = ProductChangeNotes::subscribe(
        [this](const QString& businessId, const QStringList& ids) { invalidate(businessId, ids); });
}

ProductCache::~ProductCache()
{
    ProductChangeNotes::unsubscribe(m_subscription);
}

void ProductCache::invalidate(const QString& businessId, const QStringList& productIds)
{
    const auto found = m_shops.find(businessId);
    // A shop never read through this cache has nothing to mark; its first read loads it whole
    // anyway.
    if (found == m_shops.end())
        return;
    // An empty id list means every product may have changed, so the next read reloads the shop.
    if (productIds.isEmpty())
        (*found)->allDirty = true;
    else
        for (const QString& id : productIds)
            (*found)->dirty.insert(id);
}

ProductCache::Shop& ProductCache::shop(const QString& businessId)
{
    auto& slot = m_shops[businessId];
    if (!slot)
        slot = std::make_shared<Shop>();
    Shop& s = *slot;
    if (!s.loaded || s.allDirty)
        load(s, businessId);
    else if (!s.dirty.isEmpty())
        refresh(s, businessId);
    return s;
}

void ProductCache::load(Shop& s, const QString& businessId)
{
    const QList<QJsonObject> records = m_db.forBusiness(businessId).all(Table::Products);
    s.products.clear();
    s.products.reserve(records.size());
    for (const QJsonObject& record : records)
        s.products.append(summarise(record));
    std::sort(s.products.begin(), s.products.end(), newerFirst);
    s.loaded = true;
    s.allDirty = false;
    s.dirty.clear();
    reindex(s);
}

void ProductCache::refresh(Shop& s, const QString& businessId)
{
    const QStringList ids(s.dirty.begin(), s.dirty.end());
    s.dirty.clear();
    QList<QJsonValue> keys;
    for (const QString& id : ids)
        keys.append(id);
    // getMany answers in key order, so records.at(i) belongs to ids.at(i).
    const auto records = m_db.reader().getMany(Table::Products, keys);

    // Most refreshes follow a sale or an adjustment: the same products with new stock.
    // Those replace their summaries in place; only a new, removed or re-coded product
    // costs a rebuild of the look-ups.
    bool reorder = false;
    bool rebuild = false;
    QSet<QString> removed;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto& record = records.at(i);
        const auto at = s.byId.constFind(ids.at(i));
        // A record that is gone, or now belongs to another shop, is removed from this shop's list.
        if (!record || record->value("businessId").toString() != businessId) {
            if (at != s.byId.constEnd())
                removed.insert(ids.at(i));
            continue;
        }
        ProductSummary summary = summarise(*record);
        if (at == s.byId.constEnd()) {
            s.products.append(std::move(summary));
            reorder = rebuild = true;
            continue;
        }
        ProductSummary& current = s.products[*at];
        if (current.createdAt != summary.createdAt)
            reorder = rebuild = true;
        // The comparison ignores case, so a change in letter case alone does not force a reindex.
        if (current.barcode.compare(summary.barcode, Qt::CaseInsensitive) != 0
            || current.sku.compare(summary.sku, Qt::CaseInsensitive) != 0 || current.isSet() != summary.isSet())
            rebuild = true;
        current = std::move(summary);
    }
    if (!removed.isEmpty()) {
        s.products.removeIf([&](const ProductSummary& p) { return removed.contains(p.id); });
        rebuild = true;
    }
    if (reorder)
        std::sort(s.products.begin(), s.products.end(), newerFirst);
    if (rebuild)
        reindex(s);
}

// Positions change after every sort or removal, so the index is rebuilt from the list itself.
void ProductCache::reindex(Shop& s)
{
    s.byId.clear();
    s.byId.reserve(s.products.size());
    for (int i = 0; i < s.products.size(); ++i)
        s.byId.insert(s.products.at(i).id, i);
}

const QList<ProductSummary>& ProductCache::all(const QString& businessId)
{
    return shop(businessId).products;
}

// The pointer points into the shop's list; any later call that loads or refreshes the shop may
// move it, so keep it only until then.
const ProductSummary* ProductCache::byId(const QString& businessId, const QString& id)
{
    Shop& s = shop(businessId);
    const auto at = s.byId.constFind(id);
    return at == s.byId.constEnd() ? nullptr : &s.products.at(*at);
}

} // namespace vq::catalogue
