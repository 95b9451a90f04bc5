#pragma once

// The reports' arithmetic: which sales count, what was bargained off, what the stock is
// worth, the best sellers, the trend, the payment methods, the sales summary, the close
// of day and the tax report.
//
// It works on records as stored (the same JSON on the device and on the service) and
// never reads a database itself: the device and the service each gather the records of a
// window through their own indexes and hand them here, so their figures agree because
// they are the same code, not because two copies were kept in step.

#include "Decimal.h"
#include "ReportPeriod.h"
#include "SaleFigures.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vq::reports {

// A sale with its items.
struct SaleRecord {
    QJsonObject sale;
    QList<QJsonObject> items;
};

// Which sales a report reads. The branch limits every figure that has a branch: a
// branch's dashboard must not show the whole shop's takings.
struct SaleFilter {
    std::optional<QString> cashierId;
    std::optional<QString> branchId;
};

// Puts sales in the order both engines read them: by time, then id; each sale's items by
// id. Equal totals among the best sellers keep this order, so the device and the service
// list them alike whatever order their stores answered in.
void sortForReport(QList<SaleRecord>& sales);

// Reads a money or quantity field; anything that is not a number counts as 0.
Decimal amountOf(const QJsonValue& value);
// The same for a field kept beside a sale, read exactly as the record's own field.
Decimal amountOf(const FigureAmount& value);
bool isReturn(const QJsonObject& sale);
bool isVoided(const QJsonObject& sale);
bool matchesFilter(const QJsonObject& sale, const SaleFilter& filter);
// Not voided, inside the window, and through the filter.
bool isCounted(const QJsonObject& sale, const TimeWindow& window, const SaleFilter& filter);
// The shop day of a stored time, "YYYY-MM-DD".
QString shopDayOf(const QString& isoTime);

// Sum over lines with both an asking price and a price at sale of what was given off
// them; not rounded (the figures round it to two decimals where they show it).
Decimal bargainedAmount(const QList<QJsonObject>& items);
// `quantity` replaces the product's own stock (a branch's figure) when given.
Decimal stockValue(const QJsonObject& product, const std::optional<Decimal>& quantity = std::nullopt);

struct ItemFigure {
    QString productId;
    QString name;
    Decimal quantity;
    Decimal total;
};
// The name a line is listed under: the product's current name, else the stored one.
QString itemName(const QJsonObject& item, const QHash<QString, QString>& productNames);
QString itemName(const QString& productId, const QString& storedName, const QHash<QString, QString>& productNames);

// Lines grouped by product as they are added; each group keeps the stored name of its
// first line.
class ItemTally {
public:
    void add(const QString& productId, const QString& storedName, const Decimal& quantity, const Decimal& lineTotal);
    // Largest total first (equal totals in the order first seen), at most `limit`.
    QList<ItemFigure> top(const QHash<QString, QString>& productNames, int limit = 5) const;
    QList<QString> productIds() const;

private:
    struct Group {
        QString productId;
        QString storedName;
        Decimal quantity;
        Decimal total;
    };
    QList<Group> m_groups;
    QHash<QString, qsizetype> m_at;
};

// The lines grouped by product, largest total first, at most `limit`.
QList<ItemFigure> topItems(const QList<SaleRecord>& sales, const QHash<QString, QString>& productNames, int limit = 5);

struct TrendPoint {
    QString label;
    Decimal total;
};

// The takings of each day of a window, as sales are added; empty for today and for
// windows of more than 92 days.
class TrendTally {
public:
    TrendTally(const ReportPeriod& period, const TimeWindow& window);
    void add(const QString& createdAt, const Decimal& total);
    const QList<TrendPoint>& points() const { return m_points; }

private:
    QList<TrendPoint> m_points;
    QHash<QString, qsizetype> m_at;
    // Sales come in time order: most of them fall on the day of the one before.
    QString m_lastTime;
    qsizetype m_last = -1;
};

QList<TrendPoint> salesTrend(const ReportPeriod& period, const TimeWindow& window, const QList<SaleRecord>& sales);

// The four ways to pay; other stored values add to no method.
struct PaymentBreakdown {
    Decimal cash;
    Decimal momo;
    Decimal card;
    Decimal credit;

    void add(const QJsonObject& sale);
    void add(QStringView method, const Decimal& total);
    Decimal* find(QStringView method);
    bool isZero() const { return cash.isZero() && momo.isZero() && card.isZero() && credit.isZero(); }
    QJsonObject toJson(int decimals = -1) const;
    static PaymentBreakdown fromJson(const QJsonObject& json);
};

// The cashier a summary is limited to.
struct CashierRecord {
    QString id;
    QString name;
    QString role;
    std::optional<QString> roleName;
};
// "Owner" for the owner, else the user's role name when known.
CashierRecord cashierFromUser(const QJsonObject& user);

struct ReportSummary {
    Range range = Range::Today;
    std::optional<CashierRecord> cashier;
    Decimal totalRevenue;
    int transactionCount = 0;
    Decimal averageSale;
    Decimal stockValuation;
    QList<TrendPoint> salesTrend;
    QList<ItemFigure> topSellingItems;
    Decimal bargained; // two decimals
    PaymentBreakdown byPayment;

    QJsonObject toJson() const;
    static ReportSummary fromJson(const QJsonObject& json);
};

// The summary added up one counted sale at a time, in the order of sortForReport, so that
// a year of sales is never held at once. The service hands it the records it stores, the
// device the figures it keeps beside each sale; both go through the same sums.
class SummaryTally {
public:
    SummaryTally(const ReportPeriod& period, const TimeWindow& window);
    void add(const SaleRecord& sale);
    void add(const SaleFigures& sale);
    // The products whose current names the best sellers need.
    QList<QString> productIds() const { return m_items.productIds(); }
    // `stockValuation` is already limited to the branch read.
    ReportSummary finish(const Decimal& stockValuation, const QHash<QString, QString>& productNames,
        const std::optional<CashierRecord>& cashier) const;

private:
    void addSale(const QString& createdAt, const Decimal& total, QStringView paymentMethod, bool isReturn,
        const Decimal& bargained);

    ReportPeriod m_period;
    int m_count = 0;
    Decimal m_revenue;
    Decimal m_bargained;
    PaymentBreakdown m_byPayment;
    TrendTally m_trend;
    ItemTally m_items;
};

// `sales` are the counted sales; `stockValuation` is already limited to the branch read.
ReportSummary summarize(const ReportPeriod& period, const TimeWindow& window, const QList<SaleRecord>& sales,
    const Decimal& stockValuation, const QHash<QString, QString>& productNames,
    const std::optional<CashierRecord>& cashier);

// ---- Close of day ---------------------------------------------------------------------

struct CountAndTotal {
    int count = 0;
    Decimal total;
};

struct LowStockItem {
    QString productId;
    QString name;
    Decimal quantityInStock;
};

struct BranchTakings {
    QString branchId;
    QString name;
    Decimal netSales;
    int transactions = 0;
};

struct DaySummary {
    QString day;
    Decimal sales;
    int transactions = 0;
    Decimal averageSale;
    CountAndTotal returns;
    Decimal netSales;
    CountAndTotal voids;
    Decimal discounts;
    Decimal bargained;
    Decimal tax;
    PaymentBreakdown byPayment;
    int openShifts = 0;
    int lowStockCount = 0;
    QList<LowStockItem> lowStockItems;
    QList<ItemFigure> topProducts;
    QList<BranchTakings> branches;

    QJsonObject toJson() const;
    static DaySummary fromJson(const QJsonObject& json);
};

// A product with the quantity the day's low-stock list reads (the branch's when a branch
// is read and the shop keeps branch stock).
struct StockedProduct {
    QJsonObject product;
    std::optional<Decimal> quantity;
};

struct DayInput {
    QDate day;
    std::optional<QString> branchId;
    // Sales made on the day or voided on the day, with their items.
    QList<SaleRecord> candidates;
    QList<QJsonObject> shifts; // started on the day
    QList<StockedProduct> products;
    QList<QJsonObject> branches; // the business's branches when no branch is read
    QHash<QString, QString> productNames;
};

DaySummary daySummary(const DayInput& input);

// The close-of-day text sent on WhatsApp or copied.
struct CloseOfDayContext {
    QString businessName;
    bool severalBranches = false;
    QString branchName; // empty when all branches are read
};
QString closeOfDayMessage(const DaySummary& summary, const CloseOfDayContext& context);
// "1 sale", "2 sales".
QString plural(int count, const QString& word);

// ---- Workers --------------------------------------------------------------------------

struct WorkerRow {
    QString cashierId;
    QString name;
    QString role;
    int salesCount = 0;
    Decimal total;
    Decimal averageSale;
    Decimal bargained; // two decimals

    QJsonObject toJson() const;
};

// One row for every user of the business (those without sales at 0, in their order of
// creation), and one more for every further cashier found in the sales: sync brings no
// users to a device, so a cashier missing from it still has their takings counted, named
// "Unknown worker". Largest total first; equal totals keep that order.
//
// Added up one counted sale at a time in the order of sortForReport: the service hands it
// records, the device the figures it keeps beside each sale.
class WorkerTally {
public:
    // `users`: the business's people in their order of creation.
    explicit WorkerTally(const QList<QJsonObject>& users);
    void add(const SaleRecord& sale);
    void add(const SaleFigures& sale);
    QList<WorkerRow> finish() const;

private:
    void addSale(const QString& cashierId, const Decimal& total, bool isReturn, const Decimal& bargained);

    QList<WorkerRow> m_rows; // `bargained` unrounded until finish
    QHash<QString, qsizetype> m_at;
};

QList<WorkerRow> workerRows(const QList<SaleRecord>& counted, const QList<QJsonObject>& users);

// ---- Tax ------------------------------------------------------------------------------

struct TaxFigures {
    int salesCount = 0;
    Decimal taxableSales;
    Decimal exemptSales;
    Decimal untaxedSales;
    Decimal base;
    Decimal taxTotal;
    QHash<QString, Decimal> byTax;

    void add(const TaxFigures& other);
    QJsonObject toJson(const QStringList& taxNames) const;
    static TaxFigures fromJson(const QJsonObject& json);
};

struct TaxDay {
    QString date;
    TaxFigures figures;
};

struct TaxReport {
    Range range = Range::Month;
    bool taxEnabled = false;
    QStringList taxNames;
    TaxFigures totals;
    QList<TaxDay> days; // newest first

    QJsonObject toJson() const;
    static TaxReport fromJson(const QJsonObject& json);
};

// The part of a sale's total that went on exempt items, after any whole-sale discount.
Decimal exemptPart(const SaleRecord& sale);

// The tax report added up one sale at a time: inside the window, not voided, through the
// branch, returns included, newest first (equal times by id), so that the tax names come
// in the order a person meets them. Every figure comes from what each sale stored when it
// was rung up, never today's settings.
class TaxTally {
public:
    TaxTally(Range range, bool taxEnabled);
    void add(const SaleRecord& sale);
    TaxReport finish() const;

private:
    void addSale(const QString& createdAt, const Decimal& base, const Decimal& tax, const Decimal& total,
        const Decimal& exempt, bool isReturn, const QJsonArray& taxes);

    TaxReport m_report; // range, switch and names; days and totals at finish
    QList<TaxDay> m_days;
    QHash<QString, qsizetype> m_at;
};

// The same from whole records in any order.
TaxReport taxReport(Range range, bool taxEnabled, QList<SaleRecord> sales);
// The rows of the CSV download.
QList<QStringList> taxReportRows(const TaxReport& report, const QString& periodLabel);
// "tax-report-this-month.csv".
QString taxReportFileName(const QString& periodLabel);

} // namespace vq::reports
