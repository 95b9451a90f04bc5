/*
 * Runs the picture step of a sync. start lists the waiting keys on the cycle's worker. next takes
 * one key at a time and reads its image on the worker, and uploadPicture chains three service
 * calls: ask for an address, upload the bytes, confirm the key. Every outcome of a read or upload,
 * except a picture found already gone, goes through settle, which counts it and calls next, so one
 * picture is in flight at a time. done is called when the keys run out or m_current says the
 * session ended.
 */
#include "PictureUploads.h"

#include "CloudApi.h"
#include "CycleWorker.h"
#include "LocalDatabase.h"
#include "PhotoStore.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace vq::sync {

namespace {

    const QString kProductPrefix = QStringLiteral("product:");
    const QString kLogoPrefix = QStringLiteral("business:");

    bool uploadable(const QString& key)
    {
        // A product key needs an id after the prefix, so a bare "product:" is skipped, while a
        // logo key is taken whatever follows its prefix.
        return (key.startsWith(kProductPrefix) && key.size() > kProductPrefix.size())
            || key.startsWith(kLogoPrefix);
    }

} // namespace

QStringList picturesToUpload(LocalDatabase& db, const QString& businessId)
{
    QStringList keys;
    for (const QJsonObject& record : db.reader().forBusiness(businessId).all(Table::LocalImages)) {
        const QString key = record.value("key").toString();
        if (record.value("pendingUpload").toBool() && uploadable(key))
            keys.append(key);
    }
    return keys;
}

PictureUploads::PictureUploads(
    CloudApi& api, CycleWorker& worker, QString businessId, StillCurrent current, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_worker(worker)
    , m_businessId(std::move(businessId))
    , m_current(std::move(current))
{
}

void PictureUploads::start(Done done)
{
    m_done = std::move(done);
    m_worker.run<QStringList>(
        this, [businessId = m_businessId](LocalDatabase& db) { return picturesToUpload(db, businessId); },
        [this](WorkerAnswer<QStringList> answer) {
            // A failed listing is logged and treated as an empty list, so next still reaches done.
            if (!answer.value)
                qCWarning(lcSync).noquote() << "Pictures waiting for upload could not be listed:" << answer.error;
            m_keys = answer.value.value_or(QStringList());
            next();
        });
}

void PictureUploads::next()
{
    // Keys left when the session ends are dropped without being counted as failed; they stay
    // marked in the database.
    if (m_keys.isEmpty() || !m_current()) {
        m_keys.clear();
        // m_done is moved out before the call, so a later arrival here finds it empty and calls
        // nothing.
        const Done done = std::move(m_done);
        if (done)
            done(m_sent);
        return;
    }
    const QString key = m_keys.takeFirst();
    m_worker.run<std::optional<LocalImage>>(
        this, [key](LocalDatabase& db) { return db.reader().getImage(key); },
        [this, key](WorkerAnswer<std::optional<LocalImage>> answer) {
            if (!answer.value) {
                settle(key, false, answer.error);
                return;
            }
            // An unreadable record counts as failed, while one that is gone or already cleared is
            // skipped without being counted.
            const std::optional<LocalImage>& image = *answer.value;
            // Removed or already sent since the list was read: nothing to do.
            if (!image || !image->record.value("pendingUpload").toBool()) {
                next();
                return;
            }
            if (image->blob.isEmpty()) {
                settle(key, false, QStringLiteral("the stored picture has no bytes"));
                return;
            }
            uploadPicture(key, *image);
        });
}

void PictureUploads::uploadPicture(const QString& key, const LocalImage& image)
{
    const QString contentType = image.contentType();
    const bool product = key.startsWith(kProductPrefix);
    // The id goes into the address as text, never as a path of its own.
    const QString productPath = product
        ? QStringLiteral("/products/") + QString::fromLatin1(QUrl::toPercentEncoding(key.mid(kProductPrefix.size())))
        : QString();
    const QString askPath
        = product ? productPath + QStringLiteral("/image-upload-url") : QStringLiteral("/businesses/me/logo-upload-url");

    m_api.post(askPath, QJsonObject { { "contentType", contentType } }, this,
        [this, key, contentType, image, product, productPath](const CloudResult& asked) {
            if (!asked.ok()) {
                settle(key, false,
                    QStringLiteral("no upload address (%1 %2)").arg(asked.failure->status).arg(asked.failure->statusText));
                return;
            }
            const QJsonObject ticket = asked.value.toObject();
            const QUrl uploadUrl(ticket.value("uploadUrl").toString(), QUrl::StrictMode);
            const QString imageKey = ticket.value("key").toString();
            const QString scheme = uploadUrl.scheme().toLower();
            // Only an absolute http or https address together with a non-empty key is used;
            // anything else counts as a failure for this picture.
            if (!uploadUrl.isValid() || (scheme != u"https" && scheme != u"http") || imageKey.isEmpty()) {
                settle(key, false, QStringLiteral("the service answered no usable upload address"));
                return;
            }
            // The session is checked again between the steps, since each answer can arrive after
            // it ended.
            if (!m_current()) {
                settle(key, false, QStringLiteral("the session ended"));
                return;
            }
            m_api.upload(uploadUrl, image.blob, contentType, this,
                [this, key, image, product, productPath, imageKey](const CloudResult& sent) {
                    if (!sent.ok()) {
                        settle(key, false, QStringLiteral("Could not upload the photo (%1)").arg(sent.failure->status));
                        return;
                    }
                    if (!m_current()) {
                        settle(key, false, QStringLiteral("the session ended"));
                        return;
                    }
                    const QString confirmPath = product ? productPath + QStringLiteral("/image")
                                                        : QStringLiteral("/businesses/me/logo");
                    // Both routes take the key the service handed out; the logo route names it
                    // logoUrl.
                    const QJsonObject confirm = product ? QJsonObject { { "imageKey", imageKey } }
                                                        : QJsonObject { { "logoUrl", imageKey } };
                    m_api.patch(confirmPath, confirm, this, [this, key, image](const CloudResult& confirmed) {
                        if (!confirmed.ok()) {
                            settle(key, false,
                                QStringLiteral("the upload was not confirmed (%1 %2)")
                                    .arg(confirmed.failure->status)
                                    .arg(confirmed.failure->statusText));
                            return;
                        }
                        // The image as read is passed on so that markUploaded can compare it with
                        // what is stored now.
                        settle(key, true, QString(), image);
                    });
                });
        });
}

void PictureUploads::settle(const QString& key, bool confirmed, const QString& why, const LocalImage& sent)
{
    if (!confirmed) {
        qCInfo(lcSync).noquote() << "Picture" << key << "stays waiting for upload:" << why;
        ++m_sent.failed;
        next();
        return;
    }
    m_worker.run<bool>(
        this, [sent](LocalDatabase& db) { return photos::markUploaded(db, sent); },
        [this, key](WorkerAnswer<bool> answer) {
            // The picture counts as uploaded even when marking failed, since the service already
            // confirmed it.
            if (!answer.value)
                qCWarning(lcSync).noquote() << "Picture" << key << "was uploaded but could not be marked:" << answer.error;
            // Not marked because it was replaced meanwhile: the newer picture goes next cycle.
            ++m_sent.uploaded;
            next();
        });
}

} // namespace vq::sync
