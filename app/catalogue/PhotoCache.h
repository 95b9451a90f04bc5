#pragma once

// `PhotoCache`: every device of a cloud shop keeps copies of the service's product photos
// (`photo-cache:{productId}`), so the till and the products page show pictures without a
// connection. A refresh asks the service which photos exist in which version, downloads
// what changed, three at a time, and drops the copies nobody needs any more. The
// revision rises whenever a copy was stored or dropped, so thumbnails look again.

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QStringList>

#include <functional>

namespace vq {
class CloudApi;
class LocalDatabase;
} // namespace vq

namespace vq::catalogue {

class PhotoCache : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static constexpr int kKeep = 500;
    static constexpr int kParallel = 3;

    PhotoCache(LocalDatabase& db, CloudApi& api, QObject* parent = nullptr);

    // For a cloud shop; a refresh already running makes this one do nothing.
    void refresh(const QString& businessId);
    bool running() const { return m_running; }
    int revision() const { return m_revision; }

    // The address a product's picture shows from on this device: its own photo, then the
    // copy of the service's, then the web address it carries ("" for none).
    static QString displayUrl(LocalDatabase& db, const QString& productId, const QString& imageUrl);

signals:
    void revisionChanged();
    // A refresh ended (tests wait for it).
    void refreshed();

private:
    struct Wanted {
        QString productId;
        QString version;
    };
    void plan(const QString& businessId, const QJsonArray& listed);
    void downloadNext();
    void finish();

    LocalDatabase& m_db;
    CloudApi& m_api;
    bool m_running = false;
    int m_revision = 0;
    QString m_businessId;
    QList<Wanted> m_queue;
    int m_inFlight = 0;
    bool m_changed = false;
};

} // namespace vq::catalogue
