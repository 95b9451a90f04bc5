/*
 * Answers the catalogue's read questions from the device database: product pages, lookups by id,
 * code or slug, set part candidates, set stock and the stock movement log. Where a page is shown,
 * ids are found first through the database's indexes and only those records are read in full.
 * Several methods reconcile a service answer with work the device has not yet sent:
 * pendingProductIds gathers the affected products, overlayPending and prependPending lay them over
 * or in front of a service page, mergeMovementPage does the same for movements, and
 * storeServiceItems writes a service page back.
 */
#include "CatalogueQueries.h"

#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "ProductRules.h"
#include "RecentlySynced.h"

#include <QCollator>
#include <QJsonArray>

#include <algorithm>

namespace vq::catalogue {

CatalogueQueries::CatalogueQueries(LocalDatabase& database)
    : m_db(database)
{
}

namespace {

    // Turns ids into the JSON keys getMany takes, in the same order.
    QList<QJsonValue> keysOf(const QStringList& ids)
    {
        QList<QJsonValue> keys;
        keys.reserve(ids.size());
        for (const QString& id : ids)
            keys.append(id);
        return keys;
    }

    // Names and categories are sorted as people in the shop read them.
    QCollator nameCollator()
    {
        QCollator collator { QLocale(QLocale::English, QLocale::Ghana) };
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator;
    }

    // Reading the part candidates by initial (LocalDatabase::productTextsByInitial) needs names
    // ordered by their first ASCII letter or digit before anything after it. People's order
    // does that unless numbers were compared as numbers or letters reordered: asked of the
    // collator itself, once.
    bool initialsComeFirst(const QCollator& collator)
    {
        // Computed once per process with the first collator passed in; later calls return that
        // same answer whatever collator they pass.
        static const bool decide = [&] {
            const QString initials = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
            // For each neighbouring pair of initials, in either case, a name starting with the
            // earlier one padded with "zz~" must sort before the later initial alone, and the
            // earlier initial alone before the later one padded with " 0". Example: "azz~" must
            // come before "B"; any failure means names are not grouped by initial.
            for (qsizetype i = 1; i < initials.size(); ++i) {
                const QString before = initials.at(i - 1);
                const QString after = initials.at(i);
                for (const QString& lower : { before, before.toUpper() })
                    for (const QString& upper : { after, after.toUpper() })
                        if (collator.compare(lower + QStringLiteral("zz~"), upper) >= 0
                            || collator.compare(lower, upper + QStringLiteral(" 0")) >= 0)
                            return false;
            }
            // "10" sorting before "9" shows digits are compared as text; a collator comparing
            // numbers as numbers puts 9 first and fails here.
            return collator.compare(QStringLiteral("10"), QStringLiteral("9")) < 0;
        }();
        return decide;
    }

    // Newest createdAt text first; equal times fall back to the id, descending, so the order is
    // the same on every call.
    bool newestFirst(const QJsonObject& a, const QJsonObject& b)
    {
        const QString ta = a.value("createdAt").toString();
        const QString tb = b.value("createdAt").toString();
        if (ta != tb)
            return ta > tb;
        return a.value("id").toString() > b.value("id").toString();
    }

} // namespace

// Reads all ids in one call and drops missing records and those of another business, so the list
// can be shorter than ids.
QList<Product> CatalogueQueries::byIds(const QString& businessId, const QStringList& ids) const
{
    QList<Product> out;
    const auto records = m_db.reader().getMany(Table::Products, keysOf(ids));
    for (const auto& record : records)
        if (record && record->value("businessId").toString() == businessId)
            out.append(Product::fromJson(*record));
    return out;
}

ProductPage CatalogueQueries::searchPage(const QString& businessId, int page, int pageSize, const QString& search)
{
    // Pages below 1 become 1 and sizes are held to 1..1000; the offset is worked out in 64 bits.
    // Example: page 3 of size 20 starts at offset 40.
    page = std::max(page, 1);
    pageSize = std::clamp(pageSize, 1, 1000);
    // The text index answers with the page's ids alone, so only the shown records are read.
    const ProductMatches found
        = m_db.forBusiness(businessId).searchProducts(search, qint64(page - 1) * pageSize, pageSize);
    ProductPage out;
    out.total = found.total;
    out.items = byIds(businessId, found.ids);
    return out;
}

QStringList CatalogueQueries::categories(const QString& businessId)
{
    QStringList list = m_db.forBusiness(businessId).productCategories();
    QCollator collator = nameCollator();
    std::sort(list.begin(), list.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return list;
}

std::optional<Product> CatalogueQueries::byId(const QString& businessId, const QString& id) const
{
    if (const auto record = m_db.forBusiness(businessId).get(Table::Products, id))
        return Product::fromJson(*record);
    return std::nullopt;
}

// A barcode match wins over a SKU match; the id found is then read in full, and nothing comes back
// when neither matches.
std::optional<Product> CatalogueQueries::findByCode(const QString& businessId, const QString& code)
{
    const auto shop = m_db.forBusiness(businessId);
    auto found = shop.productWithCode(code, ProductText::Barcode);
    if (!found)
        found = shop.productWithCode(code, ProductText::Sku);
    return found ? byId(businessId, *found) : std::nullopt;
}

std::optional<Product> CatalogueQueries::findBySlug(const QString& businessId, const QString& slug)
{
    // Slugs are compared trimmed and in lower case; an empty one names nothing.
    const QString wanted = slug.trimmed().toLower();
    if (wanted.isEmpty())
        return std::nullopt;
    const auto shop = m_db.forBusiness(businessId);
    // A slug shaped like a UUID is tried first as a product id; if no such product exists the
    // search goes on as for any slug.
    if (looksLikeUuid(wanted))
        if (const auto record = shop.get(Table::Products, wanted))
            return Product::fromJson(*record);

    // A slug ends in its product's code: the SKU's slug, or without one the id's first
    // characters. Only products whose SKU holds a piece of one of the slug's endings (or
    // whose id begins with one) can be named by it; the rules then choose among those as
    // among every product, newest first.
    QHash<QString, ProductTexts> candidates;
    const QStringList pieces = wanted.split(u'-');
    QSet<QString> asked;
    // Each tail of the dash-separated pieces is a possible ending. For "red-cup-ab12" the endings
    // are "red-cup-ab12", "cup-ab12" and "ab12"; each asks the SKU index for its longest piece
    // ("ab12" all three times), and the asked set keeps that to one query. On equal lengths the
    // first piece wins.
    for (qsizetype from = 0; from < pieces.size(); ++from) {
        const QStringList ending = pieces.mid(from);
        QString longest;
        for (const QString& piece : ending)
            if (piece.size() > longest.size())
                longest = piece;
        if (!longest.isEmpty() && !asked.contains(longest)) {
            asked.insert(longest);
            for (ProductTexts& found : shop.productTexts(longest, ProductText::Sku))
                candidates.insert(found.id, std::move(found));
        }
        // An id's code is its first eight characters: an id of eight or more begins with an
        // eight-character code, a shorter one is the code itself.
        const QString code = ending.join(u'-');
        // An ending longer than eight characters cannot be an id's code, so it gets no id lookup.
        if (code.size() > 8)
            continue;
        // Ids are looked up as typed and upper-cased. An eight-character code matches every id
        // beginning with it (up to the code followed by U+FFFF); a shorter code matches only an id
        // equal to it.
        for (const QString& start : { code, code.toUpper() }) {
            const KeyRange ids = code.size() == 8 ? KeyRange::between(start, start + QChar(0xffff))
                                                  : KeyRange::between(start, start);
            // Read by key alone: joined with the business, SQLite would walk the whole shop.
            for (const QJsonObject& record : m_db.reader().range(Table::Products, u"id", ids)) {
                // The key read is not limited to the business, so other shops' products are
                // skipped here.
                if (record.value("businessId").toString() != businessId)
                    continue;
                const QString id = record.value("id").toString();
                candidates.insert(id,
                    { id, record.value("name").toString(), record.value("sku").toString(),
                        record.value("createdAt").toString() });
            }
        }
    }
    // Candidates from the SKU and id paths are already one per id through the hash; they are put
    // newest first, id breaking ties, before the rules choose.
    QList<ProductTexts> ordered = candidates.values();
    std::sort(ordered.begin(), ordered.end(), [](const ProductTexts& a, const ProductTexts& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    // The rules read a name, a SKU and an id.
    QList<Product> light;
    light.reserve(ordered.size());
    for (const ProductTexts& texts : ordered) {
        Product p;
        p.id = texts.id;
        p.name = texts.name;
        p.sku = texts.sku;
        light.append(std::move(p));
    }
    if (const auto found = catalogue::findBySlug(light, wanted))
        return byId(businessId, found->id);
    return std::nullopt;
}

QList<Product> CatalogueQueries::allProducts(const QString& businessId) const
{
    QList<Product> out;
    m_db.forBusiness(businessId).each(Table::Products, [&](const QJsonObject& record) {
        out.append(Product::fromJson(record));
    });
    // Newest first, with the id, descending, breaking ties between equal creation times.
    std::sort(out.begin(), out.end(), [](const Product& a, const Product& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    return out;
}

QList<Product> CatalogueQueries::partCandidates(
    const QString& businessId, const QString& text, const QSet<QString>& exclude, int limit)
{
    const auto shop = m_db.forBusiness(businessId);
    QSet<QString> sets;
    // Products that are sets are never offered as parts, nor are the ids in exclude.
    for (const QJsonObject& record : shop.productSets())
        if (Product::fromJson(record).isSet())
            sets.insert(record.value("id").toString());
    const auto offered = [&](const ProductTexts& p) { return !sets.contains(p.id) && !exclude.contains(p.id); };
    const QCollator collator = nameCollator();
    // When the collator groups names by initial, the read by initial is used and is given the
    // filter and the limit; otherwise every text match is read.
    QList<ProductTexts> found
        = initialsComeFirst(collator) ? shop.productTextsByInitial(text, offered, limit) : shop.productTexts(text);
    // The filter is applied again here, so either read leaves only offered products.
    found.removeIf([&](const ProductTexts& p) { return !offered(p); });
    // In name order, newest first among equal names; only the first few are ever shown, so
    // only those are put in order.
    const auto before = [&](const ProductTexts& a, const ProductTexts& b) {
        if (const int byName = collator.compare(a.name, b.name))
            return byName < 0;
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    };
    // A negative limit shows none and a limit above the matches shows all of them. Example: limit
    // 10 with 4 matches orders and returns those 4.
    const qsizetype shown = std::clamp<qsizetype>(limit, 0, found.size());
    std::partial_sort(found.begin(), found.begin() + shown, found.end(), before);
    QStringList ids;
    for (qsizetype i = 0; i < shown; ++i)
        ids.append(found.at(i).id);
    return byIds(businessId, ids);
}

QList<Product> CatalogueQueries::withSetStock(
    QList<Product> items, const QString& businessId, const std::optional<QString>& branchId) const
{
    QStringList partIds;
    for (const Product& p : items)
        for (const SetPart& part : p.setParts)
            partIds.append(part.productId);
    // With no set parts in the list nothing needs reading and the items come back unchanged.
    if (partIds.isEmpty())
        return items;
    partIds.removeDuplicates();

    const auto shop = m_db.forBusiness(businessId);
    std::optional<QHash<QString, Decimal>> branchStock;
    // Branch stock is used only when a branch is named and the shop keeps branch rows; the shop's
    // rows are read and the named branch's kept, and a part without a row counts as a default
    // Decimal.
    if (branchId && !branchId->isEmpty() && shop.count(Table::BranchStock) > 0) {
        branchStock.emplace();
        for (const QJsonObject& row : shop.all(Table::BranchStock))
            if (row.value("branchId").toString() == *branchId)
                branchStock->insert(row.value("productId").toString(),
                    decimalFromJson(row.value("quantityInStock")).value_or(Decimal()));
    }
    QHash<QString, Decimal> own;
    // Without branch stock the parts' own quantities are read, for the part ids only.
    if (!branchStock)
        for (const Product& part : byIds(businessId, partIds))
            own.insert(part.id, part.quantityInStock);

    const auto stockOf = [&](const QString& id) { return branchStock ? branchStock->value(id) : own.value(id); };
    for (Product& p : items) {
        if (!p.isSet())
            continue;
        p.quantityInStock = setStock(p.setParts, stockOf);
        // A set's stock is worked out from its parts through setStock, and a set is never flagged
        // low on stock.
        p.isLowStock = false;
    }
    return items;
}

QList<QJsonObject> CatalogueQueries::pendingEntries(const QString& businessId) const
{
    QList<QJsonObject> out;
    // An entry without a synced field reads as 0 and so counts as pending.
    for (const QJsonObject& entry : m_db.forBusiness(businessId).all(Table::Outbox))
        if (entry.value("synced").toInt() == 0)
            out.append(entry);
    return out;
}

QSet<QString> CatalogueQueries::pendingProductIds(
    const QString& businessId, bool readsOwnStock, const QHash<QString, bool>& recent) const
{
    QSet<QString> ids;
    for (const QJsonObject& entry : pendingEntries(businessId)) {
        const QString entity = entry.value("entity").toString();
        const QString operation = entry.value("operation").toString();
        // Product entries count unless they delete; sales, returns and stock movements add the
        // products they touch only when the device's own stock is read.
        if (entity == QLatin1String("product")) {
            if (operation != QLatin1String("delete"))
                ids.insert(entry.value("entityId").toString());
        } else if (readsOwnStock
            && (entity == QLatin1String("stockMovement") || entity == QLatin1String("sale")
                || entity == QLatin1String("saleReturn"))) {
            for (const QString& id :
                productsTouchedBy(entity, entry.value("entityId").toString(), entry.value("payload").toObject()))
                ids.insert(id);
        }
    }
    // Recently synced ids join when own stock is read, and otherwise only those whose flag is
    // true.
    for (auto it = recent.cbegin(); it != recent.cend(); ++it)
        if (readsOwnStock || it.value())
            ids.insert(it.key());
    return ids;
}

QList<QJsonObject> CatalogueQueries::overlayPending(const QList<QJsonObject>& items, const QString& businessId,
    bool readsOwnStock, const QHash<QString, bool>& recent) const
{
    const QSet<QString> pending = pendingProductIds(businessId, readsOwnStock, recent);
    QList<QJsonObject> out;
    out.reserve(items.size());
    const auto shop = m_db.forBusiness(businessId);
    // An item with pending work is replaced by the device's record; items whose local record is
    // missing stay as the service sent them.
    for (const QJsonObject& item : items) {
        const QString id = item.value("id").toString();
        const auto local = pending.contains(id) ? shop.get(Table::Products, id) : std::nullopt;
        if (!local) {
            out.append(item);
            continue;
        }
        QJsonObject merged = *local;
        // When own stock is not read, the shown quantity and low-stock flag stay the service's on
        // the merged record.
        if (!readsOwnStock) {
            merged.insert("quantityInStock", item.value("quantityInStock"));
            merged.insert("isLowStock", item.value("isLowStock"));
        }
        out.append(merged);
    }
    return out;
}

void CatalogueQueries::storeServiceItems(const QList<QJsonObject>& items, const QString& businessId, bool readsOwnStock)
{
    QStringList ids;
    // All items are written in one transaction, and change notes for the written ids go out once
    // it has run.
    m_db.transaction([&](LocalDatabase::Tx& tx) {
        for (QJsonObject item : items) {
            const QString id = item.value("id").toString();
            if (id.isEmpty())
                continue;
            const auto existing = tx.get(Table::Products, id);
            // Never let another shop's answer overwrite a record.
            if (existing && existing->value("businessId").toString() != businessId)
                continue;
            item.insert("businessId", businessId);
            // When own stock is not read, an existing record keeps its own quantity and low-stock
            // flag; a new record takes the service's.
            if (!readsOwnStock && existing) {
                item.insert("quantityInStock", existing->value("quantityInStock"));
                item.insert("isLowStock", existing->value("isLowStock"));
            }
            tx.put(Table::Products, item);
            ids.append(id);
        }
    });
    ProductChangeNotes::notify(businessId, ids);
}

ProductPage CatalogueQueries::prependPending(ProductPage page, const QString& businessId,
    const std::optional<QString>& branchRead, const QHash<QString, bool>& recent) const
{
    QStringList wanted;
    for (const QJsonObject& entry : pendingEntries(businessId)) {
        const QString operation = entry.value("operation").toString();
        // Products created or updated but not yet sent, plus recently synced ids flagged true, are
        // wanted unless the service page already has them.
        if (entry.value("entity").toString() == QLatin1String("product")
            && (operation == QLatin1String("create") || operation == QLatin1String("update")))
            wanted.append(entry.value("entityId").toString());
    }
    for (auto it = recent.cbegin(); it != recent.cend(); ++it)
        if (it.value())
            wanted.append(it.key());
    wanted.removeDuplicates();
    QSet<QString> onPage;
    for (const Product& p : page.items)
        onPage.insert(p.id);
    wanted.removeIf([&](const QString& id) { return onPage.contains(id); });
    if (wanted.isEmpty())
        return page;

    QList<Product> front = byIds(businessId, wanted);
    // With a branch read, a prepended product shows that branch's stock row when the row belongs
    // to this business; otherwise it keeps its own figure.
    if (branchRead && !branchRead->isEmpty()) {
        for (Product& p : front) {
            const auto row = m_db.reader().get(Table::BranchStock, QJsonArray { *branchRead, p.id });
            if (row && row->value("businessId").toString() == businessId) {
                p.quantityInStock = decimalFromJson(row->value("quantityInStock")).value_or(Decimal());
                p.isLowStock = !p.isSet() && computeIsLowStock(p.quantityInStock, p.lowStockThreshold);
            }
        }
    }
    std::stable_sort(front.begin(), front.end(), [](const Product& a, const Product& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    // The total grows by the products put in front, so paging counts them too.
    page.total += front.size();
    page.items = front + page.items;
    return page;
}

// ---- Stock log ------------------------------------------------------------------------

namespace {

    // The `createdAt` texts that begin with `prefix`: from the prefix up to the next text of
    // its length, which the index reads as one range.
    KeyRange startingWith(const QString& prefix)
    {
        // Example: the prefix "ab" gives the range from "ab" included to "ac" excluded, which
        // holds every text starting with "ab".
        QString next = prefix;
        const char16_t last = next.back().unicode();
        // A last character of U+FFFF cannot be raised, so the range is left open above.
        if (last == 0xffff)
            return KeyRange::atLeast(prefix);
        next.back() = QChar(char16_t(last + 1));
        return KeyRange::between(prefix, next, true, false);
    }

} // namespace

void CatalogueQueries::nameMovements(
    QList<QJsonObject>& rows, const QString& businessId, const SignedInUser& user, NameTheUser nameTheUser) const
{
    QStringList productIds;
    for (const QJsonObject& row : rows)
        productIds.append(row.value("productId").toString());
    productIds.removeDuplicates();
    QHash<QString, QString> names;
    // Names come from the device's records of this business, read once for all distinct product
    // ids; a row with no device name keeps its own productName.
    for (const auto& record : m_db.reader().getMany(Table::Products, keysOf(productIds)))
        if (record && record->value("businessId").toString() == businessId)
            names.insert(record->value("id").toString(), record->value("name").toString());
    for (QJsonObject& row : rows) {
        const QString name = names.value(row.value("productId").toString());
        if (!name.isEmpty())
            row.insert("productName", name);
        // In Always mode every row gets the user's name when the user has one; otherwise only rows
        // whose createdById is the signed-in user's id do.
        if (nameTheUser == NameTheUser::Always ? !user.name.isEmpty()
                                               : !user.id.isEmpty() && row.value("createdById").toString() == user.id)
            row.insert("createdByName", user.name);
    }
}

MovementPage CatalogueQueries::movementPage(const QString& businessId, int page, int pageSize, const QString& search,
    const QString& date, const SignedInUser& user)
{
    page = std::max(page, 1);
    pageSize = std::clamp(pageSize, 1, 1000);
    const qint64 offset = qint64(page - 1) * pageSize;
    const auto shop = m_db.forBusiness(businessId);
    const KeyRange days = date.isEmpty() ? KeyRange {} : startingWith(date);
    const QString needle = search.trimmed();
    MovementPage out;
    if (needle.isEmpty()) {
        // Only the page is read, off the time index, and only its products are named.
        out.total = shop.count(Table::StockMovements, u"createdAt", days);
        out.items
            = shop.range(Table::StockMovements, u"createdAt", days, Query { Order::Descending, pageSize, offset });
        nameMovements(out.items, businessId, user, NameTheUser::WhenTheirs);
        return out;
    }

    // A search looks at every movement of the days, newest first, one at a time, and keeps
    // the page's ids. A movement's product is named by the device's product, else by the
    // movement's own name: the device's products that match are found through their index,
    // and a product the device may not have is looked up only when the movement's own
    // name matches.
    QSet<QString> matching;
    // The index proposes products for the text; only those whose name holds it, ignoring case,
    // count as matches.
    for (const ProductTexts& p : shop.productTexts(needle))
        if (p.name.contains(needle, Qt::CaseInsensitive))
            matching.insert(p.id);
    QHash<QString, bool> named;
    // Remembers per product whether the device has a record with a non-empty name, so each product
    // is read at most once.
    const auto deviceNames = [&](const QString& productId) {
        auto found = named.find(productId);
        if (found == named.end()) {
            const auto record = shop.get(Table::Products, productId);
            found = named.insert(productId, record && !record->value("name").toString().isEmpty());
        }
        return *found;
    };
    QStringList pageIds;
    shop.each(Table::StockMovements, u"createdAt", days, Order::Descending, [&](const QJsonObject& row) {
        const QString productId = row.value("productId").toString();
        // A row is kept when its product's device name matches, its reason matches, or its own
        // productName matches and the device has no name for that product.
        if (!matching.contains(productId) && !row.value("reason").toString().contains(needle, Qt::CaseInsensitive)
            && !(row.value("productName").toString().contains(needle, Qt::CaseInsensitive) && !deviceNames(productId)))
            return;
        // out.total counts the matches seen so far, so matches from offset on fill the page up to
        // pageSize, and counting goes on to the end for the total. Example: page 2 of size 10
        // keeps matches 10 to 19.
        if (out.total >= offset && pageIds.size() < pageSize)
            pageIds.append(row.value("id").toString());
        ++out.total;
    });
    // Only the page's rows are read in full, by id.
    for (const auto& record : m_db.reader().getMany(Table::StockMovements, keysOf(pageIds)))
        if (record)
            out.items.append(*record);
    nameMovements(out.items, businessId, user, NameTheUser::WhenTheirs);
    return out;
}

QStringList CatalogueQueries::unsentMovementIds(const QString& businessId) const
{
    QStringList ids;
    for (const QJsonObject& entry : pendingEntries(businessId)) {
        const QString entity = entry.value("entity").toString();
        // Only create entries count: a stock movement itself, each sale item's movement, and a
        // product's opening stock movement in either of its fields.
        if (entry.value("operation").toString() != QLatin1String("create"))
            continue;
        const QJsonObject payload = entry.value("payload").toObject();
        if (entity == QLatin1String("stockMovement")) {
            ids.append(entry.value("entityId").toString());
        } else if (entity == QLatin1String("sale")) {
            for (const QJsonValue& item : payload.value("items").toArray())
                ids.append(item.toObject().value("stockMovementId").toString());
        } else if (entity == QLatin1String("product")) {
            ids.append(payload.value("openingStockMovementId").toString());
            for (const QJsonValue& opening : payload.value("openingStock").toArray())
                ids.append(opening.toObject().value("movementId").toString());
        }
    }
    // Fields that are absent come through as empty ids and are dropped here.
    ids.removeAll(QString());
    ids.removeDuplicates();
    return ids;
}

MovementPage CatalogueQueries::mergeMovementPage(
    MovementPage servicePage, const QString& businessId, const SignedInUser& user)
{
    QSet<QString> onPage;
    for (const QJsonObject& row : servicePage.items)
        onPage.insert(row.value("id").toString());
    QStringList missing = unsentMovementIds(businessId);
    // Unsent movements the service page already holds are left out, so none is shown twice.
    missing.removeIf([&](const QString& id) { return onPage.contains(id); });
    if (missing.isEmpty())
        return servicePage;

    QList<QJsonObject> front;
    for (const auto& record : m_db.reader().getMany(Table::StockMovements, keysOf(missing)))
        if (record && record->value("businessId").toString() == businessId)
            front.append(*record);
    // The prepended rows are named with the signed-in user's name on every row, then put newest
    // first and counted into the total.
    nameMovements(front, businessId, user, NameTheUser::Always);
    std::sort(front.begin(), front.end(), newestFirst);
    servicePage.total += front.size();
    servicePage.items = front + servicePage.items;
    return servicePage;
}

} // namespace vq::catalogue
