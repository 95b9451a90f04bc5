/*
 * Gives each test its own database file in a temporary directory, opened fresh in SetUp. Helpers
 * write products and branch stock rows through transactions and read back the products, stock,
 * movements and outbox entries of business b1. A test derives from CatalogueDb and calls its SetUp
 * before building anything on db. It then sets up state with put or putBranchRow and checks the
 * results with the read helpers. The directory and its file are removed when the fixture is
 * destroyed, so nothing carries over between tests.
 */
#pragma once

// A device database on a temporary file with a few helpers to put products and read
// back what the catalogue wrote.

#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "Product.h"
#include "TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace vq::test {

// Compact one-line JSON as a std::string, for use in gtest failure messages.
inline std::string show(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
}

class CatalogueDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(m_dir.isValid());
        auto opened = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour")));
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        // take moves the opened database out of the result, so db owns it from here.
        db = opened.take();
    }

    // A product of business b1 with the given stock, stored as it would be.
    catalogue::Product product(const QString& id, const QString& name, const char* stock = "0")
    {
        catalogue::Product p;
        p.id = id;
        p.businessId = QStringLiteral("b1");
        p.name = name;
        // The SKU is the name's first four letters in upper case plus "-1", e.g. "Cable" gives
        // "CABL-1". Shorter names are used whole.
        p.sku = name.left(4).toUpper() + QStringLiteral("-1");
        // The last barcode digit is qHash(id) % 10, so it is 0–9, and two ids can end up with the
        // same barcode.
        p.barcode = QStringLiteral("200000000000") + QString::number(qHash(id) % 10);
        p.costPrice = Decimal::fromString(std::string_view("5.00"));
        p.sellingPrice = Decimal::fromString(std::string_view("8.00"));
        p.quantityInStock = Decimal::fromString(std::string_view(stock));
        // createdAt and updatedAt share one fixed timestamp, so stored records compare the same
        // from run to run.
        p.createdAt = QStringLiteral("2026-01-01T00:00:00.000Z");
        p.updatedAt = p.createdAt;
        return p;
    }

    void put(const catalogue::Product& p)
    {
        // Each put is its own transaction, so a product is stored before the next call.
        db->transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::Products, p.toJson()); });
    }

    void putBranchRow(const QString& branchId, const QString& productId, const char* quantity)
    {
        db->transaction([&](LocalDatabase::Tx& tx) {
            // The row is keyed by branch and product, and the quantity is stored as the given
            // text.
            tx.put(Table::BranchStock,
                QJsonObject { { "branchId", branchId }, { "productId", productId }, { "businessId", "b1" },
                    { "quantityInStock", quantity } });
        });
    }

    catalogue::Product stored(const QString& id) const
    {
        // Looks the product up under business b1 only. A missing record is reported with EXPECT
        // rather than ASSERT, because this helper returns a value, and it yields a Product parsed
        // from an empty object.
        const auto record = db->forBusiness(QStringLiteral("b1")).get(Table::Products, id);
        EXPECT_TRUE(record.has_value()) << "no product " << id.toStdString();
        return catalogue::Product::fromJson(record.value_or(QJsonObject()));
    }

    // Tests compare against short forms such as "24" or "-1".
    QString stockOf(const QString& id) const { return stored(id).quantityInStock.toShortString(); }

    QString branchStockOf(const QString& branchId, const QString& productId) const
    {
        // The branch stock key is the pair [branchId, productId]. A missing row reads as "(none)"
        // rather than an empty string.
        const auto row = db->reader().get(Table::BranchStock, QJsonArray { branchId, productId });
        return row ? row->value("quantityInStock").toString() : QStringLiteral("(none)");
    }

    QList<QJsonObject> movements() const { return db->forBusiness(QStringLiteral("b1")).all(Table::StockMovements); }
    // In push order.
    QList<QJsonObject> outbox() const
    {
        // The range is read over the createdAt index with an empty KeyRange, which takes every
        // entry of b1.
        return db->forBusiness(QStringLiteral("b1")).range(Table::Outbox, u"createdAt", KeyRange {});
    }

    // Static, so tests can build Decimals from text without an instance.
    static Decimal dec(const char* text) { return Decimal::fromString(std::string_view(text)); }

    // m_dir is declared before db, so db is destroyed and its file closed before the directory is
    // removed.
    QTemporaryDir m_dir;
    std::unique_ptr<LocalDatabase> db;
};

} // namespace vq::test
