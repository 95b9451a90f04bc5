/*
 * Turns a chosen file into a SheetTable, or throws UserError with the sentence to show. readFileAt
 * opens the file on disk, checks its size and passes its bytes and file name to readFile. readFile
 * picks the CSV or XLSX reader by the lowercase extension. Any other exception from a reader is
 * logged and replaced by the unreadable sentence.
 */
#include "SheetReader.h"

#include "CsvReader.h"
#include "ImportMessages.h"
#include "UserError.h"
#include "XlsxReader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace vq::import {

namespace {

    QString tooBig()
    {
        return QStringLiteral("That file is over 5 MB. Split the list into smaller files.");
    }

    SheetTable tableOfCsv(const QByteArray& bytes)
    {
        SheetTable table;
        const QList<QStringList> rows = csv::parseBytes(bytes);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            SheetRow row;
            // Each CSV line becomes a row numbered from 1, and empty cells are left out so the row
            // stays sparse; e.g. the line "a,,c" gives cells (1, a) and (3, c).
            row.number = int(i + 1);
            for (qsizetype c = 0; c < rows[i].size(); ++c)
                if (!rows[i][c].isEmpty())
                    row.cells.append({ int(c + 1), rows[i][c] });
            table.add(std::move(row));
        }
        return table;
    }

} // namespace

SheetTable readFile(const QString& fileName, const QByteArray& bytes)
{
    // The size is checked here as well, so bytes passed in by any caller are held to the same
    // limit.
    if (bytes.size() > kMaxFileBytes)
        throw UserError(tooBig());
    const QString extension = QFileInfo(fileName).suffix().toLower();
    try {
        if (extension == u"csv")
            return tableOfCsv(bytes);
        if (extension == u"xlsx")
            return readWorkbook(bytes);
    } catch (const UserError&) {
        // A UserError already holds its sentence, so it passes through rather than being replaced
        // by the general one.
        throw;
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not read" << fileName << ":" << error.what();
        throw UserError(messages::unreadable());
    }
    // An .xls file gets its own sentence; any other extension gets the general one.
    if (extension == u"xls")
        throw UserError(QStringLiteral(
            "That is an old Excel file (.xls). Open it in Excel and save it as .xlsx, then try again."));
    throw UserError(QStringLiteral("Choose an Excel file (.xlsx) or a CSV file (.csv)."));
}

SheetTable readFileAt(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(messages::unreadable());
    if (file.size() > kMaxFileBytes)
        throw UserError(tooBig());
    // Read one byte past the limit, so a file that grew since it was chosen is still caught.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw UserError(messages::unreadable());
    return readFile(QFileInfo(path).fileName(), bytes);
}

} // namespace vq::import
