/*
 * Brings a database up to a list of migrations and records each applied step id in the
 * schema_migrations ledger. upgradeSchema takes one connection and, on PostgreSQL, holds an
 * advisory lock for the whole upgrade. upgradeLocked refuses a database that holds step ids this
 * build does not know. It then applies each missing step in list order, each in its own
 * transaction.
 */
#include "Schema.h"

#include <QDateTime>
#include <QSet>

namespace vq::cloud::sql {
namespace {

    // Serialises schema upgrades of several services sharing one PostgreSQL database.
    constexpr qint64 kUpgradeLockKey = 0x5651'434c'4f55'44; // "VQCLOUD"

    void createLedger(Connection& c)
    {
        c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations ("
                              " id TEXT PRIMARY KEY,"
                              " applied_at BIGINT NOT NULL)"));
    }

    QSet<QString> appliedSteps(Connection& c)
    {
        QSet<QString> ids;
        for (const Row& row : c.exec(QStringLiteral("SELECT id FROM schema_migrations")))
            ids.insert(row.text(u"id"));
        return ids;
    }

    void upgradeLocked(Connection& c, const std::vector<Migration>& migrations)
    {
        createLedger(c);
        QSet<QString> known;
        for (const Migration& m : migrations)
            known.insert(m.id);
        QSet<QString> applied = appliedSteps(c);
        // A ledger id that no migration here carries means a newer build upgraded the database, so
        // running this code on it is refused.
        for (const QString& id : applied) {
            if (!known.contains(id))
                throw Error(Error::Kind::Other,
                    "the database was upgraded by a newer version of the service (step " + id.toStdString()
                        + " is unknown here); run that version or a later one");
        }
        for (const Migration& m : migrations) {
            if (applied.contains(m.id))
                continue;
            // Each step commits together with its ledger row, so a failing step leaves neither
            // behind.
            Transaction tx(c);
            // Another process may have applied it between our read and our lock (SQLite).
            if (!c.exec(QStringLiteral("SELECT id FROM schema_migrations WHERE id = ?"), { m.id }).empty())
                continue;
            m.apply(c);
            // applied_at is read from the wall clock, not from a service Context.
            c.exec(QStringLiteral("INSERT INTO schema_migrations (id, applied_at) VALUES (?, ?)"),
                { m.id, QDateTime::currentMSecsSinceEpoch() });
            tx.commit();
            applied.insert(m.id);
        }
    }

} // namespace

std::vector<Migration> allMigrations()
{
    std::vector<Migration> all;
    // The areas are concatenated in this order, and upgradeLocked applies their steps in the same
    // order.
    for (auto&& area : { accountsMigrations(), catalogueMigrations(), syncMigrations(), customerMigrations(), reportMigrations(),
             settingsMigrations(), branchMigrations(), registrationMigrations(), purchaseOrderMigrations(), moveMigrations() })
        all.insert(all.end(), area.begin(), area.end());
    return all;
}

void upgradeSchema(Database& db, const std::vector<Migration>& migrations)
{
    auto c = db.acquire();
    if (c->dialect() == Dialect::Postgres) {
        c->exec(QStringLiteral("SELECT pg_advisory_lock(?)"), { kUpgradeLockKey });
        try {
            upgradeLocked(*c, migrations);
        } catch (...) {
            c->exec(QStringLiteral("SELECT pg_advisory_unlock(?)"), { kUpgradeLockKey });
            throw;
        }
        c->exec(QStringLiteral("SELECT pg_advisory_unlock(?)"), { kUpgradeLockKey });
    } else {
        // Other dialects take no lock here; the recheck inside each step's transaction is what
        // skips a step another process has already applied.
        upgradeLocked(*c, migrations);
    }
}

} // namespace vq::cloud::sql
