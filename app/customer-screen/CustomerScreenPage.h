#pragma once

// The customer's page (`app-customer-screen`): listens on the channel from the moment it
// is shown and words the latest view for QML. It knows nothing of the till: whatever it
// shows arrived in a view message.

#include "CustomerView.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QUrl>
#include <functional>

namespace vq::customerscreen {

class CustomerScreenLink;

// The cart's lines as the customer reads them; rows change in place so a long cart
// redraws only what changed.
class CustomerLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { NameRole = Qt::UserRole + 1, QuantityRole, TotalRole, NoteRole };
    struct Row {
        QString name;
        QString quantity; // "2 cartons × ₵12.00"
        QString total;
        QString note;
        bool operator==(const Row&) const = default;
    };

    explicit CustomerLinesModel(QObject* parent = nullptr);
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

struct TaxRowText {
    QString label;
    QString amount;
};

class CustomerScreenPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind NOTIFY viewChanged)
    Q_PROPERTY(QString shopName READ shopName NOTIFY viewChanged)
    Q_PROPERTY(QString shopId READ shopId NOTIFY viewChanged)
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY viewChanged)
    Q_PROPERTY(QString shopInitials READ shopInitials NOTIFY viewChanged)
    Q_PROPERTY(QString welcomeTo READ welcomeTo NOTIFY viewChanged)
    Q_PROPERTY(QString itemCount READ itemCount NOTIFY viewChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY viewChanged)
    Q_PROPERTY(QAbstractListModel* lines READ lines CONSTANT)
    Q_PROPERTY(QString subtotalText READ subtotalText NOTIFY viewChanged)
    Q_PROPERTY(QString discountText READ discountText NOTIFY viewChanged)
    Q_PROPERTY(QVariantList taxRows READ taxRows NOTIFY viewChanged)
    Q_PROPERTY(QString taxTotalText READ taxTotalText NOTIFY viewChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY viewChanged)
    Q_PROPERTY(QString payingBy READ payingBy NOTIFY viewChanged)
    Q_PROPERTY(QString paidText READ paidText NOTIFY viewChanged)
    // The shop's own palette, so the customer sees the shop's colours.
    Q_PROPERTY(QString primaryColor READ primaryColor NOTIFY viewChanged)
    Q_PROPERTY(QString onPrimaryColor READ onPrimaryColor NOTIFY viewChanged)
    Q_PROPERTY(QString softColor READ softColor NOTIFY viewChanged)

public:
    explicit CustomerScreenPage(QObject* parent = nullptr);
    ~CustomerScreenPage() override;

    // The signed-in business, shown as `idle` until the till's first view arrives.
    static void setSignedInBusiness(std::function<QJsonObject()> business);
    // Answers, for a business id, a revision of the logo stored on this device (empty
    // when it has none), so the page shows the shop's own picture before the cloud's.
    static void setLocalLogo(std::function<QString(const QString& businessId)> revision);

    void show(const CustomerView& view);
    const CustomerView& view() const { return m_view; }

    QString kind() const;
    QString shopName() const;
    QString shopId() const { return m_view.shop ? m_view.shop->id : QString(); }
    QString logoUrl() const;
    QString shopInitials() const;
    QString welcomeTo() const;
    QString itemCount() const;
    int lineCount() const { return int(m_view.lines.size()); }
    QAbstractListModel* lines() const;
    CustomerLinesModel* linesModel() const { return m_lines; }
    QString subtotalText() const;
    QString discountText() const;
    QVariantList taxRows() const;
    QString taxTotalText() const;
    QString totalText() const;
    QString payingBy() const;
    QString paidText() const;
    QString primaryColor() const;
    QString onPrimaryColor() const;
    QString softColor() const;

signals:
    void viewChanged();

private:
    mutable QString m_logoShopId;
    mutable QString m_logoRevision;
    CustomerScreenLink* m_link;
    CustomerLinesModel* m_lines;
    CustomerView m_view;
};

} // namespace vq::customerscreen
