#pragma once

// The shop's book of who owes what, on the device. Every change is one transaction over
// `customers`, `customerPayments` and `outbox`: the record, the balance it moves and the
// entry that carries it to the service commit together or not at all. Refusals are
// vq::UserError with the sentence to show; nothing is written by a refused change.

#include "CustomerRules.h"
#include "Decimal.h"
#include "LocalDatabase.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vq::customers {

struct BookOptions {
    std::function<QDateTime()> clock; // default: now, in UTC
    std::function<QString()> makeId; // default: a random UUID
};

struct CustomerInput {
    std::optional<QString> id; // none: a new customer with a new id
    QString name;
    QString phone; // empty: none
    QString note; // empty: none
    PhoneRule phoneRule = PhoneRule::Form;
};

// Adds or edits a customer and queues `customer` `create` or `update`. An edit keeps the
// customer's balance and `createdAt`; a new customer starts owing "0.00". Answers the
// stored record.
QJsonObject saveCustomer(
    LocalDatabase& db, const QString& businessId, const CustomerInput& input, const BookOptions& options = {});

struct PaymentInput {
    QString partyId;
    QString amount; // as typed
    QString paymentMethod; // cash, momo, card, bank
    QString paidOn; // yyyy-MM-dd, the day the customer paid
    QString note;
    std::optional<QString> branchId;
};

// Records a payment, lowers the customer's balance by it and queues `customerPayment`
// `create`. Answers the stored payment.
QJsonObject recordPayment(LocalDatabase& db, const QString& businessId, const QString& userId,
    const PaymentInput& input, const BookOptions& options = {});

// Marks a payment deleted, raises the balance by it again and queues its `delete`. The
// payment is read again inside the transaction: one already deleted (a second tap, a
// stale statement) changes nothing, queues nothing and answers false.
bool deletePayment(
    LocalDatabase& db, const QString& businessId, const QString& paymentId, const BookOptions& options = {});

// Moves a customer's balance inside the caller's transaction (a credit sale, its void, a
// return): balance + change, fixed to two decimals. Nothing happens when the customer is
// not on the device. Answers the customer as stored, or nothing.
std::optional<QJsonObject> changeBalance(
    LocalDatabase::Tx& tx, const QString& businessId, const QString& customerId, const Decimal& change);

// The business's customers sorted by name (case ignored).
QList<QJsonObject> customersOf(const LocalDatabase& db, const QString& businessId);

struct CustomerStatement {
    QJsonObject party;
    QJsonArray entries;
};
// The customer with their statement, or nothing when the customer is not on the device.
std::optional<CustomerStatement> statementOf(
    const LocalDatabase& db, const QString& businessId, const QString& customerId);

} // namespace vq::customers
