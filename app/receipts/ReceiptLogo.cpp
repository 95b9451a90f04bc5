/*
 * Chooses which logo a receipt uses for the current business and turns it into a printer raster. A
 * locally stored image wins over a downloaded copy of the cloud logo, which in turn wins over the
 * bare URL. sourceChanged is emitted when that choice changes, and a source reported broken stays
 * hidden until the choice moves on. raster loads the bytes from the store or downloads them,
 * rasterises on the thread pool, shares one job among callers asking for the same key and keeps
 * the last result; rasterWithin caps the wait.
 */
#include "ReceiptLogo.h"

#include "LogoRaster.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace vq::receipts {

namespace {

    QString localKey(const QString& businessId)
    {
        return QStringLiteral("business:") + businessId;
    }

    QString logoPath(const QString& logoUrl)
    {
        if (logoUrl.startsWith(u"blob:"))
            return logoUrl;
        const QUrl url(logoUrl, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            return logoUrl;
        return url.path(QUrl::FullyEncoded);
    }

} // namespace

ReceiptLogo::ReceiptLogo(LogoImageStore* store, LogoDownload download, std::function<bool()> isOnline, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_download(std::move(download))
    , m_isOnline(std::move(isOnline))
    , m_rasterizer([](const QByteArray& bytes, int dots) { return rasterizeLogo(bytes, dots); })
    , m_alive(std::make_shared<bool>(true))
{
}

// Download callbacks hold only a weak_ptr to m_alive and return once it has expired, which happens
// when this object's m_alive is destroyed with it.
ReceiptLogo::~ReceiptLogo()
{
    *m_alive = false;
}

QString ReceiptLogo::cacheKeyFor(const ReceiptBusiness& business)
{
    // Only cloud businesses with a logo URL get a cache key; an empty key turns off both caching
    // and downloading.
    if (business.mode != u"cloud" || !business.logoUrl)
        return {};
    return QStringLiteral("logo-cache:") + business.id + QChar(':') + logoPath(*business.logoUrl);
}

void ReceiptLogo::setBusiness(const std::optional<ReceiptBusiness>& business)
{
    const std::optional<LogoSource> before = source();
    m_business = business;
    m_cacheKey = business ? cacheKeyFor(*business) : QString();
    // m_cachedReady is reset before refreshCachedCloudLogo so that a cached copy for the previous
    // business is never reported; sourceChanged fires only when the visible source actually
    // differs.
    m_cachedReady = false;
    m_hasLocal = business && m_store && m_store->image(localKey(business->id)).has_value();
    refreshCachedCloudLogo();
    if (source() != before)
        emit sourceChanged();
}

void ReceiptLogo::localLogoChanged()
{
    const std::optional<LogoSource> before = source();
    // The revision goes into sourcePath and so into the raster key, forcing a new raster. The
    // signal is sent whenever a local image exists, because a replaced image keeps the same
    // source.
    ++m_localRevision;
    m_hasLocal = m_business && m_store && m_store->image(localKey(m_business->id)).has_value();
    if (source() != before || m_hasLocal)
        emit sourceChanged();
}

void ReceiptLogo::refreshCachedCloudLogo()
{
    if (!m_business || !m_store)
        return;
    const QString businessId = m_business->id;
    // Only the current logo of this business stays cached.
    for (const QString& key : m_store->keysWithPrefix(QStringLiteral("logo-cache:") + businessId + QChar(':'))) {
        if (key != m_cacheKey)
            m_store->remove(key);
    }
    if (m_cacheKey.isEmpty())
        return;
    if (m_store->image(m_cacheKey)) {
        m_cachedReady = true;
        return;
    }
    // A download starts only when a downloader exists, the device reports being online and the
    // same key is not already being fetched.
    if (!m_download || !(m_isOnline && m_isOnline()) || m_downloading.contains(m_cacheKey))
        return;

    const QString key = m_cacheKey;
    m_downloading.insert(key);
    std::weak_ptr<bool> alive = m_alive;
    m_download([this, alive, key, businessId](std::optional<QByteArray> bytes) {
        if (alive.expired())
            return;
        m_downloading.remove(key);
        if (!bytes || bytes->isEmpty())
            return;
        m_store->store(key, businessId, *bytes);
        // The bytes are stored regardless, but the source switches to the cached copy only if the
        // business and key are still the ones that were requested.
        if (m_business && m_business->id == businessId && m_cacheKey == key && !m_cachedReady) {
            const std::optional<LogoSource> before = source();
            m_cachedReady = true;
            if (source() != before)
                emit sourceChanged();
        }
    });
}

std::optional<LogoSource> ReceiptLogo::currentSource() const
{
    if (!m_business)
        return std::nullopt;
    if (m_hasLocal)
        return LogoSource { LogoSource::Kind::LocalImage, localKey(m_business->id) };
    if (m_cachedReady)
        return LogoSource { LogoSource::Kind::CachedCloud, m_cacheKey };
    if (m_business->logoUrl)
        return LogoSource { LogoSource::Kind::Url, *m_business->logoUrl };
    return std::nullopt;
}

std::optional<LogoSource> ReceiptLogo::source() const
{
    std::optional<LogoSource> s = currentSource();
    // A source that differs from the recorded broken one compares unequal, so a new image or
    // business shows again without clearing m_brokenSource.
    if (s && m_brokenSource && *s == *m_brokenSource)
        return std::nullopt;
    return s;
}

void ReceiptLogo::markSourceBroken()
{
    const std::optional<LogoSource> s = currentSource();
    if (s && m_brokenSource != s) {
        m_brokenSource = s;
        emit sourceChanged();
    }
}

QString ReceiptLogo::sourcePath() const
{
    const std::optional<LogoSource> s = currentSource();
    if (!s)
        return {};
    if (s->kind == LogoSource::Kind::LocalImage)
        return s->location + QChar('#') + QString::number(m_localRevision);
    return s->location;
}

void ReceiptLogo::raster(int paperWidthMm, RasterCallback done)
{
    const int dots = paper::dotsFor(paperWidthMm);
    if (!m_business || dots == 0 || !currentSource()) {
        done(std::nullopt);
        return;
    }
    // Example: "42|business:42#3|80". A change of width or of local revision gives a new key, so
    // the kept raster is not reused.
    const QString key = m_business->id + QChar('|') + sourcePath() + QChar('|') + QString::number(paperWidthMm);
    if (key == m_rasterKey && m_raster) {
        done(m_raster);
        return;
    }
    // A raster already in progress for this key just gains another callback.
    auto waiting = m_waiting.find(key);
    if (waiting != m_waiting.end()) {
        waiting->append(std::move(done));
        return;
    }
    m_waiting.insert(key, { std::move(done) });

    // Local image bytes are tried first, then the cached cloud copy, in the same priority as
    // currentSource.
    std::optional<QByteArray> bytes;
    if (m_store && m_hasLocal)
        bytes = m_store->image(localKey(m_business->id));
    if (!bytes && m_store && !m_cacheKey.isEmpty())
        bytes = m_store->image(m_cacheKey);
    if (bytes) {
        convert(key, *bytes, dots);
        return;
    }
    // With no bytes and nothing to download, every waiting callback gets nullopt.
    if (m_cacheKey.isEmpty() || !m_download) {
        finishRaster(key, std::nullopt);
        return;
    }
    const QString cacheKey = m_cacheKey;
    const QString businessId = m_business->id;
    std::weak_ptr<bool> alive = m_alive;
    m_download([this, alive, key, cacheKey, businessId, dots](std::optional<QByteArray> downloaded) {
        if (alive.expired())
            return;
        if (!downloaded || downloaded->isEmpty()) {
            finishRaster(key, std::nullopt);
            return;
        }
        if (m_store)
            m_store->store(cacheKey, businessId, *downloaded);
        convert(key, *downloaded, dots);
    });
}

void ReceiptLogo::convert(const QString& key, const QByteArray& bytes, int dots)
{
    // Decoding and dithering run on the thread pool so that a large logo never
    // holds up the till; the print wait decides whether this receipt gets it.
    auto* watcher = new QFutureWatcher<std::optional<LogoRaster>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
        finishRaster(key, watcher->result());
        watcher->deleteLater();
    });
    // The rasterizer is copied into the task, so the pool thread never reads this object. The
    // watcher is a child of this object and is deleted later once its result is handed on.
    watcher->setFuture(QtConcurrent::run([rasterizer = m_rasterizer, bytes, dots] { return rasterizer(bytes, dots); }));
}

void ReceiptLogo::finishRaster(const QString& key, const std::optional<LogoRaster>& raster)
{
    if (raster) {
        m_rasterKey = key;
        m_raster = raster;
    } else {
        m_rasterKey.clear();
        m_raster.reset();
    }
    // A failure above also drops the kept raster. The waiting list is taken out before callbacks
    // run, so a callback that asks again starts a new job.
    const QList<RasterCallback> callbacks = m_waiting.take(key);
    for (const RasterCallback& callback : callbacks)
        callback(raster);
}

void ReceiptLogo::rasterWithin(int paperWidthMm, int limitMs, RasterCallback done)
{
    // Whichever comes first, the timer or the raster, answers, and the other is ignored. A late
    // raster still becomes the kept raster for the next request with the same key.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done](std::optional<LogoRaster> raster) {
        if (*answered)
            return;
        *answered = true;
        done(std::move(raster));
    };
    QTimer::singleShot(limitMs, this, [answer] { answer(std::nullopt); });
    raster(paperWidthMm, answer);
}

} // namespace vq::receipts
