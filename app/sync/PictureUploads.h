#pragma once

// The picture step of a sync cycle. A picture taken on this device for a cloud shop (a
// product photo under `product:{productId}`, the shop's logo under `business:{id}`)
// waits in `localImages` with `pendingUpload` set until the service has it. Each goes
// the way the service hands out: ask for a signed upload address with the picture's
// type, PUT the bytes there, confirm the key. Only then is the mark cleared, and only
// when the stored record is still the one read for sending (same bytes, type and time
// of writing): a picture replaced during its upload, even by the same bytes, stays
// marked and goes in the next cycle, so the newer one is never lost.
//
// Failures are silent (logged): the picture stays marked, the next one is tried, and
// the cycle goes on to its pull.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "LocalDatabase.h"

namespace vq {
class CloudApi;
} // namespace vq

namespace vq::sync {

class CycleWorker;

struct PicturesSent {
    int uploaded = 0;
    int failed = 0;
};

// The keys of the business's pictures that wait for upload and that the service takes
// (product photos and the logo), in key order.
QStringList picturesToUpload(LocalDatabase& db, const QString& businessId);

class PictureUploads : public QObject {
    Q_OBJECT
public:
    using StillCurrent = std::function<bool()>;
    using Done = std::function<void(const PicturesSent&)>;

    // `current` is asked before every call: once the cycle's session ended nothing more
    // is sent. Database work goes through the cycle's `worker`.
    PictureUploads(CloudApi& api, CycleWorker& worker, QString businessId, StillCurrent current,
        QObject* parent = nullptr);

    // Uploads every waiting picture, one after another, then calls `done` once.
    void start(Done done);

private:
    void next();
    void uploadPicture(const QString& key, const LocalImage& image);
    // `sent` is the record as read for sending: its mark is cleared only while the
    // stored record is still that one.
    void settle(const QString& key, bool confirmed, const QString& why, const LocalImage& sent = {});

    CloudApi& m_api;
    CycleWorker& m_worker;
    QString m_businessId;
    StillCurrent m_current;
    Done m_done;
    QStringList m_keys;
    PicturesSent m_sent;
};

} // namespace vq::sync
