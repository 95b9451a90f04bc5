/*
 * Writes one pulled page into the local database without overwriting what the device still has to
 * send. protectionFor reads the pending outbox and collects the ids that local changes touch:
 * edited products, products whose stock figures are in flight, sales, shifts, customers and
 * payments. writePulledPage builds that protection inside its own transaction and skips or patches
 * pulled records by it. storedSale reshapes a pulled sale into the stored form, and lastSyncedAt
 * reads the mark that a last page leaves for the next pull.
 */
#include "PullWriter.h"

#include "Outbox.h"

#include <QJsonArray>

namespace vq::sync {

namespace {

    const QStringList kProtectedKinds { "sale", "saleReturn", "shift", "customer", "customerPayment" };

    QJsonValue orNull(const QJsonObject& record, const char* field)
    {
        const QJsonValue value = record.value(QLatin1String(field));
        // For example, a pulled sale without customerId is stored with customerId null, and
        // storedSale's final loop keeps null values.
        return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
    }

    void addText(QSet<QString>& set, const QJsonValue& value)
    {
        // Null, numbers and empty strings are ignored, so a missing id never lands in a set.
        if (value.isString() && !value.toString().isEmpty())
            set.insert(value.toString());
    }

    QList<QJsonObject> objects(const QJsonValue& list)
    {
        QList<QJsonObject> out;
        // Non-object entries are dropped, and a value that is not an array gives an empty list.
        for (const QJsonValue& value : list.toArray())
            if (value.isObject())
                out.append(value.toObject());
        return out;
    }

} // namespace

Protection protectionFor(const LocalDatabase::Reader& reader, const QString& businessId)
{
    Protection p;
    QList<QJsonValue> returnedItems;
    QList<QJsonValue> salesToAsk;
    QList<QJsonValue> paymentsToAsk;
    for (const QJsonObject& entry : Outbox::pending(reader, businessId)) {
        const QString entity = entry.value("entity").toString();
        const QString operation = entry.value("operation").toString();
        const QString entityId = entry.value("entityId").toString();
        const QJsonObject payload = entry.value("payload").toObject();
        if (entity == QLatin1String("product")) {
            // A pending product delete protects nothing, so the pulled product is written.
            if (operation != QLatin1String("delete")) {
                p.editedProducts.insert(entityId);
                // Its opening stock travels inside the create.
                p.stockProducts.insert(entityId);
            }
        } else if (entity == QLatin1String("stockMovement")) {
            addText(p.stockProducts, payload.value("productId"));
        } else if (entity == QLatin1String("sale")) {
            p.sales.insert(entityId);
            addText(p.customers, payload.value("customerId"));
            for (const QJsonObject& item : objects(payload.value("items")))
                addText(p.stockProducts, item.value("productId"));
            // A void moves stock and a credit customer's balance back: both are on the
            // stored sale, not in the payload.
            if (operation == QLatin1String("update"))
                salesToAsk.append(entityId);
        } else if (entity == QLatin1String("saleReturn")) {
            p.sales.insert(entityId);
            // The sale a return refers to is protected as well, and its stored record is read
            // below for its customer.
            addText(p.sales, payload.value("saleId"));
            if (payload.value("saleId").isString())
                salesToAsk.append(payload.value("saleId"));
            for (const QJsonObject& item : objects(payload.value("items")))
                addText(p.stockProducts, item.value("productId"));
            for (const QJsonObject& line : objects(payload.value("lines")))
                if (line.value("saleItemId").isString())
                    returnedItems.append(line.value("saleItemId"));
        } else if (entity == QLatin1String("shift")) {
            p.shifts.insert(entityId);
        } else if (entity == QLatin1String("customer")) {
            p.customers.insert(entityId);
        } else if (entity == QLatin1String("customerPayment")) {
            p.payments.insert(entityId);
            addText(p.customers, payload.value("partyId"));
            // A delete's payload is empty; the payment on the device names whose balance it raised.
            if (!payload.value("partyId").isString())
                paymentsToAsk.append(entityId);
        }
    }
    // Stored records of another business are ignored, even when their ids match.
    for (const auto& sale : reader.getMany(Table::Sales, salesToAsk)) {
        if (!sale || sale->value("businessId").toString() != businessId)
            continue;
        addText(p.customers, sale->value("customerId"));
    }
    for (const auto& payment : reader.getMany(Table::CustomerPayments, paymentsToAsk))
        if (payment && payment->value("businessId").toString() == businessId)
            addText(p.customers, payment->value("partyId"));
    // A voided sale puts back the stock of each of its items.
    for (const QJsonObject& entry : Outbox::pending(reader, businessId, { QStringLiteral("sale") })) {
        if (entry.value("operation").toString() != QLatin1String("update"))
            continue;
        for (const QJsonObject& item : reader.where(Table::SaleItems, u"saleId", entry.value("entityId")))
            addText(p.stockProducts, item.value("productId"));
    }
    for (const auto& item : reader.getMany(Table::SaleItems, returnedItems))
        if (item)
            addText(p.stockProducts, item->value("productId"));
    return p;
}

QJsonObject storedSale(const QJsonObject& pulled, const QString& businessId)
{
    // Only the fields listed here are kept, and the sale's items are written apart by
    // writePulledPage.
    QJsonObject sale {
        { "id", pulled.value("id") },
        { "businessId", businessId },
        { "cashierId", pulled.value("cashierId") },
        { "shiftId", pulled.value("shiftId") },
        { "branchId", pulled.value("branchId") },
        { "taxBase", pulled.value("taxBase") },
        { "taxTotal", pulled.value("taxTotal") },
        { "customerName", orNull(pulled, "customerName") },
        { "customerId", orNull(pulled, "customerId") },
        { "taxes", pulled.value("taxes").isArray() ? pulled.value("taxes") : QJsonValue(QJsonArray {}) },
        { "subtotal", pulled.value("subtotal") },
        { "discount", pulled.value("discount") },
        { "total", pulled.value("total") },
        { "paymentMethod", pulled.value("paymentMethod") },
        { "status", pulled.value("status") },
        { "voidedAt", orNull(pulled, "voidedAt") },
        { "voidReason", orNull(pulled, "voidReason") },
        // Who voided it, as the till that voided it keeps it; the history names them.
        { "voidedById", orNull(pulled, "voidedById") },
        { "returnOfId", orNull(pulled, "returnOfId") },
        { "returnReason", orNull(pulled, "returnReason") },
        { "syncedAt", pulled.value("syncedAt") },
        { "createdAt", pulled.value("createdAt") },
    };
    // Fields the service left out are absent, as on a record the device never had.
    for (auto it = sale.begin(); it != sale.end();)
        it = it.value().isUndefined() ? sale.erase(it) : std::next(it);
    return sale;
}

PageWritten writePulledPage(LocalDatabase& db, const QString& businessId, const QJsonObject& page, bool lastPage)
{
    return db.transaction([&](LocalDatabase::Tx& tx) {
        // Read inside the transaction: nothing can be queued between this read and the
        // writes below.
        const Protection p = protectionFor(tx, businessId);
        PageWritten written;
        auto own = [&](QJsonObject record) {
            record.insert("businessId", businessId);
            return record;
        };

        for (QJsonObject product : objects(page.value("products"))) {
            const QString id = product.value("id").toString();
            // A product with a pending edit or create keeps its local record whole.
            if (id.isEmpty() || p.editedProducts.contains(id))
                continue;
            // Only the stock figures are kept from the device; a field the local record lacks is
            // removed from the pulled one too. Without a local record the pulled product is
            // written as it came.
            if (p.stockProducts.contains(id)) {
                if (const auto local = tx.get(Table::Products, id)) {
                    for (const char* field : { "quantityInStock", "isLowStock" }) {
                        const QJsonValue kept = local->value(QLatin1String(field));
                        if (kept.isUndefined())
                            product.remove(QLatin1String(field));
                        else
                            product.insert(QLatin1String(field), kept);
                    }
                }
            }
            tx.put(Table::Products, own(product));
            // productIds collects the products whose figures this page may have changed;
            // duplicates are removed at the end.
            written.productIds.append(id);
            ++written.pulled;
        }
        for (const QJsonObject& movement : objects(page.value("stockMovements"))) {
            if (movement.value("id").toString().isEmpty())
                continue;
            // Movements are written with no protection check, keyed by id, so pulling one again
            // overwrites it.
            tx.put(Table::StockMovements, own(movement));
            ++written.pulled;
        }
        for (const QJsonObject& sale : objects(page.value("sales"))) {
            const QString id = sale.value("id").toString();
            // A protected sale is skipped together with all its items.
            if (id.isEmpty() || p.sales.contains(id))
                continue;
            tx.put(Table::Sales, storedSale(sale, businessId));
            for (QJsonObject item : objects(sale.value("items"))) {
                if (item.value("id").toString().isEmpty())
                    continue;
                // Items without a saleId get the id of the sale that carried them; items are
                // stored without businessId.
                if (!item.contains("saleId"))
                    item.insert("saleId", id);
                tx.put(Table::SaleItems, item);
            }
            ++written.pulled;
        }
        // putKept shares the skip rule of the three kinds protected by id alone.
        auto putKept = [&](const char* listName, Table table, const QSet<QString>& protectedIds) {
            for (const QJsonObject& record : objects(page.value(QLatin1String(listName)))) {
                const QString id = record.value("id").toString();
                if (id.isEmpty() || protectedIds.contains(id))
                    continue;
                tx.put(table, own(record));
                ++written.pulled;
            }
        };
        putKept("shifts", Table::Shifts, p.shifts);
        putKept("customers", Table::Customers, p.customers);
        putKept("customerPayments", Table::CustomerPayments, p.payments);

        for (const QJsonObject& row : objects(page.value("branchStock"))) {
            const QString productId = row.value("productId").toString();
            // Branch stock of a protected product is skipped, while branch prices below are never
            // protected.
            if (productId.isEmpty() || row.value("branchId").toString().isEmpty() || p.stockProducts.contains(productId))
                continue;
            tx.put(Table::BranchStock, own(row));
            written.productIds.append(productId);
        }
        for (const QJsonObject& row : objects(page.value("branchPrices"))) {
            if (row.value("productId").toString().isEmpty() || row.value("branchId").toString().isEmpty())
                continue;
            tx.put(Table::BranchPrices, own(row));
            written.productIds.append(row.value("productId").toString());
        }
        // The mark moves only with a last page that carries syncedAt; earlier pages leave the
        // previous mark in place.
        if (lastPage && page.value("syncedAt").isString())
            tx.put(Table::SyncState,
                QJsonObject { { "businessId", businessId }, { "lastSyncedAt", page.value("syncedAt") } });
        written.productIds.removeDuplicates();
        return written;
    });
}

QString lastSyncedAt(const LocalDatabase::Reader& reader, const QString& businessId)
{
    const auto state = reader.get(Table::SyncState, businessId);
    // An empty string when nothing has been recorded for this business.
    return state ? state->value("lastSyncedAt").toString() : QString();
}

} // namespace vq::sync
