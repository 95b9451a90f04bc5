/*
 * Builds the service's sales reports from the database and supplies the schema migrations those
 * reports rely on. The migrations give sales and sale_items generated figure columns, computed by
 * the store from each JSON record, and on PostgreSQL they also add covering indexes over those
 * columns. summary() streams the columns through eachSaleFigures, one SaleFigures per counted
 * sale, into a SummaryTally, then adds product names, the cashier and the stock value.
 * daySummary() and taxReport() instead parse whole records, join their items with attach(), and
 * hand them to the report functions in vq::reports. Each report runs its queries inside one read
 * transaction, so they all see the same data.
 */
#include "ServiceReports.h"

#include "Access.h"
#include "service/Accounts.h"
#include "storage/Schema.h"

#include <QJsonDocument>
#include <QSet>

#include <iterator>

namespace vq::cloud {

namespace sql {

    namespace {

        // What the reports read of each sale and item, kept as columns the store computes
        // from the stored record itself, so that every writer of a sale fills them without
        // knowing of them and the figures cannot drift from the record. A text field stays
        // a text; a money or quantity field is written with its kind in front ("t12.50" for
        // a text, "n12.5" for a number) so that it reads exactly as the record's field does.
        struct FigureColumn {
            // The name of the generated column added to the table.
            const char* name;
            // The key that is read from the stored JSON record.
            const char* field;
            // Text and Amount become TEXT columns, while IsVoided and IsReturn become 0/1 INTEGER
            // flags.
            enum Kind { Text, Amount, IsVoided, IsReturn } kind;
        };

        // Builds the SQL expression of one generated column for the dialect. A field that is
        // missing or of another JSON type yields '' for Text, NULL for Amount and 0 for the flags.
        // Example: a total stored as the number 12.5 gives "n12.5", and one stored as the string
        // "12.50" gives "t12.50".
        QString figureExpression(Dialect dialect, const FigureColumn& column)
        {
            const QString f = QString::fromLatin1(column.field);
            if (dialect == Dialect::Postgres) {
                // PostgreSQL refuses to read a JSON text holding an escaped NUL, which the
                // service stores without complaint: it reads as U+FFFD here instead, so
                // such a sale is still written and counted.
                const QString record = QStringLiteral("replace(record, '\\u0000', '\\ufffd')::jsonb");
                // -> keeps the JSON value so its type can be tested, and ->> gives its text form,
                // which for a string comes without the quotes.
                const QString value = QStringLiteral("(%1 -> '%2')").arg(record, f);
                const QString text = QStringLiteral("(%1 ->> '%2')").arg(record, f);
                switch (column.kind) {
                case FigureColumn::Text:
                    return QStringLiteral("COALESCE(CASE WHEN jsonb_typeof(%1) = 'string' THEN %2 END, '')").arg(value, text);
                case FigureColumn::Amount:
                    return QStringLiteral("CASE jsonb_typeof(%1) WHEN 'string' THEN 't' || %2 WHEN 'number' THEN 'n' || %2 END")
                        .arg(value, text);
                case FigureColumn::IsVoided:
                    return QStringLiteral("CASE WHEN jsonb_typeof(%1) = 'string' AND %2 = 'voided' THEN 1 ELSE 0 END")
                        .arg(value, text);
                case FigureColumn::IsReturn:
                    return QStringLiteral("CASE WHEN jsonb_typeof(%1) = 'string' AND %2 <> '' THEN 1 ELSE 0 END")
                        .arg(value, text);
                }
            }
            // In SQLite, json_type reports 'text', 'integer' or 'real', and the key is quoted
            // inside the path so that it is taken as a single name.
            const QString type = QStringLiteral("json_type(record, '$.\"%1\"')").arg(f);
            const QString text = QStringLiteral("json_extract(record, '$.\"%1\"')").arg(f);
            switch (column.kind) {
            case FigureColumn::Text:
                return QStringLiteral("CASE WHEN %1 = 'text' THEN %2 ELSE '' END").arg(type, text);
            case FigureColumn::Amount:
                // An integer 12 gives "n12" and a text "12.50" gives "t12.50". A JSON null, array
                // or object matches no branch and leaves the column NULL.
                return QStringLiteral("CASE %1 WHEN 'text' THEN 't' || %2 WHEN 'integer' THEN 'n' || %2 "
                                      "WHEN 'real' THEN 'n' || %2 END")
                    .arg(type, text);
            case FigureColumn::IsVoided:
                return QStringLiteral("CASE WHEN %1 = 'text' AND %2 = 'voided' THEN 1 ELSE 0 END").arg(type, text);
            case FigureColumn::IsReturn:
                return QStringLiteral("CASE WHEN %1 = 'text' AND %2 <> '' THEN 1 ELSE 0 END").arg(type, text);
            }
            return {};
        }

        // status turns into a flag that is 1 only for the text 'voided', and returnOfId into a
        // flag that is 1 for any non-empty text.
        const FigureColumn kSaleFigures[] = {
            { "fig_created", "createdAt", FigureColumn::Text },
            { "fig_cashier", "cashierId", FigureColumn::Text },
            { "fig_branch", "branchId", FigureColumn::Text },
            { "fig_method", "paymentMethod", FigureColumn::Text },
            { "fig_voided", "status", FigureColumn::IsVoided },
            { "fig_return", "returnOfId", FigureColumn::IsReturn },
            { "fig_total", "total", FigureColumn::Amount },
        };
        const FigureColumn kItemFigures[] = {
            { "fig_product", "productId", FigureColumn::Text },
            { "fig_name", "productName", FigureColumn::Text },
            { "fig_quantity", "quantity", FigureColumn::Amount },
            { "fig_line_total", "lineTotal", FigureColumn::Amount },
            { "fig_sold", "unitPriceAtSale", FigureColumn::Amount },
            { "fig_asking", "askingPrice", FigureColumn::Amount },
        };

        // Adds each listed figure as a generated column of table, with the column type taken from
        // its kind.
        void addFigureColumns(Connection& c, const QString& table, const FigureColumn* columns, size_t count)
        {
            // PostgreSQL stores them, computed once per write; SQLite can only add columns
            // it computes on reading, which its JSON functions do quickly enough.
            const bool postgres = c.dialect() == Dialect::Postgres;
            QStringList added;
            for (size_t i = 0; i < count; ++i) {
                const QString type = columns[i].kind == FigureColumn::Text || columns[i].kind == FigureColumn::Amount
                    ? QStringLiteral("TEXT")
                    : QStringLiteral("INTEGER");
                added << QStringLiteral("ADD COLUMN %1 %2 GENERATED ALWAYS AS (%3) %4")
                             .arg(QString::fromLatin1(columns[i].name), type, figureExpression(c.dialect(), columns[i]),
                                 postgres ? QStringLiteral("STORED") : QStringLiteral("VIRTUAL"));
            }
            // PostgreSQL accepts all the ADD COLUMN clauses in one ALTER TABLE. SQLite's ALTER
            // TABLE adds a single column per statement, so each one runs on its own.
            if (postgres) {
                c.execScript(QStringLiteral("ALTER TABLE %1 %2;").arg(table, added.join(QStringLiteral(", "))));
            } else {
                for (const QString& column : added)
                    c.execScript(QStringLiteral("ALTER TABLE %1 %2;").arg(table, column));
            }
        }

    } // namespace

    // Migrations are named and listed in the order they must run. The third one indexes columns
    // that only the second one creates.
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
            { QStringLiteral("reports-002-sale-figure-columns"),
                [](Connection& c) {
                    // A month over a million sales reads these short columns instead of parsing
                    // every record.
                    addFigureColumns(c, QStringLiteral("sales"), kSaleFigures, std::size(kSaleFigures));
                    addFigureColumns(c, QStringLiteral("sale_items"), kItemFigures, std::size(kItemFigures));
                } },
            { QStringLiteral("reports-003-figure-indexes"),
                [](Connection& c) {
                    // On PostgreSQL a month's figures come from these two indexes alone, in the
                    // order the reports add them up: no sale or item row is read, and nothing is
                    // sorted. SQLite computes its figure columns on reading and keeps its plan.
                    if (c.dialect() != Dialect::Postgres)
                        return;
                    // The COLLATE "C" here has to match the one used in the range test and ORDER
                    // BY of eachSaleFigures, otherwise the planner can no longer use this index
                    // for that query.
                    c.execScript(QStringLiteral(
                        "CREATE INDEX sales_business_figures ON sales (business_id, fig_created COLLATE \"C\", "
                        "id COLLATE \"C\") INCLUDE (fig_voided, fig_cashier, fig_branch, fig_method, fig_return, "
                        "fig_total);"
                        "CREATE INDEX sale_items_sale_figures ON sale_items (sale_id, id COLLATE \"C\") INCLUDE "
                        "(fig_product, fig_name, fig_quantity, fig_line_total, fig_sold, fig_asking);"));
                } },
        };
    }

} // namespace sql

namespace reporting {

    namespace {

        // Text that is not a JSON object gives an empty object, so a damaged record reads as empty
        // fields instead of stopping the report.
        QJsonObject parse(const QString& text)
        {
            return QJsonDocument::fromJson(text.toUtf8()).object();
        }

        // Joins items to the sales they belong to; items of sales left out are dropped.
        QList<SaleRecord> attach(const QList<QJsonObject>& sales, const sql::Result& itemRows)
        {
            QList<SaleRecord> out;
            out.reserve(sales.size());
            // Maps each sale id to its index in out, so each item row finds its sale with a single
            // hash lookup. When ids repeat, the later sale receives the items.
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
            // Sorting waits until every item is attached, because the indexes stored in at point
            // into out as it was built.
            vq::reports::sortForReport(out);
            return out;
        }

        // Maps product id to name. A later product with the same id replaces an earlier one.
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

        // Quantities are stored as text and converted through amountOf, keyed by product id.
        QHash<QString, Decimal> branchQuantities(sql::Connection& c, const QString& businessId, const QString& branchId)
        {
            QHash<QString, Decimal> out;
            for (const sql::Row& row : c.exec(
                     QStringLiteral("SELECT product_id, quantity FROM branch_stock WHERE business_id = ? AND branch_id = ?"),
                     { businessId, branchId }))
                out.insert(row.text(u"product_id"), vq::reports::amountOf(row.text(u"quantity")));
            return out;
        }

        // Gives nullopt for an unknown user or for a user of another business, so a report names
        // only a cashier of the business it was asked for. roleName is added only when accessFor
        // returns access for the user.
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

        // Decodes a figure column: "t12.50" gives Text "12.50" and "n12.5" gives Number 12.5.
        // NULL, an empty value, any other prefix or a number that cannot be read leave it Absent.
        // The kind is reset first because out is reused from one row to the next.
        void readAmount(const std::optional<QString>& stored, FigureAmount& out)
        {
            out.kind = FigureAmount::Kind::Absent;
            if (!stored || stored->isEmpty())
                return;
            if (stored->front() == u't') {
                out.kind = FigureAmount::Kind::Text;
                out.text = QStringView(*stored).mid(1).toUtf8().toStdString();
            } else if (stored->front() == u'n') {
                bool ok = false;
                const double number = QStringView(*stored).mid(1).toDouble(&ok);
                if (ok) {
                    out.kind = FigureAmount::Kind::Number;
                    out.number = number;
                }
            }
        }

    } // namespace

    // Calls visit once for each counted, non-voided sale in the window, in order of creation time
    // and then id, with that sale's items in id order. The query returns one row per item, or one
    // row with NULL item columns for a sale without items. The ORDER BY keeps all of a sale's rows
    // together, and the loop gathers them until the id changes. Sales left out by the filters are
    // never read.
    void eachSaleFigures(sql::Connection& c, const QString& businessId, const TimeWindow& window,
        const SaleFilter& filter, const std::function<void(const SaleFigures&)>& visit)
    {
        // Byte order, as the device and sortForReport put them: equal totals among the best
        // sellers then keep the same order on both.
        const bool postgres = c.dialect() == sql::Dialect::Postgres;
        // Each sale's items through the sale index: PostgreSQL would otherwise read every
        // item of the shop into a hash for a month's few (OFFSET 0 keeps it from folding
        // the look-up into a join). A report reads many short rows, which compiling the
        // query would only slow down.
        if (postgres)
            c.exec(QStringLiteral("SET LOCAL jit = off"));
        const QString itemColumns = QStringLiteral(
            "x.id, x.fig_product, x.fig_name, x.fig_quantity, x.fig_line_total, x.fig_sold, x.fig_asking");
        const QString items = postgres
            ? QStringLiteral("LEFT JOIN LATERAL (SELECT %1 FROM sale_items x WHERE x.sale_id = s.id OFFSET 0) i ON true")
                  .arg(itemColumns)
            : QStringLiteral("LEFT JOIN sale_items i ON i.sale_id = s.id");
        // PostgreSQL reads the window from the figure index in its own order (the record's
        // time, as the device keeps it); SQLite from its index of the stored time.
        const QString range = postgres
            ? QStringLiteral("s.fig_created COLLATE \"C\" >= ? AND s.fig_created COLLATE \"C\" <= ?")
            : QStringLiteral("s.created_at >= ? AND s.created_at <= ?");
        QString sql = QStringLiteral(
            "SELECT s.id, s.fig_created, s.fig_cashier, s.fig_method, s.fig_return, s.fig_total, i.id AS item_id, "
            "i.fig_product, i.fig_name, i.fig_quantity, i.fig_line_total, i.fig_sold, i.fig_asking FROM sales s %1 "
            "WHERE s.business_id = ? AND %2 AND s.fig_voided = 0")
                          .arg(items, range);
        // The parameters follow the placeholders in order: business, window start, window end, and
        // then each filter that is set.
        sql::Params params { businessId, window.fromText(), window.toText() };
        if (filter.cashierId) {
            sql += QStringLiteral(" AND s.fig_cashier = ?");
            params.push_back(*filter.cashierId);
        }
        if (filter.branchId) {
            sql += QStringLiteral(" AND s.fig_branch = ?");
            params.push_back(*filter.branchId);
        }
        const QString bytes = postgres ? QStringLiteral(" COLLATE \"C\"") : QString();
        sql += QStringLiteral(" ORDER BY s.fig_created%1, s.id%1, i.id%1").arg(bytes);

        // A single SaleFigures is reused for every sale, so its items vector only grows and its
        // allocations carry over. Only the first itemCount entries belong to the current sale.
        SaleFigures sale;
        QString openId;
        bool open = false;
        bool counted = false;
        for (const sql::Row& row : c.exec(sql, params)) {
            const QString id = row.text(u"id");
            // A new id starts a new sale. The previous sale is emitted first if it was counted,
            // and the sale's fields are read from this row only, since later rows repeat them.
            if (!open || id != openId) {
                if (open && counted)
                    visit(sale);
                open = true;
                openId = id;
                const QString createdAt = row.text(u"fig_created");
                // The SQL range only narrows the rows by comparing text. This check on the
                // record's own time decides whether the sale is reported.
                counted = window.contains(createdAt);
                sale.id = id.toStdString();
                sale.createdAt = createdAt.toStdString();
                sale.cashierId = row.text(u"fig_cashier").toStdString();
                sale.paymentMethod = row.text(u"fig_method").toStdString();
                sale.isReturn = row.integer(u"fig_return") != 0;
                readAmount(row.optText(u"fig_total"), sale.total);
                sale.itemCount = 0;
            }
            // A sale without items arrives through the LEFT JOIN as one row with NULL item
            // columns. It is still kept, with itemCount 0.
            if (row.isNull(u"item_id"))
                continue;
            if (sale.items.size() <= sale.itemCount)
                sale.items.emplace_back();
            SaleItemFigures& item = sale.items[sale.itemCount++];
            item.id = row.text(u"item_id").toStdString();
            item.productId = row.text(u"fig_product").toStdString();
            item.productName = row.text(u"fig_name").toStdString();
            readAmount(row.optText(u"fig_quantity"), item.quantity);
            readAmount(row.optText(u"fig_line_total"), item.lineTotal);
            readAmount(row.optText(u"fig_sold"), item.unitPriceAtSale);
            readAmount(row.optText(u"fig_asking"), item.askingPrice);
        }
        // No following row closes the last sale, so it is emitted here.
        if (open && counted)
            visit(sale);
    }

    // Loads whole records of the non-voided sales in the window and keeps those that isCounted
    // accepts. Items come from a second query with the same WHERE clause, and attach() drops the
    // items of any sale that isCounted rejected.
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

    // With a branch, each product is valued at that branch's quantity, and a product the branch
    // has no row for counts as 0. Without a branch, stockValue is given the product alone.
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
        // The tally, the names, the cashier and the stock value are all read inside this one
        // transaction, so they agree with each other.
        const TimeWindow window = vq::reports::windowOf(query.period, now);
        sql::Transaction tx(c, sql::TxMode::Read);
        vq::reports::SummaryTally tally(query.period, window);
        eachSaleFigures(c, query.businessId, window, { query.cashierId, query.branchId },
            [&](const SaleFigures& sale) { tally.add(sale); });
        // Names are looked up only for products that appear in the tally, and the products query
        // is skipped entirely when nothing was sold.
        QSet<QString> sold;
        for (const QString& id : tally.productIds())
            sold.insert(id);
        QHash<QString, QString> names;
        if (!sold.isEmpty()) {
            for (const sql::Row& row :
                c.exec(QStringLiteral("SELECT id, name FROM products WHERE business_id = ?"), { query.businessId })) {
                const QString id = row.text(u"id");
                if (sold.contains(id))
                    names.insert(id, row.text(u"name"));
            }
        }
        const auto cashier
            = query.cashierId ? cashierRecord(c, query.businessId, *query.cashierId) : std::nullopt;
        ReportSummary out = tally.finish(stockValuation(c, query.businessId, query.branchId), names, cashier);
        tx.commit();
        return out;
    }

    // Gathers the close of day for one day. The candidates are every sale made in the window,
    // voided or not, plus sales made earlier but voided within the window, which are added without
    // their items. A shift counts when its login time falls in the window.
    DaySummary daySummary(
        sql::Connection& c, const QString& businessId, QDate day, const std::optional<QString>& branchId)
    {
        const TimeWindow window = vq::reports::dayWindow(day);
        sql::Transaction tx(c, sql::TxMode::Read);
        vq::reports::DayInput input;
        input.day = day;
        input.branchId = branchId;

        const QString made = QStringLiteral("s.business_id = ? AND s.created_at >= ? AND s.created_at <= ?");
        // The condition created_at < window start keeps these apart from the sales made in the
        // window, so no voided sale is listed twice. voidedAt is then tested in code.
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
        // Branch stock is used only when a branch was asked for and the business has at least one
        // branch_stock row. In that case products without a row for the branch are left out;
        // otherwise every product is passed with no quantity.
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
        // The summary is computed after the commit, since it needs no further reads from the
        // database.
        return vq::reports::daySummary(input);
    }

    TaxReport taxReport(sql::Connection& c, const QString& businessId, const ReportPeriod& period,
        const std::optional<QString>& branchId, bool taxEnabled, const QDateTime& now)
    {
        const TimeWindow window = vq::reports::windowOf(period, now);
        sql::Transaction tx(c, sql::TxMode::Read);
        // Passes the branch as the filter with no cashier. All records are loaded before the
        // commit, and the report is then computed from them alone.
        QList<SaleRecord> sales = salesIn(c, businessId, window, { std::nullopt, branchId });
        tx.commit();
        return vq::reports::taxReport(period.range, taxEnabled, std::move(sales));
    }

} // namespace reporting
} // namespace vq::cloud
