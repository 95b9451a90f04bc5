#include "Migrations.h"

#include "DatabaseImpl.h"

#include <functional>
#include <limits>

namespace vq::migrations {

namespace {

    using schema::TableDef;

    const TableDef& existing(const char* name)
    {
        const TableDef* def = schema::anyTable(QString::fromLatin1(name));
        Q_ASSERT(def);
        return *def;
    }

    void createTable(LocalDatabase::Impl& impl, const TableDef& table)
    {
        for (const QByteArray& statement : schema::createStatements(table)) {
            char* message = nullptr;
            const int rc = sqlite3_exec(impl.db, statement.constData(), nullptr, nullptr, &message);
            if (rc != SQLITE_OK) {
                const QString text = QString::fromUtf8(message);
                sqlite3_free(message);
                throw DatabaseError(QStringLiteral("%1 in: %2").arg(text, QString::fromUtf8(statement)), rc);
            }
        }
    }

    // Visits every record of a table in batches by row id, so that the visitor may replace
    // or delete the record it is given and a large table never sits in memory whole.
    void forEachRecord(
        LocalDatabase::Impl& impl, const TableDef& table, const std::function<void(const QJsonObject&)>& visit)
    {
        const QByteArray sql
            = "SELECT rowid, \"doc\" FROM " + table.quoted + " WHERE rowid > ? ORDER BY rowid LIMIT 500";
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            QList<QJsonObject> batch;
            {
                Statement statement(impl, sql);
                statement.bindInt(1, after);
                while (statement.step()) {
                    after = statement.integer(0);
                    batch.append(statement.document(1));
                }
            }
            for (const QJsonObject& record : batch)
                visit(record);
            if (batch.size() < 500)
                return;
        }
    }

    bool isAbsent(const QJsonValue& value)
    {
        return value.isUndefined() || value.isNull();
    }

    // Version 8: sales carry one list of tax components instead of a field per tax.
    void normaliseSaleTaxes(LocalDatabase::Impl& impl)
    {
        const TableDef& sales = existing("sales");
        forEachRecord(impl, sales, [&](const QJsonObject& sale) {
            QJsonObject updated = sale;
            // Null counts as absent: a null list or total would break every reader of taxes.
            if (isAbsent(updated.value(QLatin1String("taxes"))))
                updated.insert(QLatin1String("taxes"), QJsonArray());
            if (isAbsent(updated.value(QLatin1String("taxBase"))))
                updated.insert(QLatin1String("taxBase"), QStringLiteral("0"));
            if (isAbsent(updated.value(QLatin1String("taxTotal"))))
                updated.insert(QLatin1String("taxTotal"), QStringLiteral("0"));
            for (const char* old : { "taxNhil", "taxGetfund", "taxCovid", "taxVat" })
                updated.remove(QLatin1String(old));
            if (updated != sale)
                store::put(impl, sales, updated);
        });
    }

    // Version 11: device sessions stop holding tokens; only who signed in, and their shop.
    void stripDeviceSessions(LocalDatabase::Impl& impl)
    {
        const TableDef& sessions = existing("deviceSessions");
        forEachRecord(impl, sessions, [&](const QJsonObject& record) {
            const QJsonValue userId = record.value(QLatin1String("userId"));
            const QJsonValue session = record.value(QLatin1String("session"));
            const QJsonValue user = session.toObject().value(QLatin1String("user"));
            if (!session.isObject() || !user.isObject()
                || user.toObject().value(QLatin1String("role")).toString() == QLatin1String("super_admin")) {
                store::remove(impl, sessions, userId);
                return;
            }
            QJsonObject replacement { { QStringLiteral("userId"), userId }, { QStringLiteral("user"), user } };
            const QJsonValue business = session.toObject().value(QLatin1String("business"));
            if (!isAbsent(business))
                replacement.insert(QStringLiteral("business"), business);
            store::put(impl, sessions, replacement);
        });
    }

    // A new index on a table that already holds records: its fields become columns filled
    // from each record, as a put would have filled them (only texts and numbers: the index
    // fields added so far are identifiers).
    void addIndex(LocalDatabase::Impl& impl, const schema::IndexAdded& added)
    {
        const TableDef& table = *added.table;
        const schema::IndexDef* index = table.findIndex(added.index);
        Q_ASSERT(index);
        for (const QByteArray& field : index->fields) {
            Statement present(impl, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
            present.bindText(1, table.name.toUtf8());
            present.bindText(2, field);
            if (present.step())
                continue;
            const QByteArray column = schema::quote(field);
            const QByteArray path = "'$.\"" + field + "\"'";
            impl.exec("ALTER TABLE " + table.quoted + " ADD COLUMN " + column);
            impl.exec("UPDATE " + table.quoted + " SET " + column + " = json_extract(\"doc\", " + path
                + ") WHERE json_type(\"doc\", " + path + ") IN ('text', 'integer', 'real')");
        }
        QByteArray create = schema::createIndexStatement(table, *index);
        create.replace("CREATE INDEX ", "CREATE INDEX IF NOT EXISTS ");
        impl.exec(create);
    }

    bool tableExists(LocalDatabase::Impl& impl, const TableDef& table)
    {
        Statement statement(impl, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        statement.bindText(1, table.name.toUtf8());
        return statement.step();
    }

    void deleteRemovedEntities(LocalDatabase::Impl& impl)
    {
        impl.exec("DELETE FROM \"outbox\" WHERE \"entity\" IN ('expense', 'supplier', 'supplierPayment', "
                  "'staffMember', 'staffAttendance', 'leaveRecord')");
    }

    void deleteExpensePictures(LocalDatabase::Impl& impl)
    {
        impl.exec("DELETE FROM \"localImages\" WHERE typeof(\"key\") = 'text' AND substr(\"key\", 1, 8) = 'expense:'");
    }

    // Forgetting every last sync time makes the next pull fetch everything again.
    void clearSyncState(LocalDatabase::Impl& impl)
    {
        impl.exec("DELETE FROM \"syncState\"");
    }

    void dataStep(LocalDatabase::Impl& impl, int version)
    {
        switch (version) {
        case 8:
            normaliseSaleTaxes(impl);
            break;
        case 11:
            stripDeviceSessions(impl);
            break;
        case 16:
            clearSyncState(impl);
            break;
        case 17:
            deleteRemovedEntities(impl);
            deleteExpensePictures(impl);
            break;
        case 18:
            deleteRemovedEntities(impl);
            break;
        case 19:
        case 20:
            clearSyncState(impl);
            break;
        case 25:
            salefigures::create(impl);
            break;
        default:
            break;
        }
    }

    void stampVersion(LocalDatabase::Impl& impl)
    {
        impl.exec("PRAGMA user_version = " + QByteArray::number(kSchemaVersion));
    }

} // namespace

void createCurrent(LocalDatabase::Impl& impl)
{
    for (Table table : allTables())
        createTable(impl, schema::table(table));
    salefigures::create(impl);
    stampVersion(impl);
}

void upgrade(LocalDatabase::Impl& impl, int fromVersion)
{
    // Data steps store records through today's table layout, so an index a later version
    // adds to a table the file already has is added before any step runs. A table made
    // during the upgrade gets it with the rest of today's layout.
    for (const schema::VersionChange& change : schema::history()) {
        if (change.version <= fromVersion)
            continue;
        for (const schema::IndexAdded& added : change.indexed)
            if (tableExists(impl, *added.table))
                addIndex(impl, added);
    }
    for (const schema::VersionChange& change : schema::history()) {
        if (change.version <= fromVersion)
            continue;
        for (const TableDef* added : change.added)
            createTable(impl, *added);
        for (const QString& removed : change.removed)
            impl.exec("DROP TABLE IF EXISTS " + schema::quote(removed.toUtf8()));
        dataStep(impl, change.version);
    }
    stampVersion(impl);
}

} // namespace vq::migrations
