/*
 * Reads and writes the local records that a shop move carries: the counts and sale order for an
 * upload, batches of rows to send, pages downloaded from the service, and product and logo
 * pictures. planUpload fixes the totals and the order of sales once, then readUploadBatch pages
 * through each kind, by last id for most tables and by position in the plan's sale list for sales.
 * Downloaded pages go through the sync pull writer, except activity, which is written directly.
 * Product pages return the ids whose pictures still have to be fetched.
 */
#include "MoveRecords.h"

#include "LocalDatabase.h"
#include "Outbox.h"
#include "PhotoStore.h"
#include "PullWriter.h"

#include <QHash>
#include <QSet>

namespace vq::moving {

namespace {

    // The list of a pull page each kind is written as; activity is written apart.
    const char* pageListOf(Table table)
    {
        // Activity and any other table give null, which makes writeDownloadedPage drop the page.
        switch (table) {
        case Table::Products:
            return "products";
        case Table::Sales:
            return "sales";
        case Table::Shifts:
            return "shifts";
        case Table::StockMovements:
            return "stockMovements";
        case Table::Customers:
            return "customers";
        case Table::CustomerPayments:
            return "customerPayments";
        default:
            return nullptr;
        }
    }

    // The content type of picture bytes we keep; empty for anything else.
    QString pictureType(const QByteArray& bytes)
    {
        // The kind is judged only by the leading bytes; WebP needs at least 12 bytes because its
        // tag sits at offset 8.
        if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
            return QStringLiteral("image/webp");
        if (bytes.startsWith("\xFF\xD8\xFF"))
            return QStringLiteral("image/jpeg");
        if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
            return QStringLiteral("image/png");
        return {};
    }

} // namespace

const QList<MoveKind>& uploadKinds()
{
    // Each entry is a name, a table and the upload batch size, and sales rows also carry their
    // items. planUpload reads the sales count as counts.at(3), so sales must stay fourth in this
    // list.
    static const QList<MoveKind> kinds {
        { "products", Table::Products, 100 },
        { "shifts", Table::Shifts, 300 },
        { "stock-movements", Table::StockMovements, 300 },
        { "sales", Table::Sales, 50 },
        { "customers", Table::Customers, 300 },
        { "customer-payments", Table::CustomerPayments, 300 },
        { "activity", Table::ActivityLog, 300 },
    };
    return kinds;
}

const QList<MoveKind>& downloadKinds()
{
    // On the way down, sales come right after products.
    static const QList<MoveKind> kinds {
        { "products", Table::Products, 0 },
        { "sales", Table::Sales, 0 },
        { "shifts", Table::Shifts, 0 },
        { "stock-movements", Table::StockMovements, 0 },
        { "customers", Table::Customers, 0 },
        { "customer-payments", Table::CustomerPayments, 0 },
        { "activity", Table::ActivityLog, 0 },
    };
    return kinds;
}

qint64 UploadPlan::total() const
{
    qint64 sum = 0;
    for (qint64 n : counts)
        sum += n;
    return sum;
}

UploadPlan planUpload(LocalDatabase& db, const QString& businessId)
{
    Outbox::clear(db, businessId);
    UploadPlan plan;
    const auto shop = db.forBusiness(businessId);
    for (const MoveKind& kind : uploadKinds())
        plan.counts.append(shop.count(kind.table));
    // A return is stored after the sale it returns from, so the cloud never holds a
    // credit note whose sale has not arrived.
    QStringList returns;
    shop.each(Table::Sales, u"createdAt", KeyRange {}, Order::Ascending, [&](const QJsonObject& sale) {
        // A sale whose returnOfId is a non-empty string is a return. Example: sale A, then R
        // returning A, then sale B, in createdAt order, gives A, B, R.
        const QJsonValue returnOf = sale.value("returnOfId");
        (returnOf.isString() && !returnOf.toString().isEmpty() ? returns : plan.saleIds)
            .append(sale.value("id").toString());
    });
    plan.saleIds += returns;
    // Sales without a `createdAt` are not in that index; they go last.
    if (plan.saleIds.size() < plan.counts.at(3)) {
        const QSet<QString> seen(plan.saleIds.cbegin(), plan.saleIds.cend());
        shop.each(Table::Sales, [&](const QJsonObject& sale) {
            const QString id = sale.value("id").toString();
            if (!seen.contains(id))
                plan.saleIds.append(id);
        });
    }
    return plan;
}

UploadBatch readUploadBatch(LocalDatabase& db, const QString& businessId, const MoveKind& kind, const QString& after,
    const UploadPlan& plan, qsizetype from)
{
    UploadBatch batch;
    const auto shop = db.forBusiness(businessId);
    if (kind.table != Table::Sales) {
        // Keyset paging: an empty `after` starts at the first id, and otherwise only ids strictly
        // above it are read. lastId stays empty when the batch has no rows.
        const KeyRange range = after.isEmpty() ? KeyRange {} : KeyRange::above(after);
        for (const QJsonObject& record : shop.range(kind.table, u"id", range, Query { .limit = kind.uploadBatch })) {
            batch.rows.append(record);
            batch.lastId = record.value("id").toString();
        }
        return batch;
    }
    // Up to uploadBatch ids from position `from` in the plan; a start past the end gives an empty
    // batch.
    const QStringList ids = plan.saleIds.mid(from, kind.uploadBatch);
    QList<QJsonValue> keys;
    for (const QString& id : ids)
        keys.append(id);
    QHash<QString, QJsonArray> items;
    // All items of the batch come from one query keyed by sale id. A sale with no items gets an
    // empty `items` array.
    for (const QJsonObject& item : db.reader().anyOf(Table::SaleItems, u"saleId", keys))
        items[item.value("saleId").toString()].append(item);
    for (const auto& sale : db.reader().getMany(Table::Sales, keys)) {
        // Ids that no longer resolve, or that belong to another business, are skipped, so a batch
        // can hold fewer rows than ids.
        if (!sale || sale->value("businessId").toString() != businessId)
            continue;
        QJsonObject row = *sale;
        row.insert("items", items.value(row.value("id").toString()));
        batch.rows.append(row);
        batch.lastId = row.value("id").toString();
    }
    return batch;
}

int markPicturesForUpload(LocalDatabase& db, const QString& businessId)
{
    // One transaction marks them all, and the result counts only the records newly marked.
    return db.transaction([&](LocalDatabase::Tx& tx) {
        int marked = 0;
        for (const QJsonObject& record : tx.forBusiness(businessId).all(Table::LocalImages)) {
            const QString key = record.value("key").toString();
            // productKey of an empty id is the bare prefix, so a key must be longer than it. This
            // business's logo also counts. Records already pending are skipped and not counted
            // again.
            const bool ours = (key.startsWith(photos::productKey(QString())) && key.size() > photos::productKey(QString()).size())
                || key == photos::logoKey(businessId);
            if (!ours || record.value("pendingUpload").toBool())
                continue;
            // A record whose image cannot be read is left unmarked.
            const auto image = tx.getImage(key);
            if (!image)
                continue;
            QJsonObject changed = image->record;
            changed.insert("pendingUpload", true);
            tx.putImage(changed, image->blob);
            ++marked;
        }
        return marked;
    });
}

QStringList writeDownloadedPage(LocalDatabase& db, const QString& businessId, const MoveKind& kind, const QJsonArray& rows)
{
    // Activity entries are written as they come, with businessId forced to this shop; entries
    // without an id are dropped and no pictures are asked for.
    if (kind.table == Table::ActivityLog) {
        db.transaction([&](LocalDatabase::Tx& tx) {
            for (const QJsonValue& value : rows) {
                QJsonObject entry = value.toObject();
                if (entry.value("id").toString().isEmpty())
                    continue;
                entry.insert("businessId", businessId);
                tx.put(Table::ActivityLog, entry);
            }
        });
        return {};
    }
    const char* list = pageListOf(kind.table);
    if (!list)
        return {};
    // The rows are wrapped as a pull page holding only this kind's list.
    sync::writePulledPage(db, businessId, QJsonObject { { QLatin1String(list), rows } }, false);
    QStringList wanted;
    // Only product pages can ask for pictures.
    if (kind.table != Table::Products)
        return wanted;
    for (const QJsonValue& value : rows) {
        const QJsonObject product = value.toObject();
        const QString id = product.value("id").toString();
        // Only a picture stored on the service can be fetched through the move; a pasted
        // address stays an address and is shown from where it points.
        if (id.isEmpty() || product.value("imageKey").toString().isEmpty())
            continue;
        // A picture already stored is not fetched again, so a repeated page asks only for what is
        // still missing.
        if (!hasPicture(db, photos::productKey(id)))
            wanted.append(id);
    }
    return wanted;
}

bool hasPicture(LocalDatabase& db, const QString& key)
{
    return db.reader().get(Table::LocalImages, key).has_value();
}

bool storeDownloadedPicture(
    LocalDatabase& db, const QString& businessId, const QString& key, const QByteArray& bytes, const QString& now)
{
    // Bytes of an unknown kind are refused before any transaction is opened.
    const QString type = pictureType(bytes);
    if (type.isEmpty())
        return false;
    return db.transaction([&](LocalDatabase::Tx& tx) {
        // A picture taken on this device meanwhile is the newer one.
        if (tx.get(Table::LocalImages, key))
            return false;
        // Stored as not pending upload, since these bytes came from the service.
        tx.putImage(QJsonObject { { "key", key }, { "businessId", businessId }, { "contentType", type },
                        { "updatedAt", now }, { "pendingUpload", false } },
            bytes);
        return true;
    });
}

// Returns true as soon as any upload kind, activity included, has a record for this business.
bool holdsRecords(LocalDatabase& db, const QString& businessId)
{
    const auto shop = db.forBusiness(businessId);
    for (const MoveKind& kind : uploadKinds())
        if (shop.count(kind.table) > 0)
            return true;
    return false;
}

} // namespace vq::moving
