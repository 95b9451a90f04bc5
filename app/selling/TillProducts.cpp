#include "TillProducts.h"

#include "LocalDatabase.h"
#include "ProductRules.h"

#include <QJsonArray>
#include <QStringMatcher>

#include <algorithm>
#include <numeric>

namespace vq::till {

namespace {

    const Decimal kOne(1);

    void deriveFigures(TillProduct& p)
    {
        p.sellable = catalogue::stockInSellingUnits(p.unit, p.unitsPerCase, p.quantityInStock);
        p.outOfStock = p.sellable < kOne;
        p.low = !p.outOfStock && !p.isSet() && catalogue::computeIsLowStock(p.quantityInStock, p.lowStockThreshold);
    }

    // Separators no keyboard types, so that no match spans the end of one field and the
    // next, nor one product and the next.
    constexpr QChar kFieldApart(0x1f);
    constexpr QChar kProductApart(0x1e);

    QString haystackOf(const TillProduct& p)
    {
        return (p.name + kFieldApart + p.sku + kFieldApart + p.barcode).toLower();
    }

} // namespace

void TillProducts::load(const LocalDatabase& db, const QString& businessId, const BranchContext& branch)
{
    const auto shop = db.forBusiness(businessId);
    m_businessId = businessId;
    QList<QJsonObject> prices;
    QList<QJsonObject> stock;
    if (branch.activeBranchId && branch.severalBranches) {
        for (const QJsonObject& row : shop.all(Table::BranchPrices))
            if (row.value(u"branchId").toString() == *branch.activeBranchId)
                prices.append(row);
        if (!branch.pinned)
            for (const QJsonObject& row : shop.all(Table::BranchStock))
                if (row.value(u"branchId").toString() == *branch.activeBranchId)
                    stock.append(row);
    }
    applyBranch(prices, stock, branch);
    m_products.clear();
    // Each stored record is let go as soon as the till's part of it is taken.
    shop.each(Table::Products, [this](const QJsonObject& record) { m_products.append(fromRecord(record)); });
    m_products.squeeze();
    index();
    finish();
}

void TillProducts::build(const QList<QJsonObject>& products, const QList<QJsonObject>& branchPrices,
    const QList<QJsonObject>& branchStock, const BranchContext& branch)
{
    applyBranch(branchPrices, branchStock, branch);
    m_products.clear();
    m_products.reserve(products.size());
    for (const QJsonObject& record : products)
        m_products.append(fromRecord(record));
    index();
    finish();
}

void TillProducts::applyBranch(
    const QList<QJsonObject>& branchPrices, const QList<QJsonObject>& branchStock, const BranchContext& branch)
{
    m_branch = branch;
    m_prices.clear();
    m_stock.clear();
    const bool branchPricesApply = branch.activeBranchId && branch.severalBranches;
    const bool branchStockApplies = branchPricesApply && !branch.pinned;
    if (branchPricesApply)
        for (const QJsonObject& row : branchPrices)
            if (row.value(u"branchId").toString() == *branch.activeBranchId)
                m_prices.insert(row.value(u"productId").toString(), row);
    if (branchStockApplies)
        for (const QJsonObject& row : branchStock)
            if (row.value(u"branchId").toString() == *branch.activeBranchId)
                m_stock.insert(row.value(u"productId").toString(), row);
}

// The record as the till sells it, before set stock is worked out.
TillProduct TillProducts::fromRecord(const QJsonObject& record) const
{
    // Read as the catalogue reads it, so the till never disagrees with the products page.
    catalogue::Product read = catalogue::Product::fromJson(record);
    TillProduct p;
    p.id = std::move(read.id);
    p.name = std::move(read.name);
    p.sku = std::move(read.sku);
    p.barcode = std::move(read.barcode);
    p.imageUrl = std::move(read.imageUrl);
    p.taxExempt = read.taxExempt;
    p.costPrice = read.costPrice;
    p.sellingPrice = read.sellingPrice;
    p.sellingPriceUnreadable = read.sellingPriceUnreadable;
    p.unit = read.unit;
    p.unitsPerCase = read.unitsPerCase;
    p.quantityInStock = read.quantityInStock;
    p.lowStockThreshold = read.lowStockThreshold;
    p.priceTiers = catalogue::normalisePriceTiers(record.value(u"priceTiers"));
    p.lowestPrice = read.lowestPrice;
    p.setParts = std::move(read.setParts);

    const auto price = m_prices.constFind(p.id);
    if (price != m_prices.cend()) {
        // A null on the branch row means the product's own value applies; an empty tier
        // list means no bulk prices at this branch.
        if (auto selling = catalogue::decimalFromJson(price->value(u"sellingPrice")))
            p.sellingPrice = *selling;
        if (auto cost = catalogue::decimalFromJson(price->value(u"costPrice")))
            p.costPrice = *cost;
        if (auto lowest = catalogue::decimalFromJson(price->value(u"lowestPrice")))
            p.lowestPrice = lowest;
        if (price->value(u"priceTiers").isArray())
            p.priceTiers = catalogue::normalisePriceTiers(price->value(u"priceTiers"));
    }
    const auto stock = m_stock.constFind(p.id);
    if (stock != m_stock.cend())
        p.quantityInStock = catalogue::decimalFromJson(stock->value(u"quantityInStock")).value_or(Decimal());
    return p;
}

void TillProducts::refresh(const LocalDatabase& db, const QStringList& productIds)
{
    const auto shop = db.forBusiness(m_businessId);
    const bool branchStockApplies = m_branch.activeBranchId && m_branch.severalBranches && !m_branch.pinned;
    bool reindex = false;
    for (const QString& id : productIds) {
        const auto record = shop.get(Table::Products, id);
        const auto at = m_byId.constFind(id);
        if (branchStockApplies) {
            if (auto row = shop.get(Table::BranchStock, QJsonArray { *m_branch.activeBranchId, id }))
                m_stock.insert(id, *row);
            else
                m_stock.remove(id);
        }
        if (!record) {
            // Removed from the device: the next full load drops it; until then it sells nothing.
            if (at != m_byId.cend())
                m_products[*at].quantityInStock = Decimal();
            continue;
        }
        TillProduct product = fromRecord(*record);
        if (at == m_byId.cend()) {
            m_products.append(std::move(product));
            reindex = true;
        } else {
            // A renamed or re-coded product must be found by its new texts, not its old.
            TillProduct& current = m_products[*at];
            if (current.name != product.name || current.sku != product.sku || current.barcode != product.barcode)
                reindex = true;
            current = std::move(product);
        }
    }
    if (reindex)
        index();
    finish();
}

void TillProducts::index()
{
    m_byId.clear();
    m_byBarcode.clear();
    m_bySku.clear();
    m_text.clear();
    m_starts.clear();
    m_byId.reserve(m_products.size());
    m_starts.reserve(m_products.size() + 1);
    for (int i = 0; i < m_products.size(); ++i) {
        const TillProduct& p = m_products.at(i);
        m_byId.insert(p.id, i);
        // The first product with a code wins, as a scan finds it.
        const QString barcode = p.barcode.toLower();
        if (!m_byBarcode.contains(barcode))
            m_byBarcode.insert(barcode, i);
        const QString sku = p.sku.toLower();
        if (!m_bySku.contains(sku))
            m_bySku.insert(sku, i);
        m_starts.append(m_text.size());
        m_text += haystackOf(p);
        m_text += kProductApart;
    }
    m_starts.append(m_text.size());
    m_text.squeeze();
}

void TillProducts::finish()
{
    // A set holds no stock of its own: it can sell as many as its scarcest part allows.
    const auto partStock = [this](const QString& id) {
        const TillProduct* part = byId(id);
        return part && !part->isSet() ? part->quantityInStock : Decimal();
    };
    for (TillProduct& product : m_products)
        if (product.isSet())
            product.quantityInStock = catalogue::setStock(product.setParts, partStock);
    for (TillProduct& product : m_products)
        deriveFigures(product);
}

const TillProduct* TillProducts::byId(QStringView id) const
{
    const auto at = m_byId.constFind(id.toString());
    return at == m_byId.cend() ? nullptr : &m_products.at(*at);
}

const TillProduct* TillProducts::findByCode(QStringView code) const
{
    const QString wanted = code.trimmed().toString().toLower();
    if (wanted.isEmpty())
        return nullptr;
    auto at = m_byBarcode.constFind(wanted);
    if (at != m_byBarcode.cend())
        return &m_products.at(*at);
    at = m_bySku.constFind(wanted);
    if (at != m_bySku.cend())
        return &m_products.at(*at);
    return nullptr;
}

bool TillProducts::matches(int index, const QString& needle) const
{
    if (needle.isEmpty())
        return true;
    if (index < 0 || index + 1 >= m_starts.size())
        return false;
    // The product's own texts, without the separator that ends them.
    const qsizetype start = m_starts.at(index);
    return QStringView(m_text).sliced(start, m_starts.at(index + 1) - start - 1).contains(needle);
}

int TillProducts::nextMatch(const QString& needle, int from) const
{
    if (from < 0 || from >= m_products.size() || from + 1 >= m_starts.size())
        return -1;
    if (needle.isEmpty())
        return from;
    if (needle.contains(kProductApart))
        return -1;
    const qsizetype at = QStringMatcher(needle).indexIn(QStringView(m_text), m_starts.at(from));
    if (at < 0)
        return -1;
    // The product whose texts hold the match: the last one starting at or before it. A
    // needle cannot hold the product separator, so the match lies inside that product.
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), at);
    return int(after - m_starts.cbegin()) - 1;
}

QList<int> TillProducts::search(QStringView text, const QList<int>* narrowFrom) const
{
    const QString needle = text.trimmed().toString().toLower();
    QList<int> out;
    if (needle.isEmpty()) {
        out.resize(m_products.size());
        std::iota(out.begin(), out.end(), 0);
        return out;
    }
    if (narrowFrom) {
        for (int i : *narrowFrom)
            if (matches(i, needle))
                out.append(i);
        return out;
    }
    for (int i = nextMatch(needle, 0); i >= 0; i = nextMatch(needle, i + 1))
        out.append(i);
    return out;
}

} // namespace vq::till
