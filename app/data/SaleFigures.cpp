// The figure tables beside `sales` and `saleItems` (see SaleFigures.h).
//
// `saleFigures` is keyed by business, time and id, so the sales of a period are one
// contiguous stretch of short rows in the order the reports add them up; `saleItemFigures`
// is keyed by sale and id, so a sale's lines sit together. Triggers copy each field with
// the kind the record gave it: a text stays a text, a number a number, anything else is
// left out. Reading the record itself would give the same answer, only slower.

#include "DatabaseImpl.h"

#include "SaleFigures.h"

namespace vq {

namespace {

    // A field of the record `row` ("new", "old" or a table) as a text, else ''.
    QByteArray textOf(const QByteArray& row, const QByteArray& field)
    {
        // The field name is wrapped in double quotes inside the JSON path, so textOf("new",
        // "branchId") tests '$."branchId"'. A number, null, list or object at that path gives ''
        // rather than NULL, which keeps the NOT NULL figure columns filled.
        const QByteArray path = "'$.\"" + field + "\"'";
        return "CASE WHEN json_type(" + row + ".\"doc\", " + path + ") = 'text' THEN json_extract(" + row + ".\"doc\", "
            + path + ") ELSE '' END";
    }

    // An index column (filled from the record as a text or a number) as a text, else ''.
    QByteArray columnText(const QByteArray& row, const QByteArray& column)
    {
        // The column is read straight off the row rather than from the JSON record. If the column
        // holds a number, for example a createdAt of 1700, it reads as '' here.
        return "CASE WHEN typeof(" + row + ".\"" + column + "\") = 'text' THEN " + row + ".\"" + column
            + "\" ELSE '' END";
    }

    // A money or quantity field as a text or a number; NULL for anything else.
    QByteArray amountOf(const QByteArray& row, const QByteArray& field)
    {
        const QByteArray path = "'$.\"" + field + "\"'";
        // json_type gives NULL for a missing field and 'null', 'true', 'false', 'object' or
        // 'array' for the other non-scalar kinds. With no ELSE, all of these yield NULL, which
        // readAmount turns into Absent. A text amount such as "12.50" stays a text.
        return "CASE WHEN json_type(" + row + ".\"doc\", " + path
            + ") IN ('text', 'integer', 'real') THEN json_extract(" + row + ".\"doc\", " + path + ") END";
    }

    QByteArray saleValues(const QByteArray& row)
    {
        const QByteArray path = "'$.\"status\"'";
        // The values must follow kSaleColumns column by column. voided is 1 only when status is
        // the text 'voided'; a missing status makes the test NULL, and coalesce turns that into 0.
        // isReturn is 1 only for a non-empty text returnOfId.
        return columnText(row, "businessId") + ", " + columnText(row, "createdAt") + ", " + row + ".\"id\", "
            + "coalesce(json_type(" + row + ".\"doc\", " + path + ") = 'text' AND json_extract(" + row + ".\"doc\", "
            + path + ") = 'voided', 0), " + "(" + columnText(row, "returnOfId") + ") <> '', "
            + columnText(row, "cashierId") + ", " + textOf(row, "branchId") + ", " + textOf(row, "paymentMethod") + ", "
            + amountOf(row, "total") + ", " + amountOf(row, "taxBase") + ", " + amountOf(row, "taxTotal");
    }

    QByteArray saleKey(const QByteArray& row)
    {
        // This matches the figure row that the old record produced. It uses the same columnText
        // expressions as saleValues, so a row stored under '' for a non-text businessId or
        // createdAt is still found.
        return "\"businessId\" = " + columnText(row, "businessId")
            + " AND \"createdAt\" = " + columnText(row, "createdAt") + " AND \"id\" = " + row + ".\"id\"";
    }

    QByteArray itemValues(const QByteArray& row)
    {
        // The values follow kItemColumns in order. taxExempt is 1 only for a JSON true; false, a
        // missing field or the text "true" all give 0.
        return columnText(row, "saleId") + ", " + row + ".\"id\", " + columnText(row, "productId") + ", "
            + columnText(row, "productName") + ", " + amountOf(row, "quantity") + ", " + amountOf(row, "lineTotal")
            + ", " + amountOf(row, "unitPriceAtSale") + ", " + amountOf(row, "askingPrice") + ", "
            + "coalesce(json_type(" + row + ".\"doc\", '$.\"taxExempt\"') = 'true', 0)";
    }

    QByteArray itemKey(const QByteArray& row)
    {
        // This is keyed like saleKey. A saleId that is not a text matches the row stored under ''.
        return "\"saleId\" = " + columnText(row, "saleId") + " AND \"id\" = " + row + ".\"id\"";
    }

    // The insert triggers, update triggers and backfill statements all share this list, so it must
    // stay in step with the order of saleValues and itemValues.
    const QByteArray kSaleColumns = "(\"businessId\", \"createdAt\", \"id\", \"voided\", \"isReturn\", \"cashierId\", "
                                    "\"branchId\", \"paymentMethod\", \"total\", \"taxBase\", \"taxTotal\")";
    const QByteArray kItemColumns = "(\"saleId\", \"id\", \"productId\", \"productName\", \"quantity\", \"lineTotal\", "
                                    "\"unitPriceAtSale\", \"askingPrice\", \"taxExempt\")";

    QList<QByteArray> createStatements()
    {
        // The statements run in order: tables, then triggers, then the two backfills that copy
        // rows already in sales and saleItems. INSERT OR REPLACE lets an insert overwrite a figure
        // row that already has the same key instead of failing. An update first deletes the old
        // key because a changed businessId, createdAt or saleId moves the row; without that delete
        // the stale row would stay.
        return {
            "CREATE TABLE \"saleFigures\" (\"businessId\" NOT NULL, \"createdAt\" NOT NULL, \"id\" NOT NULL, "
            "\"voided\" NOT NULL, \"isReturn\" NOT NULL, \"cashierId\" NOT NULL, \"branchId\" NOT NULL, "
            "\"paymentMethod\" NOT NULL, \"total\", \"taxBase\", \"taxTotal\", "
            "PRIMARY KEY (\"businessId\", \"createdAt\", \"id\")) WITHOUT ROWID",
            "CREATE TABLE \"saleItemFigures\" (\"saleId\" NOT NULL, \"id\" NOT NULL, \"productId\" NOT NULL, "
            "\"productName\" NOT NULL, \"quantity\", \"lineTotal\", \"unitPriceAtSale\", \"askingPrice\", "
            "\"taxExempt\" NOT NULL, PRIMARY KEY (\"saleId\", \"id\")) WITHOUT ROWID",

            "CREATE TRIGGER \"sales.figures.insert\" AFTER INSERT ON \"sales\" BEGIN "
            "INSERT OR REPLACE INTO \"saleFigures\" "
                + kSaleColumns + " VALUES (" + saleValues("new") + "); END",
            // The upsert of a sale (a void, a pulled copy) is an update of the row.
            "CREATE TRIGGER \"sales.figures.update\" AFTER UPDATE ON \"sales\" BEGIN "
            "DELETE FROM \"saleFigures\" WHERE "
                + saleKey("old")
                + "; "
                  "INSERT OR REPLACE INTO \"saleFigures\" "
                + kSaleColumns + " VALUES (" + saleValues("new") + "); END",
            "CREATE TRIGGER \"sales.figures.delete\" AFTER DELETE ON \"sales\" BEGIN "
            "DELETE FROM \"saleFigures\" WHERE "
                + saleKey("old") + "; END",

            "CREATE TRIGGER \"saleItems.figures.insert\" AFTER INSERT ON \"saleItems\" BEGIN "
            "INSERT OR REPLACE INTO \"saleItemFigures\" "
                + kItemColumns + " VALUES (" + itemValues("new") + "); END",
            "CREATE TRIGGER \"saleItems.figures.update\" AFTER UPDATE ON \"saleItems\" BEGIN "
            "DELETE FROM \"saleItemFigures\" WHERE "
                + itemKey("old")
                + "; "
                  "INSERT OR REPLACE INTO \"saleItemFigures\" "
                + kItemColumns + " VALUES (" + itemValues("new") + "); END",
            "CREATE TRIGGER \"saleItems.figures.delete\" AFTER DELETE ON \"saleItems\" BEGIN "
            "DELETE FROM \"saleItemFigures\" WHERE "
                + itemKey("old") + "; END",

            "INSERT OR REPLACE INTO \"saleFigures\" " + kSaleColumns + " SELECT " + saleValues("\"sales\"")
                + " FROM \"sales\"",
            "INSERT OR REPLACE INTO \"saleItemFigures\" " + kItemColumns + " SELECT " + itemValues("\"saleItems\"")
                + " FROM \"saleItems\"",
        };
    }

    // The SQLite storage class of the column decides the kind. Text amounts are copied byte for
    // byte, so "12.50" keeps its spelling.
    void readAmount(const Statement& statement, int column, FigureAmount& out)
    {
        switch (statement.type(column)) {
        case SQLITE_TEXT: {
            out.kind = FigureAmount::Kind::Text;
            const std::string_view text = statement.view(column);
            out.text.assign(text.data(), text.size());
            return;
        }
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            out.kind = FigureAmount::Kind::Number;
            // Integer and real values both become Number, read as a double; a quantity of 3
            // becomes 3.0.
            out.number = statement.real(column);
            return;
        // NULL lands here. Only kind is set, so text and number keep whatever an earlier sale left
        // in them.
        default:
            out.kind = FigureAmount::Kind::Absent;
            return;
        }
    }

    // The text is copied without checking its type. It is used only for columns that are NOT NULL
    // and filled with texts.
    void readText(const Statement& statement, int column, std::string& out)
    {
        const std::string_view text = statement.view(column);
        out.assign(text.data(), text.size());
    }

} // namespace

namespace salefigures {

    // Each statement runs once, in the order createStatements gives.
    void create(LocalDatabase::Impl& impl)
    {
        for (const QByteArray& statement : createStatements())
            impl.exec(statement);
    }

} // namespace salefigures

// The query returns one row per item, or one row for a sale with no items. Consecutive rows with
// the same sale id are folded into one SaleFigures, and visit is called once per sale in query
// order. The same object is reused between calls, so visit must copy anything it keeps.
void LocalDatabase::BusinessScope::eachSaleFigures(
    const SaleFiguresFilter& filter, const std::function<void(const SaleFigures&)>& visit) const
{
    // The code below reads columns by position: 0–4 are sale fields, 5–12 item fields, and 13–16
    // the remaining sale fields.
    QByteArray sql = "SELECT f.\"id\", f.\"createdAt\", f.\"paymentMethod\", f.\"isReturn\", f.\"total\", i.\"id\", "
                     "i.\"productId\", i.\"productName\", i.\"quantity\", i.\"lineTotal\", i.\"unitPriceAtSale\", "
                     "i.\"askingPrice\", i.\"taxExempt\", f.\"cashierId\", f.\"branchId\", f.\"taxBase\", "
                     "f.\"taxTotal\" "
                     "FROM \"saleFigures\" f LEFT JOIN \"saleItemFigures\" i ON i.\"saleId\" = f.\"id\" "
                     "WHERE f.\"businessId\" = ?1 AND f.\"createdAt\" >= ?2 AND f.\"createdAt\" <= ?3 "
                     "AND f.\"voided\" = 0";
    // A condition is added only when its filter is set, and the bindings below follow the same
    // tests. SQLite accepts ?5 without ?4.
    if (filter.cashierId)
        sql += " AND f.\"cashierId\" = ?4";
    if (filter.branchId)
        sql += " AND f.\"branchId\" = ?5";
    // Newest first walks the key backwards; only sales of the same moment are sorted.
    sql += filter.order == SaleFiguresFilter::Order::NewestFirst ? " ORDER BY f.\"createdAt\" DESC, f.\"id\", i.\"id\""
                                                                  : " ORDER BY f.\"createdAt\", f.\"id\", i.\"id\"";

    Statement statement(*m_impl, sql);
    statement.bindText(1, m_businessId.toUtf8());
    statement.bindText(2, filter.from.toUtf8());
    statement.bindText(3, filter.to.toUtf8());
    if (filter.cashierId)
        statement.bindText(4, filter.cashierId->toUtf8());
    if (filter.branchId)
        statement.bindText(5, filter.branchId->toUtf8());

    SaleFigures sale;
    bool open = false;
    while (statement.step()) {
        const std::string_view id = statement.view(0);
        // A new sale starts when the id changes. Rows of one sale are adjacent because the
        // ordering puts createdAt and id before the item id.
        if (!open || id != sale.id) {
            if (open)
                visit(sale);
            open = true;
            sale.id.assign(id.data(), id.size());
            readText(statement, 1, sale.createdAt);
            readText(statement, 2, sale.paymentMethod);
            // isReturn was stored as 0 or 1 by saleValues.
            sale.isReturn = statement.integer(3) != 0;
            readAmount(statement, 4, sale.total);
            readText(statement, 13, sale.cashierId);
            readText(statement, 14, sale.branchId);
            readAmount(statement, 15, sale.taxBase);
            readAmount(statement, 16, sale.taxTotal);
            // Only the count is reset; the item entries and their string buffers are reused.
            sale.itemCount = 0;
        }
        // LEFT JOIN fills the item columns with NULL for a sale with no items, and the sale still
        // gets visited.
        if (statement.type(5) == SQLITE_NULL)
            continue; // a sale without items
        // The list grows only past its largest size so far. After a sale with three items, a sale
        // with two overwrites slots 0 and 1, and itemCount becomes 2 while size stays 3.
        if (sale.items.size() <= sale.itemCount)
            sale.items.emplace_back();
        SaleItemFigures& item = sale.items[sale.itemCount++];
        readText(statement, 5, item.id);
        readText(statement, 6, item.productId);
        readText(statement, 7, item.productName);
        readAmount(statement, 8, item.quantity);
        readAmount(statement, 9, item.lineTotal);
        readAmount(statement, 10, item.unitPriceAtSale);
        readAmount(statement, 11, item.askingPrice);
        item.taxExempt = statement.integer(12) != 0;
    }
    // This flushes the last sale. With no matching rows, open stays false and visit is never
    // called.
    if (open)
        visit(sale);
}

} // namespace vq
