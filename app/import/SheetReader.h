#pragma once

// readFile of the product import: the file a person chose, as a table of text cells,
// or the sentence that says why it cannot be used.

#include "SheetTable.h"

#include <QByteArray>
#include <QString>

namespace vq::import {

// 5 MB: a list of 2 000 products with its formatting fits many times over.
constexpr qint64 kMaxFileBytes = 5 * 1024 * 1024;

// The table of a .csv or .xlsx file's contents; `fileName` gives the kind by its
// extension. Throws vq::UserError with the sentence to show.
SheetTable readFile(const QString& fileName, const QByteArray& bytes);

// The same from a file on disk; its size is checked before anything is read.
SheetTable readFileAt(const QString& path);

} // namespace vq::import
