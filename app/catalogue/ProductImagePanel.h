#pragma once

// The product form's image panel: the photo or web address waiting for the product to
// be saved, what the product shows now, and removing its photo. The form hands the
// waiting photo over with commit() once the product itself is stored.

#include "CatalogueContext.h"
#include "PhotoStore.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <optional>

namespace vq::catalogue {

struct Product;

class ProductImagePanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The product form owns its image panel")
    // What the big photo button shows ("" for the "Drop a product photo" text).
    Q_PROPERTY(QString shownUrl READ shownUrl NOTIFY changed)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY changed)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool offersAddress READ offersAddress NOTIFY changed)
    Q_PROPERTY(QString addressError READ addressError NOTIFY changed)

public:
    ProductImagePanel(const CatalogueEnv& env, QObject* parent = nullptr);

    // The product being edited, or none for a new one.
    void setProduct(const std::optional<Product>& product);

    QString shownUrl() const;
    bool hasPending() const { return m_pendingPhoto.has_value() || !m_pendingAddress.isEmpty(); }
    bool canRemove() const;
    bool busy() const { return m_compressing || m_removing; }
    QString progressText() const;
    QString note() const;
    bool offersAddress() const;
    QString addressError() const { return m_addressError; }

    // A picked file (a local file address from the file picker, or a path).
    Q_INVOKABLE void pickFile(const QUrl& file);
    // A snapshot from the camera dialog or bytes from elsewhere.
    Q_INVOKABLE void pickBytes(const QByteArray& bytes, const QString& fileName);
    Q_INVOKABLE void useAddress(const QString& text);
    Q_INVOKABLE void removePhoto();

    // After the product was stored: keeps the waiting photo under the product's id
    // (marked for upload in a cloud shop) and answers the address to store on the
    // product: none to keep the stored one, an empty text to clear it.
    std::optional<QString> commit(const QString& productId);
    // The address the product should carry, known before saving it (see commit()).
    std::optional<QString> addressForSave() const;

signals:
    void changed();
    // The service's photo was removed: the form reads the product again.
    void removedOnService(const QString& productId);

private:
    void setCompressed(const std::optional<photos::Photo>& photo);
    void removeOnDevice(const QString& businessId, const QString& productId);
    void fail(const QString& message);
    void notify(const QString& message);

    CatalogueEnv m_env;
    std::optional<QString> m_productId;
    QString m_savedAddress;
    std::optional<photos::Photo> m_pendingPhoto;
    QString m_pendingPreview;
    QString m_pendingAddress;
    QString m_addressError;
    bool m_compressing = false;
    bool m_removing = false;
    int m_percent = 0;
    int m_pendingRevision = 0;
};

} // namespace vq::catalogue
