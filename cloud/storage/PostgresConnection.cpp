/*
 * Implements sql::Connection over libpq for PostgreSQL. Each statement goes through PQexecParams
 * with text-format parameters typed int8 or text. Each result value comes back as text or null, in
 * Rows that share one column-name list. Failures become sql::Error, whose kind is derived from the
 * SQLSTATE and from the connection status. The connection opens in the constructor and can be
 * replaced with reconnect.
 */
#include "Sql.h"

#include <libpq-fe.h>

namespace vq::cloud::sql {
namespace {

    constexpr Oid kInt8Oid = 20;
    constexpr Oid kTextOid = 25;

    Error postgresError(PGconn* conn, const PGresult* result, const char* context)
    {
        Error::Kind kind = Error::Kind::Other;
        // The result's message is used first; the connection's message is the fallback when there
        // is no result or it carries none.
        std::string message = result ? PQresultErrorMessage(result) : "";
        if (message.empty() && conn)
            message = PQerrorMessage(conn);
        if (result) {
            if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE)) {
                const std::string code(state);
                // Four kinds are distinguished: unique violations, the three codes grouped as
                // Busy, and any SQLSTATE of class 08. Everything else stays Other.
                if (code == "23505")
                    kind = Error::Kind::UniqueViolation;
                else if (code == "40001" || code == "40P01" || code == "55P03")
                    kind = Error::Kind::Busy;
                else if (code.rfind("08", 0) == 0)
                    kind = Error::Kind::Connection;
            }
        }
        // A connection that is no longer OK overrides whatever kind the SQLSTATE gave.
        if (conn && PQstatus(conn) != CONNECTION_OK)
            kind = Error::Kind::Connection;
        // Trailing newlines and spaces are trimmed so that the context prefix and the message read
        // as one line.
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        return Error(kind, std::string(context) + ": " + message);
    }

    class PostgresConnection final : public Connection {
    public:
        explicit PostgresConnection(const QString& url)
            : m_url(url.toUtf8())
        {
            open();
        }
        ~PostgresConnection() override
        {
            if (m_conn)
                PQfinish(m_conn);
        }

        Dialect dialect() const override { return Dialect::Postgres; }

        Result exec(const QString& sql, const Params& params) override
        {
            // The statement text passes through numberPlaceholders before it is sent.
            const QByteArray text = numberPlaceholders(sql).toUtf8();
            // storage owns the bytes that values points into. It is sized once and never grows, so
            // those pointers stay valid until PQexecParams returns.
            std::vector<QByteArray> storage(params.size());
            std::vector<const char*> values(params.size(), nullptr);
            std::vector<Oid> types(params.size(), 0);
            for (std::size_t i = 0; i < params.size(); ++i) {
                const Value& v = params[i];
                // A null parameter keeps a null pointer and type 0, which leaves its type for the
                // server to infer.
                if (v.isNull())
                    continue;
                if (v.isInteger()) {
                    storage[i] = QByteArray::number(v.integer());
                    types[i] = kInt8Oid;
                } else {
                    storage[i] = v.text().toUtf8();
                    types[i] = kTextOid;
                }
                values[i] = storage[i].constData();
            }
            // Null lengths and formats mean every parameter is sent as text; the final 0 asks for
            // text results.
            PGresult* result = PQexecParams(
                m_conn, text.constData(), int(params.size()), types.data(), values.data(), nullptr, nullptr, 0);
            const ExecStatusType status = PQresultStatus(result);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                Error error = postgresError(m_conn, result, "running a statement");
                PQclear(result);
                throw error;
            }

            std::vector<Row> rows;
            const int n = PQnfields(result);
            if (status == PGRES_TUPLES_OK) {
                QStringList names;
                for (int c = 0; c < n; ++c)
                    names << QString::fromUtf8(PQfname(result, c));
                // All rows of one result share a single column-name list instead of each holding a
                // copy.
                auto columns = std::make_shared<const QStringList>(std::move(names));
                const int count = PQntuples(result);
                rows.reserve(count);
                for (int r = 0; r < count; ++r) {
                    std::vector<std::optional<QString>> row(n);
                    for (int c = 0; c < n; ++c) {
                        if (!PQgetisnull(result, r, c))
                            row[c] = QString::fromUtf8(PQgetvalue(result, r, c), PQgetlength(result, r, c));
                    }
                    rows.emplace_back(columns, std::move(row));
                }
            }
            // Only command results report affected rows. Any row-returning statement reports 0
            // here.
            const char* tuples = PQcmdTuples(result);
            const qint64 affected
                = (tuples && *tuples && status == PGRES_COMMAND_OK) ? QByteArray(tuples).toLongLong() : 0;
            PQclear(result);
            return Result(std::move(rows), affected);
        }

        void execScript(const QString& sql) override
        {
            PGresult* result = PQexec(m_conn, sql.toUtf8().constData());
            const ExecStatusType status = PQresultStatus(result);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                Error error = postgresError(m_conn, result, "running a schema step");
                PQclear(result);
                throw error;
            }
            PQclear(result);
        }

        // The flag passed to begin is ignored; every transaction starts with a plain BEGIN.
        void begin(bool) override { exec(QStringLiteral("BEGIN"), {}); }
        void commit() override { exec(QStringLiteral("COMMIT"), {}); }
        void rollback() override { exec(QStringLiteral("ROLLBACK"), {}); }

        bool healthy() override { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

        void reconnect() override
        {
            if (m_conn)
                PQfinish(m_conn);
            // m_conn is cleared before open, so a failed reconnect leaves it null. healthy then
            // reports false and the destructor skips it.
            m_conn = nullptr;
            open();
        }

    private:
        void open()
        {
            m_conn = PQconnectdb(m_url.constData());
            if (PQstatus(m_conn) != CONNECTION_OK) {
                // The error is built before PQfinish because its message is read from the
                // connection. It is then rethrown with the Connection kind.
                Error error = postgresError(m_conn, nullptr, "connecting to PostgreSQL");
                PQfinish(m_conn);
                m_conn = nullptr;
                throw Error(Error::Kind::Connection, error.what());
            }
            // Notices (for example "relation already exists, skipping") are not news.
            PQsetNoticeProcessor(
                m_conn, [](void*, const char*) {}, nullptr);
            // Every session is set to UTF-8 and UTC, whatever the server defaults are.
            execScript(QStringLiteral("SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC';"));
        }

        QByteArray m_url;
        PGconn* m_conn = nullptr;
    };

} // namespace

std::unique_ptr<Connection> openPostgres(const QString& url)
{
    return std::make_unique<PostgresConnection>(url);
}

} // namespace vq::cloud::sql
