#pragma once

// Writing what GET /sync answered into the device database. Each page is one
// transaction that first reads what this device still has to send, so a change made
// while the page was on its way (a void, a payment, a product edit) is never
// overwritten by the service's older copy, and a page is either written whole or not
// at all. The shop's `lastSyncedAt` moves only with the last page: a pull cut short
// starts again from the same point and writes the same records again.

#include "LocalDatabase.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vq::sync {

// What the waiting outbox entries of a business keep from being replaced.
struct Protection {
    QSet<QString> sales; // sales and credit notes with a waiting entry, and the sales they return from
    QSet<QString> shifts;
    QSet<QString> customers; // waiting customers, and customers named by waiting payments and sales
    QSet<QString> payments;
    QSet<QString> editedProducts; // a waiting product create or update: the pulled copy is older
    QSet<QString> stockProducts; // waiting stock changes: the device's stock figures stand
};

Protection protectionFor(const LocalDatabase::Reader& reader, const QString& businessId);

// The sale as the device stores it: exactly the fields the till and reports read.
QJsonObject storedSale(const QJsonObject& pulled, const QString& businessId);

struct PageWritten {
    int pulled = 0; // products, movements, sales, shifts, customers and payments written
    QStringList productIds; // products whose rows changed
};

// Writes one page in one transaction. With `lastPage`, the page's `syncedAt` becomes the
// business's `lastSyncedAt` in that same transaction.
PageWritten writePulledPage(LocalDatabase& db, const QString& businessId, const QJsonObject& page, bool lastPage);

// The stored `lastSyncedAt` of the business, empty when it never pulled.
QString lastSyncedAt(const LocalDatabase::Reader& reader, const QString& businessId);

} // namespace vq::sync
