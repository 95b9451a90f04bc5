/*
 * Feeds the sales history screen as a list model. load builds a DeviceListRequest from the
 * signed-in person and shows the device's page at once; when allowed, it also asks GET /sales and
 * replaces the rows with the cloud's page, and a sequence number drops answers of superseded
 * loads. Search, date and page size changes all end in load, searches only after a single-shot
 * timer. One sale may be open: it is found among the shown rows first, then on the device, and
 * banner describes it when it is voided or a credit note.
 */
#include "SalesHistoryPage.h"

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "DateTime.h"
#include "Decimal.h"
#include "Money.h"
#include "ScreenSupport.h"

#include <QJsonArray>
#include <QLocale>

namespace vq::history {

namespace {

    // Amounts are decimal texts; anything that does not parse, or is not a string, counts as zero.
    Decimal amountOf(const QJsonValue& value)
    {
        return Decimal::parse(value.toString()).value_or(Decimal());
    }

    QString shownTime(const QString& iso)
    {
        const auto when = datetime::parseIso(iso);
        return when ? datetime::formatDateTime(*when) : QString();
    }

    // Sums every item's quantity rather than counting lines: quantities 3 and 2 give 5.
    QString itemCount(const QJsonObject& sale)
    {
        Decimal sum;
        for (const QJsonValue& item : sale.value(u"items").toArray())
            sum = sum + amountOf(item.toObject().value(u"quantity"));
        return catalogue::quantityForPeople(sum);
    }

} // namespace

// Takes the env of the current CatalogueContext, or a default-constructed env when there is none.
SalesHistoryPage::SalesHistoryPage(QObject* parent)
    : SalesHistoryPage(
          catalogue::CatalogueContext::instance() ? catalogue::CatalogueContext::instance()->env() : catalogue::CatalogueEnv {},
          parent)
{
}

SalesHistoryPage::SalesHistoryPage(const catalogue::CatalogueEnv& env, QObject* parent)
    : QAbstractListModel(parent)
    , m_env(env)
{
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDelayMs);
    // Typing restarts this timer, and page 1 loads only when it runs out.
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { load(1); });
    // A change of branch reloads from page 1.
    if (m_env.branch)
        m_branchWatch = connect(m_env.branch, &catalogue::ActiveBranch::changed, this, [this] { load(1); });
    // The screen opens on page 1, 20 a page.
    QTimer::singleShot(0, this, [this] {
        // Deferred to the event loop so it runs after construction; it is skipped when a setter
        // has already called load, which sets m_loaded.
        if (!m_loaded)
            load(1);
    });
}

QString SalesHistoryPage::scopeLabel() const
{
    const catalogue::ShopInfo shop = catalogue::shopInfo(m_env.auth);
    return shop.can(m_env.auth, u"sales.viewAll") ? QStringLiteral("All cashiers") : QStringLiteral("Your sales");
}

// Each change restarts the timer, so the list reloads kSearchDelayMs after the last keystroke
// rather than on each one.
void SalesHistoryPage::setSearch(const QString& text)
{
    if (text == m_search)
        return;
    m_search = text;
    emit searchChanged();
    m_searchTimer.start();
}

void SalesHistoryPage::applySearch()
{
    // Stopping the pending timed load keeps the search from being loaded twice.
    m_searchTimer.stop();
    load(1);
}

QString SalesHistoryPage::today() const
{
    return datetime::localDateKey(m_env.clock());
}

void SalesHistoryPage::setDate(const QString& text)
{
    const QString date = text.trimmed();
    // A bad or future day only sets m_dateError and emits changed, leaving the current day and
    // rows in place; an empty text clears the day filter.
    m_dateError.clear();
    if (!date.isEmpty()) {
        const auto day = datetime::parseLocalDateKey(date);
        if (!day) {
            m_dateError = QStringLiteral("Type the day as year-month-day, for example %1.").arg(today());
            emit changed();
            return;
        }
        // Compared as text, which orders like the days when both are in year-month-day form.
        if (date > today()) {
            m_dateError = QStringLiteral("Pick a day no later than today.");
            emit changed();
            return;
        }
    }
    // The same day reloads nothing but still emits changed, so an earlier error message goes away.
    if (date == m_date) {
        emit changed();
        return;
    }
    m_date = date;
    load(1);
}

QString SalesHistoryPage::statusText() const
{
    // Order matters: the wait message shows only while nothing is listed, then any error, then the
    // empty-list text.
    if (m_loading && m_rows.isEmpty())
        return QStringLiteral("Fetching sales history, please wait...");
    if (!m_error.isEmpty())
        return m_error;
    if (m_loaded && m_rows.isEmpty())
        return m_date.isEmpty() ? QStringLiteral("No sales found.") : QStringLiteral("No sales on this day.");
    return {};
}

void SalesHistoryPage::setPageSize(int size)
{
    // Sizes are held to 1..100, and a new size starts again at page 1.
    size = std::clamp(size, 1, 100);
    if (size == m_pageSize)
        return;
    m_pageSize = size;
    load(1);
}

int SalesHistoryPage::pageCount() const
{
    // Rounds up: a total of 41 at 20 a page gives (41 + 19) / 20 = 3 pages, and an empty list
    // still has 1 page.
    return std::max<int>(1, int((m_total + m_pageSize - 1) / m_pageSize));
}

QString SalesHistoryPage::pageLabel() const
{
    // A long list is not counted to its end (nobody pages through a year of sales), so
    // it says how far it counted.
    if (!m_totalExact)
        return QStringLiteral("Page %1 · more than %2 sales")
            .arg(m_page)
            .arg(QLocale(QLocale::English, QLocale::Ghana).toString(m_total));
    // For 41 sales shown on page 2 at 20 a page, this reads "Page 2 of 3 · 41 sales".
    return QStringLiteral("Page %1 of %2 · %3 %4")
        .arg(m_page)
        .arg(pageCount())
        .arg(m_total)
        .arg(m_total == 1 ? QStringLiteral("sale") : QStringLiteral("sales"));
}

void SalesHistoryPage::goToPage(int page)
{
    // Clamped against the current total, so asking for a page past the end shows the last one.
    load(std::clamp(page, 1, pageCount()));
}

void SalesHistoryPage::reload()
{
    load(m_page);
}

void SalesHistoryPage::load(int page)
{
    // Stopping the search timer here keeps a pending keystroke from loading again right after.
    m_searchTimer.stop();
    const catalogue::ShopInfo shop = catalogue::shopInfo(m_env.auth);
    // Each load takes a new sequence number, and a cloud answer that carries an older one is
    // ignored.
    const int sequence = ++m_sequence;
    m_page = page;
    m_error.clear();
    m_loaded = true;

    DeviceListRequest request;
    request.businessId = shop.businessId;
    request.ownOnly = !shop.can(m_env.auth, u"sales.viewAll");
    request.userId = shop.userId;
    request.page = page;
    request.pageSize = m_pageSize;
    request.search = m_search;
    if (const auto day = m_date.isEmpty() ? std::nullopt : datetime::parseLocalDateKey(m_date))
        request.day = day->date();

    SalesPage local;
    local.page = page;
    local.pageSize = m_pageSize;
    // The cloud is asked whenever an api exists unless cloudMayBeShown says no; when nobody is
    // signed in, there is no database, or the device read throws, it is still asked.
    bool askCloud = m_env.api != nullptr;
    if (shop.signedIn() && m_env.database) {
        try {
            local = deviceList(*m_env.database, request);
            askCloud = askCloud && cloudMayBeShown(*m_env.database, shop.businessId, !shop.cloud, m_env.clock());
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not read the sales on this device:" << error.what();
        }
    }
    // Set before show, so statusText says it is fetching while the device page is empty.
    m_loading = askCloud;
    show(local, Source::Device);
    if (!askCloud)
        return;

    const bool localHadSales = !local.items.isEmpty();
    const std::optional<QString> branchId = m_env.branch ? m_env.branch->branchBeingRead() : std::nullopt;
    m_env.api->get(QStringLiteral("/sales"), cloudQuery(request, branchId), this,
        [this, sequence, localHadSales, businessId = shop.businessId](const CloudResult& result) {
            if (sequence != m_sequence)
                return;
            m_loading = false;
            std::optional<SalesPage> cloud = result.ok() ? pageFromCloud(result.value.toObject()) : std::nullopt;
            if (!cloud) {
                // A failed cloud answer counts as an error only when the device had nothing;
                // otherwise the device's page stays shown.
                if (!localHadSales)
                    m_error = QStringLiteral("Could not load sales history");
                emit changed();
                return;
            }
            if (m_env.database && !businessId.isEmpty()) {
                try {
                    // If the comparison throws, the cloud's page is still shown, only without the
                    // device's voids.
                    keepDeviceVoids(*cloud, *m_env.database, businessId);
                } catch (const std::exception& error) {
                    qWarning().noquote() << "Could not compare the cloud's sales with this device's:" << error.what();
                }
            }
            show(*cloud, Source::Cloud);
        });
}

void SalesHistoryPage::show(const SalesPage& page, Source source)
{
    beginResetModel();
    m_rows = page.items;
    m_total = page.total;
    m_totalExact = page.totalExact;
    m_source = source;
    endResetModel();
    emit changed();
    // openSaleChanged is emitted too, because the open sale is looked up in the new rows first.
    emit openSaleChanged();
}

std::optional<QJsonObject> SalesHistoryPage::openSale() const
{
    if (m_openSaleId.isEmpty())
        return std::nullopt;
    // A shown row wins, even a cloud copy; the device is read only when the sale is not on this
    // page.
    for (const QJsonObject& row : m_rows)
        if (row.value(u"id").toString() == m_openSaleId)
            return row;
    const catalogue::ShopInfo shop = catalogue::shopInfo(m_env.auth);
    if (!m_env.database || !shop.signedIn())
        return std::nullopt;
    try {
        return m_env.database->forBusiness(shop.businessId).get(Table::Sales, m_openSaleId);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not read sale" << m_openSaleId << error.what();
        return std::nullopt;
    }
}

QString SalesHistoryPage::openInvoice() const
{
    return m_openSaleId.isEmpty() ? QString() : invoiceNumber(m_openSaleId);
}

bool SalesHistoryPage::openOnDevice() const
{
    const catalogue::ShopInfo shop = catalogue::shopInfo(m_env.auth);
    if (m_openSaleId.isEmpty() || !m_env.database || !shop.signedIn())
        return false;
    try {
        // True only for a sale stored on this device; any read error counts as not there.
        return m_env.database->forBusiness(shop.businessId).get(Table::Sales, m_openSaleId).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

QStringList SalesHistoryPage::banner() const
{
    const std::optional<QJsonObject> sale = openSale();
    if (!sale)
        return {};
    QStringList lines;
    // The void check comes first, so a voided credit note shows only the void lines; a plain sale
    // gives an empty list.
    if (sale->value(u"status").toString() == u"voided") {
        const QString when = shownTime(sale->value(u"voidedAt").toString());
        lines << QStringLiteral("This sale was voided") + (when.isEmpty() ? QString() : QStringLiteral(" on ") + when)
                + u'.';
        const QString reason = sale->value(u"voidReason").toString();
        if (!reason.isEmpty())
            lines << reason;
        lines << QStringLiteral("It is left out of every report and total.");
        return lines;
    }
    const QString returnOf = sale->value(u"returnOfId").toString();
    if (!returnOf.isEmpty()) {
        lines << QStringLiteral("Items returned from %1.").arg(invoiceNumber(returnOf));
        const QString reason = sale->value(u"returnReason").toString();
        if (!reason.isEmpty())
            lines << reason;
        lines << QStringLiteral("%1 given back. It comes off the takings on the day of the return.")
                     .arg(formatMoneyAbsolute(amountOf(sale->value(u"total"))));
    }
    return lines;
}

void SalesHistoryPage::openSale(int row)
{
    // Rows out of range are ignored.
    if (row < 0 || row >= m_rows.size())
        return;
    openSaleById(m_rows.at(row).value(u"id").toString());
}

void SalesHistoryPage::openSaleById(const QString& saleId)
{
    m_openSaleId = saleId;
    emit openSaleChanged();
}

void SalesHistoryPage::closeSale()
{
    m_openSaleId.clear();
    emit openSaleChanged();
}

int SalesHistoryPage::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SalesHistoryPage::data(const QModelIndex& index, int role) const
{
    // A row past the end gives an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QJsonObject& sale = m_rows.at(index.row());
    const bool voided = sale.value(u"status").toString() == u"voided";
    const bool creditNote = !sale.value(u"returnOfId").toString().isEmpty();
    switch (role) {
    case IdRole:
        return sale.value(u"id").toString();
    case InvoiceRole:
        return invoiceNumber(sale.value(u"id").toString());
    case VoidedRole:
        return voided;
    case BadgeRole:
        // Voided wins over credit note when a sale is both.
        return voided ? QStringLiteral("Voided") : creditNote ? QStringLiteral("Credit note") : QString();
    case DateTimeRole:
        return shownTime(sale.value(u"createdAt").toString());
    case SoldByRole: {
        const QString name = sale.value(u"cashierName").toString();
        return name.isEmpty() ? QStringLiteral("Unknown") : name;
    }
    case ItemCountRole:
        return itemCount(sale);
    case PaymentRole:
        return paymentLabel(sale.value(u"paymentMethod").toString());
    case TotalRole:
        return formatMoney(amountOf(sale.value(u"total")));
    case CardLineRole: {
        const QString count = itemCount(sale);
        // For example "Cash · 3 items"; both "1" and "-1" take the singular.
        return QStringLiteral("%1 · %2 %3")
            .arg(paymentLabel(sale.value(u"paymentMethod").toString()), count,
                count == u"1" || count == u"-1" ? QStringLiteral("item") : QStringLiteral("items"));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> SalesHistoryPage::roleNames() const
{
    // These are the names by which the screen's delegates read each role.
    return {
        { IdRole, "saleId" },
        { InvoiceRole, "invoice" },
        { VoidedRole, "voided" },
        { BadgeRole, "badge" },
        { DateTimeRole, "dateTime" },
        { SoldByRole, "soldBy" },
        { ItemCountRole, "itemCount" },
        { PaymentRole, "payment" },
        { TotalRole, "total" },
        { CardLineRole, "cardLine" },
    };
}

} // namespace vq::history
