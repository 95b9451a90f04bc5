/*
 * Backs the till's QML lists with three models. The product grid keeps indexes into a TillProducts
 * list and finds matches lazily: reset clears the search, ensure extends it to a wanted count, and
 * showMore inserts rows only for matches already found, so m_shown never exceeds the found count.
 * The cart lines model compares each new row list with its own so that edits arrive as single-row
 * signals, and the text rows model swaps its rows with a reset only when they differ.
 */
#include "TillListModels.h"

#include "ProductRules.h"

#include "Money.h"
#include "TillProducts.h"

namespace vq::till {

// --- product grid ---------------------------------------------------------------------

ProductGridModel::ProductGridModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// Resets the lazy search; the cards shown are capped at the matches ensure finds, so asking for 24
// cards with only 5 matches shows 5.
void ProductGridModel::reset(
    const TillProducts* products, const QString& needle, std::optional<QList<int>> pool, int shown)
{
    beginResetModel();
    m_products = products;
    m_needle = needle;
    m_pool = std::move(pool);
    m_found.clear();
    m_scanned = 0;
    m_complete = false;
    m_shown = std::min(shown, ensure(shown));
    endResetModel();
}

int ProductGridModel::ensure(int count) const
{
    // Without products there is nothing to find, and the search counts as complete.
    if (!m_products) {
        m_complete = true;
        return 0;
    }
    // m_scanned indexes the product list when there is no pool and the pool otherwise, so its end
    // is the size of whichever is searched.
    const int total = m_pool ? int(m_pool->size()) : int(m_products->size());
    while (!m_complete && m_found.size() < count) {
        if (m_scanned >= total) {
            m_complete = true;
            break;
        }
        if (!m_pool) {
            // One pass through the list's joined texts finds the next match at once.
            const int at = m_products->nextMatch(m_needle, m_scanned);
            if (at < 0) {
                m_complete = true;
                break;
            }
            m_found.append(at);
            // The next search starts just after the match found.
            m_scanned = at + 1;
            continue;
        }
        // With a pool, each listed product index is tested in turn and m_scanned moves one pool
        // slot each time.
        const int at = m_pool->at(m_scanned);
        ++m_scanned;
        if (m_products->matches(at, m_needle))
            m_found.append(at);
    }
    return int(m_found.size());
}

void ProductGridModel::showMore(int count)
{
    // Example: 24 shown and 24 more asked with 30 matches in all gives next 30, inserting rows 24
    // to 29; with no new match nothing is signalled.
    const int next = std::min(m_shown + count, ensure(m_shown + count));
    if (next <= m_shown)
        return;
    beginInsertRows({}, m_shown, next - 1);
    m_shown = next;
    endInsertRows();
}

void ProductGridModel::refreshShown()
{
    // An empty grid emits nothing, since index(m_shown - 1) would be invalid.
    if (m_shown > 0)
        emit dataChanged(index(0), index(m_shown - 1));
}

int ProductGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

QVariant ProductGridModel::data(const QModelIndex& index, int role) const
{
    if (!m_products || !index.isValid() || index.row() >= m_shown)
        return {};
    const int at = m_found.at(index.row());
    // A found index past the current product list answers nothing rather than reading out of
    // range.
    if (at >= m_products->size())
        return {};
    const TillProduct& p = m_products->all().at(at);
    switch (role) {
    case ProductIdRole:
        return p.id;
    case NameRole:
        return p.name;
    case PriceRole:
        return formatMoney(p.sellingPrice);
    case InitialsRole:
        return catalogue::productCardInitials(p.name);
    case ColourRole:
        return catalogue::productCardColour(p.id);
    case ImageRole:
        return p.imageUrl.value_or(QString());
    case BadgeRole:
        // Out of stock wins over low; a low product shows its sellable quantity, such as "3 left".
        if (p.outOfStock)
            return QStringLiteral("Out of stock");
        if (p.low)
            return QStringLiteral("%1 left").arg(p.sellable.toShortString());
        return QString();
    case OutOfStockRole:
        return p.outOfStock;
    case LowRole:
        return p.low;
    }
    return {};
}

QHash<int, QByteArray> ProductGridModel::roleNames() const
{
    return { { ProductIdRole, "productId" }, { NameRole, "name" }, { PriceRole, "price" }, { InitialsRole, "initials" },
        { ColourRole, "colour" }, { ImageRole, "image" }, { BadgeRole, "badge" }, { OutOfStockRole, "outOfStock" },
        { LowRole, "low" } };
}

// --- cart lines -----------------------------------------------------------------------

CartLinesModel::CartLinesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void CartLinesModel::update(const QList<CartLineRow>& rows)
{
    // Lines are only ever appended, removed one at a time or changed in place, so walk both
    // lists by product and turn each difference into its own signal.
    qsizetype i = 0;
    // Example: old A, B, C against new A, C: A matches, B differs and the next old row is C, so B
    // is removed and the same place is compared again; C then matches and both lists end.
    while (i < m_rows.size() || i < rows.size()) {
        // The new list is shorter: all remaining old rows go in one removal.
        if (i >= rows.size()) {
            beginRemoveRows({}, int(i), int(m_rows.size() - 1));
            m_rows.resize(i);
            endRemoveRows();
            break;
        }
        // The new list is longer: its tail arrives in one insertion.
        if (i >= m_rows.size()) {
            beginInsertRows({}, int(i), int(rows.size() - 1));
            m_rows.append(rows.mid(i));
            endInsertRows();
            break;
        }
        if (m_rows.at(i).productId != rows.at(i).productId) {
            // The old line left: remove it and look again at the same place.
            const bool removed = i + 1 < m_rows.size() && m_rows.at(i + 1).productId == rows.at(i).productId;
            // Anything other than a single removal, such as old A, B against new A, C, falls back
            // to a full reset.
            if (!removed) {
                beginResetModel();
                m_rows = rows;
                endResetModel();
                return;
            }
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
            continue;
        }
        // Same product with different wording: only that row reports a change.
        if (!(m_rows.at(i) == rows.at(i))) {
            m_rows[i] = rows.at(i);
            emit dataChanged(index(int(i)), index(int(i)));
        }
        ++i;
    }
}

int CartLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CartLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CartLineRow& r = m_rows.at(index.row());
    switch (role) {
    case ProductIdRole:
        return r.productId;
    case NameRole:
        return r.name;
    case QuantityRole:
        return r.quantity;
    case TotalRole:
        return r.total;
    case BulkNoteRole:
        return r.bulkNote;
    case StockMessageRole:
        return r.stockMessage;
    case StockProblemRole:
        return r.stockProblem;
    case CanRaiseRole:
        return r.canRaise;
    case BargainedRole:
        return r.bargained;
    case AskedNoteRole:
        return r.askedNote;
    case FloorProblemRole:
        return r.floorProblem;
    case DiscountPercentRole:
        return r.discountPercent;
    case AgreedPriceRole:
        return r.agreedPrice;
    case AskingPriceRole:
        return r.askingPrice;
    }
    return {};
}

QHash<int, QByteArray> CartLinesModel::roleNames() const
{
    return { { ProductIdRole, "productId" }, { NameRole, "name" }, { QuantityRole, "quantity" }, { TotalRole, "total" },
        { BulkNoteRole, "bulkNote" }, { StockMessageRole, "stockMessage" }, { StockProblemRole, "stockProblem" },
        { CanRaiseRole, "canRaise" }, { BargainedRole, "bargained" }, { AskedNoteRole, "askedNote" },
        { FloorProblemRole, "floorProblem" }, { DiscountPercentRole, "discountPercent" },
        { AgreedPriceRole, "agreedPrice" }, { AskingPriceRole, "askingPrice" } };
}

// --- text rows ------------------------------------------------------------------------

TextRowsModel::TextRowsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void TextRowsModel::setRows(const QList<TextRow>& rows)
{
    // Equal rows signal nothing, so the view is not reset on every refresh.
    if (rows == m_rows)
        return;
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = rows;
    endResetModel();
    // count is announced only when the size changed, after the reset has finished.
    if (countChanges)
        emit countChanged();
}

int TextRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TextRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TextRow& r = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return r.key;
    case LabelRole:
        return r.label;
    case ValueRole:
        return r.value;
    }
    return {};
}

QHash<int, QByteArray> TextRowsModel::roleNames() const
{
    return { { KeyRole, "key" }, { LabelRole, "label" }, { ValueRole, "value" } };
}

} // namespace vq::till
