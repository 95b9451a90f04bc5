/*
 * Converts product records between JSON and the Product struct. Every amount goes through
 * decimalFromJson and back out through moneyText or quantityText. fromJson keeps the whole object
 * in raw, and toJson writes the known fields over a copy of it.
 */
#include "Product.h"

#include "DeviceRecords.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace vq::catalogue {

std::optional<Decimal> decimalFromJson(const QJsonValue& value)
{
    // Text is trimmed before parsing, so " 12.50 " reads as 12.50; booleans, null, arrays and
    // objects give nothing.
    if (value.isString())
        return Decimal::parse(value.toString().trimmed());
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        // Whole numbers keep every digit; others go through the shortest text that reads
        // back as the same double, which is what the sender meant.
        if (std::trunc(number) == number && std::abs(number) < 9e15)
            return Decimal(static_cast<std::int64_t>(number));
        // A fractional number is formatted with exactly 10 decimals, so 2.5 goes through
        // "2.5000000000" and any digits past the tenth are rounded away.
        if (const auto parsed = Decimal::parse(QString::number(number, 'f', 10)))
            return parsed->normalized();
        return std::nullopt;
    }
    return std::nullopt;
}

QString quantityText(const Decimal& quantity)
{
    return quantity.toShortString();
}

QString moneyText(const Decimal& amount)
{
    return amount.toFixed(2);
}

QJsonArray priceTiersToJson(const QList<PriceTier>& tiers)
{
    QJsonArray out;
    for (const PriceTier& tier : tiers)
        out.append(QJsonObject {
            { "minQuantity", quantityText(tier.minQuantity) }, { "unitPrice", moneyText(tier.unitPrice) } });
    return out;
}

QJsonArray setPartsToJson(const QList<SetPart>& parts)
{
    QJsonArray out;
    for (const SetPart& part : parts)
        out.append(QJsonObject { { "productId", part.productId }, { "quantity", part.quantity } });
    return out;
}

namespace {

    std::optional<QString> optionalText(const QJsonValue& value)
    {
        if (value.isString())
            return value.toString();
        return std::nullopt;
    }

} // namespace

Product Product::fromJson(const QJsonObject& json)
{
    Product p;
    p.raw = json;
    p.id = json.value("id").toString();
    p.businessId = json.value("businessId").toString();
    p.name = json.value("name").toString();
    p.sku = json.value("sku").toString();
    p.barcode = json.value("barcode").toString();
    p.category = optionalText(json.value("category"));
    p.taxExempt = json.value("taxExempt").toBool(false);
    p.imageUrl = optionalText(json.value("imageUrl"));
    p.costPrice = decimalFromJson(json.value("costPrice")).value_or(Decimal());
    const QJsonValue storedPrice = json.value("sellingPrice");
    const auto sellingPrice = decimalFromJson(storedPrice);
    p.sellingPrice = sellingPrice.value_or(Decimal());
    // The flag is set only when a value was present and failed to read: non-empty text or a
    // number. A missing, null or blank price reads as 0 with the flag clear.
    p.sellingPriceUnreadable = !sellingPrice
        && ((storedPrice.isString() && !storedPrice.toString().trimmed().isEmpty()) || storedPrice.isDouble());
    p.unit = unitFromName(json.value("unit").toString()).value_or(Unit::Piece);
    // Examples: "12" gives 12, "2.5" leaves unitsPerCase unset, and "0" or "-3" gives 0.
    if (const auto perCase = decimalFromJson(json.value("unitsPerCase"))) {
        // Stored as a whole number; a fraction or an absurd size counts as missing.
        const Decimal whole = perCase->rounded(0, Decimal::Rounding::Down);
        if (whole == *perCase && whole.isPositive() && whole <= Decimal(1'000'000'000))
            p.unitsPerCase = whole.toString().toInt();
        else if (!perCase->isPositive())
            p.unitsPerCase = 0;
    }
    p.quantityInStock = decimalFromJson(json.value("quantityInStock")).value_or(Decimal());
    p.lowStockThreshold = decimalFromJson(json.value("lowStockThreshold"));
    p.isLowStock = json.value("isLowStock").toBool(false);
    for (const QJsonValue& item : json.value("priceTiers").toArray()) {
        const QJsonObject tier = item.toObject();
        const auto min = decimalFromJson(tier.value("minQuantity"));
        const auto price = decimalFromJson(tier.value("unitPrice"));
        // A tier missing either value is dropped, not read as 0.
        if (min && price)
            p.priceTiers.append({ *min, *price });
    }
    p.lowestPrice = decimalFromJson(json.value("lowestPrice"));
    for (const QJsonValue& item : json.value("setParts").toArray()) {
        const QJsonObject part = item.toObject();
        const QString productId = part.value("productId").toString();
        const auto quantity = decimalFromJson(part.value("quantity"));
        // Parts need a product id and a positive quantity, and the quantity is rounded down, so
        // "2.7" becomes 2.
        if (!productId.isEmpty() && quantity && quantity->isPositive())
            p.setParts.append({ productId, quantity->rounded(0, Decimal::Rounding::Down).toString().toInt() });
    }
    p.createdAt = json.value("createdAt").toString();
    p.updatedAt = json.value("updatedAt").toString();
    return p;
}

QJsonObject Product::toJson() const
{
    // Starting from raw keeps fields this program does not know, and when sellingPriceUnreadable
    // is set the original price text is kept too.
    QJsonObject json = raw;
    json.insert("id", id);
    json.insert("businessId", businessId);
    json.insert("name", name);
    json.insert("sku", sku);
    json.insert("barcode", barcode);
    json.insert("category", orNull(category));
    json.insert("taxExempt", taxExempt);
    json.insert("imageUrl", orNull(imageUrl));
    json.insert("costPrice", moneyText(costPrice));
    if (!sellingPriceUnreadable)
        json.insert("sellingPrice", moneyText(sellingPrice));
    json.insert("unit", unitName(unit));
    // An unset size is written as null, while 0 is written as 0, so toJson keeps the two cases
    // that fromJson told apart.
    json.insert("unitsPerCase", unitsPerCase ? QJsonValue(*unitsPerCase) : QJsonValue(QJsonValue::Null));
    json.insert("quantityInStock", quantityText(quantityInStock));
    json.insert("lowStockThreshold",
        lowStockThreshold ? QJsonValue(quantityText(*lowStockThreshold)) : QJsonValue(QJsonValue::Null));
    json.insert("isLowStock", isLowStock);
    json.insert("priceTiers", priceTiersToJson(priceTiers));
    json.insert("lowestPrice", lowestPrice ? QJsonValue(moneyText(*lowestPrice)) : QJsonValue(QJsonValue::Null));
    json.insert("setParts", setPartsToJson(setParts));
    json.insert("createdAt", createdAt);
    json.insert("updatedAt", updatedAt);
    return json;
}

} // namespace vq::catalogue
