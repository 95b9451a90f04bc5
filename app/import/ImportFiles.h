#pragma once

// The files the import page hands out: the Excel and CSV templates, and the rows it
// skipped, to fix and choose again. No GUI.

#include "ImportCheck.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace vq::import {

inline constexpr const char* kExcelTemplateName = "vendorquill-products.xlsx";
inline constexpr const char* kCsvTemplateName = "vendorquill-products.csv";
inline constexpr const char* kSkippedRowsName = "skipped-products.csv";

// The two-sheet template ("Products" with two example rows, "How to fill it in"),
// written by libxlsxwriter to `path`. Throws vq::UserError when it cannot be written.
void writeExcelTemplate(const QString& path);
// The "Products" sheet as CSV: byte-order mark, amounts as plain text, CR LF rows.
QByteArray csvTemplate();

// The file's header with "Why it was skipped", then every row that was not ready or
// whose product could not be saved (`failedRows`: their row numbers), cells as read.
QByteArray skippedRowsCsv(const Preview& preview, const QSet<int>& failedRows);

} // namespace vq::import
