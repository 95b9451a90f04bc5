#include "PhotoImages.h"

#include "LocalDatabase.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickImageProvider>

namespace vq::photos {

namespace {

    const QString kProvider = QStringLiteral("vqphoto");

    class Provider final : public QQuickImageProvider {
    public:
        Provider()
            : QQuickImageProvider(QQuickImageProvider::Image)
        {
        }

        QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
        {
            // Bytes that are missing or do not decode give a null image; it is scaled only when
            // QML asks for a size.
            QImage image = QImage::fromData(PhotoImages::instance().bytesFor(id));
            if (!image.isNull() && requestedSize.isValid())
                image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (size)
                *size = image.size();
            return image;
        }
    };

} // namespace

PhotoImages& PhotoImages::instance()
{
    static PhotoImages images;
    return images;
}

void PhotoImages::ensureProvider(QQmlEngine* engine)
{
    if (engine && !engine->imageProvider(kProvider))
        engine->addImageProvider(kProvider, new Provider);
}

QString PhotoImages::resolve(LocalDatabase& db, const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_entries.constFind(key); it != m_entries.cend())
            return it->address;
    }
    std::optional<LocalImage> stored;
    try {
        stored = db.reader().getImage(key);
    } catch (const std::exception& error) {
        qWarning("Photo %s could not be read: %s", qPrintable(key), error.what());
    }
    if (!stored || stored->blob.isEmpty())
        return QString();
    return resolveBytes(key, stored->blob);
}

QString PhotoImages::resolveBytes(const QString& key, const QByteArray& bytes)
{
    QMutexLocker lock(&m_mutex);
    const int revision = ++m_revisions[key];
    const QString address
        = QStringLiteral("image://%1/%2/%3").arg(kProvider, key, QString::number(revision));
    m_entries.insert(key, Entry { bytes, address });
    return address;
}

void PhotoImages::invalidate(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    m_entries.remove(key);
}

void PhotoImages::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

QByteArray PhotoImages::bytesFor(const QString& id) const
{
    // The id is key/revision, and only the part before the first slash names the cached entry.
    const QString key = id.section(u'/', 0, 0);
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? QByteArray() : it->bytes;
}

} // namespace vq::photos
