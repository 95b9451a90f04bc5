/*
 * Implements Connection over one SQLite handle. Statements are prepared once and cached by their
 * SQL text; each exec resets, binds and steps one, and reads every column back as UTF-8 text or
 * NULL. A write transaction first locks the gate that the database's connections share and holds
 * it until COMMIT or ROLLBACK, so the writers of one process take turns; read transactions skip
 * the gate. SQLite's extended result codes are mapped to Error kinds, which callers use to decide
 * between retrying a batch and refusing a record.
 */
#include "Sql.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>
#include <unordered_map>

namespace vq::cloud::sql {
namespace {

    // The low byte of an extended code is its primary code, so every BUSY or LOCKED variant counts
    // as Busy. Unique and primary-key failures are compared in full, so other constraint failures
    // such as a foreign key stay Other.
    Error sqliteError(sqlite3* db, int rc, const QString& context)
    {
        const int base = rc & 0xff;
        Error::Kind kind = Error::Kind::Other;
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            kind = Error::Kind::UniqueViolation;
        else if (base == SQLITE_BUSY || base == SQLITE_LOCKED)
            kind = Error::Kind::Busy;
        else if (base == SQLITE_CANTOPEN)
            kind = Error::Kind::Connection;
        // Without a handle the message comes from the code alone.
        const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        return Error(kind, (context + QStringLiteral(": ")).toStdString() + message);
    }

    class SqliteConnection final : public Connection {
    public:
        SqliteConnection(const QString& path, std::shared_ptr<std::mutex> writerGate)
            : m_path(path)
            , m_writerGate(std::move(writerGate))
        {
            open();
        }
        ~SqliteConnection() override
        {
            releaseGate();
            close();
        }

        Dialect dialect() const override { return Dialect::Sqlite; }

        Result exec(const QString& sql, const Params& params) override
        {
            sqlite3_stmt* stmt = prepared(sql);
            // A cached statement may still hold the previous call's state and bindings; both are
            // cleared before binding. Parameters bind by position, and the first `?` is 1.
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            for (std::size_t i = 0; i < params.size(); ++i) {
                const Value& v = params[i];
                const int at = int(i) + 1;
                int rc;
                if (v.isNull()) {
                    rc = sqlite3_bind_null(stmt, at);
                } else if (v.isInteger()) {
                    rc = sqlite3_bind_int64(stmt, at, v.integer());
                } else {
                    const QByteArray utf8 = v.text().toUtf8();
                    // SQLITE_TRANSIENT makes SQLite copy the text, because utf8 is destroyed at
                    // the end of this iteration.
                    rc = sqlite3_bind_text(stmt, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                }
                if (rc != SQLITE_OK)
                    throw sqliteError(m_db, rc, QStringLiteral("binding a parameter"));
            }

            std::shared_ptr<const QStringList> columns;
            std::vector<Row> rows;
            for (;;) {
                const int rc = sqlite3_step(stmt);
                if (rc == SQLITE_DONE)
                    break;
                if (rc != SQLITE_ROW) {
                    // The error is built before the reset, because resetting can replace the
                    // handle's error code and message.
                    const int ext = sqlite3_extended_errcode(m_db);
                    Error error = sqliteError(m_db, ext, QStringLiteral("running a statement"));
                    sqlite3_reset(stmt);
                    throw error;
                }
                const int n = sqlite3_column_count(stmt);
                // Column names are read once, from the first row, and every row shares the list.
                // An answer with no rows has no column list.
                if (!columns) {
                    QStringList names;
                    for (int c = 0; c < n; ++c)
                        names << QString::fromUtf8(sqlite3_column_name(stmt, c));
                    columns = std::make_shared<const QStringList>(std::move(names));
                }
                std::vector<std::optional<QString>> values(n);
                for (int c = 0; c < n; ++c) {
                    // Every non-NULL value, numbers included, is read as text; Row converts it
                    // when it is read.
                    if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
                        continue;
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    values[c] = QString::fromUtf8(text, sqlite3_column_bytes(stmt, c));
                }
                rows.emplace_back(columns, std::move(values));
            }
            // sqlite3_changes64 reports the handle's last completed write, so a read-only
            // statement would report an earlier statement's count; it answers 0 instead.
            const qint64 changed = sqlite3_changes64(m_db);
            const bool writes = !sqlite3_stmt_readonly(stmt);
            sqlite3_reset(stmt);
            return Result(std::move(rows), writes ? changed : 0);
        }

        void execScript(const QString& sql) override
        {
            char* message = nullptr;
            // sqlite3_exec runs the statements of the script in turn and stops at the first
            // failure. The message it allocates is freed before the throw.
            const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
            if (rc != SQLITE_OK) {
                const std::string text = message ? message : sqlite3_errstr(rc);
                sqlite3_free(message);
                throw Error(Error::Kind::Other, "running a schema step: " + text);
            }
        }

        // Writers of this process queue on the gate in turn instead of polling SQLite's
        // lock with growing sleeps, which under load left some requests waiting seconds.
        // The busy timeout still covers writers in other processes (admin commands).
        void begin(bool write) override
        {
            // A plain BEGIN takes no write lock, so readers never wait on the gate.
            if (!write) {
                exec(QStringLiteral("BEGIN"), {});
                return;
            }
            // The gate is locked before BEGIN IMMEDIATE. If BEGIN fails, the gate is released so
            // the next writer of this process is not blocked for good.
            m_writerGate->lock();
            m_holdsGate = true;
            try {
                exec(QStringLiteral("BEGIN IMMEDIATE"), {});
            } catch (...) {
                releaseGate();
                throw;
            }
        }

        void commit() override
        {
            // If COMMIT throws, the gate stays held; Transaction's destructor then calls rollback,
            // which releases it.
            exec(QStringLiteral("COMMIT"), {});
            releaseGate();
        }

        void rollback() override
        {
            // The gate is released whether or not ROLLBACK succeeds, and any error still
            // propagates.
            try {
                exec(QStringLiteral("ROLLBACK"), {});
            } catch (...) {
                releaseGate();
                throw;
            }
            releaseGate();
        }

        // Only a handle lost in a failed open counts as broken here.
        bool healthy() override { return m_db != nullptr; }
        void reconnect() override
        {
            // Reconnecting finalises every cached statement, because those statements belong to
            // the old handle.
            close();
            open();
        }

    private:
        void open()
        {
            // The file's folder is made first, because SQLITE_OPEN_CREATE creates only the file.
            QDir().mkpath(QFileInfo(m_path).absolutePath());
            // NOMUTEX drops SQLite's per-handle locking; each connection is used by one lease
            // holder at a time.
            const int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &m_db,
                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
            if (rc != SQLITE_OK) {
                // sqlite3_open_v2 can hand back a handle even when it fails. It is closed, so m_db
                // ends null and healthy() reports false.
                Error error = sqliteError(m_db, rc, QStringLiteral("opening ") + m_path);
                close();
                throw error;
            }
            // sqliteError needs extended codes to tell unique violations apart from other
            // constraint failures.
            sqlite3_extended_result_codes(m_db, 1);
            // Writers queue behind each other instead of failing at once; the pool keeps
            // the queue short.
            sqlite3_busy_timeout(m_db, 10000);
            // A committed change must survive a power cut: WAL with full syncs.
            execScript(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"));
        }

        void close()
        {
            // Statements are finalised before the handle is closed; otherwise sqlite3_close_v2
            // would keep the handle alive until they are.
            for (auto& [sql, stmt] : m_statements)
                sqlite3_finalize(stmt);
            m_statements.clear();
            if (m_db)
                sqlite3_close_v2(m_db);
            m_db = nullptr;
        }

        sqlite3_stmt* prepared(const QString& sql)
        {
            // Keyed by the exact SQL text, so two spellings of one statement take two entries.
            auto it = m_statements.find(sql);
            if (it != m_statements.end())
                return it->second;
            const QByteArray utf8 = sql.toUtf8();
            sqlite3_stmt* stmt = nullptr;
            const int rc = sqlite3_prepare_v3(
                m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            if (rc != SQLITE_OK)
                throw sqliteError(m_db, rc, QStringLiteral("preparing a statement"));
            // The service uses a fixed set of statements; the bound only guards against
            // a caller building statements from data.
            if (m_statements.size() < 256)
                m_statements.emplace(sql, stmt);
            else
                m_overflow.reset(stmt);
            return stmt;
        }

        // Owns at most one statement outside the cache and finalises it when it is replaced or
        // destroyed.
        struct StatementOwner {
            sqlite3_stmt* stmt = nullptr;
            void reset(sqlite3_stmt* s)
            {
                if (stmt)
                    sqlite3_finalize(stmt);
                stmt = s;
            }
            ~StatementOwner() { reset(nullptr); }
        };

        // The flag makes the release idempotent, so commit, rollback, a failed begin and the
        // destructor can each call it.
        void releaseGate()
        {
            if (m_holdsGate) {
                m_holdsGate = false;
                m_writerGate->unlock();
            }
        }

        QString m_path;
        std::shared_ptr<std::mutex> m_writerGate;
        // True only between a write begin and its commit or rollback.
        bool m_holdsGate = false;
        sqlite3* m_db = nullptr;
        // The map does not finalise its statements; close() does.
        std::unordered_map<QString, sqlite3_stmt*> m_statements;
        StatementOwner m_overflow;
    };

} // namespace

std::unique_ptr<Connection> openSqlite(const QString& path, std::shared_ptr<std::mutex> writerGate)
{
    return std::make_unique<SqliteConnection>(path, std::move(writerGate));
}

} // namespace vq::cloud::sql
