#pragma once

// The words of the customer book: how a statement entry reads on the screen, and the
// reminder and statement texts sent on WhatsApp. Pure functions of the records, so a
// test reads exactly what the customer will read.

#include "Decimal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace vq::customers {

// The balance a customer record carries ("0.00" when it carries none that reads).
Decimal balanceOf(const QJsonObject& customer);

// A reminder needs somewhere to send it and something owed.
bool canRemind(const QJsonObject& customer);

// "Sale on credit, INV-1B2D3E"; a credit note "Items returned from INV-1B2D3E";
// "Payment, MoMo" or "Payment, MoMo · for the rice".
QString entryTitle(const QJsonObject& entry);
// A sale's date and time in Ghana; a payment's `paidOn` as stored.
QString entryWhen(const QJsonObject& entry);
// "+₵25.00" for what was bought, "−₵10.00" for what was paid or given back.
QString entryAmount(const QJsonObject& entry);

struct Shop {
    QString name;
    QString phone; // empty: none
};

// "Hello Ama, this is Adom Provisions." … "Thank you."
QString reminderMessage(const Shop& shop, const QJsonObject& customer);

// The shop's name, the customer's, the last ten entries and what is owed now.
inline constexpr int kStatementMessageEntries = 10;
QString statementMessage(const Shop& shop, const QJsonObject& customer, const QJsonArray& entries);

} // namespace vq::customers
