#pragma once

// A customer's statement: their credit sales (and the credit notes of those sales) and the
// payments they made, oldest first, each with the balance after it. The device and the
// service build it from their own records with this one function, so both tell a
// customer the same story.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace vq::customers {

// `sales`: the customer's sale records (voided ones, the credit notes of voided ones and
// sales not on credit are left out here); `payments`: their payment records (deleted ones
// are left out here). Answers the entries `id`, `kind`, `description`, `amount`, `at`,
// `paymentMethod` (payments only), `returnOfId` (credit notes only), `balanceAfter`.
QJsonArray statementEntries(const QList<QJsonObject>& sales, const QList<QJsonObject>& payments);

// A payment's place in time: when it was recorded, if that was on the day it was paid;
// otherwise the end of the day it was paid, so a payment entered late sorts on its own day.
QString paymentSortTime(const QJsonObject& payment);

// Whether a sale record moves the customer's balance: a sale or credit note on credit
// that has not been voided.
bool countsOnStatement(const QJsonObject& sale);

} // namespace vq::customers
