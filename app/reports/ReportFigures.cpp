/*
 * Turns stored sale, item, shift, product, branch and user records into the summary, close-of-day,
 * worker and tax reports, their JSON forms, a chat message and CSV rows. Every amount goes through
 * amountOf into a Decimal, so a missing or unreadable amount counts as zero. Tally classes take
 * sales one by one through add and give their result in finish, top or points. SummaryTally and
 * WorkerTally also take plain SaleFigures, and both paths meet in a shared addSale. Days are shop
 * days from shopDayOf, and most report types read back their own toJson field names in fromJson.
 */
#include "ReportFigures.h"

#include "Money.h"
#include "Tax.h"

#include <QCollator>
#include <QJsonDocument>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace vq::reports {

namespace {

    QString text(const QJsonObject& record, QLatin1StringView field)
    {
        return record.value(field).toString();
    }

    QString fixed2(const Decimal& amount)
    {
        return amount.toFixed(2);
    }

    QJsonArray itemsJson(const QList<ItemFigure>& items)
    {
        // The quantity is written in its short form and the total at full precision, not cut to
        // two decimals.
        QJsonArray out;
        for (const ItemFigure& item : items)
            out.append(QJsonObject { { "productId", item.productId }, { "name", item.name },
                { "quantity", item.quantity.toShortString() }, { "total", item.total.toString() } });
        return out;
    }

    QList<ItemFigure> itemsFromJson(const QJsonArray& array)
    {
        // A missing field reads as an empty name or a zero amount, so an entry that is not an
        // object still gives a figure.
        QList<ItemFigure> out;
        for (const QJsonValue& value : array) {
            const QJsonObject item = value.toObject();
            out.append({ text(item, QLatin1StringView("productId")), text(item, QLatin1StringView("name")),
                amountOf(item.value(u"quantity")), amountOf(item.value(u"total")) });
        }
        return out;
    }

    QJsonObject countJson(const CountAndTotal& figure)
    {
        // Only the total is cut to two decimals; countFromJson reads both back, with zeros for
        // anything missing.
        return { { "count", figure.count }, { "total", fixed2(figure.total) } };
    }

    CountAndTotal countFromJson(const QJsonValue& value)
    {
        const QJsonObject o = value.toObject();
        return { o.value(u"count").toInt(), amountOf(o.value(u"total")) };
    }

    // Stored days are UTC texts; in a zone without an offset the day is their first ten
    // characters, which spares parsing every sale of a long period.
    bool shopZoneIsUtc()
    {
        // This is worked out once, on first call, and holds for the rest of the process. The zone
        // counts as UTC only with no daylight time and a zero offset both now and at a fixed past
        // instant, so a zone that once had another offset takes the parsing path.
        static const bool utc = [] {
            const QTimeZone& zone = shopZone();
            return !zone.hasDaylightTime() && zone.offsetFromUtc(QDateTime::currentDateTimeUtc()) == 0
                && zone.offsetFromUtc(QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc())) == 0;
        }();
        return utc;
    }

} // namespace

// Orders sales by their createdAt text, then by id, and orders each sale's items by id. Reports
// then come out the same whatever order the records were read in.
void sortForReport(QList<SaleRecord>& sales)
{
    // Keys read once: a year of sales would otherwise look them up millions of times.
    struct Key {
        QString createdAt;
        QString id;
        qsizetype at;
    };
    std::vector<Key> keys;
    keys.reserve(sales.size());
    for (qsizetype i = 0; i < sales.size(); ++i)
        keys.push_back({ sales[i].sale.value(u"createdAt").toString(), sales[i].sale.value(u"id").toString(), i });
    auto before = [](const Key& a, const Key& b) {
        const int byTime = QString::compare(a.createdAt, b.createdAt);
        // Ties in time go by id text: two sales at the same instant with ids "b" and "a" come out
        // "a", "b".
        return byTime != 0 ? byTime < 0 : a.id < b.id;
    };
    // A list already in order, as reads through the createdAt index mostly are, is left as it
    // stands and nothing is moved.
    if (!std::is_sorted(keys.begin(), keys.end(), before)) {
        std::stable_sort(keys.begin(), keys.end(), before);
        QList<SaleRecord> ordered;
        ordered.reserve(sales.size());
        for (const Key& key : keys)
            ordered.append(std::move(sales[key.at]));
        sales = std::move(ordered);
    }
    for (SaleRecord& sale : sales)
        if (sale.items.size() > 1)
            std::stable_sort(sale.items.begin(), sale.items.end(), [](const QJsonObject& a, const QJsonObject& b) {
                return a.value(u"id").toString() < b.value(u"id").toString();
            });
}

Decimal amountOf(const QJsonValue& value)
{
    // A number is first printed with two decimals, so 2.0004 stored as a number reads as 2.00,
    // while the same text keeps every digit. Text that does not parse, and any value that is
    // neither number nor string (null, bool, missing), gives a zero Decimal.
    if (value.isDouble())
        return Decimal::parse(QString::number(value.toDouble(), 'f', 2)).value_or(Decimal());
    if (value.isString())
        return Decimal::parse(value.toString().trimmed()).value_or(Decimal());
    return {};
}

// Reads an amount from a SaleFigures field the same way as amountOf reads a JSON value. A number
// goes through the same two-decimal print, text through Decimal::parse, and an absent amount is
// zero.
Decimal amountOf(const FigureAmount& value)
{
    switch (value.kind) {
    case FigureAmount::Kind::Number:
        return amountOf(QJsonValue(value.number));
    case FigureAmount::Kind::Text: {
        // Plain ASCII without blanks at either end reads as it stands; anything else goes
        // the way of the record's own text, trimmed as QString trims.
        const std::string& text = value.text;
        const auto plain = [](char c) { return c > ' ' && c < 0x7f; };
        // Only the two ends are checked, because trimming can only change the ends. For example, "
        // 5.00" starts with a blank, so it is trimmed as a QString before parsing.
        if (!text.empty() && plain(text.front()) && plain(text.back()))
            return Decimal::parse(std::string_view(text)).value_or(Decimal());
        return amountOf(QJsonValue(QString::fromStdString(text)));
    }
    case FigureAmount::Kind::Absent:
        break;
    }
    return {};
}

bool isReturn(const QJsonObject& sale)
{
    // A null, a number or an empty string in returnOfId does not make a return.
    const QJsonValue of = sale.value(u"returnOfId");
    return of.isString() && !of.toString().isEmpty();
}

bool isVoided(const QJsonObject& sale)
{
    // Only the exact text "voided" counts; any other status, or none, is a live sale.
    return sale.value(u"status").toString() == u"voided";
}

bool matchesFilter(const QJsonObject& sale, const SaleFilter& filter)
{
    // A filter field left empty lets every sale through. A set one compares texts, so a sale with
    // no cashierId reads as "" and fails a non-empty cashier filter.
    if (filter.cashierId && sale.value(u"cashierId").toString() != *filter.cashierId)
        return false;
    if (filter.branchId && sale.value(u"branchId").toString() != *filter.branchId)
        return false;
    return true;
}

bool isCounted(const QJsonObject& sale, const TimeWindow& window, const SaleFilter& filter)
{
    // The voided check runs first, so voided sales never reach the window or filter checks.
    return !isVoided(sale) && window.contains(sale.value(u"createdAt").toString()) && matchesFilter(sale, filter);
}

QString shopDayOf(const QString& isoTime)
{
    // In a UTC shop the first ten characters are the day, read without parsing; otherwise the time
    // is parsed and moved into the shop's zone. Text that does not parse falls back to its first
    // ten characters, so an empty time gives an empty day, which matches no report day.
    if (shopZoneIsUtc())
        return isoTime.left(10);
    const QDateTime when = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    return when.isValid() ? dayKey(shopDate(when)) : isoTime.left(10);
}

namespace {

    // What one line gave off its asking price; nothing when the price went up.
    Decimal offOneLine(const Decimal& asking, const Decimal& sold, const Decimal& quantity)
    {
        // For example, asking 10, sold at 8, quantity 3 gives 6. Sold at 12 gives 0 rather than
        // −6, so a price raised on one line never cancels money given off on another.
        const Decimal off = asking - sold;
        return off.isPositive() ? off * quantity : Decimal();
    }

    Decimal bargainedAmount(const SaleFigures& sale)
    {
        Decimal sum;
        // A line without an asking price or a sale price is skipped. An absent quantity reads as
        // zero, so such a line adds nothing.
        for (size_t i = 0; i < sale.itemCount; ++i) {
            const SaleItemFigures& item = sale.items[i];
            if (item.askingPrice.kind == FigureAmount::Kind::Absent
                || item.unitPriceAtSale.kind == FigureAmount::Kind::Absent)
                continue;
            const Decimal off
                = offOneLine(amountOf(item.askingPrice), amountOf(item.unitPriceAtSale), amountOf(item.quantity));
            if (!off.isZero())
                sum += off;
        }
        return sum;
    }

} // namespace

Decimal bargainedAmount(const QList<QJsonObject>& items)
{
    Decimal sum;
    for (const QJsonObject& item : items) {
        const QJsonValue asking = item.value(u"askingPrice");
        const QJsonValue sold = item.value(u"unitPriceAtSale");
        // Only values stored as a string or a number count as present. A missing or null price
        // skips the line, matching the Absent check of the SaleFigures form.
        if ((!asking.isString() && !asking.isDouble()) || (!sold.isString() && !sold.isDouble()))
            continue;
        const Decimal off = offOneLine(amountOf(asking), amountOf(sold), amountOf(item.value(u"quantity")));
        if (!off.isZero())
            sum += off;
    }
    return sum;
}

Decimal stockValue(const QJsonObject& product, const std::optional<Decimal>& quantity)
{
    // A given quantity, such as one branch's stock, takes the place of the product's own
    // quantityInStock.
    const Decimal pieces = quantity ? *quantity : amountOf(product.value(u"quantityInStock"));
    Decimal value = pieces * amountOf(product.value(u"costPrice"));
    const QString unit = product.value(u"unit").toString();
    const QJsonValue perCase = product.value(u"unitsPerCase");
    // For a unit other than "piece" with a positive unitsPerCase, the value is divided by that
    // count. For example, 24 in stock at cost 60 with 12 per case gives 24 × 60 / 12 = 120. An
    // empty unit, "piece", or a per-case count of zero or below leaves the value undivided.
    if (!unit.isEmpty() && unit != u"piece" && (perCase.isDouble() || perCase.isString())) {
        const Decimal per = amountOf(perCase);
        if (per.isPositive())
            value = value / per;
    }
    return value;
}

QString itemName(const QString& productId, const QString& storedName, const QHash<QString, QString>& productNames)
{
    // The product's current name wins, so a renamed product shows its new name on old sales. The
    // name stored on the item comes next, then "Unknown product".
    const QString current = productNames.value(productId);
    if (!current.isEmpty())
        return current;
    return storedName.isEmpty() ? QStringLiteral("Unknown product") : storedName;
}

QString itemName(const QJsonObject& item, const QHash<QString, QString>& productNames)
{
    return itemName(item.value(u"productId").toString(), item.value(u"productName").toString(), productNames);
}

void ItemTally::add(const QString& productId, const QString& storedName, const Decimal& quantity, const Decimal& lineTotal)
{
    // Groups keep the order in which their product was first seen; m_at maps each productId to its
    // index in m_groups. The stored name of a group's first line is the one kept. Lines with no
    // productId all fall into one group under "".
    auto found = m_at.constFind(productId);
    if (found == m_at.cend()) {
        found = m_at.insert(productId, m_groups.size());
        m_groups.append({ productId, storedName, {}, {} });
    }
    Group& group = m_groups[*found];
    group.quantity += quantity;
    group.total += lineTotal;
}

QList<ItemFigure> ItemTally::top(const QHash<QString, QString>& productNames, int limit) const
{
    QList<ItemFigure> groups;
    groups.reserve(m_groups.size());
    for (const Group& group : m_groups)
        groups.append({ group.productId, itemName(group.productId, group.storedName, productNames), group.quantity,
            group.total });
    // Sorting is stable and by total only, so products with equal totals keep first-seen order.
    // The list is then cut to limit.
    std::stable_sort(
        groups.begin(), groups.end(), [](const ItemFigure& a, const ItemFigure& b) { return a.total > b.total; });
    if (groups.size() > limit)
        groups.resize(limit);
    return groups;
}

QList<QString> ItemTally::productIds() const
{
    // The ids come in the hash's own order, not in the order they were first seen.
    return m_at.keys();
}

QList<ItemFigure> topItems(const QList<SaleRecord>& sales, const QHash<QString, QString>& productNames, int limit)
{
    ItemTally tally;
    // Products are ranked by summed lineTotal, and quantities are summed alongside.
    for (const SaleRecord& sale : sales)
        for (const QJsonObject& item : sale.items)
            tally.add(item.value(u"productId").toString(), item.value(u"productName").toString(),
                amountOf(item.value(u"quantity")), amountOf(item.value(u"lineTotal")));
    return tally.top(productNames, limit);
}

TrendTally::TrendTally(const ReportPeriod& period, const TimeWindow& window)
{
    // There are no points for Today or for a window longer than kMaxTrendDays. Otherwise there is
    // one point per shop day from the window's first day to its last, both included.
    if (period.range == Range::Today || dayCount(window) > kMaxTrendDays)
        return;
    static const char* const weekdays[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    const QDate first = shopDate(window.from);
    const QDate last = shopDate(window.to);
    // A Custom range is labelled day/month, a Month range by day of month, and any other range by
    // weekday. dayOfWeek runs 1 for Monday to 7 for Sunday, hence the −1.
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        QString label;
        if (period.range == Range::Custom)
            label = QStringLiteral("%1/%2").arg(day.day()).arg(day.month());
        else if (period.range == Range::Month)
            label = QString::number(day.day());
        else
            label = QString::fromLatin1(weekdays[day.dayOfWeek() - 1]);
        // m_at maps each day key to its point, so add can find the point of a sale's day.
        m_at.insert(dayKey(day), m_points.size());
        m_points.append({ label, Decimal(0) });
    }
}

void TrendTally::add(const QString& createdAt, const Decimal& total)
{
    if (m_points.isEmpty())
        return;
    // The same day as the sale before when both times share their first ten characters
    // and the shop's day is those characters.
    if (m_last < 0 || !shopZoneIsUtc() || createdAt.size() < 10 || m_lastTime.size() < 10
        || QStringView(createdAt).left(10) != QStringView(m_lastTime).left(10)) {
        const auto found = m_at.constFind(shopDayOf(createdAt));
        // A day outside the points stores −2. The sale then adds nothing, and because m_last is
        // below zero the next sale is looked up afresh.
        m_last = found == m_at.cend() ? -2 : *found;
        m_lastTime = createdAt;
    }
    if (m_last >= 0)
        m_points[m_last].total += total;
}

QList<TrendPoint> salesTrend(const ReportPeriod& period, const TimeWindow& window, const QList<SaleRecord>& sales)
{
    TrendTally trend(period, window);
    // Every sale given adds its total, whatever its kind, to the point of its day.
    for (const SaleRecord& sale : sales)
        trend.add(sale.sale.value(u"createdAt").toString(), amountOf(sale.sale.value(u"total")));
    return trend.points();
}

// ---- Payment methods ------------------------------------------------------------------

Decimal* PaymentBreakdown::find(QStringView method)
{
    // Only these four methods have a slot. Any other method, or none, gets nullptr, and add drops
    // that total from the breakdown.
    if (method == u"cash")
        return &cash;
    if (method == u"momo")
        return &momo;
    if (method == u"card")
        return &card;
    if (method == u"credit")
        return &credit;
    return nullptr;
}

void PaymentBreakdown::add(const QJsonObject& sale)
{
    add(sale.value(u"paymentMethod").toString(), amountOf(sale.value(u"total")));
}

void PaymentBreakdown::add(QStringView method, const Decimal& total)
{
    if (Decimal* slot = find(method))
        *slot += total;
}

QJsonObject PaymentBreakdown::toJson(int decimals) const
{
    // A negative decimals writes full precision; otherwise each amount is fixed to that many
    // places, as the close of day does with 2.
    auto write = [decimals](const Decimal& d) { return decimals < 0 ? d.toString() : d.toFixed(decimals); };
    return { { "cash", write(cash) }, { "momo", write(momo) }, { "card", write(card) }, { "credit", write(credit) } };
}

PaymentBreakdown PaymentBreakdown::fromJson(const QJsonObject& json)
{
    // A missing method reads as zero.
    return { amountOf(json.value(u"cash")), amountOf(json.value(u"momo")), amountOf(json.value(u"card")),
        amountOf(json.value(u"credit")) };
}

// ---- Summary --------------------------------------------------------------------------

CashierRecord cashierFromUser(const QJsonObject& user)
{
    CashierRecord cashier;
    cashier.id = user.value(u"id").toString();
    cashier.name = user.value(u"name").toString();
    cashier.role = user.value(u"role").toString();
    // An owner is always "Owner". Otherwise the role name comes from the user's own roleName, then
    // from access.roleName, and is left unset when neither is a string. Reading back a cashier
    // whose roleName was written as null therefore leaves it unset again.
    if (cashier.role == u"owner")
        cashier.roleName = QStringLiteral("Owner");
    else if (user.value(u"roleName").isString())
        cashier.roleName = user.value(u"roleName").toString();
    else if (user.value(u"access").toObject().value(u"roleName").isString())
        cashier.roleName = user.value(u"access").toObject().value(u"roleName").toString();
    return cashier;
}

SummaryTally::SummaryTally(const ReportPeriod& period, const TimeWindow& window)
    : m_period(period)
    , m_trend(period, window)
{
}

void SummaryTally::addSale(const QString& createdAt, const Decimal& total, QStringView paymentMethod, bool isReturn,
    const Decimal& bargained)
{
    // Revenue adds every total, returns included, but only sales that are not returns are counted.
    // If sales of 100 and 50 come with a return whose total is −30, revenue is 120, the count 2
    // and the average 60.
    m_revenue += total;
    if (!isReturn)
        ++m_count;
    m_byPayment.add(paymentMethod, total);
    m_bargained += bargained;
    m_trend.add(createdAt, total);
}

void SummaryTally::add(const SaleRecord& record)
{
    const QJsonObject& sale = record.sale;
    addSale(sale.value(u"createdAt").toString(), amountOf(sale.value(u"total")), sale.value(u"paymentMethod").toString(),
        isReturn(sale), bargainedAmount(record.items));
    // Items of returns go into the tally too, by their lineTotal.
    for (const QJsonObject& item : record.items)
        m_items.add(item.value(u"productId").toString(), item.value(u"productName").toString(),
            amountOf(item.value(u"quantity")), amountOf(item.value(u"lineTotal")));
}

void SummaryTally::add(const SaleFigures& sale)
{
    // The same figures come from plain strings here, with the same bargained rule applied to the
    // SaleFigures items.
    addSale(QString::fromStdString(sale.createdAt), amountOf(sale.total), QString::fromStdString(sale.paymentMethod),
        sale.isReturn, bargainedAmount(sale));
    for (size_t i = 0; i < sale.itemCount; ++i) {
        const SaleItemFigures& item = sale.items[i];
        m_items.add(QString::fromStdString(item.productId), QString::fromStdString(item.productName),
            amountOf(item.quantity), amountOf(item.lineTotal));
    }
}

ReportSummary SummaryTally::finish(const Decimal& stockValuation, const QHash<QString, QString>& productNames,
    const std::optional<CashierRecord>& cashier) const
{
    ReportSummary summary;
    summary.range = m_period.range;
    summary.cashier = cashier;
    summary.stockValuation = stockValuation;
    summary.totalRevenue = m_revenue;
    summary.transactionCount = m_count;
    summary.byPayment = m_byPayment;
    // A window with no counted sale gives an average of zero instead of dividing by zero. The
    // average is left unrounded, while bargained is rounded to money.
    summary.averageSale = m_count == 0 ? Decimal(0) : m_revenue / Decimal(m_count);
    summary.bargained = m_bargained.roundMoney();
    summary.salesTrend = m_trend.points();
    summary.topSellingItems = m_items.top(productNames);
    return summary;
}

ReportSummary summarize(const ReportPeriod& period, const TimeWindow& window, const QList<SaleRecord>& sales,
    const Decimal& stockValuation, const QHash<QString, QString>& productNames,
    const std::optional<CashierRecord>& cashier)
{
    SummaryTally tally(period, window);
    for (const SaleRecord& sale : sales)
        tally.add(sale);
    return tally.finish(stockValuation, productNames, cashier);
}

QJsonObject ReportSummary::toJson() const
{
    // Amounts are written at full precision except bargained, which is fixed to two decimals.
    QJsonObject json {
        { "range", rangeName(range) },
        { "totalRevenue", totalRevenue.toString() },
        { "transactionCount", transactionCount },
        { "averageSale", averageSale.toString() },
        { "stockValuation", stockValuation.toString() },
        { "topSellingItems", itemsJson(topSellingItems) },
        { "bargained", fixed2(bargained) },
        { "byPayment", byPayment.toJson() },
    };
    QJsonArray trend;
    for (const TrendPoint& point : salesTrend)
        trend.append(QJsonObject { { "label", point.label }, { "total", point.total.toString() } });
    json.insert("salesTrend", trend);
    if (cashier)
        json.insert("cashier",
            QJsonObject { { "id", cashier->id }, { "name", cashier->name }, { "role", cashier->role },
                { "roleName", cashier->roleName ? QJsonValue(*cashier->roleName) : QJsonValue(QJsonValue::Null) } });
    return json;
}

ReportSummary ReportSummary::fromJson(const QJsonObject& json)
{
    ReportSummary summary;
    // A range name that is not recognised reads as Today; any missing amount reads as zero.
    summary.range = rangeFromName(json.value(u"range").toString()).value_or(Range::Today);
    summary.totalRevenue = amountOf(json.value(u"totalRevenue"));
    summary.transactionCount = json.value(u"transactionCount").toInt();
    summary.averageSale = amountOf(json.value(u"averageSale"));
    summary.stockValuation = amountOf(json.value(u"stockValuation"));
    summary.bargained = amountOf(json.value(u"bargained"));
    summary.byPayment = PaymentBreakdown::fromJson(json.value(u"byPayment").toObject());
    summary.topSellingItems = itemsFromJson(json.value(u"topSellingItems").toArray());
    for (const QJsonValue& value : json.value(u"salesTrend").toArray())
        summary.salesTrend.append(
            { value.toObject().value(u"label").toString(), amountOf(value.toObject().value(u"total")) });
    // The cashier is read only when it is an object, so a null or missing cashier leaves it unset.
    if (json.value(u"cashier").isObject())
        summary.cashier = cashierFromUser(json.value(u"cashier").toObject());
    return summary;
}

// ---- Close of day ---------------------------------------------------------------------

DaySummary daySummary(const DayInput& input)
{
    // Builds the close of day from candidate sales, shifts, products and branches, narrowed by
    // branch only and never by cashier. The day key is compared with each record's shop day.
    DaySummary out;
    out.day = dayKey(input.day);
    const SaleFilter branchOnly { std::nullopt, input.branchId };

    QList<SaleRecord> daySales;
    QHash<QString, BranchTakings> perBranch;
    Decimal bargained;
    for (const SaleRecord& record : input.candidates) {
        const QJsonObject& sale = record.sale;
        if (!matchesFilter(sale, branchOnly))
            continue;
        const Decimal total = amountOf(sale.value(u"total"));
        // A voided sale counts as a void on the day it was voided, not the day it was made, and
        // only when it is not a return. It never reaches the takings below.
        if (isVoided(sale)) {
            if (!isReturn(sale) && shopDayOf(sale.value(u"voidedAt").toString()) == out.day) {
                ++out.voids.count;
                out.voids.total += total;
            }
            continue;
        }
        if (shopDayOf(sale.value(u"createdAt").toString()) != out.day)
            continue;
        // Sales with no branch all fall under "". Each branch's net sales take returns in as well.
        BranchTakings& branch = perBranch[sale.value(u"branchId").toString()];
        branch.netSales += total;
        if (isReturn(sale)) {
            ++out.returns.count;
            // The return's total is subtracted. If a day has 500 of sales and a return with total
            // −40, returns.total is 40 and netSales is 460.
            out.returns.total -= total;
        } else {
            ++out.transactions;
            ++branch.transactions;
            out.sales += total;
            out.discounts += amountOf(sale.value(u"discount"));
            bargained += bargainedAmount(record.items);
            daySales.append(record);
        }
        // Tax and the payment breakdown take in returns as well as sales.
        out.tax += amountOf(sale.value(u"taxTotal"));
        out.byPayment.add(sale);
    }
    // The average is rounded to money, and is zero on a day with no sales.
    out.averageSale = out.transactions == 0 ? Decimal(0) : (out.sales / Decimal(out.transactions)).roundMoney();
    out.netSales = out.sales - out.returns.total;
    out.bargained = bargained.roundMoney();
    // Top products come from the day's sales that are not returns.
    out.topProducts = topItems(daySales, input.productNames);

    for (const QJsonObject& shift : input.shifts) {
        // The branch filter applies only to shifts that carry a branchId string; a shift without
        // one counts for any branch.
        if (input.branchId && shift.value(u"branchId").isString()
            && shift.value(u"branchId").toString() != *input.branchId)
            continue;
        // A shift belongs to the day it began and is open while logoutAt is missing, not a string,
        // or empty.
        if (shopDayOf(shift.value(u"loginAt").toString()) != out.day)
            continue;
        const QJsonValue logout = shift.value(u"logoutAt");
        if (!logout.isString() || logout.toString().isEmpty())
            ++out.openShifts;
    }

    for (const StockedProduct& stocked : input.products) {
        const QJsonValue threshold = stocked.product.value(u"lowStockThreshold");
        // A product needs a threshold stored as text or a number to be checked at all.
        if (!threshold.isString() && !threshold.isDouble())
            continue;
        const QJsonValue own = stocked.product.value(u"quantityInStock");
        // A branch quantity, when given, takes the place of the product's own stock. A product
        // with neither is skipped.
        if (!stocked.quantity && !own.isString() && !own.isDouble())
            continue;
        const Decimal quantity = stocked.quantity ? *stocked.quantity : amountOf(own);
        // Stock at or below the threshold is low: with threshold 5, a quantity of 5 is listed.
        if (quantity > amountOf(threshold))
            continue;
        ++out.lowStockCount;
        out.lowStockItems.append({ stocked.product.value(u"id").toString(),
            stocked.product.value(u"name").toString(), quantity });
    }
    // The fewest left come first. Only five are kept, while lowStockCount keeps the full number,
    // which the message turns into "and N more".
    std::stable_sort(out.lowStockItems.begin(), out.lowStockItems.end(),
        [](const LowStockItem& a, const LowStockItem& b) { return a.quantityInStock < b.quantityInStock; });
    if (out.lowStockItems.size() > 5)
        out.lowStockItems.resize(5);

    // The per-branch list appears only in the all-branches view with at least two active branches.
    // A branch with no isActive field counts as active.
    if (!input.branchId) {
        QList<QJsonObject> active;
        for (const QJsonObject& branch : input.branches)
            if (branch.value(u"isActive").toBool(true))
                active.append(branch);
        if (active.size() >= 2) {
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            // The default branch comes first, then names in the collator's case-insensitive order.
            std::stable_sort(active.begin(), active.end(), [&](const QJsonObject& a, const QJsonObject& b) {
                const bool aDefault = a.value(u"isDefault").toBool();
                if (aDefault != b.value(u"isDefault").toBool())
                    return aDefault;
                return collator.compare(a.value(u"name").toString(), b.value(u"name").toString()) < 0;
            });
            for (const QJsonObject& branch : active) {
                const QString id = branch.value(u"id").toString();
                // A branch with no sales that day gets zeros. Takings of inactive or unlisted
                // branches stay in the day's totals but get no row.
                const BranchTakings figures = perBranch.value(id);
                out.branches.append({ id, branch.value(u"name").toString(), figures.netSales, figures.transactions });
            }
        }
    }
    return out;
}

QJsonObject DaySummary::toJson() const
{
    QJsonArray low;
    for (const LowStockItem& item : lowStockItems)
        low.append(QJsonObject { { "productId", item.productId }, { "name", item.name },
            { "quantityInStock", item.quantityInStock.toShortString() } });
    QJsonArray branchList;
    for (const BranchTakings& branch : branches)
        branchList.append(QJsonObject { { "branchId", branch.branchId }, { "name", branch.name },
            { "netSales", fixed2(branch.netSales) }, { "transactions", branch.transactions } });
    // Top product totals are rounded to money on a copy, so the summary itself keeps full
    // precision.
    QList<ItemFigure> top = topProducts;
    for (ItemFigure& item : top)
        item.total = item.total.roundMoney();
    return {
        { "day", day },
        { "sales", fixed2(sales) },
        { "transactions", transactions },
        { "averageSale", fixed2(averageSale) },
        { "returns", countJson(returns) },
        { "netSales", fixed2(netSales) },
        { "voids", countJson(voids) },
        { "discounts", fixed2(discounts) },
        { "bargained", fixed2(bargained) },
        { "tax", fixed2(tax) },
        { "byPayment", byPayment.toJson(2) },
        { "openShifts", openShifts },
        { "lowStock", QJsonObject { { "count", lowStockCount }, { "items", low } } },
        { "topProducts", itemsJson(top) },
        { "branches", branchList },
    };
}

DaySummary DaySummary::fromJson(const QJsonObject& json)
{
    // Reads back the field names toJson writes; anything missing reads as empty or zero.
    DaySummary out;
    out.day = json.value(u"day").toString();
    out.sales = amountOf(json.value(u"sales"));
    out.transactions = json.value(u"transactions").toInt();
    out.averageSale = amountOf(json.value(u"averageSale"));
    out.returns = countFromJson(json.value(u"returns"));
    out.netSales = amountOf(json.value(u"netSales"));
    out.voids = countFromJson(json.value(u"voids"));
    out.discounts = amountOf(json.value(u"discounts"));
    out.bargained = amountOf(json.value(u"bargained"));
    out.tax = amountOf(json.value(u"tax"));
    out.byPayment = PaymentBreakdown::fromJson(json.value(u"byPayment").toObject());
    out.openShifts = json.value(u"openShifts").toInt();
    const QJsonObject low = json.value(u"lowStock").toObject();
    out.lowStockCount = low.value(u"count").toInt();
    for (const QJsonValue& value : low.value(u"items").toArray()) {
        const QJsonObject item = value.toObject();
        out.lowStockItems.append({ item.value(u"productId").toString(), item.value(u"name").toString(),
            amountOf(item.value(u"quantityInStock")) });
    }
    out.topProducts = itemsFromJson(json.value(u"topProducts").toArray());
    for (const QJsonValue& value : json.value(u"branches").toArray()) {
        const QJsonObject branch = value.toObject();
        out.branches.append({ branch.value(u"branchId").toString(), branch.value(u"name").toString(),
            amountOf(branch.value(u"netSales")), branch.value(u"transactions").toInt() });
    }
    return out;
}

QString plural(int count, const QString& word)
{
    // The "s" is added for every count but 1, so 0 gives "0 sales".
    return QStringLiteral("%1 %2%3").arg(count).arg(word, count == 1 ? QString() : QStringLiteral("s"));
}

QString closeOfDayMessage(const DaySummary& s, const CloseOfDayContext& context)
{
    // Builds the message as lines. Text between asterisks is meant to show bold, empty lines split
    // the sections, and a section with nothing to show is left out.
    QStringList lines;
    const QString name = context.businessName.trimmed();
    // A blank business name, after trimming, becomes "Your shop".
    lines << QStringLiteral("*%1*").arg(name.isEmpty() ? QStringLiteral("Your shop") : name);
    const auto day = parseDayKey(s.day);
    // A day key that parseDayKey cannot read is shown as it stands.
    lines << QStringLiteral("Close of day, %1").arg(day ? mediumDate(*day) : s.day);
    if (context.severalBranches)
        lines << (context.branchName.isEmpty() ? QStringLiteral("All branches") : context.branchName);
    lines << QString() << QStringLiteral("*Net sales: %1*").arg(formatMoney(s.netSales))
          << QStringLiteral("Sales: %1 from %2").arg(formatMoney(s.sales), plural(s.transactions, "sale"));
    if (s.returns.count > 0)
        lines << QStringLiteral("Returns: %1 given back on %2")
                     .arg(formatMoney(s.returns.total), plural(s.returns.count, "return"));
    if (s.voids.count > 0)
        lines << QStringLiteral("Voided: %1 on %2").arg(formatMoney(s.voids.total), plural(s.voids.count, "sale"));
    if (!s.discounts.isZero())
        lines << QStringLiteral("Discounts: %1").arg(formatMoney(s.discounts));
    if (!s.bargained.isZero())
        lines << QStringLiteral("Bargained off: %1").arg(formatMoney(s.bargained));
    if (!s.byPayment.isZero()) {
        lines << QString();
        // Methods are listed in this fixed order, and a method with nothing taken is left out.
        const std::pair<const char*, Decimal> methods[] = { { "Cash", s.byPayment.cash }, { "MoMo", s.byPayment.momo },
            { "Card", s.byPayment.card }, { "Credit", s.byPayment.credit } };
        for (const auto& [label, amount] : methods)
            if (!amount.isZero())
                lines << QStringLiteral("%1: %2").arg(QString::fromLatin1(label), formatMoney(amount));
    }
    if (s.openShifts > 0)
        lines << QString() << QStringLiteral("Shifts still open: %1").arg(s.openShifts);
    if (!s.topProducts.isEmpty()) {
        lines << QString() << QStringLiteral("*Top sellers*");
        for (qsizetype i = 0; i < s.topProducts.size(); ++i) {
            const ItemFigure& item = s.topProducts.at(i);
            lines << QStringLiteral("%1. %2 × %3: %4")
                         .arg(i + 1)
                         .arg(item.name, item.quantity.toShortString(), formatMoney(item.total));
        }
    }
    if (s.lowStockCount > 0) {
        lines << QString() << QStringLiteral("*Running low (%1)*").arg(s.lowStockCount);
        for (const LowStockItem& item : s.lowStockItems)
            lines << QStringLiteral("%1: %2 left").arg(item.name, item.quantityInStock.toShortString());
        // The count can exceed the five listed items; the rest are only counted.
        if (s.lowStockCount > s.lowStockItems.size())
            lines << QStringLiteral("and %1 more").arg(s.lowStockCount - s.lowStockItems.size());
    }
    if (!s.branches.isEmpty()) {
        lines << QString() << QStringLiteral("*By branch*");
        for (const BranchTakings& branch : s.branches)
            lines << QStringLiteral("%1: %2 from %3")
                         .arg(branch.name, formatMoney(branch.netSales), plural(branch.transactions, "sale"));
    }
    return lines.join(u'\n');
}

// ---- Workers --------------------------------------------------------------------------

QJsonObject WorkerRow::toJson() const
{
    // Amounts go out at full precision except bargained, which is fixed to two decimals.
    return { { "cashierId", cashierId }, { "name", name }, { "role", role }, { "salesCount", salesCount },
        { "total", total.toString() }, { "averageSale", averageSale.toString() }, { "bargained", fixed2(bargained) } };
}

WorkerTally::WorkerTally(const QList<QJsonObject>& users)
{
    // Every user with an id gets a row with zero figures, so a worker who sold nothing is still
    // listed. A repeated id keeps its first user.
    for (const QJsonObject& user : users) {
        const QString id = user.value(u"id").toString();
        if (id.isEmpty() || m_at.contains(id))
            continue;
        m_at.insert(id, m_rows.size());
        m_rows.append({ id, user.value(u"name").toString(), user.value(u"role").toString(), 0, {}, {}, {} });
    }
}

void WorkerTally::addSale(const QString& cashierId, const Decimal& total, bool isReturn, const Decimal& bargained)
{
    auto found = m_at.find(cashierId);
    // A sale by a cashier missing from the users, including one with no cashierId, gets an
    // "Unknown worker" row with no role.
    if (found == m_at.end()) {
        found = m_at.insert(cashierId, m_rows.size());
        m_rows.append({ cashierId, QStringLiteral("Unknown worker"), QString(), 0, {}, {}, {} });
    }
    WorkerRow& row = m_rows[*found];
    // As in the summary, the total takes in returns while the count leaves them out.
    row.total += total;
    if (!isReturn)
        ++row.salesCount;
    row.bargained += bargained;
}

void WorkerTally::add(const SaleRecord& record)
{
    addSale(record.sale.value(u"cashierId").toString(), amountOf(record.sale.value(u"total")), isReturn(record.sale),
        bargainedAmount(record.items));
}

void WorkerTally::add(const SaleFigures& sale)
{
    addSale(QString::fromStdString(sale.cashierId), amountOf(sale.total), sale.isReturn, bargainedAmount(sale));
}

QList<WorkerRow> WorkerTally::finish() const
{
    QList<WorkerRow> rows = m_rows;
    for (WorkerRow& row : rows) {
        // The average is total over the count of sales, unrounded, and zero for a worker with no
        // sales.
        row.averageSale = row.salesCount == 0 ? Decimal(0) : row.total / Decimal(row.salesCount);
        row.bargained = row.bargained.roundMoney();
    }
    // The stable sort keeps users with equal totals in the order the users came.
    std::stable_sort(rows.begin(), rows.end(), [](const WorkerRow& a, const WorkerRow& b) { return a.total > b.total; });
    return rows;
}

QList<WorkerRow> workerRows(const QList<SaleRecord>& counted, const QList<QJsonObject>& users)
{
    // Rows come from whatever sales are passed in; no window, void or filter check is made here.
    WorkerTally tally(users);
    for (const SaleRecord& record : counted)
        tally.add(record);
    return tally.finish();
}

// ---- Tax ------------------------------------------------------------------------------

void TaxFigures::add(const TaxFigures& other)
{
    // Each tax is merged by name, so a tax present on only one side still adds into byTax.
    salesCount += other.salesCount;
    taxableSales += other.taxableSales;
    exemptSales += other.exemptSales;
    untaxedSales += other.untaxedSales;
    base += other.base;
    taxTotal += other.taxTotal;
    for (auto it = other.byTax.cbegin(); it != other.byTax.cend(); ++it)
        byTax[it.key()] += it.value();
}

QJsonObject TaxFigures::toJson(const QStringList& taxNames) const
{
    QJsonObject taxes;
    // Each name in taxNames gets a column, zero where these figures have none, so every day has
    // the same keys. Taxes not in the list are left out.
    for (const QString& name : taxNames)
        taxes.insert(name, byTax.value(name, Decimal(0)).toString());
    return { { "salesCount", salesCount }, { "taxableSales", taxableSales.toString() },
        { "exemptSales", exemptSales.toString() }, { "untaxedSales", untaxedSales.toString() },
        { "base", base.toString() }, { "taxTotal", taxTotal.toString() }, { "byTax", taxes } };
}

TaxFigures TaxFigures::fromJson(const QJsonObject& json)
{
    TaxFigures out;
    out.salesCount = json.value(u"salesCount").toInt();
    out.taxableSales = amountOf(json.value(u"taxableSales"));
    out.exemptSales = amountOf(json.value(u"exemptSales"));
    out.untaxedSales = amountOf(json.value(u"untaxedSales"));
    out.base = amountOf(json.value(u"base"));
    out.taxTotal = amountOf(json.value(u"taxTotal"));
    const QJsonObject taxes = json.value(u"byTax").toObject();
    // Every key of byTax is read back, with its amount through amountOf.
    for (auto it = taxes.begin(); it != taxes.end(); ++it)
        out.byTax.insert(it.key(), amountOf(it.value()));
    return out;
}

QJsonObject TaxReport::toJson() const
{
    QJsonArray dayList;
    for (const TaxDay& day : days) {
        // Each day's entry is its figures' JSON with the date added beside them; fromJson reads
        // both from that one object.
        QJsonObject entry = day.figures.toJson(taxNames);
        entry.insert("date", day.date);
        dayList.append(entry);
    }
    return { { "range", rangeName(range) }, { "taxEnabled", taxEnabled },
        { "taxNames", QJsonArray::fromStringList(taxNames) }, { "totals", totals.toJson(taxNames) },
        { "days", dayList } };
}

TaxReport TaxReport::fromJson(const QJsonObject& json)
{
    TaxReport out;
    // A range name that is not recognised reads as Month.
    out.range = rangeFromName(json.value(u"range").toString()).value_or(Range::Month);
    out.taxEnabled = json.value(u"taxEnabled").toBool();
    for (const QJsonValue& name : json.value(u"taxNames").toArray())
        out.taxNames.append(name.toString());
    out.totals = TaxFigures::fromJson(json.value(u"totals").toObject());
    for (const QJsonValue& value : json.value(u"days").toArray())
        out.days.append({ value.toObject().value(u"date").toString(), TaxFigures::fromJson(value.toObject()) });
    return out;
}

namespace {

    Decimal exemptOf(const QList<TaxLine>& lines, const Decimal& total)
    {
        // The exempt part is the sum of lineTotal over exempt lines, taken from the lines as
        // allocateToTotal returns them against the sale's total.
        Decimal exempt;
        for (const TaxLine& line : allocateToTotal(lines, total))
            if (line.taxExempt)
                exempt += line.lineTotal;
        return exempt;
    }

} // namespace

Decimal exemptPart(const SaleRecord& sale)
{
    QList<TaxLine> lines;
    for (const QJsonObject& item : sale.items)
        lines.append({ amountOf(item.value(u"lineTotal")), item.value(u"taxExempt").toBool() });
    return exemptOf(lines, amountOf(sale.sale.value(u"total")));
}

TaxTally::TaxTally(Range range, bool taxEnabled)
{
    m_report.range = range;
    m_report.taxEnabled = taxEnabled;
}

void TaxTally::addSale(const QString& createdAt, const Decimal& base, const Decimal& tax, const Decimal& total,
    const Decimal& exempt, bool isReturn, const QJsonArray& taxes)
{
    // Days are kept in the order first seen, and finish sorts them.
    const QString date = shopDayOf(createdAt);
    auto found = m_at.constFind(date);
    if (found == m_at.cend()) {
        found = m_at.insert(date, m_days.size());
        m_days.append({ date, {} });
    }
    TaxFigures& day = m_days[*found].figures;
    // Taxable is base plus tax, and the rest of the total beyond taxable and exempt is untaxed.
    // For a total of 118 with base 90, tax 9 and exempt 10, taxable is 99 and untaxed is 9.
    const Decimal taxable = base + tax;
    const Decimal rest = total - taxable - exempt;
    if (!isReturn)
        ++day.salesCount;
    day.taxableSales += taxable;
    day.exemptSales += exempt;
    // The rest counts only with the sign of the sale's kind, positive for a sale and negative for
    // a return. A rest of the other sign is dropped.
    if ((!isReturn && rest.isPositive()) || (isReturn && rest.isNegative()))
        day.untaxedSales += rest;
    day.base += base;
    day.taxTotal += tax;
    for (const QJsonValue& entry : taxes) {
        const TaxAmount component = TaxAmount::fromJson(entry.toObject());
        // Tax names are collected across all days in the order first met.
        if (!m_report.taxNames.contains(component.name))
            m_report.taxNames.append(component.name);
        day.byTax[component.name] += component.amount;
    }
}

void TaxTally::add(const SaleRecord& record)
{
    const QJsonObject& sale = record.sale;
    addSale(sale.value(u"createdAt").toString(), amountOf(sale.value(u"taxBase")), amountOf(sale.value(u"taxTotal")),
        amountOf(sale.value(u"total")), exemptPart(record), isReturn(sale), sale.value(u"taxes").toArray());
}

TaxReport TaxTally::finish() const
{
    TaxReport report = m_report;
    QList<TaxDay> days = m_days;
    // Days are sorted newest first by their date text, and the totals are the sum of every day.
    std::stable_sort(days.begin(), days.end(), [](const TaxDay& a, const TaxDay& b) { return a.date > b.date; });
    for (const TaxDay& day : days)
        report.totals.add(day.figures);
    report.days = days;
    return report;
}

TaxReport taxReport(Range range, bool taxEnabled, QList<SaleRecord> sales)
{
    // Newest first, so that the tax names come in the order a person meets them.
    std::stable_sort(sales.begin(), sales.end(), [](const SaleRecord& a, const SaleRecord& b) {
        // The stable sort keeps sales that share a createdAt in the order given.
        return a.sale.value(u"createdAt").toString() > b.sale.value(u"createdAt").toString();
    });
    TaxTally tally(range, taxEnabled);
    for (const SaleRecord& record : sales)
        tally.add(record);
    return tally.finish();
}

QList<QStringList> taxReportRows(const TaxReport& report, const QString& periodLabel)
{
    QList<QStringList> rows;
    // Rows run: title, period, a blank row, the header, one row per day, a blank row, then the
    // totals.
    rows << QStringList { QStringLiteral("Tax report") } << QStringList { QStringLiteral("Period"), periodLabel }
         << QStringList {};
    QStringList header { "Date", "Sales", "Taxable", "Exempt", "Untaxed", "Before tax" };
    // Each tax name gets its own column between the figures before tax and the total tax.
    header << report.taxNames << QStringLiteral("Total tax");
    rows << header;
    auto figures = [&](const QString& first, const TaxFigures& f) {
        QStringList row { first, QString::number(f.salesCount), f.taxableSales.toString(), f.exemptSales.toString(),
            f.untaxedSales.toString(), f.base.toString() };
        for (const QString& name : report.taxNames)
            row << (f.byTax.contains(name) ? f.byTax.value(name).toString() : QStringLiteral("0"));
        row << f.taxTotal.toString();
        return row;
    };
    for (const TaxDay& day : report.days)
        rows << figures(day.date, day.figures);
    rows << QStringList {} << figures(QStringLiteral("Total"), report.totals);
    return rows;
}

QString taxReportFileName(const QString& periodLabel)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString label = periodLabel;
    // Each run of whitespace becomes one hyphen, so "This month" gives
    // "tax-report-This-month.csv". No other character is changed.
    label.replace(blanks, QStringLiteral("-"));
    return QStringLiteral("tax-report-%1.csv").arg(label);
}

} // namespace vq::reports
