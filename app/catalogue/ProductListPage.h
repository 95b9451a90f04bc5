#pragma once

// The products page `app-product-list`: a grid of cards in pages of 24 (the next page
// added as the grid's end comes into view) or a table with page numbers, a search
// applied 300 ms after the last keystroke, a scan field, and the way to each product's
// edit page. Reads the device first and, for a cloud shop, then the cloud's page with
// the device's unsent changes on top.

#include "CatalogueContext.h"
#include "Product.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QQmlEngine>
#include <QTimer>

namespace vq::catalogue {

class ProductListPage : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString view READ view WRITE setView NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool reachedEnd READ reachedEnd NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int pageSize READ pageSize WRITE setPageSize NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(qint64 total READ total NOTIFY changed)

public:
    static constexpr int kGridPageSize = 24;
    static constexpr int kSearchDelayMs = 300;
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        SkuRole,
        PriceRole,
        StockRole,
        UnitRole,
        LowStockRole,
        IsSetRole,
        ImageUrlRole,
        LettersRole,
        ColourRole,
        EditPathRole,
    };

    explicit ProductListPage(QObject* parent = nullptr);
    ProductListPage(const CatalogueEnv& env, QObject* parent = nullptr);

    QString search() const { return m_search; }
    // Typing: the search runs 300 ms after the last change.
    void setSearch(const QString& text);
    // Runs a waiting search now (Enter, or tests).
    Q_INVOKABLE void applySearch();
    // A scanned code goes into the search box and is searched at once.
    Q_INVOKABLE void scanned(const QString& code);

    QString view() const { return m_grid ? QStringLiteral("grid") : QStringLiteral("list"); }
    void setView(const QString& view);
    int page() const { return m_page; }
    int pageSize() const { return m_grid ? kGridPageSize : m_listPageSize; }
    void setPageSize(int size);
    int pageCount() const;
    qint64 total() const { return m_total; }
    QString countText() const;
    bool loading() const { return m_loading; }
    // What the page says instead of products: loading, empty, or the failure.
    QString statusText() const;
    bool reachedEnd() const;

    // Reloads from page 1 (the branch being read changed, or the page opened).
    Q_INVOKABLE void reload();
    // Grid: the end of the grid came into view.
    Q_INVOKABLE void loadMore();
    // List: another page.
    Q_INVOKABLE void goToPage(int page);
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void addProduct();
    Q_INVOKABLE void openImport();
    Q_INVOKABLE void openPhotos();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Product>& products() const { return m_items; }
    QString error() const { return m_error; }

signals:
    void changed();
    void searchChanged();

private:
    void load(int page, bool append);
    void show(const QList<Product>& items, qint64 total, bool append);
    void askCloud(
        int page, bool append, int sequence, bool localHadItems, const QList<Product>& localItems, qint64 localTotal);
    QList<Product> atBranchPrices(QList<Product> items) const;
    void navigate(const QString& path);

    CatalogueEnv m_env;
    QString m_search;
    QTimer m_searchTimer;
    bool m_grid = true;
    int m_listPageSize = 20;
    int m_page = 1;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_loaded = false;
    QString m_error;
    QList<Product> m_items;
    int m_sequence = 0;
};

} // namespace vq::catalogue
