#pragma once

#include "PrintBlock.h"
#include "ReceiptDocument.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

namespace vq::receipts {

// The device's picture store (table localImages): the business's own logo under
// "business:<businessId>" and cached copies of the cloud logo under
// "logo-cache:<businessId>:<path>".
class LogoImageStore {
public:
    virtual ~LogoImageStore() = default;
    virtual std::optional<QByteArray> image(const QString& key) = 0;
    virtual void store(const QString& key, const QString& businessId, const QByteArray& bytes) = 0;
    virtual QStringList keysWithPrefix(const QString& prefix) = 0;
    virtual void remove(const QString& key) = 0;
};

// GET /businesses/me/logo; answers the image file, or nothing on any failure.
using LogoDownload = std::function<void(std::function<void(std::optional<QByteArray>)>)>;
using LogoRasterizer = std::function<std::optional<LogoRaster>(const QByteArray& bytes, int printableDots)>;
using RasterCallback = std::function<void(std::optional<LogoRaster>)>;

struct LogoSource {
    enum class Kind { LocalImage, CachedCloud, Url };
    Kind kind = Kind::Url;
    QString location; // the image key for stored pictures, the address for a URL
    friend bool operator==(const LogoSource&, const LogoSource&) = default;
};

// The business logo for receipts, one per application. The card shows `source()`;
// printing asks `raster()` for a paper width and reuses the result until the
// business, its logo or the width changes. Every failure is silent: a receipt
// prints without a logo rather than not at all.
class ReceiptLogo : public QObject {
    Q_OBJECT
public:
    static constexpr int kPrintWaitMs = 1500;

    ReceiptLogo(
        LogoImageStore* store, LogoDownload download, std::function<bool()> isOnline, QObject* parent = nullptr);
    ~ReceiptLogo() override;

    // Tests slow the conversion down to show the print wait.
    void setRasterizer(LogoRasterizer rasterizer) { m_rasterizer = std::move(rasterizer); }

    void setBusiness(const std::optional<ReceiptBusiness>& business);
    // The business's own logo was replaced or removed on this device.
    void localLogoChanged();

    // What the card shows; nothing when there is no logo or its source failed to load.
    std::optional<LogoSource> source() const;
    void markSourceBroken();

    void raster(int paperWidthMm, RasterCallback done);
    // Printing waits at most `limitMs` (1500 ms) for the raster and then goes on
    // without a logo; the conversion carries on and serves the next receipt.
    void rasterWithin(int paperWidthMm, int limitMs, RasterCallback done);

    static QString cacheKeyFor(const ReceiptBusiness& business);

signals:
    void sourceChanged();

private:
    std::optional<LogoSource> currentSource() const;
    QString sourcePath() const;
    void refreshCachedCloudLogo();
    void convert(const QString& key, const QByteArray& bytes, int dots);
    void finishRaster(const QString& key, const std::optional<LogoRaster>& raster);

    LogoImageStore* m_store;
    LogoDownload m_download;
    std::function<bool()> m_isOnline;
    LogoRasterizer m_rasterizer;

    std::optional<ReceiptBusiness> m_business;
    QString m_cacheKey; // the cloud logo's cache key for the current business
    bool m_cachedReady = false;
    bool m_hasLocal = false;
    int m_localRevision = 0;
    QSet<QString> m_downloading;
    std::optional<LogoSource> m_brokenSource;

    QString m_rasterKey;
    std::optional<LogoRaster> m_raster;
    QHash<QString, QList<RasterCallback>> m_waiting;
    std::shared_ptr<bool> m_alive;
};

} // namespace vq::receipts
