/*
 * Writes a local shop's backup as a ZIP archive into any QIODevice; saveBackup wraps that in a new
 * file in the downloads folder. writeBackup first streams the header members and every record list
 * as compact JSON into a temporary file, noting one PictureSource per stored image. It then builds
 * the archive through libzip, with a write target over the device and one lazy read source per
 * picture. Pictures are stored and backup.json is deflated, and libzip copies all entries inside
 * zip_close, so picture bytes leave the database only then. Errors surface as BackupWriteError
 * carrying a sentence for the log.
 */
#include "MakeBackup.h"

#include "DateTime.h"
#include "Downloads.h"
#include "LocalDatabase.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryFile>

#include <zip.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <list>
#include <memory>

namespace vq::backup {

namespace {

    // Deflate level of backup.json: level 3 packs record text almost as tight as the
    // default 6 in about half the time.
    constexpr zip_uint32_t kDeflateLevel = 3;

    QByteArray jsonValue(const QJsonValue& value)
    {
        // QJsonDocument serializes only arrays and objects, so the value is wrapped in a
        // one-element array and the brackets are cut off. The string a becomes `["a"]`, then
        // `"a"`.
        QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    }

    // Writes one JSON object in order by hand. member() and beginList() put '{' before the first
    // member and ',' before each later one, element() separates the records within the current
    // list, and the caller closes the object with raw("}").
    class JsonFile {
    public:
        explicit JsonFile(QIODevice& out)
            : m_out(out)
        {
        }
        void raw(const QByteArray& bytes)
        {
            // A short write counts as a failure, since every piece must land whole.
            if (m_out.write(bytes) != bytes.size())
                throw BackupWriteError("Could not write the backup's records: " + m_out.errorString().toStdString());
        }
        void member(const char* name, const QJsonValue& value)
        {
            raw(separator() + jsonValue(QString::fromLatin1(name)) + ':' + jsonValue(value));
        }
        void beginList(const char* name)
        {
            raw(separator() + jsonValue(QString::fromLatin1(name)) + ":[");
            // Reset for each list, so the first record of every list gets no leading comma.
            m_firstElement = true;
        }
        void element(const QJsonObject& record)
        {
            raw((m_firstElement ? QByteArray() : QByteArray(",")) + QJsonDocument(record).toJson(QJsonDocument::Compact));
            m_firstElement = false;
        }
        void endList() { raw("]"); }

    private:
        QByteArray separator()
        {
            const QByteArray out = m_firstMember ? "{" : ",";
            m_firstMember = false;
            return out;
        }
        QIODevice& m_out;
        bool m_firstMember = true;
        bool m_firstElement = true;
    };

    // --- libzip sources -------------------------------------------------------------

    // The archive itself, written through a QIODevice. libzip writes the entries in
    // order and seeks back only to finish each local header.
    struct DeviceTarget {
        QIODevice* out;
        zip_error_t error;
        // Set by COMMIT_WRITE. STAT reports no archive until then, and writeBackup checks it after
        // zip_close.
        bool committed = false;
    };

    zip_int64_t deviceTarget(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* target = static_cast<DeviceTarget*>(state);
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            // Advertises a writable source, so libzip writes the new archive through this
            // function.
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:
            if (!target->committed) {
                // A new archive: nothing to read from before writing.
                zip_error_set(&target->error, ZIP_ER_READ, ENOENT);
                return -1;
            } else {
                auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &target->error);
                if (!stat)
                    return -1;
                zip_stat_init(stat);
                stat->size = zip_uint64_t(target->out->size());
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
        case ZIP_SOURCE_BEGIN_WRITE:
            // Writing begins at offset 0 of the device.
            return target->out->seek(0) ? 0 : -1;
        case ZIP_SOURCE_WRITE: {
            const qint64 written = target->out->write(static_cast<const char*>(data), qint64(length));
            // A short write is reported to libzip as a write error.
            if (written != qint64(length)) {
                zip_error_set(&target->error, ZIP_ER_WRITE, EIO);
                return -1;
            }
            return written;
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            // libzip's offset and whence arguments are turned into an absolute position from the
            // current position and size; a negative result means the arguments were invalid.
            const zip_int64_t to = zip_source_seek_compute_offset(
                zip_uint64_t(target->out->pos()), zip_uint64_t(target->out->size()), data, length, &target->error);
            if (to < 0)
                return -1;
            if (!target->out->seek(to)) {
                zip_error_set(&target->error, ZIP_ER_SEEK, EIO);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return target->out->pos();
        case ZIP_SOURCE_COMMIT_WRITE:
            target->committed = true;
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&target->error, data, length);
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
        // These commands return 0 with no effect on the device.
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_FREE:
            return 0;
        default:
            // Any command not listed is answered as unsupported.
            zip_error_set(&target->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    // One picture, read from the database only while libzip copies it into the archive.
    struct PictureSource {
        LocalDatabase* database;
        QString key;
        QString path; // its entry in the archive
        // The same time as every other entry: `now` in seconds.
        time_t mtime;
        QByteArray bytes;
        // True while bytes hold this picture's blob.
        bool loaded = false;
        qsizetype at = 0;
        zip_error_t error;
        QString failure; // why it could not be read, for the log

        bool load()
        {
            // Called from both STAT and OPEN; the flag keeps it to one database read until CLOSE
            // clears it.
            if (loaded)
                return true;
            try {
                // A missing image or a throwing reader becomes a false return with a reason, so
                // nothing is thrown through libzip's C frames.
                const std::optional<LocalImage> image = database->reader().getImage(key);
                if (!image) {
                    failure = QStringLiteral("picture %1 is gone").arg(key);
                    return false;
                }
                bytes = image->blob;
                loaded = true;
                return true;
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
                return false;
            }
        }
    };

    zip_int64_t pictureSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* picture = static_cast<PictureSource*>(state);
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &picture->error);
            if (!stat)
                return -1;
            // STAT loads the blob to learn its size; OPEN then finds it already loaded, and CLOSE
            // frees it.
            if (!picture->load()) {
                zip_error_set(&picture->error, ZIP_ER_READ, EIO);
                return -1;
            }
            zip_stat_init(stat);
            stat->size = zip_uint64_t(picture->bytes.size());
            stat->mtime = picture->mtime;
            stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
            if (!picture->load()) {
                zip_error_set(&picture->error, ZIP_ER_READ, EIO);
                return -1;
            }
            picture->at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Once `at` reaches the size, n is 0, which tells libzip the data has ended.
            const qsizetype n = std::min<qsizetype>(qsizetype(length), picture->bytes.size() - picture->at);
            std::memcpy(data, picture->bytes.constData() + picture->at, size_t(n));
            picture->at += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            // Only one picture is held at a time.
            picture->bytes = QByteArray();
            picture->loaded = false;
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&picture->error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        default:
            zip_error_set(&picture->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    struct ZipCloser {
        // zip_discard frees an archive without writing it, which happens when writeBackup throws
        // before zip_close.
        void operator()(zip_t* archive) const
        {
            if (archive)
                zip_discard(archive);
        }
    };

    [[noreturn]] void zipFailed(const char* what, zip_error_t* error)
    {
        throw BackupWriteError(std::string(what) + ": " + zip_error_strerror(error));
    }

    zip_int64_t addEntry(zip_t* archive, const QString& name, zip_source_t* source, zip_int32_t method,
        zip_uint32_t level, time_t mtime)
    {
        // When adding fails the source still belongs to the caller and is freed here; once added,
        // the archive owns it.
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zipFailed("Could not add an archive entry", zip_get_error(archive));
        }
        // Each entry's compression and mtime are set apart from adding it.
        if (zip_set_file_compression(archive, zip_uint64_t(index), method, level) < 0
            || zip_file_set_mtime(archive, zip_uint64_t(index), mtime, 0) < 0)
            zipFailed("Could not set up an archive entry", zip_get_error(archive));
        return index;
    }

} // namespace

MadeBackup writeBackup(LocalDatabase& database, const QString& businessId, const QString& businessName,
    QIODevice& out, const QDateTime& now)
{
    MadeBackup made;
    made.exportedAt = datetime::toIso(now);
    // One mtime for every entry, from the same moment as exportedAt.
    const time_t mtime = time_t(now.toSecsSinceEpoch());

    // Every read below sees the shop as it was at this moment.
    LocalDatabase::ReadSnapshot snapshot(database);
    // The snapshot lives to the end of the function, past zip_close, so pictures read lazily there
    // still match the records written here.
    const auto shop = database.forBusiness(businessId);

    // 1. The records, streamed to a scratch file that libzip deflates into the archive.
    QTemporaryFile records;
    if (!records.open())
        throw BackupWriteError("Could not make a scratch file: " + records.errorString().toStdString());
    std::list<PictureSource> pictures; // stable addresses: libzip holds pointers to them
    {
        JsonFile json(records);
        json.member("format", QString::fromLatin1(kFormat));
        // kVersion is written as a JSON number.
        json.member("version", kVersion);
        json.member("businessId", businessId);
        json.member("businessName", businessName);
        json.member("exportedAt", made.exportedAt);
        const auto writeList = [&](const RecordList& list) {
            json.beginList(list.member);
            qint64 count = 0;
            shop.each(list.table, [&](const QJsonObject& record) {
                json.element(record);
                ++count;
            });
            json.endList();
            // Only these four lists are tallied; the photo count is set with the images list.
            if (list.table == Table::Products)
                made.counts.products = count;
            else if (list.table == Table::Sales)
                made.counts.sales = count;
            else if (list.table == Table::StockMovements)
                made.counts.stockMovements = count;
            else if (list.table == Table::Shifts)
                made.counts.shifts = count;
        };
        for (const RecordList& list : recordLists()) {
            writeList(list);
            // The images list sits right after outbox and before activityLog, the first optional
            // list.
            if (list.table != Table::Outbox)
                continue;
            // 2. The pictures follow the outbox, numbered in key order.
            json.beginList("images");
            int number = 0;
            shop.each(Table::LocalImages, [&](const QJsonObject& record) {
                const QString key = record.value(QLatin1String("key")).toString();
                QString type = record.value(QLatin1String("contentType")).toString();
                // An empty type is written as image/webp, so the JSON entry and the file extension
                // agree with extensionFor's default.
                if (type.isEmpty())
                    type = QStringLiteral("image/webp");
                // The first image in key order becomes "images/0001.<ext>".
                const QString path = picturePath(++number, type);
                json.element(QJsonObject {
                    { QStringLiteral("key"), key },
                    { QStringLiteral("path"), path },
                    { QStringLiteral("contentType"), type },
                });
                // Only the key and path are kept here; the bytes wait until libzip asks for them.
                pictures.push_back(PictureSource { &database, key, path, mtime, {}, false, 0, {}, {} });
                zip_error_init(&pictures.back().error);
            });
            json.endList();
            made.counts.photos = number;
        }
        // Closes the top-level object opened by the first member.
        json.raw("}");
    }
    // Flushed so the file on disk holds every byte before libzip opens it by name.
    if (!records.flush())
        throw BackupWriteError("Could not write the backup's records: " + records.errorString().toStdString());

    // 3. The archive: the pictures stored, then backup.json deflated.
    DeviceTarget target { &out, {}, false };
    zip_error_init(&target.error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* targetSource = zip_source_function_create(deviceTarget, &target, &error);
    if (!targetSource)
        zipFailed("Could not start the archive", &error);
    // CREATE with TRUNCATE starts an empty archive. The target's refusal to STAT before commit is
    // how it reports that no archive exists yet.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(targetSource, ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        // The archive never took ownership of the target source, so it is freed here.
        zip_source_free(targetSource);
        zipFailed("Could not start the archive", &error);
    }
    for (PictureSource& picture : pictures) {
        zip_source_t* source = zip_source_function_create(pictureSource, &picture, &error);
        // On failure here, entries already added are dropped with the archive by ZipCloser.
        if (!source)
            zipFailed("Could not add a picture", &error);
        addEntry(archive.get(), picture.path, source, ZIP_CM_STORE, 0, mtime);
    }
    // Opened by name; start 0 and length -1 take the whole file. `records` stays open until
    // return, so the file still exists when zip_close reads it.
    zip_source_t* jsonSource = zip_source_file_create(records.fileName().toLocal8Bit().constData(), 0, -1, &error);
    if (!jsonSource)
        zipFailed("Could not add backup.json", &error);
    addEntry(archive.get(), QString::fromLatin1(kJsonEntry), jsonSource, ZIP_CM_DEFLATE, kDeflateLevel, mtime);

    // zip_close does the copying: it pulls each picture through pictureSource, deflates the JSON
    // and writes through deviceTarget. On failure, each picture's read failure is added to the
    // message.
    if (zip_close(archive.get()) < 0) {
        QString why = QString::fromUtf8(zip_error_strerror(zip_get_error(archive.get())));
        for (const PictureSource& picture : pictures)
            if (!picture.failure.isEmpty())
                why += QStringLiteral(" (%1: %2)").arg(picture.path, picture.failure);
        throw BackupWriteError("Could not write the archive: " + why.toStdString());
    }
    (void)archive.release(); // zip_close freed it
    // A close that reports success but never committed is still refused.
    if (!target.committed)
        throw BackupWriteError("The archive was not finished");
    return made;
}

SavedBackup saveBackup(LocalDatabase& database, const QString& businessId, const QString& businessName,
    const QString& folder, const QDateTime& now)
{
    QDir dir(folder);
    // mkpath(".") creates the folder and any missing parents; an empty folder name is refused
    // first.
    if (folder.isEmpty() || !dir.mkpath(QStringLiteral(".")))
        throw BackupWriteError("The downloads folder cannot be made: " + folder.toStdString());
    SavedBackup saved;
    // The date in the name is the first ten characters of the same ISO text that writeBackup
    // records as exportedAt.
    saved.fileName = freeDownloadName(dir, fileName(businessName, datetime::toIso(now)));
    saved.path = dir.filePath(saved.fileName);
    // QSaveFile writes beside the target and replaces it only on commit, so a throw from
    // writeBackup leaves nothing at saved.path.
    QSaveFile file(saved.path);
    if (!file.open(QIODevice::WriteOnly))
        throw BackupWriteError("Could not open " + saved.path.toStdString() + ": " + file.errorString().toStdString());
    saved.made = writeBackup(database, businessId, businessName, file, now);
    // Only a committed file counts as saved: until then the person sees no backup.
    if (!file.commit())
        throw BackupWriteError("Could not save " + saved.path.toStdString() + ": " + file.errorString().toStdString());
    return saved;
}

} // namespace vq::backup
