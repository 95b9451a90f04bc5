#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Expected ESC/POS streams are written by hand in a readable notation:
//   ESC GS LF        the bytes 27, 29, 10
//   'c'              one ASCII character
//   "text"           the text's bytes (\" and \\ escape)
//   42               one byte in decimal
//   repeat:N:HH      N copies of the byte HH (hex), for raster rows
//   # ...            a comment to the end of the line
namespace vq::test {

std::optional<QByteArray> parseGoldenBytes(const QString& notation, QString* error);
// The same notation, one command or text line per line, for a readable diff.
QStringList renderBytes(const QByteArray& bytes);
// Empty when equal, otherwise the first differing lines with some context.
QString describeDifference(const QByteArray& expected, const QByteArray& actual);

} // namespace vq::test
