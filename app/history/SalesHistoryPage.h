#pragma once

// The sales history screen `app-sales-history-list`: the list state `salesHistory`
// (page, page size, search, day, loading, error), its rows as the screen shows them, and
// the sale opened as its receipt with the banners of a voided sale or a credit note.
//
// Loading a page: the device's list at once; for a cloud shop whose device is not ahead
// of the service, the service's list (GET /sales) as well, shown when it comes, with the
// sales voided here kept voided.

#include "CatalogueContext.h"
#include "SalesHistory.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QTimer>

namespace vq::history {

class SalesHistoryPage : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString scopeLabel READ scopeLabel NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString date READ date WRITE setDate NOTIFY changed)
    Q_PROPERTY(QString dateError READ dateError NOTIFY changed)
    Q_PROPERTY(QString today READ today CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int pageSize READ pageSize WRITE setPageSize NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(qint64 total READ total NOTIFY changed)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY changed)
    // The sale shown as its receipt; empty while the list shows.
    Q_PROPERTY(QString openSaleId READ openSaleId NOTIFY openSaleChanged)
    Q_PROPERTY(QString openInvoice READ openInvoice NOTIFY openSaleChanged)
    Q_PROPERTY(QStringList banner READ banner NOTIFY openSaleChanged)
    Q_PROPERTY(bool openOnDevice READ openOnDevice NOTIFY openSaleChanged)

public:
    static constexpr int kSearchDelayMs = 300;
    enum Role {
        IdRole = Qt::UserRole + 1,
        InvoiceRole,
        VoidedRole,
        BadgeRole,
        DateTimeRole,
        SoldByRole,
        ItemCountRole,
        PaymentRole,
        TotalRole,
        CardLineRole,
    };

    explicit SalesHistoryPage(QObject* parent = nullptr); // the program's catalogue context
    SalesHistoryPage(const catalogue::CatalogueEnv& env, QObject* parent = nullptr);

    QString scopeLabel() const;
    QString search() const { return m_search; }
    void setSearch(const QString& text);
    // At once, without waiting for typing to stop (Enter).
    Q_INVOKABLE void applySearch();
    QString date() const { return m_date; }
    // YYYY-MM-DD, no later than today, or empty for every day.
    void setDate(const QString& date);
    QString dateError() const { return m_dateError; }
    QString today() const;
    bool loading() const { return m_loading; }
    QString statusText() const;
    int page() const { return m_page; }
    int pageSize() const { return m_pageSize; }
    void setPageSize(int size);
    int pageCount() const;
    qint64 total() const { return m_total; }
    QString pageLabel() const;
    Q_INVOKABLE void goToPage(int page);
    Q_INVOKABLE void reload();

    QString openSaleId() const { return m_openSaleId; }
    QString openInvoice() const;
    QStringList banner() const;
    bool openOnDevice() const;
    Q_INVOKABLE void openSale(int row);
    Q_INVOKABLE void openSaleById(const QString& saleId);
    // "Back to history".
    Q_INVOKABLE void closeSale();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<QJsonObject>& rows() const { return m_rows; }
    // Where the last page came from.
    enum class Source { None, Device, Cloud };
    Source source() const { return m_source; }

signals:
    void changed();
    void searchChanged();
    void openSaleChanged();

private:
    void load(int page);
    void show(const SalesPage& page, Source source);
    std::optional<QJsonObject> openSale() const;

    catalogue::CatalogueEnv m_env;
    QString m_search;
    QString m_date;
    QString m_dateError;
    QTimer m_searchTimer;
    int m_page = 1;
    int m_pageSize = kFirstPageSize;
    qint64 m_total = 0;
    bool m_totalExact = true;
    bool m_loading = false;
    bool m_loaded = false;
    QString m_error;
    QList<QJsonObject> m_rows;
    Source m_source = Source::None;
    int m_sequence = 0;
    QString m_openSaleId;
    QMetaObject::Connection m_branchWatch;
};

} // namespace vq::history
