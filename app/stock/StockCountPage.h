#pragma once

// The Count stock page `app-stock-count`: every product of the active branch with what
// the app says, a box for what is on the shelf, the summary, and "Apply count", which
// puts each differing product right one at a time so the page shows its progress.

#include "StockContext.h"
#include "StockCount.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace vq::stock {

class StockCountPage : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString introText READ introText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasProducts READ hasProducts NOTIFY changed)
    Q_PROPERTY(int countedNumber READ countedNumber NOTIFY changed)
    Q_PROPERTY(int productNumber READ productNumber NOTIFY changed)
    Q_PROPERTY(int differentNumber READ differentNumber NOTIFY changed)
    Q_PROPERTY(QString worthText READ worthText NOTIFY changed)
    Q_PROPERTY(bool worthNegative READ worthNegative NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY changed)
    Q_PROPERTY(QStringList filterLabels READ filterLabels CONSTANT)
    Q_PROPERTY(bool hasCounts READ hasCounts NOTIFY changed)
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(bool applying READ applying NOTIFY changed)
    Q_PROPERTY(QString applyLabel READ applyLabel NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)

public:
    enum Role {
        ProductIdRole = Qt::UserRole + 1,
        NameRole,
        CodeRole,
        ExpectedRole,
        CountedRole,
        DifferenceRole,
        DifferenceColourRole,
        MovedRole,
        InvalidRole,
    };

    explicit StockCountPage(QObject* parent = nullptr);
    StockCountPage(const StockEnv& env, QObject* parent = nullptr);
    ~StockCountPage() override;

    bool loading() const { return m_loading; }
    QString introText() const;
    QString statusText() const;
    bool hasProducts() const { return !m_rows.isEmpty(); }
    int countedNumber() const { return m_summary.counted; }
    int productNumber() const { return int(m_rows.size()); }
    int differentNumber() const { return m_summary.different; }
    QString worthText() const;
    bool worthNegative() const { return m_summary.value.isNegative(); }

    QString search() const { return m_search; }
    void setSearch(const QString& text);
    int filterIndex() const { return int(m_filter); }
    void setFilterIndex(int index);
    QStringList filterLabels() const;

    // Reads the products and the stored count of the current place again.
    Q_INVOKABLE void reload();
    // What was typed for a product; an empty text takes it out of the count.
    Q_INVOKABLE void setCount(const QString& productId, const QString& text);
    bool hasCounts() const { return m_summary.counted > 0; }
    // "Start again": forgets the count and its stored copy.
    Q_INVOKABLE void startAgain();
    // "Apply count": says when nothing differs, else asks for confirmation.
    Q_INVOKABLE void askToApply();
    bool confirmOpen() const { return m_confirmOpen; }
    QString confirmText() const;
    Q_INVOKABLE void cancelApply();
    // "Yes, put it right".
    Q_INVOKABLE void confirmApply();
    bool applying() const { return m_applying; }
    QString applyLabel() const;
    QString progressText() const;
    Q_INVOKABLE void navigate(const QString& path);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // For tests: the whole count as kept.
    const CountSheet& sheet() const { return m_sheet; }
    CountPlace place() const { return m_place; }

signals:
    void changed();

private:
    CountPlace currentPlace() const;
    void refilter();
    void resummarise();
    void store();
    void applyNext();
    void finishApply(const std::optional<QString>& failure);
    void refreshFigures();
    int rowIndexOf(const QString& productId) const;
    QModelIndex modelIndexOfRow(int rowIndex) const;

    StockEnv m_env;
    CountStore m_store;
    CountPlace m_place;
    bool m_loading = true;
    QList<CountRow> m_rows;
    QHash<QString, int> m_rowById;
    CountSheet m_sheet;
    CountSummary m_summary;
    QString m_search;
    CountFilter m_filter = CountFilter::All;
    QList<int> m_shown;
    QHash<int, int> m_shownAt; // row index -> position in m_shown

    bool m_confirmOpen = false;
    int m_confirmCount = 0;
    bool m_applying = false;
    QStringList m_queue;
    int m_applied = 0;

    // Products whose figures changed (a sale, a sync); re-read together on the next turn.
    QSet<QString> m_changedIds;
    bool m_allChanged = false;
    QTimer m_refreshTimer;
    int m_changeNotes = -1;
};

} // namespace vq::stock
