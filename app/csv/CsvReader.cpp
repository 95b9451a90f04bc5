/*
 * Splits CSV text into rows of cells. sniffSeparator picks the separator from the first line.
 * parse walks the text once, character by character, with three flags (inside quotes, at a field's
 * start, the row has content) and two lambdas that close a field and a row. parseBytes decodes
 * UTF-8 and lets parse sniff the separator.
 */
#include "CsvReader.h"

namespace vq::csv {

namespace {

    QStringView withoutBom(QStringView text)
    {
        return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    }

} // namespace

QChar sniffSeparator(QStringView text)
{
    text = withoutBom(text);
    qsizetype commas = 0;
    qsizetype semicolons = 0;
    for (const QChar c : text) {
        // Only the first line counts: a;b;c,d then a line end has 2 semicolons to 1 comma and
        // gives ';'. A tie, or text with neither, gives ','.
        if (c == u'\r' || c == u'\n')
            break;
        if (c == u',')
            ++commas;
        else if (c == u';')
            ++semicolons;
    }
    return semicolons > commas ? QChar(u';') : QChar(u',');
}

QList<QStringList> parse(QStringView text)
{
    return parse(text, sniffSeparator(text));
}

QList<QStringList> parse(QStringView text, QChar separator)
{
    text = withoutBom(text);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool atFieldStart = true;
    // Whether the row being read has anything (a character or a separator), so that a
    // last line without a line end still counts while a final line end adds no row.
    bool rowHasContent = false;

    auto endField = [&] {
        row.append(field);
        field.clear();
        atFieldStart = true;
    };
    auto endRow = [&] {
        endField();
        rows.append(row);
        row.clear();
        rowHasContent = false;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // Inside quotes a doubled quote is one literal quote, so "a""b" reads as a"b.
                if (i + 1 < n && text[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    // Closing the quote leaves atFieldStart false, so text after it joins the
                    // field: "ab"x reads as abx.
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        // A quote later in a field is an ordinary character, so a"b stays a"b.
        if (c == u'"' && atFieldStart) {
            quoted = true;
            atFieldStart = false;
            rowHasContent = true;
        } else if (c == separator) {
            endField();
            rowHasContent = true;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF ends one row, not two; a blank line still gives a row of one empty cell.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRow();
        } else {
            field.append(c);
            atFieldStart = false;
            rowHasContent = true;
        }
    }
    // A final line end leaves rowHasContent false, so "a" plus LF is one row. An unclosed quote at
    // the end still keeps its partial field.
    if (rowHasContent || quoted)
        endRow();
    return rows;
}

QList<QStringList> parseBytes(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    return parse(text);
}

} // namespace vq::csv
