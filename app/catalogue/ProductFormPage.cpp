/*
 * Runs the add and edit product form: three small list models (bulk price rows, a set's part rows,
 * and the search results for new parts) plus ProductFormPage, which keeps every field as typed
 * text, checks it, and writes it through the repository. open() chooses between adding and
 * editing; an edited product is looked up on the device by slug, then by id, and otherwise on the
 * cloud page by page, and fill() copies the result into the text fields. Each setter marks the
 * form touched and emits changed, and views re-read the derived messages. m_sequence lets only the
 * newest cloud request's reply act. save() runs its checks in a fixed order before create or
 * update, and confirmDelete() checks on the device before it deletes through the cloud.
 */
#include "ProductFormPage.h"

#include "NewProductBranches.h"

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CatalogueQueries.h"
#include "CloudApi.h"
#include "Money.h"
#include "ProductRepository.h"
#include "ProductRules.h"
#include "RecentlySynced.h"
#include "Router.h"
#include "ScreenSupport.h"
#include "Toasts.h"
#include "UserError.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>

namespace vq::catalogue {

namespace {

    // Falls back to a default-constructed env when no CatalogueContext instance exists, so the
    // one-argument constructor still works.
    CatalogueEnv programEnv()
    {
        CatalogueContext* context = CatalogueContext::instance();
        return context ? context->env() : CatalogueEnv {};
    }

    // 1 to 9 digits with up to 2 decimals: bulk rows.
    bool isBulkAmount(const QString& text)
    {
        // No trimming here, so callers trim first. The pattern needs a leading digit: "12", "0.5"
        // and "42.50" match, while ".5", "1,000" and "1.234" do not.
        static const QRegularExpression amount(QStringLiteral("^\\d{1,9}(\\.\\d{1,2})?$"));
        return amount.match(text).hasMatch();
    }

    // An amount or quantity the form accepts: not negative, at most 2 decimals.
    bool isFormNumber(const QString& text)
    {
        // The text is trimmed first. Up to 12 whole digits are allowed; "12.", ".5" and "42.00"
        // match, while "", "-1" and "1.234" do not.
        static const QRegularExpression number(QStringLiteral("^(\\d{1,12}(\\.\\d{0,2})?|\\.\\d{1,2})$"));
        return number.match(text.trimmed()).hasMatch();
    }

    // Accepts 1 to 9 digits whose value is at least 1, so "0" and "000" fail and "007" passes as
    // 7.
    bool isWholeFromOne(const QString& text)
    {
        static const QRegularExpression whole(QStringLiteral("^\\d{1,9}$"));
        const QString t = text.trimmed();
        return whole.match(t).hasMatch() && t.toLongLong() >= 1;
    }

    // Text that fails the form pattern gives nullopt, and so does empty text, because the pattern
    // needs a digit. Otherwise the result is whatever Decimal::parse gives for the trimmed text.
    std::optional<Decimal> number(const QString& text)
    {
        if (!isFormNumber(text))
            return std::nullopt;
        return Decimal::parse(text.trimmed());
    }

    // These are shared by the price boxes and the count boxes, and they are also the fallback
    // wording in numberError.
    const QString kAmountError = QStringLiteral("Enter an amount of 0 or more, for example 42.00.");
    const QString kCountError = QStringLiteral("Enter 0 or more.");

    // A number box's message: too long says so, anything else gets the box's own sentence.
    QString numberError(const QString& text, const QString& otherwise)
    {
        return isTypedNumberTooLong(text) ? typedNumberTooLongMessage() : otherwise;
    }

} // namespace

// ---- Bulk price rows --------------------------------------------------------------------

void BulkPriceRows::setRows(const QList<Row>& rows)
{
    // A reset makes views rebuild every row. rowsChanged reaches the form's changed signal through
    // the constructor's connection.
    beginResetModel();
    m_rows = rows;
    endResetModel();
    emit rowsChanged();
}

void BulkPriceRows::setSellingPrice(const QString& sellingPrice)
{
    m_sellingPrice = sellingPrice;
    // Every row's problem depends on the selling price ("more than the selling price"), so all
    // rows refresh ProblemRole. The empty guard keeps index(size - 1) from being index(-1).
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), { ProblemRole });
}

QString BulkPriceRows::problem(int row) const
{
    // Uses at(), so row must already be within range.
    return problemOf(m_rows.at(row), m_sellingPrice);
}

QString BulkPriceRows::problemOf(const Row& row, const QString& sellingPrice)
{
    const QString quantity = row.minQuantity.trimmed();
    const QString price = row.unitPrice.trimmed();
    // A row with both boxes blank is no problem, so an added but untouched row never blocks
    // saving.
    if (quantity.isEmpty() && price.isEmpty())
        return {};
    // The quantity must match the bulk pattern and be more than 1: "1" fails, and "1.5" or "12"
    // pass. fromString runs only after the pattern has matched.
    if (!isBulkAmount(quantity) || Decimal::fromString(quantity) <= Decimal(1))
        return QStringLiteral("A bulk price starts from more than one.");
    if (!isBulkAmount(price))
        return QStringLiteral("Enter the price of one, for example 42.00.");
    // The price is compared only when the selling price itself parses. With selling "40.00", a row
    // of 12 at "42" reports this message; with selling "abc", the row passes this check.
    if (const auto selling = number(sellingPrice); selling && Decimal::fromString(price) > *selling)
        return QStringLiteral("This is more than the selling price.");
    return {};
}

bool BulkPriceRows::anyProblem() const
{
    // save's step 8 relies on this scan over every row.
    for (int i = 0; i < m_rows.size(); ++i)
        if (!problem(i).isEmpty())
            return true;
    return false;
}

void BulkPriceRows::addRow()
{
    // Rows beyond kMaxPriceTiers are silently refused, and canAddBulkPrice reports the same limit
    // to the view.
    if (m_rows.size() >= kMaxPriceTiers)
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(Row {});
    endInsertRows();
    emit rowsChanged();
}

void BulkPriceRows::removeRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    emit rowsChanged();
}

void BulkPriceRows::setMinQuantity(int row, const QString& text)
{
    // Returns early when the text is unchanged, so repeated sets of the same text emit nothing.
    if (row < 0 || row >= m_rows.size() || m_rows[row].minQuantity == text)
        return;
    m_rows[row].minQuantity = text;
    // ProblemRole is included because a row's problem is derived from the text just changed.
    emit dataChanged(index(row), index(row), { MinQuantityRole, ProblemRole });
    emit rowsChanged();
}

void BulkPriceRows::setUnitPrice(int row, const QString& text)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].unitPrice == text)
        return;
    m_rows[row].unitPrice = text;
    emit dataChanged(index(row), index(row), { UnitPriceRole, ProblemRole });
    emit rowsChanged();
}

int BulkPriceRows::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so any valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BulkPriceRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    switch (role) {
    case MinQuantityRole:
        return m_rows.at(index.row()).minQuantity;
    case UnitPriceRole:
        return m_rows.at(index.row()).unitPrice;
    case ProblemRole:
        // Problems are worked out on each read and never stored, so they always match the current
        // text and selling price.
        return problem(index.row());
    }
    return {};
}

QHash<int, QByteArray> BulkPriceRows::roleNames() const
{
    // These are the role names that views bind to, mapped to the roles handled in data().
    return { { MinQuantityRole, "minQuantity" }, { UnitPriceRole, "unitPrice" }, { ProblemRole, "problem" } };
}

// ---- Set part rows ----------------------------------------------------------------------

void SetPartRows::setParts(const QList<SetPart>& parts, const QHash<QString, Product>& known)
{
    beginResetModel();
    // The parts and the lookup of known products are swapped in within one reset, so a view never
    // sees parts without the names that match them.
    m_parts = parts;
    m_known = known;
    endResetModel();
}

int SetPartRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_parts.size());
}

QVariant SetPartRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_parts.size())
        return {};
    const SetPart& part = m_parts.at(index.row());
    const auto known = m_known.constFind(part.productId);
    switch (role) {
    case NameRole:
        // A part whose product id is missing from m_known gets this placeholder name and an empty
        // stock text.
        return known == m_known.constEnd() ? QStringLiteral("A product not on this device") : known->name;
    case StockRole:
        return known == m_known.constEnd() ? QString() : stockText(*known) + QStringLiteral(" in stock");
    case QuantityRole:
        return part.quantity;
    case ProductIdRole:
        return part.productId;
    }
    return {};
}

QHash<int, QByteArray> SetPartRows::roleNames() const
{
    return { { NameRole, "name" }, { StockRole, "stock" }, { QuantityRole, "quantity" },
        { ProductIdRole, "productId" } };
}

// ---- Product choices --------------------------------------------------------------------

void ProductChoices::setProducts(const QList<Product>& products)
{
    beginResetModel();
    // Holds the part search results that refreshPartChoices fills; addPartChoice indexes this list
    // by row.
    m_products = products;
    endResetModel();
}

int ProductChoices::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_products.size());
}

QVariant ProductChoices::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_products.size())
        return {};
    const Product& p = m_products.at(index.row());
    switch (role) {
    case NameRole:
        return p.name;
    case SkuRole:
        return p.sku;
    case StockRole:
        return stockText(p) + QStringLiteral(" in stock");
    case ProductIdRole:
        return p.id;
    }
    return {};
}

QHash<int, QByteArray> ProductChoices::roleNames() const
{
    return { { NameRole, "name" }, { SkuRole, "sku" }, { StockRole, "stock" }, { ProductIdRole, "productId" } };
}

// ---- The form ---------------------------------------------------------------------------

ProductFormPage::ProductFormPage(QObject* parent)
    : ProductFormPage(programEnv(), parent)
{
}

ProductFormPage::ProductFormPage(const CatalogueEnv& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_image(env)
{
    // The timer is single-shot and setName restarts it on each keystroke, so the SKU is
    // regenerated once, kSkuFollowDelayMs after typing stops.
    m_skuTimer.setSingleShot(true);
    m_skuTimer.setInterval(kSkuFollowDelayMs);
    connect(&m_skuTimer, &QTimer::timeout, this, &ProductFormPage::followName);
    // Adding, removing or editing bulk rows counts as a form change, so the branch prices and the
    // save button update too.
    connect(&m_bulk, &BulkPriceRows::rowsChanged, this, &ProductFormPage::changed);
    m_branches = std::make_unique<NewProductBranches>(m_env);
    // Each form change pushes the current prices to the branches; tellBranchesThePrices itself
    // returns early while editing or when branch prices are hidden.
    connect(this, &ProductFormPage::changed, this, &ProductFormPage::tellBranchesThePrices);
    // The branches' counts are the pieces hint's quantity. (Only the counts: the prices
    // flow the other way, from the form to the branches.)
    connect(m_branches.get(), &NewProductBranches::countsChanged, this, [this] {
        // Branch counts matter only while adding, because openingQuantity and the stock hint read
        // them only then.
        if (!m_editing)
            emit changed();
    });
    connect(&m_image, &ProductImagePanel::changed, this, &ProductFormPage::changed);
    // Passing false refreshes only the stored copy after the image is removed on the service; the
    // form's fields are left as they are.
    connect(&m_image, &ProductImagePanel::removedOnService, this,
        [this](const QString& productId) { loadFromCloud(productId, false); });
}

ProductFormPage::~ProductFormPage() = default;

QObject* ProductFormPage::branches() const
{
    return m_branches.get();
}

void ProductFormPage::tellBranchesThePrices()
{
    if (m_editing || !m_branches->pricesShown())
        return;
    // Selling and cost prices that are blank or invalid are sent as a default Decimal. The lowest
    // price is sent only when its box is shown and filled in.
    ShopPrices shop;
    shop.selling = number(m_sellingPrice).value_or(Decimal());
    shop.cost = number(m_costPrice).value_or(Decimal());
    if (showLowestPrice() && !m_lowestPrice.trimmed().isEmpty())
        shop.lowest = number(m_lowestPrice);
    QList<PriceTierText> tiers;
    for (const BulkPriceRows::Row& row : m_bulk.rows())
        tiers.append({ row.minQuantity.trimmed(), row.unitPrice.trimmed() });
    shop.tiers = normalisePriceTiers(tiers);
    // A set is always priced per piece, whatever unit was chosen before set mode was turned on.
    shop.unit = m_setMode ? Unit::Piece : m_unit;
    m_branches->setShopPrices(shop);
}

std::optional<Decimal> ProductFormPage::openingQuantity() const
{
    // While adding with branch stock shown, the branches' total is the opening quantity; otherwise
    // the typed quantity is used, which is nullopt when it is blank or invalid.
    if (!m_editing && m_branches->stockShown())
        return m_branches->total();
    return number(m_quantity);
}

void ProductFormPage::open(const QString& slug)
{
    const ShopInfo shop = shopInfo(m_env.auth);
    // The device's categories show at once, and the list is empty when signed out or when there
    // are no queries.
    m_categories = m_env.queries && shop.signedIn() ? m_env.queries->categories(shop.businessId) : QStringList();
    if (shop.cloud && m_env.api) {
        // The cloud's list replaces the device's; a failure keeps the device's.
        m_env.api->get(QStringLiteral("/products/categories"), this, [this](const CloudResult& result) {
            // A failed or non-array reply keeps the device's list. A successful reply replaces it
            // completely, without its non-string and blank entries, even when that leaves nothing.
            if (!result.ok() || !result.value.isArray())
                return;
            QStringList categories;
            for (const QJsonValue& c : result.value.toArray())
                if (c.isString() && !c.toString().trimmed().isEmpty())
                    categories.append(c.toString());
            m_categories = categories;
            emit changed();
        });
    }
    // The branches are told whether this is a new product (an empty slug).
    m_branches->start(slug.isEmpty());
    if (slug.isEmpty()) {
        // Adding starts with no original product and no image. The typed fields keep their current
        // text.
        m_editing = false;
        m_original.reset();
        m_image.setProduct(std::nullopt);
        m_loading = false;
        emit changed();
        return;
    }
    m_editing = true;
    // m_loading keeps canSave false until fill() or notFound() clears it.
    m_loading = true;
    emit changed();

    std::optional<Product> found;
    if (m_env.queries && shop.signedIn()) {
        found = m_env.queries->findBySlug(shop.businessId, slug);
        // The slug lookup comes first; only a slug that looks like a UUID is tried again,
        // lowercased, as an id.
        if (!found && looksLikeUuid(slug))
            found = m_env.queries->byId(shop.businessId, slug.toLower());
    }
    if (found) {
        // The device's copy is shown at once. The cloud request that follows may refill the form
        // if the person has not typed anything by the time it answers.
        fill(*found);
        if (shop.cloud && m_env.api)
            loadFromCloud(found->id, true);
        return;
    }
    if (shop.cloud && m_env.api && m_env.online()) {
        // Increasing the sequence makes any earlier reply that is still in flight stale. Offline
        // or local shops go straight to notFound.
        findOnCloud(slug, 1, ++m_sequence);
        return;
    }
    notFound();
}

void ProductFormPage::notFound()
{
    m_loading = false;
    // A non-empty m_notFound also keeps canSave false.
    m_notFound = QStringLiteral("This product was not found. It may have been deleted, or the address is mistyped.");
    emit changed();
}

void ProductFormPage::findOnCloud(const QString& slug, int page, int sequence)
{
    // The service's pages of 100, at most 50 of them, looking for the slug.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("100"));
    // slug, page and sequence are copied into the callback, so each page's reply knows which
    // search it belongs to.
    m_env.api->get(QStringLiteral("/products"), query, this, [=, this](const CloudResult& result) {
        // A later open or loadFromCloud has increased m_sequence, so this search was overtaken and
        // its reply does nothing.
        if (sequence != m_sequence)
            return;
        // Any failed page ends the search as not found.
        if (!result.ok()) {
            notFound();
            return;
        }
        QList<Product> items;
        for (const QJsonValue& item : result.value.toObject().value("items").toArray())
            items.append(Product::fromJson(item.toObject()));
        if (const auto found = findBySlug(items, slug)) {
            const ShopInfo shop = shopInfo(m_env.auth);
            // The matching item is stored on the device first. The last argument is true when
            // there is no branch or the branch reads its own stock.
            m_env.queries->storeServiceItems(
                { found->toJson() }, shop.businessId, !m_env.branch || m_env.branch->readsOwnStock());
            // The form is filled from the stored copy rather than from the JSON item, so it shows
            // what the device now holds.
            if (const auto stored = m_env.queries->byId(shop.businessId, found->id))
                fill(*stored);
            else
                notFound();
            return;
        }
        const qint64 total = result.value.toObject().value("total").toInteger();
        // The search stops on a short page, once the pages cover the total, or at page 50. With a
        // total of 230, pages 1 and 2 bring 100 items each and page 3 brings 30, which is short,
        // so the search stops there.
        if (items.size() < 100 || qint64(page) * 100 >= total || page >= 50) {
            notFound();
            return;
        }
        // The next page is requested with the same sequence, so a newer request still cancels the
        // rest of the search.
        findOnCloud(slug, page + 1, sequence);
    });
}

void ProductFormPage::loadFromCloud(const QString& productId, bool applyToForm)
{
    // Each call takes a new sequence, which also makes any findOnCloud that is still running
    // stale.
    const int sequence = ++m_sequence;
    m_env.api->get(QStringLiteral("/products/") + productId, this, [=, this](const CloudResult& result) {
        if (sequence != m_sequence || !result.ok() || !result.value.isObject())
            return; // the device's copy is already shown
        const ShopInfo shop = shopInfo(m_env.auth);
        const bool readsOwn = !m_env.branch || m_env.branch->readsOwnStock();
        const QHash<QString, bool> recent
            = m_env.recent ? m_env.recent->marks(shop.businessId, m_env.clock()) : QHash<QString, bool> {};
        try {
            // The cloud object goes through overlayPending with the recent marks, and the result
            // is stored with the same reads-own-stock rule as findOnCloud.
            const QList<QJsonObject> merged
                = m_env.queries->overlayPending({ result.value.toObject() }, shop.businessId, readsOwn, recent);
            m_env.queries->storeServiceItems(merged, shop.businessId, readsOwn);
            // Never overwrite what the person already typed.
            if (applyToForm && !m_touched && m_editing)
                if (const auto stored = m_env.queries->byId(shop.businessId, productId))
                    fill(*stored);
        } catch (const std::exception& error) {
            // A storing failure is only logged; the form keeps showing what it already has.
            qWarning().noquote() << "Could not keep the cloud's copy of a product:" << error.what();
        }
    });
}

void ProductFormPage::fill(const Product& p)
{
    // m_original is the product as loaded. The title, the delete checks, the SKU check and the
    // exclusion of its own id from part searches all read it.
    m_original = p;
    m_image.setProduct(p);
    m_loading = false;
    m_notFound.clear();
    m_name = p.name;
    m_sku = p.sku;
    // An edited product's SKU never follows the name; only regenerateSku while adding turns
    // following back on.
    m_skuFollowsName = false;
    m_barcode = p.barcode;
    m_category = p.category.value_or(QString());
    m_unit = p.unit;
    m_unitsPerCase = p.unitsPerCase ? QString::number(*p.unitsPerCase) : QString();
    // Prices are shown with two decimals, so 42 becomes "42.00". Quantities use the short form.
    m_costPrice = p.costPrice.toFixed(2);
    m_sellingPrice = p.sellingPrice.toFixed(2);
    m_lowestPrice = p.lowestPrice ? p.lowestPrice->toFixed(2) : QString();
    m_quantity = p.quantityInStock.toShortString();
    m_threshold = p.lowStockThreshold ? p.lowStockThreshold->toShortString() : QString();
    m_taxExempt = p.taxExempt;
    m_setMode = p.isSet();
    QList<BulkPriceRows::Row> rows;
    for (const PriceTier& tier : p.priceTiers)
        rows.append({ tier.minQuantity.toShortString(), tier.unitPrice.toFixed(2) });
    m_bulk.setRows(rows);
    // The selling price is set after the rows so that each row's problem is measured against the
    // loaded price.
    m_bulk.setSellingPrice(m_sellingPrice);
    QList<SetPart> parts = p.setParts;
    // The parts' products are looked up in one byIds call; any not found show the placeholder name
    // in SetPartRows.
    const QList<Product> known = m_env.queries ? m_env.queries->byIds(p.businessId,
                                     [&] {
                                         QStringList ids;
                                         for (const SetPart& part : parts)
                                             ids.append(part.productId);
                                         return ids;
                                     }())
                                               : QList<Product> {};
    QHash<QString, Product> byId;
    for (const Product& k : known)
        byId.insert(k.id, k);
    m_partRows.setParts(parts, byId);
    emit changed();
}

// ---- Fields -----------------------------------------------------------------------------

void ProductFormPage::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_touched = true;
    // Only a new product whose SKU still follows the name restarts the timer.
    if (!m_editing && m_skuFollowsName)
        m_skuTimer.start();
    emit changed();
}

void ProductFormPage::followName()
{
    // This is checked again on timeout because typeSku or open may have changed the state while
    // the timer ran.
    if (m_editing || !m_skuFollowsName)
        return;
    m_sku = generateSku(m_name);
    emit changed();
}

void ProductFormPage::typeSku(const QString& sku)
{
    // There is no check for the same text: any typing stops following the name for good, until
    // regenerateSku, and m_skuTyped makes skuMessage speak.
    m_sku = sku;
    m_skuTyped = true;
    m_skuFollowsName = false;
    m_skuTimer.stop();
    m_touched = true;
    emit changed();
}

void ProductFormPage::regenerateSku()
{
    m_sku = generateSku(m_name);
    // Following the name resumes only while adding; in edit mode the regenerated SKU stays fixed.
    m_skuFollowsName = !m_editing;
    m_touched = true;
    emit changed();
}

void ProductFormPage::setBarcode(const QString& barcode)
{
    if (barcode == m_barcode)
        return;
    m_barcode = barcode;
    m_touched = true;
    emit changed();
}

void ProductFormPage::generateBarcode()
{
    // Each press makes a fresh code, whatever barcode is already there.
    m_barcode = catalogue::generateBarcode();
    m_touched = true;
    emit changed();
}

void ProductFormPage::setCategory(const QString& category)
{
    if (category == m_category)
        return;
    m_category = category;
    m_touched = true;
    emit changed();
}

QString ProductFormPage::unit() const
{
    return unitName(m_unit);
}

void ProductFormPage::setUnit(const QString& unit)
{
    // A name that unitFromName does not know, or the current unit, changes nothing.
    if (const auto u = unitFromName(unit); u && *u != m_unit) {
        m_unit = *u;
        m_touched = true;
        emit changed();
    }
}

void ProductFormPage::setUnitIndex(int index)
{
    // The index counts through allUnits, the same order unitLabels lists.
    if (index >= 0 && index < allUnits().size())
        setUnit(unitName(allUnits().at(index)));
}

// Generates the plain text setters: unchanged text is ignored, otherwise the member is stored, the
// form is marked touched and changed is emitted.
#define VQ_TEXT_SETTER(Setter, member)                                                                                 \
    void ProductFormPage::Setter(const QString& text)                                                                  \
    {                                                                                                                  \
        if (text == member)                                                                                            \
            return;                                                                                                    \
        member = text;                                                                                                 \
        m_touched = true;                                                                                              \
        emit changed();                                                                                                \
    }

VQ_TEXT_SETTER(setUnitsPerCase, m_unitsPerCase)
VQ_TEXT_SETTER(setCostPrice, m_costPrice)
VQ_TEXT_SETTER(setLowestPrice, m_lowestPrice)
VQ_TEXT_SETTER(setQuantityInStock, m_quantity)
VQ_TEXT_SETTER(setLowStockThreshold, m_threshold)
#undef VQ_TEXT_SETTER

void ProductFormPage::setSellingPrice(const QString& text)
{
    if (text == m_sellingPrice)
        return;
    m_sellingPrice = text;
    m_touched = true;
    // This setter is written out because the bulk rows compare their prices with the selling
    // price.
    m_bulk.setSellingPrice(text);
    emit changed();
}

void ProductFormPage::setTaxExempt(bool exempt)
{
    if (exempt == m_taxExempt)
        return;
    m_taxExempt = exempt;
    m_touched = true;
    emit changed();
}

void ProductFormPage::setIsSet(bool set)
{
    if (set == m_setMode)
        return;
    m_setMode = set;
    m_touched = true;
    // Turning set mode on refreshes the search results for the current text. Turning it off keeps
    // the parts in m_partRows, but save sends an empty list for an edited product.
    if (set)
        refreshPartChoices();
    emit changed();
}

// ---- What the form shows ----------------------------------------------------------------

QString ProductFormPage::title() const
{
    if (!m_editing)
        return QStringLiteral("Add product");
    // The original's name is used, so the title does not change while the name is being typed.
    return QStringLiteral("Edit product · %1").arg(m_original ? m_original->name : m_name);
}

QString ProductFormPage::skuMessage() const
{
    // Silent until the SKU has been typed or a save has been tried.
    if (!m_skuTyped && !m_saveAttempted)
        return {};
    const QString sku = m_sku.trimmed();
    if (sku.isEmpty())
        return QStringLiteral("Enter a SKU, or press Regenerate.");
    if (sku.size() > kMaxSkuLength)
        return QStringLiteral("A SKU is at most %1 characters.").arg(kMaxSkuLength);
    const ShopInfo shop = shopInfo(m_env.auth);
    if (m_env.repository && shop.signedIn()
        && m_env.repository->skuTakenBy(shop.businessId, sku, m_original ? m_original->id : QString()))
        return QStringLiteral("Another product already uses this SKU. Type a different one.");
    return {};
}

QString ProductFormPage::barcodeHint() const
{
    // Shown only once a name has been typed and the barcode box is still blank.
    if (!m_name.trimmed().isEmpty() && m_barcode.trimmed().isEmpty())
        return QStringLiteral("A barcode is needed: scan or type the one on the packet, or press Generate.");
    return {};
}

QString ProductFormPage::barcodeActionLabel() const
{
    return m_barcode.isEmpty() ? QStringLiteral("Generate") : QStringLiteral("Regenerate");
}

bool ProductFormPage::barcodeIsEan13() const
{
    return isValidEan13(m_barcode.trimmed());
}

QString ProductFormPage::nameError() const
{
    // The length error shows at once and counts the untrimmed text; the empty error waits for a
    // save attempt.
    if (m_name.size() > kMaxNameLength)
        return QStringLiteral("A product name is at most %1 characters.").arg(kMaxNameLength);
    if (m_saveAttempted && m_name.trimmed().isEmpty())
        return QStringLiteral("Enter the product's name.");
    return {};
}

QString ProductFormPage::barcodeError() const
{
    // Length is measured on the trimmed barcode.
    if (m_barcode.trimmed().size() > kMaxBarcodeLength)
        return QStringLiteral("A barcode is at most %1 characters.").arg(kMaxBarcodeLength);
    if (m_saveAttempted && m_barcode.trimmed().isEmpty())
        return QStringLiteral("Scan, type or generate a barcode.");
    return {};
}

QString ProductFormPage::unitsPerCaseError() const
{
    // No error in set mode or for a blank box. "12" passes; "0", "1.5" and any value over
    // kMaxUnitsPerCase get the message.
    if (m_setMode || m_unitsPerCase.trimmed().isEmpty()
        || (isWholeFromOne(m_unitsPerCase) && m_unitsPerCase.trimmed().toLongLong() <= kMaxUnitsPerCase))
        return {};
    return QStringLiteral("Enter a whole number from 1 to 1,000,000.");
}

QString ProductFormPage::costPriceError() const
{
    // A blank price is flagged only after a save attempt, while bad text is flagged as soon as it
    // is typed.
    if (m_costPrice.trimmed().isEmpty())
        return m_saveAttempted ? kAmountError : QString();
    return isFormNumber(m_costPrice) ? QString() : numberError(m_costPrice, kAmountError);
}

QString ProductFormPage::sellingPriceError() const
{
    if (m_sellingPrice.trimmed().isEmpty())
        return m_saveAttempted ? kAmountError : QString();
    return isFormNumber(m_sellingPrice) ? QString() : numberError(m_sellingPrice, kAmountError);
}

QString ProductFormPage::lowestPriceError() const
{
    // A hidden lowest price never blocks saving.
    if (!showLowestPrice() || m_lowestPrice.trimmed().isEmpty() || isFormNumber(m_lowestPrice))
        return {};
    return numberError(m_lowestPrice, kAmountError);
}

QString ProductFormPage::quantityError() const
{
    // The quantity is not checked while editing or in set mode, since save does not take it from
    // this box then.
    if (m_setMode || m_editing || m_quantity.trimmed().isEmpty() || isFormNumber(m_quantity))
        return {};
    return numberError(m_quantity, kCountError);
}

QString ProductFormPage::thresholdError() const
{
    if (m_setMode || m_threshold.trimmed().isEmpty() || isFormNumber(m_threshold))
        return {};
    return numberError(m_threshold, kCountError);
}

bool ProductFormPage::showSetSwitch() const
{
    // The switch also shows for a product that is already a set, even when the business no longer
    // allows sets, so the set can still be edited.
    return shopInfo(m_env.auth).allowSets() || (m_original && m_original->isSet());
}

bool ProductFormPage::showLowestPrice() const
{
    // Same rule as the set switch: a product that already has a lowest price keeps the box.
    return shopInfo(m_env.auth).allowBargaining() || (m_original && m_original->lowestPrice);
}

bool ProductFormPage::showTaxExempt() const
{
    return shopInfo(m_env.auth).taxEnabled();
}

QString ProductFormPage::priceHint() const
{
    if (m_setMode)
        return {};
    QString first = QStringLiteral("Prices are for one %1").arg(unitWords(m_unit).one);
    // With a non-piece unit and units per case "12", the hint adds " (12 pieces), not one piece".
    if (m_unit != Unit::Piece && isWholeFromOne(m_unitsPerCase))
        first += QStringLiteral(" (%1 pieces), not one piece").arg(m_unitsPerCase.trimmed().toLongLong());
    return first
        + QStringLiteral(". The selling price is your normal, retail price. A lower wholesale price for bigger orders "
                         "goes under Bulk prices below. Selling only wholesale? Put your wholesale price here and "
                         "leave Bulk prices empty.");
}

QString ProductFormPage::stockLabel() const
{
    const bool several = m_env.branch && m_env.branch->severalBranches();
    // "all branches" is added only when editing and the business has several branches.
    return m_editing && several ? QStringLiteral("Quantity in stock, all branches")
                                : QStringLiteral("Quantity in stock");
}

QString ProductFormPage::stockHint() const
{
    if (m_setMode)
        return {};
    if (m_editing) {
        QString hint = QStringLiteral("Change it from Stock, so each change is recorded.");
        if (m_env.branch && m_env.branch->severalBranches())
            hint += QStringLiteral(" Each branch's own count is on the Products list when that branch is picked.");
        return hint;
    }
    // For a new product, the hint shows only for a non-piece unit with a valid units per case.
    if (m_unit == Unit::Piece || !isWholeFromOne(m_unitsPerCase))
        return {};
    const qint64 perCase = m_unitsPerCase.trimmed().toLongLong();
    const QString word = unitWords(m_unit).one;
    QString hint = QStringLiteral("Stock is counted in pieces. Enter %1 for each %2.").arg(perCase).arg(word);
    if (const auto quantity = openingQuantity(); quantity && quantity->isPositive()) {
        // With a quantity of 30 and 12 per case, 30 / 12 rounds to 2.5, and the hint adds " 30 is
        // 2.5 " followed by the unit word.
        const Decimal units = (*quantity / Decimal(perCase)).rounded(2).normalized();
        hint += QStringLiteral(" %1 is %2 %3.").arg(quantity->toShortString(), units.toShortString(), word);
    }
    return hint;
}

// Unlike the field messages, this does not depend on m_saveAttempted, so canSave is false from the
// start while required boxes are blank. The SKU and the bulk rows are checked separately by save.
bool ProductFormPage::fieldsValid() const
{
    if (m_name.trimmed().isEmpty() || m_name.size() > kMaxNameLength)
        return false;
    if (m_barcode.trimmed().isEmpty() || m_barcode.trimmed().size() > kMaxBarcodeLength)
        return false;
    if (!isFormNumber(m_costPrice) || !isFormNumber(m_sellingPrice))
        return false;
    return lowestPriceError().isEmpty() && unitsPerCaseError().isEmpty() && quantityError().isEmpty()
        && thresholdError().isEmpty();
}

bool ProductFormPage::canSave() const
{
    // An image upload in progress also blocks saving.
    return fieldsValid() && !m_saving && !m_loading && m_notFound.isEmpty() && !m_image.busy();
}

QString ProductFormPage::saveLabel() const
{
    return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save product");
}

QString ProductFormPage::deleteLabel() const
{
    return m_deleting ? QStringLiteral("Deleting…") : QStringLiteral("Delete product");
}

QString ProductFormPage::deleteTitle() const
{
    return QStringLiteral("Delete \"%1\"?").arg(m_original ? m_original->name : m_name);
}

QStringList ProductFormPage::unitLabels() const
{
    QStringList labels;
    for (Unit u : allUnits())
        labels.append(unitWords(u).label);
    return labels;
}

QStringList ProductFormPage::categoryOptions() const
{
    // An empty box lists every category; otherwise the match is a case-insensitive substring.
    const QString typed = m_category.trimmed();
    QStringList out;
    for (const QString& c : m_categories)
        if (typed.isEmpty() || c.contains(typed, Qt::CaseInsensitive))
            out.append(c);
    return out;
}

QString ProductFormPage::categoryAddText() const
{
    const QString typed = m_category.trimmed();
    // The exact-match check is case-sensitive. When nothing matches at all, categoryEmptyText
    // offers the add instead.
    if (typed.isEmpty() || m_categories.contains(typed) || categoryOptions().isEmpty())
        return {};
    return QStringLiteral("+ Add \"%1\"").arg(typed);
}

QString ProductFormPage::categoryEmptyText() const
{
    if (!categoryOptions().isEmpty())
        return {};
    const QString typed = m_category.trimmed();
    return typed.isEmpty() ? QStringLiteral("Type to add a new category")
                           : QStringLiteral("Press enter to add \"%1\"").arg(typed);
}

QString ProductFormPage::bulkText() const
{
    return QStringLiteral("Sell for less when someone buys more, for example ₵42 each from 12 %1. Below the first "
                          "quantity the selling price above is charged. The till uses the price for the largest "
                          "quantity a sale reaches.")
        .arg(unitWords(m_unit).many);
}

QString ProductFormPage::bulkRowUnitText() const
{
    return QStringLiteral("%1 or more, ₵").arg(unitWords(m_unit).many);
}

bool ProductFormPage::canAddBulkPrice() const
{
    // This mirrors the cap that addRow enforces.
    return m_bulk.rows().size() < kMaxPriceTiers;
}

// ---- Set parts editor -------------------------------------------------------------------

void ProductFormPage::setParts(const QList<SetPart>& parts)
{
    const ShopInfo shop = shopInfo(m_env.auth);
    QStringList ids;
    for (const SetPart& part : parts)
        ids.append(part.productId);
    QHash<QString, Product> known;
    // The known products are looked up again each time, so names and stock stay current as parts
    // change.
    if (m_env.queries)
        for (const Product& p : m_env.queries->byIds(shop.businessId, ids))
            known.insert(p.id, p);
    m_partRows.setParts(parts, known);
    m_touched = true;
    // The cost is recomputed before the choices refresh and before the single changed emit at the
    // end.
    recomputeSetCost();
    refreshPartChoices();
    emit changed();
}

void ProductFormPage::recomputeSetCost()
{
    const QList<SetPart>& parts = m_partRows.parts();
    // With no parts the cost price is left as it was.
    if (parts.isEmpty() || !m_env.queries)
        return;
    QStringList ids;
    for (const SetPart& part : parts)
        ids.append(part.productId);
    QHash<QString, Decimal> cost;
    for (const Product& p : m_env.queries->byIds(shopInfo(m_env.auth).businessId, ids))
        cost.insert(p.id, p.costPrice);
    Decimal sum;
    for (const SetPart& part : parts)
        sum += cost.value(part.productId) * Decimal(part.quantity);
    // Written straight into the member, with no setter; setParts emits changed afterwards.
    m_costPrice = sum.roundMoney().toString();
}

void ProductFormPage::refreshPartChoices()
{
    m_partMessage.clear();
    const QString text = m_partSearch.trimmed();
    // A blank search, or no queries, empties the choices and shows no message.
    if (text.isEmpty() || !m_env.queries) {
        m_choices.setProducts({});
        return;
    }
    QSet<QString> exclude;
    if (m_original)
        exclude.insert(m_original->id);
    for (const SetPart& part : m_partRows.parts())
        exclude.insert(part.productId);
    // The edited product itself and the parts already chosen are excluded, and at most 8
    // candidates come back.
    const QList<Product> found = m_env.queries->partCandidates(shopInfo(m_env.auth).businessId, text, exclude, 8);
    m_choices.setProducts(found);
    if (found.isEmpty())
        m_partMessage = QStringLiteral("No product found for \"%1\"").arg(text);
}

void ProductFormPage::setPartSearch(const QString& text)
{
    if (text == m_partSearch)
        return;
    m_partSearch = text;
    refreshPartChoices();
    emit changed();
}

bool ProductFormPage::canAddPart() const
{
    return m_partRows.parts().size() < kMaxSetParts;
}

void ProductFormPage::addPartChoice(int row)
{
    // row indexes the current search results; the part is refused once canAddPart is false.
    if (row < 0 || row >= m_choices.products().size() || !canAddPart())
        return;
    QList<SetPart> parts = m_partRows.parts();
    parts.append({ m_choices.products().at(row).id, 1 });
    // The search is cleared first, so the refreshPartChoices inside setParts empties the results.
    m_partSearch.clear();
    setParts(parts);
}

std::optional<Product> ProductFormPage::productByCode(const QString& code) const
{
    if (!m_env.queries)
        return std::nullopt;
    const auto found = m_env.queries->findByCode(shopInfo(m_env.auth).businessId, code);
    // Sets, the edited product itself and products that are already parts are refused, so a set
    // cannot contain a set or itself.
    if (!found || found->isSet() || (m_original && found->id == m_original->id))
        return std::nullopt;
    for (const SetPart& part : m_partRows.parts())
        if (part.productId == found->id)
            return std::nullopt;
    return found;
}

void ProductFormPage::addPartFromSearch()
{
    if (!canAddPart())
        return;
    // An exact code match wins; otherwise the search adds something only when exactly one result
    // is shown.
    std::optional<Product> chosen = productByCode(m_partSearch);
    if (!chosen && m_choices.products().size() == 1)
        chosen = m_choices.products().first();
    if (!chosen)
        return;
    QList<SetPart> parts = m_partRows.parts();
    parts.append({ chosen->id, 1 });
    m_partSearch.clear();
    setParts(parts);
}

void ProductFormPage::partScanned(const QString& code)
{
    const auto chosen = productByCode(code);
    // A full part list gets the same "no product" message as an unknown code.
    if (!chosen || !canAddPart()) {
        m_partMessage = QStringLiteral("No product has the barcode %1").arg(code.trimmed());
        emit changed();
        return;
    }
    QList<SetPart> parts = m_partRows.parts();
    parts.append({ chosen->id, 1 });
    m_partSearch.clear();
    setParts(parts);
}

void ProductFormPage::setPartQuantity(int row, const QString& text)
{
    QList<SetPart> parts = m_partRows.parts();
    if (row < 0 || row >= parts.size())
        return;
    // Typed values are floored and kept between 1 and 1000.
    const auto typed = Decimal::parse(text.trimmed());
    // "2.7" becomes 2, and text that does not parse becomes 1.
    int quantity = 1;
    if (typed) {
        const Decimal floored = typed->rounded(0, Decimal::Rounding::Floor);
        quantity = floored > Decimal(kMaxSetPartQuantity) ? kMaxSetPartQuantity
            : floored < Decimal(1)                        ? 1
                                                          : floored.toString().toInt();
    }
    // An unchanged quantity returns early, so the form is not marked touched and the cost is not
    // recomputed.
    if (parts[row].quantity == quantity)
        return;
    parts[row].quantity = quantity;
    setParts(parts);
}

void ProductFormPage::removePart(int row)
{
    QList<SetPart> parts = m_partRows.parts();
    if (row < 0 || row >= parts.size())
        return;
    parts.removeAt(row);
    setParts(parts);
}

// ---- Save and delete --------------------------------------------------------------------

void ProductFormPage::fail(const QString& message)
{
    // Without toasts, a failure is silent.
    if (m_env.toasts)
        m_env.toasts->error(message);
}

void ProductFormPage::done(const QString& message)
{
    if (m_env.toasts)
        m_env.toasts->success(message);
    // Success always leaves for the products list when a router is present.
    if (m_env.router)
        m_env.router->navigate(QStringLiteral("/products"));
}

bool ProductFormPage::save()
{
    // Blocks a second save while one is running or while the product is still loading.
    if (m_saving || m_loading)
        return false;
    // Set and emitted before any check, so the blank-field messages appear even when step 1 stops
    // the save.
    m_saveAttempted = true;
    emit changed();

    // 1. Field checks: the fields show their own messages.
    if (!fieldsValid())
        return false;
    // 2. The SKU.
    if (const QString sku = skuMessage(); !sku.isEmpty()) {
        fail(sku);
        return false;
    }
    // 3. A set needs parts.
    if (m_setMode && m_partRows.parts().isEmpty()) {
        fail(QStringLiteral("Add the parts this set is made of"));
        return false;
    }
    // 4. Units per case for a unit other than piece.
    if (!m_setMode && m_unit != Unit::Piece && m_unitsPerCase.trimmed().isEmpty()) {
        fail(QStringLiteral("A \"%1\"-unit product needs units per case set").arg(unitName(m_unit)));
        return false;
    }
    // 5. The lowest price.
    const Decimal selling = *number(m_sellingPrice);
    const std::optional<Decimal> lowest
        = showLowestPrice() && !m_lowestPrice.trimmed().isEmpty() ? number(m_lowestPrice) : std::nullopt;
    // A lowest price of 45.00 against a selling price of 40.00 stops here.
    if (lowest && *lowest > selling) {
        fail(QStringLiteral("The lowest price cannot be more than the selling price"));
        return false;
    }
    // 6. The counts at each branch.
    if (!m_editing && !m_setMode && m_branches->stockShown() && !m_branches->countsValid()) {
        fail(QStringLiteral("Fix the stock at each branch first"));
        return false;
    }
    // 7. The prices at each branch.
    if (!m_editing && m_branches->pricesShown()) {
        // The latest prices are pushed first so that priceProblem judges what is on screen now.
        tellBranchesThePrices();
        if (const QString problem = m_branches->priceProblem(); !problem.isEmpty()) {
            fail(problem);
            return false;
        }
    }
    // 8. Bulk prices.
    if (m_bulk.anyProblem()) {
        fail(QStringLiteral("Fix the bulk prices first"));
        return false;
    }

    const ShopInfo shop = shopInfo(m_env.auth);
    // The role is checked only after all the field checks have passed.
    if (!shop.can(m_env.auth, u"products.manage")) {
        fail(QStringLiteral("Adding and editing products is not part of your role"));
        return false;
    }
    if (!m_env.repository || !shop.signedIn()) {
        fail(QStringLiteral("Could not save this product"));
        return false;
    }

    QList<PriceTierText> tiers;
    for (const BulkPriceRows::Row& row : m_bulk.rows())
        tiers.append({ row.minQuantity.trimmed(), row.unitPrice.trimmed() });
    // Units per case is sent only outside set mode and only as a whole number from 1; anything
    // else goes as nullopt.
    const std::optional<int> perCase = !m_setMode && isWholeFromOne(m_unitsPerCase)
        ? std::optional<int>(m_unitsPerCase.trimmed().toInt())
        : std::nullopt;
    const std::optional<Decimal> threshold
        = !m_setMode && !m_threshold.trimmed().isEmpty() ? number(m_threshold) : std::nullopt;
    const std::optional<QString> category
        = m_category.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(m_category.trimmed());
    // Records the user and the active branch, if there is one, with the write.
    const RecordingContext context { shop.userId, m_env.branch ? m_env.branch->activeBranchId() : std::nullopt };

    // m_saving blocks a second save, disables canSave and switches the label to "Saving…".
    m_saving = true;
    emit changed();
    try {
        Product saved;
        if (!m_editing) {
            ProductInput in;
            in.name = m_name.trimmed();
            in.sku = m_sku.trimmed();
            in.barcode = m_barcode.trimmed();
            in.category = category;
            in.unit = m_setMode ? Unit::Piece : m_unit;
            in.unitsPerCase = perCase;
            in.costPrice = number(m_costPrice)->roundMoney();
            in.sellingPrice = selling.roundMoney();
            in.taxExempt = showTaxExempt() && m_taxExempt;
            in.lowStockThreshold = threshold;
            if (!m_setMode && m_branches->stockShown()) {
                // Branch stock supplies both the total and the opening stock; otherwise the typed
                // quantity is used, rounded to 2 decimals. A set gets no stock.
                in.quantityInStock = m_branches->total();
                in.openingStock = m_branches->openingStock();
            } else if (!m_setMode && !m_quantity.trimmed().isEmpty()) {
                in.quantityInStock = number(m_quantity)->rounded(2);
            }
            if (m_branches->pricesShown())
                in.branchPrices = m_branches->branchPrices();
            in.priceTiers = tiers;
            in.lowestPrice = lowest;
            if (m_setMode)
                in.setParts = m_partRows.parts();
            const std::optional<QString> address = m_image.addressForSave();
            // An empty image address goes as nullopt.
            saved = m_env.repository->create(shop.businessId, in, context,
                address && !address->isEmpty() ? address : std::nullopt);
        } else {
            ProductChanges changes;
            changes.name = m_name.trimmed();
            changes.sku = m_sku.trimmed();
            changes.barcode = m_barcode.trimmed();
            changes.category = category;
            changes.unit = m_setMode ? Unit::Piece : m_unit;
            changes.unitsPerCase = perCase;
            changes.costPrice = number(m_costPrice)->roundMoney();
            changes.sellingPrice = selling.roundMoney();
            // Fields whose controls are hidden stay unset in changes.
            if (showTaxExempt())
                changes.taxExempt = m_taxExempt;
            changes.lowStockThreshold = threshold;
            changes.priceTiers = tiers;
            if (showLowestPrice())
                changes.lowestPrice = lowest;
            if (showSetSwitch())
                changes.setParts = m_setMode ? m_partRows.parts() : QList<SetPart> {};
            // Three states: unset when addressForSave gives nullopt, an empty inner optional when
            // it gives empty text, and the address otherwise.
            std::optional<std::optional<QString>> imageUrl;
            if (const std::optional<QString> address = m_image.addressForSave())
                imageUrl = address->isEmpty() ? std::optional<QString>() : address;
            saved = m_env.repository->update(shop.businessId, m_original->id, changes, context, imageUrl);
        }
        // The image panel is told the saved product's id only after the repository call has
        // returned.
        m_image.commit(saved.id);
        m_saving = false;
        emit changed();
        done(QStringLiteral("Saved \"%1\"").arg(saved.name));
        return true;
    } catch (const UserError& error) {
        // A UserError's own sentence is shown; any other exception is logged and gets the generic
        // message.
        fail(error.sentence());
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not save a product:" << error.what();
        fail(QStringLiteral("Could not save this product"));
    }
    // Only the failure paths reach this point, and they re-enable saving.
    m_saving = false;
    emit changed();
    return false;
}

void ProductFormPage::cancel()
{
    if (m_env.router)
        m_env.router->navigate(QStringLiteral("/products"));
}

bool ProductFormPage::deleteNameMatches(const QString& typed) const
{
    // The match must be exact and case-sensitive with the loaded name, and is always false while a
    // delete is running.
    return m_original && !m_deleting && typed == m_original->name;
}

void ProductFormPage::confirmDelete()
{
    if (!m_original || m_deleting)
        return;
    const ShopInfo shop = shopInfo(m_env.auth);
    if (!shop.can(m_env.auth, u"products.manage")) {
        fail(QStringLiteral("Deleting products is not part of your role"));
        return;
    }
    if (!m_env.repository) {
        fail(QStringLiteral("Could not delete this product"));
        return;
    }
    const QString id = m_original->id;
    const RecordingContext context { shop.userId, m_env.branch ? m_env.branch->activeBranchId() : std::nullopt };
    // The device's rules come first in a cloud shop too: the cloud answers "deleted" for a
    // product it has not heard of yet, whatever the device holds about it.
    if (shop.cloud && m_env.api) {
        try {
            // checkRemovable throwing a UserError stops the delete before any cloud request is
            // made.
            m_env.repository->checkRemovable(shop.businessId, id);
        } catch (const UserError& error) {
            fail(error.sentence());
            return;
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not check a product before deleting it:" << error.what();
            fail(QStringLiteral("Could not delete this product"));
            return;
        }
        // m_deleting blocks a second delete and switches the label until the cloud replies.
        m_deleting = true;
        emit changed();
        m_env.api->del(QStringLiteral("/products/") + id, this, [=, this](const CloudResult& result) {
            // The busy state is cleared before the result is examined, so a failure can be
            // retried.
            m_deleting = false;
            emit changed();
            if (!result.ok()) {
                fail(CloudApi::message(*result.failure, QStringLiteral("Could not delete this product")));
                return;
            }
            // After the cloud accepts, the product is also removed on the device, using the shop
            // and context copied into the callback.
            removeLocally(shop.businessId, id, context);
        });
        return;
    }
    // Shops without the cloud, or without an api, delete on the device only.
    removeLocally(shop.businessId, id, context);
}

void ProductFormPage::removeLocally(const QString& businessId, const QString& id, const RecordingContext& context)
{
    try {
        // On success, done() shows the toast and returns to the products list; on failure the form
        // stays open.
        m_env.repository->remove(businessId, id, context);
        done(QStringLiteral("Product deleted"));
    } catch (const UserError& error) {
        fail(error.sentence());
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not delete a product:" << error.what();
        fail(QStringLiteral("Could not delete this product"));
    }
}

} // namespace vq::catalogue
