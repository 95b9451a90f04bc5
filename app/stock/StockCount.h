#pragma once

// A stock count: staff walk the shelves with the device, type what they find, and put
// every product that differs right in one go. Everything here reads and writes the
// device only, so a count works without a connection.
//
// Each typed count keeps the figure the app held when it was typed. The difference is
// taken against that figure, not against today's: a sale rung up between counting a
// shelf and applying the count already left the shelf, and must not be put back.
//
// Plain data and functions, so that a test can replay a count keystroke by keystroke.

#include "Decimal.h"
#include "Units.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vq {
class KeyValueStore;
class LocalDatabase;
} // namespace vq

namespace vq::catalogue {
class StockAdjustments;
}

namespace vq::stock {

// Where a count happens: the shop and, when it keeps stock per branch, the branch.
struct CountPlace {
    QString businessId;
    std::optional<QString> branchId; // the active branch, when there is one
};

// One product as the count lists it (sets are never counted: their stock is their parts').
struct CountRow {
    QString productId;
    QString name;
    QString barcode;
    QString sku;
    Decimal expected; // what the device holds now, in pieces
    catalogue::Unit unit = catalogue::Unit::Piece;
    std::optional<int> unitsPerCase;
    Decimal costPrice;
    // Lower-case texts the search compares against, made once per load.
    QString foldedName;
    QString foldedBarcode;
    QString foldedSku;
};

// What was typed for one product, and the figure the app held at that moment.
struct CountEntry {
    QString counted;
    Decimal expectedWhenCounted;
};
using CountSheet = QHash<QString, CountEntry>;

// The products of the place, sets left out, by name as people sort them. A product
// without a row at a branch that keeps rows is expected to hold 0 there.
QList<CountRow> loadCountRows(const LocalDatabase& database, const CountPlace& place);

// 1 to 9 digits with up to 2 decimals; anything else is not a count.
std::optional<Decimal> validCount(QStringView text);

// Counted minus the figure held when it was typed; nothing for an invalid count.
std::optional<Decimal> difference(const CountEntry& entry);
// The difference in selling units times the cost price (not rounded).
Decimal worthOf(const CountRow& row, const Decimal& difference);
// The figure the app holds moved since the count was typed (a sale, a sync).
bool figureMoved(const CountRow& row, const CountEntry& entry);

struct CountSummary {
    int counted = 0; // rows with a valid count
    int different = 0; // of those, rows with a difference
    Decimal value; // the worth of the differences, 2 decimals
};
CountSummary summarise(const QList<CountRow>& rows, const CountSheet& sheet);

enum class CountFilter { All, Counted, Different };
// The rows (by index) whose name contains the search, whose barcode equals it, or whose
// SKU contains it, ignoring case, and that pass the filter.
QList<int> matchingRows(
    const QList<CountRow>& rows, const CountSheet& sheet, const QString& search, CountFilter filter);

// The typed counts of one place, kept in the device's key-value storage so a count
// survives closing the page. Storage failures are ignored: the count on screen goes on.
class CountStore {
public:
    explicit CountStore(KeyValueStore* storage);

    // "vendorquill.stockCount.{business}.{branch}", the branch empty when there is none.
    static QString keyFor(const CountPlace& place);

    // A count stored as plain text (no figure kept with it) takes `currentFigure` of the
    // product as the figure it was counted against.
    CountSheet load(const CountPlace& place, const std::function<Decimal(const QString&)>& currentFigure) const;
    // Removes the stored copy when the sheet is empty.
    void save(const CountPlace& place, const CountSheet& sheet) const;

private:
    KeyValueStore* m_storage;
};

// Puts one counted product right: an `adjustment` of the difference in pieces with the
// reason "Stock count", at the place's branch. When the shop keeps branch stock rows and
// the product has none at the branch, the row is written in the same transaction, so
// the next count finds it instead of adding the difference again. Throws the refusal
// (vq::UserError) of the stock change rule; nothing is written then.
void applyOneCount(LocalDatabase& database, catalogue::StockAdjustments& adjustments, const CountPlace& place,
    const QString& userId, const QString& productId, const Decimal& difference);

} // namespace vq::stock
