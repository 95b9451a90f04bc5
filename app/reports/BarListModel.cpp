/*
 * Serves BarRow fields to QML by role name and swaps all rows with a model reset.
 */
#include "BarListModel.h"

namespace vq::reports {

QVariant BarListModel::data(const QModelIndex& index, int role) const
{
    // Rows out of range and unknown roles give an empty QVariant.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const BarRow& row = m_rows.at(index.row());
    switch (role) {
    case LabelRole:
        return row.label;
    case DetailRole:
        return row.detail;
    case AmountRole:
        return row.amount;
    case FractionRole:
        return row.fraction;
    case ColourRole:
        return row.colour;
    case CellsRole:
        return row.cells;
    default:
        return {};
    }
}

QHash<int, QByteArray> BarListModel::roleNames() const
{
    return { { LabelRole, "label" }, { DetailRole, "detail" }, { AmountRole, "amount" },
        { FractionRole, "fraction" }, { ColourRole, "colour" }, { CellsRole, "cells" } };
}

void BarListModel::setRows(QList<BarRow> rows)
{
    // The size is compared before the move takes the argument's rows; countChanged fires only when
    // the number of rows changes.
    const bool sizeChanged = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (sizeChanged)
        emit countChanged();
}

} // namespace vq::reports
