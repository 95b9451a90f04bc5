/*
 * Runs the product photos page in two ways. A queue walks products without a photo one at a time
 * for a camera shot or a file. A matching step pairs many chosen image files with products by file
 * name and saves the ready pairs. open() loads all products, sorts them by name and records which
 * have a photo; that set and the skipped set decide the queue and each match row's status.
 * PhotoMatchRows holds no rules and asks the page through three callbacks. Both ways of saving go
 * through store(), which writes to the device's photo service and marks the product as having a
 * photo.
 */
#include "ProductPhotosPage.h"

#include "AllProducts.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "PhotoImages.h"
#include "PhotoMatching.h"
#include "PhotoStore.h"
#include "ScreenSupport.h"
#include "Toasts.h"

#include <QCollator>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace vq::catalogue {

namespace {

    // Falls back to an empty environment when there is no catalogue context; the database and
    // toast pointers are checked before use.
    CatalogueEnv programEnv()
    {
        CatalogueContext* context = CatalogueContext::instance();
        return context ? context->env() : CatalogueEnv {};
    }

    // plural(1, "photo", "photos") gives "1 photo"; 0 gives "0 photos".
    QString plural(qsizetype n, const QString& one, const QString& many)
    {
        return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
    }

    // The largest file the page reads; bigger ones are no photo a till needs.
    constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

    // A local file address is turned into a path, and anything else is used as the text given.
    // Files that cannot be opened, or that exceed 64 × 1024 × 1024 bytes, give no bytes.
    std::optional<QByteArray> readFile(const QUrl& file)
    {
        QFile f(file.isLocalFile() ? file.toLocalFile() : file.toString());
        if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileBytes)
            return std::nullopt;
        return f.readAll();
    }

    // Decides by extension alone, case-insensitively: "IMG_1.JPG" passes, while "notes.txt" or a
    // name with no suffix does not.
    bool isImageName(const QString& name)
    {
        static const QStringList kinds { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
            QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("tif"),
            QStringLiteral("tiff"), QStringLiteral("heic") };
        return kinds.contains(QFileInfo(name).suffix().toLower());
    }

} // namespace

// ---- Rows -------------------------------------------------------------------------------

void PhotoMatchRows::reset(QList<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Refreshes every role of every row, since a pick or the replace switch can change any row's
// status and badge.
void PhotoMatchRows::refresh()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int PhotoMatchRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PhotoMatchRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    // A product picked by hand overrides the automatic match.
    const std::optional<QString> product = row.picked ? row.picked : row.matched;
    // Without a status callback the state is empty, so the badge is empty too.
    const QString state = status ? status(row) : QString();
    switch (role) {
    case FileNameRole:
        return row.fileName;
    case FileUrlRole:
        return row.file;
    case ProductNameRole:
        return product && productName ? productName(*product) : QString();
    case StatusRole:
        return state;
    case BadgeRole:
        // A row that keeps the existing photo says so. A ready row says whether it replaces a
        // photo the product already has.
        if (state == u"keeps")
            return QStringLiteral("Has a photo, kept");
        if (state == u"ready")
            return product && hasPhoto && hasPhoto(*product) ? QStringLiteral("Replaces its photo")
                                                             : QStringLiteral("Ready");
        return QString();
    case NoteRole:
        // The matcher's note is hidden once a product has been picked by hand.
        return row.picked ? QString() : row.note;
    }
    return {};
}

QHash<int, QByteArray> PhotoMatchRows::roleNames() const
{
    return { { FileNameRole, "fileName" }, { FileUrlRole, "fileUrl" }, { ProductNameRole, "productName" },
        { StatusRole, "status" }, { BadgeRole, "badge" }, { NoteRole, "note" } };
}

// ---- The page ---------------------------------------------------------------------------

ProductPhotosPage::ProductPhotosPage(QObject* parent)
    : ProductPhotosPage(programEnv(), parent)
{
}

// The rows model is a member of the page, so callbacks capturing this live no longer than the page
// that answers them.
ProductPhotosPage::ProductPhotosPage(const CatalogueEnv& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    m_rows.status = [this](const PhotoMatchRows::Row& row) { return rowStatus(row); };
    m_rows.productName = [this](const QString& id) {
        const Product* p = byId(id);
        return p ? p->name : QString();
    };
    m_rows.hasPhoto = [this](const QString& id) { return hasPhoto(id); };
}

void ProductPhotosPage::open()
{
    // Does nothing when signed out. Loading stays true until the product list arrives.
    const ShopInfo shop = shopInfo(m_env.auth);
    if (!shop.signedIn())
        return;
    m_loading = true;
    emit changed();
    allProducts(m_env, shop.businessId, true, this, [this](const QList<Product>& products) {
        setProducts(products);
        m_loading = false;
        emit changed();
    });
}

// A stable, case-insensitive sort by name keeps equal names in load order. A product counts as
// having a photo when it has a LocalImages row or a non-empty image address. Without a database,
// only the address counts.
void ProductPhotosPage::setProducts(const QList<Product>& products)
{
    m_products = products;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_products.begin(), m_products.end(),
        [&](const Product& a, const Product& b) { return collator.compare(a.name, b.name) < 0; });
    m_withPhoto.clear();
    for (const Product& p : m_products) {
        const bool own = m_env.database && m_env.database->reader().get(Table::LocalImages, photos::productKey(p.id));
        if (own || (p.imageUrl && !p.imageUrl->isEmpty()))
            m_withPhoto.insert(p.id);
    }
    emit changed();
}

QString ProductPhotosPage::intro() const
{
    // The ending depends on whether the shop is in the cloud, e.g. "... smaller on this device and
    // kept on it."
    const bool cloud = shopInfo(m_env.auth).cloud;
    return QStringLiteral("Add photos to products you already have: one at a time with the camera, or many at "
                          "once matched by their file names. Photos are made smaller on this device")
        + (cloud ? QStringLiteral(" and upload as the app syncs") : QStringLiteral(" and kept on it")) + u'.';
}

QString ProductPhotosPage::emptyText() const
{
    // Shown only after loading, so an empty list during loading says nothing.
    return !m_loading && m_products.isEmpty() ? QStringLiteral("You have no products yet. Add or import some first.")
                                              : QString();
}

// Uses the sorted order, so an index into these names is an index into m_products, as
// pickProduct() expects.
QStringList ProductPhotosPage::productNames() const
{
    QStringList names;
    for (const Product& p : m_products)
        names.append(p.name);
    return names;
}

// Searches linearly. The pointer stays valid until setProducts() replaces the list.
const Product* ProductPhotosPage::byId(const QString& id) const
{
    for (const Product& p : m_products)
        if (p.id == id)
            return &p;
    return nullptr;
}

bool ProductPhotosPage::hasPhoto(const QString& productId) const
{
    return m_withPhoto.contains(productId);
}

// Recomputed on each call: products in name order with no photo that were not skipped. The first
// one is the current product.
QList<const Product*> ProductPhotosPage::queue() const
{
    QList<const Product*> out;
    for (const Product& p : m_products)
        if (!m_withPhoto.contains(p.id) && !m_skipped.contains(p.id))
            out.append(&p);
    return out;
}

QString ProductPhotosPage::queueText() const
{
    return plural(queue().size(), QStringLiteral("product"), QStringLiteral("products"))
        + QStringLiteral(" without a photo");
}

QString ProductPhotosPage::currentName() const
{
    const auto q = queue();
    return q.isEmpty() ? QString() : q.first()->name;
}

QString ProductPhotosPage::currentDetails() const
{
    const auto q = queue();
    if (q.isEmpty())
        return QString();
    const Product& p = *q.first();
    QString text = formatMoney(p.sellingPrice);
    if (p.category && !p.category->isEmpty())
        text += QStringLiteral(" · ") + *p.category;
    if (!p.barcode.isEmpty())
        text += QStringLiteral(" · ") + p.barcode;
    return text;
}

// Said only when loading has finished, products exist and the queue is empty. It tells a fully
// photographed shop apart from one where products were skipped.
QString ProductPhotosPage::doneText() const
{
    if (m_loading || m_products.isEmpty() || !queue().isEmpty())
        return QString();
    if (m_skipped.isEmpty())
        return QStringLiteral("Every product has a photo.");
    return QStringLiteral("You skipped %1.").arg(plural(m_skipped.size(), QStringLiteral("product"), QStringLiteral("products")));
}

// Cloud shops mark the photo for upload later, and device-only shops never upload. On success, the
// cached image is invalidated and the product leaves the queue. Exceptions are logged and count as
// not saved.
bool ProductPhotosPage::store(const QString& productId, const QByteArray& bytes, const QString& fileName)
{
    if (!m_env.database)
        return false;
    const ShopInfo shop = shopInfo(m_env.auth);
    try {
        const bool saved = photos::ProductPhotoService(*m_env.database)
                               .save(shop.businessId, productId, bytes, fileName,
                                   shop.cloud ? photos::Upload::Later : photos::Upload::Never);
        if (saved) {
            photos::PhotoImages::instance().invalidate(photos::productKey(productId));
            m_withPhoto.insert(productId);
        }
        return saved;
    } catch (const std::exception& error) {
        qWarning().noquote() << "A product photo could not be stored:" << error.what();
        return false;
    }
}

void ProductPhotosPage::toast(bool good, const QString& message)
{
    if (!m_env.toasts)
        return;
    if (good)
        m_env.toasts->success(message);
    else
        m_env.toasts->error(message);
}

void ProductPhotosPage::photoForCurrent(const QUrl& file)
{
    // An unreadable file becomes empty bytes, which bytesForCurrent() reports as a photo that
    // could not be read.
    const std::optional<QByteArray> bytes = readFile(file);
    bytesForCurrent(bytes.value_or(QByteArray()), QFileInfo(file.fileName()).fileName());
}

void ProductPhotosPage::bytesForCurrent(const QByteArray& bytes, const QString& fileName)
{
    const auto q = queue();
    // Ignored when nothing is queued or a save is already running.
    if (q.isEmpty() || m_saving)
        return;
    // Copied, so the product's name is still at hand for the message after the save has moved it
    // out of the queue.
    const Product product = *q.first();
    m_saving = true;
    emit changed();
    // Empty bytes skip the store entirely.
    const bool saved = !bytes.isEmpty() && store(product.id, bytes, fileName);
    m_saving = false;
    emit changed();
    if (saved)
        toast(true, QStringLiteral("Photo saved for %1").arg(product.name));
    else
        toast(false, QStringLiteral("That photo could not be read. Try another, or a JPG or PNG."));
}

void ProductPhotosPage::skip()
{
    const auto q = queue();
    if (q.isEmpty())
        return;
    // The current product joins the skipped set, so the queue moves on. goAgain() clears the set
    // to bring the skipped products back.
    m_skipped.insert(q.first()->id);
    emit changed();
}

void ProductPhotosPage::goAgain()
{
    m_skipped.clear();
    emit changed();
}

void ProductPhotosPage::setReplace(bool on)
{
    if (on == m_replace)
        return;
    m_replace = on;
    // Row statuses depend on m_replace, so every row is refreshed.
    m_rows.refresh();
    emit changed();
}

QString ProductPhotosPage::chooseText() const
{
    return m_rows.rows().isEmpty() ? QStringLiteral("Choose photos") : QStringLiteral("Choose other photos");
}

void ProductPhotosPage::choose(const QList<QUrl>& files)
{
    QList<PhotoMatchRows::Row> rows;
    QStringList names;
    // Names that are not images are dropped before matching, so the names, the rows and the
    // matches line up index by index. Each new row starts with no match, no pick and no note.
    for (const QUrl& file : files) {
        const QString name = file.fileName();
        if (!isImageName(name))
            continue;
        rows.append(PhotoMatchRows::Row { file, name, std::nullopt, std::nullopt, QString() });
        names.append(name);
    }
    const QList<PhotoMatch> matches = matchPhotos(m_products, names);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].matched = matches[i].productId;
        rows[i].note = matches[i].note;
    }
    // New rows replace the ones chosen before.
    m_rows.reset(rows);
    emit changed();
}

void ProductPhotosPage::clearMatching()
{
    m_rows.reset({});
    m_progress.clear();
    emit changed();
}

void ProductPhotosPage::pickProduct(int row, int productIndex)
{
    // productIndex counts in m_products' sorted order, the same order productNames() gives.
    // Out-of-range rows or indexes are ignored.
    if (row < 0 || row >= m_rows.rows().size() || productIndex < 0 || productIndex >= m_products.size())
        return;
    m_rows.rows()[row].picked = m_products[productIndex].id;
    m_rows.refresh();
    emit changed();
}

QString ProductPhotosPage::rowStatus(const PhotoMatchRows::Row& row) const
{
    // "none" means no product is picked or matched. "keeps" means the product already has a photo
    // and replacing is off. Everything else is "ready".
    const std::optional<QString> product = row.picked ? row.picked : row.matched;
    if (!product)
        return QStringLiteral("none");
    if (hasPhoto(*product) && !m_replace)
        return QStringLiteral("keeps");
    return QStringLiteral("ready");
}

int ProductPhotosPage::readyCount() const
{
    int n = 0;
    for (const auto& row : m_rows.rows())
        if (rowStatus(row) == u"ready")
            ++n;
    return n;
}

// For example, five rows with three ready (one replacing), one keeping and one unmatched read "3
// ready to save · 1 product has a photo already · 1 with no product · 1 will replace the photo the
// product has."
QString ProductPhotosPage::summary() const
{
    if (m_rows.rows().isEmpty())
        return QString();
    int keeps = 0, none = 0, replaces = 0;
    for (const auto& row : m_rows.rows()) {
        const QString state = rowStatus(row);
        if (state == u"keeps")
            ++keeps;
        else if (state == u"none")
            ++none;
        else if (hasPhoto(row.picked ? *row.picked : *row.matched))
            ++replaces;
    }
    QString text = QStringLiteral("%1 ready to save").arg(readyCount());
    if (keeps > 0)
        text += QStringLiteral(" · %1 a photo already")
                    .arg(plural(keeps, QStringLiteral("product has"), QStringLiteral("products have")));
    if (none > 0)
        text += QStringLiteral(" · %1 with no product").arg(none);
    if (replaces > 0)
        text += QStringLiteral(" · %1 will replace the photo the product has.").arg(replaces);
    return text;
}

QString ProductPhotosPage::saveText() const
{
    return QStringLiteral("Save %1").arg(plural(readyCount(), QStringLiteral("photo"), QStringLiteral("photos")));
}

void ProductPhotosPage::saveMatched()
{
    if (m_saving)
        return;
    // The ready rows are collected first, so the rows saved are those that were ready when saving
    // began, even though store() marks products as having a photo along the way.
    QList<PhotoMatchRows::Row> ready;
    for (const auto& row : m_rows.rows())
        if (rowStatus(row) == u"ready")
            ready.append(row);
    if (ready.isEmpty())
        return;
    m_saving = true;
    int saved = 0;
    QStringList unreadable;
    // One after another, so the page shows how far it is and nothing else waits long.
    for (qsizetype i = 0; i < ready.size(); ++i) {
        // E.g. "Saving photos: 2 of 5".
        m_progress = QStringLiteral("Saving photos: %1 of %2").arg(i + 1).arg(ready.size());
        emit changed();
        const PhotoMatchRows::Row& row = ready[i];
        const QString productId = row.picked ? *row.picked : *row.matched;
        const std::optional<QByteArray> bytes = readFile(row.file);
        // A failed row adds its product's name to the message. A product no longer in the list is
        // counted neither as saved nor as failed.
        if (bytes && store(productId, *bytes, row.fileName))
            ++saved;
        else if (const Product* p = byId(productId))
            unreadable.append(p->name);
    }
    m_saving = false;
    m_progress.clear();
    const bool cloud = shopInfo(m_env.auth).cloud;
    QString message = plural(saved, QStringLiteral("photo"), QStringLiteral("photos")) + QStringLiteral(" saved")
        + (cloud ? QStringLiteral(", uploading as the app syncs.") : QStringLiteral("."));
    if (!unreadable.isEmpty())
        message += QStringLiteral(" The photo for %1 could not be read. Try a JPG or PNG on the product itself.")
                       .arg(unreadable.join(QStringLiteral(", ")));
    // The toast is an error if any photo failed, even when others were saved. The rows are cleared
    // after every save run.
    toast(unreadable.isEmpty(), message);
    m_rows.reset({});
    emit changed();
}

} // namespace vq::catalogue
