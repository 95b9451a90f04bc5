#pragma once

// Device-side reads of the catalogue and of the stock log, and the merging rules that
// put the device's unsent changes on top of a page the cloud answered.

#include "Product.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace vq {
class LocalDatabase;
}

namespace vq::catalogue {

struct ProductPage {
    QList<Product> items;
    qint64 total = 0;
};

struct MovementPage {
    QList<QJsonObject> items; // each with `productName` and, where known, `createdByName`
    qint64 total = 0;
};

// The signed-in user, whose name the device writes on its own movements.
struct SignedInUser {
    QString id;
    QString name;
};

class CatalogueQueries {
public:
    explicit CatalogueQueries(LocalDatabase& database);

    // Products whose name, SKU or barcode contains the text (ignoring case), newest
    // first, one page (pages count from 1). Reads the text index, never the whole list.
    ProductPage searchPage(const QString& businessId, int page, int pageSize, const QString& search);
    // The distinct non-empty categories, in the order people expect (locale comparison).
    QStringList categories(const QString& businessId);
    std::optional<Product> byId(const QString& businessId, const QString& id) const;
    std::optional<Product> findByCode(const QString& businessId, const QString& code);
    // findBySlug over the device's products.
    std::optional<Product> findBySlug(const QString& businessId, const QString& slug);
    // Every product of the business, newest first: one read of the whole shop, for a
    // worker thread's connection (AllProducts.h).
    QList<Product> allProducts(const QString& businessId) const;
    // Up to `limit` products that are not sets, not in `exclude`, and whose name, SKU or
    // barcode contains the text, in name order: the set editor's candidates.
    QList<Product> partCandidates(
        const QString& businessId, const QString& text, const QSet<QString>& exclude, int limit);
    // Products of the business by id, in the given order, skipping missing ones.
    QList<Product> byIds(const QString& businessId, const QStringList& ids) const;

    // Each set's stock from its parts: at `branchId` when one is given and the shop keeps
    // branch stock rows (a part without a row there counts 0), else the parts' own stock.
    QList<Product> withSetStock(
        QList<Product> items, const QString& businessId, const std::optional<QString>& branchId) const;

    // ---- Merging a cloud page -----------------------------------------------------------

    // Products with local changes the cloud may not show yet. `readsOwnStock`: every
    // product of an unsent product (not a delete), stock movement, sale or return entry,
    // plus every recently pushed one; otherwise only recently pushed edits and unsent
    // product entries (not deletes). `recent` maps product id to "edited".
    QSet<QString> pendingProductIds(
        const QString& businessId, bool readsOwnStock, const QHash<QString, bool>& recent) const;
    // Replaces the page's pending products by the device's copy: whole when the device
    // reads its own stock, else keeping the cloud's (branch) quantity and low flag.
    QList<QJsonObject> overlayPending(const QList<QJsonObject>& items, const QString& businessId, bool readsOwnStock,
        const QHash<QString, bool>& recent) const;
    // Stores the merged page on the device; when the device does not read its own stock a
    // product already stored keeps its own quantity and low flag.
    void storeServiceItems(const QList<QJsonObject>& items, const QString& businessId, bool readsOwnStock);
    // Puts in front of the page the products with an unsent create or update (or pushed
    // and edited in the last minute) that it lacks, at the read branch's quantity when it
    // has a row there; the total grows by their number.
    ProductPage prependPending(ProductPage page, const QString& businessId, const std::optional<QString>& branchRead,
        const QHash<QString, bool>& recent) const;

    // ---- Stock log ------------------------------------------------------------------------

    // The device's movements: those whose `createdAt` begins with `date` (when given) and
    // whose product name or reason contains the search (ignoring case), newest first.
    // Without a search only the page is read; a search looks at every movement of the days.
    MovementPage movementPage(const QString& businessId, int page, int pageSize, const QString& search,
        const QString& date, const SignedInUser& user);
    // Puts the device's unsent movements that the cloud page lacks in front of it.
    MovementPage mergeMovementPage(MovementPage servicePage, const QString& businessId, const SignedInUser& user);
    // Ids of movements still waiting in the outbox: stock movement creates, the movement
    // of each item of a sale create, and the opening stock inside product creates.
    QStringList unsentMovementIds(const QString& businessId) const;

private:
    QList<QJsonObject> pendingEntries(const QString& businessId) const;
    // Who made a movement: the signed-in user's name on their own movements, or on every
    // movement when it is known to be theirs (it waits in this device's outbox).
    enum class NameTheUser { WhenTheirs, Always };
    // Gives each row its product's name on the device, where the device has one.
    void nameMovements(QList<QJsonObject>& rows, const QString& businessId, const SignedInUser& user,
        NameTheUser nameTheUser) const;

    LocalDatabase& m_db;
};

} // namespace vq::catalogue
