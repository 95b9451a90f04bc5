/*
 * Writes CSV for spreadsheets: cell guards and quotes one value, row joins cells with commas,
 * document ends each row with CR LF, and bytes encodes it all as UTF-8.
 */
#include "CsvWriter.h"

#include <QRegularExpression>

namespace vq::csv {

QString cell(const QString& value)
{
    static const QRegularExpression plainNumber(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    QString out = value;
    if (!out.isEmpty()) {
        const QChar first = out.front();
        const bool risky = first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
            || first == u'\r';
        // -12.50 stays as it is, while -x becomes '-x. The quoting check below runs after the
        // apostrophe is added, so =a,b is written as "'=a,b".
        if (risky && !plainNumber.match(out).hasMatch())
            out.prepend(u'\'');
    }
    if (out.contains(u'"') || out.contains(u',') || out.contains(u'\r') || out.contains(u'\n')) {
        out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        out = u'"' + out + u'"';
    }
    return out;
}

QString row(const QStringList& cells)
{
    QStringList written;
    written.reserve(cells.size());
    for (const QString& value : cells)
        written.append(cell(value));
    return written.join(u',');
}

QString document(const QList<QStringList>& rows)
{
    QString out;
    for (const QStringList& cells : rows)
        out += row(cells) + QStringLiteral("\r\n");
    return out;
}

QByteArray bytes(const QList<QStringList>& rows)
{
    return document(rows).toUtf8();
}

} // namespace vq::csv
