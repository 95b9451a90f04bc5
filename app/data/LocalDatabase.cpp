/*
 * Keeps the shop's records in a SQLite file, one JSON document per row beside its key and index
 * columns. Opening refuses foreign, damaged or newer files before anything is written, runs
 * upgrades in one transaction, and only then switches to WAL. Each connection caches its prepared
 * statements, and a Statement guard wraps each use of one. Reads go through Reader, or a
 * BusinessScope that adds a business condition. Writes go only through Tx inside an open
 * Transaction, which nests through savepoints. ReadSnapshot gives a consistent read, and
 * IntegrityCheck reads the file for damage on a connection of its own that can be cancelled.
 */
#include "LocalDatabase.h"

#include "DatabaseImpl.h"
#include "Migrations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vq {

// The category under which every warning and note in this file is logged.
Q_LOGGING_CATEGORY(lcData, "vq.data")

using schema::IndexDef;
using schema::TableDef;

// ---------------------------------------------------------------------------------------
// Small value types

DatabaseError::DatabaseError(const QString& message, int sqliteCode)
    : std::runtime_error(message.toStdString())
    , m_sqliteCode(sqliteCode)
{
}

// Each bound carries its value and whether the edge itself matches; Lookup turns these into >= or
// > for the lower bound and <= or < for the upper.
KeyRange KeyRange::between(const QJsonValue& lower, const QJsonValue& upper, bool includeLower, bool includeUpper)
{
    return { Bound { lower, includeLower }, Bound { upper, includeUpper } };
}

QString LocalImage::contentType() const
{
    const QString type = record.value(QLatin1String("contentType")).toString();
    // A record with no contentType, or an empty one, is reported as image/webp.
    return type.isEmpty() ? QStringLiteral("image/webp") : type;
}

QString persistenceName(Persistence persistence)
{
    // Any value other than Persisted is named best-effort.
    return persistence == Persistence::Persisted ? QStringLiteral("persisted") : QStringLiteral("best-effort");
}

OpenResult::OpenResult(std::unique_ptr<LocalDatabase> database)
    : m_database(std::move(database))
{
}
OpenResult::OpenResult(OpenError error)
    : m_error(std::move(error))
{
}
OpenResult::OpenResult(OpenResult&&) noexcept = default;
OpenResult& OpenResult::operator=(OpenResult&&) noexcept = default;
OpenResult::~OpenResult() = default;

std::unique_ptr<LocalDatabase> OpenResult::take()
{
    // Moves the database out: a second call, or a call on a result that holds an error, answers
    // null.
    return std::move(m_database);
}

// ---------------------------------------------------------------------------------------
// Connection and statements

LocalDatabase::Impl::~Impl()
{
    // Statements are finalized before the connection is closed; close_v2 keeps a connection
    // half-alive while statements remain unfinalized.
    for (sqlite3_stmt* statement : std::as_const(statements))
        sqlite3_finalize(statement);
    if (db)
        sqlite3_close_v2(db);
}

sqlite3_stmt* LocalDatabase::Impl::prepare(const QByteArray& sql)
{
    // The cache is keyed by the exact SQL text, so texts that differ only in spacing are prepared
    // separately. One statement serves every Statement guard on that text, so two guards on the
    // same text must not be alive at once: the first to end would reset the other.
    if (sqlite3_stmt* cached = statements.value(sql))
        return cached;
    sqlite3_stmt* statement = nullptr;
    const int rc
        = sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        // Finalizing a null statement does nothing. fail throws, so a statement that failed to
        // prepare is never cached.
        sqlite3_finalize(statement);
        fail(sql, rc);
    }
    statements.insert(sql, statement);
    return statement;
}

void LocalDatabase::Impl::exec(const QByteArray& sql)
{
    Statement statement(*this, sql);
    // Steps until SQLITE_DONE and discards any rows; step throws on an error.
    while (statement.step()) { }
}

void LocalDatabase::Impl::fail(const QByteArray& sql, int rc) const
{
    // With a connection, the extended code and its message describe the last error; without one,
    // only rc can be put into words. The text reads "message [code] in: sql".
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw DatabaseError(QStringLiteral("%1 [%2] in: %3").arg(message).arg(code).arg(QString::fromUtf8(sql)), code);
}

Statement::Statement(LocalDatabase::Impl& impl, const QByteArray& sql)
    : m_impl(impl)
    , m_statement(impl.prepare(sql))
{
}

Statement::~Statement()
{
    // Reset and then clear the bindings, so the shared cached statement is ready for its next user
    // and holds no copies of the bound text.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

void Statement::bind(int position, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        bindText(position, value.toString().toUtf8());
        return;
    case QJsonValue::Double: {
        // For example, 5.0 binds as the integer 5, while 2.5 and 1e19 bind as doubles. The bound
        // keeps toInteger within the range of qint64.
        const double number = value.toDouble();
        // Whole numbers are stored as integers so that 5 and 5.0 are one key and large
        // integers keep every digit.
        if (std::trunc(number) == number && std::abs(number) < 9.2e18)
            bindInt(position, value.toInteger());
        else
            sqlite3_bind_double(m_statement, position, number);
        return;
    }
    case QJsonValue::Bool:
        // Booleans bind as 0 or 1, so true matches a stored 1.
        bindInt(position, value.toBool() ? 1 : 0);
        return;
    default:
        // Null, undefined, arrays and objects bind as NULL; NULL equals nothing in SQL, so such a
        // look-up finds no row.
        bindNull(position);
        return;
    }
}

void Statement::bindText(int position, const QByteArray& utf8)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; callers often pass a temporary that is
    // gone before the step.
    sqlite3_bind_text64(
        m_statement, position, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bindBlob(int position, const QByteArray& bytes)
{
    // An empty array binds as a zero-length blob, not as NULL.
    if (bytes.isEmpty())
        sqlite3_bind_zeroblob(m_statement, position, 0);
    else
        sqlite3_bind_blob64(m_statement, position, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
}

void Statement::bindInt(int position, qint64 value)
{
    sqlite3_bind_int64(m_statement, position, value);
}

void Statement::bindNull(int position)
{
    sqlite3_bind_null(m_statement, position);
}

bool Statement::step()
{
    // Only a row or a finished statement returns. Any other result throws DatabaseError through
    // fail, with the statement's SQL.
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_impl.fail(QByteArray(sqlite3_sql(m_statement)), rc);
}

QJsonObject Statement::document(int column) const
{
    // The column is read as text and parsed as JSON. fromRawData avoids a copy, and the bytes last
    // only until the next step.
    const auto* data = static_cast<const char*>(static_cast<const void*>(sqlite3_column_text(m_statement, column)));
    const int size = sqlite3_column_bytes(m_statement, column);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(data, size), &error);
    // A NULL column, text that is not JSON, or JSON that is not an object (a list, say) is
    // reported as a damaged record with SQLITE_CORRUPT.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DatabaseError(QStringLiteral("A stored record is damaged (%1) in: %2")
                                .arg(error.errorString(), QString::fromUtf8(sqlite3_sql(m_statement))),
            SQLITE_CORRUPT);
    return document.object();
}

QByteArray Statement::bytes(int column) const
{
    const void* data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    // The bytes are copied, so the result outlives the row; a NULL column gives an empty array.
    return QByteArray(static_cast<const char*>(data), size);
}

qint64 Statement::integer(int column) const
{
    // SQLite reads NULL as 0 and converts text and real values to integers.
    return sqlite3_column_int64(m_statement, column);
}

QString Statement::text(int column) const
{
    const auto* data = static_cast<const char*>(static_cast<const void*>(sqlite3_column_text(m_statement, column)));
    // A NULL column gives an empty string.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

int Statement::type(int column) const
{
    return sqlite3_column_type(m_statement, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::string_view Statement::view(int column) const
{
    const auto* data = static_cast<const char*>(static_cast<const void*>(sqlite3_column_text(m_statement, column)));
    // A NULL column gives an empty view rather than one over a null pointer.
    return data ? std::string_view(data, size_t(sqlite3_column_bytes(m_statement, column))) : std::string_view();
}

// ---------------------------------------------------------------------------------------
// Record operations on a table definition (shared with the upgrade steps)

namespace {

    bool isKeyValue(const QJsonValue& value)
    {
        // Only strings and numbers may be keys. Booleans, null, lists and objects are refused by
        // bindKey and put.
        return value.isString() || value.isDouble();
    }

    // Binds the value of an index (or key) with one or two fields; a compound value is a
    // two-element list. Answers the next free position.
    int bindIndexValue(
        Statement& statement, int position, const TableDef& table, const IndexDef& index, const QJsonValue& value)
    {
        // A one-field index binds the value as it is, whatever its type.
        if (index.fields.size() == 1) {
            statement.bind(position, value);
            return position + 1;
        }
        const QJsonArray parts = value.toArray();
        // A compound value must be a list of exactly two values. For example, ["b1", 42] binds
        // "b1" at position and 42 at position + 1, and answers position + 2.
        if (!value.isArray() || parts.size() != 2)
            throw DatabaseError(QStringLiteral("%1 %2 needs a list of two values").arg(table.name, index.name));
        statement.bind(position, parts.at(0));
        statement.bind(position + 1, parts.at(1));
        return position + 2;
    }

} // namespace

void store::bindKey(Statement& statement, int position, const TableDef& table, const QJsonValue& key)
{
    // Both parts of a compound key must be key values. For example, ["b1", null] is refused here,
    // though bindIndexValue alone would bind it.
    const bool valid = table.key.fields.size() == 1 ? isKeyValue(key)
                                                    : key.isArray() && key.toArray().size() == 2
            && isKeyValue(key.toArray().at(0)) && isKeyValue(key.toArray().at(1));
    if (!valid)
        throw DatabaseError(QStringLiteral("Not a valid %1 key for %2").arg(table.key.name, table.name));
    // The next free position is not used: getRecord works out where the business id goes from the
    // key's field count.
    bindIndexValue(statement, position, table, table.key, key);
}

void store::put(LocalDatabase::Impl& impl, const TableDef& table, const QJsonObject& record, const QByteArray* blob)
{
    // Binds every indexed column in the table's column order, then the document, then the bytes
    // for a table with a blob column.
    Statement statement(impl, table.upsertSql);
    int position = 1;
    for (const QByteArray& column : table.columns) {
        const QJsonValue value = record.value(QLatin1String(column));
        // Key fields must be strings or numbers. Other columns take whatever the record holds, and
        // a missing field binds as NULL.
        if (table.key.fields.contains(column) && !isKeyValue(value))
            throw DatabaseError(
                QStringLiteral("A %1 record has no valid %2").arg(table.name, QString::fromUtf8(column)));
        statement.bind(position++, value);
    }
    if (table.hasBlob) {
        // The bytes live in their own column; a stray `blob` field would only be text.
        QJsonObject fields = record;
        fields.remove(QLatin1String("blob"));
        statement.bindText(position++, QJsonDocument(fields).toJson(QJsonDocument::Compact));
        // Without bytes from the caller, an image row gets an empty blob.
        statement.bindBlob(position++, blob ? *blob : QByteArray());
    } else {
        statement.bindText(position++, QJsonDocument(record).toJson(QJsonDocument::Compact));
    }
    // One step runs the upsert; an error throws from step.
    statement.step();
}

bool store::remove(LocalDatabase::Impl& impl, const TableDef& table, const QJsonValue& key)
{
    Statement statement(impl, table.deleteSql);
    bindKey(statement, 1, table, key);
    statement.step();
    // True only when a row was deleted, so a missing key answers false. sqlite3_changes counts the
    // last statement that ran on this connection.
    return sqlite3_changes(impl.db) > 0;
}

QList<QJsonObject> store::all(LocalDatabase::Impl& impl, const TableDef& table)
{
    // Ordered by every primary key field in turn, for example "a", "b" for a compound key.
    Statement statement(
        impl, "SELECT \"doc\" FROM " + table.quoted + " ORDER BY " + [&] {
            QByteArray order;
            for (const QByteArray& field : table.key.fields)
                order += (order.isEmpty() ? "" : ", ") + schema::quote(field);
            return order;
        }());
    QList<QJsonObject> records;
    while (statement.step())
        records.append(statement.document(0));
    return records;
}

// ---------------------------------------------------------------------------------------
// Look-ups

namespace {

    // All reads the whole table, Equal one index value, Range the values between bounds, and AnyOf
    // any value of a list.
    enum class Match { All, Equal, Range, AnyOf };

    QByteArray tuple(const QList<QByteArray>& fields)
    {
        // One field is quoted alone. Two fields become a row value "(a, b)", which SQLite compares
        // field by field.
        if (fields.size() == 1)
            return schema::quote(fields.first());
        return '(' + schema::quote(fields.at(0)) + ", " + schema::quote(fields.at(1)) + ')';
    }

    QByteArray placeholders(const IndexDef& index)
    {
        // The placeholders match the shape that tuple gives the same index.
        return index.fields.size() == 1 ? QByteArray("?") : QByteArray("(?, ?)");
    }

    QByteArray scopeCondition(const TableDef& table)
    {
        switch (table.scope) {
        case schema::Scope::Column:
            // The business id is bound after every other condition parameter, in Lookup::bind,
            // countRows and getRecord alike.
            return "\"businessId\" = ?";
        case schema::Scope::ThroughSale:
            // One look-up of the item's own sale per item: an IN list of the business's
            // sales would be gathered whole first, a second or more on a million sales.
            return "EXISTS (SELECT 1 FROM \"sales\" WHERE \"sales\".\"id\" = " + table.quoted
                + ".\"saleId\" AND \"sales\".\"businessId\" = ?)";
        case schema::Scope::None:
            break;
        }
        // Tables of the device have no business condition, so a scoped read of one throws.
        throw DatabaseError(QStringLiteral("%1 belongs to the device, not to a business").arg(table.name));
    }

    const IndexDef& requireIndex(const TableDef& table, QStringView name)
    {
        // An unknown index name throws, naming the table and the index.
        if (const IndexDef* index = table.findIndex(name))
            return *index;
        throw DatabaseError(QStringLiteral("%1 has no index %2").arg(table.name, name.toString()));
    }

    // One list look-up: builds the statement text (cached by that text), binds and reads.
    struct Lookup {
        explicit Lookup(const TableDef& table, const IndexDef* index = nullptr, Match match = Match::All)
            : table(table)
            , index(index)
            , match(match)
        {
        }

        const TableDef& table;
        const IndexDef* index = nullptr; // nullptr: the whole table by key
        Match match = Match::All;
        // The value, range, values and businessId pointers point at the caller's arguments, which
        // outlive the Lookup within each call. Only the ones for the chosen match are read.
        const QJsonValue* value = nullptr;
        const KeyRange* range = nullptr;
        const QList<QJsonValue>* values = nullptr;
        const QString* businessId = nullptr;
        Query query;
        QByteArray columns = "\"doc\"";
        // How many records match, instead of the records.
        bool counting = false;

        QByteArray sql() const
        {
            QList<QByteArray> conditions;
            // Conditions are collected in the same order in which bind fills their positions, and
            // are then joined with WHERE and AND.
            switch (match) {
            case Match::All:
                break;
            case Match::Equal:
                conditions.append(tuple(index->fields) + " = " + placeholders(*index));
                break;
            case Match::Range:
                // A missing bound drops its condition, so a range with neither bound matches every
                // row.
                if (range->lower)
                    conditions.append(
                        tuple(index->fields) + (range->lower->inclusive ? " >= " : " > ") + placeholders(*index));
                if (range->upper)
                    conditions.append(
                        tuple(index->fields) + (range->upper->inclusive ? " <= " : " < ") + placeholders(*index));
                break;
            case Match::AnyOf:
                // The values travel as one JSON list, so one statement serves any number of them.
                if (index->fields.size() == 1)
                    conditions.append(tuple(index->fields) + " IN (SELECT value FROM json_each(?))");
                else
                    conditions.append(tuple(index->fields)
                        + " IN (SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]')"
                          " FROM json_each(?))");
                break;
            }
            if (businessId)
                conditions.append(scopeCondition(table));

            QByteArray out = "SELECT " + columns + " FROM " + table.quoted;
            // A look-up goes through the index it names. Left to itself the planner, which
            // has no statistics, would often take the businessId index instead and scan
            // the whole shop: on a device with one business that index selects everything.
            if (index && !index->isPrimaryKey)
                out += " INDEXED BY " + schema::quote(table.name.toUtf8() + '.' + index->name.toUtf8());
            for (qsizetype i = 0; i < conditions.size(); ++i)
                out += (i == 0 ? " WHERE " : " AND ") + conditions.at(i);
            // A count has no ORDER BY, LIMIT or OFFSET, and bind stops before those too.
            if (counting)
                return out;

            // Ordering by the index fields, then by any remaining key fields, puts equal index
            // values in key order, which keeps offset paging stable. The direction applies to
            // every field.
            QList<QByteArray> orderBy = index ? index->fields : QList<QByteArray> {};
            for (const QByteArray& field : table.key.fields)
                if (!orderBy.contains(field))
                    orderBy.append(field);
            const char* direction = query.order == Order::Descending ? " DESC" : "";
            for (qsizetype i = 0; i < orderBy.size(); ++i)
                out += (i == 0 ? " ORDER BY " : ", ") + schema::quote(orderBy.at(i)) + direction;
            out += " LIMIT ? OFFSET ?";
            return out;
        }

        int bind(Statement& statement) const
        {
            int position = 1;
            switch (match) {
            case Match::All:
                break;
            case Match::Equal:
                position = bindIndexValue(statement, position, table, *index, *value);
                break;
            case Match::Range:
                if (range->lower)
                    position = bindIndexValue(statement, position, table, *index, range->lower->value);
                if (range->upper)
                    position = bindIndexValue(statement, position, table, *index, range->upper->value);
                break;
            case Match::AnyOf: {
                QJsonArray list;
                for (const QJsonValue& item : *values)
                    list.append(item);
                statement.bindText(position++, QJsonDocument(list).toJson(QJsonDocument::Compact));
                break;
            }
            }
            if (businessId)
                statement.bindText(position++, businessId->toUtf8());
            if (counting)
                return position;
            // A negative limit is bound as -1, which SQLite reads as no limit; a negative offset
            // is bound as 0.
            statement.bindInt(position++, query.limit < 0 ? -1 : query.limit);
            statement.bindInt(position++, std::max<qint64>(query.offset, 0));
            return position;
        }

        QList<QJsonObject> records(LocalDatabase::Impl& impl) const
        {
            QList<QJsonObject> out;
            each(impl, [&](const QJsonObject& record) { out.append(record); });
            return out;
        }

        void each(LocalDatabase::Impl& impl, const std::function<void(const QJsonObject&)>& visit) const
        {
            // An empty AnyOf list answers nothing without touching the database.
            if (match == Match::AnyOf && values->isEmpty())
                return;
            // The SQL text is the cache key, so each shape of look-up is prepared once per
            // connection.
            Statement statement(impl, sql());
            bind(statement);
            // A damaged document throws part way through; records already visited stay visited.
            while (statement.step())
                visit(statement.document(0));
        }
    };

    qint64 countRows(LocalDatabase::Impl& impl, const TableDef& table, const QString* businessId)
    {
        // Counts the whole table, or only the business's rows when a business id is given.
        QByteArray sql = "SELECT count(*) FROM " + table.quoted;
        if (businessId)
            sql += " WHERE " + scopeCondition(table);
        Statement statement(impl, sql);
        if (businessId)
            statement.bindText(1, businessId->toUtf8());
        statement.step();
        return statement.integer(0);
    }

    std::optional<QJsonObject> getRecord(
        LocalDatabase::Impl& impl, const TableDef& table, const QJsonValue& key, const QString* businessId)
    {
        // getSql ends with the key condition, so the business condition is joined on with AND.
        Statement statement(impl, businessId ? table.getSql + " AND " + scopeCondition(table) : table.getSql);
        store::bindKey(statement, 1, table, key);
        // The business id takes the position after the key: 2 for a one-field key, 3 for a
        // compound one.
        if (businessId)
            statement.bindText(int(table.key.fields.size()) + 1, businessId->toUtf8());
        // No row means that the key is missing, or that it belongs to another business when the
        // read is scoped.
        if (!statement.step())
            return std::nullopt;
        return statement.document(0);
    }

} // namespace

// ---------------------------------------------------------------------------------------
// Reader

std::optional<QJsonObject> LocalDatabase::Reader::get(Table table, const QJsonValue& key) const
{
    // An unscoped read: a record of any business.
    return getRecord(*m_impl, schema::table(table), key, nullptr);
}

QList<std::optional<QJsonObject>> LocalDatabase::Reader::getMany(Table table, const QList<QJsonValue>& keys) const
{
    QList<std::optional<QJsonObject>> out;
    out.reserve(keys.size());
    const TableDef& def = schema::table(table);
    // One look-up per key. out[i] answers keys[i], nullopt where it is missing, and a repeated key
    // is read again.
    for (const QJsonValue& key : keys)
        out.append(getRecord(*m_impl, def, key, nullptr));
    return out;
}

QList<QJsonObject> LocalDatabase::Reader::all(Table table, Query query) const
{
    // The whole table in key order, with the query's order, limit and offset.
    Lookup lookup { schema::table(table) };
    lookup.query = query;
    return lookup.records(*m_impl);
}

QList<QJsonObject> LocalDatabase::Reader::where(
    Table table, QStringView index, const QJsonValue& value, Query query) const
{
    const TableDef& def = schema::table(table);
    // requireIndex throws when the table has no index by that name.
    Lookup lookup { def, &requireIndex(def, index), Match::Equal };
    lookup.value = &value;
    lookup.query = query;
    return lookup.records(*m_impl);
}

QList<QJsonObject> LocalDatabase::Reader::range(
    Table table, QStringView index, const KeyRange& range, Query query) const
{
    const TableDef& def = schema::table(table);
    Lookup lookup { def, &requireIndex(def, index), Match::Range };
    lookup.range = &range;
    lookup.query = query;
    return lookup.records(*m_impl);
}

QList<QJsonObject> LocalDatabase::Reader::anyOf(
    Table table, QStringView index, const QList<QJsonValue>& values, Query query) const
{
    const TableDef& def = schema::table(table);
    Lookup lookup { def, &requireIndex(def, index), Match::AnyOf };
    lookup.values = &values;
    lookup.query = query;
    return lookup.records(*m_impl);
}

qint64 LocalDatabase::Reader::count(Table table) const
{
    // Counts every row, whatever business it belongs to.
    return countRows(*m_impl, schema::table(table), nullptr);
}

std::optional<LocalImage> LocalDatabase::Reader::getImage(const QString& key) const
{
    // Reads one image by key, both its document and its bytes.
    Statement statement(*m_impl, "SELECT \"doc\", \"blob\" FROM \"localImages\" WHERE \"key\" = ?");
    statement.bindText(1, key.toUtf8());
    if (!statement.step())
        return std::nullopt;
    return LocalImage { statement.document(0), statement.bytes(1) };
}

LocalDatabase::BusinessScope LocalDatabase::Reader::forBusiness(const QString& businessId) const
{
    // The scope shares this connection and checks the business id on each read it makes.
    return BusinessScope(m_impl, businessId);
}

// ---------------------------------------------------------------------------------------
// BusinessScope

std::optional<QJsonObject> LocalDatabase::BusinessScope::get(Table table, const QJsonValue& key) const
{
    // A record of another business reads as absent.
    return getRecord(*m_impl, schema::table(table), key, &m_businessId);
}

QList<QJsonObject> LocalDatabase::BusinessScope::all(Table table, Query query) const
{
    Lookup lookup { schema::table(table) };
    lookup.businessId = &m_businessId;
    lookup.query = query;
    return lookup.records(*m_impl);
}

void LocalDatabase::BusinessScope::each(Table table, const std::function<void(const QJsonObject&)>& visit) const
{
    Lookup lookup { schema::table(table) };
    lookup.businessId = &m_businessId;
    // Visits each record as it is read, without gathering a list.
    lookup.each(*m_impl, visit);
}

void LocalDatabase::BusinessScope::each(Table table, QStringView index, const KeyRange& range, Order order,
    const std::function<void(const QJsonObject&)>& visit) const
{
    const TableDef& def = schema::table(table);
    Lookup lookup { def, &requireIndex(def, index), Match::Range };
    lookup.range = &range;
    lookup.businessId = &m_businessId;
    lookup.query.order = order;
    lookup.each(*m_impl, visit);
}

QList<QJsonObject> LocalDatabase::BusinessScope::where(
    Table table, QStringView index, const QJsonValue& value, Query query) const
{
    const TableDef& def = schema::table(table);
    Lookup lookup { def, &requireIndex(def, index), Match::Equal };
    lookup.value = &value;
    lookup.businessId = &m_businessId;
    lookup.query = query;
    return lookup.records(*m_impl);
}

QList<QJsonObject> LocalDatabase::BusinessScope::range(
    Table table, QStringView index, const KeyRange& range, Query query) const
{
    const TableDef& def = schema::table(table);
    Lookup lookup { def, &requireIndex(def, index), Match::Range };
    lookup.range = &range;
    lookup.businessId = &m_businessId;
    lookup.query = query;
    return lookup.records(*m_impl);
}

QList<QJsonObject> LocalDatabase::BusinessScope::anyOf(
    Table table, QStringView index, const QList<QJsonValue>& values, Query query) const
{
    const TableDef& def = schema::table(table);
    Lookup lookup { def, &requireIndex(def, index), Match::AnyOf };
    lookup.values = &values;
    lookup.businessId = &m_businessId;
    lookup.query = query;
    return lookup.records(*m_impl);
}

qint64 LocalDatabase::BusinessScope::count(Table table) const
{
    return countRows(*m_impl, schema::table(table), &m_businessId);
}

qint64 LocalDatabase::BusinessScope::count(Table table, QStringView index, const KeyRange& range) const
{
    // The full-range count of stock movements by createdAt comes from the per-business count that
    // is kept up to date. Any bound falls back to counting the rows.
    if (table == Table::StockMovements && index == u"createdAt" && !range.lower && !range.upper)
        return stocklogcount::count(*m_impl, m_businessId);
    const TableDef& def = schema::table(table);
    Lookup lookup { def, &requireIndex(def, index), Match::Range };
    lookup.range = &range;
    lookup.businessId = &m_businessId;
    // Counting makes sql and bind leave out the ordering, the limit and the offset.
    lookup.columns = "count(*)";
    lookup.counting = true;
    Statement statement(*m_impl, lookup.sql());
    lookup.bind(statement);
    // count(*) always answers one row; 0 is only a fallback.
    return statement.step() ? statement.integer(0) : 0;
}

QList<LocalImage> LocalDatabase::BusinessScope::images() const
{
    // Images of the business, ordered by key.
    Statement statement(
        *m_impl, "SELECT \"doc\", \"blob\" FROM \"localImages\" WHERE \"businessId\" = ? ORDER BY \"key\"");
    statement.bindText(1, m_businessId.toUtf8());
    QList<LocalImage> out;
    while (statement.step())
        out.append(LocalImage { statement.document(0), statement.bytes(1) });
    return out;
}

// ---------------------------------------------------------------------------------------
// Tx

void LocalDatabase::Tx::requireOpen() const
{
    // SQLite ends a transaction on its own after some errors (a full disk, for one); a
    // write after that would commit by itself, outside the all-or-nothing unit.
    if (m_impl->depth == 0 || sqlite3_get_autocommit(m_impl->db))
        throw DatabaseError(QStringLiteral("Write outside an open transaction"));
}

void LocalDatabase::Tx::put(Table table, const QJsonObject& record)
{
    requireOpen();
    // Images are refused here because their bytes go in their own column, through putImage.
    if (table == Table::LocalImages)
        throw DatabaseError(QStringLiteral("localImages records are written with putImage, with their bytes"));
    store::put(*m_impl, schema::table(table), record);
}

void LocalDatabase::Tx::putMany(Table table, const QList<QJsonObject>& records)
{
    requireOpen();
    if (table == Table::LocalImages)
        throw DatabaseError(QStringLiteral("localImages records are written with putImage, with their bytes"));
    const TableDef& def = schema::table(table);
    // Each record is put in turn; a failure throws, and the earlier puts stay pending until the
    // transaction ends.
    for (const QJsonObject& record : records)
        store::put(*m_impl, def, record);
}

void LocalDatabase::Tx::putImage(const QJsonObject& record, const QByteArray& blob)
{
    requireOpen();
    // The bytes are bound through the blob pointer that put takes.
    store::put(*m_impl, schema::table(Table::LocalImages), record, &blob);
}

bool LocalDatabase::Tx::remove(Table table, const QJsonValue& key)
{
    requireOpen();
    // False when the key matched no row.
    return store::remove(*m_impl, schema::table(table), key);
}

void LocalDatabase::Tx::removeMany(Table table, const QList<QJsonValue>& keys)
{
    requireOpen();
    const TableDef& def = schema::table(table);
    // Keys that match nothing are passed over; a key that is not valid throws.
    for (const QJsonValue& key : keys)
        store::remove(*m_impl, def, key);
}

qint64 LocalDatabase::Tx::removeWhere(Table table, QStringView index, const QJsonValue& value)
{
    requireOpen();
    const TableDef& def = schema::table(table);
    const IndexDef& indexDef = requireIndex(def, index);
    Statement statement(
        *m_impl, "DELETE FROM " + def.quoted + " WHERE " + tuple(indexDef.fields) + " = " + placeholders(indexDef));
    bindIndexValue(statement, 1, def, indexDef, value);
    statement.step();
    // Answers how many rows were deleted.
    return sqlite3_changes64(m_impl->db);
}

void LocalDatabase::Tx::clear(Table table)
{
    requireOpen();
    // Empties the whole table, for every business.
    m_impl->exec("DELETE FROM " + schema::table(table).quoted);
}

// ---------------------------------------------------------------------------------------
// Transaction guard

namespace {

    QByteArray savepoint(const char* verb, int depth)
    {
        // For example, savepoint("SAVEPOINT", 1) gives SAVEPOINT "vq_1"; the depth in the name
        // tells nested levels apart.
        return QByteArray(verb) + " \"vq_" + QByteArray::number(depth) + '"';
    }

    void execQuietly(LocalDatabase::Impl& impl, const QByteArray& sql)
    {
        // Used on the roll-back paths in destructors, where a throw would end the program;
        // failures are only logged.
        try {
            impl.exec(sql);
        } catch (const DatabaseError& error) {
            qCWarning(lcData) << "Rolling back failed:" << error.what();
        }
    }

} // namespace

LocalDatabase::Transaction::Transaction(LocalDatabase& database)
    : m_impl(database.m_impl.get())
    , m_tx(m_impl)
    , m_depth(m_impl->depth)
{
    // Depth 0 is the outermost transaction, and only it begins a real transaction.
    if (m_depth == 0) {
        // IMMEDIATE takes the write lock now, so a write inside can never fail halfway for
        // want of it; waiting for another connection goes through the busy handler.
        m_impl->exec("BEGIN IMMEDIATE");
    } else {
        // Refuses to nest inside an outer transaction that SQLite has already ended.
        if (sqlite3_get_autocommit(m_impl->db))
            throw DatabaseError(QStringLiteral("The enclosing transaction has already been rolled back"));
        // An inner transaction is a savepoint named for its depth.
        m_impl->exec(savepoint("SAVEPOINT", m_depth));
    }
    // For example, the outer transaction takes depth from 0 to 1; one nested inside it opens
    // "vq_1" and takes depth to 2.
    m_impl->depth = m_depth + 1;
}

LocalDatabase::Transaction::~Transaction()
{
    // Nothing to do once commit has ended the transaction.
    if (m_finished)
        return;
    // If SQLite has already ended the transaction, there is nothing left to roll back.
    if (!sqlite3_get_autocommit(m_impl->db)) {
        if (m_depth == 0) {
            execQuietly(*m_impl, "ROLLBACK");
        } else {
            // ROLLBACK TO undoes the savepoint's writes but keeps the savepoint open, so RELEASE
            // then removes it, and the outer transaction carries on.
            execQuietly(*m_impl, savepoint("ROLLBACK TO", m_depth));
            execQuietly(*m_impl, savepoint("RELEASE", m_depth));
        }
    }
    // Depth is restored even when rolling back failed.
    m_impl->depth = m_depth;
}

void LocalDatabase::Transaction::commit()
{
    if (m_finished)
        throw DatabaseError(QStringLiteral("This transaction has already ended"));
    // An inner transaction must commit or be destroyed before the outer one can commit.
    if (m_impl->depth != m_depth + 1)
        throw DatabaseError(QStringLiteral("An inner transaction is still open"));
    if (sqlite3_get_autocommit(m_impl->db)) {
        // Rolled back by SQLite after an error that the caller swallowed: never report
        // success for writes that are gone.
        m_finished = true;
        m_impl->depth = m_depth;
        throw DatabaseError(QStringLiteral("The transaction was rolled back after an error"));
    }
    // When this throws the destructor rolls back whatever is still open.
    m_impl->exec(m_depth == 0 ? QByteArray("COMMIT") : savepoint("RELEASE", m_depth));
    // Only after a commit that succeeds does the destructor do nothing.
    m_finished = true;
    m_impl->depth = m_depth;
}

LocalDatabase::ReadSnapshot::ReadSnapshot(LocalDatabase& database)
    : m_impl(database.m_impl.get())
{
    // A snapshot needs an idle connection; inside a transaction it would only read the writer's
    // own view.
    if (m_impl->depth != 0 || !sqlite3_get_autocommit(m_impl->db))
        throw DatabaseError(QStringLiteral("A read snapshot cannot begin inside a transaction"));
    // DEFERRED takes no lock until the first read.
    m_impl->exec("BEGIN DEFERRED");
    try {
        // A deferred transaction takes its snapshot at its first read, so read now.
        m_impl->exec("SELECT count(*) FROM sqlite_schema");
    } catch (...) {
        // A constructor that throws runs no destructor, so the transaction is ended here before
        // the error is passed on.
        execQuietly(*m_impl, "ROLLBACK");
        throw;
    }
}

LocalDatabase::ReadSnapshot::~ReadSnapshot()
{
    // Only reads were made, so rolling back simply ends the transaction. The autocommit check
    // covers a transaction that SQLite has already ended.
    if (!sqlite3_get_autocommit(m_impl->db))
        execQuietly(*m_impl, "ROLLBACK");
}

// ---------------------------------------------------------------------------------------
// Opening

namespace {

    QString messageFor(OpenError::Kind kind)
    {
        // Text for the person using the program; the SQLite detail travels separately, for the
        // log.
        switch (kind) {
        case OpenError::Kind::CannotOpen:
            return QStringLiteral("The shop data on this computer could not be opened. Close any other copy of "
                                  "Vendorquill, check that its data folder can be written to, and try again.");
        case OpenError::Kind::NotADatabase:
            return QStringLiteral("The shop data file on this computer is not a Vendorquill database, so it was left "
                                  "as it is. Move it aside or restore a backup to carry on.");
        case OpenError::Kind::Corrupt:
            return QStringLiteral("The shop data on this computer is damaged and cannot be opened. It was left as it "
                                  "is; restore a backup or contact support.");
        case OpenError::Kind::TooNew:
            return QStringLiteral("The shop data on this computer was saved by a newer version of Vendorquill. "
                                  "Update Vendorquill to open it.");
        case OpenError::Kind::UpgradeFailed:
            return QStringLiteral("The shop data on this computer could not be brought up to date. Nothing was "
                                  "changed; try again or contact support.");
        }
        return {};
    }

    OpenError::Kind kindOf(int rc)
    {
        // Masking the low byte turns an extended code into its primary one, so every variant of
        // corrupt maps to Corrupt. Anything else, busy included, is CannotOpen.
        switch (rc & 0xff) {
        case SQLITE_NOTADB:
            return OpenError::Kind::NotADatabase;
        case SQLITE_CORRUPT:
            return OpenError::Kind::Corrupt;
        default:
            return OpenError::Kind::CannotOpen;
        }
    }

    // Runs a read-only statement before the file is known to be ours; answers the first
    // column of each row, or the SQLite error.
    int readRows(sqlite3* db, const char* sql, QStringList& rows, QString& error)
    {
        sqlite3_stmt* statement = nullptr;
        // A plain prepare, outside the cache, since this runs before there is a LocalDatabase.
        int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
                rows.append(QString::fromUtf8(
                    static_cast<const char*>(static_cast<const void*>(sqlite3_column_text(statement, 0)))));
            // Finishing the rows counts as success.
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK)
            error = QStringLiteral("%1 [%2] in: %3")
                        .arg(QString::fromUtf8(sqlite3_errmsg(db)))
                        .arg(rc)
                        .arg(QString::fromUtf8(sql));
        // Finalized in every case, including after a failed prepare.
        sqlite3_finalize(statement);
        return rc;
    }

    OpenError refusal(OpenError::Kind kind, const QString& path, const QString& detail)
    {
        // The detail goes to the log; the result carries both the message and the detail.
        qCWarning(lcData).noquote() << "Could not open the shop data at" << path << "-" << detail;
        return OpenError { kind, messageFor(kind), detail };
    }

    // The whole-file read for damage; nothing when the file is sound.
    std::optional<OpenError> quickCheck(sqlite3* db, const QString& path, int& rc)
    {
        QString error;
        QStringList problems;
        // quick_check answers the single row "ok" for a sound file, and otherwise one row per
        // problem found.
        rc = readRows(db, "PRAGMA quick_check", problems, error);
        if (rc != SQLITE_OK)
            return refusal(
                kindOf(rc) == OpenError::Kind::CannotOpen ? OpenError::Kind::CannotOpen : OpenError::Kind::Corrupt,
                path, error);
        // The problems found are joined with "; " into the detail.
        if (problems != QStringList { QStringLiteral("ok") })
            return refusal(OpenError::Kind::Corrupt, path, problems.join(u"; "));
        return std::nullopt;
    }

#ifdef Q_OS_UNIX
    // The file holds customers, sales and the device's PIN hashes: nobody but the person
    // whose data folder it is may read it. Windows keeps per-user application data
    // private already. Failing to tighten is logged and never stops the shop.
    void keepPrivate(const QString& path, mode_t mode)
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat info;
        // A missing path or a symbolic link is left alone, so the change never follows a link to
        // another file.
        if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode))
            return;
        // Skipped when the mode already matches, or when the file is not the running user's.
        if ((info.st_mode & 07777) == mode || info.st_uid != ::geteuid())
            return;
        // A failure is only logged, and opening goes on.
        if (::chmod(native.constData(), mode) != 0)
            qCWarning(lcData).noquote() << "Could not make" << path << "private:" << qt_error_string(errno);
    }

    // Creates the file for its owner alone, so that SQLite (which gives its journal files
    // the database file's permissions) never writes the shop's records readable by others.
    bool createPrivateFile(const QString& path)
    {
        // O_EXCL creates the file only when it is absent, and with the owner-only mode from the
        // start.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == EEXIST;
        ::close(fd);
        return true;
    }
#endif

    int busyHandler(void* data, int attempt)
    {
        // Another program (a second copy of Vendorquill, a backup tool) holds the file: wait
        // a little and try again, up to the limit; then the statement fails with SQLITE_BUSY.
        auto* impl = static_cast<LocalDatabase::Impl*>(data);
        const auto now = std::chrono::steady_clock::now();
        // The first attempt marks the start of the wait.
        if (attempt == 0)
            impl->busySince = now;
        // Answering 0 tells SQLite to stop waiting, and the statement fails with SQLITE_BUSY.
        if (now - impl->busySince >= impl->busyLimit)
            return 0;
        // Waits of 1, 2, 4 and 8 ms, then 10 ms for each later attempt, since 16 is capped at 10.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 << std::min(attempt, 4), 10)));
        return 1;
    }

} // namespace

LocalDatabase::LocalDatabase(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
    , m_reader(m_impl.get())
{
}

LocalDatabase::~LocalDatabase() = default;

const QString& LocalDatabase::path() const
{
    return m_impl->path;
}

int LocalDatabase::openedAtVersion() const
{
    return m_impl->openedAtVersion;
}

bool LocalDatabase::checkedAtOpen() const
{
    return m_impl->checkedAtOpen;
}

QString LocalDatabase::defaultPath()
{
    // A fixed subfolder of the generic data location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/com.tillharbour.desktop/tillharbour");
}

OpenResult LocalDatabase::open(const QString& path, Options options)
{
    const auto refuse = [&](OpenError::Kind kind, const QString& detail) {
        // Every refusal is logged with this path before it is returned.
        return OpenResult(refusal(kind, path, detail));
    };

    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Taken before mkpath, so that a folder made now is always made private.
    const bool folderExisted = QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder))
        return refuse(OpenError::Kind::CannotOpen, QStringLiteral("the folder cannot be created"));
    // Refuses a folder or other non-file at the path.
    if (info.exists() && !info.isFile())
        return refuse(OpenError::Kind::CannotOpen, QStringLiteral("the path is not a file"));
#ifdef Q_OS_UNIX
    // A new folder is always made owner-only; an existing one only when the caller asks.
    if (!folderExisted || options.tightenFolder == TightenFolder::Yes)
        keepPrivate(folder, 0700);
    if (!createPrivateFile(path))
        return refuse(OpenError::Kind::CannotOpen, QStringLiteral("the file cannot be created: %1").arg(qt_error_string(errno)));
    // The main file, WAL, shared-memory and journal files are tightened if they exist; missing
    // ones are skipped.
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        keepPrivate(path + QLatin1String(suffix), 0600);
#else
    Q_UNUSED(folderExisted);
#endif

    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->busyLimit = options.busyLimit;
    // NOMUTEX leaves SQLite's own locking off, so the connection must not be used from two threads
    // at once.
    const int openRc = sqlite3_open_v2(path.toUtf8().constData(), &impl->db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (openRc != SQLITE_OK)
        return refuse(OpenError::Kind::CannotOpen,
            impl->db ? QString::fromUtf8(sqlite3_errmsg(impl->db)) : QString::fromUtf8(sqlite3_errstr(openRc)));
    // Extended codes give errors more detail; kindOf masks them back to the primary code.
    sqlite3_extended_result_codes(impl->db, 1);
    // The handler gets the Impl, which lives as long as the connection.
    sqlite3_busy_handler(impl->db, busyHandler, impl.get());
    // Until the file is known to be ours nothing may be written to it, not even the
    // checkpoint SQLite makes when the last connection closes.
    sqlite3_db_config(impl->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A file opened read-write that SQLite still holds read-only is refused.
    if (sqlite3_db_readonly(impl->db, "main") == 1)
        return refuse(OpenError::Kind::CannotOpen, QStringLiteral("the file is read-only"));

    QString error;
    QStringList rows;
    // The first read of the file: a file that is not a database fails here with NOTADB, and a new
    // empty file reads version 0.
    int rc = readRows(impl->db, "PRAGMA user_version", rows, error);
    if (rc != SQLITE_OK)
        return refuse(kindOf(rc), error);
    // No row gives an empty value, which reads as version 0.
    const int version = rows.value(0).toInt();

    QStringList tables;
    // SQLite's own sqlite_ tables are left out, so an empty file counts as new.
    rc = readRows(
        impl->db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", tables, error);
    if (rc != SQLITE_OK)
        return refuse(kindOf(rc), error);

    if (version > kSchemaVersion)
        return refuse(OpenError::Kind::TooNew,
            QStringLiteral("stored version %1, this program knows up to %2").arg(version).arg(kSchemaVersion));
    // Version 0 with tables of its own is another program's database.
    if (version < 0 || (version == 0 && !tables.isEmpty()))
        return refuse(OpenError::Kind::NotADatabase, QStringLiteral("a database of another program"));

    // A file that is about to be upgraded is read for damage first, whatever the caller
    // chose: the upgrade rewrites records, and a damaged one must not be built upon.
    const bool checkNow = version > 0 && options.checkIntegrity
        && (options.integrity == CheckIntegrity::BeforeOpening || version < kSchemaVersion);
    if (checkNow) {
        if (auto problem = quickCheck(impl->db, path, rc))
            return OpenResult(std::move(*problem));
    }
    // True for a new file, a file checked just now, or when the caller turned checks off. A
    // current file whose check was not asked for before opening reads false.
    impl->checkedAtOpen = version == 0 || checkNow || !options.checkIntegrity;

    // FULL makes every commit durable across a power cut, not only a crash.
    rc = readRows(impl->db, "PRAGMA synchronous = FULL", rows, error);
    if (rc != SQLITE_OK)
        return refuse(kindOf(rc), error);
    // Once the file is accepted, the checkpoint on close is allowed again.
    sqlite3_db_config(impl->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

    impl->openedAtVersion = version;
    // From here the database owns the connection, and any refusal below closes it.
    std::unique_ptr<LocalDatabase> database(new LocalDatabase(std::move(impl)));
    Impl& opened = *database->m_impl;
    if (version < kSchemaVersion) {
        try {
            // One transaction: an upgrade that fails part way leaves the file as it was.
            database->transaction([&](Tx&) {
                // A new file gets the whole current schema; an older one is upgraded step by step
                // from its stored version.
                if (version == 0)
                    migrations::createCurrent(opened);
                else
                    migrations::upgrade(opened, version);
            });
        } catch (const std::exception& failure) {
            // A failure on a new file is CannotOpen, and on an older one UpgradeFailed.
            return refuse(version == 0 ? OpenError::Kind::CannotOpen : OpenError::Kind::UpgradeFailed,
                QString::fromUtf8(failure.what()));
        }
        if (version > 0)
            qCInfo(lcData).noquote() << "Upgraded the shop data from version" << version << "to" << kSchemaVersion;
    }

    tables.clear();
    // Every table the program knows must exist once any upgrade is done.
    rc = readRows(opened.db, "SELECT name FROM sqlite_master WHERE type = 'table'", tables, error);
    if (rc != SQLITE_OK)
        return refuse(kindOf(rc), error);
    for (Table table : allTables())
        if (!tables.contains(tableName(table)))
            return refuse(OpenError::Kind::Corrupt, QStringLiteral("table %1 is missing").arg(tableName(table)));

    // Switched only once the file is known to be ours and up to date, so a refused or
    // failed open leaves even the header of the file as it was.
    rows.clear();
    rc = readRows(opened.db, "PRAGMA journal_mode = WAL", rows, error);
    if (rc != SQLITE_OK)
        return refuse(kindOf(rc), error);
    // SQLite answers the mode it is actually in; anything but wal is refused.
    if (rows.value(0).compare(u"wal", Qt::CaseInsensitive) != 0)
        return refuse(OpenError::Kind::CannotOpen, QStringLiteral("journal mode %1 instead of wal").arg(rows.value(0)));

    try {
        // The search, stock count and sale number helpers are readied after the switch to WAL, on
        // the open database.
        productsearch::prepare(*database, opened);
        stocklogcount::prepare(*database, opened);
        saleslist::prepare(*database, opened);
    } catch (const std::exception& failure) {
        // A failure in these helpers is reported as UpgradeFailed.
        return refuse(OpenError::Kind::UpgradeFailed, QString::fromUtf8(failure.what()));
    }

    return OpenResult(std::move(database));
}

// ---------------------------------------------------------------------------------------
// Integrity check on its own connection

struct IntegrityCheck::State {
    QString path;
    std::mutex mutex;
    sqlite3* db = nullptr; // while a check runs
    // Set by cancel, which may come before run starts.
    bool cancelled = false;
};

IntegrityCheck::IntegrityCheck(QString path)
    : m_state(std::make_unique<State>())
{
    m_state->path = std::move(path);
}

IntegrityCheck::~IntegrityCheck() = default;

std::optional<OpenError> IntegrityCheck::run()
{
    sqlite3* db = nullptr;
    {
        // The lock is held while opening, so a cancel cannot slip between the cancelled check and
        // the handle being stored.
        std::lock_guard lock(m_state->mutex);
        // Cancelled before starting: no result.
        if (m_state->cancelled)
            return std::nullopt;
        // A read-only connection of its own, so the check runs beside the program's own
        // connection.
        const int rc = sqlite3_open_v2(
            m_state->path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString detail
                = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
            // Releases the handle that a failed open may leave; closing null does nothing.
            sqlite3_close_v2(db);
            return refusal(OpenError::Kind::CannotOpen, m_state->path, detail);
        }
        sqlite3_extended_result_codes(db, 1);
        // The program's own writes hold the file only for the length of a sale.
        sqlite3_busy_timeout(db, 5000);
        m_state->db = db;
    }
    int rc = SQLITE_OK;
    // Runs without the lock, so cancel can interrupt it meanwhile.
    std::optional<OpenError> problem = quickCheck(db, m_state->path, rc);
    bool cancelled = false;
    {
        std::lock_guard lock(m_state->mutex);
        // Cleared under the lock before closing, so cancel never interrupts a closed handle.
        m_state->db = nullptr;
        cancelled = m_state->cancelled;
    }
    sqlite3_close_v2(db);
    // A check interrupted by cancel answers nothing. A cancel that came after the check ended
    // leaves its real result.
    if (cancelled && (rc & 0xff) == SQLITE_INTERRUPT)
        return std::nullopt;
    return problem;
}

void IntegrityCheck::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    // Interrupts only while a check holds a connection.
    if (m_state->db)
        sqlite3_interrupt(m_state->db);
}

std::optional<Persistence> LocalDatabase::requestPersistentStorage(const QString& dataFolder)
{
    // The data folder of a native program is never cleared behind the person's back, so
    // once it exists the shop's data is as persistent as it gets.
    const bool made = QDir().mkpath(dataFolder);
    const QFileInfo folder(dataFolder);
    // A folder that exists and can be written to counts as persisted.
    if (made && folder.isDir() && folder.isWritable())
        return Persistence::Persisted;
    qCWarning(lcData).noquote() << "Could not ask the browser to keep this shop's data";
    return std::nullopt;
}

std::optional<Persistence> LocalDatabase::requestPersistentStorage()
{
    // The folder that holds the default database file.
    return requestPersistentStorage(QFileInfo(defaultPath()).absolutePath());
}

} // namespace vq
