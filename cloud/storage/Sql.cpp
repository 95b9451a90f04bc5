/*
 * Implements the store-independent parts of the SQL layer: column lookup and integer conversion
 * for answered rows, rewriting of `?` placeholders into numbered ones, and a blocking pool of
 * connections. Database::open builds every connection up front and hands them to the pool; for
 * SQLite all of them share one writer gate. acquire takes a connection, reconnects it when it
 * reports itself broken, and wraps it in a Lease whose destructor returns it to the pool.
 * Transaction begins in its constructor and rolls back in its destructor unless commit returned.
 */
#include "Sql.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vq::cloud::sql {

// Looks the name up in the column list that every row of one answer shares. An unknown name throws
// Kind::Other rather than answering a default.
int Row::index(QStringView column) const
{
    const int i = m_columns->indexOf(column);
    if (i < 0)
        throw Error(Error::Kind::Other, "no column " + column.toString().toStdString() + " in the answer");
    return i;
}

qint64 Row::integer(QStringView column) const
{
    // A NULL reads as 0. Callers that must tell NULL from zero use optInteger.
    return optInteger(column).value_or(0);
}

std::optional<qint64> Row::optInteger(QStringView column) const
{
    const auto& v = m_values[index(column)];
    if (!v)
        return std::nullopt;
    // Values arrive as text, so a non-numeric one such as "abc" throws instead of quietly becoming
    // 0.
    bool ok = false;
    const qint64 n = v->toLongLong(&ok);
    if (!ok)
        throw Error(Error::Kind::Other, "column " + column.toString().toStdString() + " does not hold an integer");
    return n;
}

QString numberPlaceholders(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int n = 0;
    // Null while outside a quoted run, otherwise the quote that opened it, so a `?` inside quotes
    // is copied unchanged. Example: "x = ? AND y = '?' AND z = ?" becomes "x = $1 AND y = '?' AND
    // z = $2".
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u'?') {
            out += u'$' + QString::number(++n);
        } else {
            out += c;
        }
    }
    return out;
}

class ConnectionPool {
public:
    ConnectionPool(std::vector<std::unique_ptr<Connection>> connections)
    {
        for (auto& c : connections)
            m_idle.push_back(std::move(c));
    }

    std::unique_ptr<Connection> take()
    {
        std::unique_lock lock(m_mutex);
        // Blocks until a lease gives a connection back. With every connection lent out, requests
        // wait here rather than fail.
        m_ready.wait(lock, [this] { return !m_idle.empty(); });
        auto c = std::move(m_idle.front());
        m_idle.pop_front();
        return c;
    }

    void give(std::unique_ptr<Connection> c)
    {
        {
            std::lock_guard lock(m_mutex);
            m_idle.push_back(std::move(c));
        }
        // Notifying after the lock is released lets the woken taker get the mutex at once.
        m_ready.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::unique_ptr<Connection>> m_idle;
};

bool Database::isPostgresLocation(const QString& location)
{
    return location.startsWith(u"postgres://") || location.startsWith(u"postgresql://") || location.contains(u"dbname=")
        || location.contains(u"host=");
}

std::unique_ptr<Database> Database::open(const QString& location, int poolSize)
{
    const bool pg = isPostgresLocation(location);
    auto writerGate = std::make_shared<std::mutex>();
    std::vector<std::unique_ptr<Connection>> connections;
    // A poolSize of zero or less still opens one connection. The gate is made once, so every
    // SQLite connection of this database shares it; PostgreSQL connections do not take it.
    for (int i = 0; i < std::max(1, poolSize); ++i)
        connections.push_back(pg ? openPostgres(location) : openSqlite(location, writerGate));
    return std::unique_ptr<Database>(new Database(
        pg ? Dialect::Postgres : Dialect::Sqlite, std::make_unique<ConnectionPool>(std::move(connections))));
}

Database::Database(Dialect dialect, std::unique_ptr<ConnectionPool> pool)
    : m_dialect(dialect)
    , m_pool(std::move(pool))
{
}

Database::~Database() = default;

Database::Lease Database::acquire()
{
    auto c = m_pool->take();
    // A broken connection is mended before it is lent. If reconnecting throws, the connection goes
    // back to the pool so the pool keeps its size, and the error reaches the caller.
    if (!c->healthy()) {
        try {
            c->reconnect();
        } catch (...) {
            m_pool->give(std::move(c));
            throw;
        }
    }
    return Lease(*this, std::move(c));
}

Database::Lease::~Lease()
{
    // A moved-from lease holds no connection and gives nothing back.
    if (m_connection)
        m_db->m_pool->give(std::move(m_connection));
}

Transaction::Transaction(Connection& connection, TxMode mode)
    : m_connection(connection)
{
    connection.begin(mode == TxMode::Write);
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_connection.rollback();
    } catch (...) {
        // The link is gone; the store has already dropped the transaction.
    }
}

void Transaction::commit()
{
    // If commit throws, m_open stays true and the destructor still rolls back.
    m_connection.commit();
    m_open = false;
}

} // namespace vq::cloud::sql
