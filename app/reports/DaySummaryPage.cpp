/*
 * Drives the close-of-day screen for one day: m_day picks the day, reload() reads its DaySummary,
 * and show() turns it into the page's texts and five bar lists. Each read is tagged with a
 * generation number, so only the answer to the latest reload is shown or reported. Getters answer
 * empty text until a summary has arrived, and a failed load keeps the last summary on screen.
 */
#include "DaySummaryPage.h"

#include "ActiveBranch.h"
#include "Links.h"
#include "ReceiptDocument.h"
#include "ReportsDashboardPage.h"
#include "Session.h"
#include "Toasts.h"

namespace vq::reports {

// Without a ReportsContext the page gets an empty environment.
DaySummaryPage::DaySummaryPage(QObject* parent)
    : DaySummaryPage(ReportsContext::instance() ? ReportsContext::instance()->env() : ReportsEnv {}, parent)
{
}

// Starts on today's shop date and loads it at once.
DaySummaryPage::DaySummaryPage(ReportsEnv env, QObject* parent)
    : ReportPage(std::move(env), Range::Today, parent)
    , m_day(shopDate(now()))
{
    reload();
}

QString DaySummaryPage::subtitle() const
{
    return QStringLiteral("%1: what was sold, how it was paid, and what is running low.").arg(dayLabel());
}

bool DaySummaryPage::canGoNext() const
{
    return m_day < shopDate(now());
}

// True for a loaded day with no sales, returns, voids or open shifts; false while nothing is
// loaded.
bool DaySummaryPage::quietDay() const
{
    return m_summary && m_summary->transactions == 0 && m_summary->returns.count == 0 && m_summary->voids.count == 0
        && m_summary->openShifts == 0;
}

QString DaySummaryPage::netSales() const
{
    return m_summary ? money(m_summary->netSales) : QString();
}

QString DaySummaryPage::salesAndReturns() const
{
    return m_summary ? QStringLiteral("Sales %1 · Returns %2").arg(money(m_summary->sales), money(m_summary->returns.total))
                     : QString();
}

QString DaySummaryPage::transactions() const
{
    return m_summary ? QString::number(m_summary->transactions) : QString();
}

QString DaySummaryPage::averageLine() const
{
    return m_summary ? QStringLiteral("Average sale %1").arg(money(m_summary->averageSale)) : QString();
}

QString DaySummaryPage::openShifts() const
{
    return m_summary ? QString::number(m_summary->openShifts) : QString();
}

QString DaySummaryPage::lowStockTitle() const
{
    if (!m_summary || m_summary->lowStockCount == 0)
        return QStringLiteral("Running low");
    return QStringLiteral("Running low (%1)").arg(m_summary->lowStockCount);
}

QString DaySummaryPage::lowStockMore() const
{
    // Counts the items left out of the list: 12 running low with 5 listed gives "and 7 more on the
    // Products page."; it is empty when all are listed.
    if (!m_summary || m_summary->lowStockCount <= m_summary->lowStockItems.size())
        return {};
    return QStringLiteral("and %1 more on the Products page.").arg(m_summary->lowStockCount - m_summary->lowStockItems.size());
}

QString DaySummaryPage::message() const
{
    if (!m_summary)
        return {};
    const Session* s = session();
    CloseOfDayContext context;
    context.businessName = s ? s->businessName() : QString();
    context.severalBranches = m_env.branch && m_env.branch->severalBranches();
    // The branch name is looked up by id in the branch list and stays empty when the branch being
    // read is not found there.
    if (const auto branch = branchBeingRead(); branch && m_env.branch) {
        for (const QJsonObject& b : m_env.branch->branches())
            if (b.value(u"id").toString() == *branch)
                context.branchName = b.value(u"name").toString();
    }
    return closeOfDayMessage(*m_summary, context);
}

void DaySummaryPage::goTo(QDate day)
{
    // Days after today are clamped to today. changed is emitted before reload, so the day and its
    // label update while the old figures stay.
    const QDate today = shopDate(now());
    m_day = day > today ? today : day;
    emit changed();
    reload();
}

void DaySummaryPage::previousDay()
{
    goTo(m_day.addDays(-1));
}

void DaySummaryPage::nextDay()
{
    if (canGoNext())
        goTo(m_day.addDays(1));
}

void DaySummaryPage::pickDay(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        goTo(shopDate(now()));
        return;
    }
    // Refused text leaves the current day and figures unchanged.
    const auto day = parseDayKey(trimmed);
    if (!day) {
        toastError(QStringLiteral("Dates must look like 2026-09-19"));
        return;
    }
    if (*day > shopDate(now())) {
        toastError(QStringLiteral("Pick a day up to today"));
        return;
    }
    goTo(*day);
}

void DaySummaryPage::shareOnWhatsApp()
{
    if (!m_summary || !m_env.links)
        return;
    m_env.links->open(receipts::whatsAppLink(message(), std::nullopt));
}

void DaySummaryPage::copyMessage()
{
    if (!m_summary)
        return;
    // With no copy function, or when copying reports failure, the error toast is shown; the
    // success toast also needs toasts.
    if (m_env.copy && m_env.copy(message())) {
        if (m_env.toasts)
            m_env.toasts->success(QStringLiteral("Summary copied"));
    } else {
        toastError(QStringLiteral("Could not copy. Use Share on WhatsApp instead."));
    }
}

void DaySummaryPage::show(const DaySummary& summary)
{
    m_summary = summary;
    QList<BarRow> all = paymentBars(summary.byPayment);
    m_payments.setRows(all);

    // Returns, voided and discounts always show, even at zero; the bargained line only when
    // positive; tax always comes last.
    QList<BarRow> adjustments { { QStringLiteral("Returns (%1)").arg(summary.returns.count), {},
                                    money(summary.returns.total), 0, {}, {} },
        { QStringLiteral("Voided (%1)").arg(summary.voids.count), {}, money(summary.voids.total), 0, {}, {} },
        { QStringLiteral("Discounts"), {}, money(summary.discounts), 0, {}, {} } };
    if (summary.bargained.isPositive())
        adjustments.append({ QStringLiteral("Bargained off"), {}, money(summary.bargained), 0, {}, {} });
    adjustments.append({ QStringLiteral("VAT and levies"), {}, money(summary.tax), 0, {}, {} });
    m_adjustments.setRows(adjustments);

    QList<BarRow> top;
    // Bars are scaled against the largest absolute total, so totals 200 and -50 give 1 and 0.25.
    // When every total is zero each bar is 0, which also avoids dividing by zero.
    Decimal largest;
    for (const ItemFigure& item : summary.topProducts)
        largest = Decimal::max(largest, item.total.abs());
    for (const ItemFigure& item : summary.topProducts)
        top.append({ item.name, item.quantity.toShortString() + QStringLiteral("×"), money(item.total),
            largest.isZero() ? 0 : (item.total.abs() / largest).toFixed(4).toDouble(), {}, {} });
    m_top.setRows(top);

    QList<BarRow> low;
    for (const LowStockItem& item : summary.lowStockItems)
        low.append({ item.name, {}, QStringLiteral("%1 left").arg(item.quantityInStock.toShortString()), 0, {}, {} });
    m_low.setRows(low);

    QList<BarRow> branchRows;
    for (const BranchTakings& branch : summary.branches)
        branchRows.append({ branch.name, plural(branch.transactions, QStringLiteral("sale")), money(branch.netSales), 0,
            {}, {} });
    m_branches.setRows(branchRows);
    // A shown summary clears any error and the loading state.
    setError({});
    setLoading(false);
    emit changed();
}

void DaySummaryPage::reload()
{
    const Session* s = session();
    // Without a session nothing is loaded.
    if (!s)
        return;
    const int generation = nextGeneration();
    // The spinner shows only for the first load; later reloads keep the current figures visible.
    if (!m_summary)
        setLoading(true);
    const QDate day = m_day;
    const auto branch = branchBeingRead();
    const QString businessId = s->businessId();

    LocalFirstRead<DaySummary> read;
    read.local = [this, businessId, day, branch] {
        // A missing device database is reported by throwing from the local read.
        if (!m_env.database)
            throw std::runtime_error("no device database");
        return LocalReports(*m_env.database).daySummary(businessId, day, branch);
    };
    read.cloud = [this, day, branch](Answer<DaySummary> done) {
        m_env.api->daySummary(day, branch, this, std::move(done));
    };
    // Answers from a reload that a newer one has replaced are dropped, in show and in fail alike.
    read.show = [this, generation](const DaySummary& summary) {
        if (current(generation))
            show(summary);
    };
    read.fail = [this, generation](const QString& error) {
        if (!current(generation))
            return;
        // What was shown before stays.
        setLoading(false);
        toastError(error.isEmpty() ? QStringLiteral("Could not load the day") : error);
    };
    read.run(shop(daySummaryEntities()));
}

} // namespace vq::reports
