#pragma once

// What a move reads from and writes to the device database, apart from the network, so
// that a test can walk a whole shop through it on a file and the move itself can run
// each step beside the GUI thread.
//
// Moving up sends every record whole, exactly as the device holds it: bulk prices, a
// pasted picture address and `updatedAt` of products, `expiresOn` and `batchId` of
// movements, `productName` of items, a sale's `customerId` and the credit book
// (customers and their payments) all reach the cloud, and come back down unchanged.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace vq {
class LocalDatabase;
enum class Table;
} // namespace vq

namespace vq::moving {

// One kind of record, as it travels in either direction.
struct MoveKind {
    const char* path; // after /cloud-move/ and /local-move/
    Table table;
    int uploadBatch; // rows per POST
};

// Upload order: products, shifts, stock movements, sales (each with its items),
// customers, customer payments, activity.
const QList<MoveKind>& uploadKinds();
// Download order: products, sales, shifts, stock movements, customers, customer payments,
// activity.
const QList<MoveKind>& downloadKinds();

// What a move up will send, read once at its start.
struct UploadPlan {
    QList<qint64> counts; // per uploadKinds() entry
    // Sales in sending order: every ordinary sale by `createdAt`, then every return.
    QStringList saleIds;
    qint64 total() const;
};

// Clears the business's outbox (a local shop keeps none) and reads the plan.
UploadPlan planUpload(LocalDatabase& db, const QString& businessId);

// One batch of a kind, whole records in sending order. `after` is the id the previous
// batch ended at (empty for the first); sales go by their place in the plan instead
// (`from` is the index of the first sale of the batch). Each sale carries `items`.
struct UploadBatch {
    QJsonArray rows;
    QString lastId;
};
UploadBatch readUploadBatch(LocalDatabase& db, const QString& businessId, const MoveKind& kind, const QString& after,
    const UploadPlan& plan, qsizetype from);

// Marks the pictures this device took (`product:` keys) and the shop's logo as waiting to
// go up, so the first sync cycles of the cloud shop send them. Answers how many.
int markPicturesForUpload(LocalDatabase& db, const QString& businessId);

// Writes one downloaded page of a kind in one transaction, as a pull writes its pages:
// a record this device still has to send is never replaced by the cloud's copy. Answers
// the ids of products whose picture is on the service and not on this device.
QStringList writeDownloadedPage(LocalDatabase& db, const QString& businessId, const MoveKind& kind, const QJsonArray& rows);

// Stores a downloaded picture under its key unless the device already holds one there;
// never marked for upload. False when the bytes are not a picture we keep.
bool storeDownloadedPicture(LocalDatabase& db, const QString& businessId, const QString& key, const QByteArray& bytes,
    const QString& now);
bool hasPicture(LocalDatabase& db, const QString& key);

// Whether the device holds any record of the business a move up would send.
bool holdsRecords(LocalDatabase& db, const QString& businessId);

} // namespace vq::moving
