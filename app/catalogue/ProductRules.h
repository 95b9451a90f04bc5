#pragma once

// The rules every product obeys, whoever writes it: bulk prices, set parts, generated
// codes, stock in pieces, set stock and expansion, slugs and code look-ups. No storage
// and no GUI here; the device's repository and the cloud service both use these.
//
// Functions that refuse throw vq::UserError carrying the sentence a person reads.

#include "Product.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vq::catalogue {

// ---- Limits ---------------------------------------------------------------------------

// The device and the service check a product against these same limits, so a record one
// of them stores is never refused by the other (it would wait in the outbox for ever).

// Prices, thresholds and bulk rows stay under a trillion: twelve whole digits, as far as
// a number box takes them, and far enough inside the arithmetic that sums never fail.
bool isWithinAmountLimit(const Decimal& value);
// A price to the cent; one beyond the amount limit is kept as it is, for limitProblems to
// refuse with its sentence instead of failing in the rounding.
Decimal priceToCents(const Decimal& amount);
// "Units per case is a whole number from 1 to 1,000,000."
QString unitsPerCaseRule();
// Every limit the product breaks, one sentence each, in the order of the form's fields;
// empty when it may be stored. The device refuses with the first, the service with all.
QStringList limitProblems(const Product& product);

// ---- Bulk prices ------------------------------------------------------------------

// A bulk price row as typed or received: texts (or numbers, when from JSON).
struct PriceTierText {
    QString minQuantity;
    QString unitPrice;
};

// Drops tiers whose minimum is not above 1 or whose price is missing, negative, not a
// number or beyond the amount limit (an empty minimum reads as 0; an empty price is no
// price, never a free one), writes prices with two decimals, lets a later tier win over
// an earlier one with the same minimum, and sorts by minimum.
QList<PriceTier> normalisePriceTiers(const QList<PriceTierText>& rows);
QList<PriceTier> normalisePriceTiers(const QJsonValue& raw);

// The price of one selling unit when `quantity` units are bought: the selling price,
// replaced by the tier with the largest minimum the quantity reaches.
Decimal unitPriceFor(const Decimal& sellingPrice, const QList<PriceTier>& tiers, const Decimal& quantity);

// ---- Set parts ----------------------------------------------------------------------

// Keeps entries with a non-empty product id and a whole quantity from 1 to 1000, merges
// repeated ids (adding quantities, capped at 1000) and keeps the first 10 distinct parts
// in order of first appearance.
QList<SetPart> normaliseSetParts(const QJsonValue& raw);
QList<SetPart> normaliseSetParts(const QList<SetPart>& parts);

// What the set rules need to know about the shop's products.
struct SetRuleLookup {
    // The product with this id on the device, whatever its business (nothing when missing).
    std::function<std::optional<Product>(const QString& id)> product;
    // A set of the business that has this product as one of its parts, if any.
    std::function<std::optional<Product>(const QString& businessId, const QString& productId)> setContaining;
};

// Refuses a list of parts that breaks a set rule. `productId` is the product being saved
// (empty when it is being created). Only call with a non-empty list.
void checkSetRules(
    const QString& businessId, const QString& productId, const QList<SetPart>& parts, const SetRuleLookup& lookup);

// ---- Generated codes ----------------------------------------------------------------

// One random byte per call. The default draws from the system's cryptographic source.
using RandomByte = std::function<quint8()>;
RandomByte systemRandomByte();

// The first 4 letters or digits of the name in capitals (PROD when none), a hyphen and
// five characters from an alphabet without look-alikes: "RICE-7KQ2M".
QString generateSku(const QString& name, const RandomByte& random = systemRandomByte());
// An in-store EAN-13: "20", ten random digits and the check digit.
QString generateBarcode(const RandomByte& random = systemRandomByte());
// The EAN-13 check digit of 12 digits (weights 1, 3, 1, 3, ... from the left).
int ean13CheckDigit(QStringView twelveDigits);
// 13 digits whose last is the check digit of the others.
bool isValidEan13(QStringView code);

// ---- Stock in pieces ----------------------------------------------------------------

// A quantity in the product's unit as pieces, rounded to 2 decimals. Refuses a unit
// other than piece without a positive units per case.
Decimal quantityToPieces(Unit unit, std::optional<int> unitsPerCase, const Decimal& quantity);
inline Decimal quantityToPieces(const Product& product, const Decimal& quantity)
{
    return quantityToPieces(product.unit, product.unitsPerCase, quantity);
}

// Stock in selling units: pieces / units per case, toward zero to 2 decimals ("0" when
// units per case is missing); for a piece product the quantity itself.
Decimal stockInSellingUnits(Unit unit, std::optional<int> unitsPerCase, const Decimal& quantityInStock);
inline Decimal stockInSellingUnits(const Product& product)
{
    return stockInSellingUnits(product.unit, product.unitsPerCase, product.quantityInStock);
}

// True when there is a threshold and the quantity is at or below it.
bool computeIsLowStock(const Decimal& quantity, const std::optional<Decimal>& threshold);

// The stock of a set: for each part, its stock divided by the part quantity, rounded
// down and not below 0; the smallest of these; 0 without parts. `partStock` answers the
// stock in pieces of a part (0 when unknown).
Decimal setStock(const QList<SetPart>& parts, const std::function<Decimal(const QString& productId)>& partStock);

// ---- Set expansion --------------------------------------------------------------------

// One product's share of a stock change.
struct ExpandedChange {
    QString productId;
    Decimal pieces; // signed
    QString movementId;
};

// The movement id of part `index` of a set: part 0 keeps the id; later parts add the
// index to the last 12 hexadecimal digits (modulo 2^48).
QString derivedMovementId(const QString& movementId, int index);

// A change of `pieces` to `product`: itself alone, or, for a set, each part's share under
// a derived id. Refuses a set whose part is not on this device (`partExists` says).
QList<ExpandedChange> expandChange(const Product& product, const Decimal& pieces, const QString& movementId,
    const std::function<bool(const QString& productId)>& partExists);

// ---- Slugs and look-ups ---------------------------------------------------------------

// Accents dropped, lower case, apostrophes removed, every other run of characters outside
// a-z and 0-9 one hyphen, no hyphen at either end.
QString slugify(const QString& text);
// name slug (or "product"), a hyphen, SKU slug (or the id's first 8 characters).
QString productSlug(const Product& product);

// The product this slug names: by id for a UUID, by full slug, else the one whose SKU slug
// is the slug or its ending after a hyphen, the longest such SKU slug winning.
std::optional<Product> findBySlug(const QList<Product>& products, const QString& slug);
// The first product whose barcode equals the trimmed code (ignoring case), else the first
// whose SKU does; nothing for an empty code.
std::optional<Product> findByCode(const QList<Product>& products, const QString& code);

// True for the textual form of a UUID (with hyphens, any case).
bool looksLikeUuid(const QString& text);

// A product without a picture shows a colour chosen from its id and the first two
// letters of its name, the same on the till and the products page.
QString productCardColour(QStringView productId);
QString productCardInitials(QStringView name);

} // namespace vq::catalogue
