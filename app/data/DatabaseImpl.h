#pragma once

// The connection behind LocalDatabase and the statement helpers shared by the public
// operations and the upgrade steps. Private to app/data.

#include "LocalDatabase.h"
#include "Schema.h"

#include <QHash>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <string_view>

namespace vq {

Q_DECLARE_LOGGING_CATEGORY(lcData)

struct LocalDatabase::Impl {
    sqlite3* db = nullptr;
    QString path;
    int openedAtVersion = 0;
    bool checkedAtOpen = true;
    // Nesting of open transactions: 0 outside, 1 in BEGIN IMMEDIATE, more in savepoints.
    int depth = 0;
    std::chrono::milliseconds busyLimit { 5000 };
    std::chrono::steady_clock::time_point busySince;
    // Prepared statements by SQL text, kept for the life of the connection.
    QHash<QByteArray, sqlite3_stmt*> statements;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    sqlite3_stmt* prepare(const QByteArray& sql);
    // Runs a statement that answers no rows.
    void exec(const QByteArray& sql);
    [[noreturn]] void fail(const QByteArray& sql, int rc) const;
};

// One use of a cached prepared statement; resets it when done so that it can be used
// again and releases what it had bound.
class Statement {
public:
    Statement(LocalDatabase::Impl& impl, const QByteArray& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds an index or key value: text, number (integers as integers), boolean as 0/1;
    // anything else as NULL, which matches nothing.
    void bind(int position, const QJsonValue& value);
    void bindText(int position, const QByteArray& utf8);
    void bindBlob(int position, const QByteArray& bytes);
    void bindInt(int position, qint64 value);
    void bindNull(int position);

    // True while there is a row to read.
    bool step();
    QJsonObject document(int column) const;
    QByteArray bytes(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;
    // The column's SQLite type (SQLITE_TEXT, SQLITE_NULL, ...), and its value read as such;
    // the view lasts until the next step.
    int type(int column) const;
    double real(int column) const;
    std::string_view view(int column) const;

private:
    LocalDatabase::Impl& m_impl;
    sqlite3_stmt* m_statement;
};

namespace store {

    // Binds a primary key (a value, or a two-element list for a compound key) from the
    // given position on; throws DatabaseError when it is not a valid key.
    void bindKey(Statement& statement, int position, const schema::TableDef& table, const QJsonValue& key);

    void put(LocalDatabase::Impl& impl, const schema::TableDef& table, const QJsonObject& record,
        const QByteArray* blob = nullptr);
    bool remove(LocalDatabase::Impl& impl, const schema::TableDef& table, const QJsonValue& key);
    // Every record of a table, by primary key.
    QList<QJsonObject> all(LocalDatabase::Impl& impl, const schema::TableDef& table);

} // namespace store

namespace productsearch {

    // Readies a connection for product text searches: registers the folding function and
    // creates (or fills again, when it fell behind) the text index with its triggers.
    void prepare(LocalDatabase& database, LocalDatabase::Impl& impl);

} // namespace productsearch

namespace stocklogcount {

    // Readies a connection for counting the stock log: creates (or fills again, when its
    // triggers are missing) the per-business count of movements with their triggers.
    void prepare(LocalDatabase& database, LocalDatabase::Impl& impl);
    // How many movements the business has.
    qint64 count(LocalDatabase::Impl& impl, const QString& businessId);

} // namespace stocklogcount

namespace salefigures {

    // Creates the tables the reports read with the triggers that keep them, and fills them
    // from the sales and items already stored (SaleFigures.cpp).
    void create(LocalDatabase::Impl& impl);

} // namespace salefigures

namespace saleslist {

    // Creates the index of sale numbers that the sales lists search by, once per file.
    void prepare(LocalDatabase& database, LocalDatabase::Impl& impl);

} // namespace saleslist

} // namespace vq
