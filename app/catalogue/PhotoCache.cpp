/*
 * Keeps device copies of the service's product photos for one cloud shop. refresh() fetches the
 * list of photo ids and versions, plan() compares it with the LocalImages records and queues what
 * is new or changed, and downloadNext() fetches the queue with at most kParallel requests in
 * flight. finish() ends every path, including the failed ones. The fields m_running, m_queue,
 * m_inFlight and m_changed are shared across these asynchronous callbacks, so only one refresh
 * runs at a time.
 */
#include "PhotoCache.h"

#include "CloudApi.h"
#include "DateTime.h"
#include "LocalDatabase.h"
#include "PhotoImages.h"
#include "PhotoStore.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

namespace vq::catalogue {

namespace {

    // The type of downloaded bytes, by their first bytes; the service serves WebP, JPEG
    // and PNG only.
    QString sniffType(const QByteArray& bytes)
    {
        // Bytes that match neither signature are labelled WebP, whatever they really hold.
        if (bytes.startsWith("\xFF\xD8\xFF"))
            return QStringLiteral("image/jpeg");
        if (bytes.startsWith("\x89PNG"))
            return QStringLiteral("image/png");
        return QString::fromLatin1(photos::kWebp);
    }

    const QString kCachePrefix = QStringLiteral("photo-cache:");

} // namespace

PhotoCache::PhotoCache(LocalDatabase& db, CloudApi& api, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_api(api)
{
}

QString PhotoCache::displayUrl(LocalDatabase& db, const QString& productId, const QString& imageUrl)
{
    auto& images = photos::PhotoImages::instance();
    // The device's own photo is tried before the cached copy, so a picture taken here wins over
    // the service's.
    for (const QString& key : { photos::productKey(productId), photos::cacheKey(productId) })
        if (const QString url = images.resolve(db, key); !url.isEmpty())
            return url;
    return imageUrl;
}

void PhotoCache::refresh(const QString& businessId)
{
    // This guard keeps a second refresh from mixing its queue and counters with the running one;
    // an empty id is ignored.
    if (m_running || businessId.isEmpty())
        return;
    m_running = true;
    m_businessId = businessId;
    m_changed = false;
    m_api.get(QStringLiteral("/products/image-urls"), this, [this, businessId](const CloudResult& result) {
        // The list could not be read: what the device holds stays as it is.
        if (!result.ok() || !result.value.isArray()) {
            finish();
            return;
        }
        // If plan() throws partway, finish() clears the queue it half filled, so the next refresh
        // starts clean.
        try {
            plan(businessId, result.value.toArray());
        } catch (const std::exception& error) {
            qWarning().noquote() << "The photo cache could not be planned:" << error.what();
            finish();
            return;
        }
        downloadNext();
    });
}

void PhotoCache::plan(const QString& businessId, const QJsonArray& listed)
{
    // What this device has: its own photos, and the versions of its copies.
    QSet<QString> ownPhotos;
    QHash<QString, QString> cachedVersions;
    for (const QJsonObject& record : m_db.reader().forBusiness(businessId).all(Table::LocalImages)) {
        const QString key = record.value(u"key").toString();
        // The prefix "product:" is 8 characters long, so "product:abc" yields "abc".
        if (key.startsWith(u"product:"))
            ownPhotos.insert(key.mid(8));
        else if (key.startsWith(kCachePrefix))
            cachedVersions.insert(key.mid(kCachePrefix.size()), record.value(u"version").toString());
    }
    QSet<QString> keep;
    for (const QJsonValue& entry : listed) {
        // Only ids that are kept count toward kKeep; skipped entries and the device's own photos
        // do not use up the 500.
        if (keep.size() >= kKeep)
            break;
        const QJsonObject item = entry.toObject();
        const QString id = item.value(u"id").toString();
        const QJsonValue version = item.value(u"version");
        if (id.isEmpty() || version.isNull() || version.isUndefined() || ownPhotos.contains(id))
            continue;
        // A numeric version is turned into text with up to 17 significant digits, so 3 becomes
        // "3", and it is stored as text for later comparison.
        const QString text = version.isString() ? version.toString() : QString::number(version.toDouble(), 'g', 17);
        keep.insert(id);
        if (cachedVersions.value(id) != text || !cachedVersions.contains(id))
            m_queue.append(Wanted { id, text });
    }
    // Copies of photos the service dropped or changed beyond the 500, gone now.
    QStringList dropped;
    // Any cached copy whose id was not kept this time is removed, including copies of products
    // that now have a photo of their own.
    for (auto it = cachedVersions.cbegin(); it != cachedVersions.cend(); ++it)
        if (!keep.contains(it.key()))
            dropped.append(it.key());
    if (!dropped.isEmpty()) {
        m_db.transaction([&](LocalDatabase::Tx& tx) {
            for (const QString& id : dropped)
                tx.remove(Table::LocalImages, photos::cacheKey(id));
        });
        for (const QString& id : dropped)
            photos::PhotoImages::instance().invalidate(photos::cacheKey(id));
        m_changed = true;
    }
}

void PhotoCache::downloadNext()
{
    // Each completion calls downloadNext() again, so the queue drains while no more than three
    // downloads run at once.
    while (m_inFlight < kParallel && !m_queue.isEmpty()) {
        const Wanted wanted = m_queue.takeFirst();
        ++m_inFlight;
        const QString path = QStringLiteral("/products/%1/image")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(wanted.productId)));
        m_api.getBytes(path, this, [this, wanted](const CloudResult& result) {
            // The counter is decremented first, so the end check below already counts this
            // download as done.
            --m_inFlight;
            // A failed download is skipped; the next refresh tries again.
            if (result.ok() && !result.bytes.isEmpty()) {
                try {
                    m_db.transaction([&](LocalDatabase::Tx& tx) {
                        tx.putImage(QJsonObject { { "key", photos::cacheKey(wanted.productId) },
                                        { "businessId", m_businessId }, { "contentType", sniffType(result.bytes) },
                                        { "updatedAt", datetime::nowIso() }, { "version", wanted.version } },
                            result.bytes);
                    });
                    // PhotoImages is told only after the transaction succeeded, so a failed write
                    // leaves the old copy in use.
                    photos::PhotoImages::instance().invalidate(photos::cacheKey(wanted.productId));
                    m_changed = true;
                } catch (const std::exception& error) {
                    qWarning().noquote() << "A downloaded photo could not be kept:" << error.what();
                }
            }
            if (m_queue.isEmpty() && m_inFlight == 0)
                finish();
            else
                downloadNext();
        });
    }
    // This covers a plan that queued nothing; when downloads are still running, their callbacks
    // reach finish() instead.
    if (m_queue.isEmpty() && m_inFlight == 0)
        finish();
}

void PhotoCache::finish()
{
    // The refresh ends once, even if a failure path and a callback both reach here.
    if (!m_running)
        return;
    m_running = false;
    m_queue.clear();
    if (m_changed) {
        // The revision rises only when a copy was stored or dropped, so an unchanged refresh does
        // not make thumbnails reload.
        ++m_revision;
        emit revisionChanged();
    }
    emit refreshed();
}

} // namespace vq::catalogue
