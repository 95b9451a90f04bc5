#pragma once

// CSV as shops' spreadsheets save it: comma or semicolon separated (a decimal-comma
// spreadsheet saves with semicolons), fields quoted or not, any line ending. No GUI.

#include <QList>
#include <QString>
#include <QStringList>

namespace vq::csv {

// ";" when the first line holds more semicolons than commas, else ",".
QChar sniffSeparator(QStringView text);

// The rows of a CSV text, each a list of cells as written (quotes taken off). A leading
// byte-order mark is dropped. A double quote opens a quoted field only at the start of a
// field; inside it, two double quotes are one and a single one closes it. CR, LF and
// CR LF end a row; a last row without a line end counts when it holds anything.
QList<QStringList> parse(QStringView text);
QList<QStringList> parse(QStringView text, QChar separator);

// The same from a file's bytes, read as UTF-8.
QList<QStringList> parseBytes(const QByteArray& bytes);

} // namespace vq::csv
