/*
 * Runs the tax report screen: reload() fetches a TaxReport for the current period and branch
 * through a local-first read, starting on the current month. show() keeps it in m_report, fills a
 * list with one line per tax and a per-day table whose cells follow the same order as columns():
 * fixed figures, one column per tax name, then total tax. The money getters, the untaxed note and
 * the CSV export read m_report and give empty text or do nothing until a report has arrived.
 */
#include "TaxReportPage.h"

#include "Session.h"
#include "Tax.h"

namespace vq::reports {

TaxReportPage::TaxReportPage(QObject* parent)
    : TaxReportPage(ReportsContext::instance() ? ReportsContext::instance()->env() : ReportsEnv {}, parent)
{
}

TaxReportPage::TaxReportPage(ReportsEnv env, QObject* parent)
    : ReportPage(std::move(env), Range::Month, parent)
{
    reload();
}

bool TaxReportPage::taxOff() const
{
    const Session* s = session();
    // No session counts as tax off; otherwise the business's stored tax settings decide.
    return !s || !isTaxActive(TaxSettings::fromJson(s->business.value(u"tax").toObject()));
}

QString TaxReportPage::taxable() const
{
    return m_report ? money(m_report->totals.taxableSales) : QString();
}

QString TaxReportPage::exempt() const
{
    return m_report ? money(m_report->totals.exemptSales) : QString();
}

QString TaxReportPage::base() const
{
    return m_report ? money(m_report->totals.base) : QString();
}

QString TaxReportPage::taxTotal() const
{
    return m_report ? money(m_report->totals.taxTotal) : QString();
}

QString TaxReportPage::untaxedNote() const
{
    // Shown only when some takings were rung up before tax was switched on.
    if (!m_report || !m_report->totals.untaxedSales.isPositive())
        return {};
    return QStringLiteral("%1 of takings in this period were rung up before tax was switched on. They are not exempt "
                          "supplies, so they are kept out of the figures above rather than counted as exemptions on "
                          "your return.")
        .arg(money(m_report->totals.untaxedSales));
}

QStringList TaxReportPage::columns() const
{
    QStringList header { "Date", "Sales", "Taxable", "Exempt", "Untaxed", "Before tax" };
    // The tax columns follow the report's own order of tax names, which show() also uses for the
    // day cells.
    if (m_report)
        header << m_report->taxNames;
    header << QStringLiteral("Total tax");
    return header;
}

void TaxReportPage::show(const TaxReport& report)
{
    m_report = report;
    QList<BarRow> breakdown;
    for (const QString& name : report.taxNames)
        breakdown.append({ name, {}, money(report.totals.byTax.value(name)), 0, {}, {} });
    m_breakdown.setRows(breakdown);
    QList<BarRow> days;
    for (const TaxDay& day : report.days) {
        // A day key that does not parse is shown as the raw key.
        const auto date = parseDayKey(day.date);
        QStringList cells { date ? mediumDate(*date) : day.date, QString::number(day.figures.salesCount),
            money(day.figures.taxableSales), money(day.figures.exemptSales), money(day.figures.untaxedSales),
            money(day.figures.base) };
        for (const QString& name : report.taxNames)
            cells << money(day.figures.byTax.value(name));
        cells << money(day.figures.taxTotal);
        days.append({ day.date, {}, {}, 0, {}, cells });
    }
    m_days.setRows(days);
    setError({});
    setLoading(false);
    emit changed();
}

void TaxReportPage::exportCsv()
{
    // Nothing is saved before a report has arrived.
    if (!m_report)
        return;
    saveCsv(taxReportFileName(periodLabel()), taxReportRows(*m_report, periodLabel()));
}

void TaxReportPage::reload()
{
    const Session* s = session();
    if (!s)
        return;
    const int generation = nextGeneration();
    if (!m_report)
        setLoading(true);
    // Period, branch, business and tax setting are copied now, so the local and cloud reads ask
    // the same question even if the page changes while they run.
    const ReportPeriod period = m_period;
    const auto branch = branchBeingRead();
    const QString businessId = s->businessId();
    const bool taxOn = !taxOff();
    const QDateTime at = now();

    LocalFirstRead<TaxReport> read;
    read.local = [this, businessId, period, branch, taxOn, at] {
        if (!m_env.database)
            throw std::runtime_error("no device database");
        return LocalReports(*m_env.database).taxReport(businessId, period, branch, taxOn, at);
    };
    read.cloud = [this, period, branch](Answer<TaxReport> done) {
        m_env.api->tax(period, branch, this, std::move(done));
    };
    read.show = [this, generation](const TaxReport& report) {
        // An answer to another period or branch is never shown over the current one.
        if (current(generation))
            show(report);
    };
    read.fail = failure(generation, QStringLiteral("Could not load the tax report"));
    read.run(shop(taxEntities()));
}

} // namespace vq::reports
