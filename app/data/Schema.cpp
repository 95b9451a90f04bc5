/*
 * Builds, once per process, the fixed catalogue of table definitions for the device database and
 * the ordered list of schema versions, and turns each definition into the SQL that creates,
 * writes, reads and deletes its rows. makeTable derives a TableDef's columns from its key and
 * index fields and prepares its upsert, get and delete texts. The Catalog constructor makes every
 * current and removed table, indexes them by name, and builds the version history from pointers
 * into those lists. catalog() holds a single static Catalog, so table(), anyTable(), history() and
 * the vq name lookups all read the same instance, and those pointers stay valid for the program's
 * life.
 */
#include "Schema.h"

#include "LocalDatabase.h"

#include <QHash>

namespace vq::schema {

// Wraps the name in double quotes after doubling any quote inside it, so a"b becomes "a""b".
QByteArray quote(const QByteArray& identifier)
{
    // Names come from this file only; doubling quotes keeps even a bracketed index
    // name ("activityLog.[businessId+createdAt]") a plain identifier.
    QByteArray out = identifier;
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

namespace {

    // A bracketed name loses its first and last characters and is split on '+', so
    // "[branchId+productId]" gives the fields branchId and productId; any other name is a single
    // field of that name. The name itself is kept as written, brackets included, and that is the
    // form findIndex matches and createIndexStatement prints.
    IndexDef makeIndex(const QString& written, bool isPrimaryKey = false)
    {
        IndexDef index;
        index.name = written;
        index.isPrimaryKey = isPrimaryKey;
        if (written.startsWith(u'[')) {
            const QStringList parts = written.mid(1, written.size() - 2).split(u'+');
            for (const QString& part : parts)
                index.fields.append(part.toUtf8());
        } else {
            index.fields.append(written.toUtf8());
        }
        return index;
    }

    // Quotes each name and joins them with ", ", so {branchId, productId} gives "branchId",
    // "productId"; an empty list gives an empty text.
    QByteArray joinQuoted(const QList<QByteArray>& names)
    {
        QByteArray out;
        for (const QByteArray& name : names) {
            if (!out.isEmpty())
                out += ", ";
            out += quote(name);
        }
        return out;
    }

    // One "= ?" per key field joined by AND, so a composite key binds its fields in key order:
    // "branchId" = ? AND "productId" = ?.
    QByteArray keyCondition(const IndexDef& key)
    {
        QByteArray out;
        for (const QByteArray& field : key.fields) {
            if (!out.isEmpty())
                out += " AND ";
            out += quote(field) + " = ?";
        }
        return out;
    }

    // `laterIndexes` were added after the table was first made (see TableDef::laterColumns).
    TableDef makeTable(const QString& name, const QString& key, const QStringList& indexes, Scope scope = Scope::Column,
        bool hasBlob = false, const QStringList& laterIndexes = {})
    {
        TableDef def;
        def.name = name;
        def.quoted = quote(name.toUtf8());
        def.key = makeIndex(key, true);
        for (const QString& index : indexes)
            def.indexes.append(makeIndex(index));
        def.hasBlob = hasBlob;
        def.scope = scope;

        // Key fields come first so the upsert binds them first; a field used by several indexes
        // gets one column, e.g. activityLog's businessId, which appears in both "businessId" and
        // "[businessId+createdAt]".
        def.columns = def.key.fields;
        for (const IndexDef& index : def.indexes)
            for (const QByteArray& field : index.fields)
                if (!def.columns.contains(field))
                    def.columns.append(field);
        // Only fields not already present become laterColumns: for saleItems, productId already
        // exists, so only productName is later; for sales, all four of returnOfId, voidedAt,
        // customerId and customerName are.
        for (const QString& later : laterIndexes) {
            def.indexes.append(makeIndex(later));
            for (const QByteArray& field : def.indexes.last().fields)
                if (!def.columns.contains(field)) {
                    def.columns.append(field);
                    def.laterColumns.append(field);
                }
        }

        // This is the bind order of upsertSql: the columns, then doc, then blob when hasBlob. For
        // localImages that is key, businessId, doc and blob, giving four placeholders.
        QList<QByteArray> stored = def.columns;
        stored.append("doc");
        if (hasBlob)
            stored.append("blob");
        QByteArray placeholders;
        for (qsizetype i = 0; i < stored.size(); ++i)
            placeholders += i == 0 ? "?" : ", ?";
        QByteArray updates;
        // Key fields are the conflict target and stay out of the SET list; every other stored
        // column is overwritten from the excluded row. Because doc is always stored, the list is
        // never empty, even for businesses, whose only column is its key.
        for (const QByteArray& column : stored) {
            if (def.key.fields.contains(column))
                continue;
            if (!updates.isEmpty())
                updates += ", ";
            updates += quote(column) + " = excluded." + quote(column);
        }
        // An upsert rather than INSERT OR REPLACE: the row is changed in place, so its
        // secondary index entries are touched only when their field changed.
        def.upsertSql = "INSERT INTO " + def.quoted + " (" + joinQuoted(stored) + ") VALUES (" + placeholders
            + ") ON CONFLICT (" + joinQuoted(def.key.fields) + ") DO UPDATE SET " + updates;
        // Both bind the key fields in key order, through keyCondition.
        def.getSql = "SELECT \"doc\" FROM " + def.quoted + " WHERE " + keyCondition(def.key);
        def.deleteSql = "DELETE FROM " + def.quoted + " WHERE " + keyCondition(def.key);
        return def;
    }

    // byName and history hold raw pointers into current and removed, so those two lists must not
    // change once the constructor has filled byName.
    struct Catalog {
        QList<TableDef> current; // in the order of vq::Table
        QList<TableDef> removed; // tables of older versions
        QHash<QString, const TableDef*> byName;
        QList<VersionChange> history;

        Catalog()
        {
            // Order must match vq::Table.
            current = {
                makeTable("businesses", "id", {}, Scope::None),
                makeTable("users", "id", { "businessId" }),
                makeTable("products", "id", { "businessId", "barcode", "sku", "createdAt" }),
                makeTable("stockMovements", "id", { "businessId", "productId", "createdAt" }),
                makeTable("outbox", "id", { "synced", "businessId", "entity", "createdAt" }),
                makeTable("devicePins", "userId", { "businessId" }),
                makeTable("deviceSessions", "userId", {}, Scope::None),
                makeTable("syncState", "businessId", {}),
                makeTable("sales", "id", { "businessId", "cashierId", "createdAt" }, Scope::Column, false,
                    { "returnOfId", "voidedAt", "customerId", "customerName" }),
                makeTable("saleItems", "id", { "saleId", "productId" }, Scope::ThroughSale, false, { "productName" }),
                makeTable("shifts", "id", { "businessId", "cashierId" }),
                makeTable("localImages", "key", { "businessId" }, Scope::Column, true),
                makeTable("branches", "id", { "businessId" }),
                makeTable("pendingSettings", "businessId", {}),
                makeTable("ownerReferrals", "businessId", {}),
                makeTable("customers", "id", { "businessId" }),
                makeTable("customerPayments", "id", { "businessId", "partyId" }),
                makeTable("activityLog", "id", { "businessId", "[businessId+createdAt]" }),
                makeTable("branchStock", "[branchId+productId]", { "businessId", "productId" }),
                makeTable("branchPrices", "[branchId+productId]", { "businessId", "productId" }),
            };
            // Tables of versions 12 to 16, removed by 17 and 18.
            removed = {
                makeTable("expenses", "id", { "businessId" }),
                makeTable("suppliers", "id", { "businessId" }),
                makeTable("supplierPayments", "id", { "businessId", "partyId" }),
                makeTable("purchases", "id", { "businessId", "supplierId" }),
                makeTable("staffMembers", "id", { "businessId" }),
                makeTable("staffAttendance", "id", { "businessId", "staffId" }),
                makeTable("leaveRecords", "id", { "businessId", "staffId" }),
            };
            // Takes the address of each element in place. QHash::insert replaces an entry with the
            // same name, which would leave the removed one; every name in the two lists is
            // distinct.
            for (const TableDef& def : current)
                byName.insert(def.name, &def);
            for (const TableDef& def : removed)
                byName.insert(def.name, &def);

            // Yields nullptr for a name not in byName, and that null would go into history as it
            // is.
            auto t = [this](const char* name) { return byName.value(QString::fromLatin1(name)); };
            // Each entry gives the tables a version added (as definitions), the tables it dropped
            // (by name, with their definitions kept for anyTable), and any indexes it added to
            // existing tables. Versions 8, 11, 20 and 25 list no change here.
            history = {
                { 1, { t("businesses"), t("users"), t("products"), t("stockMovements"), t("outbox"), t("devicePins") },
                    {} },
                { 2, { t("deviceSessions") }, {} },
                { 3, { t("syncState") }, {} },
                { 4, { t("sales"), t("saleItems") }, {} },
                { 5, { t("shifts") }, {} },
                { 6, { t("localImages") }, {} },
                { 7, { t("branches") }, {} },
                { 8, {}, {} },
                { 9, { t("pendingSettings") }, {} },
                { 10, { t("ownerReferrals") }, {} },
                { 11, {}, {} },
                { 12, { t("expenses") }, {} },
                { 13, { t("customers"), t("customerPayments"), t("suppliers"), t("supplierPayments"), t("purchases") },
                    {} },
                { 14, { t("staffMembers"), t("staffAttendance"), t("leaveRecords") }, {} },
                { 15, { t("activityLog") }, {} },
                { 16, { t("branchStock") }, {} },
                { 17, {}, { "expenses", "suppliers", "supplierPayments", "purchases" } },
                { 18, {}, { "staffMembers", "staffAttendance", "leaveRecords" } },
                { 19, { t("branchPrices") }, {} },
                { 20, {}, {} },
                // A sale's credit notes are found without reading every sale.
                { 21, {}, {}, { { t("sales"), QStringLiteral("returnOfId") } } },
                // The close of day counts a void on the day it happened, whatever day the sale was made.
                { 22, {}, {}, { { t("sales"), QStringLiteral("voidedAt") } } },
                // One customer's statement without reading every sale.
                { 23, {}, {}, { { t("sales"), QStringLiteral("customerId") } } },
                // Sales history finds a customer's sales, and the items of products no longer
                // on the device, without reading every record.
                { 24, {}, {},
                    { { t("sales"), QStringLiteral("customerName") }, { t("saleItems"), QStringLiteral("productName") } } },
                // Reports over a month or a year read short figure rows kept beside each sale
                // and item instead of parsing every record (SaleFigures.cpp).
                { 25, {}, {} },
            };
        }
    };

    // A function-local static is built on the first call, and C++ runs that initialisation once
    // even when first calls race; it is read-only afterwards.
    const Catalog& catalog()
    {
        static const Catalog instance;
        return instance;
    }

} // namespace

// The key is checked before the secondary indexes, and names are compared as written, so a
// composite index is found only with its brackets.
const IndexDef* TableDef::findIndex(QStringView indexName) const
{
    if (indexName == key.name)
        return &key;
    for (const IndexDef& index : indexes)
        if (indexName == index.name)
            return &index;
    return nullptr;
}

// Uses the enumerator's integer value as a position in the current list.
const TableDef& table(Table which)
{
    return catalog().current.at(static_cast<qsizetype>(which));
}

// Removed tables are in byName too, so a name such as expenses still resolves; an unknown name
// gives nullptr.
const TableDef* anyTable(QStringView name)
{
    return catalog().byName.value(name.toString());
}

// Later columns are skipped in the first pass and appended after doc and blob. A new sales table
// is therefore id, businessId, cashierId, createdAt, doc, returnOfId, voidedAt, customerId,
// customerName. Only key fields get NOT NULL, and no column gets a type.
QList<QByteArray> createStatements(const TableDef& def)
{
    QByteArray columns;
    for (const QByteArray& column : def.columns) {
        if (def.laterColumns.contains(column))
            continue;
        columns += quote(column);
        if (def.key.fields.contains(column))
            columns += " NOT NULL";
        columns += ", ";
    }
    columns += "\"doc\" TEXT NOT NULL";
    if (def.hasBlob)
        columns += ", \"blob\" BLOB";
    for (const QByteArray& column : def.laterColumns)
        columns += ", " + quote(column);
    // One CREATE TABLE, then one CREATE INDEX for each secondary index, later ones included; the
    // key gets no index of its own because PRIMARY KEY covers it.
    QList<QByteArray> statements;
    statements.append(
        "CREATE TABLE " + def.quoted + " (" + columns + ", PRIMARY KEY (" + joinQuoted(def.key.fields) + "))");
    for (const IndexDef& index : def.indexes)
        statements.append(createIndexStatement(def, index));
    return statements;
}

// Key fields not already in the index are appended. "activityLog.[businessId+createdAt]" indexes
// businessId, createdAt, id, while branchStock's productId index is productId, branchId, because
// productId is already there.
QByteArray createIndexStatement(const TableDef& def, const IndexDef& index)
{
    QList<QByteArray> fields = index.fields;
    for (const QByteArray& keyField : def.key.fields)
        if (!fields.contains(keyField))
            fields.append(keyField);
    return "CREATE INDEX " + quote(def.name.toUtf8() + '.' + index.name.toUtf8()) + " ON " + def.quoted + " ("
        + joinQuoted(fields) + ")";
}

const QList<VersionChange>& history()
{
    return catalog().history;
}

} // namespace vq::schema

namespace vq {

QString tableName(Table table)
{
    return schema::table(table).name;
}

// A linear scan of the current tables only, so a removed name gives nullopt where anyTable would
// answer.
std::optional<Table> tableFromName(QStringView name)
{
    const auto& current = schema::catalog().current;
    for (qsizetype i = 0; i < current.size(); ++i)
        if (current.at(i).name == name)
            return static_cast<Table>(i);
    return std::nullopt;
}

// Every position 0 to size-1 of the current list, in list order.
QList<Table> allTables()
{
    QList<Table> tables;
    for (qsizetype i = 0; i < schema::catalog().current.size(); ++i)
        tables.append(static_cast<Table>(i));
    return tables;
}

} // namespace vq
