/*
 * Runs one worker's detail page. open() takes a cashier id, reads a stand-by name from this
 * device's Users table, returns the transactions to page 1 and calls reload(). reload() asks for
 * the worker's summary through a LocalFirstRead, from the device database or the API, and then
 * rereads the transactions from the device's sales history, ten at a time, over the same period
 * window. Most getters read m_summary, so they answer empty text until a summary is shown.
 */
#include "WorkerDetailPage.h"

#include "DateTime.h"
#include "ReportsDashboardPage.h"
#include "SalesHistory.h"
#include "Session.h"
#include "ShiftReportPage.h"

#include <algorithm>

namespace vq::reports {

namespace {
    constexpr int kTransactionsPageSize = 10;
}

QColor workerColour(const QString& cashierId)
{
    static const QColor colours[] = { QColor(0xfb923c), QColor(0xec4899), QColor(0x8b5cf6), QColor(0x34d399) };
    // A 31-multiplier hash over the id's UTF-16 units, wrapping in 32 bits, picks one of the four
    // colours, so an id always gets the same badge. For the id "a", h is 97 and 97 % 4 is 1, the
    // second colour; an empty id gives h = 0, the first.
    quint32 h = 0;
    for (QChar c : cashierId)
        h = h * 31 + c.unicode();
    return colours[h % 4];
}

WorkerDetailPage::WorkerDetailPage(QObject* parent)
    : WorkerDetailPage(ReportsContext::instance() ? ReportsContext::instance()->env() : ReportsEnv {}, parent)
{
}

WorkerDetailPage::WorkerDetailPage(ReportsEnv env, QObject* parent)
    : ReportPage(std::move(env), Range::Today, parent)
{
}

QString WorkerDetailPage::name() const
{
    // The summary's cashier name wins; before it arrives, or when it is blank, the name read from
    // the device in open() stands in.
    if (m_summary && m_summary->cashier && !m_summary->cashier->name.isEmpty())
        return m_summary->cashier->name;
    return m_localName.isEmpty() ? QStringLiteral("Unknown worker") : m_localName;
}

QString WorkerDetailPage::role() const
{
    if (!m_summary || !m_summary->cashier)
        return {};
    return m_summary->cashier->roleName.value_or(m_summary->cashier->role);
}

QString WorkerDetailPage::initials() const
{
    return datetime::initials(name());
}

QString WorkerDetailPage::salesCount() const
{
    return m_summary ? QString::number(m_summary->transactionCount) : QString();
}

QString WorkerDetailPage::revenue() const
{
    return m_summary ? money(m_summary->totalRevenue) : QString();
}

QString WorkerDetailPage::averageSale() const
{
    return m_summary ? money(m_summary->averageSale) : QString();
}

QString WorkerDetailPage::bargained() const
{
    if (!m_summary)
        return {};
    const Session* s = session();
    // A missing session reads as bargaining not allowed, yet a positive bargained amount is still
    // shown.
    const bool allowed = s && s->business.value(u"allowBargaining").toBool();
    return allowed || m_summary->bargained.isPositive() ? money(m_summary->bargained) : QString();
}

void WorkerDetailPage::open(const QString& cashierId)
{
    // The old worker's summary and name are cleared first so they never show under the new id; a
    // failed name read only logs and leaves the fallback name.
    m_cashierId = cashierId.trimmed();
    m_summary.reset();
    m_localName.clear();
    const Session* s = session();
    if (s && m_env.database && !m_cashierId.isEmpty()) {
        try {
            if (const auto user = m_env.database->forBusiness(s->businessId()).get(Table::Users, m_cashierId))
                m_localName = user->value(u"name").toString();
        } catch (const std::exception& error) {
            qCWarning(lcReports) << "Could not read a worker's name:" << error.what();
        }
    }
    m_transactionsPage = 1;
    reload();
}

void WorkerDetailPage::show(const ReportSummary& summary)
{
    m_summary = summary;
    m_trend.setRows(trendBars(summary.salesTrend));
    m_items.setRows(topItemBars(summary.topSellingItems));
    setError({});
    setLoading(false);
    emit changed();
}

void WorkerDetailPage::reload()
{
    const Session* s = session();
    if (!s || m_cashierId.isEmpty())
        return;
    // A later reload takes a newer generation, and the show callback then drops this one's answer.
    const int generation = nextGeneration();
    setLoading(true);
    SummaryRequest request;
    request.businessId = s->businessId();
    // Without reports.view the summary covers only the person's own sales; the transaction list
    // checks sales.viewAll instead.
    request.ownSalesOnly = !can(u"reports.view");
    request.userId = s->userId();
    request.period = m_period;
    request.cashierId = m_cashierId;
    request.branchId = branchBeingRead();
    const QDateTime at = now();

    LocalFirstRead<ReportSummary> read;
    read.local = [this, request, at] {
        if (!m_env.database)
            throw std::runtime_error("no device database");
        return LocalReports(*m_env.database).summary(request, at);
    };
    read.cloud = [this, request](Answer<ReportSummary> done) {
        m_env.api->summary(request.period, request.cashierId, request.branchId, this, std::move(done));
    };
    read.show = [this, generation](const ReportSummary& summary) {
        if (current(generation))
            show(summary);
    };
    read.fail = failure(generation, QStringLiteral("Could not load this worker's report"));
    read.run(shop(summaryEntities()));
    loadTransactions();
}

int WorkerDetailPage::transactionsPageCount() const
{
    // Rounds up and never goes below one: 0 sales give 1 page, and 25 give (25 + 9) / 10 = 3.
    return std::max<int>(1, int((m_transactionsTotal + kTransactionsPageSize - 1) / kTransactionsPageSize));
}

void WorkerDetailPage::goToTransactionsPage(int page)
{
    // Out-of-range pages are clamped: 0 goes to page 1, and 7 of 3 pages goes to page 3.
    m_transactionsPage = std::clamp(page, 1, transactionsPageCount());
    loadTransactions();
}

void WorkerDetailPage::loadTransactions()
{
    const Session* s = session();
    QList<BarRow> rows;
    // Total and rows start empty, so a missing session or database, or a failed read, leaves an
    // empty list with one page.
    m_transactionsTotal = 0;
    if (s && m_env.database && !m_cashierId.isEmpty()) {
        m_transactionsLoading = true;
        emit changed();
        try {
            const TimeWindow window = windowOf(m_period, now());
            history::DeviceListRequest request;
            request.businessId = s->businessId();
            request.ownOnly = !can(u"sales.viewAll");
            request.userId = s->userId();
            request.cashierId = m_cashierId;
            request.from = window.fromText();
            request.to = window.toText();
            request.page = m_transactionsPage;
            request.pageSize = kTransactionsPageSize;
            const history::SalesPage page = history::deviceList(*m_env.database, request);
            m_transactionsTotal = page.total;
            rows = saleListRows(page.items);
        } catch (const std::exception& error) {
            qCWarning(lcReports) << "Could not read a worker's sales:" << error.what();
            toastError(QStringLiteral("Could not load this worker's sales"));
        }
    }
    m_transactions.setRows(rows);
    m_transactionsLoading = false;
    emit changed();
}

} // namespace vq::reports
