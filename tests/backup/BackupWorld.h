/*
 * Gives the backup tests their shared setup: device databases opened on temporary files, a
 * business filled with records of each kind a backup carries plus two pictures, small file
 * helpers, a runner for external programs and Python, and a snapshot of one business as a single
 * JSON object. Tests open databases with openDatabase, fill them with fillShop, act, and then
 * compare shopContents snapshots taken before and after. Failures inside the helpers are recorded
 * through gtest assertions rather than returned.
 */
#pragma once

// Two computers for the backup tests: each a device database on its own temporary file,
// a shop filled with a record of every kind, and helpers that run the ordinary ZIP
// tools (zip, unzip, zipinfo, Python's zipfile) on real files.

#include "LocalDatabase.h"
#include "TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace vq::test {

// Two business ids; filling both into one database stands for a computer shared by two shops.
inline constexpr auto kShop = "shop-a";
inline constexpr auto kOtherShop = "shop-b";

inline std::unique_ptr<LocalDatabase> openDatabase(const QString& path)
{
    // On failure a non-fatal failure carrying the error's detail is recorded and null is returned,
    // so callers must check the pointer, as the fixtures do with ASSERT_TRUE.
    auto opened = LocalDatabase::open(path);
    if (!opened) {
        ADD_FAILURE() << opened.error().detail.toStdString();
        return nullptr;
    }
    return opened.take();
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, the same result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT here returns only from this helper; the failure is recorded, but the calling
    // test goes on to its next line.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct ToolRun {
    // -1 stands for a program that did not finish, did not start or crashed, so it never matches a
    // real exit code of 0.
    int exitCode = -1;
    QString output;
};

// Runs a program of the machine; its output and errors together.
inline ToolRun runTool(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    // Merged channels put the tool's error messages into output, where a failed check can print
    // them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Waits two minutes at most; a program that cannot be started also makes waitForFinished
    // return false, giving -1 and "did not finish".
    if (!process.waitForFinished(120000))
        return { -1, QStringLiteral("did not finish") };
    // A crashed process counts as -1, whatever exit code Qt reports for it.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll()) };
}

inline ToolRun runPython(const QString& script, const QStringList& arguments = {})
{
    // The script follows -c, so any further arguments reach it as sys.argv[1:].
    return runTool(QStringLiteral("python3"), QStringList { QStringLiteral("-c"), script } + arguments);
}

// Puts one record of every kind a backup carries, and a few pictures, for a business.
// `tag` keeps the ids of two fillings apart.
inline void fillShop(LocalDatabase& db, const QString& business, const QString& tag)
{
    // Ids join tag, kind and number, e.g. tag "a", kind "product", n 2 gives "a-product-2", so two
    // fillings with different tags never share a key.
    const auto id = [&](const char* kind, int n) { return QStringLiteral("%1-%2-%3").arg(tag).arg(kind).arg(n); };
    db.transaction([&](LocalDatabase::Tx& tx) {
        // Three products with stock 39, 38 and 37, each with one restock movement of 40.
        for (int n = 1; n <= 3; ++n) {
            tx.put(Table::Products,
                QJsonObject { { "id", id("product", n) }, { "businessId", business },
                    { "name", QStringLiteral("Milo %1").arg(n) }, { "sku", id("sku", n) },
                    { "sellingPrice", "12.50" }, { "quantityInStock", 40 - n },
                    { "bulkPrices", QJsonArray { QJsonObject { { "minQuantity", 10 }, { "price", "11.00" } } } },
                    { "createdAt", QStringLiteral("2026-01-0%1T08:00:00.000Z").arg(n) } });
            tx.put(Table::StockMovements,
                QJsonObject { { "id", id("movement", n) }, { "businessId", business }, { "productId", id("product", n) },
                    { "type", "restock" }, { "quantityChange", 40 }, { "reason", QJsonValue::Null },
                    { "expiresOn", "2027-03-01" }, { "createdAt", "2026-01-02T09:00:00.000Z" } });
        }
        // One credit sale pointing at customer 1, whose balance and payment below make up the
        // credit book.
        tx.put(Table::Sales,
            QJsonObject { { "id", id("sale", 1) }, { "businessId", business }, { "cashierId", "owner-1" },
                { "total", "25.00" }, { "paymentMethod", "credit" }, { "customerId", id("customer", 1) },
                { "taxes", QJsonArray { QJsonObject { { "componentId", "vat" }, { "amount", "3.04" } } } },
                { "createdAt", "2026-01-03T10:00:00.000Z" } });
        // Two items of that sale, for products 1 and 2; product 3 is never sold.
        for (int n = 1; n <= 2; ++n)
            tx.put(Table::SaleItems,
                QJsonObject { { "id", id("item", n) }, { "saleId", id("sale", 1) }, { "productId", id("product", n) },
                    { "productName", QStringLiteral("Milo %1").arg(n) }, { "quantity", 1 }, { "unitPrice", "12.50" } });
        tx.put(Table::Shifts,
            QJsonObject { { "id", id("shift", 1) }, { "businessId", business }, { "cashierId", "owner-1" },
                { "openingFloat", "100.00" }, { "openedAt", "2026-01-03T07:00:00.000Z" } });
        // One unsynced outbox entry naming the sale.
        tx.put(Table::Outbox,
            QJsonObject { { "id", id("outbox", 1) }, { "businessId", business }, { "entity", "sale" },
                { "entityId", id("sale", 1) }, { "operation", "create" }, { "payload", QJsonObject { { "x", 1 } } },
                { "synced", 0 }, { "createdAt", "2026-01-03T10:00:00.000Z" } });
        tx.put(Table::ActivityLog,
            QJsonObject { { "id", id("activity", 1) }, { "businessId", business }, { "action", "stock.adjusted" },
                { "summary", "Milo restocked" }, { "createdAt", "2026-01-02T09:00:00.000Z" } });
        tx.put(Table::Customers,
            QJsonObject { { "id", id("customer", 1) }, { "businessId", business }, { "name", "Auntie Ama" },
                { "phone", "+233241234567" }, { "balance", "25.00" } });
        tx.put(Table::CustomerPayments,
            QJsonObject { { "id", id("payment", 1) }, { "businessId", business }, { "partyId", id("customer", 1) },
                { "amount", "10.00" }, { "createdAt", "2026-01-04T10:00:00.000Z" } });
        // The product picture names a content type and the business logo below has none, so both a
        // given and a defaulted content type are exercised; keys are "product:" or "business:"
        // followed by an id.
        tx.putImage(QJsonObject { { "key", "product:" + id("product", 1) }, { "businessId", business },
                        { "contentType", "image/jpeg" }, { "updatedAt", "2026-01-01T00:00:00.000Z" } },
            QByteArray("\xff\xd8\xff\xe0") + " jpeg of " + tag.toUtf8());
        tx.putImage(QJsonObject { { "key", "business:" + business }, { "businessId", business },
                        { "updatedAt", "2026-01-01T00:00:00.000Z" } },
            QByteArray("RIFF webp logo of ") + tag.toUtf8());
    });
}

// Everything a business has on a device, in a form two devices can be compared by:
// each table's records by key, pictures with their bytes (and without `updatedAt`,
// which a restore sets to the backup's time).
inline QJsonObject shopContents(const LocalDatabase& db, const QString& business)
{
    const auto shop = db.forBusiness(business);
    QJsonObject out;
    // The nine record tables that get compared; pictures come from images() and are added
    // separately below.
    for (const Table table : { Table::Products, Table::StockMovements, Table::Sales, Table::SaleItems, Table::Shifts,
             Table::Outbox, Table::ActivityLog, Table::Customers, Table::CustomerPayments }) {
        QJsonArray records;
        for (const QJsonObject& record : shop.all(table))
            records.append(record);
        // Keyed by tableName, which is how the restore tests read entries such as "activityLog"
        // and "customers" from this object.
        out.insert(tableName(table), records);
    }
    QJsonArray pictures;
    for (const LocalImage& image : shop.images()) {
        QJsonObject record = image.record;
        record.remove(QStringLiteral("updatedAt"));
        // A picture without a content type counts as WebP and comes back named so.
        record.insert(QStringLiteral("contentType"), image.contentType());
        // Bytes go in as base64 text, so two pictures compare equal only when their contents match
        // byte for byte.
        record.insert(QStringLiteral("bytes"), QString::fromLatin1(image.blob.toBase64()));
        pictures.append(record);
    }
    out.insert(QStringLiteral("pictures"), pictures);
    return out;
}

// A record without an id contributes an empty string, which keeps the list the same length as the
// input.
inline QStringList idsOf(const QList<QJsonObject>& records)
{
    QStringList ids;
    for (const QJsonObject& record : records)
        ids.append(record.value(QLatin1String("id")).toString());
    return ids;
}

inline std::string show(const QJsonObject& object)
{
    // Indented JSON, for streaming after a failed comparison.
    return QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace vq::test
