/*
 * Serves the products page as a list model. Each load reads one page of products from the device
 * database, applies set stock and branch prices for the branch being read, and shows it. For a
 * cloud shop it then asks the service for the same page and shows the service's items with the
 * device's unsent changes merged in. Search, view, page size and branch changes all lead to
 * load(). m_sequence is shared between load() and the service reply, so only the newest request's
 * answer is shown.
 */
#include "ProductListPage.h"

#include "PhotoCache.h"

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CatalogueQueries.h"
#include "CloudApi.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "ProductRules.h"
#include "RecentlySynced.h"
#include "Router.h"
#include "ScreenSupport.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace vq::catalogue {

namespace {
    // Falls back to an empty environment when there is no catalogue context, so QML can still
    // create the page; the null checks on env pointers below cover that case.
    CatalogueEnv programEnv()
    {
        CatalogueContext* context = CatalogueContext::instance();
        return context ? context->env() : CatalogueEnv {};
    }
} // namespace

ProductListPage::ProductListPage(QObject* parent)
    : ProductListPage(programEnv(), parent)
{
}

ProductListPage::ProductListPage(const CatalogueEnv& env, QObject* parent)
    : QAbstractListModel(parent)
    , m_env(env)
{
    // Single-shot, and start() restarts a running timer, so only the last of several quick
    // keystrokes reaches applySearch().
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDelayMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &ProductListPage::applySearch);
    // A branch switch changes both the stock and the prices read, so the whole list reloads from
    // page 1.
    if (m_env.branch)
        connect(m_env.branch, &ActiveBranch::changed, this, &ProductListPage::reload);
    if (m_env.photoCache) {
        // A photo revision only changes image addresses, so every row is refreshed for
        // ImageUrlRole alone, without a reload.
        connect(m_env.photoCache, &PhotoCache::revisionChanged, this, [this] {
            if (!m_items.isEmpty())
                emit dataChanged(index(0), index(int(m_items.size()) - 1), { ImageUrlRole });
        });
        // Opening the products page brings the cloud shop's photos up to date.
        const ShopInfo shop = shopInfo(m_env.auth);
        if (shop.cloud && shop.signedIn() && m_env.online())
            m_env.photoCache->refresh(shop.businessId);
    }
    reload();
}

void ProductListPage::setSearch(const QString& text)
{
    // Setting the same text again neither emits nor restarts the wait.
    if (text == m_search)
        return;
    m_search = text;
    emit searchChanged();
    m_searchTimer.start();
}

void ProductListPage::applySearch()
{
    // Stopping the timer keeps a search applied by Enter from reloading a second time when the
    // delay ends.
    m_searchTimer.stop();
    reload();
}

void ProductListPage::scanned(const QString& code)
{
    // A scanned code is trimmed and searched at once, skipping the typing delay.
    m_search = code.trimmed();
    emit searchChanged();
    applySearch();
}

void ProductListPage::setView(const QString& view)
{
    // Any value other than "list" selects the grid. A switch reloads because the two views use
    // different page sizes (24 for the grid).
    const bool grid = view != QLatin1String("list");
    if (grid == m_grid)
        return;
    m_grid = grid;
    emit changed();
    reload();
}

void ProductListPage::setPageSize(int size)
{
    // Keeps the list size between 5 and 100: 3 becomes 5 and 250 becomes 100. The grid ignores
    // this size, so only the list view reloads.
    size = std::clamp(size, 5, 100);
    if (size == m_listPageSize)
        return;
    m_listPageSize = size;
    emit changed();
    if (!m_grid)
        reload();
}

int ProductListPage::pageCount() const
{
    // Ceiling division: 45 items at 20 a page gives (45 + 19) / 20 = 3 pages. No items gives 0,
    // which is raised to 1.
    return std::max<qint64>(1, (m_total + pageSize() - 1) / pageSize());
}

QString ProductListPage::countText() const
{
    return m_total == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(m_total);
}

QString ProductListPage::statusText() const
{
    // Order matters: any shown rows hide the status, and loading wins over an error. Before the
    // first load finishes, nothing is said.
    if (!m_items.isEmpty())
        return {};
    if (m_loading)
        return QStringLiteral("Fetching products, please wait...");
    if (!m_error.isEmpty())
        return m_error;
    if (m_loaded)
        return QStringLiteral("There are no products to display at the moment.");
    return {};
}

bool ProductListPage::reachedEnd() const
{
    // True only in the grid, after a finished load, when the shown rows already cover the total.
    return m_grid && m_loaded && !m_loading && !m_items.isEmpty() && m_items.size() >= m_total;
}

void ProductListPage::reload()
{
    load(1, false);
}

void ProductListPage::loadMore()
{
    // Ignored in the list view, while a load is running, and once every row is shown. Otherwise
    // the next page is appended.
    if (!m_grid || m_loading || m_items.size() >= m_total)
        return;
    load(m_page + 1, true);
}

void ProductListPage::goToPage(int page)
{
    if (m_grid)
        return;
    // Out-of-range pages are clamped, e.g. page 7 of 3 loads page 3.
    load(std::clamp(page, 1, pageCount()), false);
}

// Works only when the shop has several branches and one is being read. Each product's BranchPrices
// row, keyed by branch and product, overrides only the prices it holds that parse. A row from
// another business is ignored. Tiers are replaced only when the row holds an array.
QList<Product> ProductListPage::atBranchPrices(QList<Product> items) const
{
    const ActiveBranch* branch = m_env.branch;
    if (!branch || !m_env.database || !branch->severalBranches() || !branch->branchBeingRead())
        return items;
    const QString branchId = *branch->branchBeingRead();
    for (Product& p : items) {
        const auto row = m_env.database->reader().get(Table::BranchPrices, QJsonArray { branchId, p.id });
        if (!row || row->value("businessId").toString() != p.businessId)
            continue;
        if (const auto price = decimalFromJson(row->value("sellingPrice")))
            p.sellingPrice = *price;
        if (const auto price = decimalFromJson(row->value("costPrice")))
            p.costPrice = *price;
        if (const auto price = decimalFromJson(row->value("lowestPrice")))
            p.lowestPrice = *price;
        if (row->value("priceTiers").isArray())
            p.priceTiers = normalisePriceTiers(row->value("priceTiers"));
    }
    return items;
}

void ProductListPage::load(int page, bool append)
{
    const ShopInfo shop = shopInfo(m_env.auth);
    // Each load takes a new number, which the service reply carries. A reply whose number is no
    // longer current is dropped.
    const int sequence = ++m_sequence;
    m_page = page;
    m_error.clear();
    // Without a signed-in shop or queries, the rows are reset to empty and the page counts as
    // loaded with an error.
    if (!shop.signedIn() || !m_env.queries) {
        m_loading = false;
        m_loaded = true;
        m_error = QStringLiteral("Could not load products");
        show({}, 0, false);
        return;
    }

    // With no branch object, or one reading its own stock, set stock is worked out without a
    // branch id.
    const bool readsOwn = !m_env.branch || m_env.branch->readsOwnStock();
    const std::optional<QString> branchRead = m_env.branch ? m_env.branch->branchBeingRead() : std::nullopt;
    QList<Product> localItems;
    qint64 localTotal = 0;
    // A failed device read is only logged and leaves zero items, so a cloud shop still asks the
    // service.
    try {
        const ProductPage local = m_env.queries->searchPage(shop.businessId, page, pageSize(), m_search);
        localItems = atBranchPrices(
            m_env.queries->withSetStock(local.items, shop.businessId, readsOwn ? std::nullopt : branchRead));
        localTotal = local.total;
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not read the products on this device:" << error.what();
    }

    // A device-only shop, or one with no API, shows the device page as final.
    const bool askCloud = shop.cloud && m_env.api;
    if (!askCloud) {
        m_loading = false;
        m_loaded = true;
        show(localItems, localTotal, append);
        return;
    }
    // Later grid pages wait for the service; everything else shows the device at once.
    if (!(m_grid && page > 1)) {
        // Loading stays true only when the device found nothing, so the page says it is fetching
        // rather than empty while the service answers.
        m_loading = localItems.isEmpty();
        show(localItems, localTotal, append);
    } else {
        // The device page is held back here because appended rows cannot be replaced when the
        // service answers.
        m_loading = true;
        emit changed();
    }
    // this-> is needed because the local flag askCloud hides the method's name.
    this->askCloud(page, append, sequence, !localItems.isEmpty(), localItems, localTotal);
}

void ProductListPage::askCloud(
    int page, bool append, int sequence, bool localHadItems, const QList<Product>& localItems, qint64 localTotal)
{
    const ShopInfo shop = shopInfo(m_env.auth);
    const bool readsOwn = !m_env.branch || m_env.branch->readsOwnStock();
    const std::optional<QString> branchRead = m_env.branch ? m_env.branch->branchBeingRead() : std::nullopt;
    CloudQuery query; // the search is typed text: sent exactly as it is
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(pageSize()));
    // The search is sent trimmed and left out when blank. A branch id is sent only when a branch
    // is being read.
    if (!m_search.trimmed().isEmpty())
        query.addQueryItem(QStringLiteral("search"), m_search.trimmed());
    if (branchRead)
        query.addQueryItem(QStringLiteral("branchId"), *branchRead);
    // gridLater marks a device page that was held back, so failures fall back to showing it.
    // Unsent new products go in front only on the first grid page or any list page.
    const bool gridLater = m_grid && page > 1;
    const bool prepend = !m_grid || page == 1;

    // Captures the flags and the device page by value, since the reply arrives after this method
    // has returned.
    m_env.api->get(QStringLiteral("/products"), query, this, [=, this](const CloudResult& result) {
        if (sequence != m_sequence)
            return; // a newer request started meanwhile
        m_loading = false;
        m_loaded = true;
        // On failure, a held-back grid page is shown now. Otherwise the device rows stay, and the
        // error is set only if the device had none.
        if (!result.ok()) {
            if (gridLater)
                show(localItems, localTotal, append);
            else if (!localHadItems)
                m_error = QStringLiteral("Could not load products");
            emit changed();
            return;
        }
        try {
            const QJsonObject answer = result.value.toObject();
            QList<QJsonObject> items;
            for (const QJsonValue& item : answer.value("items").toArray())
                if (item.isObject())
                    items.append(item.toObject());
            const QHash<QString, bool> recent
                = m_env.recent ? m_env.recent->marks(shop.businessId, m_env.clock()) : QHash<QString, bool> {};
            // The service items get the device's unsent changes laid over them, are stored back on
            // the device, and are then turned into products.
            items = m_env.queries->overlayPending(items, shop.businessId, readsOwn, recent);
            m_env.queries->storeServiceItems(items, shop.businessId, readsOwn);
            ProductPage merged;
            for (const QJsonObject& item : items)
                merged.items.append(Product::fromJson(item));
            // When the service gives no total, the item count is used.
            merged.total = answer.value("total").toInteger(merged.items.size());
            if (prepend)
                merged = m_env.queries->prependPending(merged, shop.businessId, branchRead, recent);
            merged.items = atBranchPrices(
                m_env.queries->withSetStock(merged.items, shop.businessId, readsOwn ? std::nullopt : branchRead));
            // Uses the same append flag as the load, so page 1 and list pages replace the device
            // rows and later grid pages are appended.
            show(merged.items, merged.total, append);
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not merge the cloud's products:" << error.what();
            // A merge failure keeps what is already shown, but a held-back grid page still
            // appears.
            if (gridLater)
                show(localItems, localTotal, append);
            emit changed();
        }
    });
}

void ProductListPage::show(const QList<Product>& items, qint64 total, bool append)
{
    // Appending inserts after the current rows, e.g. 24 rows plus 24 new ones become rows 24 to
    // 47. Nothing is inserted when the new page is empty. Any other show resets the model.
    if (append) {
        if (!items.isEmpty()) {
            beginInsertRows({}, int(m_items.size()), int(m_items.size() + items.size() - 1));
            m_items.append(items);
            endInsertRows();
        }
    } else {
        beginResetModel();
        m_items = items;
        endResetModel();
    }
    m_total = total;
    emit changed();
}

void ProductListPage::navigate(const QString& path)
{
    if (m_env.router)
        m_env.router->navigate(path);
}

void ProductListPage::edit(int row)
{
    // Rows outside the list are ignored.
    if (row >= 0 && row < m_items.size())
        navigate(QStringLiteral("/products/%1/edit").arg(productSlug(m_items.at(row))));
}

void ProductListPage::addProduct()
{
    navigate(QStringLiteral("/products/new"));
}

void ProductListPage::openImport()
{
    navigate(QStringLiteral("/products/import"));
}

void ProductListPage::openPhotos()
{
    navigate(QStringLiteral("/products/photos"));
}

int ProductListPage::rowCount(const QModelIndex& parent) const
{
    // A flat list: child indexes have no rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ProductListPage::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Product& p = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return p.id;
    case NameRole:
        return p.name;
    case SkuRole:
        return p.sku;
    case PriceRole:
        return formatMoney(p.sellingPrice);
    case StockRole:
        return stockText(p);
    case UnitRole:
        // Sets are labelled "Set" instead of a unit word.
        return p.isSet() ? QStringLiteral("Set") : unitWords(p.unit).label;
    case LowStockRole:
        return p.isLowStock;
    case IsSetRole:
        return p.isSet();
    case ImageUrlRole:
        // Without a database, the product's own address is used as it is.
        return m_env.database ? PhotoCache::displayUrl(*m_env.database, p.id, p.imageUrl.value_or(QString()))
                              : p.imageUrl.value_or(QString());
    case LettersRole:
        return productCardInitials(p.name);
    case ColourRole:
        return productCardColour(p.id);
    case EditPathRole:
        return QStringLiteral("/products/%1/edit").arg(productSlug(p));
    }
    return {};
}

QHash<int, QByteArray> ProductListPage::roleNames() const
{
    // These names are the properties QML delegates read.
    return {
        { IdRole, "productId" },
        { NameRole, "name" },
        { SkuRole, "sku" },
        { PriceRole, "price" },
        { StockRole, "stock" },
        { UnitRole, "unitLabel" },
        { LowStockRole, "lowStock" },
        { IsSetRole, "isSet" },
        { ImageUrlRole, "imageUrl" },
        { LettersRole, "letters" },
        { ColourRole, "colour" },
        { EditPathRole, "editPath" },
    };
}

} // namespace vq::catalogue
