/*
 * Turns the hand-written golden notation into bytes, and bytes back into that notation, so a
 * failed receipt test can show differing commands instead of raw bytes. parseGoldenBytes scans
 * tokens left to right and stops, with an offset, at the first it cannot read. renderBytes walks a
 * stream, recognising a fixed set of ESC and GS commands, printable text runs and raster blocks,
 * and emits one line for each. describeDifference renders both streams and prints a window of
 * lines around the first line where they part.
 */
#include "GoldenBytes.h"

namespace vq::test {

std::optional<QByteArray> parseGoldenBytes(const QString& notation, QString* error)
{
    QByteArray out;
    const QByteArray src = notation.toUtf8();
    qsizetype i = 0;
    // Each error carries the offset reached when it is raised. For a bad word token that is just
    // past the token, and for unterminated text it is the end of the input.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why + QStringLiteral(" at offset ") + QString::number(i);
        return std::nullopt;
    };
    while (i < src.size()) {
        const char c = src[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++i;
        } else if (c == '#') {
            // A comment runs up to the newline and leaves the newline for the whitespace branch.
            while (i < src.size() && src[i] != '\n')
                ++i;
        } else if (c == '"') {
            ++i;
            while (i < src.size() && src[i] != '"') {
                if (src[i] == '\\' && i + 1 < src.size())
                    ++i;
                out.append(src[i++]);
            }
            if (i >= src.size())
                return fail(QStringLiteral("unterminated text"));
            ++i;
        } else if (c == '\'') {
            // A character literal must be exactly three bytes, such as 'c'. Anything shorter or
            // unclosed fails.
            if (i + 2 >= src.size() || src[i + 2] != '\'')
                return fail(QStringLiteral("bad character literal"));
            out.append(src[i + 1]);
            i += 3;
        } else {
            // Word tokens end only at whitespace, so ESC"x" with no space reads as one unknown
            // token.
            qsizetype end = i;
            while (end < src.size() && src[end] != ' ' && src[end] != '\n' && src[end] != '\r' && src[end] != '\t')
                ++end;
            const QString token = QString::fromUtf8(src.mid(i, end - i));
            i = end;
            bool ok = false;
            if (token == u"ESC") {
                out.append(char(27));
            } else if (token == u"GS") {
                out.append(char(29));
            } else if (token == u"LF") {
                out.append(char(10));
            } else if (token.startsWith(u"repeat:")) {
                // repeat:4:ff gives four bytes of 255. The count is decimal, the byte is hex, and
                // exactly two colons are required.
                const QStringList parts = token.split(QChar(':'));
                bool okN = false, okB = false;
                const int n = parts.value(1).toInt(&okN);
                const int b = parts.value(2).toInt(&okB, 16);
                if (parts.size() != 3 || !okN || !okB || b < 0 || b > 255)
                    return fail(QStringLiteral("bad repeat ") + token);
                out.append(QByteArray(n, char(b)));
            } else {
                // Any other word must be a decimal byte from 0 to 255.
                const int v = token.toInt(&ok);
                if (!ok || v < 0 || v > 255)
                    return fail(QStringLiteral("unknown token ") + token);
                out.append(char(v));
            }
        }
    }
    return out;
}

namespace {

    QString quoted(const QByteArray& text)
    {
        // Only the quote and backslash are escaped, matching what the parser un-escapes, so a
        // rendered text line parses back to the same bytes.
        QString s = QStringLiteral("\"");
        for (char ch : text) {
            if (ch == '"' || ch == '\\')
                s += QChar('\\');
            s += QChar::fromLatin1(ch);
        }
        return s + QChar('"');
    }

    // Run-length encodes one raster row, so bytes 0, 0, 255 become repeat:2:00 repeat:1:ff, with
    // the byte always in two-digit hex.
    QString rowTokens(const QByteArray& row)
    {
        QStringList tokens;
        qsizetype i = 0;
        while (i < row.size()) {
            qsizetype j = i;
            while (j < row.size() && row[j] == row[i])
                ++j;
            tokens << QStringLiteral("repeat:%1:%2").arg(j - i).arg(quint8(row[i]), 2, 16, QChar('0'));
            i = j;
        }
        return tokens.join(QChar(' '));
    }

} // namespace

QStringList renderBytes(const QByteArray& b)
{
    QStringList lines;
    qsizetype i = 0;
    // u returns -1 past the end, so a command pattern matches only when all its argument bytes are
    // present. A truncated command falls through to plain decimal bytes.
    auto u = [&](qsizetype k) { return k < b.size() ? int(quint8(b[k])) : -1; };
    while (i < b.size()) {
        const int c = u(i);
        if (c == 27 && u(i + 1) == '@') {
            lines << QStringLiteral("ESC '@'");
            i += 2;
        } else if (c == 27 && (u(i + 1) == '3' || u(i + 1) == 'a' || u(i + 1) == 'E') && u(i + 2) >= 0) {
            lines << QStringLiteral("ESC '%1' %2").arg(QChar(u(i + 1))).arg(u(i + 2));
            i += 3;
        } else if (c == 29 && u(i + 1) == '!' && u(i + 2) >= 0) {
            lines << QStringLiteral("GS '!' %1").arg(u(i + 2));
            i += 3;
        } else if (c == 29 && u(i + 1) == 'V' && u(i + 3) >= 0) {
            lines << QStringLiteral("GS 'V' %1 %2").arg(u(i + 2)).arg(u(i + 3));
            i += 4;
        } else if (c == 29 && u(i + 1) == 'v' && u(i + 2) == '0' && u(i + 7) >= 0) {
            // Width in bytes and row count are 16-bit values, low byte first. Bytes 72, 0 and 128,
            // 0 give 72 bytes per row and 128 rows, and that many rows follow as repeat lines.
            const int bytesPerRow = u(i + 4) + 256 * u(i + 5);
            const int rows = u(i + 6) + 256 * u(i + 7);
            lines << QStringLiteral("GS 'v' '0' %1 %2 %3 %4 %5")
                         .arg(u(i + 3))
                         .arg(u(i + 4))
                         .arg(u(i + 5))
                         .arg(u(i + 6))
                         .arg(u(i + 7));
            i += 8;
            // A block cut short ends with the stream, so its last row may be narrower than the
            // width.
            for (int r = 0; r < rows && i < b.size(); ++r) {
                lines << rowTokens(b.mid(i, bytesPerRow));
                i += bytesPerRow;
            }
        } else if ((c >= 0x20 && c <= 0x7E) || c == 10) {
            qsizetype j = i;
            while (j < b.size() && u(j) >= 0x20 && u(j) <= 0x7E)
                ++j;
            if (u(j) == 10) {
                lines << quoted(b.mid(i, j - i)) + QStringLiteral(" LF");
                i = j + 1;
            } else {
                lines << quoted(b.mid(i, j - i));
                i = j;
            }
        } else {
            // Any other byte stands alone as its decimal value.
            lines << QString::number(c);
            ++i;
        }
    }
    return lines;
}

QString describeDifference(const QByteArray& expected, const QByteArray& actual)
{
    // Equal streams give an empty string, which callers read as no difference.
    if (expected == actual)
        return {};
    const QStringList e = renderBytes(expected);
    const QStringList a = renderBytes(actual);
    qsizetype first = 0;
    // first ends at the first differing line, or at the shorter list's length when one rendering
    // is a prefix of the other.
    while (first < e.size() && first < a.size() && e[first] == a[first])
        ++first;
    QString out = QStringLiteral("byte streams differ (expected %1 bytes, got %2); first difference at line %3\n")
                      .arg(expected.size())
                      .arg(actual.size())
                      .arg(first + 1);
    // Shows up to three lines before the difference and six from it, bounded by the longer
    // rendering. A line missing on one side reads <end>.
    const qsizetype from = std::max<qsizetype>(0, first - 3);
    for (qsizetype k = from; k < std::min<qsizetype>(first + 6, std::max(e.size(), a.size())); ++k) {
        const QString el = k < e.size() ? e[k] : QStringLiteral("<end>");
        const QString al = k < a.size() ? a[k] : QStringLiteral("<end>");
        // Matching lines are indented plainly. Differing ones show the expected line after - and
        // the actual after +, each cut to 120 characters.
        if (el == al) {
            out += QStringLiteral("    %1\n").arg(el.left(120));
        } else {
            out += QStringLiteral("  - %1\n").arg(el.left(120));
            out += QStringLiteral("  + %1\n").arg(al.left(120));
        }
    }
    return out;
}

} // namespace vq::test
