/*
 * Gives a test a device database on a file in its own temporary directory, plus helpers that each
 * write in one transaction of their own. jsonOf turns literal JSON text into an object for tests.
 */
#pragma once

// A device database on a temporary file and small writers of the records sync carries.

#include "LocalDatabase.h"
#include "Outbox.h"
#include "TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vq::test {

inline QJsonObject jsonOf(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    // Bad text is recorded as a test failure without stopping the test, and the caller gets an
    // empty object.
    if (error.error != QJsonParseError::NoError)
        ADD_FAILURE() << "bad JSON in test: " << text;
    return document.object();
}

class DeviceDb {
public:
    DeviceDb()
    {
        auto opened = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour")));
        // A failed open is reported without throwing, and m_db stays empty.
        if (!opened)
            ADD_FAILURE() << opened.error().detail.toStdString();
        else
            m_db = opened.take();
    }
    LocalDatabase& db() { return *m_db; }
    // Rebuilds the same file name the constructor opened, so a second connection can open the same
    // database.
    QString path() const { return m_dir.filePath(QStringLiteral("tillharbour")); }

    QJsonObject queue(const QString& entity, const QString& entityId, const QString& operation,
        const QJsonObject& payload = {}, const QString& createdAt = QStringLiteral("2026-12-13T10:00:00.000Z"),
        const QString& businessId = QStringLiteral("b1"))
    {
        return m_db->transaction([&](LocalDatabase::Tx& tx) {
            return Outbox::queue(tx, entity, entityId, operation, payload, businessId, createdAt);
        });
    }
    void put(Table table, const QJsonObject& record)
    {
        m_db->transaction([&](LocalDatabase::Tx& tx) { tx.put(table, record); });
    }
    std::optional<QJsonObject> get(Table table, const QJsonValue& key) { return m_db->reader().get(table, key); }

private:
    // m_dir is declared before m_db, so the database is destroyed before its directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<LocalDatabase> m_db;
};

} // namespace vq::test
