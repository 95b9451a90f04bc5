#pragma once

// The product record of the catalogue, as stored in the device's `products` table and
// sent to the cloud. Stock is counted in pieces; prices are per selling unit.
//
// A record read from storage keeps every field it carried (`raw`), so a product pulled
// from the cloud with fields this program does not know goes back out unchanged.

#include "Decimal.h"
#include "Units.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace vq::catalogue {

// A bulk price: from `minQuantity` selling units on, each costs `unitPrice`.
struct PriceTier {
    Decimal minQuantity;
    Decimal unitPrice;
    bool operator==(const PriceTier&) const = default;
};

// One part of a set: `quantity` of another product go into one set.
struct SetPart {
    QString productId;
    int quantity = 1;
    bool operator==(const SetPart&) const = default;
};

inline constexpr int kMaxNameLength = 120;
inline constexpr int kMaxSkuLength = 64;
inline constexpr int kMaxBarcodeLength = 64;
inline constexpr int kMaxPriceTiers = 5;
inline constexpr int kMaxSetParts = 10;
inline constexpr int kMaxSetPartQuantity = 1000;
inline constexpr int kMaxCategoryLength = 120;
inline constexpr int kMaxImageUrlLength = 2048;
inline constexpr int kMaxUnitsPerCase = 1000000;

struct Product {
    QString id;
    QString businessId;
    QString name;
    QString sku;
    QString barcode;
    std::optional<QString> category;
    bool taxExempt = false;
    std::optional<QString> imageUrl;
    Decimal costPrice;
    Decimal sellingPrice;
    // A stored selling price no decimal can hold (from an import or another device): the
    // product is never sold at the zero it would otherwise read as, and saving keeps the text.
    bool sellingPriceUnreadable = false;
    Unit unit = Unit::Piece;
    std::optional<int> unitsPerCase;
    Decimal quantityInStock; // pieces; a set always holds 0
    std::optional<Decimal> lowStockThreshold; // pieces; none means no alert
    bool isLowStock = false;
    QList<PriceTier> priceTiers;
    std::optional<Decimal> lowestPrice;
    QList<SetPart> setParts;
    QString createdAt;
    QString updatedAt;

    // Every field the record was read with, including those this program does not know.
    QJsonObject raw;

    bool isSet() const { return !setParts.isEmpty(); }

    // Reads a stored or received record. Amounts and quantities may arrive as text or
    // numbers; anything unreadable counts as 0 (or as absent for the nullable ones).
    static Product fromJson(const QJsonObject& json);
    // The record as stored: `raw` with every known field written over it. Money with
    // two decimals, quantities without trailing zeros.
    QJsonObject toJson() const;
};

// Reads a decimal from a JSON value (text or number); nothing for anything else.
std::optional<Decimal> decimalFromJson(const QJsonValue& value);
// Quantities are written as plain text without trailing zeros: "24", "2.5".
QString quantityText(const Decimal& quantity);
// Money is written with exactly two decimals: "12.50".
QString moneyText(const Decimal& amount);

QJsonArray priceTiersToJson(const QList<PriceTier>& tiers);
QJsonArray setPartsToJson(const QList<SetPart>& parts);

} // namespace vq::catalogue
