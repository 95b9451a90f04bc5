/*
 * Declares the QML photos page and the list model behind its "Match by file name" mode. The page
 * keeps the shop's products sorted by name, two sets of ids for products with a photo and products
 * skipped, and a rows model exposed as a constant property. Every property reports through the one
 * changed signal, so any change re-reads all bindings. The one-at-a-time flow walks queue(), and
 * going again is offered only once that queue is empty and something was skipped. The model stores
 * files and product values only, and reads status, display names and photo presence through its
 * three std::function members.
 */
#pragma once

// The photos page `app-product-photos`: photos for products the shop already has, one
// at a time with the camera or a file, or many at once matched by their file names.

#include "CatalogueContext.h"
#include "Product.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>
#include <QUrl>

#include <functional>

namespace vq::catalogue {

// The picked photos of "Match by file name", each with its product and status.
class PhotoMatchRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    // Custom roles start just above Qt::UserRole so they never collide with Qt's built-in roles;
    // roleNames() gives QML their names.
    enum Role { FileNameRole = Qt::UserRole + 1, FileUrlRole, ProductNameRole, StatusRole, BadgeRole, NoteRole };
    struct Row {
        QUrl file;
        QString fileName;
        // Filled from the file name; pickProduct can override it through picked.
        std::optional<QString> matched;
        std::optional<QString> picked; // a manual pick wins over the match
        QString note;
    };
    using QAbstractListModel::QAbstractListModel;

    void reset(QList<Row> rows);
    // The mutable accessor edits rows in place; unlike reset(), it does nothing by itself to tell
    // attached views.
    QList<Row>& rows() { return m_rows; }
    const QList<Row>& rows() const { return m_rows; }
    void refresh();
    // "none", "keeps" or "ready".
    std::function<QString(const Row&)> status;
    // These three function members start empty, and the model has no product data of its own, so
    // its owner supplies them.
    std::function<QString(const QString&)> productName;
    std::function<bool(const QString&)> hasPhoto;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

class ProductPhotosPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QStringList productNames READ productNames NOTIFY changed)
    // One at a time.
    Q_PROPERTY(QString queueText READ queueText NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(QString currentDetails READ currentDetails NOTIFY changed)
    Q_PROPERTY(QString doneText READ doneText NOTIFY changed)
    Q_PROPERTY(bool canGoAgain READ canGoAgain NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    // Match by file name.
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool replace READ replace WRITE setReplace NOTIFY changed)
    Q_PROPERTY(QString chooseText READ chooseText NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)
    Q_PROPERTY(int readyCount READ readyCount NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)

public:
    explicit ProductPhotosPage(QObject* parent = nullptr);
    ProductPhotosPage(const CatalogueEnv& env, QObject* parent = nullptr);

    Q_INVOKABLE void open();
    // For tests: the products as the page would load them.
    void setProducts(const QList<Product>& products);

    bool loading() const { return m_loading; }
    QString intro() const;
    QString emptyText() const;
    QStringList productNames() const;

    QString queueText() const;
    QString currentName() const;
    QString currentDetails() const;
    QString doneText() const;
    // True only when every product has been offered once (queue empty) and at least one was
    // skipped, so goAgain has something to bring back.
    bool canGoAgain() const { return queue().isEmpty() && !m_skipped.isEmpty(); }
    bool saving() const { return m_saving; }
    Q_INVOKABLE void photoForCurrent(const QUrl& file);
    void bytesForCurrent(const QByteArray& bytes, const QString& fileName);
    Q_INVOKABLE void skip();
    Q_INVOKABLE void goAgain();

    // Returns the address of the member model, which lives exactly as long as the page; that is
    // why the rows property can be CONSTANT.
    QAbstractListModel* rows() { return &m_rows; }
    bool replace() const { return m_replace; }
    void setReplace(bool on);
    QString chooseText() const;
    Q_INVOKABLE void choose(const QList<QUrl>& files);
    Q_INVOKABLE void clearMatching();
    Q_INVOKABLE void pickProduct(int row, int productIndex);
    QString summary() const;
    QString saveText() const;
    int readyCount() const;
    QString progressText() const { return m_progress; }
    Q_INVOKABLE void saveMatched();

signals:
    // The single notify signal for every property: emitting it after any state change refreshes
    // all bindings at once.
    void changed();

private:
    QList<const Product*> queue() const;
    const Product* byId(const QString& id) const;
    bool hasPhoto(const QString& productId) const;
    QString rowStatus(const PhotoMatchRows::Row& row) const;
    bool store(const QString& productId, const QByteArray& bytes, const QString& fileName);
    void toast(bool good, const QString& message);

    CatalogueEnv m_env;
    bool m_loading = false;
    QList<Product> m_products; // sorted by name
    // Product ids read through hasPhoto; kept apart from m_products so a stored photo can be noted
    // without reloading the list.
    QSet<QString> m_withPhoto;
    // Skipped ids stay here until goAgain, and canGoAgain depends on it being non-empty.
    QSet<QString> m_skipped;
    bool m_saving = false;
    PhotoMatchRows m_rows;
    // Bound to the replace property; readyCount and the status rows may depend on it through
    // rowStatus.
    bool m_replace = false;
    QString m_progress;
};

} // namespace vq::catalogue
