/*
 * Looks up cells in a sparse row and collects rows: cell() binary-searches a row's column-sorted
 * cells, and add() counts every non-blank row but keeps only the first kKeptRows.
 */
#include "SheetTable.h"

#include <algorithm>

namespace vq::import {

QString SheetRow::cell(int column) const
{
    // Relies on columns increasing; e.g. with cells (1, a) and (3, c), asking for column 2 lands
    // on (3, c) and gives an empty string.
    const auto at = std::lower_bound(cells.cbegin(), cells.cend(), column,
        [](const std::pair<int, QString>& c, int wanted) { return c.first < wanted; });
    return at != cells.cend() && at->first == column ? at->second : QString();
}

bool SheetRow::isBlank() const
{
    return std::all_of(
        cells.cbegin(), cells.cend(), [](const std::pair<int, QString>& c) { return c.second.trimmed().isEmpty(); });
}

void SheetTable::add(SheetRow row)
{
    if (row.isBlank())
        return;
    ++nonBlankRows;
    if (rows.size() < kKeptRows)
        rows.append(std::move(row));
}

} // namespace vq::import
