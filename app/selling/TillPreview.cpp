/*
 * Writes a fixed shelf of preview products into the given business inside one database
 * transaction. Each entry of a small text table becomes a full product record: its id and SKU come
 * from its position in the table, and its optional bulk price, unit, case size and low-stock
 * threshold come from the entry. Cost price and timestamps are the same for every product.
 */
#include "TillPreview.h"

#include "LocalDatabase.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vq::till {

void seedPreviewShop(LocalDatabase& db, const QString& businessId)
{
    // Prices, stock and thresholds are kept as text, the form the product record stores them in.
    struct Item {
        const char* name;
        const char* price;
        const char* stock;
        const char* barcode;
        const char* threshold = nullptr;
        const char* unit = "piece";
        int perCase = 0;
        // A single bulk price written as "minimum quantity:unit price"; "6:44.00" becomes the tier
        // {minQuantity "6", unitPrice "44.00"}.
        const char* tier = nullptr; // "6:44.00"
    };
    // Entries that stop after the barcode keep the member defaults: no threshold, sold by the
    // piece, no case size and no bulk price.
    const Item items[] = {
        {"Milo 400g", "45.00", "36", "6001087357210", nullptr, "piece", 0, "6:44.00"},
        {"Peak Milk Tin 160g", "12.50", "120", "6001087001014"},
        {"Gino Tomato Paste 210g", "6.00", "80", "6001087002011"},
        {"Frytol Cooking Oil 1L", "38.00", "24", "6001087003018", nullptr, "piece", 0, "12:36.00"},
        {"Royal Aroma Rice 5kg", "120.00", "15", "6001087004015"},
        {"Indomie Chicken 70g", "4.50", "4", "6001087005012", "10"},
        {"Coca-Cola 500ml", "8.00", "96", "6001087006019"},
        {"Voltic Water 1.5L", "6.00", "60", "6001087007016"},
        {"Key Soap Bar", "7.00", "40", "6001087008013"},
        {"Omo Washing Powder 500g", "18.00", "0", "6001087009010"},
        {"Titus Sardines 125g", "14.00", "48", "6001087010016"},
        {"Sugar 1kg", "15.00", "30", "6001087011013"},
        {"Nido Milk Powder 400g", "62.00", "12", "6001087012010"},
        {"Lipton Tea 25 bags", "20.00", "3", "6001087013017", "5"},
        {"Sugar Bread Loaf", "15.00", "20", "6001087014014"},
        {"Eggs", "55.00", "150", "6001087015011", nullptr, "crate", 30},
        {"Alomo Bitters 200ml", "30.00", "18", "6001087016018"},
        {"Club Beer 625ml", "12.00", "0", "6001087017015"},
        {"Close-Up Toothpaste 100ml", "11.00", "26", "6001087018012"},
        {"Ideal Milk 380g", "13.00", "64", "6001087019019"},
    };
    db.transaction([&](LocalDatabase::Tx& tx) {
        // Counts from 1, so the third entry gets id "preview-product-03" (padded to two digits)
        // and SKU "PRV-3".
        int n = 0;
        for (const Item& item : items) {
            ++n;
            QJsonArray tiers;
            if (item.tier) {
                const QList<QByteArray> parts = QByteArray(item.tier).split(':');
                tiers.append(QJsonObject{{"minQuantity", QString::fromLatin1(parts.at(0))},
                                         {"unitPrice", QString::fromLatin1(parts.at(1))}});
            }
            // A zero case size and a missing threshold are written as JSON null rather than 0 or
            // an empty string; the tier list is empty when the entry has no tier.
            tx.put(Table::Products,
                   QJsonObject{{"id", QStringLiteral("preview-product-%1").arg(n, 2, 10, QLatin1Char('0'))},
                               {"businessId", businessId},
                               {"name", item.name},
                               {"sku", QStringLiteral("PRV-%1").arg(n)},
                               {"barcode", item.barcode},
                               {"category", QJsonValue::Null},
                               {"taxExempt", false},
                               {"imageUrl", QJsonValue::Null},
                               {"costPrice", "0.00"},
                               {"sellingPrice", item.price},
                               {"unit", item.unit},
                               {"unitsPerCase", item.perCase ? QJsonValue(item.perCase) : QJsonValue(QJsonValue::Null)},
                               {"quantityInStock", item.stock},
                               {"lowStockThreshold", item.threshold ? QJsonValue(item.threshold) : QJsonValue(QJsonValue::Null)},
                               {"isLowStock", false},
                               {"priceTiers", tiers},
                               {"lowestPrice", QJsonValue::Null},
                               {"setParts", QJsonArray{}},
                               {"createdAt", "2026-01-05T08:00:00.000Z"},
                               {"updatedAt", "2026-01-05T08:00:00.000Z"}});
        }
    });
}

} // namespace vq::till
