#pragma once

// The fixed schema of the device database and its history. Private to app/data.
//
// Physical layout of a table (every name below comes from this file, never from input):
//
//   CREATE TABLE "<table>" (<key and index fields, one column each, no declared type>,
//                           "doc" TEXT NOT NULL [, "blob" BLOB], PRIMARY KEY (<key fields>))
//   CREATE INDEX "<table>.<index>" ON "<table>" (<index fields>, <key fields>)
//
// Columns have no declared type so that a value keeps the type it had in the record
// (text stays text, numbers stay numbers). "doc" holds the record whole as compact JSON;
// "blob" holds the bytes of a picture (`localImages` only). Appending the key fields to
// each index keeps index look-ups in index-then-key order without a sort.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace vq {
enum class Table;
}

namespace vq::schema {

struct IndexDef {
    QString name; // "businessId" or "[businessId+createdAt]"
    QList<QByteArray> fields; // one or two
    bool isPrimaryKey = false;
};

enum class Scope {
    None, // belongs to the device, not to a business
    Column, // the record carries `businessId` in a column
    ThroughSale, // `saleItems`: the business of the item's sale
};

struct TableDef {
    QString name;
    QByteArray quoted; // "\"name\"", ready for SQL
    IndexDef key; // the primary key, as an index named after its fields
    QList<IndexDef> indexes; // secondary indexes
    QList<QByteArray> columns; // key fields, then the other index fields, each once
    // Index fields that a later version added to an existing table (a subset of
    // `columns`). An upgrade can only append a column, so a new file lays these out after
    // "doc" too, and both files end up with the same shape.
    QList<QByteArray> laterColumns;
    bool hasBlob = false;
    Scope scope = Scope::Column;

    // Statements every table needs, prepared from these texts.
    QByteArray upsertSql; // binds columns in order, then doc (then blob)
    QByteArray getSql; // binds the key fields; answers doc
    QByteArray deleteSql; // binds the key fields

    // The primary key or a secondary index by name, or nullptr.
    const IndexDef* findIndex(QStringView name) const;
};

// A table of the current version.
const TableDef& table(Table table);
// A table of any version by name (the current ones and those later removed), or nullptr.
const TableDef* anyTable(QStringView name);

// CREATE TABLE and CREATE INDEX statements of a table.
QList<QByteArray> createStatements(const TableDef& table);
// CREATE INDEX statement of one secondary index of a table.
QByteArray createIndexStatement(const TableDef& table, const IndexDef& index);

// A secondary index a version adds to a table that already exists.
struct IndexAdded {
    const TableDef* table;
    QString index;
};

// What one schema version adds and removes.
struct VersionChange {
    int version;
    QList<const TableDef*> added;
    QList<QString> removed;
    QList<IndexAdded> indexed = {};
};
// Versions 1 to the current one, in order.
const QList<VersionChange>& history();

QByteArray quote(const QByteArray& identifier);

} // namespace vq::schema
