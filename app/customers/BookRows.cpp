/*
 * Implements two flat list models, one for customers and one for statement entries, over rows
 * prepared elsewhere. Each model replaces its rows whole inside a model reset, so attached views
 * reload every row rather than track single changes.
 */
#include "BookRows.h"

namespace vq::customers {

void CustomerRows::setRows(QList<Row> rows)
{
    // The reset brackets the swap so that views drop every cached row and count. Changing m_rows
    // without it would leave them reading the old size.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int CustomerRows::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for a child level, which a flat list does not have, so the answer is
    // zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CustomerRows::data(const QModelIndex& index, int role) const
{
    // An out-of-range row or an unknown role gives an empty QVariant.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case PhoneLineRole:
        return row.phoneLine;
    case BalanceRole:
        return row.balance;
    case OwesRole:
        return row.owes;
    case CanRemindRole:
        return row.canRemind;
    case RemindLabelRole:
        // The remind label is built on each read from the row's name, not stored in Row.
        return QStringLiteral("Remind %1 on WhatsApp").arg(row.name);
    default:
        return {};
    }
}

QHash<int, QByteArray> CustomerRows::roleNames() const
{
    // These names are the keys QML delegates read. IdRole goes out as customerId, and EntryRows
    // exposes its own as entryId.
    return { { IdRole, "customerId" }, { NameRole, "name" }, { PhoneLineRole, "phoneLine" }, { BalanceRole, "balance" },
        { OwesRole, "owes" }, { CanRemindRole, "canRemind" }, { RemindLabelRole, "remindLabel" } };
}

void EntryRows::setRows(QList<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int EntryRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EntryRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case WhenRole:
        return row.when;
    case AmountRole:
        return row.amount;
    case BalanceAfterRole:
        return row.balanceAfter;
    case IsPaymentRole:
        return row.isPayment;
    default:
        return {};
    }
}

QHash<int, QByteArray> EntryRows::roleNames() const
{
    return { { IdRole, "entryId" }, { TitleRole, "title" }, { WhenRole, "when" }, { AmountRole, "amount" },
        { BalanceAfterRole, "balanceAfter" }, { IsPaymentRole, "isPayment" } };
}

} // namespace vq::customers
