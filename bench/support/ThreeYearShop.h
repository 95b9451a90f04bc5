/*
 * Fills one local database with a synthetic shop whose size grows with the sales count, for the
 * backup and move benchmarks. `benchFolder` picks where shops live, `takeSalesOption` reads the
 * size from the command line, `openAt` opens the file, and `buildThreeYearShop` writes every row
 * in one transaction. Rows point at each other through ids from `uuid(kind, n)`, so a sale, item,
 * movement, payment or photo names its shift, product or customer by index alone. Every table's
 * timestamps come from `isoDay`, which spreads each table over the same three years.
 */
#pragma once

// A three-year local shop on the device: 5 000 products with bulk prices, `sales` sales
// with two or three items each, three movements per sale, a shift per hundred sales,
// 5 000 activity entries, 300 customers with 2 000 payments and 2 000 photos. The backup
// and the move benchmarks measure the same shop.

#include "LocalDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vq::bench {

// VQ_BENCH_DIR puts the shops on another disk than the temporary folder's.
inline QString benchFolder()
{
    // An empty variable counts the same as an unset one, so the temporary folder is used.
    const QString folder = qEnvironmentVariable("VQ_BENCH_DIR");
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

// Takes "--sales=N" (at least 100) out of the arguments before Google Benchmark reads them.
inline int takeSalesOption(int& argc, char** argv, int sales)
{
    // Only the first "--sales=" argument is taken. Later arguments shift left by one over it, so
    // the benchmark library never sees it. A value like "--sales=30" or a non-number (atoi gives
    // 0) is raised to 100.
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--sales=", 8) == 0) {
            sales = std::max(100, atoi(argv[i] + 8));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    return sales;
}

// A database that fails to open ends the process through qFatal, so callers never get an empty
// pointer back.
inline std::unique_ptr<LocalDatabase> openAt(const QString& path)
{
    OpenResult opened = LocalDatabase::open(path);
    if (!opened)
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(opened.error().detail));
    return opened.take();
}

inline QString uuid(char kind, qint64 n)
{
    // `n` is zero-padded to 12 decimal digits after a one-character kind, so uuid('p', 42) ends in
    // "000000000042". Different kinds or indexes give different ids while `n` fits in 12 digits.
    return QStringLiteral("%1e5d1c2a-0b7d-4c1e-9a57-%2").arg(QLatin1Char(kind)).arg(n, 12, 10, QLatin1Char('0'));
}

inline QString isoDay(qint64 n, qint64 of)
{
    // Spread over three years, oldest first.
    const qint64 secondsAgo = (of - n) * (3LL * 365 * 86400) / of;
    // The multiplication comes before the integer division so that small tables keep their spread.
    // For of = 4, n = 0 is three years back and n = 2 is half of that. The last row of every table
    // lies closest to the fixed end point.
    return QDateTime::fromSecsSinceEpoch(1765700000 - secondsAgo, Qt::UTC).toString(Qt::ISODateWithMs);
}

inline void buildThreeYearShop(LocalDatabase& db, const QString& kShop, int sales)
{
    const int products = 5000;
    const int movements = sales * 3;
    const int photos = 2000;
    // Every table is written inside this one transaction, so a shop is either built whole or not
    // at all.
    db.transaction([&](LocalDatabase::Tx& tx) {
        for (int i = 0; i < products; ++i)
            tx.put(Table::Products,
                QJsonObject { { "id", uuid('p', i) }, { "businessId", kShop },
                    { "name", QStringLiteral("Milo chocolate malt drink tin 400g #%1").arg(i) },
                    { "sku", QStringLiteral("MILO-400-%1").arg(i) },
                    { "barcode", QStringLiteral("60012345%1").arg(i, 5, 10, QChar('0')) }, { "category", "Beverages" },
                    { "description", "Chocolate malt drink powder, sold per tin or per carton of twelve." },
                    { "unit", "piece" }, { "unitsPerCase", 12 }, { "costPrice", "21.40" }, { "sellingPrice", "25.50" },
                    { "quantityInStock", "144" }, { "lowStockThreshold", "12" }, { "isSet", false },
                    { "bulkPrices", QJsonArray { QJsonObject { { "minQuantity", "12" }, { "price", "24.50" } } } },
                    { "createdAt", isoDay(i, products) }, { "updatedAt", isoDay(i, products) } });
        for (int i = 0; i < sales; ++i) {
            // Sales 0..99 name shift 0, 100..199 shift 1, and so on, matching the shift rows
            // written below.
            const QString sale = uuid('s', i);
            const QString at = isoDay(i, sales);
            tx.put(Table::Sales,
                QJsonObject { { "id", sale }, { "businessId", kShop }, { "cashierId", uuid('u', i % 4) },
                    { "cashierName", "Akosua Mensah" }, { "shiftId", uuid('h', i / 100) }, { "subtotal", "76.50" },
                    { "discount", "0.00" }, { "total", "76.50" }, { "paymentMethod", i % 9 == 0 ? "credit" : "cash" },
                    { "taxBase", "62.20" }, { "taxTotal", "14.30" },
                    { "taxes",
                        QJsonArray { QJsonObject { { "componentId", "nhil" }, { "name", "NHIL" }, { "rate", "2.5" },
                                         { "basis", "base" }, { "amount", "1.56" } },
                            QJsonObject { { "componentId", "getfund" }, { "name", "GETFund" }, { "rate", "2.5" },
                                { "basis", "base" }, { "amount", "1.56" } },
                            QJsonObject { { "componentId", "vat" }, { "name", "VAT" }, { "rate", "15" },
                                { "basis", "levied" }, { "amount", "9.80" } } } },
                    { "createdAt", at } });
            // Even sales get two items and odd sales three. Item ids use i*3+k, so they never
            // collide between sales. Products are picked with a stride of seven, wrapping at 5
            // 000.
            for (int k = 0; k < (i % 2 == 0 ? 2 : 3); ++k)
                tx.put(Table::SaleItems,
                    QJsonObject { { "id", uuid('i', qint64(i) * 3 + k) }, { "saleId", sale },
                        { "productId", uuid('p', (i * 7 + k) % products) },
                        { "productName", "Milo chocolate malt drink tin 400g" }, { "quantity", "1" },
                        { "unitPrice", "25.50" }, { "lineTotal", "25.50" }, { "unit", "piece" } });
        }
        // Every third movement (i % 3 == 0) is a restock of +24; the others are sales of -1.
        for (int i = 0; i < movements; ++i)
            tx.put(Table::StockMovements,
                QJsonObject { { "id", uuid('m', i) }, { "businessId", kShop }, { "productId", uuid('p', i % products) },
                    { "type", i % 3 == 0 ? "restock" : "sale" }, { "quantityChange", i % 3 == 0 ? 24 : -1 },
                    { "reason", QJsonValue::Null }, { "createdById", uuid('u', i % 4) },
                    { "createdAt", isoDay(i, movements) } });
        // Integer division: 250 sales give two shifts.
        for (int i = 0; i < sales / 100; ++i)
            tx.put(Table::Shifts,
                QJsonObject { { "id", uuid('h', i) }, { "businessId", kShop }, { "cashierId", uuid('u', i % 4) },
                    { "openingFloat", "200.00" }, { "closingCash", "1480.50" }, { "status", "closed" },
                    { "openedAt", isoDay(i, sales / 100) }, { "closedAt", isoDay(i, sales / 100) } });
        for (int i = 0; i < 5000; ++i)
            tx.put(Table::ActivityLog,
                QJsonObject { { "id", uuid('a', i) }, { "businessId", kShop }, { "action", "stock.adjusted" },
                    { "summary", "Akosua restocked Milo tin 400g by 24" }, { "createdAt", isoDay(i, 5000) } });
        for (int i = 0; i < 300; ++i)
            tx.put(Table::Customers,
                QJsonObject { { "id", uuid('c', i) }, { "businessId", kShop }, { "name", "Auntie Ama" },
                    { "phone", "+233241234567" }, { "balance", "120.00" }, { "createdAt", isoDay(i, 300) } });
        // Payments cycle over the 300 customers: customers 0..199 get seven each and the rest get
        // six.
        for (int i = 0; i < 2000; ++i)
            tx.put(Table::CustomerPayments,
                QJsonObject { { "id", uuid('y', i) }, { "businessId", kShop }, { "partyId", uuid('c', i % 300) },
                    { "amount", "20.00" }, { "createdAt", isoDay(i, 2000) } });
        // Photos are WebP: random bytes stand for them, which do not compress either.
        QRandomGenerator random(7);
        // The fixed seed gives the same photo bytes on every run, so each benchmark measures
        // identical data. The photos belong to products 0..1999.
        for (int i = 0; i < photos; ++i) {
            // Each photo is 24 576 to 49 151 bytes; fillRange writes size/4 whole 32-bit words of
            // it.
            QByteArray bytes(24 * 1024 + int(random.bounded(24 * 1024)), Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            tx.putImage(QJsonObject { { "key", "product:" + uuid('p', i) }, { "businessId", kShop },
                            { "contentType", "image/webp" }, { "updatedAt", isoDay(i, photos) } },
                bytes);
        }
    });
}

} // namespace vq::bench
