#include "ProductImagePanel.h"

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "LocalDatabase.h"
#include "PhotoImages.h"
#include "Product.h"
#include "ProductRepository.h"
#include "ScreenSupport.h"
#include "Toasts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QUrl>

namespace vq::catalogue {

namespace {

    const QString kPendingKey = QStringLiteral("pending-photo");

    bool isWebAddress(const QString& text)
    {
        return text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
            || text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    }

} // namespace

ProductImagePanel::ProductImagePanel(const CatalogueEnv& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
}

void ProductImagePanel::setProduct(const std::optional<Product>& product)
{
    m_productId = product ? std::optional<QString>(product->id) : std::nullopt;
    m_savedAddress = product ? product->imageUrl.value_or(QString()) : QString();
    emit changed();
}

QString ProductImagePanel::shownUrl() const
{
    if (m_pendingPhoto)
        return m_pendingPreview;
    if (!m_pendingAddress.isEmpty())
        return m_pendingAddress;
    if (m_productId && m_env.database) {
        auto& images = photos::PhotoImages::instance();
        // The device's own photo wins, then the copy of the service's, then the address.
        for (const QString& key : { photos::productKey(*m_productId), photos::cacheKey(*m_productId) })
            if (const QString url = images.resolve(*m_env.database, key); !url.isEmpty())
                return url;
    }
    return m_savedAddress;
}

bool ProductImagePanel::canRemove() const
{
    if (busy())
        return false;
    if (hasPending())
        return true;
    return m_productId && !shownUrl().isEmpty();
}

QString ProductImagePanel::progressText() const
{
    return m_compressing ? QStringLiteral("Compressing photo… %1%").arg(m_percent) : QString();
}

QString ProductImagePanel::note() const
{
    return hasPending() ? QStringLiteral("Saved when you save the product.") : QString();
}

bool ProductImagePanel::offersAddress() const
{
    return shopInfo(m_env.auth).cloud;
}

void ProductImagePanel::pickFile(const QUrl& file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty() || m_compressing)
        return;
    m_compressing = true;
    m_percent = 0;
    emit changed();
    // Compressing runs on this thread; showing each step keeps the panel alive meanwhile.
    setCompressed(photos::compressFile(path, [this](int percent) {
        m_percent = percent;
        emit changed();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }));
}

void ProductImagePanel::pickBytes(const QByteArray& bytes, const QString& fileName)
{
    if (m_compressing)
        return;
    m_compressing = true;
    m_percent = 0;
    emit changed();
    setCompressed(photos::compress(bytes, fileName, [this](int percent) {
        m_percent = percent;
        emit changed();
    }));
}

void ProductImagePanel::setCompressed(const std::optional<photos::Photo>& photo)
{
    m_compressing = false;
    if (!photo) {
        emit changed();
        fail(QStringLiteral("Could not process this image, try a different file"));
        return;
    }
    m_pendingPhoto = photo;
    m_pendingAddress.clear();
    m_addressError.clear();
    m_pendingPreview = photos::PhotoImages::instance().resolveBytes(
        kPendingKey + QString::number(++m_pendingRevision), photo->bytes);
    emit changed();
}

void ProductImagePanel::useAddress(const QString& text)
{
    const QString address = text.trimmed();
    if (!isWebAddress(address) || address.size() > kMaxImageUrlLength) {
        m_addressError = QStringLiteral("Enter a valid image URL (starting with http:// or https://)");
        emit changed();
        return;
    }
    m_addressError.clear();
    m_pendingAddress = address;
    m_pendingPhoto.reset();
    emit changed();
}

std::optional<QString> ProductImagePanel::addressForSave() const
{
    if (!m_pendingAddress.isEmpty())
        return m_pendingAddress;
    // A photo file replaces any address the product had.
    if (m_pendingPhoto)
        return QString();
    return std::nullopt;
}

std::optional<QString> ProductImagePanel::commit(const QString& productId)
{
    const std::optional<QString> address = addressForSave();
    const ShopInfo shop = shopInfo(m_env.auth);
    if (m_pendingPhoto && m_env.database) {
        // A cloud shop's photo goes up with the next sync cycle, which the product's own
        // change starts within a second when the service can be reached.
        photos::ProductPhotoService(*m_env.database)
            .store(shop.businessId, productId, *m_pendingPhoto, shop.cloud ? photos::Upload::Later : photos::Upload::Never);
        photos::PhotoImages::instance().invalidate(photos::productKey(productId));
    }
    if (m_pendingAddress.size() && m_env.database) {
        // A pasted address replaces the device's photo, which would otherwise be shown first.
        m_env.database->transaction(
            [&](LocalDatabase::Tx& tx) { tx.remove(Table::LocalImages, photos::productKey(productId)); });
        photos::PhotoImages::instance().invalidate(photos::productKey(productId));
    }
    m_pendingPhoto.reset();
    m_pendingAddress.clear();
    emit changed();
    return address;
}

void ProductImagePanel::removePhoto()
{
    if (busy())
        return;
    if (hasPending()) {
        m_pendingPhoto.reset();
        m_pendingAddress.clear();
        emit changed();
        return;
    }
    if (!m_productId)
        return;
    const ShopInfo shop = shopInfo(m_env.auth);
    const QString productId = *m_productId;
    if (!shop.cloud || !m_env.api) {
        removeOnDevice(shop.businessId, productId);
        notify(QStringLiteral("Photo removed"));
        return;
    }
    // A cloud shop's photo goes on the service first, even when the device still holds a
    // newer one waiting for upload: removing only the waiting one would bring the older
    // photo of the service back on every till. Without the service nothing changes.
    m_removing = true;
    emit changed();
    m_env.api->del(QStringLiteral("/products/%1/image").arg(productId), this, [=, this](const CloudResult& result) {
        m_removing = false;
        // Not on the service at all (made on this device and never sent): only ours is left.
        const bool unknownThere = !result.ok() && result.failure->status == 404;
        if (!result.ok() && !unknownThere) {
            emit changed();
            fail(QStringLiteral("Could not remove the photo. Check your connection."));
            return;
        }
        removeOnDevice(shop.businessId, productId);
        notify(QStringLiteral("Photo removed"));
        emit removedOnService(productId);
    });
}

void ProductImagePanel::removeOnDevice(const QString& businessId, const QString& productId)
{
    try {
        if (m_env.database)
            photos::ProductPhotoService(*m_env.database).remove(productId);
        // The address goes too, or the photo would show again from it.
        if (!m_savedAddress.isEmpty() && m_env.repository) {
            const ShopInfo shop = shopInfo(m_env.auth);
            m_env.repository->update(businessId, productId, ProductChanges {},
                { shop.userId, m_env.branch ? m_env.branch->activeBranchId() : std::nullopt },
                std::optional<std::optional<QString>>(std::optional<QString>()));
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "A product photo could not be removed on this device:" << error.what();
    }
    m_savedAddress.clear();
    for (const QString& key : { photos::productKey(productId), photos::cacheKey(productId) })
        photos::PhotoImages::instance().invalidate(key);
    emit changed();
}

void ProductImagePanel::fail(const QString& message)
{
    if (m_env.toasts)
        m_env.toasts->error(message);
}

void ProductImagePanel::notify(const QString& message)
{
    if (m_env.toasts)
        m_env.toasts->success(message);
}

} // namespace vq::catalogue
