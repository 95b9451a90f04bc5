/*
 * Reads an .xlsx workbook held in memory into a SheetTable. readWorkbook opens the zip archive
 * with libzip, reads the sheet list from xl/workbook.xml and the id-to-target map from its
 * relationships part, then picks the sheet named products or else the first listed sheet. It reads
 * the shared strings when the archive has them and then the chosen sheet. Each part goes through a
 * PartReader, which inflates it a 64 KB slice at a time into a QXmlStreamReader under a byte cap
 * from XlsxLimits. Any broken, oversized or unexpected content throws UserError with one of the
 * messages sentences.
 */
#include "XlsxReader.h"

#include "ImportMessages.h"
#include "UserError.h"

#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace vq::import {

namespace {

    constexpr int kMaxColumn = 16384; // XFD, the last column a spreadsheet has
    constexpr int kMaxRow = 1048576;
    // The size of each inflated chunk handed to the XML reader.
    constexpr qint64 kSlice = 64 * 1024;
    // No cell holds more than 32 767 characters, so no token of a real part is longer
    // than this; a longer one (a bomb of spaces or digits) would be held whole in memory.
    constexpr qint64 kLongestToken = 1024 * 1024;

    // Marked noreturn so a caller can use it as the last step of a branch with nothing after it.
    [[noreturn]] void unreadable()
    {
        throw UserError(messages::unreadable());
    }

    // Owning handles: zip_discard closes the archive without writing anything back, and zip_fclose
    // closes one entry, on every path out including exceptions.
    struct ZipCloser {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    struct FileCloser {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
    };
    using Archive = std::unique_ptr<zip_t, ZipCloser>;
    using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

    Archive openArchive(const QByteArray& bytes)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (!source) {
            zip_error_fini(&error);
            throw UserError(messages::notAZip());
        }
        // On success the archive takes over the source; on failure the source is still held here,
        // which is why it is freed below.
        zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        zip_error_fini(&error);
        if (!archive) {
            zip_source_free(source);
            throw UserError(messages::notAZip());
        }
        return Archive(archive);
    }

    std::optional<zip_uint64_t> locate(zip_t* archive, const QString& name)
    {
        // A negative index means no entry by that name, which becomes an empty optional.
        const zip_int64_t index = zip_name_locate(archive, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
        if (index < 0)
            return std::nullopt;
        return zip_uint64_t(index);
    }

    // One part, inflated a slice at a time into the XML reader: only the slice and what
    // the caller keeps are ever in memory, and a part that inflates past its cap stops.
    class PartReader {
    public:
        PartReader(zip_t* archive, zip_uint64_t index, qint64 cap)
            : m_file(zip_fopen_index(archive, index, 0))
            , m_cap(cap)
        {
            if (!m_file)
                unreadable();
            // With namespace processing, name() is the local name, so "sheet" matches whatever
            // prefix the writer used, and namespaceUri() is filled in for prefixedAttribute.
            m_xml.setNamespaceProcessing(true);
        }

        QXmlStreamReader& xml() { return m_xml; }

        // The next token; every failure (broken XML, a DTD, a broken or oversized part)
        // ends the reading with the one sentence.
        QXmlStreamReader::TokenType next()
        {
            for (;;) {
                // The reader is fed on demand: PrematureEndOfDocumentError means it needs more
                // data, so a slice is added and the token is tried again. Any other error, or that
                // same error once the end has been seen, is fatal.
                const QXmlStreamReader::TokenType token = m_xml.readNext();
                if (!m_xml.hasError()) {
                    // A part that declares a DTD or uses an entity reference is refused outright
                    // rather than read further.
                    if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
                        unreadable();
                    // A token came out, so the count of bytes fed without one starts again from
                    // zero.
                    m_sinceToken = 0;
                    return token;
                }
                if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_atEnd)
                    unreadable();
                feed();
            }
        }

    private:
        void feed()
        {
            // Left uninitialized because zip_fread fills it, and the slice is cut to the bytes
            // actually read before use.
            QByteArray slice(kSlice, Qt::Uninitialized);
            const zip_int64_t got = zip_fread(m_file.get(), slice.data(), zip_uint64_t(slice.size()));
            if (got < 0)
                unreadable();
            // A zero-byte read is the end of the entry; after this, another premature-end error
            // cannot be cured by feeding.
            if (got == 0) {
                m_atEnd = true;
                // An empty chunk still lets the reader see the end of the data.
                m_xml.addData(QByteArray());
                return;
            }
            m_read += got;
            m_sinceToken += got;
            // Both the part's total inflated size and the bytes fed without a finished token are
            // capped; with 64 KB slices, 16 slices without a token reach the 1 MB limit and the
            // 17th passes it.
            if (m_read > m_cap || m_sinceToken > kLongestToken)
                unreadable();
            slice.truncate(got);
            m_xml.addData(slice);
        }

        ZipFile m_file;
        qint64 m_cap;
        qint64 m_read = 0;
        qint64 m_sinceToken = 0;
        bool m_atEnd = false;
        QXmlStreamReader m_xml;
    };

    bool isElement(const QXmlStreamReader& xml, QLatin1String name)
    {
        // Compares the local name only, since namespace processing is on.
        return xml.name() == name;
    }

    // The attribute of this local name in any namespace (the sheet's relationship id is
    // r:id, whatever prefix the writer chose).
    QString prefixedAttribute(const QXmlStreamAttributes& attributes, QLatin1String localName)
    {
        // A namespace URI is required, so an unprefixed attribute of the same local name is not
        // taken.
        for (const QXmlStreamAttribute& a : attributes)
            if (a.name() == localName && !a.namespaceUri().isEmpty())
                return a.value().toString();
        return {};
    }

    struct SheetEntry {
        QString name;
        QString relationId;
    };

    QList<SheetEntry> readSheetList(PartReader& part)
    {
        QList<SheetEntry> sheets;
        QXmlStreamReader& xml = part.xml();
        while (part.next() != QXmlStreamReader::EndDocument) {
            // Every start element named sheet counts, kept in file order with its name and
            // relationship id.
            if (xml.isStartElement() && isElement(xml, QLatin1String("sheet")))
                sheets.append({ xml.attributes().value(QLatin1String("name")).toString(),
                    prefixedAttribute(xml.attributes(), QLatin1String("id")) });
        }
        return sheets;
    }

    QHash<QString, QString> readRelationships(PartReader& part)
    {
        QHash<QString, QString> targets;
        QXmlStreamReader& xml = part.xml();
        while (part.next() != QXmlStreamReader::EndDocument) {
            if (xml.isStartElement() && isElement(xml, QLatin1String("Relationship"))) {
                const QString id = xml.attributes().value(QLatin1String("Id")).toString();
                // The first Relationship with a given Id is kept; later ones with the same Id are
                // ignored.
                if (!targets.contains(id))
                    targets.insert(id, xml.attributes().value(QLatin1String("Target")).toString());
            }
        }
        return targets;
    }

    // Each `si` is its `t` texts run together, leaving out phonetic runs (`rPh`), which
    // hold a reading aid and not the text.
    QStringList readSharedStrings(PartReader& part)
    {
        QStringList strings;
        QXmlStreamReader& xml = part.xml();
        QString current;
        bool inItem = false;
        int phoneticDepth = 0;
        bool inText = false;
        for (;;) {
            const QXmlStreamReader::TokenType token = part.next();
            if (token == QXmlStreamReader::EndDocument)
                break;
            if (token == QXmlStreamReader::StartElement) {
                // A new si starts with empty text; t elements inside it, outside any rPh, are
                // appended to it.
                if (isElement(xml, QLatin1String("si"))) {
                    inItem = true;
                    current.clear();
                } else if (isElement(xml, QLatin1String("rPh"))) {
                    ++phoneticDepth;
                } else if (isElement(xml, QLatin1String("t"))) {
                    inText = inItem && phoneticDepth == 0;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                if (isElement(xml, QLatin1String("si"))) {
                    // Each si adds exactly one string, even an empty one, so a list position
                    // matches the shared-string index a cell refers to.
                    strings.append(current);
                    inItem = false;
                } else if (isElement(xml, QLatin1String("rPh"))) {
                    // Clamped at zero, so a stray closing rPh cannot leave the depth below zero
                    // and hide all later text.
                    phoneticDepth = std::max(0, phoneticDepth - 1);
                } else if (isElement(xml, QLatin1String("t"))) {
                    inText = false;
                }
            } else if (token == QXmlStreamReader::Characters && inText) {
                current += xml.text();
            }
        }
        return strings;
    }

    // "AB12" -> 28; nothing for a reference without column letters or past XFD.
    std::optional<int> columnOf(QStringView reference)
    {
        // Worked: "AB12" gives A = 1, then 1 × 26 + 2 = 28, and the digit ends the loop. "XFE"
        // gives 24 × 676 + 6 × 26 + 5 = 16385, past kMaxColumn, so it is refused.
        int column = 0;
        qsizetype letters = 0;
        for (const QChar c : reference) {
            // Upper-casing lets lowercase references count the same.
            const char16_t u = c.toUpper().unicode();
            if (u < u'A' || u > u'Z')
                break;
            // A fourth letter is refused before the column can grow any larger.
            if (++letters > 3)
                return std::nullopt;
            column = column * 26 + (u - u'A' + 1);
        }
        if (letters == 0 || column > kMaxColumn)
            return std::nullopt;
        return column;
    }

    struct SheetReading {
        SheetTable table;
        // Counts only the cells of rows the table kept, checked against limits.storedCells.
        qsizetype storedCells = 0;
    };

    void readSheet(PartReader& part, const QStringList& shared, const XlsxLimits& limits, SheetReading& out)
    {
        QXmlStreamReader& xml = part.xml();
        int lastRow = 0;
        SheetRow row;
        bool inRow = false;
        // The cell being read.
        bool inCell = false;
        int column = 0;
        int lastColumn = 0;
        QString type;
        QString value;
        QString inlineText;
        bool inValue = false;
        bool inInline = false;
        bool inInlineText = false;
        int phoneticDepth = 0;

        auto finishRow = [&] {
            // Cells are added to the stored count only when add() kept the row; a blank row, or
            // one past kKeptRows, adds nothing.
            const qsizetype keptBefore = out.table.rows.size();
            const qsizetype cells = row.cells.size();
            out.table.add(std::move(row));
            if (out.table.rows.size() > keptBefore) {
                out.storedCells += cells;
                if (out.storedCells > limits.storedCells)
                    unreadable();
            }
            // The row was moved from, so it is reset before reuse.
            row = SheetRow();
        };

        for (;;) {
            const QXmlStreamReader::TokenType token = part.next();
            if (token == QXmlStreamReader::EndDocument)
                break;
            if (token == QXmlStreamReader::StartElement) {
                const QStringView name = xml.name();
                if (name == u"row") {
                    const QStringView r = xml.attributes().value(QLatin1String("r"));
                    // A row without r follows the previous one; e.g. after row 5 it is row 6.
                    int number = lastRow + 1;
                    if (!r.isEmpty()) {
                        bool ok = false;
                        number = r.toInt(&ok);
                        if (!ok)
                            unreadable();
                    }
                    // Rows come in order in every workbook a spreadsheet writes.
                    if (number <= lastRow || number > kMaxRow)
                        unreadable();
                    lastRow = number;
                    row = SheetRow();
                    row.number = number;
                    inRow = true;
                    // Columns start again for each row, so a first cell without r is column 1.
                    lastColumn = 0;
                } else if (name == u"c" && inRow) {
                    const QStringView r = xml.attributes().value(QLatin1String("r"));
                    if (r.isEmpty()) {
                        // A cell without r takes the column after the previous cell.
                        column = lastColumn + 1;
                    } else {
                        const auto at = columnOf(r);
                        if (!at)
                            unreadable();
                        column = *at;
                    }
                    // This also bounds the path without r, where lastColumn + 1 could pass the
                    // last column.
                    if (column > kMaxColumn)
                        unreadable();
                    lastColumn = column;
                    // The t attribute decides at the cell's end where its text comes from.
                    type = xml.attributes().value(QLatin1String("t")).toString();
                    value.clear();
                    inlineText.clear();
                    inCell = true;
                } else if (inCell && name == u"v") {
                    inValue = true;
                } else if (inCell && name == u"is") {
                    inInline = true;
                } else if (inInline && name == u"rPh") {
                    ++phoneticDepth;
                } else if (inInline && name == u"t") {
                    // A t inside rPh holds a reading aid and is skipped.
                    inInlineText = phoneticDepth == 0;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                const QStringView name = xml.name();
                if (name == u"v") {
                    inValue = false;
                } else if (name == u"t") {
                    inInlineText = false;
                } else if (name == u"rPh") {
                    phoneticDepth = std::max(0, phoneticDepth - 1);
                } else if (name == u"is") {
                    inInline = false;
                } else if (name == u"c" && inCell) {
                    inCell = false;
                    QString text;
                    // inlineStr takes the collected text, s looks up a shared string, b turns "1"
                    // into TRUE and anything else into FALSE, and any other type keeps the v text
                    // as written.
                    if (type == u"inlineStr") {
                        text = inlineText;
                    } else if (type == u"s") {
                        // An empty index leaves the cell empty; a non-number or an index outside
                        // the shared list is refused.
                        if (!value.trimmed().isEmpty()) {
                            bool ok = false;
                            const qlonglong index = value.trimmed().toLongLong(&ok);
                            if (!ok || index < 0 || index >= shared.size())
                                unreadable();
                            text = shared.at(qsizetype(index));
                        }
                    } else if (type == u"b") {
                        text = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                    } else {
                        text = value;
                    }
                    // Empty text is not stored, which keeps rows sparse; a later cell at the same
                    // column replaces the earlier text.
                    if (!text.isEmpty()) {
                        // Cells come left to right in every workbook a spreadsheet writes;
                        // any other order still lands each cell at its own column.
                        auto at = std::lower_bound(row.cells.begin(), row.cells.end(), column,
                            [](const std::pair<int, QString>& c, int wanted) { return c.first < wanted; });
                        if (at != row.cells.end() && at->first == column)
                            at->second = text;
                        else
                            row.cells.insert(at, { column, text });
                    }
                } else if (name == u"row" && inRow) {
                    // A row reaches the table only at its closing tag, so a row still open at the
                    // end of the part is never added.
                    inRow = false;
                    finishRow();
                }
            } else if (token == QXmlStreamReader::Characters) {
                // Text outside v or an inline t is ignored.
                if (inValue)
                    value += xml.text();
                else if (inInlineText)
                    inlineText += xml.text();
            }
        }
    }

    QString partPath(const QString& target)
    {
        // A target starting with '/' is from the archive root, anything else is under xl/; e.g.
        // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
        if (target.startsWith(u'/'))
            return target.mid(1);
        return QStringLiteral("xl/") + target;
    }

} // namespace

SheetTable readWorkbook(const QByteArray& bytes, const XlsxLimits& limits)
{
    // The archive stays open for the whole read; each part reader sits in its own scope so its
    // entry is closed before the next opens.
    const Archive archive = openArchive(bytes);
    const auto workbook = locate(archive.get(), QStringLiteral("xl/workbook.xml"));
    const auto relations = locate(archive.get(), QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!workbook || !relations)
        throw UserError(messages::notAWorkbook());

    QList<SheetEntry> sheets;
    {
        PartReader part(archive.get(), *workbook, limits.workbookPart);
        sheets = readSheetList(part);
    }
    QHash<QString, QString> targets;
    {
        PartReader part(archive.get(), *relations, limits.workbookPart);
        targets = readRelationships(part);
    }
    // Checked after both parts are read, so a broken relationships part is reported as unreadable
    // before a missing sheet is.
    if (sheets.isEmpty())
        throw UserError(messages::noSheet());
    // A sheet named products wins, ignoring case and surrounding spaces, so " Products " matches;
    // otherwise the first listed sheet is read.
    const auto named = std::find_if(sheets.cbegin(), sheets.cend(),
        [](const SheetEntry& s) { return s.name.trimmed().compare(u"products", Qt::CaseInsensitive) == 0; });
    const SheetEntry& chosen = named != sheets.cend() ? *named : sheets.constFirst();
    const auto target = targets.constFind(chosen.relationId);
    // An empty id and an id with no target both mean the sheet cannot be found.
    if (chosen.relationId.isEmpty() || target == targets.cend())
        throw UserError(messages::noSheet());
    const auto sheet = locate(archive.get(), partPath(*target));
    if (!sheet)
        throw UserError(messages::noSheet());

    QStringList shared;
    // Shared strings are optional; without them a cell of type s with an index points past the
    // empty list and the sheet is refused.
    if (const auto strings = locate(archive.get(), QStringLiteral("xl/sharedStrings.xml"))) {
        PartReader part(archive.get(), *strings, limits.sharedStrings);
        shared = readSharedStrings(part);
    }
    SheetReading reading;
    // The sheet is read last, so the shared strings are complete before any cell looks one up.
    PartReader part(archive.get(), *sheet, limits.sheet);
    readSheet(part, shared, limits, reading);
    return std::move(reading.table);
}

} // namespace vq::import
