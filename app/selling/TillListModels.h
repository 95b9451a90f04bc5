#pragma once

// The lists the till screen shows: the product grid, the cart's lines, rows of label and
// amount (tax rows, receipt lines) and the credit customers. Each is filled by TillModel
// and only answers what QML asks; none holds a rule.

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace vq::till {

struct TillProduct;
class TillProducts;

// The product grid. Matches are found only as far as the grid needs them (the cards it
// draws and one more, to know whether the end is reached), so a scanner's first digits,
// which match nearly every product, cost a few dozen comparisons instead of a pass over
// the whole list.
class ProductGridModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        ProductIdRole = Qt::UserRole + 1,
        NameRole,
        PriceRole,
        InitialsRole,
        ColourRole,
        ImageRole,
        BadgeRole,
        OutOfStockRole,
        LowRole,
    };

    explicit ProductGridModel(QObject* parent = nullptr);

    // Shows the products matching the lower-cased, trimmed needle, `shown` cards at first.
    // `pool`, when given, holds every match of a shorter needle this one extends: only
    // those are searched.
    void reset(const TillProducts* products, const QString& needle, std::optional<QList<int>> pool, int shown);
    void showMore(int count);
    // The figures of the drawn cards changed (stock after a sale).
    void refreshShown();

    int shownCount() const { return m_shown; }
    // Finds matches until there are at least `count` or none are left; answers how many.
    int ensure(int count) const;
    // Every match has been found.
    bool complete() const { return m_complete; }
    const QList<int>& found() const { return m_found; }
    const QString& needle() const { return m_needle; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const TillProducts* m_products = nullptr;
    QString m_needle;
    std::optional<QList<int>> m_pool;
    // Found lazily: matches so far and where the search stopped.
    mutable QList<int> m_found;
    mutable int m_scanned = 0;
    mutable bool m_complete = true;
    int m_shown = 0;
};

// One row per cart line, with everything the line shows already worded.
struct CartLineRow {
    QString productId;
    QString name;
    QString quantity;
    QString total;
    QString bulkNote;
    QString stockMessage;
    bool stockProblem = false;
    bool canRaise = true;
    bool bargained = false;
    QString askedNote;
    QString floorProblem;
    QString discountPercent;
    QString agreedPrice; // the bargained price as plain text, else empty
    QString askingPrice; // plain text, the agreed-price box's placeholder

    bool operator==(const CartLineRow&) const = default;
};

class CartLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        ProductIdRole = Qt::UserRole + 1,
        NameRole,
        QuantityRole,
        TotalRole,
        BulkNoteRole,
        StockMessageRole,
        StockProblemRole,
        CanRaiseRole,
        BargainedRole,
        AskedNoteRole,
        FloorProblemRole,
        DiscountPercentRole,
        AgreedPriceRole,
        AskingPriceRole,
    };

    explicit CartLinesModel(QObject* parent = nullptr);

    // Moves the model to the new rows with inserts, removals and changes rather than a
    // reset, so that a line being edited keeps its delegate (and the box its focus).
    void update(const QList<CartLineRow>& rows);
    const QList<CartLineRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<CartLineRow> m_rows;
};

// Rows of a label and a value: tax rows, receipt lines, customers to pick.
struct TextRow {
    QString key;
    QString label;
    QString value;
    bool operator==(const TextRow&) const = default;
};

class TextRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { KeyRole = Qt::UserRole + 1, LabelRole, ValueRole };

    explicit TextRowsModel(QObject* parent = nullptr);
    void setRows(const QList<TextRow>& rows);
    const QList<TextRow>& rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<TextRow> m_rows;
};

} // namespace vq::till
