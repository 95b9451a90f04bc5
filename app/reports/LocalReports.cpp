/*
 * Builds the reports from the device database. Each entry point opens the business's scope, reads
 * sales through their createdAt index (and, for a day, also through voidedAt), and hands them,
 * with their items, products, shifts or users, to the report builders. withItems joins sales to
 * their items in one pass over the items. The entity lists name the tables each report reads.
 */
#include "LocalReports.h"

namespace vq::reports {

namespace {
    // Up to this many sales, items are read with one saleId look-up per sale; more than this uses
    // one anyOf look-up for the whole list.
    constexpr qsizetype kItemLookupsOneByOne = 5'000;
}

// The tables each report reads: the day summary adds shifts, and the tax report needs only sales
// and returns.
QStringList summaryEntities()
{
    return { QStringLiteral("sale"), QStringLiteral("saleReturn"), QStringLiteral("product"),
        QStringLiteral("stockMovement") };
}

QStringList daySummaryEntities()
{
    return { QStringLiteral("sale"), QStringLiteral("saleReturn"), QStringLiteral("shift"), QStringLiteral("product"),
        QStringLiteral("stockMovement") };
}

QStringList taxEntities()
{
    return { QStringLiteral("sale"), QStringLiteral("saleReturn") };
}

// Maps each sale id to its record's position, so items found by saleId land on the right sale, and
// items with an unknown saleId are dropped. If two sales share an id, only the later one gets the
// items.
QList<SaleRecord> LocalReports::withItems(
    const LocalDatabase::BusinessScope& shop, const QList<QJsonObject>& sales) const
{
    QList<SaleRecord> out;
    out.reserve(sales.size());
    QHash<QString, qsizetype> at;
    QList<QJsonValue> ids;
    ids.reserve(sales.size());
    for (const QJsonObject& sale : sales) {
        const QString id = sale.value(u"id").toString();
        at.insert(id, out.size());
        ids.append(id);
        out.append({ sale, {} });
    }
    // With no sales there is nothing to look up, and the empty list goes back unsorted.
    if (ids.isEmpty())
        return out;
    // A few sales (a day) look their items up one sale at a time: the one-statement look-up
    // of a list walks the whole saleId index, about 0.6 s on a million sales.
    QList<QJsonObject> items;
    if (ids.size() <= kItemLookupsOneByOne) {
        for (const QJsonValue& id : ids)
            items.append(shop.where(Table::SaleItems, u"saleId", id));
    } else {
        items = shop.anyOf(Table::SaleItems, u"saleId", ids);
    }
    for (const QJsonObject& item : items) {
        const auto found = at.constFind(item.value(u"saleId").toString());
        if (found != at.cend())
            out[*found].items.append(item);
    }
    sortForReport(out);
    return out;
}

QHash<QString, QString> LocalReports::productNames(const QList<QJsonObject>& products) const
{
    QHash<QString, QString> names;
    names.reserve(products.size());
    for (const QJsonObject& product : products)
        names.insert(product.value(u"id").toString(), product.value(u"name").toString());
    return names;
}

// The createdAt index range gives the candidates. TimeWindow::contains, the filter and, under
// Voided::Skip, the void check decide which are kept.
QList<SaleRecord> LocalReports::salesIn(
    const QString& businessId, const TimeWindow& window, const SaleFilter& filter, Voided voided) const
{
    const auto shop = m_db.forBusiness(businessId);
    QList<QJsonObject> picked;
    const auto range = KeyRange::between(window.fromText(), window.toText());
    for (const QJsonObject& sale : shop.range(Table::Sales, u"createdAt", range)) {
        if (!window.contains(sale.value(u"createdAt").toString()) || !matchesFilter(sale, filter))
            continue;
        if (voided == Voided::Skip && isVoided(sale))
            continue;
        picked.append(sale);
    }
    return withItems(shop, picked);
}

Decimal LocalReports::stockValuation(const QString& businessId, const std::optional<QString>& branchId) const
{
    const auto shop = m_db.forBusiness(businessId);
    QHash<QString, Decimal> branchQuantities;
    // With a branch, quantities come from that branch's stock rows, and a product without one is
    // valued at zero quantity.
    if (branchId) {
        for (const QJsonObject& row : shop.where(Table::BranchStock, u"businessId", businessId))
            if (row.value(u"branchId").toString() == *branchId)
                branchQuantities.insert(row.value(u"productId").toString(), amountOf(row.value(u"quantity")));
    }
    Decimal total;
    for (const QJsonObject& product : shop.all(Table::Products)) {
        if (branchId)
            total += stockValue(product, branchQuantities.value(product.value(u"id").toString(), Decimal(0)));
        else
            total += stockValue(product);
    }
    return total;
}

ReportSummary LocalReports::summary(const SummaryRequest& request, const QDateTime& now) const
{
    std::optional<QString> cashierId = request.cashierId;
    // Own-sales-only replaces any cashier asked for with the requesting user.
    if (request.ownSalesOnly)
        cashierId = request.userId;
    const TimeWindow window = windowOf(request.period, now);
    const auto shop = m_db.forBusiness(request.businessId);
    // Windows are ASCII texts, so the figures' byte order picks the same sales as
    // TimeWindow::contains would.
    SummaryTally tally(request.period, window);
    // Each sale's figures go straight into the tally as they are read, without keeping sale
    // records.
    shop.eachSaleFigures({ window.fromText(), window.toText(), cashierId, request.branchId },
        [&](const SaleFigures& sale) { tally.add(sale); });

    // Names are read only for products the tally saw.
    QHash<QString, QString> names;
    QList<QJsonValue> ids;
    for (const QString& id : tally.productIds())
        ids.append(id);
    for (const QJsonObject& product : shop.anyOf(Table::Products, u"id", ids))
        names.insert(product.value(u"id").toString(), product.value(u"name").toString());

    std::optional<CashierRecord> cashier;
    // A cashier record is attached only when a cashier is asked for and that user exists.
    if (cashierId) {
        if (const auto user = shop.get(Table::Users, *cashierId))
            cashier = cashierFromUser(*user);
    }
    return tally.finish(stockValuation(request.businessId, request.branchId), names, cashier);
}

DaySummary LocalReports::daySummary(
    const QString& businessId, QDate day, const std::optional<QString>& branchId) const
{
    const auto shop = m_db.forBusiness(businessId);
    const TimeWindow window = dayWindow(day);
    DayInput input;
    input.day = day;
    input.branchId = branchId;
    QList<QJsonObject> candidates;
    // Sales made on the day are gathered first; seen stops a sale that was made and voided on the
    // same day from being added twice.
    QSet<QString> seen;
    for (const QJsonObject& sale : shop.range(
             Table::Sales, u"createdAt", KeyRange::between(window.fromText(), window.toText()))) {
        seen.insert(sale.value(u"id").toString());
        candidates.append(sale);
    }
    // A sale voided on the day may have been made on any earlier day.
    for (const QJsonObject& sale :
        shop.range(Table::Sales, u"voidedAt", KeyRange::between(window.fromText(), window.toText()))) {
        if (isVoided(sale) && !seen.contains(sale.value(u"id").toString()))
            candidates.append(sale);
    }
    input.candidates = withItems(shop, candidates);

    // Shifts belong to the day by their login time.
    for (const QJsonObject& shift : shop.all(Table::Shifts))
        if (window.contains(shift.value(u"loginAt").toString()))
            input.shifts.append(shift);

    const QList<QJsonObject> products = shop.all(Table::Products);
    input.productNames = productNames(products);
    QHash<QString, Decimal> branchQuantities;
    // Branch stock counts only when the business has stock rows at all; then products with no row
    // for this branch are left out. With no rows, every product goes in without a quantity.
    bool useBranchStock = false;
    if (branchId) {
        const QList<QJsonObject> rows = shop.where(Table::BranchStock, u"businessId", businessId);
        useBranchStock = !rows.isEmpty();
        for (const QJsonObject& row : rows)
            if (row.value(u"branchId").toString() == *branchId)
                branchQuantities.insert(row.value(u"productId").toString(), amountOf(row.value(u"quantity")));
    }
    for (const QJsonObject& product : products) {
        StockedProduct stocked { product, std::nullopt };
        if (useBranchStock) {
            const auto found = branchQuantities.constFind(product.value(u"id").toString());
            if (found == branchQuantities.cend())
                continue; // the product has no stock row in this branch: no quantity to judge
            stocked.quantity = *found;
        }
        input.products.append(stocked);
    }
    // Per-branch takings are read only for the whole shop.
    if (!branchId)
        input.branches = shop.all(Table::Branches);
    return reports::daySummary(input);
}

QList<WorkerRow> LocalReports::workers(const QString& businessId, const ReportPeriod& period,
    const std::optional<QString>& branchId, const QDateTime& now) const
{
    const TimeWindow window = windowOf(period, now);
    const auto shop = m_db.forBusiness(businessId);
    QList<QJsonObject> users = shop.all(Table::Users);
    // Users in their order of creation, as the list keeps equal totals.
    std::stable_sort(users.begin(), users.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(u"createdAt").toString() < b.value(u"createdAt").toString();
    });
    WorkerTally tally(users);
    // The figures are walked with no cashier, so every user's sales count.
    shop.eachSaleFigures({ window.fromText(), window.toText(), std::nullopt, branchId },
        [&](const SaleFigures& sale) { tally.add(sale); });
    return tally.finish();
}

TaxReport LocalReports::taxReport(const QString& businessId, const ReportPeriod& period,
    const std::optional<QString>& branchId, bool taxEnabled, const QDateTime& now) const
{
    const TimeWindow window = windowOf(period, now);
    // Sales come through salesIn, for the period's window and the branch.
    return reports::taxReport(period.range, taxEnabled, salesIn(businessId, window, { std::nullopt, branchId }));
}

} // namespace vq::reports
