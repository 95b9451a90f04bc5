/*
 * Feeds the sales-by-worker page: one page of each worker's sales for the chosen period, read
 * device-first through LocalFirstRead, shown as bar rows and exportable as CSV. reload builds a
 * StaffRequest for the current page number, which goToPage clamps against the page count of the
 * last answer before reloading. show keeps the answer that pageCount, pageLabel, showBargained and
 * exportCsv all read.
 */
#include "SalesByWorkerPage.h"

#include "LocalStaffReports.h"
#include "Session.h"

#include <QRegularExpression>

#include <algorithm>

namespace vq::reports {

SalesByWorkerPage::SalesByWorkerPage(QObject* parent)
    : SalesByWorkerPage(ReportsContext::instance() ? ReportsContext::instance()->env() : ReportsEnv {}, parent)
{
}

SalesByWorkerPage::SalesByWorkerPage(ReportsEnv env, QObject* parent)
    : ReportPage(std::move(env), Range::Today, parent)
{
    reload();
}

bool SalesByWorkerPage::showBargained() const
{
    const Session* s = session();
    // A business allowing bargaining shows the column even before any answer; otherwise it shows
    // only when some row has a positive amount bargained off.
    if (s && s->business.value(u"allowBargaining").toBool())
        return true;
    if (!m_answer)
        return false;
    for (const WorkerRow& row : m_answer->items)
        if (row.bargained.isPositive())
            return true;
    return false;
}

int SalesByWorkerPage::pageCount() const
{
    if (!m_answer)
        return 1;
    // Ceiling division: 45 workers at 20 a page give (45 + 19) / 20 = 3 pages, and no answer or no
    // workers still give 1.
    return std::max<int>(1, int((m_answer->total + m_answer->pageSize - 1) / m_answer->pageSize));
}

QString SalesByWorkerPage::pageLabel() const
{
    const qint64 total = m_answer ? m_answer->total : 0;
    return QStringLiteral("Page %1 of %2 · %3 %4")
        .arg(m_page)
        .arg(pageCount())
        .arg(total)
        .arg(total == 1 ? QStringLiteral("worker") : QStringLiteral("workers"));
}

void SalesByWorkerPage::goToPage(int page)
{
    // The range comes from the last answer: a page past it becomes the last page, and one below 1
    // becomes 1.
    m_page = std::clamp(page, 1, pageCount());
    reload();
}

void SalesByWorkerPage::show(const WorkerReportAnswer& answer)
{
    m_answer = answer;
    QList<BarRow> rows;
    for (const WorkerRow& row : answer.items)
        rows.append({ row.name, row.cashierId, money(row.total), 0, {},
            { row.name, QString::number(row.salesCount), money(row.total), money(row.averageSale.roundMoney()),
                money(row.bargained) } });
    m_workers.setRows(rows);
    setError({});
    setLoading(false);
    emit changed();
}

void SalesByWorkerPage::reload()
{
    const Session* s = session();
    if (!s)
        return;
    const int generation = nextGeneration();
    // The loading state shows only for a first load, so a page change keeps the old rows on screen
    // until the new ones arrive.
    if (!m_answer)
        setLoading(true);
    const StaffRequest request = staffRequest(*s, m_page);
    const QDateTime at = now();

    LocalFirstRead<WorkerReportAnswer> read;
    read.local = [this, request, at] {
        if (!m_env.database)
            throw std::runtime_error("no device database");
        return localWorkerReport(*m_env.database, request, at);
    };
    read.cloud = [this, request](Answer<WorkerReportAnswer> done) {
        m_env.api->workers(request.period, request.branchId, request.page, request.pageSize, this, std::move(done));
    };
    read.show = [this, generation](const WorkerReportAnswer& answer) {
        if (current(generation))
            show(answer);
    };
    read.fail = failure(generation, QStringLiteral("Could not load the per-worker report"));
    // An empty page is not worth showing: the service may know the team's sales.
    read.worthShowing = [](const WorkerReportAnswer& answer) { return !answer.items.isEmpty(); };
    // When the service fails and only an empty device page was held back, its error is shown
    // instead of an empty list.
    read.errorWhenAlone = true;
    read.run(shop(workerReportEntities()));
}

QList<QStringList> workerReportRows(const WorkerReportAnswer& answer)
{
    // Amounts are written as plain numbers with two decimals, not in money's form, and the average
    // is not rounded first.
    QList<QStringList> rows { { "Worker", "Role", "Sales", "Total", "Avg sale", "Bargained off" } };
    for (const WorkerRow& row : answer.items)
        rows.append({ row.name, row.role, QString::number(row.salesCount), row.total.toFixed(2),
            row.averageSale.toFixed(2), row.bargained.toFixed(2) });
    return rows;
}

void SalesByWorkerPage::exportCsv()
{
    // With no rows there is nothing to save and no file is written.
    if (!m_answer || m_answer->items.isEmpty())
        return;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString label = periodLabel().toLower();
    // Runs of spaces become dashes, so "this week" gives sales-by-worker-this-week.csv.
    label.replace(blanks, QStringLiteral("-"));
    saveCsv(QStringLiteral("sales-by-worker-%1.csv").arg(label), workerReportRows(*m_answer));
}

} // namespace vq::reports
