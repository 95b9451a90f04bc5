#pragma once

// A purchase order to a supplier and the rules both the program and the cloud service
// apply to it: the number texts of the form, line and order totals, the reference made
// from the shop's order counter, the counts of a delivery, and the WhatsApp message sent
// to the supplier. QtCore only, so that the service links the very same rules.

#include "Decimal.h"
#include "Units.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace vq::purchasing {

inline constexpr int kMaxLines = 100;
inline constexpr int kMinSupplierName = 2;
inline constexpr int kMaxSupplierName = 100;
inline constexpr int kMaxSupplierPhone = 20;
inline constexpr int kMaxNote = 300;

inline const QString kOpen = QStringLiteral("open");
inline const QString kReceived = QStringLiteral("received");
inline const QString kCancelled = QStringLiteral("cancelled");

// The sentences a person reads, shared by the form, the service and the sync.
namespace messages {
    inline const QString kOffline = QStringLiteral("Purchase orders need an internet connection.");
    inline const QString kSupplier = QStringLiteral("Enter the supplier's name (2 to 100 characters).");
    inline const QString kPhone = QStringLiteral("Enter a phone number, for example 024 555 1234.");
    inline const QString kNote = QStringLiteral("A note can have at most 300 characters.");
    inline const QString kNoLines = QStringLiteral("Add at least one product to the order.");
    inline const QString kTooManyLines = QStringLiteral("An order can have at most 100 products.");
    inline const QString kNotOpen = QStringLiteral("That order is no longer open");
    inline const QString kNotFound = QStringLiteral("This order was not found.");
    inline const QString kNothingCame = QStringLiteral("Enter how many came of at least one product.");
    inline const QString kNotYours = QStringLiteral("Purchase orders are not part of your role");
}

// 1 to 9 digits with up to 2 decimals: every amount and count of an order.
bool isAmountText(QStringView text);
// The value of an amount text, or nothing when it breaks the rule.
std::optional<Decimal> amountFrom(QStringView text);
// A line's quantity: an amount above 0.
std::optional<Decimal> lineQuantityFrom(QStringView text);
// Empty, or 7 to 20 characters of digits, "+" and spaces.
bool isPhoneText(QStringView text);
// Quantity × unit cost with 2 decimals when both texts are valid, else 0.00.
Decimal lineTotalOf(QStringView quantity, QStringView unitCost);

// "PO-0001" from the shop's counter.
QString referenceFor(qint64 number);

// "1 carton", "2.5 cartons", "3 pieces".
QString unitWorded(const Decimal& quantity, const QString& unitName);

struct OrderLine {
    QString id;
    QString productId;
    QString productName;
    QString unit; // the product's unit name
    Decimal quantity; // in that unit
    Decimal unitCost;
    Decimal lineTotal;
    std::optional<Decimal> receivedQuantity;

    QJsonObject toJson() const;
    static OrderLine fromJson(const QJsonObject& json);
};

struct PurchaseOrder {
    QString id;
    QString businessId;
    QString reference; // empty until the service numbered a cloud shop's order
    qint64 number = 0;
    QString status = kOpen;
    QString supplierName;
    std::optional<QString> supplierPhone;
    std::optional<QString> note;
    QString branchId;
    QString branchName;
    QString createdAt;
    QString createdById;
    QString createdByName;
    QString updatedAt;
    Decimal total;
    std::optional<QString> receivedAt;
    std::optional<QString> receivedByName;
    std::optional<Decimal> receivedTotal;
    std::optional<QString> cancelledAt;
    QList<OrderLine> lines;

    bool isOpen() const { return status == kOpen; }
    // The amount a list shows: what came once received, else what was ordered.
    Decimal shownAmount() const { return receivedTotal.value_or(total); }
    QJsonObject toJson() const;
    static PurchaseOrder fromJson(const QJsonObject& json);
};

// Sum of the line totals, 2 decimals.
Decimal orderTotal(const QList<OrderLine>& lines);

// The fields an order body carries, read and checked. `problems` lists every sentence.
struct OrderLineInput {
    QString id; // the line's id when the writer made one (a device), else empty
    QString productId;
    Decimal quantity;
    Decimal unitCost;
};
struct OrderInput {
    std::optional<QString> branchId;
    QString supplierName;
    std::optional<QString> supplierPhone;
    std::optional<QString> note;
    QList<OrderLineInput> lines;
    QStringList problems;
};
// From the order body of the service's API (texts trimmed, empties as none).
OrderInput readOrderBody(const QJsonObject& body);
QJsonObject orderBody(const OrderInput& input);

// One line of a delivery: how many came and, when given, the day it expires.
struct ReceivedLine {
    QString lineId;
    Decimal quantity;
    std::optional<QString> expiresOn; // YYYY-MM-DD
    QString movementId; // the stock movement it is booked as (made by the device)
};
struct ReceiveInput {
    QList<ReceivedLine> lines;
    QStringList problems;
};
// Every count must be an amount (never negative, never malformed): a refused count
// refuses the whole delivery, so nothing is half booked. At least one must be above 0,
// every line id must be one of the order's, and no line may be named twice.
ReceiveInput readReceiveBody(const QJsonObject& body, const PurchaseOrder& order);

// What the order's lines become once received; the value of what came.
void applyReceived(PurchaseOrder& order, const QList<ReceivedLine>& lines);

// The WhatsApp message to the supplier.
QString supplierMessage(const QString& shopName, const PurchaseOrder& order, const QString& createdDate,
    bool severalBranches);

} // namespace vq::purchasing
