#pragma once

// Pictures as this device stores them: any image a person picks, snaps or imports is
// turned into one small WebP (longest side at most 1600 pixels, at most 3 MB) before it
// reaches the `localImages` table, so a shop with thousands of product photos stays a
// small file and an upload stays quick on a phone connection.
//
// Product photos live under `product:{productId}`, copies of the service's photos under
// `photo-cache:{productId}`, the shop's logo under `business:{businessId}`. A picture of
// a cloud shop is stored marked `pendingUpload` and the sync cycle sends it; the mark
// is cleared only while the record is still the one whose bytes were sent.

#include "LocalDatabase.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace vq::photos {

inline constexpr int kMaxSide = 1600;
inline constexpr qint64 kMaxBytes = 3 * 1024 * 1024;
inline constexpr auto kWebp = "image/webp";

// A picture in its stored form.
struct Photo {
    QByteArray bytes; // WebP
    QString fileName; // the picked file's stem with ".webp"
    QSize size;
};

using Progress = std::function<void(int percent)>;

// The picked file's stem with the extension ".webp" ("Milo 400g.JPG" gives "Milo 400g.webp").
QString webpFileName(const QString& fileName);

// Decodes any picture Qt reads (JPEG, PNG, WebP, GIF, BMP, TIFF ...), turns it upright
// as its camera meant, shrinks it to the limits and encodes WebP. Runs on the calling
// thread and reports 0 to 100 through `progress`. Nothing when the bytes are no
// picture, or no WebP under 3 MB can be made of them.
std::optional<Photo> compress(const QByteArray& bytes, const QString& fileName, const Progress& progress = {});
std::optional<Photo> compressFile(const QString& path, const Progress& progress = {});

enum class Upload { Later, Never };

// Writes `photo` under `key` for `businessId` inside the caller's transaction and
// answers the stored record. `Upload::Later` marks it for the next sync cycle.
LocalImage storePhoto(LocalDatabase::Tx& tx, const QString& key, const QString& businessId, const Photo& photo,
    Upload upload);

// Clears the upload mark of `sent` unless the stored record changed since `sent` was
// read (a newer photo saved during the upload keeps its mark and goes next time).
// Answers whether the mark was cleared.
bool markUploaded(LocalDatabase& db, const LocalImage& sent);

QString productKey(const QString& productId);
QString cacheKey(const QString& productId);
QString logoKey(const QString& businessId);

// The device's product photos (`ProductPhotoService`).
class ProductPhotoService {
public:
    explicit ProductPhotoService(LocalDatabase& db)
        : m_db(db)
    {
    }

    // Compresses and stores under `product:{productId}`; false, storing nothing, when
    // the file cannot be made into a photo.
    bool save(const QString& businessId, const QString& productId, const QString& filePath, Upload upload,
        const Progress& progress = {});
    bool save(const QString& businessId, const QString& productId, const QByteArray& bytes, const QString& fileName,
        Upload upload, const Progress& progress = {});
    // Stores a photo already compressed (the form compresses when the file is picked).
    void store(const QString& businessId, const QString& productId, const Photo& photo, Upload upload);

    std::optional<LocalImage> devicePhoto(const QString& productId) const;
    bool hasDevicePhoto(const QString& productId) const;
    // Removes the device photo and the cached copy of the service's.
    void remove(const QString& productId);

    // The business's records marked for upload, in key order.
    QList<LocalImage> pendingUploads(const QString& businessId) const;

private:
    LocalDatabase& m_db;
};

} // namespace vq::photos
