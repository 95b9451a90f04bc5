#pragma once

// Helpers for the device database tests: a database on a temporary file, a raw SQLite
// connection to look at files from outside our layer, and a writer of files in the
// layout older versions of the program left behind.

#include "LocalDatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace vq::test {

inline QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        ADD_FAILURE() << "bad JSON in test: " << text;
    return document.object();
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline QByteArray fileHash(const QString& path)
{
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256).toHex();
}

inline std::string show(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
}

inline QStringList idsOf(const QList<QJsonObject>& records, const char* field = "id")
{
    QStringList ids;
    for (const QJsonObject& record : records)
        ids.append(record.value(QLatin1String(field)).toString());
    return ids;
}

// A plain SQLite connection, outside LocalDatabase.
class RawDb {
public:
    explicit RawDb(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path.toStdString();
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* handle() const { return m_db; }

    int exec(const QByteArray& sql)
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK)
            m_lastError = QString::fromUtf8(message);
        sqlite3_free(message);
        return rc;
    }
    void mustExec(const QByteArray& sql)
    {
        const int rc = exec(sql);
        EXPECT_EQ(rc, SQLITE_OK) << sql.toStdString() << ": " << m_lastError.toStdString();
    }

    // First column of every row, as text.
    QStringList column(const QByteArray& sql)
    {
        QStringList out;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(m_db);
            return out;
        }
        while (sqlite3_step(statement) == SQLITE_ROW)
            out.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        return out;
    }
    QString scalar(const QByteArray& sql) { return column(sql).value(0); }
    int userVersion() { return scalar("PRAGMA user_version").toInt(); }
    QStringList tables() { return column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"); }

private:
    sqlite3* m_db = nullptr;
    QString m_lastError;
};

// Every table any version ever had, as the program laid it out on disk: key and index
// fields as untyped columns, the record as JSON in "doc", picture bytes in "blob", and
// each index ending in the key fields. Written out here, apart from the program's own
// schema code, so that the upgrade tests start from files the program did not make.
struct OldTable {
    const char* name;
    const char* key;
    std::vector<const char*> indexes;
    int added;
    int removed; // 0: still there
    // Indexes a later version added to the table, with that version. createOldFile lays
    // them out as that version's upgrade did, for files of that version or later.
    std::vector<std::pair<const char*, int>> laterIndexes = {};
};

inline const std::vector<OldTable>& tableHistory()
{
    static const std::vector<OldTable> tables = {
        { "businesses", "id", {}, 1, 0 },
        { "users", "id", { "businessId" }, 1, 0 },
        { "products", "id", { "businessId", "barcode", "sku", "createdAt" }, 1, 0 },
        { "stockMovements", "id", { "businessId", "productId", "createdAt" }, 1, 0 },
        { "outbox", "id", { "synced", "businessId", "entity", "createdAt" }, 1, 0 },
        { "devicePins", "userId", { "businessId" }, 1, 0 },
        { "deviceSessions", "userId", {}, 2, 0 },
        { "syncState", "businessId", {}, 3, 0 },
        { "sales", "id", { "businessId", "cashierId", "createdAt" }, 4, 0, { { "returnOfId", 21 }, { "voidedAt", 22 }, { "customerId", 23 } } },
        { "saleItems", "id", { "saleId", "productId" }, 4, 0 },
        { "shifts", "id", { "businessId", "cashierId" }, 5, 0 },
        { "localImages", "key", { "businessId" }, 6, 0 },
        { "branches", "id", { "businessId" }, 7, 0 },
        { "pendingSettings", "businessId", {}, 9, 0 },
        { "ownerReferrals", "businessId", {}, 10, 0 },
        { "expenses", "id", { "businessId" }, 12, 17 },
        { "customers", "id", { "businessId" }, 13, 0 },
        { "customerPayments", "id", { "businessId", "partyId" }, 13, 0 },
        { "suppliers", "id", { "businessId" }, 13, 17 },
        { "supplierPayments", "id", { "businessId", "partyId" }, 13, 17 },
        { "purchases", "id", { "businessId", "supplierId" }, 13, 17 },
        { "staffMembers", "id", { "businessId" }, 14, 18 },
        { "staffAttendance", "id", { "businessId", "staffId" }, 14, 18 },
        { "leaveRecords", "id", { "businessId", "staffId" }, 14, 18 },
        { "activityLog", "id", { "businessId", "[businessId+createdAt]" }, 15, 0 },
        { "branchStock", "[branchId+productId]", { "businessId", "productId" }, 16, 0 },
        { "branchPrices", "[branchId+productId]", { "businessId", "productId" }, 19, 0 },
    };
    return tables;
}

inline bool presentAt(const OldTable& table, int version)
{
    return table.added <= version && (table.removed == 0 || table.removed > version);
}

// The secondary indexes the table has at that version.
inline std::vector<const char*> indexesAt(const OldTable& table, int version)
{
    std::vector<const char*> indexes = table.indexes;
    for (const auto& [index, since] : table.laterIndexes)
        if (since <= version)
            indexes.push_back(index);
    return indexes;
}

inline const OldTable& oldTable(const char* name)
{
    for (const OldTable& table : tableHistory())
        if (qstrcmp(table.name, name) == 0)
            return table;
    ADD_FAILURE() << "no table " << name;
    return tableHistory().front();
}

inline QStringList fieldsOf(const char* written)
{
    const QString text = QString::fromLatin1(written);
    if (text.startsWith(u'['))
        return text.mid(1, text.size() - 2).split(u'+');
    return { text };
}

inline QStringList columnsOf(const OldTable& table)
{
    QStringList columns = fieldsOf(table.key);
    for (const char* index : table.indexes)
        for (const QString& field : fieldsOf(index))
            if (!columns.contains(field))
                columns.append(field);
    return columns;
}

inline QByteArray quoted(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names)
        out.append(u'"' + name + u'"');
    return out.join(u", ").toUtf8();
}

// Writes an empty file at the given schema version, in the rollback-journal mode a file
// has before the program first opens it.
inline void createOldFile(const QString& path, int version)
{
    RawDb raw(path);
    raw.mustExec("BEGIN");
    for (const OldTable& table : tableHistory()) {
        if (!presentAt(table, version))
            continue;
        const QStringList keys = fieldsOf(table.key);
        QStringList columns;
        for (const QString& column : columnsOf(table))
            columns.append(u'"' + column + u'"' + (keys.contains(column) ? QStringLiteral(" NOT NULL") : QString()));
        const bool blob = qstrcmp(table.name, "localImages") == 0;
        raw.mustExec("CREATE TABLE \"" + QByteArray(table.name) + "\" (" + columns.join(u", ").toUtf8()
            + ", \"doc\" TEXT NOT NULL" + (blob ? ", \"blob\" BLOB" : "") + ", PRIMARY KEY (" + quoted(keys) + "))");
        for (const char* index : table.indexes) {
            QStringList fields = fieldsOf(index);
            for (const QString& key : keys)
                if (!fields.contains(key))
                    fields.append(key);
            raw.mustExec("CREATE INDEX \"" + QByteArray(table.name) + '.' + index + "\" ON \"" + table.name + "\" ("
                + quoted(fields) + ")");
        }
        // An index added by a later version came with its columns appended after "doc",
        // as that version's upgrade laid them out.
        QStringList present = columnsOf(table);
        for (const auto& [index, since] : table.laterIndexes) {
            if (since > version)
                continue;
            QStringList fields = fieldsOf(index);
            for (const QString& field : fields)
                if (!present.contains(field)) {
                    raw.mustExec("ALTER TABLE \"" + QByteArray(table.name) + "\" ADD COLUMN \"" + field.toUtf8() + '"');
                    present.append(field);
                }
            for (const QString& key : keys)
                if (!fields.contains(key))
                    fields.append(key);
            raw.mustExec("CREATE INDEX \"" + QByteArray(table.name) + '.' + index + "\" ON \"" + table.name + "\" ("
                + quoted(fields) + ")");
        }
    }
    raw.mustExec("PRAGMA user_version = " + QByteArray::number(version));
    raw.mustExec("COMMIT");
}

inline void bindJson(sqlite3_stmt* statement, int position, const QJsonValue& value)
{
    if (value.isString()) {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(statement, position, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        if (qint64(number) == number)
            sqlite3_bind_int64(statement, position, qint64(number));
        else
            sqlite3_bind_double(statement, position, number);
    } else if (value.isBool()) {
        sqlite3_bind_int(statement, position, value.toBool() ? 1 : 0);
    } else {
        sqlite3_bind_null(statement, position);
    }
}

// Stores a record the way the program stores it, straight into a file of any version.
// `doc` replaces the JSON text when given (for damaged records).
inline void insertOld(RawDb& raw, const char* tableName, const QJsonObject& record, const QByteArray& blob = {},
    const QByteArray& doc = {})
{
    const OldTable& table = oldTable(tableName);
    const QStringList columns = columnsOf(table);
    const bool hasBlob = qstrcmp(tableName, "localImages") == 0;
    QByteArray placeholders;
    for (int i = 0; i < columns.size() + 1 + (hasBlob ? 1 : 0); ++i)
        placeholders += i == 0 ? "?" : ", ?";
    const QByteArray sql = "INSERT INTO \"" + QByteArray(tableName) + "\" (" + quoted(columns) + ", \"doc\""
        + (hasBlob ? ", \"blob\"" : "") + ") VALUES (" + placeholders + ")";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), sql.constData(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw.handle());
    int position = 1;
    for (const QString& column : columns)
        bindJson(statement, position++, record.value(column));
    const QByteArray text = doc.isEmpty() ? QJsonDocument(record).toJson(QJsonDocument::Compact) : doc;
    sqlite3_bind_text(statement, position++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    if (hasBlob)
        sqlite3_bind_blob(statement, position++, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(raw.handle());
    sqlite3_finalize(statement);
}

// A fresh database on a temporary file for each test.
class TempDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        openDatabase();
    }

    QString path() const { return m_dir.filePath(QStringLiteral("tillharbour")); }

    void openDatabase(LocalDatabase::Options options = {})
    {
        OpenResult opened = LocalDatabase::open(path(), options);
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        db = opened.take();
    }

    void reopen()
    {
        db.reset();
        openDatabase();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<LocalDatabase> db;
};

} // namespace vq::test
