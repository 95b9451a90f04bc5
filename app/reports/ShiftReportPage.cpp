/*
 * Runs the shift report screen: reload() fetches one page of shifts through a local-first read,
 * and show() keeps the answer in m_answer and turns each shift into a row of m_shifts with a
 * summary line and table cells. openShift() switches to one shift by its id, fills m_figures with
 * its payment and drawer figures, and reads its sales from the device database into m_sales with
 * their own page counter and total. The open shift is looked up by id in m_answer each time, so
 * every reload re-resolves it against the new page. backToShifts() clears the id and the sales
 * list to return to the list.
 */
#include "ShiftReportPage.h"

#include "DateTime.h"
#include "LocalStaffReports.h"
#include "SalesHistory.h"
#include "Session.h"

#include <QJsonArray>

#include <algorithm>

namespace vq::reports {

namespace {

    // Used both as the page size sent with each shift-sales request and as the divisor in
    // shiftSalesPageCount(), so the page count matches the pages actually requested.
    constexpr int kShiftSalesPageSize = 20;

    // Gives nothing when the text does not parse; callers then fall back to the raw text or to a
    // length of zero.
    std::optional<QDateTime> timeOf(const QString& iso)
    {
        return datetime::parseIso(iso);
    }

    QString nameOrUnknown(const QString& name)
    {
        // The cashier name is empty when the shop's people do not include that cashier, so the
        // page never shows a blank name.
        return name.isEmpty() ? QStringLiteral("Unknown worker") : name;
    }

    // " 1 sale was rung up today with no shift started, worth ₵20.00. ..."
    QString withoutShiftSentence(const CountAndTotal& without, const QString& rangeLabel)
    {
        // The count picks the verb: a count of 3 gives "3 sales were rung up <period label> with
        // no shift started, worth <money>.", while a count of 1 gives "sale was".
        return QStringLiteral("%1 %2 rung up %3 with no shift started, worth %4. They are not in any shift above.")
            .arg(without.count)
            .arg(without.count == 1 ? QStringLiteral("sale was") : QStringLiteral("sales were"), rangeLabel,
                money(without.total));
    }

} // namespace

QList<BarRow> saleListRows(const QList<QJsonObject>& sales)
{
    // One row per sale, in the order given.
    QList<BarRow> rows;
    for (const QJsonObject& sale : sales) {
        Decimal pieces;
        // A sale with no items array sums to zero pieces.
        for (const QJsonValue& item : sale.value(u"items").toArray())
            pieces += amountOf(item.toObject().value(u"quantity"));
        pieces = pieces.abs(); // a credit note's pieces read as positive
        const auto when = datetime::parseIso(sale.value(u"createdAt").toString());
        // Quantities of 2 and 1 give "3 items"; exactly one piece gives "1 item". An unparseable
        // createdAt leaves the date empty, so the text starts with " · ". The fourth field is 1.0
        // for a voided sale and 0 otherwise.
        rows.append({ history::invoiceNumber(sale.value(u"id").toString()),
            (when ? datetime::formatDateTime(*when) : QString()) + QStringLiteral(" · ") + pieces.toShortString()
                + (pieces == Decimal(1) ? QStringLiteral(" item · ") : QStringLiteral(" items · "))
                + history::paymentLabel(sale.value(u"paymentMethod").toString()),
            money(amountOf(sale.value(u"total"))), isVoided(sale) ? 1.0 : 0.0, {}, {} });
    }
    return rows;
}

QString shiftTimes(const ShiftReportRow& row)
{
    const auto start = timeOf(row.loginAt);
    // An unparseable start is shown as the stored text as it is.
    if (!start)
        return row.loginAt;
    const QString started = datetime::formatDateTime(*start);
    if (row.open())
        return started + QStringLiteral(", still open");
    const auto end = timeOf(*row.logoutAt);
    // An end that does not parse drops the " to ..." part and leaves only the start.
    if (!end)
        return started;
    // Days are compared by their formatted date text; on the same day only the end time follows
    // "to", otherwise the full end date and time.
    const bool sameDay = datetime::formatDate(*start) == datetime::formatDate(*end);
    return started + QStringLiteral(" to ") + (sameDay ? datetime::formatTime(*end) : datetime::formatDateTime(*end));
}

QString shiftLength(const ShiftReportRow& row, const QDateTime& now)
{
    const auto start = timeOf(row.loginAt);
    const auto end = row.open() ? std::optional<QDateTime>(now) : timeOf(*row.logoutAt);
    // Seconds are cut to whole minutes and a negative span becomes 0: 5,400 seconds gives 90
    // minutes, "1h 30m", and 125 minutes gives "2h 05m" because minutes are padded to two digits.
    // A start or end that does not parse gives "0m".
    const qint64 minutes = start && end ? std::max<qint64>(0, start->secsTo(*end) / 60) : 0;
    QString text = minutes < 60
        ? QStringLiteral("%1m").arg(minutes)
        : QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    if (row.open())
        text += QStringLiteral(" so far");
    return text;
}

ShiftReportPage::ShiftReportPage(QObject* parent)
    : ShiftReportPage(ReportsContext::instance() ? ReportsContext::instance()->env() : ReportsEnv {}, parent)
{
}

ShiftReportPage::ShiftReportPage(ReportsEnv env, QObject* parent)
    : ReportPage(std::move(env), Range::Today, parent)
{
    // Loads at once; reload() does nothing while there is no session.
    reload();
}

QString ShiftReportPage::withoutShiftNote() const
{
    // Empty unless at least one sale in the period had no shift.
    if (!m_answer || m_answer->withoutShift.count == 0)
        return {};
    return withoutShiftSentence(m_answer->withoutShift, periodLabel());
}

int ShiftReportPage::pageCount() const
{
    if (!m_answer)
        return 1;
    // Ceiling division with a floor of 1: 41 shifts at 20 per page gives 3 pages, and 0 shifts
    // gives 1. Before any answer the count is 1.
    return std::max<int>(1, int((m_answer->total + m_answer->pageSize - 1) / m_answer->pageSize));
}

QString ShiftReportPage::pageLabel() const
{
    const qint64 total = m_answer ? m_answer->total : 0;
    // For example "Page 2 of 3 · 41 shifts".
    return QStringLiteral("Page %1 of %2 · %3 %4")
        .arg(m_page)
        .arg(pageCount())
        .arg(total)
        .arg(total == 1 ? QStringLiteral("shift") : QStringLiteral("shifts"));
}

void ShiftReportPage::goToPage(int page)
{
    // Clamped against the current answer's page count, so before any answer every request lands on
    // page 1.
    m_page = std::clamp(page, 1, pageCount());
    reload();
}

void ShiftReportPage::show(const ShiftReportAnswer& answer)
{
    // Stored first, because showOpenShift() below finds the open shift through m_answer.
    m_answer = answer;
    QList<BarRow> rows;
    // One time for every row, so all open shifts measure "so far" against the same moment.
    const QDateTime at = now();
    for (const ShiftReportRow& row : answer.items) {
        // An open shift's length cell reads "Open" instead of a running length.
        const QStringList cells { nameOrUnknown(row.name), shiftTimes(row),
            row.open() ? QStringLiteral("Open") : shiftLength(row, at), QString::number(row.salesCount),
            money(row.byMethod.cash), money(row.byMethod.momo), money(row.byMethod.card), money(row.byMethod.credit),
            money(row.total) };
        // The shift id comes first, then the times and length summary, the total, and 1.0 for an
        // open shift or 0 for a closed one, with the table cells last.
        rows.append({ row.shiftId, shiftTimes(row) + QStringLiteral(" · ") + shiftLength(row, at), money(row.total),
            row.open() ? 1.0 : 0.0, {}, cells });
    }
    m_shifts.setRows(rows);
    setError({});
    setLoading(false);
    emit changed();
    // If the open shift is not on the new page, openRow() finds nothing and its figures are
    // cleared.
    showOpenShift();
}

void ShiftReportPage::reload()
{
    const Session* s = session();
    if (!s)
        return;
    // Each reload takes a new generation; show and failure check it, so answers from earlier
    // reloads are dropped.
    const int generation = nextGeneration();
    // The loading state is set only before the first answer; later reloads keep the old rows
    // visible.
    if (!m_answer)
        setLoading(true);
    // Request and time are copied into the closures, so the local and cloud reads ask for the same
    // page even if m_page changes meanwhile.
    const StaffRequest request = staffRequest(*s, m_page);
    const QDateTime at = now();

    LocalFirstRead<ShiftReportAnswer> read;
    read.local = [this, request, at] {
        if (!m_env.database)
            throw std::runtime_error("no device database");
        return localShiftReport(*m_env.database, request, at);
    };
    read.cloud = [this, request](Answer<ShiftReportAnswer> done) {
        m_env.api->shifts(request.period, request.branchId, request.page, request.pageSize, this, std::move(done));
    };
    read.show = [this, generation](const ShiftReportAnswer& answer) {
        if (current(generation))
            show(answer);
    };
    read.fail = failure(generation, QStringLiteral("Could not load shifts"));
    read.run(shop(shiftReportEntities()));
}

const ShiftReportRow* ShiftReportPage::openRow() const
{
    // Null while the list is showing or before any answer.
    if (!m_answer || m_openShiftId.isEmpty())
        return nullptr;
    // Linear search of the current page only; the pointer stays valid until m_answer is replaced.
    for (const ShiftReportRow& row : m_answer->items)
        if (row.shiftId == m_openShiftId)
            return &row;
    return nullptr;
}

void ShiftReportPage::openShift(const QString& shiftId)
{
    m_openShiftId = shiftId;
    // Each opened shift starts from its first page of sales.
    m_salesPage = 1;
    showOpenShift();
    loadShiftSales();
}

void ShiftReportPage::backToShifts()
{
    m_openShiftId.clear();
    m_sales.setRows({});
    emit openShiftChanged();
}

QString ShiftReportPage::shiftName() const
{
    const ShiftReportRow* row = openRow();
    return row ? nameOrUnknown(row->name) : QString();
}

bool ShiftReportPage::shiftIsOpen() const
{
    const ShiftReportRow* row = openRow();
    return row && row->open();
}

QString ShiftReportPage::shiftWhen() const
{
    const ShiftReportRow* row = openRow();
    return row ? shiftTimes(*row) + QStringLiteral(" · ") + shiftLength(*row, now()) : QString();
}

QString ShiftReportPage::drawerNote() const
{
    const ShiftReportRow* row = openRow();
    if (!row)
        return {};
    // With a counted float the note gives the start and the cash taken; without one it gives only
    // the cash, since the drawer's start is unknown.
    if (row->openingFloat)
        return QStringLiteral("The drawer started with %1 and took %2 in cash during this shift. Voided sales are not "
                              "counted.")
            .arg(money(*row->openingFloat), money(row->byMethod.cash));
    return QStringLiteral("The drawer should hold %1 from this shift, plus whatever cash it started with (not given "
                          "when this shift started). Voided sales are not counted.")
        .arg(money(row->byMethod.cash));
}

QString ShiftReportPage::creditNote() const
{
    const ShiftReportRow* row = openRow();
    // Shown only when some of the shift's total was sold on credit.
    if (!row || !row->byMethod.credit.isPositive())
        return {};
    return QStringLiteral("%1 of the total was sold on credit, so it is owed rather than in the drawer.")
        .arg(money(row->byMethod.credit));
}

void ShiftReportPage::showOpenShift()
{
    const ShiftReportRow* row = openRow();
    QList<BarRow> figures;
    if (row) {
        figures.append({ QStringLiteral("Cash"), {}, money(row->byMethod.cash), 0, {}, {} });
        figures.append({ QStringLiteral("MoMo"), {}, money(row->byMethod.momo), 0, {}, {} });
        figures.append({ QStringLiteral("Card"), {}, money(row->byMethod.card), 0, {}, {} });
        // A shift with 1 sale reads "Total, 1 sale". The total row and the "Drawer should hold"
        // row carry 1 in the fourth field, the others 0.
        figures.append({ QStringLiteral("Total, %1 %2")
                             .arg(row->salesCount)
                             .arg(row->salesCount == 1 ? QStringLiteral("sale") : QStringLiteral("sales")),
            {}, money(row->total), 1, {}, {} });
        // drawerShouldHold() gives nothing without an opening float, so both drawer rows appear
        // only when the float was counted.
        if (const auto drawer = row->drawerShouldHold()) {
            figures.append({ QStringLiteral("Started with"), {}, money(*row->openingFloat), 0, {}, {} });
            figures.append({ QStringLiteral("Drawer should hold"), {}, money(*drawer), 1, {}, {} });
        }
    }
    m_figures.setRows(figures);
    emit openShiftChanged();
}

int ShiftReportPage::shiftSalesPageCount() const
{
    // Ceiling division with a floor of 1: 45 sales gives 3 pages; before any load m_salesTotal is
    // 0 and the count is 1.
    return std::max<int>(1, int((m_salesTotal + kShiftSalesPageSize - 1) / kShiftSalesPageSize));
}

void ShiftReportPage::goToShiftSalesPage(int page)
{
    m_salesPage = std::clamp(page, 1, shiftSalesPageCount());
    loadShiftSales();
}

void ShiftReportPage::loadShiftSales()
{
    const Session* s = session();
    const ShiftReportRow* row = openRow();
    // Without a session, an open shift or a device database the list is emptied and the loading
    // flag is left as it was.
    if (!s || !row || !m_env.database) {
        m_sales.setRows({});
        return;
    }
    // The read below is synchronous; the flag is raised and signalled before it and cleared and
    // signalled after it.
    m_salesLoading = true;
    emit openShiftChanged();
    QList<BarRow> rows;
    try {
        history::DeviceListRequest request;
        request.businessId = s->businessId();
        // Without the sales.viewAll permission only the user's own sales are asked for.
        request.ownOnly = !can(u"sales.viewAll");
        request.userId = s->userId();
        request.cashierId = row->cashierId;
        request.shiftId = row->shiftId;
        request.page = m_salesPage;
        request.pageSize = kShiftSalesPageSize;
        const history::SalesPage page = history::deviceList(*m_env.database, request);
        m_salesTotal = page.total;
        rows = saleListRows(page.items);
    } catch (const std::exception& error) {
        qCWarning(lcReports) << "Could not read a shift's sales:" << error.what();
        toastError(QStringLiteral("Could not load this shift's sales"));
    }
    m_sales.setRows(rows);
    m_salesLoading = false;
    emit openShiftChanged();
}

} // namespace vq::reports
