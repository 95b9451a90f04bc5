/*
 * Turns picked or imported pictures into one WebP within the size limits, writes them to the local
 * images table, and tracks their upload mark. A save runs `compressFile` or `compress` on the
 * calling thread, then `store`, which calls `storePhoto` inside one transaction. The sync cycle
 * reads `pendingUploads`, sends each record, then hands it back to `markUploaded`. That call
 * clears the mark only if the stored record still equals what was sent. Product, cache and logo
 * records share the table and differ only by key prefix.
 */
#include "PhotoStore.h"

#include "DateTime.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonObject>

namespace vq::photos {

namespace {

    // Readable quality for a product on a till screen; smaller steps only when a picture
    // still passes the size limit.
    constexpr int kQualities[] = { 82, 65, 45 };

    // An empty `Progress` is allowed; reporting is then skipped.
    void report(const Progress& progress, int percent)
    {
        if (progress)
            progress(percent);
    }

    // The buffer writes straight into `bytes`. A failed write answers an empty array, which
    // `compress` treats as failure.
    QByteArray encodeWebp(const QImage& image, int quality)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "webp");
        writer.setQuality(quality);
        if (!writer.write(image))
            return {};
        return bytes;
    }

    // Only shrinks, keeping the aspect ratio: 4000×3000 with 1600 gives 1600×1200, while 1200×900
    // comes back unchanged.
    QSize fitted(const QSize& size, int maxSide)
    {
        if (size.width() <= maxSide && size.height() <= maxSide)
            return size;
        return size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    }

} // namespace

QString webpFileName(const QString& fileName)
{
    // `completeBaseName` drops only the last suffix. A name with no stem, such as an empty one,
    // gives "photo.webp".
    const QString stem = QFileInfo(fileName).completeBaseName();
    return (stem.isEmpty() ? QStringLiteral("photo") : stem) + QStringLiteral(".webp");
}

std::optional<Photo> compress(const QByteArray& bytes, const QString& fileName, const Progress& progress)
{
    report(progress, 0);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A 12-megapixel camera picture is decoded straight at about the size it is kept
    // at where the format allows it (JPEG does), instead of whole and then shrunk.
    const QSize stored = reader.size();
    // When the reader cannot tell the size before decoding, the picture is decoded whole and the
    // later `fitted` step shrinks it.
    if (stored.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize target = fitted(stored, kMaxSide);
        if (target != stored)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    report(progress, 40);

    // Keeps an alpha channel only when the picture has one, so the scaler and writer get one of
    // two 32-bit formats.
    image = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                    : image.convertToFormat(QImage::Format_RGB32);
    // Still needed when the reader could not scale on decode. After a scaled decode the size
    // already fits and nothing happens.
    const QSize target = fitted(image.size(), kMaxSide);
    if (target != image.size())
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    report(progress, 60);

    // Tries up to 12 encodings: each of the 3 qualities at 4 sizes. Each round shrinks the longest
    // side by a quarter, for example 1600, 1200, 900, then 675. The first encoding within
    // `kMaxBytes` wins.
    for (int shrink = 0; shrink < 4; ++shrink) {
        for (int quality : kQualities) {
            QByteArray webp = encodeWebp(image, quality);
            // An encoder failure ends the whole compression instead of moving on to the next
            // quality.
            if (webp.isEmpty())
                return std::nullopt;
            if (webp.size() <= kMaxBytes) {
                report(progress, 100);
                // The reported size is that of the image actually encoded, which may be smaller
                // than `kMaxSide`.
                return Photo { std::move(webp), webpFileName(fileName), image.size() };
            }
        }
        image = image.scaled(image.size() * 3 / 4, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return std::nullopt;
}

std::optional<Photo> compressFile(const QString& path, const Progress& progress)
{
    QFile file(path);
    // Nothing larger than this is a photo anyone means to put on a product.
    constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
    // The size is checked before `readAll`, so a file over 64 MB is never read into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    return compress(file.readAll(), QFileInfo(path).fileName(), progress);
}

// Each call stamps a fresh `updatedAt`, even for identical bytes; `markUploaded` relies on that
// stamp. `Upload::Never` stores `pendingUpload` as false.
LocalImage storePhoto(
    LocalDatabase::Tx& tx, const QString& key, const QString& businessId, const Photo& photo, Upload upload)
{
    LocalImage image;
    image.record = QJsonObject { { "key", key }, { "businessId", businessId },
        { "contentType", QString::fromLatin1(kWebp) }, { "updatedAt", datetime::nowIso() },
        { "pendingUpload", upload == Upload::Later } };
    image.blob = photo.bytes;
    tx.putImage(image.record, image.blob);
    return image;
}

// The comparison and the rewrite run in one transaction. The answer is false when the record is
// gone, already cleared, or differs from `sent` in bytes, stamp or content type.
bool markUploaded(LocalDatabase& db, const LocalImage& sent)
{
    const QString key = sent.record.value(u"key").toString();
    return db.transaction([&](LocalDatabase::Tx& tx) {
        const std::optional<LocalImage> stored = tx.getImage(key);
        // Any write since the read (a new photo, even the same bytes saved again) gives a
        // new `updatedAt`; that one must still go up.
        if (!stored || !stored->record.value(u"pendingUpload").toBool() || stored->blob != sent.blob
            || stored->record.value(u"updatedAt") != sent.record.value(u"updatedAt")
            || stored->contentType() != sent.contentType())
            return false;
        // Writes the same record and bytes back with only the mark changed, keeping `updatedAt`.
        QJsonObject record = stored->record;
        record.insert("pendingUpload", false);
        tx.putImage(record, stored->blob);
        return true;
    });
}

// The "product:" prefix is what `pendingUploads` filters on, so only these keys are ever offered
// for upload.
QString productKey(const QString& productId)
{
    return QStringLiteral("product:") + productId;
}

QString cacheKey(const QString& productId)
{
    return QStringLiteral("photo-cache:") + productId;
}

QString logoKey(const QString& businessId)
{
    return QStringLiteral("business:") + businessId;
}

bool ProductPhotoService::save(const QString& businessId, const QString& productId, const QString& filePath,
    Upload upload, const Progress& progress)
{
    const std::optional<Photo> photo = compressFile(filePath, progress);
    if (!photo)
        return false;
    store(businessId, productId, *photo, upload);
    return true;
}

bool ProductPhotoService::save(const QString& businessId, const QString& productId, const QByteArray& bytes,
    const QString& fileName, Upload upload, const Progress& progress)
{
    const std::optional<Photo> photo = compress(bytes, fileName, progress);
    if (!photo)
        return false;
    store(businessId, productId, *photo, upload);
    return true;
}

// One transaction per photo; a failed compression in `save` never reaches this point.
void ProductPhotoService::store(const QString& businessId, const QString& productId, const Photo& photo, Upload upload)
{
    m_db.transaction(
        [&](LocalDatabase::Tx& tx) { storePhoto(tx, productKey(productId), businessId, photo, upload); });
}

std::optional<LocalImage> ProductPhotoService::devicePhoto(const QString& productId) const
{
    return m_db.reader().getImage(productKey(productId));
}

bool ProductPhotoService::hasDevicePhoto(const QString& productId) const
{
    // Checks only that a record exists under the key, without going through `getImage`.
    return m_db.reader().get(Table::LocalImages, productKey(productId)).has_value();
}

void ProductPhotoService::remove(const QString& productId)
{
    // Both removals share one transaction, so the device photo and the cached copy go together.
    m_db.transaction([&](LocalDatabase::Tx& tx) {
        tx.remove(Table::LocalImages, productKey(productId));
        tx.remove(Table::LocalImages, cacheKey(productId));
    });
}

QList<LocalImage> ProductPhotoService::pendingUploads(const QString& businessId) const
{
    QList<LocalImage> pending;
    // The listing's records are filtered first. Each match is then read again by key to get its
    // bytes, and a record gone by then is skipped.
    for (const QJsonObject& record : m_db.reader().forBusiness(businessId).all(Table::LocalImages)) {
        const QString key = record.value(u"key").toString();
        if (record.value(u"pendingUpload").toBool() && key.startsWith(u"product:")) {
            if (std::optional<LocalImage> image = m_db.reader().getImage(key))
                pending.append(std::move(*image));
        }
    }
    return pending;
}

} // namespace vq::photos
