#pragma once

// Displayable addresses for pictures held in the device database. QML cannot show bytes,
// so each stored picture gets an `image://vqphoto/...` address, made once per key and
// reused; the address carries a revision, so a replaced picture shows at once while an
// unchanged one stays in QML's cache. The bytes are copied here under a lock, because
// Qt Quick may load pictures on its own threads while the database stays on ours.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

class QQmlEngine;

namespace vq {
class LocalDatabase;
}

namespace vq::photos {

class PhotoImages {
public:
    static PhotoImages& instance();
    // Adds the image provider to the engine once.
    static void ensureProvider(QQmlEngine* engine);

    // The address of the picture stored under `key`, or "" when there is none.
    QString resolve(LocalDatabase& db, const QString& key);
    // The address of bytes not stored yet (a photo waiting for its product to be saved).
    QString resolveBytes(const QString& key, const QByteArray& bytes);
    // Releases the key's address; the next resolve reads the picture again.
    void invalidate(const QString& key);
    void clear();

    QByteArray bytesFor(const QString& id) const;

private:
    mutable QMutex m_mutex;
    struct Entry {
        QByteArray bytes;
        QString address;
    };
    QHash<QString, Entry> m_entries;
    QHash<QString, int> m_revisions;
};

} // namespace vq::photos
