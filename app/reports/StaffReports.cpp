/*
 * Builds the staff report answers from stored JSON records and carries them to and from JSON.
 * shiftPage() filters shifts by window and branch, sorts them newest first and cuts the requested
 * page with empty figures; addShiftSales() then adds sales to the rows of that page and to the
 * without-shift figures, and nameShiftCashiers() fills in names. Both need the page from
 * shiftPage(), and shiftSalesFrom() gives the earliest sale time they can need. workerPage() cuts
 * worker rows with the same paging rule, sliceOf(). Money travels as text with two decimals, and
 * page and page size are never read below 1.
 */
#include "StaffReports.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>

namespace vq::reports {

namespace {

    QJsonValue orNull(const std::optional<QString>& text)
    {
        // An absent value is written as JSON null rather than left out.
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    }

    std::optional<QString> textOrNothing(const QJsonValue& value)
    {
        // An empty string counts as absent, so an empty logoutAt reads as an open shift.
        return value.isString() && !value.toString().isEmpty() ? std::optional<QString>(value.toString()) : std::nullopt;
    }

    // Pages count from 1; a page past the end is empty.
    std::pair<qsizetype, qsizetype> sliceOf(qsizetype count, int page, int pageSize)
    {
        // Page and page size below 1 count as 1. With 45 items and 20 per page, page 3 gives [40,
        // 45) and page 4 gives [45, 45), which is empty.
        const qsizetype first = std::min<qsizetype>(count, qsizetype(std::max(1, page) - 1) * std::max(1, pageSize));
        return { first, std::min<qsizetype>(count, first + std::max(1, pageSize)) };
    }

    // A return adds its (negative) total but no sale.
    void addSale(int& count, Decimal& total, const QJsonObject& sale)
    {
        // isReturn() decides whether the sale is counted; its total is added either way.
        if (!isReturn(sale))
            ++count;
        total += amountOf(sale.value(u"total"));
    }

} // namespace

std::optional<Decimal> ShiftReportRow::drawerShouldHold() const
{
    if (!openingFloat)
        return std::nullopt;
    // A float of 100 and cash of 250.5 gives 350.50.
    return (*openingFloat + byMethod.cash).roundMoney();
}

QJsonObject ShiftReportRow::toJson() const
{
    // Money is written as fixed two-decimal text; an open shift's logout and a missing float are
    // written as null.
    return { { "shiftId", shiftId }, { "cashierId", cashierId }, { "name", name }, { "loginAt", loginAt },
        { "logoutAt", orNull(logoutAt) },
        { "openingFloat", openingFloat ? QJsonValue(openingFloat->toFixed(2)) : QJsonValue(QJsonValue::Null) },
        { "salesCount", salesCount }, { "total", total.toFixed(2) }, { "byMethod", byMethod.toJson(2) } };
}

ShiftReportRow ShiftReportRow::fromJson(const QJsonObject& json)
{
    ShiftReportRow row;
    row.shiftId = json.value(u"shiftId").toString();
    row.cashierId = json.value(u"cashierId").toString();
    row.name = json.value(u"name").toString();
    row.loginAt = json.value(u"loginAt").toString();
    row.logoutAt = textOrNothing(json.value(u"logoutAt"));
    // The opening float is read only from non-empty text; any other JSON value leaves it unset.
    if (const auto opening = textOrNothing(json.value(u"openingFloat")))
        row.openingFloat = amountOf(*opening);
    row.salesCount = json.value(u"salesCount").toInt();
    row.total = amountOf(json.value(u"total"));
    row.byMethod = PaymentBreakdown::fromJson(json.value(u"byMethod").toObject());
    return row;
}

QJsonObject ShiftReportAnswer::toJson() const
{
    QJsonArray rows;
    for (const ShiftReportRow& row : items)
        rows.append(row.toJson());
    return { { "items", rows }, { "total", total }, { "page", page }, { "pageSize", pageSize },
        { "withoutShift",
            QJsonObject { { "salesCount", withoutShift.count }, { "total", withoutShift.total.toFixed(2) } } } };
}

ShiftReportAnswer ShiftReportAnswer::fromJson(const QJsonObject& json)
{
    ShiftReportAnswer out;
    for (const QJsonValue& row : json.value(u"items").toArray())
        out.items.append(ShiftReportRow::fromJson(row.toObject()));
    // Read as a double and truncated to a whole count.
    out.total = qint64(json.value(u"total").toDouble());
    // Missing or low values become 1, so the page count division never divides by zero.
    out.page = std::max(1, json.value(u"page").toInt(1));
    out.pageSize = std::max(1, json.value(u"pageSize").toInt(kStaffPageSize));
    const QJsonObject without = json.value(u"withoutShift").toObject();
    out.withoutShift = { without.value(u"salesCount").toInt(), amountOf(without.value(u"total")) };
    return out;
}

ShiftReportAnswer shiftPage(QList<QJsonObject> shifts, const TimeWindow& window,
    const std::optional<QString>& branchId, int page, int pageSize)
{
    ShiftReportAnswer out;
    out.page = std::max(1, page);
    out.pageSize = std::max(1, pageSize);
    // A shift whose loginAt is outside the window is dropped, and when a branch is read, so is any
    // shift from another branch.
    shifts.erase(std::remove_if(shifts.begin(), shifts.end(),
                     [&](const QJsonObject& shift) {
                         return !window.contains(shift.value(u"loginAt").toString())
                             || (branchId && shift.value(u"branchId").toString() != *branchId);
                     }),
        shifts.end());
    // Newest start first; equal starts by id, so both engines cut the same pages.
    std::sort(shifts.begin(), shifts.end(), [](const QJsonObject& a, const QJsonObject& b) {
        const QString aAt = a.value(u"loginAt").toString();
        const QString bAt = b.value(u"loginAt").toString();
        // loginAt values are compared as text, descending; ties fall to the id, also descending.
        return aAt != bAt ? aAt > bAt : a.value(u"id").toString() > b.value(u"id").toString();
    });
    // Counts all matching shifts, not only those on the requested page.
    out.total = shifts.size();
    const auto [first, last] = sliceOf(shifts.size(), out.page, out.pageSize);
    for (qsizetype i = first; i < last; ++i) {
        const QJsonObject& shift = shifts.at(i);
        ShiftReportRow row;
        row.shiftId = shift.value(u"id").toString();
        row.cashierId = shift.value(u"cashierId").toString();
        row.loginAt = shift.value(u"loginAt").toString();
        row.logoutAt = textOrNothing(shift.value(u"logoutAt"));
        if (const auto opening = textOrNothing(shift.value(u"openingFloat")))
            row.openingFloat = amountOf(*opening);
        // Rows start with zero sales, totals and byMethod and an empty name.
        out.items.append(row);
    }
    return out;
}

QString shiftSalesFrom(const ShiftReportAnswer& page, const TimeWindow& window)
{
    // Starts from the window's start and lowers it to any earlier shift start on the page,
    // comparing as text.
    QString from = window.fromText();
    for (const ShiftReportRow& row : page.items)
        from = std::min(from, row.loginAt);
    return from;
}

void addShiftSales(ShiftReportAnswer& page, const QList<QJsonObject>& sales, const TimeWindow& window,
    const std::optional<QString>& branchId)
{
    // Shift id to row index, so each sale finds its row without a scan.
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < page.items.size(); ++i)
        at.insert(page.items.at(i).shiftId, i);
    const SaleFilter inBranch { std::nullopt, branchId };
    for (const QJsonObject& sale : sales) {
        // Voided sales count nowhere, neither in a shift nor in the without-shift figures.
        if (isVoided(sale))
            continue;
        const QString shiftId = sale.value(u"shiftId").toString();
        if (!shiftId.isEmpty()) {
            const auto found = at.constFind(shiftId);
            // A sale whose shift is not on this page is skipped; it is not moved to the
            // without-shift figures.
            if (found == at.cend())
                continue;
            ShiftReportRow& row = page.items[*found];
            addSale(row.salesCount, row.total, sale);
            row.byMethod.add(sale);
        } else if (window.contains(sale.value(u"createdAt").toString()) && matchesFilter(sale, inBranch)) {
            addSale(page.withoutShift.count, page.withoutShift.total, sale);
        }
    }
}

void nameShiftCashiers(ShiftReportAnswer& page, const QHash<QString, QString>& names)
{
    for (ShiftReportRow& row : page.items)
        row.name = names.value(row.cashierId);
}

QJsonObject WorkerReportAnswer::toJson() const
{
    QJsonArray rows;
    for (const WorkerRow& row : items)
        rows.append(row.toJson());
    return { { "items", rows }, { "total", total }, { "page", page }, { "pageSize", pageSize } };
}

WorkerReportAnswer WorkerReportAnswer::fromJson(const QJsonObject& json)
{
    WorkerReportAnswer out;
    for (const QJsonValue& value : json.value(u"items").toArray()) {
        const QJsonObject row = value.toObject();
        out.items.append({ row.value(u"cashierId").toString(), row.value(u"name").toString(),
            row.value(u"role").toString(), row.value(u"salesCount").toInt(), amountOf(row.value(u"total")),
            amountOf(row.value(u"averageSale")), amountOf(row.value(u"bargained")) });
    }
    // When total is absent the count of items read stands in.
    out.total = qint64(json.value(u"total").toDouble(double(out.items.size())));
    out.page = std::max(1, json.value(u"page").toInt(1));
    out.pageSize = std::max(1, json.value(u"pageSize").toInt(kStaffPageSize));
    return out;
}

WorkerReportAnswer workerPage(const QList<WorkerRow>& rows, int page, int pageSize)
{
    WorkerReportAnswer out;
    // Same floors as fromJson, so an answer built here has the same page and page size after a
    // JSON round trip.
    out.page = std::max(1, page);
    out.pageSize = std::max(1, pageSize);
    // The total is every row given, not only those on the page.
    out.total = rows.size();
    const auto [first, last] = sliceOf(rows.size(), out.page, out.pageSize);
    for (qsizetype i = first; i < last; ++i)
        out.items.append(rows.at(i));
    return out;
}

} // namespace vq::reports
