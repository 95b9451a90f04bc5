#pragma once

// One SQL layer for both stores the service runs on. Statements are written once with
// `?` placeholders in the SQL that SQLite and PostgreSQL share (ON CONFLICT, partial
// indexes, BIGINT milliseconds, 0/1 integers for flags); the few places that differ
// ask dialect().

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace vq::cloud::sql {

enum class Dialect { Sqlite, Postgres };

// A bound parameter: NULL, a 64-bit integer or text. Flags are bound as 0 or 1.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) { }
    Value(qint64 v)
        : m_data(v)
    {
    }
    Value(int v)
        : m_data(qint64(v))
    {
    }
    Value(bool v)
        : m_data(qint64(v ? 1 : 0))
    {
    }
    Value(const QString& v)
        : m_data(v)
    {
    }
    Value(const char* v)
        : m_data(QString::fromUtf8(v))
    {
    }
    Value(const std::optional<QString>& v)
    {
        if (v)
            m_data = *v;
    }
    Value(const std::optional<qint64>& v)
    {
        if (v)
            m_data = *v;
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_data); }
    bool isInteger() const { return std::holds_alternative<qint64>(m_data); }
    qint64 integer() const { return std::get<qint64>(m_data); }
    const QString& text() const { return std::get<QString>(m_data); }

private:
    std::variant<std::monostate, qint64, QString> m_data;
};

using Params = std::vector<Value>;

class Error : public std::runtime_error {
public:
    enum class Kind {
        UniqueViolation, // a unique key or index refused the row
        Busy, // the store stayed locked or the transaction could not be serialised
        Connection, // the store could not be reached
        Other,
    };
    Error(Kind kind, const std::string& what)
        : std::runtime_error(what)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One answered row. Every value arrives as text (or NULL) from both stores, so the
// accessors convert; a missing column is a programming error and throws.
class Row {
public:
    Row(std::shared_ptr<const QStringList> columns, std::vector<std::optional<QString>> values)
        : m_columns(std::move(columns))
        , m_values(std::move(values))
    {
    }

    bool isNull(QStringView column) const { return !m_values[index(column)].has_value(); }
    std::optional<QString> optText(QStringView column) const { return m_values[index(column)]; }
    QString text(QStringView column) const { return m_values[index(column)].value_or(QString()); }
    qint64 integer(QStringView column) const;
    std::optional<qint64> optInteger(QStringView column) const;
    bool flag(QStringView column) const { return integer(column) != 0; }

private:
    int index(QStringView column) const;

    std::shared_ptr<const QStringList> m_columns;
    std::vector<std::optional<QString>> m_values;
};

class Result {
public:
    Result() = default;
    Result(std::vector<Row> rows, qint64 rowsAffected)
        : m_rows(std::move(rows))
        , m_rowsAffected(rowsAffected)
    {
    }

    bool empty() const { return m_rows.empty(); }
    std::size_t size() const { return m_rows.size(); }
    const Row& operator[](std::size_t i) const { return m_rows[i]; }
    const Row& first() const { return m_rows.front(); }
    std::vector<Row>::const_iterator begin() const { return m_rows.begin(); }
    std::vector<Row>::const_iterator end() const { return m_rows.end(); }
    // Rows changed by an INSERT, UPDATE or DELETE.
    qint64 rowsAffected() const { return m_rowsAffected; }

private:
    std::vector<Row> m_rows;
    qint64 m_rowsAffected = 0;
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;
    // One statement with `?` placeholders. Throws Error.
    virtual Result exec(const QString& sql, const Params& params = {}) = 0;
    // Several statements without parameters, for schema steps.
    virtual void execScript(const QString& sql) = 0;
    // False when the link to the store broke; the pool then reconnects.
    virtual bool healthy() = 0;
    virtual void reconnect() = 0;

    // Transaction control; Transaction calls these.
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

enum class TxMode { Read, Write };

class ConnectionPool;

// The store: a fixed pool of connections shared by the request threads.
class Database {
public:
    // A location starting with postgres:// or postgresql:// (or holding "host=" / "dbname=")
    // opens PostgreSQL through libpq; anything else is the path of a SQLite file,
    // created when missing. Throws Error when the store cannot be opened.
    static std::unique_ptr<Database> open(const QString& location, int poolSize);
    static bool isPostgresLocation(const QString& location);
    ~Database();

    Dialect dialect() const { return m_dialect; }

    // A connection borrowed for the length of one request or command.
    class Lease {
    public:
        Lease(Database& db, std::unique_ptr<Connection> c)
            : m_db(&db)
            , m_connection(std::move(c))
        {
        }
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *m_connection; }
        Connection* operator->() const { return m_connection.get(); }

    private:
        Database* m_db;
        std::unique_ptr<Connection> m_connection;
    };
    Lease acquire();

private:
    Database(Dialect dialect, std::unique_ptr<ConnectionPool> pool);
    Dialect m_dialect;
    std::unique_ptr<ConnectionPool> m_pool;
};

// Rolls back unless committed, so no early return or exception leaves a transaction open.
// A write transaction on SQLite takes the write lock at once (BEGIN IMMEDIATE) so two
// writers never deadlock upgrading their read locks.
class Transaction {
public:
    explicit Transaction(Connection& connection, TxMode mode = TxMode::Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_connection;
    bool m_open = true;
};

// Internal constructors, one per store. SQLite connections of one database share a
// gate that lets one writer in at a time.
std::unique_ptr<Connection> openSqlite(const QString& path, std::shared_ptr<std::mutex> writerGate);
std::unique_ptr<Connection> openPostgres(const QString& url);
// `?` placeholders outside quotes become $1, $2... for PostgreSQL.
QString numberPlaceholders(const QString& sql);

} // namespace vq::cloud::sql
