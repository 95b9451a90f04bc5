#pragma once

// Reads the product sheet of an Excel workbook (.xlsx): a ZIP of XML parts, of which only
// the workbook, its relationships, the shared strings and the one sheet are opened. Every
// part is inflated a slice at a time into the XML reader and refused past its cap, so a
// 5 MB file that inflates to gigabytes is turned away with little memory used. DTDs are
// refused outright (no entity tricks), and cell references and shared-string indexes are
// checked before use.

#include "SheetTable.h"

#include <QByteArray>

namespace vq::import {

struct XlsxLimits {
    qint64 workbookPart = 2 * 1024 * 1024; // the workbook and its relationships
    qint64 sharedStrings = 32 * 1024 * 1024;
    qint64 sheet = 64 * 1024 * 1024;
    qsizetype storedCells = 400000; // a 2 000-row list uses a tenth of that
};

// The table of the sheet named "products" (any case), else the first. Throws
// vq::UserError with the import's sentences: the file is no ZIP ("could not be opened"),
// has no workbook ("not an Excel workbook"), no sheet to read, or anything in the parts
// read is broken or too big ("could not be read").
SheetTable readWorkbook(const QByteArray& bytes, const XlsxLimits& limits = {});

} // namespace vq::import
