#pragma once

// Products whose changes this device pushed to the cloud in the last 60 seconds. The
// cloud's product lists can lag behind a push; until they catch up, the device prefers
// its own copy of these products (see CatalogueQueries::overlayPending).

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vq::catalogue {

class RecentlySynced {
public:
    static constexpr qint64 kLifetimeMs = 60000;

    // Marks a product at `when`; `edited` when the product itself changed (a create or
    // update), false when only its stock did.
    void mark(const QString& businessId, const QString& productId, bool edited, const QDateTime& when);

    // Marks the products touched by the sync records the cloud accepted (each record:
    // `entity`, `operation`, `payload`): the products of product entries other than
    // deletes, of stock movements and of sale and return items, then the products of
    // product creates and updates as edited.
    void markPushed(const QString& businessId, const QList<QJsonObject>& acceptedRecords, const QDateTime& when);

    // The marks younger than 60 seconds: product id -> edited. Older marks are dropped.
    QHash<QString, bool> marks(const QString& businessId, const QDateTime& now);

private:
    struct Mark {
        QDateTime when;
        bool edited = false;
    };
    QHash<QString, QHash<QString, Mark>> m_marks;
};

// The products an outbox entry's payload touches: a product entry's own id, a stock
// movement's product, the products of a sale's or a return's items.
QStringList productsTouchedBy(const QString& entity, const QString& entityId, const QJsonObject& payload);

} // namespace vq::catalogue
