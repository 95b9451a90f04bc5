/*
 * A QML list model for the Stock page whose rows are the current page of the movement log, each
 * held as a JSON object. Beside the log it holds the state of the form that records a movement.
 * Nearly every property reports through the one changed() signal, so any change makes QML re-read
 * all of them; only search has its own signal. The log is driven by search, date, reload and
 * goToPage. The form runs from openForm or openRestockOf through picking a product, then quantity,
 * type, reason and expiry, to save().
 */
#pragma once

// The Stock page `app-stock-movement-list`: the movement log with its search and day
// filter, and the form that records a restock, an adjustment or damage.

#include "CatalogueContext.h"
#include "CatalogueQueries.h"
#include "Product.h"
#include "ProductFormPage.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QTimer>

#include <memory>

namespace vq {
class WorkerConnection;
}

namespace vq::catalogue {

class StockMovementPage : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The log.
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString date READ date WRITE setDate NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(qint64 total READ total NOTIFY changed)
    Q_PROPERTY(bool showTransfers READ showTransfers NOTIFY changed)
    Q_PROPERTY(bool showPurchaseOrders READ showPurchaseOrders NOTIFY changed)
    Q_PROPERTY(bool showCount READ showCount NOTIFY changed)
    Q_PROPERTY(bool showExpiryDates READ showExpiryDates NOTIFY changed)
    // The form.
    Q_PROPERTY(bool formOpen READ formOpen NOTIFY changed)
    Q_PROPERTY(QString productQuery READ productQuery WRITE setProductQuery NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* productChoices READ productChoices CONSTANT)
    Q_PROPERTY(bool searchingProducts READ searchingProducts NOTIFY changed)
    Q_PROPERTY(QString productMessage READ productMessage NOTIFY changed)
    Q_PROPERTY(bool hasPicked READ hasPicked NOTIFY changed)
    Q_PROPERTY(QString pickedName READ pickedName NOTIFY changed)
    Q_PROPERTY(QString pickedSku READ pickedSku NOTIFY changed)
    Q_PROPERTY(QString pickedStock READ pickedStock NOTIFY changed)
    Q_PROPERTY(QString quantity READ quantity WRITE setQuantity NOTIFY changed)
    Q_PROPERTY(QString quantityUnit READ quantityUnit NOTIFY changed)
    Q_PROPERTY(QString quantityError READ quantityError NOTIFY changed)
    Q_PROPERTY(int typeIndex READ typeIndex WRITE setTypeIndex NOTIFY changed)
    Q_PROPERTY(QStringList typeLabels READ typeLabels CONSTANT)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY changed)
    Q_PROPERTY(QString reasonError READ reasonError NOTIFY changed)
    Q_PROPERTY(bool showExpiresOn READ showExpiresOn NOTIFY changed)
    Q_PROPERTY(QString expiresOn READ expiresOn WRITE setExpiresOn NOTIFY changed)
    Q_PROPERTY(QString expiresOnError READ expiresOnError NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)

public:
    static constexpr int kPageSize = 20;
    static constexpr int kSearchDelayMs = 300;
    static constexpr int kProductMatches = 8;
    // The roles run one after another from Qt::UserRole + 1, so each value follows its place in
    // this list; roleNames() gives QML delegates their names.
    enum Role {
        IdRole = Qt::UserRole + 1,
        DateRole,
        ProductRole,
        TypeRole,
        TypeColourRole,
        QuantityRole,
        QuantityColourRole,
        ReasonRole,
        ByRole,
    };

    // The constructor without arguments lets QML create the page as an element (QML_ELEMENT needs
    // one); the other stores the given catalogue environment in m_env.
    explicit StockMovementPage(QObject* parent = nullptr);
    StockMovementPage(const CatalogueEnv& env, QObject* parent = nullptr);
    // Declared here and defined elsewhere so that m_worker, a std::unique_ptr to the only
    // forward-declared WorkerConnection, is destroyed where that type is complete.
    ~StockMovementPage() override;

    QString search() const { return m_search; }
    void setSearch(const QString& text);
    Q_INVOKABLE void applySearch();
    QString date() const { return m_date; }
    // The chosen day as YYYY-MM-DD, or empty for every day.
    void setDate(const QString& date);
    bool loading() const { return m_loading; }
    QString statusText() const;
    int page() const { return m_page; }
    int pageCount() const;
    qint64 total() const { return m_total; }
    Q_INVOKABLE void reload();
    Q_INVOKABLE void goToPage(int page);

    bool showTransfers() const;
    bool showPurchaseOrders() const;
    bool showCount() const;
    bool showExpiryDates() const;
    Q_INVOKABLE void navigate(const QString& path);

    bool formOpen() const { return m_formOpen; }
    Q_INVOKABLE void openForm();
    // The page was opened with ?restock=<product id>.
    Q_INVOKABLE void openRestockOf(const QString& productId);
    Q_INVOKABLE void closeForm();

    QString productQuery() const { return m_productQuery; }
    void setProductQuery(const QString& text);
    Q_INVOKABLE void searchProductsNow();
    // Returns the address of the member m_choices, which lives as long as the page; that is why
    // the property can be CONSTANT.
    QAbstractListModel* productChoices() { return &m_choices; }
    // True only while m_productTimer is running, so it reports a product search still waiting to
    // start, not one whose answer is awaited.
    bool searchingProducts() const { return m_productTimer.isActive(); }
    QString productMessage() const;
    Q_INVOKABLE void pickChoice(int row);
    // "Change": forget the picked product.
    Q_INVOKABLE void clearPick();
    // A scanned code becomes the search; the product whose barcode, then SKU, equals it
    // is picked once it is among the results.
    Q_INVOKABLE void scanned(const QString& code);
    // A product counts as picked exactly when m_picked holds one; pickedName, pickedSku and
    // pickedStock describe that product.
    bool hasPicked() const { return m_picked.has_value(); }
    QString pickedName() const;
    QString pickedSku() const;
    QString pickedStock() const;

    QString quantity() const { return m_quantity; }
    // The quantity is typed in the product's selling unit; the box says which ("cartons").
    QString quantityUnit() const;
    void setQuantity(const QString& text);
    QString quantityError() const;
    int typeIndex() const { return m_typeIndex; }
    void setTypeIndex(int index);
    QStringList typeLabels() const;
    QString reason() const { return m_reason; }
    void setReason(const QString& text);
    QString reasonError() const;
    // The expiry field shows only for the type at index 0 of typeLabels(), so reordering the
    // labels changes which type asks for an expiry date.
    bool showExpiresOn() const { return m_typeIndex == 0; }
    QString expiresOn() const { return m_expiresOn; }
    void setExpiresOn(const QString& date);
    QString expiresOnError() const;
    QString saveLabel() const;
    bool saving() const { return m_saving; }
    Q_INVOKABLE bool save();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Returns a reference to the member itself, so a holder sees its contents change when a later
    // load replaces the rows.
    const QList<QJsonObject>& rows() const { return m_rows; }

signals:
    void changed();
    void searchChanged();

private:
    void load(int page);
    // Runs the search of the load `m_searchFor` on the worker connection.
    void searchOnDevice();
    void show(const MovementPage& page);
    void resetForm();
    void pickScannedIfListed();

    CatalogueEnv m_env;
    QString m_search;
    QString m_date;
    QTimer m_searchTimer;
    int m_page = 1;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_loaded = false;
    QString m_error;
    QList<QJsonObject> m_rows;
    int m_sequence = 0;
    // What the current load has shown: the device's rows, the cloud's page.
    bool m_localRows = false;
    bool m_serviceShown = false;
    // Reads searches beside the GUI thread; opened by the first search.
    std::unique_ptr<WorkerConnection> m_worker;
    bool m_searching = false;
    int m_searchFor = 0; // the load whose search is wanted

    bool m_formOpen = false;
    QString m_productQuery;
    QTimer m_productTimer;
    ProductChoices m_choices;
    bool m_productsSearched = false;
    // Keeps the scanned code after the search starts so pickScannedIfListed can match it against
    // results that arrive later.
    QString m_scannedCode;
    std::optional<Product> m_picked;
    QString m_quantity;
    bool m_quantityTouched = false;
    int m_typeIndex = 0;
    QString m_reason;
    QString m_expiresOn;
    bool m_saving = false;
};

} // namespace vq::catalogue
