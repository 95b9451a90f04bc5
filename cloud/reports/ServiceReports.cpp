#include "ServiceReports.h"

#include "Access.h"
#include "service/Accounts.h"
#include "storage/Schema.h"

#include <QJsonDocument>
#include <QSet>

namespace vq::cloud {

namespace sql {

    std::vector<Migration> reportMigrations()
    {
        return {
            { QStringLiteral("reports-001-voided-sales-lookup"),
                [](Connection& c) {
                    // The close of day counts a void on the day it happened, whatever day the sale
                    // was made: voided sales are few, so a partial index finds them at once.
                    c.execScript(QStringLiteral(
                        "CREATE INDEX sales_business_voided ON sales (business_id) WHERE status = 'voided';"));
                } },
        };
    }

} // namespace sql

namespace reporting {

    namespace {

        QJsonObject parse(const QString& text)
        {
            return QJsonDocument::fromJson(text.toUtf8()).object();
        }

        // Joins items to the sales they belong to; items of sales left out are dropped.
        QList<SaleRecord> attach(const QList<QJsonObject>& sales, const sql::Result& itemRows)
        {
            QList<SaleRecord> out;
            out.reserve(sales.size());
            QHash<QString, qsizetype> at;
            for (const QJsonObject& sale : sales) {
                at.insert(sale.value(u"id").toString(), out.size());
                out.append({ sale, {} });
            }
            for (const sql::Row& row : itemRows) {
                const auto found = at.constFind(row.text(u"sale_id"));
                if (found != at.cend())
                    out[*found].items.append(parse(row.text(u"record")));
            }
            vq::reports::sortForReport(out);
            return out;
        }

        QHash<QString, QString> productNames(const QList<QJsonObject>& products)
        {
            QHash<QString, QString> names;
            for (const QJsonObject& product : products)
                names.insert(product.value(u"id").toString(), product.value(u"name").toString());
            return names;
        }

        QList<QJsonObject> allProducts(sql::Connection& c, const QString& businessId)
        {
            QList<QJsonObject> out;
            for (const sql::Row& row :
                c.exec(QStringLiteral("SELECT record FROM products WHERE business_id = ?"), { businessId }))
                out.append(parse(row.text(u"record")));
            return out;
        }

        QHash<QString, Decimal> branchQuantities(sql::Connection& c, const QString& businessId, const QString& branchId)
        {
            QHash<QString, Decimal> out;
            for (const sql::Row& row : c.exec(
                     QStringLiteral("SELECT product_id, quantity FROM branch_stock WHERE business_id = ? AND branch_id = ?"),
                     { businessId, branchId }))
                out.insert(row.text(u"product_id"), vq::reports::amountOf(row.text(u"quantity")));
            return out;
        }

        std::optional<vq::reports::CashierRecord> cashierRecord(
            sql::Connection& c, const QString& businessId, const QString& cashierId)
        {
            const auto user = accounts::findUser(c, cashierId);
            if (!user || user->businessId != businessId)
                return std::nullopt;
            QJsonObject record { { "id", user->id }, { "name", user->name }, { "role", user->role } };
            if (const auto access = accounts::accessFor(c, *user))
                record.insert("roleName", access->roleName);
            return vq::reports::cashierFromUser(record);
        }

    } // namespace

    QList<SaleRecord> salesIn(
        sql::Connection& c, const QString& businessId, const TimeWindow& window, const SaleFilter& filter)
    {
        QString where = QStringLiteral(
            "s.business_id = ? AND s.created_at >= ? AND s.created_at <= ? AND s.status <> 'voided'");
        sql::Params params { businessId, window.fromText(), window.toText() };
        if (filter.cashierId) {
            where += QStringLiteral(" AND s.cashier_id = ?");
            params.push_back(*filter.cashierId);
        }
        QList<QJsonObject> sales;
        for (const sql::Row& row : c.exec(QStringLiteral("SELECT s.record FROM sales s WHERE ") + where, params)) {
            QJsonObject sale = parse(row.text(u"record"));
            if (vq::reports::isCounted(sale, window, filter))
                sales.append(std::move(sale));
        }
        const sql::Result items = c.exec(
            QStringLiteral("SELECT i.sale_id, i.record FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE ")
                + where,
            params);
        return attach(sales, items);
    }

    Decimal stockValuation(sql::Connection& c, const QString& businessId, const std::optional<QString>& branchId)
    {
        const QHash<QString, Decimal> quantities
            = branchId ? branchQuantities(c, businessId, *branchId) : QHash<QString, Decimal>();
        Decimal total;
        for (const QJsonObject& product : allProducts(c, businessId)) {
            if (branchId)
                total += vq::reports::stockValue(
                    product, quantities.value(product.value(u"id").toString(), Decimal(0)));
            else
                total += vq::reports::stockValue(product);
        }
        return total;
    }

    ReportSummary summary(sql::Connection& c, const SummaryQuery& query, const QDateTime& now)
    {
        const TimeWindow window = vq::reports::windowOf(query.period, now);
        sql::Transaction tx(c, sql::TxMode::Read);
        const QList<SaleRecord> sales = salesIn(c, query.businessId, window, { query.cashierId, query.branchId });
        QSet<QString> sold;
        for (const SaleRecord& sale : sales)
            for (const QJsonObject& item : sale.items)
                sold.insert(item.value(u"productId").toString());
        QHash<QString, QString> names;
        for (const QString& id : sold) {
            const auto rows = c.exec(QStringLiteral("SELECT name FROM products WHERE id = ? AND business_id = ?"),
                { id, query.businessId });
            if (!rows.empty())
                names.insert(id, rows.first().text(u"name"));
        }
        const auto cashier
            = query.cashierId ? cashierRecord(c, query.businessId, *query.cashierId) : std::nullopt;
        ReportSummary out = vq::reports::summarize(
            query.period, window, sales, stockValuation(c, query.businessId, query.branchId), names, cashier);
        tx.commit();
        return out;
    }

    DaySummary daySummary(
        sql::Connection& c, const QString& businessId, QDate day, const std::optional<QString>& branchId)
    {
        const TimeWindow window = vq::reports::dayWindow(day);
        sql::Transaction tx(c, sql::TxMode::Read);
        vq::reports::DayInput input;
        input.day = day;
        input.branchId = branchId;

        const QString made = QStringLiteral("s.business_id = ? AND s.created_at >= ? AND s.created_at <= ?");
        const QString voided = QStringLiteral("s.business_id = ? AND s.status = 'voided' AND s.created_at < ?");
        QList<QJsonObject> candidates;
        for (const sql::Row& row : c.exec(QStringLiteral("SELECT s.record FROM sales s WHERE ") + made,
                 { businessId, window.fromText(), window.toText() }))
            candidates.append(parse(row.text(u"record")));
        QList<QJsonObject> voidedEarlier;
        for (const sql::Row& row :
            c.exec(QStringLiteral("SELECT s.record FROM sales s WHERE ") + voided, { businessId, window.fromText() })) {
            QJsonObject sale = parse(row.text(u"record"));
            if (window.contains(sale.value(u"voidedAt").toString()))
                voidedEarlier.append(std::move(sale));
        }
        QList<SaleRecord> records = attach(candidates,
            c.exec(QStringLiteral("SELECT i.sale_id, i.record FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE ")
                    + made,
                { businessId, window.fromText(), window.toText() }));
        for (const QJsonObject& sale : voidedEarlier)
            records.append({ sale, {} }); // a void counts its total only
        input.candidates = records;

        for (const sql::Row& row :
            c.exec(QStringLiteral("SELECT record FROM shifts WHERE business_id = ?"), { businessId })) {
            const QJsonObject shift = parse(row.text(u"record"));
            if (window.contains(shift.value(u"loginAt").toString()))
                input.shifts.append(shift);
        }

        const QList<QJsonObject> products = allProducts(c, businessId);
        input.productNames = productNames(products);
        const bool useBranchStock = branchId
            && !c.exec(QStringLiteral("SELECT 1 AS present FROM branch_stock WHERE business_id = ? LIMIT 1"),
                     { businessId })
                    .empty();
        const QHash<QString, Decimal> quantities
            = useBranchStock ? branchQuantities(c, businessId, *branchId) : QHash<QString, Decimal>();
        for (const QJsonObject& product : products) {
            if (!useBranchStock) {
                input.products.append({ product, std::nullopt });
                continue;
            }
            const auto found = quantities.constFind(product.value(u"id").toString());
            if (found != quantities.cend())
                input.products.append({ product, *found });
        }
        tx.commit();
        return vq::reports::daySummary(input);
    }

    TaxReport taxReport(sql::Connection& c, const QString& businessId, const ReportPeriod& period,
        const std::optional<QString>& branchId, bool taxEnabled, const QDateTime& now)
    {
        const TimeWindow window = vq::reports::windowOf(period, now);
        sql::Transaction tx(c, sql::TxMode::Read);
        QList<SaleRecord> sales = salesIn(c, businessId, window, { std::nullopt, branchId });
        tx.commit();
        return vq::reports::taxReport(period.range, taxEnabled, std::move(sales));
    }

} // namespace reporting
} // namespace vq::cloud
