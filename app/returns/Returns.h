#pragma once

// Undoing a completed sale on the device: a void cancels all of it, a return takes back
// some of it and writes a credit note. Each is one transaction with its outbox entry, like
// a sale: the stock goes back on the shelf (every part of a set under the movement ids
// derived as a sale derives them), a credit sale's customer owes less, and the service
// hears of it with who acted. A refusal or any failure leaves every table as it was.
//
// Rules are enforced twice: the panels hide what a person may not do, and both operations
// test the person's role (or a manager's approval) again inside the transaction.

#include "Access.h"
#include "Approval.h"
#include "Cart.h"
#include "Refund.h"
#include "SaleCompletion.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vq {
class LocalDatabase;
}

namespace vq::returns {

// Reasons are typed by people and kept on the sale and its movements.
inline constexpr int kMinReasonLength = 3;
inline constexpr int kMaxReasonLength = 200;
// The sentence for a reason that is blank, too short or too long; nothing when it is fine.
std::optional<QString> reasonProblem(const QString& reason);

// Who acts: the signed-in person and what their role allows.
struct Actor {
    QString businessId;
    QString userId;
    const access::Access* access = nullptr;
};

struct ReturnLineRequest {
    QString saleItemId;
    Decimal quantity;
};

struct ReturnRequest {
    Actor actor;
    QString saleId;
    QList<ReturnLineRequest> lines;
    QString reason;
    std::optional<QString> shiftId; // the person's open shift
    std::optional<approval::Approver> approver; // a manager approved this one return
};

struct VoidRequest {
    Actor actor;
    QString saleId;
    QString reason;
    std::optional<approval::Approver> approver;
};

struct Options {
    // Local shops keep their own activity log; cloud shops get theirs from the service.
    bool localShop = false;
    std::function<QDateTime()> clock; // default: now, in UTC
    std::function<QString()> makeId; // default: a random UUID
    std::function<void(const till::SaleActivity&)> recordActivity;
    // Told after the commit that an outbox entry waits, so synchronisation can start.
    std::function<void()> outboxQueued;
    // Runs inside the transaction once the stock is back, before anything else is written.
    // Tests throw from it to show that a failure there leaves nothing behind.
    std::function<void()> afterStockWrites;
};

// A sale as the return and void panels and the operations read it.
struct SaleOnDevice {
    QJsonObject sale;
    QList<QJsonObject> items; // in the sale's order
    QList<QJsonObject> creditNotes; // oldest first
    QList<QList<QJsonObject>> creditNoteItems; // one list per credit note
    RefundSale refundSale;
    QList<RefundCreditNote> refundNotes;

    bool isCreditNote() const;
    bool isVoided() const;
    bool hasReturns() const { return !creditNotes.isEmpty(); }
};

// The sale with its items and credit notes, or nothing when it is not on the device.
std::optional<SaleOnDevice> loadSale(const LocalDatabase& db, const QString& businessId, const QString& saleId);

// Per sold item id, how much can still come back; empty when the sale is not on the device.
QHash<QString, Decimal> returnable(const LocalDatabase& db, const QString& businessId, const QString& saleId);

// Writes the credit note with its items, the stock put back, a credit customer's lower
// balance and the `saleReturn` outbox entry; answers the credit note with its items.
// Throws UserError with the sentence to show.
till::CompletedSale returnItems(LocalDatabase& db, const ReturnRequest& request, const Options& options = {});

// Marks the sale voided, puts its stock back, takes a credit sale off the customer's
// balance and queues the `sale` update; answers the sale as now stored. A sale voided
// already comes back unchanged. Throws UserError with the sentence to show.
QJsonObject voidSale(LocalDatabase& db, const VoidRequest& request, const Options& options = {});

} // namespace vq::returns
