/*
 * Everything is built from the product's index alone: productRecord takes its id and barcode from
 * productId and barcodeOf, so a benchmark can work out any product's code from its index without
 * reading the database.
 */
#pragma once

// The products of the till benchmarks' shop: plain JSON records written straight to the
// database, every fifth with bulk prices, every eleventh sold by the carton.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace vq::bench {

inline QString productId(int i)
{
    // The index is padded to twelve digits: i = 42 ends in "000000000042".
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

inline QString barcodeOf(int i)
{
    // "60" plus 7i + 1000003 padded to eleven digits gives thirteen digits: i = 2 gives
    // "6000001000017". Each index gets its own code.
    return QStringLiteral("60%1").arg(i * 7 + 1000003, 11, 10, QLatin1Char('0'));
}

inline QJsonObject productRecord(int i, const QString& businessId)
{
    // The name takes its word from i % 10: i = 13 gives "Frytol item 13".
    static const char* words[]
        = { "Milo", "Peak", "Gino", "Frytol", "Royal", "Indomie", "Voltic", "Key", "Omo", "Titus" };
    QJsonArray tiers;
    if (i % 5 == 0)
        tiers = { QJsonObject { { "minQuantity", "6" }, { "unitPrice", "9.00" } },
            QJsonObject { { "minQuantity", "12" }, { "unitPrice", "8.50" } } };
    // Every seventeenth product is tax exempt, and cartons hold 24 units while pieces have none.
    return QJsonObject { { "id", productId(i) }, { "businessId", businessId },
        { "name", QStringLiteral("%1 item %2").arg(QLatin1String(words[i % 10])).arg(i) },
        { "sku", QStringLiteral("SKU-%1").arg(i) }, { "barcode", barcodeOf(i) }, { "category", QJsonValue::Null },
        { "taxExempt", i % 17 == 0 }, { "imageUrl", QJsonValue::Null }, { "costPrice", "7.00" },
        { "sellingPrice", "10.00" }, { "unit", i % 11 == 0 ? "carton" : "piece" },
        { "unitsPerCase", i % 11 == 0 ? QJsonValue(24) : QJsonValue(QJsonValue::Null) },
        { "quantityInStock", "100000000" }, { "lowStockThreshold", "10" }, { "isLowStock", false },
        { "priceTiers", tiers }, { "lowestPrice", "8.00" }, { "setParts", QJsonArray {} },
        { "createdAt", "2026-01-01T00:00:00.000Z" }, { "updatedAt", "2026-01-01T00:00:00.000Z" } };
}

} // namespace vq::bench
