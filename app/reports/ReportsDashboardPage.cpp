/*
 * Feeds the reports dashboard: reload asks LocalFirstRead for the period's summary, worked out on
 * the device and, for a cloud shop, from the service, and show stores it and rebuilds the three
 * bar lists. The text properties read the stored summary and give empty text until one has
 * arrived. Each reload takes a new generation whose show and failure callbacks act only while it
 * is still current, so an answer for an older period or branch is dropped. The bar builders scale
 * every row against the largest absolute amount in their list.
 */
#include "ReportsDashboardPage.h"

#include "Session.h"
#include "Tax.h"

namespace vq::reports {

QList<BarRow> paymentBars(const PaymentBreakdown& p)
{
    // This order sets the order of the bars and, in glance, which method wins a tie, since
    // max_element keeps the first of equal fractions.
    const std::pair<const char*, std::pair<Decimal, const char*>> methods[] = {
        { "Cash", { p.cash, "#1b873f" } },
        { "MoMo", { p.momo, "#d97706" } },
        { "Card", { p.card, "#2563eb" } },
        { "Credit", { p.credit, "#7c3aed" } },
    };
    Decimal largest;
    // abs gives a negative amount as long a bar as a positive one of the same size.
    for (const auto& [label, figure] : methods)
        largest = Decimal::max(largest, figure.first.abs());
    QList<BarRow> rows;
    for (const auto& [label, figure] : methods) {
        BarRow row;
        row.label = QString::fromLatin1(label);
        row.amount = money(figure.first);
        // When every amount is zero each bar gets 0 instead of a division by zero; otherwise cash
        // of 300 against a largest of 400 gives 0.75, kept to four places.
        row.fraction = largest.isZero() ? 0 : (figure.first.abs() / largest).toFixed(4).toDouble();
        row.colour = QColor(QString::fromLatin1(figure.second));
        rows.append(row);
    }
    return rows;
}

ReportsDashboardPage::ReportsDashboardPage(QObject* parent)
    : ReportsDashboardPage(ReportsContext::instance() ? ReportsContext::instance()->env() : ReportsEnv {}, parent)
{
}

ReportsDashboardPage::ReportsDashboardPage(ReportsEnv env, QObject* parent)
    : ReportPage(std::move(env), Range::Today, parent)
{
    reload();
}

QString ReportsDashboardPage::salesLabel() const
{
    return QStringLiteral("Sales, %1").arg(periodLabel());
}

QString ReportsDashboardPage::topTitle() const
{
    return QStringLiteral("Top selling items, %1").arg(periodLabel());
}

QString ReportsDashboardPage::revenue() const
{
    return m_summary ? money(m_summary->totalRevenue) : QString();
}

QString ReportsDashboardPage::transactions() const
{
    return m_summary ? QString::number(m_summary->transactionCount) : QString();
}

QString ReportsDashboardPage::averageSale() const
{
    return m_summary ? money(m_summary->averageSale) : QString();
}

QString ReportsDashboardPage::stockValuation() const
{
    return m_summary ? money(m_summary->stockValuation) : QString();
}

QString ReportsDashboardPage::bargained() const
{
    return m_summary && !m_summary->bargained.isZero() ? money(m_summary->bargained) : QString();
}

QString ReportsDashboardPage::glance() const
{
    if (!m_summary)
        return {};
    // Only no sales and no takings together read as no sales yet; any sale brings the full line.
    if (m_summary->transactionCount == 0 && m_summary->totalRevenue.isZero())
        return QStringLiteral("No sales %1 yet.").arg(periodLabel());
    QString line = QStringLiteral("%1 taken %2 from %3")
                       .arg(money(m_summary->totalRevenue), periodLabel(),
                           plural(m_summary->transactionCount, QStringLiteral("sale")));
    const QList<BarRow> bars = paymentBars(m_summary->byPayment);
    const auto most = std::max_element(
        bars.begin(), bars.end(), [](const BarRow& a, const BarRow& b) { return a.fraction < b.fraction; });
    // The "mostly" part is left out when no method took anything.
    if (most != bars.end() && most->fraction > 0)
        line += QStringLiteral(", mostly %1").arg(most->label);
    return line + u'.';
}

bool ReportsDashboardPage::showTax() const
{
    const Session* s = session();
    // Tax shows only with a session, the reports.tax permission and the business's tax settings
    // active.
    return s && can(u"reports.tax") && isTaxActive(TaxSettings::fromJson(s->business.value(u"tax").toObject()));
}

QList<BarRow> trendBars(const QList<TrendPoint>& points)
{
    QList<BarRow> trend;
    Decimal largest;
    for (const TrendPoint& point : points)
        largest = Decimal::max(largest, point.total.abs());
    for (const TrendPoint& point : points)
        trend.append({ point.label, {}, money(point.total),
            largest.isZero() ? 0 : (point.total.abs() / largest).toFixed(4).toDouble(), {}, {} });
    return trend;
}

QList<BarRow> topItemBars(const QList<ItemFigure>& items)
{
    QList<BarRow> top;
    Decimal largest;
    for (const ItemFigure& item : items)
        largest = Decimal::max(largest, item.total.abs());
    // Each row's second text is the quantity sold followed by ×.
    for (const ItemFigure& item : items)
        top.append({ item.name, item.quantity.toShortString() + QStringLiteral("×"), money(item.total),
            largest.isZero() ? 0 : (item.total.abs() / largest).toFixed(4).toDouble(), {}, {} });
    return top;
}

void ReportsDashboardPage::show(const ReportSummary& summary)
{
    // The models are refilled and the old error cleared before changed is emitted, so bound views
    // read the new rows and figures together.
    m_summary = summary;
    m_trend.setRows(trendBars(summary.salesTrend));
    m_payments.setRows(paymentBars(summary.byPayment));
    m_top.setRows(topItemBars(summary.topSellingItems));
    setError({});
    setLoading(false);
    emit changed();
}

void ReportsDashboardPage::reload()
{
    const Session* s = session();
    // Without a session nothing is asked and the page keeps what it shows.
    if (!s)
        return;
    const int generation = nextGeneration();
    setLoading(true);
    // Period, branch and time are read now and captured by value, so a period chosen later cannot
    // change this question.
    const ReportPeriod period = m_period;
    const auto branch = branchBeingRead();
    SummaryRequest request;
    request.businessId = s->businessId();
    // Without reports.view the device sums only this user's sales; the cloud call below sends no
    // cashier.
    request.ownSalesOnly = !can(u"reports.view");
    request.userId = s->userId();
    request.period = period;
    request.branchId = branch;
    const QDateTime at = now();

    LocalFirstRead<ReportSummary> read;
    read.local = [this, request, at] {
        // Throwing makes LocalFirstRead log the failure and ask the service instead.
        if (!m_env.database)
            throw std::runtime_error("no device database");
        return LocalReports(*m_env.database).summary(request, at);
    };
    read.cloud = [this, period, branch](Answer<ReportSummary> done) {
        m_env.api->summary(period, std::nullopt, branch, this, std::move(done));
    };
    read.show = [this, generation](const ReportSummary& summary) {
        if (current(generation))
            show(summary);
    };
    // A failure is shown only for the current generation, with this sentence when the answer has
    // none.
    read.fail = failure(generation, QStringLiteral("Could not load reports"));
    read.run(shop(summaryEntities()));
}

} // namespace vq::reports
