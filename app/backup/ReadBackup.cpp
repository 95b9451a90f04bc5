/*
 * Reads a backup file, either a ZIP archive with the JSON entry or bare JSON text, and either
 * checks it or restores it. BackupFile opens the file and hands readJsonObject a read function;
 * the parser then calls back into a Walk for each top-level member, list start, list element and
 * list end. Walk only notes problems while reading and judges them in verdict once the whole text
 * is read. readBackup walks without a transaction. restoreBackup walks inside
 * database.transaction, writing records as they are seen, and adds the pictures from the archive
 * only after the verdict passes.
 */
#include "ReadBackup.h"

#include "LocalDatabase.h"
#include "UserError.h"

#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>

#include <zip.h>

#include <cstring>
#include <memory>

namespace vq::backup {

// Logged lines carry libzip codes and parser messages; the person is only ever shown the fixed
// message sentences.
Q_LOGGING_CATEGORY(lcBackup, "vq.backup")

namespace {

    // Longer keys are not ids this program or the service makes.
    constexpr qsizetype kMaxKeyLength = 256;

    // Each refusal throws UserError with one fixed sentence; [[noreturn]] lets a branch end on the
    // call.
    [[noreturn]] void refuse(const char* sentence)
    {
        throw UserError(QString::fromLatin1(sentence));
    }

    // A key must be a non-empty string of at most kMaxKeyLength characters; numbers, null and ""
    // fail.
    bool isKey(const QJsonValue& value)
    {
        if (!value.isString())
            return false;
        const QString key = value.toString();
        if (key.isEmpty() || key.size() > kMaxKeyLength)
            return false;
        // Only the control category (newline, NUL and the like) is refused; spaces and other
        // characters pass.
        for (const QChar c : key)
            if (c.category() == QChar::Other_Control)
                return false;
        return true;
    }

    // One entry of the images list: the localImages key, the archive entry holding its bytes, and
    // the content type stored with it.
    struct Picture {
        QString key;
        QString path;
        QString contentType;
    };

    // --- the file ---------------------------------------------------------------------

    struct ZipDiscard {
        // zip_discard closes the archive without writing anything back, which suits an archive
        // opened read-only.
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    struct ZipFileClose {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
    };

    // The backup file opened for reading: the archive, or the bare JSON text.
    class BackupFile {
    public:
        // The first two bytes decide the kind: "PK" goes to libzip, anything else stays open in
        // m_plain as JSON text.
        BackupFile(const QString& path, const ReadLimits& limits)
            : m_limits(limits)
            , m_plain(path)
        {
            // A file that cannot be opened is a plain runtime_error, not a UserError sentence.
            if (!m_plain.open(QIODevice::ReadOnly))
                throw std::runtime_error("Could not open the backup file: " + m_plain.errorString().toStdString());
            // peek consumes nothing, so the JSON reader still starts at the first byte; a file
            // under two bytes is taken as JSON.
            if (m_plain.peek(2) != "PK") {
                if (m_plain.size() > limits.json.maxTotalBytes)
                    refuse(message::kDamaged);
                return;
            }
            // libzip opens the path itself, so the QFile is closed first.
            m_plain.close();
            int code = 0;
            // encodeName gives the path in the file system's encoding; ZIP_CHECKCONS makes libzip
            // check the archive's consistency as it opens.
            m_archive.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
            if (!m_archive) {
                qCInfo(lcBackup) << "Not a readable archive, libzip error" << code;
                refuse(message::kDamaged);
            }
            // A readable archive without the JSON entry is a ZIP but not a backup, hence
            // kNotABackup rather than kDamaged.
            const zip_int64_t index = zip_name_locate(m_archive.get(), kJsonEntry, 0);
            if (index < 0)
                refuse(message::kNotABackup);
            zip_stat_t stat;
            if (zip_stat_index(m_archive.get(), zip_uint64_t(index), 0, &stat) < 0)
                refuse(message::kDamaged);
            // The archive says how large the text is; refuse at once what is too large
            // rather than inflate it. What it says is checked again while reading.
            if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(limits.json.maxTotalBytes))
                refuse(message::kDamaged);
            m_json.reset(zip_fopen_index(m_archive.get(), zip_uint64_t(index), 0));
            if (!m_json)
                refuse(message::kDamaged);
        }

        bool isArchive() const { return m_archive != nullptr; }

        // The closure keeps a raw pointer into this object, so it is usable only while the
        // BackupFile lives. Both sources return -1 on error, which the JSON reader sees.
        ReadFn reader()
        {
            if (m_json)
                return [file = m_json.get()](char* buffer, qint64 max) -> qint64 {
                    return zip_fread(file, buffer, zip_uint64_t(max));
                };
            return [file = &m_plain](char* buffer, qint64 max) -> qint64 { return file->read(buffer, max); };
        }

        // The bytes of an archive entry; nothing when the archive has no such entry.
        std::optional<QByteArray> entry(const QString& name)
        {
            if (!m_archive)
                return std::nullopt;
            // Entry names are looked up as UTF-8.
            const zip_int64_t index = zip_name_locate(m_archive.get(), name.toUtf8().constData(), 0);
            if (index < 0)
                return std::nullopt;
            zip_stat_t stat;
            // An entry of unknown size is refused as well, because the buffer below is sized from
            // the stated size; the default limit is 64 MiB.
            if (zip_stat_index(m_archive.get(), zip_uint64_t(index), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE)
                || stat.size > zip_uint64_t(m_limits.maxPictureBytes))
                refuse(message::kDamaged);
            std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(m_archive.get(), zip_uint64_t(index), 0));
            if (!file)
                refuse(message::kDamaged);
            QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
            qsizetype at = 0;
            // zip_fread may return fewer bytes than asked; a return of 0 before the buffer is full
            // means the entry is shorter than it claimed.
            while (at < bytes.size()) {
                const zip_int64_t got = zip_fread(file.get(), bytes.data() + at, zip_uint64_t(bytes.size() - at));
                if (got <= 0)
                    refuse(message::kDamaged);
                at += qsizetype(got);
            }
            // Reading to the end checks the entry's CRC.
            char extra;
            // A further byte would mean the entry is longer than its stated size.
            if (zip_fread(file.get(), &extra, 1) != 0)
                refuse(message::kDamaged);
            return bytes;
        }

    private:
        // Held by reference: the ReadLimits passed in must outlive the BackupFile, as they do in
        // both callers below.
        const ReadLimits& m_limits;
        QFile m_plain;
        // m_json is declared after m_archive, so it is destroyed first and the entry is closed
        // before the archive is discarded.
        std::unique_ptr<zip_t, ZipDiscard> m_archive;
        std::unique_ptr<zip_file_t, ZipFileClose> m_json;
    };

    // --- going through the record -----------------------------------------------------

    // Sees every member of the backup record. Without a transaction it only checks and
    // counts; with one it also replaces the business's records as it goes. Problems are
    // noted and judged at the end, in the order the checks are made, so the person
    // reads the first reason whatever order the file's members come in.
    class Walk : public JsonMembers {
    public:
        // With a transaction, clearRequired runs before any member is seen, so the old records of
        // the required lists are gone before the first record is put.
        Walk(QString businessId, LocalDatabase::Tx* tx, const RestoreOptions* options)
            : m_businessId(std::move(businessId))
            , m_tx(tx)
            , m_options(options)
        {
            if (m_tx)
                clearRequired();
        }

        // A scalar or object under a record list's name or "images" is noted in m_notLists;
        // verdict refuses it later.
        void value(const QString& member, const QJsonValue& value) override
        {
            if (!firstTime(member))
                return;
            m_values.insert(member, value);
            if (recordList(member) || member == QLatin1String("images"))
                m_notLists.insert(member);
        }

        // For "images" the business's stored pictures are removed when the list begins; the new
        // ones are added only after the verdict.
        void listBegins(const QString& member) override
        {
            if (!firstTime(member))
                return;
            if (member == QLatin1String("images")) {
                m_summary.hasImages = true;
                if (m_tx)
                    m_tx->removeWhere(Table::LocalImages, u"businessId", m_businessId);
                return;
            }
            const RecordList* list = recordList(member);
            if (!list)
                return;
            m_lists.insert(member);
            if (list->table == Table::ActivityLog)
                m_summary.hasActivityLog = true;
            else if (list->table == Table::Customers)
                m_summary.hasCustomers = true;
            else if (list->table == Table::CustomerPayments)
                m_summary.hasCustomerPayments = true;
            // An optional list replaces what the device holds only when the file has it.
            if (m_tx && !list->required)
                m_tx->removeWhere(list->table, u"businessId", m_businessId);
        }

        // Once a member repeats, its later elements are ignored; elements that came before the
        // repeat were already handled, and verdict refuses the file anyway.
        void element(const QString& member, const QJsonValue& element) override
        {
            if (m_duplicate.contains(member))
                return;
            if (member == QLatin1String("images")) {
                picture(element);
                return;
            }
            if (const RecordList* list = recordList(member))
                record(*list, element);
        }

        // Nothing to do at a list's end: each element is checked and counted as it arrives.
        void listEnds(const QString&) override { }

        // Throws the first failed check's sentence; else answers what the file holds.
        BackupSummary verdict()
        {
            const QJsonValue format = m_values.value(QStringLiteral("format"));
            if (!format.isString() || format.toString() != QLatin1String(kFormat))
                refuse(message::kNotABackup);
            const QJsonValue version = m_values.value(QStringLiteral("version"));
            if (!version.isDouble() || (version.toDouble() != 1 && version.toDouble() != 2))
                refuse(message::kOtherVersion);
            const QJsonValue business = m_values.value(QStringLiteral("businessId"));
            // A mismatch appends the file's business name in parentheses when it has one.
            if (!business.isString() || business.toString() != m_businessId) {
                const QJsonValue name = m_values.value(QStringLiteral("businessName"));
                QString sentence = QString::fromLatin1(message::kOtherBusiness);
                if (name.isString() && !name.toString().isEmpty())
                    sentence += QStringLiteral(" (%1)").arg(name.toString());
                throw UserError(sentence);
            }
            for (const RecordList& list : recordLists())
                if (list.required && !m_lists.contains(QLatin1String(list.member)))
                    refuse(message::kDamaged);
            // A problem in any picture entry, or "images" given as something other than a list,
            // fails the file here.
            if (m_notLists.contains(QStringLiteral("images")) || m_badPicture)
                refuse(message::kDamaged);
            for (const RecordList& list : recordLists())
                if (!list.required && m_notLists.contains(QLatin1String(list.member)))
                    refuse(message::kDamaged);
            if (m_badRecord || !m_duplicate.isEmpty())
                refuse(message::kDamaged);
            // Checked only at the end because sales and sale items may come in either order; each
            // item's saleId must be the id of a sale in this file.
            for (const QString& saleId : std::as_const(m_itemSaleIds))
                if (!m_saleIds.contains(saleId))
                    refuse(message::kDamaged);

            // A missing businessName or exportedAt gives an empty string. photos counts the
            // entries of the images list, whether or not the archive holds their files.
            m_summary.version = version.toInt();
            m_summary.businessId = m_businessId;
            m_summary.businessName = m_values.value(QStringLiteral("businessName")).toString();
            m_summary.exportedAt = m_values.value(QStringLiteral("exportedAt")).toString();
            m_summary.counts.photos = m_pictures.size();
            return m_summary;
        }

        const QList<Picture>& pictures() const { return m_pictures; }

    private:
        // Every member after its first occurrence is noted as a duplicate; verdict refuses any
        // duplicate.
        bool firstTime(const QString& member)
        {
            if (m_seen.contains(member)) {
                m_duplicate.insert(member);
                return false;
            }
            m_seen.insert(member);
            return true;
        }

        // The records every backup replaces go first, the sale items through the sales
        // the business had before the restore.
        void clearRequired()
        {
            // Sale items are found through the sale ids, so the ids are gathered before the loop
            // below removes the required tables by businessId.
            QStringList saleIds;
            m_tx->forBusiness(m_businessId).each(Table::Sales, [&](const QJsonObject& sale) {
                saleIds.append(sale.value(QLatin1String("id")).toString());
            });
            for (const QString& saleId : std::as_const(saleIds))
                m_tx->removeWhere(Table::SaleItems, u"saleId", saleId);
            for (const RecordList& list : recordLists())
                if (list.required && list.table != Table::SaleItems)
                    m_tx->removeWhere(list.table, u"businessId", m_businessId);
        }

        // A record is sound when it is an object with a key id. A sale item must also have a key
        // saleId; any other record must have businessId equal to this business as a JSON string.
        void record(const RecordList& list, const QJsonValue& element)
        {
            const QJsonObject record = element.toObject();
            const QJsonValue id = record.value(QLatin1String("id"));
            bool sound = element.isObject() && isKey(id);
            if (sound && list.table == Table::SaleItems) {
                const QJsonValue saleId = record.value(QLatin1String("saleId"));
                sound = isKey(saleId);
                if (sound)
                    m_itemSaleIds.insert(saleId.toString());
            } else if (sound) {
                sound = record.value(QLatin1String("businessId")) == QJsonValue(m_businessId);
            }
            if (!sound) {
                m_badRecord = true;
                return;
            }
            // Only products, sales, stock movements and shifts are counted; other tables are
            // checked but not counted.
            switch (list.table) {
            case Table::Products:
                ++m_summary.counts.products;
                break;
            case Table::Sales:
                ++m_summary.counts.sales;
                m_saleIds.insert(id.toString());
                break;
            case Table::StockMovements:
                ++m_summary.counts.stockMovements;
                break;
            case Table::Shifts:
                ++m_summary.counts.shifts;
                break;
            default:
                break;
            }
            // Once any record is bad, nothing more is written: verdict will refuse the file and
            // the transaction will not complete.
            if (!m_tx || m_badRecord)
                return;
            // The business's own records are gone by now: a record still under this key
            // belongs to another business (or came earlier in this file). Never replace it.
            if (m_tx->get(list.table, id)) {
                m_badRecord = true;
                return;
            }
            // progress receives the running count, 1 after the first put, then 2, and so on.
            m_tx->put(list.table, record);
            ++m_written;
            if (m_options && m_options->progress)
                m_options->progress(m_written);
        }

        // Good entries are kept in file order for restoreBackup; one bad entry marks the whole
        // list bad.
        void picture(const QJsonValue& element)
        {
            const QJsonObject entry = element.toObject();
            const QJsonValue key = entry.value(QLatin1String("key"));
            const QJsonValue path = entry.value(QLatin1String("path"));
            const QJsonValue type = entry.value(QLatin1String("contentType"));
            if (!element.isObject() || !key.isString() || !path.isString() || !type.isString()
                || !isPictureKey(key.toString())) {
                m_badPicture = true;
                return;
            }
            m_pictures.append(Picture { key.toString(), path.toString(), type.toString() });
        }

        // The forms of `localImages` keys; those that name a business must name this one.
        bool isPictureKey(const QString& key) const
        {
            if (!isKey(key))
                return false;
            for (const char* prefix : { "product:", "photo-cache:" })
                if (key.startsWith(QLatin1String(prefix)))
                    return key.size() > qsizetype(std::strlen(prefix));
            if (key.startsWith(QLatin1String("business:")))
                return key == QStringLiteral("business:") + m_businessId;
            if (key.startsWith(QLatin1String("logo-cache:")))
                return key.startsWith(QStringLiteral("logo-cache:%1:").arg(m_businessId));
            return false;
        }

        QString m_businessId;
        LocalDatabase::Tx* m_tx;
        const RestoreOptions* m_options;
        BackupSummary m_summary;
        // The first occurrence of each member that came as a single value, read by verdict.
        QHash<QString, QJsonValue> m_values;
        QSet<QString> m_seen;
        QSet<QString> m_duplicate;
        // Members that arrived as lists; required lists missing from here fail the verdict.
        QSet<QString> m_lists;
        QSet<QString> m_notLists;
        QSet<QString> m_saleIds;
        QSet<QString> m_itemSaleIds;
        QList<Picture> m_pictures;
        bool m_badRecord = false;
        bool m_badPicture = false;
        // Records put so far in this transaction, the figure passed to progress.
        qint64 m_written = 0;
    };

    // A stream that is not JSON at all reads as not a backup; any other parse failure, a limit
    // included, reads as damaged.
    void walk(BackupFile& file, Walk& walk, const ReadLimits& limits)
    {
        try {
            readJsonObject(file.reader(), walk, limits.json);
        } catch (const JsonStreamError& error) {
            qCInfo(lcBackup) << "backup.json could not be read:" << error.what();
            if (error.kind() == JsonStreamError::Kind::NotJson)
                refuse(message::kNotABackup);
            refuse(message::kDamaged);
        }
    }

} // namespace

// Check-only pass: no transaction, so nothing is written and no picture bytes are read.
BackupSummary readBackup(const QString& path, const QString& businessId, const ReadLimits& limits)
{
    BackupFile file(path, limits);
    Walk checks(businessId, nullptr, nullptr);
    walk(file, checks, limits);
    return checks.verdict();
}

BackupSummary restoreBackup(
    LocalDatabase& database, const QString& path, const QString& businessId, const RestoreOptions& options)
{
    // The file is opened before the transaction starts, so a file that cannot be opened fails
    // without one.
    BackupFile file(path, options.limits);
    // Every throw below, from the walk, the verdict or a picture, leaves the transaction callback
    // before it returns.
    return database.transaction([&](LocalDatabase::Tx& tx) {
        Walk restore(businessId, &tx, &options);
        walk(file, restore, options.limits);
        BackupSummary summary = restore.verdict();
        for (const Picture& picture : restore.pictures()) {
            // A picture whose file is missing from the archive is skipped.
            const std::optional<QByteArray> bytes = file.entry(picture.path);
            // With bare JSON, entry always returns nothing, so every picture is skipped.
            if (!bytes)
                continue;
            // The business's pictures were cleared when the images list began, so a key still
            // present belongs to another business or repeats in this file.
            if (tx.get(Table::LocalImages, picture.key))
                refuse(message::kDamaged);
            tx.putImage(
                QJsonObject {
                    { QStringLiteral("key"), picture.key },
                    { QStringLiteral("businessId"), businessId },
                    { QStringLiteral("contentType"), picture.contentType },
                    { QStringLiteral("updatedAt"), summary.exportedAt },
                },
                *bytes);
        }
        return summary;
    });
}

} // namespace vq::backup
