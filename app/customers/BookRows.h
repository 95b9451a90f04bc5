#pragma once

// The rows the Customers screen lists: customers with what each owes, and the entries of
// one statement, each already in the words and amounts the screen shows.

#include <QAbstractListModel>

namespace vq::customers {

// One row per customer.
class CustomerRows : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString name;
        QString phoneLine; // the phone or "No phone number", then " · Reminded {date}"
        QString balance;
        bool owes = false;
        bool canRemind = false;
    };
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PhoneLineRole,
        BalanceRole,
        OwesRole,
        CanRemindRole,
        RemindLabelRole
    };
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

// One row per statement entry, oldest first.
class EntryRows : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString title;
        QString when;
        QString amount;
        QString balanceAfter;
        bool isPayment = false;
    };
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, WhenRole, AmountRole, BalanceAfterRole, IsPaymentRole };
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

} // namespace vq::customers
