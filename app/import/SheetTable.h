#pragma once

// A spreadsheet as the import reads it: the rows that hold anything, each at its place in
// the file, with only its non-empty cells. Kept sparse so that a cell far to the right
// or a row far down costs nothing but itself.

#include <QList>
#include <QString>
#include <utility>

namespace vq::import {

struct SheetRow {
    int number = 0; // 1-based position in the file, blank rows counted
    QList<std::pair<int, QString>> cells; // (1-based column, text), columns increasing

    // The text of a 1-based column; empty where the row has nothing.
    QString cell(int column) const;
    // The last column holding a cell, 0 for none.
    int width() const { return cells.isEmpty() ? 0 : cells.constLast().first; }
    // Every cell blank once trimmed.
    bool isBlank() const;
};

struct SheetTable {
    // The rows with a non-blank cell, in file order. A reader keeps the first
    // kKeptRows of them and only counts the rest, so a huge file cannot fill memory.
    QList<SheetRow> rows;
    // Every non-blank row of the file, kept or not.
    int nonBlankRows = 0;

    static constexpr int kKeptRows = 2002;

    // Adds a row read from a file; blank rows are counted out.
    void add(SheetRow row);
};

} // namespace vq::import
