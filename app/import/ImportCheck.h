#pragma once

// check of the product import: the table read from a file becomes a preview in which
// every row is ready, already in the shop, or needs fixing, with the sentence for each
// problem. Plain data and pure functions, so a test can hold any sheet against any shop.

#include "ProductRepository.h"
#include "SheetTable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vq::import {

constexpr int kMaxProducts = 2000;

enum class Column {
    Name,
    SellingPrice,
    CostPrice,
    Category,
    Unit,
    UnitsPerCase,
    OpeningStock,
    LowStockAlert,
    Barcode,
    Sku,
    VatExempt,
    Photo,
};
inline size_t qHash(Column column, size_t seed = 0) noexcept
{
    return ::qHash(int(column), seed);
}

struct ColumnInfo {
    Column column;
    QString key; // "sellingPrice"
    QString heading; // "Selling price (GH₵)": the template's and the messages' words
    QStringList aliases;
    bool needed;
};

// The twelve columns in the template's order.
const QList<ColumnInfo>& columns();
// Lower case, a currency mark in brackets dropped, every run of other characters than
// a-z and 0-9 one space, trimmed: "Selling Price (GHS)" and "selling_price" both give
// "selling price".
QString normaliseHeading(const QString& text);
// The column a heading names, if any.
std::optional<Column> columnForHeading(const QString& text);

// "piece, carton, crate, bag, bottle, tin, kg, litre"
QString unitList();

// What the duplicate check needs of a product the shop has.
struct ExistingProduct {
    QString name;
    QString barcode;
    QString sku;
};

// A photo file the person picked.
struct PickedPhoto {
    QString path;
    QString fileName; // with extension, as shown
};

enum class RowStatus { Ready, Duplicate, Invalid };

struct PreviewRow {
    int rowNumber = 0;
    QString name;
    RowStatus status = RowStatus::Invalid;
    std::optional<catalogue::ProductInput> payload; // ready and duplicate rows
    QStringList problems;
    QString duplicateOf; // `Same barcode as "Milo 400g"`
    std::optional<PickedPhoto> photo;
    QString photoNote;
    // For the page: the cells as typed.
    QString priceText;
    QString openingStockText;
    QString category;
};

struct Preview {
    QList<PreviewRow> rows;
    int ready = 0;
    int duplicates = 0;
    int invalid = 0;
    QList<PickedPhoto> unusedPhotos; // picked, but no ready row uses them
    QStringList headingsNotRead;
    // The header row as read, for the skipped-rows download.
    SheetRow header;
    QList<SheetRow> productRows; // parallel to `rows`
};

// Throws vq::UserError with the file-wide sentences (empty file, missing headings, no
// products, too many); row problems land on the rows.
Preview check(const SheetTable& table, const QList<ExistingProduct>& existing, const QList<PickedPhoto>& photos);

// The shop's side of the duplicate check, built once per file: look-ups by trimmed
// lower-case barcode, SKU and name.
class ShopIndex {
public:
    explicit ShopIndex(const QList<ExistingProduct>& existing);
    // `Same barcode as "..."`, else SKU, else name; empty when the row is new.
    QString duplicateOf(const catalogue::ProductInput& input) const;

private:
    QHash<QString, QString> m_byBarcode;
    QHash<QString, QString> m_bySku;
    QHash<QString, QString> m_byName;
};

// Reads an amount cell as the import does: currency words, commas and spaces dropped;
// nothing when empty. A text that is not a number gives `problem`. A decimal comma
// ("12,50": a last comma followed by one or two digits, and no point) is not a number:
// dropping the comma would read it a hundred times too large.
struct AmountReading {
    std::optional<Decimal> value;
    QString problem;
};
AmountReading readAmount(const QString& cell, const QString& label, bool needed);

} // namespace vq::import
