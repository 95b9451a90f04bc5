/*
 * Test helpers for the till. ProductSpec turns a few fields into a full catalogue record for
 * business b1, and tillOf runs such records through TillProducts::build. The access helpers build
 * cashier, owner or custom permission sets from a role record. TillDb is a gtest fixture that
 * opens a LocalDatabase in a temporary directory before each test; tests write with put or
 * putRecord, one transaction per call, and read stock back as text with stockOf or branchStockOf,
 * so expectations compare plain strings.
 */
#pragma once

// A shop for till tests: products written as the catalogue stores them, the till's view
// of them, and a device database on a temporary file.

#include "Access.h"
#include "Cart.h"
#include "CartView.h"
#include "LocalDatabase.h"
#include "Product.h"
#include "TempDir.h"
#include "TillProducts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace vq::test {

// Builds a Decimal from text; every price, cost, quantity and tier in these helpers is written
// this way.
inline Decimal D(const char* text)
{
    return Decimal::fromString(std::string_view(text));
}

// Renders a record as one line of compact JSON, so a failing expectation can print the whole
// record.
inline std::string show(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
}

// A product record of business b1 as the catalogue writes it.
struct ProductSpec {
    QString id;
    QString name;
    // Defaults give a 10.00 piece with 100 in stock and zero cost, so a spec needs only an id and
    // a name.
    const char* price = "10.00";
    const char* stock = "100";
    QString unit = QStringLiteral("piece");
    std::optional<int> unitsPerCase;
    const char* cost = "0.00";
    // Null leaves lowestPrice unset on the record rather than setting it to zero; threshold below
    // works the same way for lowStockThreshold.
    const char* lowest = nullptr;
    // Each pair is a minimum quantity and the price that applies from it, appended to priceTiers
    // in the order given.
    QList<std::pair<const char*, const char*>> tiers;
    QList<std::pair<QString, int>> parts;
    bool taxExempt = false;
    const char* threshold = nullptr;
    QString barcode;
    QString sku;

    QJsonObject record() const
    {
        catalogue::Product p;
        p.id = id;
        p.businessId = QStringLiteral("b1");
        p.name = name;
        // An empty sku becomes "SKU-" plus the upper-cased id, so "bread" gives "SKU-BREAD"; an
        // empty barcode becomes "BC-" plus the id as written, so distinct ids always get distinct
        // codes.
        p.sku = sku.isEmpty() ? QStringLiteral("SKU-") + id.toUpper() : sku;
        p.barcode = barcode.isEmpty() ? QStringLiteral("BC-") + id : barcode;
        p.sellingPrice = D(price);
        p.costPrice = D(cost);
        if (lowest)
            p.lowestPrice = D(lowest);
        p.quantityInStock = D(stock);
        // A unit name that unitFromName does not know falls back to Piece instead of failing.
        p.unit = catalogue::unitFromName(unit).value_or(catalogue::Unit::Piece);
        p.unitsPerCase = unitsPerCase;
        for (const auto& [min, at] : tiers)
            p.priceTiers.append({ D(min), D(at) });
        for (const auto& [partId, quantity] : parts)
            p.setParts.append({ partId, quantity });
        p.taxExempt = taxExempt;
        if (threshold)
            p.lowStockThreshold = D(threshold);
        // Both timestamps are fixed, so two records built from the same spec are identical.
        p.createdAt = QStringLiteral("2026-01-01T00:00:00.000Z");
        p.updatedAt = p.createdAt;
        return p.toJson();
    }
};

// The till's product list built from records.
inline till::TillProducts tillOf(const QList<ProductSpec>& specs, const till::BranchContext& branch = {},
    const QList<QJsonObject>& prices = {}, const QList<QJsonObject>& stock = {})
{
    // Each spec is turned into its stored JSON first, so the till is built from the same records a
    // database would hold.
    QList<QJsonObject> records;
    for (const ProductSpec& made : specs)
        records.append(made.record());
    till::TillProducts products;
    // Branch prices and stock default to empty, so by default the list comes from the product
    // records alone.
    products.build(records, prices, stock, branch);
    return products;
}

inline access::Access cashierAccess(std::optional<QString> limit = std::nullopt)
{
    access::Role role;
    role.id = QStringLiteral("r-cashier");
    role.name = QStringLiteral("Cashier");
    role.permissions = access::cashierPresetKeys();
    // A nullopt limit leaves the role with no maximum discount.
    role.maxDiscountPercent = limit;
    return access::buildAccess(access::kCashierRole, &role);
}

inline access::Access ownerAccess()
{
    // The owner is built from the role key alone, with no role record.
    return access::buildAccess(access::kOwnerRole, nullptr);
}

inline access::Access accessWith(QStringList keys, std::optional<QString> limit = std::nullopt)
{
    access::Role role;
    role.id = QStringLiteral("r-custom");
    role.name = QStringLiteral("Custom");
    role.permissions = keys;
    role.maxDiscountPercent = limit;
    // Unlike cashierAccess, the permissions are exactly the given keys, though the role key is
    // still the cashier's.
    return access::buildAccess(access::kCashierRole, &role);
}

// A device database on a temporary file.
class TillDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // without a database.
        ASSERT_TRUE(m_dir.isValid());
        auto opened = LocalDatabase::open(path());
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        // db owns the opened database from here until the fixture is destroyed.
        db = opened.take();
    }

    QString path() const { return m_dir.filePath(QStringLiteral("tillharbour")); }

    void put(const QList<ProductSpec>& specs)
    {
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (const ProductSpec& made : specs)
                tx.put(Table::Products, made.record());
        });
    }

    void putRecord(Table table, const QJsonObject& record)
    {
        db->transaction([&](LocalDatabase::Tx& tx) { tx.put(table, record); });
    }

    QString stockOf(const QString& id) const
    {
        const auto record = db->forBusiness(QStringLiteral("b1")).get(Table::Products, id);
        // A missing product reads as "(none)", and a quantity that does not parse reads as a
        // default Decimal.
        return record ? catalogue::decimalFromJson(record->value("quantityInStock")).value_or(Decimal()).toShortString()
                      : QStringLiteral("(none)");
    }

    QString branchStockOf(const QString& branchId, const QString& productId) const
    {
        // Branch stock rows are keyed by the pair of branch id and product id; the quantity comes
        // back as its stored string, not reparsed as in stockOf.
        const auto row = db->reader().get(Table::BranchStock, QJsonArray { branchId, productId });
        return row ? row->value("quantityInStock").toString() : QStringLiteral("(none)");
    }

    // m_dir is declared before db, so members are destroyed in reverse order: the database goes
    // before the temporary directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<LocalDatabase> db;
};

} // namespace vq::test
