/*
 * Turns a spreadsheet of products into an import preview. The header row is matched to known
 * columns by normalised heading. Each later row is parsed into a product input with all its
 * problems listed, then checked against the shop's existing products and against earlier rows of
 * the same file, and paired with a picked photo. check drives this flow and calls readRow,
 * readAmount, ShopIndex and PhotoMatcher in turn. Faults in the whole file are thrown as
 * UserError; faults in one row are kept on that row, which is then counted as ready, duplicate or
 * invalid.
 */
#include "ImportCheck.h"

#include "UserError.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

namespace vq::import {

using catalogue::ProductInput;
using catalogue::Unit;

namespace {

    QString quoted(const QString& text)
    {
        return u'"' + text + u'"';
    }

    // A fixed English locale gives comma grouping whatever the system locale is, so 12000 prints
    // as "12,000".
    QString thousands(int n)
    {
        return QLocale(QLocale::English).toString(n);
    }

    // The one comparison key for every match in this file, so " Rice " and "rice" are the same.
    QString key(const QString& text)
    {
        return text.trimmed().toLower();
    }

    // Parsed once, on first use, and shared as the upper bound for every amount.
    const Decimal& largestAmount()
    {
        static const Decimal value = Decimal::fromString(std::string_view("999999999.99"));
        return value;
    }

    // Trims the cell, lowercases it and drops one trailing dot before the lookup, so "Kgs." is
    // looked up as "kgs" and maps to Kg by alias.
    std::optional<Unit> unitFromCell(const QString& cell)
    {
        QString word = cell.trimmed().toLower();
        if (word.endsWith(u'.'))
            word.chop(1);
        // Built once, on the first call: each unit's name and that name plus "s", then the fixed
        // aliases. A later insert replaces an earlier entry with the same key.
        static const QHash<QString, Unit> words = [] {
            QHash<QString, Unit> out;
            for (Unit unit : catalogue::allUnits()) {
                out.insert(catalogue::unitName(unit), unit);
                out.insert(catalogue::unitName(unit) + u's', unit);
            }
            for (const char* w : { "pc", "pcs", "each" })
                out.insert(QString::fromLatin1(w), Unit::Piece);
            for (const char* w : { "kilo", "kilos", "kgs", "kilogram", "kilograms" })
                out.insert(QString::fromLatin1(w), Unit::Kg);
            for (const char* w : { "liter", "liters", "l", "ltr" })
                out.insert(QString::fromLatin1(w), Unit::Litre);
            return out;
        }();
        const auto found = words.constFind(word);
        if (found == words.cend())
            return std::nullopt;
        return *found;
    }

    // A decimal comma, which is not ours to guess at: "12,50" or "3,5" (a last comma
    // with one or two digits after it and no point), or "1.250,00" (a comma after the
    // point). Thousands commas such as "1,250" and "1,250.00" come before any point.
    bool hasDecimalComma(const QString& text)
    {
        // Traces: "3,5" has no point and ends in a comma with one digit, so true. "1,250" has
        // three digits after its comma, so false. "1,250.00" has its comma before the point, so
        // false.
        static const QRegularExpression trailing(QStringLiteral(",\\d{1,2}$"));
        const qsizetype point = text.indexOf(u'.');
        if (point >= 0)
            return text.indexOf(u',', point) >= 0;
        return trailing.match(text).hasMatch();
    }

    // Indexes the picked photos by whole file name and by name without its last extension. Both
    // use the lowercase trimmed key, and the first photo wins when two share a key.
    class PhotoMatcher {
    public:
        explicit PhotoMatcher(const QList<PickedPhoto>& photos)
        {
            for (qsizetype i = 0; i < photos.size(); ++i) {
                const QString whole = key(photos[i].fileName);
                if (!m_byWholeName.contains(whole))
                    m_byWholeName.insert(whole, i);
                const QString base = key(QFileInfo(photos[i].fileName).completeBaseName());
                if (!m_byBaseName.contains(base))
                    m_byBaseName.insert(base, i);
            }
        }

        // Index of the picked photo for a Photo cell, or -1.
        qsizetype forCell(const QString& cell) const
        {
            // Tries the whole name first. Then it tries the cell as a base name, so "rice" finds
            // "Rice.JPG". Last it tries the cell's own base name, so "rice.png" finds a picked
            // "rice.jpg".
            const QString wanted = key(cell);
            if (const auto at = m_byWholeName.constFind(wanted); at != m_byWholeName.cend())
                return *at;
            if (const auto at = m_byBaseName.constFind(wanted); at != m_byBaseName.cend())
                return *at;
            const QString withoutExtension = key(QFileInfo(cell.trimmed()).completeBaseName());
            if (const auto at = m_byBaseName.constFind(withoutExtension); at != m_byBaseName.cend())
                return *at;
            return -1;
        }

        // Index of the picked photo named like one of these codes, the first that has one.
        qsizetype forCodes(const QStringList& codes) const
        {
            // Codes are matched only against base names. Blank codes are skipped, and the order of
            // the list sets the priority.
            for (const QString& code : codes) {
                if (code.trimmed().isEmpty())
                    continue;
                if (const auto at = m_byBaseName.constFind(key(code)); at != m_byBaseName.cend())
                    return *at;
            }
            return -1;
        }

    private:
        QHash<QString, qsizetype> m_byWholeName;
        QHash<QString, qsizetype> m_byBaseName;
    };

    // Reading a column the sheet lacks gives an empty string, and every cell read is trimmed, so
    // later checks never see surrounding spaces.
    struct Layout {
        QHash<Column, int> at; // column -> 1-based sheet column
        QString cell(const SheetRow& row, Column column) const
        {
            const auto found = at.constFind(column);
            return found == at.cend() ? QString() : row.cell(*found).trimmed();
        }
        bool has(Column column) const { return at.contains(column); }
    };

    // Collects every problem in the row instead of stopping at the first, so the user sees them
    // all at once. The payload is filled and the status set to Ready only when no problem was
    // found.
    PreviewRow readRow(const SheetRow& sheetRow, const Layout& layout)
    {
        PreviewRow row;
        row.rowNumber = sheetRow.number;
        QStringList& problems = row.problems;
        ProductInput input;

        const QString name = layout.cell(sheetRow, Column::Name);
        row.name = name;
        if (name.isEmpty())
            problems << QStringLiteral("The name is missing.");
        else if (name.size() > 120)
            problems << QStringLiteral("The name is longer than 120 characters.");
        input.name = name;

        row.priceText = layout.cell(sheetRow, Column::SellingPrice);
        row.openingStockText = layout.cell(sheetRow, Column::OpeningStock);
        row.category = layout.cell(sheetRow, Column::Category);

        // Only the selling price is required; a blank cost, opening stock or low stock alert stays
        // without a value.
        const AmountReading selling = readAmount(row.priceText, QStringLiteral("The selling price"), true);
        const AmountReading cost
            = readAmount(layout.cell(sheetRow, Column::CostPrice), QStringLiteral("The cost price"), false);
        const AmountReading opening = readAmount(row.openingStockText, QStringLiteral("The opening stock"), false);
        const AmountReading lowStock
            = readAmount(layout.cell(sheetRow, Column::LowStockAlert), QStringLiteral("The low stock alert"), false);
        for (const AmountReading* reading : { &selling, &cost, &opening, &lowStock })
            if (!reading->problem.isEmpty())
                problems << reading->problem;

        const QString unitCell = layout.cell(sheetRow, Column::Unit);
        // A blank Unit cell means a piece; an unknown word leaves unit empty and adds a problem.
        std::optional<Unit> unit = Unit::Piece;
        if (!unitCell.isEmpty()) {
            unit = unitFromCell(unitCell);
            if (!unit)
                problems << QStringLiteral("The unit %1 is not one of: %2.").arg(quoted(unitCell), unitList());
        }

        const QString perCaseCell = layout.cell(sheetRow, Column::UnitsPerCase);
        std::optional<int> unitsPerCase;
        bool perCaseProblem = false;
        if (!perCaseCell.isEmpty()) {
            // The digit check runs after commas are removed, so "1,000" becomes 1000 and passes.
            // "1000000" has seven digits, so value falls to 0 and fails. "12,5" is caught as a
            // decimal comma.
            static const QRegularExpression whole(QStringLiteral("^\\d{1,6}$"));
            QString digits = perCaseCell;
            digits.remove(u',');
            const int value = whole.match(digits).hasMatch() ? digits.toInt() : 0;
            if (hasDecimalComma(perCaseCell) || value < 1 || value > 100000) {
                problems << QStringLiteral("Units per case %1 must be a whole number from 1.").arg(quoted(perCaseCell));
                perCaseProblem = true;
            } else {
                unitsPerCase = value;
            }
        }
        // Skipped when the cell already failed, so one bad cell does not give two messages.
        if (unit && *unit != Unit::Piece && !unitsPerCase && !perCaseProblem)
            problems << QStringLiteral("A product sold by the %1 needs \"Units per case\" (1 if it is not split up).")
                            .arg(catalogue::unitName(*unit));

        const QString barcode = layout.cell(sheetRow, Column::Barcode);
        // Catches scientific notation such as "6.00123E+12", which means the digits were already
        // lost before the file was read.
        if (barcode.contains(QStringLiteral("e+"), Qt::CaseInsensitive))
            problems << QStringLiteral(
                "The barcode %1 was shortened by Excel. Format the Barcode column as Text and type it again.")
                            .arg(quoted(barcode));
        else if (barcode.size() > 64)
            problems << QStringLiteral("The barcode is longer than 64 characters.");

        const QString sku = layout.cell(sheetRow, Column::Sku);
        if (sku.size() > 64)
            problems << QStringLiteral("The SKU is longer than 64 characters.");
        if (row.category.size() > 80)
            problems << QStringLiteral("The category is longer than 80 characters.");

        const QString exemptCell = layout.cell(sheetRow, Column::VatExempt);
        // Compared in lowercase; the cell was already trimmed by Layout, so " Yes " counts as yes.
        const QString exempt = exemptCell.toLower();
        bool taxExempt = false;
        if (exempt == u"yes" || exempt == u"y" || exempt == u"true" || exempt == u"1")
            taxExempt = true;
        else if (!(exempt.isEmpty() || exempt == u"no" || exempt == u"n" || exempt == u"false" || exempt == u"0"))
            problems << QStringLiteral("\"VAT exempt\" should be yes or no, not %1.").arg(quoted(exemptCell));

        // The value and unit tests guard the dereferences below; a missing value has already added
        // its own problem.
        if (!problems.isEmpty() || !selling.value || !unit) {
            row.status = RowStatus::Invalid;
            return row;
        }
        input.sellingPrice = *selling.value;
        // A blank cost price is stored as zero.
        input.costPrice = cost.value.value_or(Decimal::fromString(std::string_view("0.00")));
        input.unit = *unit;
        input.unitsPerCase = unitsPerCase;
        if (!row.category.isEmpty())
            input.category = row.category;
        // A blank opening stock or low stock alert stays empty rather than zero.
        input.quantityInStock = opening.value;
        input.lowStockThreshold = lowStock.value;
        input.barcode = barcode;
        input.sku = sku;
        input.taxExempt = taxExempt;
        row.payload = std::move(input);
        row.status = RowStatus::Ready;
        return row;
    }

} // namespace

// The known columns: key, the heading as the template shows it, aliases, and whether the column is
// required. Only Name and Selling price are required. The table is built once.
const QList<ColumnInfo>& columns()
{
    static const QList<ColumnInfo> all {
        { Column::Name, "name", "Name", { "product", "product name", "item", "item name", "description" }, true },
        { Column::SellingPrice, "sellingPrice", QStringLiteral("Selling price (GH₵)"),
            { "selling price", "price", "sale price", "retail price", "unit price" }, true },
        { Column::CostPrice, "costPrice", QStringLiteral("Cost price (GH₵)"),
            { "cost price", "cost", "buying price", "purchase price" }, false },
        { Column::Category, "category", "Category", { "group", "type" }, false },
        { Column::Unit, "unit", "Unit", { "unit of measure", "uom" }, false },
        { Column::UnitsPerCase, "unitsPerCase", "Units per case",
            { "pieces per case", "units per pack", "pack size" }, false },
        { Column::OpeningStock, "openingStock", "Opening stock",
            { "quantity", "qty", "stock", "quantity in stock", "in stock" }, false },
        { Column::LowStockAlert, "lowStockAlert", "Low stock alert",
            { "low stock", "low stock threshold", "reorder level" }, false },
        { Column::Barcode, "barcode", "Barcode", { "bar code", "ean", "upc" }, false },
        { Column::Sku, "sku", "SKU", { "code", "item code", "product code" }, false },
        { Column::VatExempt, "vatExempt", "VAT exempt", { "tax exempt", "exempt", "vat free" }, false },
        { Column::Photo, "photo", "Photo", { "photo file", "image", "image file", "picture" }, false },
    };
    return all;
}

// Trace: "Selling price (GH₵)" becomes "selling price". "Cost_Price" becomes "cost price", because
// each run of characters that are not letters or digits turns into one space.
QString normaliseHeading(const QString& text)
{
    static const QRegularExpression currency(
        QStringLiteral("\\(\\s*(gh₵|ghs|ghc|₵|cedis|cedi)\\s*\\)"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    QString out = text.toLower();
    out.remove(currency);
    out.replace(other, QStringLiteral(" "));
    return out.trimmed();
}

std::optional<Column> columnForHeading(const QString& text)
{
    // Headings, keys and aliases pass through the same normalisation as sheet headings, so both
    // sides compare alike; if two normalise the same, the later insert wins.
    static const QHash<QString, Column> names = [] {
        QHash<QString, Column> out;
        for (const ColumnInfo& info : columns()) {
            out.insert(normaliseHeading(info.heading), info.column);
            out.insert(normaliseHeading(info.key), info.column);
            for (const QString& alias : info.aliases)
                out.insert(normaliseHeading(alias), info.column);
        }
        return out;
    }();
    const auto found = names.constFind(normaliseHeading(text));
    if (found == names.cend())
        return std::nullopt;
    return *found;
}

// Unit names in the order allUnits gives, joined for the unknown-unit message.
QString unitList()
{
    QStringList names;
    for (Unit unit : catalogue::allUnits())
        names << catalogue::unitName(unit);
    return names.join(QStringLiteral(", "));
}

// Currency marks are removed anywhere in the cell, whatever their case, and all whitespace is
// removed. Trace: "GH₵ 1,250.5" becomes "1,250.5", which has no decimal comma, then "1250.5",
// which matches and is stored as 1250.50.
AmountReading readAmount(const QString& cell, const QString& label, bool needed)
{
    static const QRegularExpression currency(
        QStringLiteral("gh₵|ghs|ghc|₵|cedis|cedi"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression space(QStringLiteral("\\s+"));
    static const QRegularExpression number(QStringLiteral("^(\\d+(\\.\\d+)?|\\.\\d+)$"));
    AmountReading out;
    const QString typed = cell.trimmed();
    QString text = typed;
    text.remove(currency);
    text.remove(space);
    // An empty cell is a problem only when the amount is required; otherwise value stays empty and
    // no problem is set.
    if (text.isEmpty()) {
        if (needed)
            out.problem = QStringLiteral("%1 is missing.").arg(label);
        return out;
    }
    // Runs after the currency and space removal, so "- GH₵5" is also refused as negative.
    if (text.startsWith(u'-')) {
        out.problem = QStringLiteral("%1 cannot be below zero.").arg(label);
        return out;
    }
    const bool decimalComma = hasDecimalComma(text);
    text.remove(u',');
    // Accepts digits with an optional fraction, or a bare fraction like ".5". It rejects "5.",
    // "1.2.3" and anything with letters left in it.
    if (decimalComma || !number.match(text).hasMatch()) {
        out.problem = QStringLiteral("%1 %2 is not a number.").arg(label, quoted(typed));
        return out;
    }
    // Digits beyond what a decimal holds are far past the limit anyway.
    const auto parsed = Decimal::parse(text);
    // The limit is tested on the value rounded to two places, the same value that gets stored.
    if (!parsed || parsed->rounded(2) > largestAmount()) {
        out.problem = QStringLiteral("%1 is too large.").arg(label);
        return out;
    }
    // Going through toFixed(2) stores every amount with exactly two decimals, so 3 is kept as
    // 3.00.
    out.value = Decimal::fromString(parsed->rounded(2).toFixed(2));
    return out;
}

// Three maps from key to the existing product's name as typed, used in duplicate messages. Blank
// keys are skipped, and the first product wins for each key.
ShopIndex::ShopIndex(const QList<ExistingProduct>& existing)
{
    m_byBarcode.reserve(existing.size());
    m_bySku.reserve(existing.size());
    m_byName.reserve(existing.size());
    for (const ExistingProduct& p : existing) {
        if (const QString k = key(p.barcode); !k.isEmpty() && !m_byBarcode.contains(k))
            m_byBarcode.insert(k, p.name);
        if (const QString k = key(p.sku); !k.isEmpty() && !m_bySku.contains(k))
            m_bySku.insert(k, p.name);
        if (const QString k = key(p.name); !k.isEmpty() && !m_byName.contains(k))
            m_byName.insert(k, p.name);
    }
}

// Checks barcode, then SKU, then name, and reports only the first that matches. An empty result
// means no duplicate. Only Ready rows reach this, and those always have a name.
QString ShopIndex::duplicateOf(const ProductInput& input) const
{
    if (const QString k = key(input.barcode); !k.isEmpty())
        if (const auto at = m_byBarcode.constFind(k); at != m_byBarcode.cend())
            return QStringLiteral("Same barcode as %1").arg(quoted(*at));
    if (const QString k = key(input.sku); !k.isEmpty())
        if (const auto at = m_bySku.constFind(k); at != m_bySku.cend())
            return QStringLiteral("Same SKU as %1").arg(quoted(*at));
    if (const auto at = m_byName.constFind(key(input.name)); at != m_byName.cend())
        return QStringLiteral("Same name as %1").arg(quoted(*at));
    return {};
}

Preview check(const SheetTable& table, const QList<ExistingProduct>& existing, const QList<PickedPhoto>& photos)
{
    // Errors for the whole file are thrown: no rows at all, missing required headings, no
    // products, or more than kMaxProducts.
    if (table.rows.isEmpty())
        throw UserError(QStringLiteral("That file is empty."));
    Preview preview;
    preview.header = table.rows.constFirst();

    Layout layout;
    // Blank headings are ignored. The first heading recognised for a column claims it; unknown or
    // repeated headings are listed in headingsNotRead.
    for (const auto& [column, text] : preview.header.cells) {
        if (text.trimmed().isEmpty())
            continue;
        const auto known = columnForHeading(text);
        if (known && !layout.has(*known))
            layout.at.insert(*known, column);
        else
            preview.headingsNotRead << text.trimmed();
    }
    QStringList missing;
    for (const ColumnInfo& info : columns())
        if (info.needed && !layout.has(info.column))
            missing << quoted(info.heading);
    // With both missing, this reads ""Name" and "Selling price (GH₵)"".
    if (!missing.isEmpty())
        throw UserError(QStringLiteral("The first row needs the headings %1. Download the template to see them all.")
                            .arg(missing.join(QStringLiteral(" and "))));

    // The count excludes the header row.
    const int products = table.nonBlankRows - 1;
    if (products <= 0)
        throw UserError(QStringLiteral("That file has headings but no products under them."));
    if (products > kMaxProducts)
        throw UserError(QStringLiteral("That file has %1 products. Import up to %2 at a time: split it into smaller files.")
                            .arg(thousands(products), thousands(kMaxProducts)));

    const ShopIndex shop(existing);
    const PhotoMatcher matcher(photos);
    // Each map holds the row number of the first Ready row in this file with that key.
    QHash<QString, int> fileBarcodes;
    QHash<QString, int> fileSkus;
    QHash<QString, int> fileNames;
    QList<bool> photoUsed(photos.size(), false);

    preview.rows.reserve(products);
    for (qsizetype i = 1; i < table.rows.size(); ++i) {
        const SheetRow& sheetRow = table.rows[i];
        PreviewRow row = readRow(sheetRow, layout);

        // A match with the shop makes the row Duplicate. A clash with an earlier row of this file
        // makes it Invalid and drops its payload. Only rows that pass both checks record their
        // keys, so a third copy is reported against the first.
        if (row.status == RowStatus::Ready) {
            const ProductInput& input = *row.payload;
            row.duplicateOf = shop.duplicateOf(input);
            if (!row.duplicateOf.isEmpty()) {
                row.status = RowStatus::Duplicate;
            } else {
                const QString barcode = key(input.barcode);
                const QString sku = key(input.sku);
                const QString name = key(input.name);
                QString clash;
                if (!barcode.isEmpty() && fileBarcodes.contains(barcode))
                    clash = QStringLiteral("Same barcode as row %1 of this file.").arg(fileBarcodes.value(barcode));
                else if (!sku.isEmpty() && fileSkus.contains(sku))
                    clash = QStringLiteral("Same SKU as row %1 of this file.").arg(fileSkus.value(sku));
                else if (fileNames.contains(name))
                    clash = QStringLiteral("Same name as row %1 of this file.").arg(fileNames.value(name));
                if (!clash.isEmpty()) {
                    row.problems << clash;
                    row.status = RowStatus::Invalid;
                    row.payload.reset();
                } else {
                    if (!barcode.isEmpty())
                        fileBarcodes.insert(barcode, row.rowNumber);
                    if (!sku.isEmpty())
                        fileSkus.insert(sku, row.rowNumber);
                    fileNames.insert(name, row.rowNumber);
                }
            }
        }

        // A Photo cell that matches nothing gets a note and no fallback. With no Photo cell, the
        // barcode, the SKU and then the name are tried as file names.
        const QString photoCell = layout.cell(sheetRow, Column::Photo);
        qsizetype photo = -1;
        if (!photoCell.isEmpty()) {
            photo = matcher.forCell(photoCell);
            if (photo < 0)
                row.photoNote = QStringLiteral("Photo %1 was not among the photos you picked, so it is added without one.")
                                    .arg(quoted(photoCell));
        } else {
            photo = matcher.forCodes({ layout.cell(sheetRow, Column::Barcode), layout.cell(sheetRow, Column::Sku),
                row.name });
        }
        // The photo is attached whatever the status, but it is marked used only for Ready rows, so
        // a photo matched only by invalid or duplicate rows ends up among the unused photos.
        if (photo >= 0) {
            row.photo = photos[photo];
            if (row.status == RowStatus::Ready)
                photoUsed[photo] = true;
        }

        switch (row.status) {
        case RowStatus::Ready:
            ++preview.ready;
            break;
        case RowStatus::Duplicate:
            ++preview.duplicates;
            break;
        case RowStatus::Invalid:
            ++preview.invalid;
            break;
        }
        preview.rows.append(std::move(row));
        // productRows is kept at the same index as rows, so each preview row can be traced back to
        // its sheet row.
        preview.productRows.append(sheetRow);
    }
    for (qsizetype i = 0; i < photos.size(); ++i)
        if (!photoUsed[i])
            preview.unusedPhotos.append(photos[i]);
    return preview;
}

} // namespace vq::import
