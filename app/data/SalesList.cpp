// The sales lists (sales history, a shift's or a worker's sales): one business's sales
// newest first, narrowed by seller, shift, time and a search text, a slice at a time.
//
// A shop keeps every sale it ever made on the device, so a list never reads every
// record. Without a search the slice is read straight off the creation-time index and
// the count off the business or cashier index, only as far as a person could page. A
// search first finds the matching sale ids through the indexes that hold each searched
// text (the sale number, the seller through `users`, the customer name, the product
// names through the products' text index, an item's own name for a product no longer on
// the device), then sorts only those.

#include "DatabaseImpl.h"

#include <algorithm>

namespace vq {

namespace {

    bool isAscii(const QString& text)
    {
        for (QChar c : text)
            if (c.unicode() > 0x7f)
                return false;
        return true;
    }

    // Positional parameters of a statement built from optional parts.
    struct Binds {
        QList<QByteArray> texts;
        QByteArray add(const QByteArray& text)
        {
            texts.append(text);
            return "?" + QByteArray::number(texts.size());
        }
        void bindAll(Statement& statement) const
        {
            for (qsizetype i = 0; i < texts.size(); ++i)
                statement.bindText(int(i) + 1, texts.at(i));
        }
    };

    // The conditions on the sale itself (alias s), after the business.
    QByteArray saleConditions(const SalesFilter& filter, Binds& binds)
    {
        QByteArray sql;
        if (filter.cashierId)
            sql += " AND s.\"cashierId\" = " + binds.add(filter.cashierId->toUtf8());
        if (filter.from)
            sql += " AND s.\"createdAt\" >= " + binds.add(filter.from->toUtf8());
        if (filter.to)
            sql += " AND s.\"createdAt\" <= " + binds.add(filter.to->toUtf8());
        if (filter.shiftId)
            sql += " AND json_extract(s.\"doc\", '$.shiftId') = " + binds.add(filter.shiftId->toUtf8());
        return sql;
    }

    // A sale's number is derived from its id (the last six characters without hyphens), so
    // the index holds that derivation; a query must spell it exactly so for SQLite to use it.
    const QByteArray kNumber = "lower(substr(replace(\"id\", '-', ''), -6))";

    // The sales a typed number finds, off the number index. People type an invoice number
    // from its start, so up to six digits find the numbers that begin with them; a longer
    // run (a pasted id) finds the sale whose id ends with it.
    QByteArray numberMatches(const QByteArray& part, const QByteArray& business, Binds& binds)
    {
        const QByteArray head = "SELECT \"id\" FROM \"sales\" INDEXED BY \"sales.number\" WHERE \"businessId\" = "
            + business + " AND ";
        if (part.size() <= 6) {
            // Hexadecimal digits sort below "g", so this range holds every number that
            // begins with them.
            return head + kNumber + " >= " + binds.add(part) + " AND " + kNumber + " < " + binds.add(part + "g");
        }
        return head + kNumber + " = " + binds.add(part.right(6)) + " AND substr(replace(lower(\"id\"), '-', ''), -"
            + QByteArray::number(part.size()) + ") = " + binds.add(part);
    }

    // The ids of the business's sales the search text finds, as a compound SELECT.
    QByteArray searchMatches(const SalesFilter& filter, const QByteArray& business, Binds& binds)
    {
        const bool ascii = isAscii(filter.text);
        QByteArray pattern;
        if (ascii) {
            QByteArray escaped = filter.text.toUtf8();
            escaped.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
            pattern = binds.add("%" + escaped + "%");
        } else {
            pattern = binds.add(filter.text.toUtf8());
        }
        const auto contains = [&](const QByteArray& column) {
            return ascii ? column + " LIKE " + pattern + " ESCAPE '\\'" : "vq_contains_folded(" + column + ", " + pattern + ")";
        };

        QList<QByteArray> parts;
        if (!filter.numberPart.isEmpty())
            parts.append(numberMatches(filter.numberPart.toUtf8(), business, binds));
        parts.append("SELECT s.\"id\" FROM \"users\" u CROSS JOIN \"sales\" s INDEXED BY \"sales.cashierId\" "
                     "ON s.\"cashierId\" = u.\"id\" WHERE u.\"businessId\" = "
            + business + " AND " + contains("json_extract(u.\"doc\", '$.name')"));
        // Only sales that carry a customer name are in that index's non-empty range.
        parts.append("SELECT \"id\" FROM \"sales\" INDEXED BY \"sales.customerName\" WHERE \"customerName\" >= '' AND "
            + contains("\"customerName\""));
        // Products whose current name holds the text: through the text index from three
        // characters on, else through its copy of the names.
        if (filter.text.toUcs4().size() >= 3) {
            QString phrase = filter.text;
            phrase.replace(u'"', QStringLiteral("\"\""));
            parts.append("SELECT i.\"saleId\" FROM \"productSearch\" ps CROSS JOIN \"products\" p ON p.rowid = ps.rowid "
                         "CROSS JOIN \"saleItems\" i INDEXED BY \"saleItems.productId\" ON i.\"productId\" = p.\"id\" "
                         "WHERE ps.\"productSearch\" MATCH "
                + binds.add(("name : \"" + phrase + "\"").toUtf8()) + " AND p.\"businessId\" = " + business);
        } else {
            parts.append("SELECT i.\"saleId\" FROM \"productSearch_content\" c CROSS JOIN \"products\" p ON p.rowid = c.\"id\" "
                         "CROSS JOIN \"saleItems\" i INDEXED BY \"saleItems.productId\" ON i.\"productId\" = p.\"id\" "
                         "WHERE "
                + contains("c.c0") + " AND p.\"businessId\" = " + business);
        }
        // An item's own name counts only where its product is not on the device.
        parts.append("SELECT i.\"saleId\" FROM \"saleItems\" i INDEXED BY \"saleItems.productName\" "
                     "WHERE i.\"productName\" >= '' AND "
            + contains("i.\"productName\"")
            + " AND NOT EXISTS (SELECT 1 FROM \"products\" p WHERE p.\"id\" = i.\"productId\" AND p.\"businessId\" = "
            + business + ")");
        QByteArray sql;
        for (const QByteArray& part : parts) {
            if (!sql.isEmpty())
                sql += " UNION ";
            sql += part;
        }
        return sql;
    }

    // Whether every sale on the device belongs to this business (the usual case: one shop
    // per till), so that a seller's sales are counted off the seller index alone.
    bool onlyBusiness(LocalDatabase::Impl& impl, const QByteArray& businessId)
    {
        for (const char* sql : { "SELECT min(\"businessId\") FROM \"sales\"", "SELECT max(\"businessId\") FROM \"sales\"" }) {
            Statement statement(impl, sql);
            if (!statement.step() || statement.bytes(0) != businessId)
                return false;
        }
        return true;
    }

    QJsonObject saleById(LocalDatabase::Impl& impl, const QByteArray& id)
    {
        Statement statement(impl, "SELECT \"doc\" FROM \"sales\" WHERE \"id\" = ?");
        statement.bindText(1, id);
        return statement.step() ? statement.document(0) : QJsonObject();
    }

} // namespace

void saleslist::prepare(LocalDatabase& database, LocalDatabase::Impl& impl)
{
    {
        Statement statement(impl, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'sales.number'");
        if (statement.step())
            return;
    }
    // Once per file: a shop with years of sales waits a moment at the first opening only.
    database.transaction([&](LocalDatabase::Tx&) {
        impl.exec("CREATE INDEX IF NOT EXISTS \"sales.number\" ON \"sales\" (\"businessId\", " + kNumber + ")");
    });
}

SalesSlice LocalDatabase::BusinessScope::sales(const SalesFilter& filter, qint64 offset, qint64 limit) const
{
    SalesSlice out;
    offset = std::max<qint64>(0, offset);
    Binds binds;
    const QByteArray business = binds.add(m_businessId.toUtf8());

    if (filter.text.isEmpty()) {
        const QByteArray conditions = saleConditions(filter, binds);
        // Counted only as far as anyone pages: a first page of a shop with a million sales
        // must not walk a million index entries for a figure nobody reads. A whole list
        // (no limit) is counted to the end.
        const qint64 cap = limit < 0 ? -1 : offset + std::max(limit, kSalesCountedAhead);
        const bool sellerOnly = filter.cashierId && !filter.from && !filter.to && !filter.shiftId;
        if (sellerOnly && onlyBusiness(*m_impl, m_businessId.toUtf8())) {
            // The seller index holds every id of the seller: nothing else is read.
            Statement statement(*m_impl,
                "SELECT count(*) FROM (SELECT 1 FROM \"sales\" INDEXED BY \"sales.cashierId\" WHERE \"cashierId\" = ?1 "
                "LIMIT ?2)");
            statement.bindText(1, filter.cashierId->toUtf8());
            statement.bindInt(2, cap);
            out.total = statement.step() ? statement.integer(0) : 0;
        } else {
            // Counted off the narrowest index that answers alone.
            const QByteArray index = filter.from || filter.to ? "sales.createdAt"
                : filter.cashierId                               ? "sales.cashierId"
                                                                 : "sales.businessId";
            Binds counted = binds;
            const QByteArray capAt = counted.add(QByteArray::number(cap));
            Statement statement(*m_impl,
                "SELECT count(*) FROM (SELECT 1 FROM \"sales\" s INDEXED BY \"" + index + "\" WHERE s.\"businessId\" = "
                    + business + conditions + " LIMIT CAST(" + capAt + " AS INTEGER))");
            counted.bindAll(statement);
            out.total = statement.step() ? statement.integer(0) : 0;
        }
        out.totalExact = cap < 0 || out.total < cap;
        if (out.total == 0 || limit == 0 || offset >= out.total)
            return out;
        const qint64 wanted = limit < 0 ? out.total - offset : std::min(limit, out.total - offset);
        // A slice in the older half of a list counted to its end is reached sooner from the
        // oldest end.
        const bool fromOldest = out.totalExact && offset + wanted / 2 > out.total / 2;
        Binds slice = binds;
        const QByteArray limitAt = slice.add(QByteArray::number(wanted));
        const QByteArray offsetAt = slice.add(QByteArray::number(fromOldest ? out.total - offset - wanted : offset));
        Statement statement(*m_impl,
            "SELECT s.\"doc\" FROM \"sales\" s INDEXED BY \"sales.createdAt\" WHERE s.\"businessId\" = " + business
                + conditions + " ORDER BY s.\"createdAt\" " + (fromOldest ? "ASC, s.\"id\" ASC" : "DESC, s.\"id\" DESC")
                + " LIMIT CAST(" + limitAt + " AS INTEGER) OFFSET CAST(" + offsetAt + " AS INTEGER)");
        slice.bindAll(statement);
        while (statement.step())
            out.sales.append(statement.document(0));
        if (fromOldest)
            std::reverse(out.sales.begin(), out.sales.end());
        return out;
    }

    const QByteArray matches = searchMatches(filter, business, binds);
    const QByteArray conditions = saleConditions(filter, binds);
    struct Found {
        QByteArray createdAt;
        QByteArray id;
    };
    QList<Found> found;
    {
        Statement statement(*m_impl,
            "WITH m(\"id\") AS (" + matches + ") SELECT s.\"createdAt\", s.\"id\" FROM m CROSS JOIN \"sales\" s "
                "ON s.\"id\" = m.\"id\" WHERE s.\"businessId\" = " + business + conditions);
        binds.bindAll(statement);
        while (statement.step())
            found.append({ statement.bytes(0), statement.bytes(1) });
    }
    out.total = found.size();
    if (out.total == 0 || limit == 0 || offset >= out.total)
        return out;
    const qint64 wanted = limit < 0 ? out.total - offset : std::min(limit, out.total - offset);
    // Times are ISO texts in UTC, so their bytes sort as the times do.
    std::partial_sort(found.begin(), found.begin() + offset + wanted, found.end(), [](const Found& a, const Found& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return a.id > b.id;
    });
    for (qint64 i = offset; i < offset + wanted; ++i)
        out.sales.append(saleById(*m_impl, found.at(i).id));
    return out;
}

} // namespace vq
