#pragma once

// CSV as every export writes it: formula guarding, quoting and CRLF rows. No GUI: the
// device's downloads, product import's skipped-rows file and the service's exports all
// write through it, so a file opens the same way whoever made it.

#include <QList>
#include <QString>
#include <QStringList>

namespace vq::csv {

// A cell that a spreadsheet would run as a formula (it begins with =, +, -, @, a tab or a
// carriage return) gets an apostrophe in front, unless it is a plain number such as
// -12.50; then a cell holding a double quote, comma, carriage return or line feed is
// enclosed in double quotes with the inner ones doubled.
QString cell(const QString& value);
// Cells joined by commas.
QString row(const QStringList& cells);
// Rows joined by CR LF, ending with one.
QString document(const QList<QStringList>& rows);
// The document as UTF-8 bytes, as files are written.
QByteArray bytes(const QList<QStringList>& rows);

} // namespace vq::csv
