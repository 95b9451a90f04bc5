/*
 * Backs the Stock page: a paged list model of stock movements, plus the form that records a
 * restock, adjustment or damage. load reads the page on this device, either at once or, for a
 * typed search, on a WorkerConnection. For a cloud shop it then asks /stock-movements and merges
 * the answer. Each load takes a new m_sequence number so answers from older loads are dropped. The
 * form collects product, quantity, type, reason and expiry, checks them, and hands an
 * AdjustmentInput to StockAdjustments::record, reloading page one after a save. Two single-shot
 * timers debounce the log search and the product search.
 */
#include "StockMovementPage.h"

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "DateTime.h"
#include "ProductRules.h"
#include "Router.h"
#include "ScreenSupport.h"
#include "StockAdjustments.h"
#include "Toasts.h"
#include "UserError.h"
#include "WorkerConnection.h"

#include <QDate>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrlQuery>

namespace vq::catalogue {

namespace {

    // Without a CatalogueContext the page gets a default-built environment, and the checks on
    // m_env's members decide what still works.
    CatalogueEnv programEnv()
    {
        CatalogueContext* context = CatalogueContext::instance();
        return context ? context->env() : CatalogueEnv {};
    }

    // Indexed by m_typeIndex, so the order must match typeLabels. Index 0, restock, is the only
    // type that increases stock.
    const char* const kTypes[] = { "restock", "adjustment", "damage" };

    // At least 0.01, in steps of 0.01.
    std::optional<Decimal> formQuantity(const QString& text)
    {
        // Accepts one to nine digits with up to two decimals (a trailing point such as "12."
        // passes), or a bare fraction such as ".5". The 0.01 floor then rejects "0", "0.00" and
        // ".0".
        static const QRegularExpression number(QStringLiteral("^(\\d{1,9}(\\.\\d{0,2})?|\\.\\d{1,2})$"));
        if (!number.match(text.trimmed()).hasMatch())
            return std::nullopt;
        const auto value = Decimal::parse(text.trimmed());
        if (!value || *value < Decimal::fromString(std::string_view("0.01")))
            return std::nullopt;
        return value;
    }

} // namespace

StockMovementPage::StockMovementPage(QObject* parent)
    : StockMovementPage(programEnv(), parent)
{
}

StockMovementPage::StockMovementPage(const CatalogueEnv& env, QObject* parent)
    : QAbstractListModel(parent)
    , m_env(env)
{
    // Each keystroke restarts its timer, so a search runs once typing pauses for kSearchDelayMs.
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDelayMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &StockMovementPage::applySearch);
    m_productTimer.setSingleShot(true);
    m_productTimer.setInterval(kSearchDelayMs);
    connect(&m_productTimer, &QTimer::timeout, this, &StockMovementPage::searchProductsNow);
    // Switching branch rereads the log from page one.
    if (m_env.branch)
        connect(m_env.branch, &ActiveBranch::changed, this, &StockMovementPage::reload);
    reload();
}

StockMovementPage::~StockMovementPage() = default;

// ---- The log ----------------------------------------------------------------------------

void StockMovementPage::setSearch(const QString& text)
{
    // Typing only restarts the timer; the load happens in applySearch.
    if (text == m_search)
        return;
    m_search = text;
    emit searchChanged();
    m_searchTimer.start();
}

void StockMovementPage::applySearch()
{
    // Stopping the timer keeps a direct call from being followed by a second load when the timer
    // fires.
    m_searchTimer.stop();
    load(1);
}

void StockMovementPage::setDate(const QString& date)
{
    const QString day = date.trimmed();
    if (day == m_date)
        return;
    // A non-empty text that isn't a valid yyyy-MM-dd day is ignored and the previous filter stays;
    // empty text clears the filter.
    if (!day.isEmpty() && !QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid())
        return;
    m_date = day;
    emit changed();
    load(1);
}

QString StockMovementPage::statusText() const
{
    // Rows on screen take priority, then loading, then the error. The empty-log sentence appears
    // only after a load has run.
    if (!m_rows.isEmpty())
        return {};
    if (m_loading)
        return QStringLiteral("Fetching products stock, please wait...");
    if (!m_error.isEmpty())
        return m_error;
    return m_loaded ? QStringLiteral("There are no stock movements to display at the moment.") : QString();
}

int StockMovementPage::pageCount() const
{
    // Rounds up and never answers fewer than one page: 0 rows give 1 page, and 51 rows at a page
    // size of 50 give 2.
    return std::max<qint64>(1, (m_total + kPageSize - 1) / kPageSize);
}

void StockMovementPage::reload()
{
    load(1);
}

void StockMovementPage::goToPage(int page)
{
    // Out-of-range requests land on the first or last page.
    load(std::clamp(page, 1, pageCount()));
}

void StockMovementPage::load(int page)
{
    const ShopInfo shop = shopInfo(m_env.auth);
    // Callbacks compare this number with m_sequence and drop answers from an older load.
    const int sequence = ++m_sequence;
    m_page = page;
    m_error.clear();
    m_localRows = false;
    m_serviceShown = false;
    // Without a signed-in shop or catalogue queries, the log is emptied and shows the error.
    if (!shop.signedIn() || !m_env.queries) {
        m_loading = false;
        m_loaded = true;
        m_error = QStringLiteral("Could not load stock movements");
        show({});
        return;
    }
    const SignedInUser user { shop.userId, shop.userName };
    const bool askCloud = shop.cloud && m_env.api;
    // Without a database to open a worker on, a search is also read on the main connection.
    if (m_search.trimmed().isEmpty() || !m_env.database) {
        // Without a search only the page is read, off the time index: at once.
        MovementPage local;
        try {
            local = m_env.queries->movementPage(shop.businessId, page, kPageSize, m_search, m_date, user);
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not read the stock movements on this device:" << error.what();
        }
        // The spinner stays on only while the cloud is still to answer and the device had nothing
        // to show.
        m_localRows = !local.items.isEmpty();
        m_loading = askCloud && !m_localRows;
        m_loaded = true;
        show(local);
    } else {
        // A search looks at every movement of the days, a million in a busy shop's log: it
        // runs on a connection of its own, and the page shows what it had meanwhile.
        m_loading = true;
        // m_searchFor records which load wants a device search; searchOnDevice compares it when
        // the answer comes back.
        m_searchFor = sequence;
        emit changed();
        searchOnDevice();
    }
    if (!askCloud)
        return;

    CloudQuery query; // the search is typed text: sent exactly as it is
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(kPageSize));
    if (!m_search.trimmed().isEmpty())
        query.addQueryItem(QStringLiteral("search"), m_search.trimmed());
    if (!m_date.isEmpty())
        query.addQueryItem(QStringLiteral("date"), m_date);
    // The cloud is filtered by branchBeingRead, while save records under activeBranchId.
    if (m_env.branch && m_env.branch->branchBeingRead())
        query.addQueryItem(QStringLiteral("branchId"), *m_env.branch->branchBeingRead());
    m_env.api->get(QStringLiteral("/stock-movements"), query, this, [=, this](const CloudResult& result) {
        // A newer load has started; its own request will answer.
        if (sequence != m_sequence)
            return;
        m_loading = false;
        if (!result.ok()) {
            // A cloud failure shows the error only when the device had no rows for this load.
            if (!m_localRows)
                m_error = QStringLiteral("Could not load stock movements");
            emit changed();
            return;
        }
        // From here the cloud's page is shown, and a device search that ends later for this load
        // is discarded.
        m_serviceShown = true;
        MovementPage service;
        const QJsonObject answer = result.value.toObject();
        for (const QJsonValue& row : answer.value("items").toArray())
            if (row.isObject())
                service.items.append(row.toObject());
        // A missing total falls back to the number of items received.
        service.total = answer.value("total").toInteger(service.items.size());
        try {
            show(m_env.queries->mergeMovementPage(service, shop.businessId, user));
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not merge the cloud's stock movements:" << error.what();
            emit changed();
        }
    });
}

void StockMovementPage::searchOnDevice()
{
    // One search at a time: keys typed while one runs are looked for once it ends.
    if (m_searching || !m_env.database)
        return;
    const ShopInfo shop = shopInfo(m_env.auth);
    if (!shop.signedIn())
        return;
    m_searching = true;
    // The worker connection is opened once on the database file and kept for later searches.
    if (!m_worker)
        m_worker = std::make_unique<WorkerConnection>(m_env.database->path());
    const int sequence = m_searchFor;
    const bool askCloud = shop.cloud && m_env.api;
    // The query runs on the worker's own database. It captures copies of the page, search and
    // date, so further typing cannot change a search that is already running.
    m_worker->run<MovementPage>(
        this,
        [businessId = shop.businessId, page = m_page, search = m_search, date = m_date,
            user = SignedInUser { shop.userId, shop.userName }](LocalDatabase& database) {
            return CatalogueQueries(database).movementPage(businessId, page, kPageSize, search, date, user);
        },
        [this, sequence, askCloud](WorkerAnswer<MovementPage> answer) {
            m_searching = false;
            if (sequence != m_searchFor) {
                // A later load asked for a search of its own.
                if (m_searchFor == m_sequence)
                    searchOnDevice();
                return;
            }
            if (sequence != m_sequence || m_serviceShown)
                return; // the cloud's page is shown instead
            if (!answer.value)
                qWarning().noquote() << "Could not search the stock movements on this device:" << answer.error;
            const MovementPage local = answer.value.value_or(MovementPage {});
            m_localRows = !local.items.isEmpty();
            // The cloud's failure said nothing could be loaded; these rows say otherwise.
            if (m_localRows)
                m_error.clear();
            // Loading stays on only while the cloud is pending, the device found nothing and no
            // error has been shown.
            m_loading = askCloud && !m_localRows && m_error.isEmpty();
            m_loaded = true;
            show(local);
        });
}

void StockMovementPage::show(const MovementPage& page)
{
    // A full model reset, since each page replaces every row.
    beginResetModel();
    m_rows = page.items;
    endResetModel();
    m_total = page.total;
    emit changed();
}

bool StockMovementPage::showTransfers() const
{
    return m_env.branch && m_env.branch->severalBranches();
}

bool StockMovementPage::showPurchaseOrders() const
{
    // Each shortcut appears only when an auth store is present that grants its permission.
    return m_env.auth && m_env.auth->can(QStringLiteral("purchases.manage"));
}

bool StockMovementPage::showCount() const
{
    return m_env.auth && m_env.auth->can(QStringLiteral("stock.count"));
}

bool StockMovementPage::showExpiryDates() const
{
    return m_env.auth && m_env.auth->can(QStringLiteral("stock.expiry"));
}

void StockMovementPage::navigate(const QString& path)
{
    if (m_env.router)
        m_env.router->navigate(path);
}

int StockMovementPage::rowCount(const QModelIndex& parent) const
{
    // A flat list: child indexes have no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StockMovementPage::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QJsonObject& row = m_rows.at(index.row());
    const QString type = row.value("type").toString();
    // A quantityChange that cannot be read falls back to a default Decimal.
    const Decimal change = decimalFromJson(row.value("quantityChange")).value_or(Decimal());
    switch (role) {
    case IdRole:
        return row.value("id").toString();
    case DateRole:
        // The first ten characters of the ISO timestamp: the day.
        return row.value("createdAt").toString().left(10);
    case ProductRole:
        return row.value("productName").toString();
    case TypeRole:
        return type;
    case TypeColourRole:
        // restock, adjustment and damage each have a colour of their own; any other type, such as
        // sale, gets the fallback.
        if (type == QLatin1String("restock"))
            return QStringLiteral("#10b981");
        if (type == QLatin1String("adjustment"))
            return QStringLiteral("#f59e0b");
        if (type == QLatin1String("damage"))
            return QStringLiteral("#ef4444");
        return QStringLiteral("#6b7280");
    case QuantityRole:
        // Zero and increases get a leading "+".
        return (change.isNegative() ? QString() : QStringLiteral("+")) + quantityForPeople(change);
    case QuantityColourRole:
        return change.isNegative() ? QStringLiteral("#ef4444") : QStringLiteral("#10b981");
    case ReasonRole: {
        const QString reason = row.value("reason").toString().trimmed();
        QString text = reason.isEmpty() ? QStringLiteral("-") : reason;
        // An expiry date is added after the reason. The date is built at noon UTC, so it stays on
        // the same day in any zone within twelve hours of UTC.
        const QDate expires = QDate::fromString(row.value("expiresOn").toString(), QStringLiteral("yyyy-MM-dd"));
        if (expires.isValid())
            text += QStringLiteral(" · Expires ") + datetime::formatDate(QDateTime(expires, QTime(12, 0), Qt::UTC));
        return text;
    }
    case ByRole:
        return row.value("createdByName").toString();
    }
    return {};
}

QHash<int, QByteArray> StockMovementPage::roleNames() const
{
    // The names the view binds to for each role.
    return { { IdRole, "movementId" }, { DateRole, "date" }, { ProductRole, "product" }, { TypeRole, "type" },
        { TypeColourRole, "typeColour" }, { QuantityRole, "quantity" }, { QuantityColourRole, "quantityColour" },
        { ReasonRole, "reason" }, { ByRole, "by" } };
}

// ---- The form ---------------------------------------------------------------------------

void StockMovementPage::openForm()
{
    resetForm();
    m_formOpen = true;
    emit changed();
}

void StockMovementPage::openRestockOf(const QString& productId)
{
    // Opens the form preset to Restock, with the product looked up on this device when the shop is
    // signed in.
    resetForm();
    m_formOpen = true;
    m_typeIndex = 0;
    const ShopInfo shop = shopInfo(m_env.auth);
    if (m_env.queries && shop.signedIn())
        m_picked = m_env.queries->byId(shop.businessId, productId);
    emit changed();
}

void StockMovementPage::closeForm()
{
    m_formOpen = false;
    resetForm();
    emit changed();
}

// Emits nothing itself; each caller emits changed once afterwards.
void StockMovementPage::resetForm()
{
    m_productQuery.clear();
    m_productTimer.stop();
    m_choices.setProducts({});
    m_productsSearched = false;
    m_scannedCode.clear();
    m_picked.reset();
    m_quantity.clear();
    m_quantityTouched = false;
    m_typeIndex = 0;
    m_reason.clear();
    m_expiresOn.clear();
}

void StockMovementPage::setProductQuery(const QString& text)
{
    if (text == m_productQuery)
        return;
    m_productQuery = text;
    // Typed text clears the scanned code, so it is never picked automatically.
    m_scannedCode.clear();
    m_productsSearched = false;
    m_productTimer.start();
    emit changed();
}

void StockMovementPage::searchProductsNow()
{
    m_productTimer.stop();
    const ShopInfo shop = shopInfo(m_env.auth);
    const QString text = m_productQuery.trimmed();
    // An empty query clears the list without counting as a search, so no "not found" message
    // appears.
    if (text.isEmpty() || !m_env.queries || !shop.signedIn()) {
        m_choices.setProducts({});
        m_productsSearched = false;
        emit changed();
        return;
    }
    try {
        m_choices.setProducts(m_env.queries->searchPage(shop.businessId, 1, kProductMatches, text).items);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not search the products:" << error.what();
        m_choices.setProducts({});
    }
    m_productsSearched = true;
    // A scan picks its product by itself once the matches are listed.
    pickScannedIfListed();
    emit changed();
}

void StockMovementPage::pickScannedIfListed()
{
    if (m_scannedCode.isEmpty())
        return;
    const QList<Product>& found = m_choices.products();
    // The unary plus turns the captureless lambdas into function pointers, so both share one type.
    // Barcodes are tried across the whole list before SKUs, so a barcode match wins over an
    // earlier SKU match, and the code is cleared once used.
    for (const auto& matches : { +[](const Product&p, const QString&c) { return p.barcode == c; },
             +[](const Product&p, const QString&c) { return p.sku == c; } }) {
        for (const Product& p : found) {
            if (matches(p, m_scannedCode)) {
                m_picked = p;
                m_scannedCode.clear();
                return;
            }
        }
    }
}

QString StockMovementPage::productMessage() const
{
    if (m_productTimer.isActive())
        return QStringLiteral("Searching…");
    // "Not found" is shown only after a finished search of non-empty text that listed nothing.
    if (m_productsSearched && m_choices.rowCount() == 0 && !m_productQuery.trimmed().isEmpty())
        return QStringLiteral("No product found for \"%1\"").arg(m_productQuery.trimmed());
    return {};
}

void StockMovementPage::pickChoice(int row)
{
    if (row < 0 || row >= m_choices.products().size())
        return;
    m_picked = m_choices.products().at(row);
    emit changed();
}

void StockMovementPage::clearPick()
{
    m_picked.reset();
    emit changed();
}

void StockMovementPage::scanned(const QString& code)
{
    // A scan searches at once, bypassing the typing timer.
    m_productQuery = code.trimmed();
    m_scannedCode = m_productQuery;
    searchProductsNow();
}

QString StockMovementPage::pickedName() const
{
    return m_picked ? m_picked->name : QString();
}

QString StockMovementPage::pickedSku() const
{
    return m_picked ? m_picked->sku : QString();
}

QString StockMovementPage::pickedStock() const
{
    // In selling units, as the catalogue shows it: 93 pieces of a 24-piece carton are
    // "3.87 cartons", never "93 carton".
    return m_picked ? stockText(*m_picked) + QStringLiteral(" in stock") : QString();
}

QString StockMovementPage::quantityUnit() const
{
    if (!m_picked)
        return {};
    // A set is counted in sets, and anything else in the plural of its unit.
    return m_picked->isSet() ? QStringLiteral("sets") : unitWords(m_picked->unit).many;
}

void StockMovementPage::setQuantity(const QString& text)
{
    if (text == m_quantity)
        return;
    m_quantity = text;
    // Touching the field lets quantityError start reporting.
    m_quantityTouched = true;
    emit changed();
}

QString StockMovementPage::quantityError() const
{
    // No error shows until the field is edited or a save is tried. The length sentence applies
    // when more than nine digits come before the point, as in 1234567890.5.
    if (!m_quantityTouched || formQuantity(m_quantity))
        return {};
    if (m_quantity.trimmed().section(u'.', 0, 0).size() > 9)
        return QStringLiteral("That quantity is too long. Enter at most 9 digits before the point.");
    return QStringLiteral("Enter a quantity above 0.");
}

void StockMovementPage::setTypeIndex(int index)
{
    // Only the three entries of kTypes can be chosen.
    if (index < 0 || index > 2 || index == m_typeIndex)
        return;
    m_typeIndex = index;
    emit changed();
}

QStringList StockMovementPage::typeLabels() const
{
    return { QStringLiteral("Restock"), QStringLiteral("Adjustment"), QStringLiteral("Damage") };
}

void StockMovementPage::setReason(const QString& text)
{
    if (text == m_reason)
        return;
    m_reason = text;
    emit changed();
}

QString StockMovementPage::reasonError() const
{
    // The length is counted in QString code units.
    return m_reason.size() > kMaxReasonLength
        ? QStringLiteral("A reason is at most %1 characters.").arg(kMaxReasonLength)
        : QString();
}

void StockMovementPage::setExpiresOn(const QString& date)
{
    if (date == m_expiresOn)
        return;
    m_expiresOn = date;
    emit changed();
}

QString StockMovementPage::expiresOnError() const
{
    // An empty expiry is allowed; only non-empty text must be a valid day.
    if (m_expiresOn.trimmed().isEmpty()
        || QDate::fromString(m_expiresOn.trimmed(), QStringLiteral("yyyy-MM-dd")).isValid())
        return {};
    return QStringLiteral("Enter the day as YYYY-MM-DD, for example 2026-12-31.");
}

QString StockMovementPage::saveLabel() const
{
    return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save");
}

bool StockMovementPage::save()
{
    // Guards against a second save while one is in progress.
    if (m_saving)
        return false;
    const auto fail = [this](const QString& message) {
        if (m_env.toasts)
            m_env.toasts->error(message);
        return false;
    };
    if (!m_picked)
        return fail(QStringLiteral("Select a product"));
    // Marks the quantity as touched, so a save with an empty field shows the quantity error.
    m_quantityTouched = true;
    const std::optional<Decimal> quantity = formQuantity(m_quantity);
    // Field errors show on the form itself rather than as a toast.
    if (!quantity || !reasonError().isEmpty() || (showExpiresOn() && !expiresOnError().isEmpty())) {
        emit changed();
        return false;
    }
    const ShopInfo shop = shopInfo(m_env.auth);
    if (!shop.can(m_env.auth, u"stock.adjust"))
        return fail(QStringLiteral("Recording stock changes is not part of your role"));
    if (!shop.signedIn())
        return fail(QStringLiteral("Not signed in to a business"));
    if (!m_env.adjustments)
        return fail(QStringLiteral("Could not save this stock movement"));

    AdjustmentInput in;
    in.productId = m_picked->id;
    in.type = QLatin1String(kTypes[m_typeIndex]);
    // Rounded to two places, the precision formQuantity allows.
    in.quantity = quantity->rounded(2);
    in.unit = QuantityUnit::ProductUnit;
    // Only restock increases stock; adjustment and damage both take it away.
    in.direction = m_typeIndex == 0 ? StockDirection::Increase : StockDirection::Decrease;
    if (!m_reason.isEmpty())
        in.reason = m_reason;
    in.branchId = m_env.branch ? m_env.branch->activeBranchId() : std::nullopt;
    // An expiry date is sent only with a restock.
    if (m_typeIndex == 0 && !m_expiresOn.trimmed().isEmpty())
        in.expiresOn = m_expiresOn.trimmed();

    m_saving = true;
    emit changed();
    bool saved = false;
    try {
        // record works in one transaction. A UserError carries a sentence for the user; any other
        // failure is logged and shown with a general sentence.
        m_env.adjustments->record(shop.businessId, shop.userId, in);
        saved = true;
    } catch (const UserError& error) {
        fail(error.sentence());
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not record a stock movement:" << error.what();
        fail(QStringLiteral("Could not save this stock movement"));
    }
    m_saving = false;
    if (!saved) {
        emit changed();
        return false;
    }
    if (m_env.toasts)
        m_env.toasts->success(QStringLiteral("Stock movement recorded"));
    // After a success the form is closed and cleared, and the log is reread from page one.
    closeForm();
    load(1);
    return true;
}

} // namespace vq::catalogue
