/*
 * Writes and reads the customer book in the local database: customers, their payments and their
 * stored balances. Each write checks its input first, outside any transaction. It then updates the
 * record inside one transaction, moves the customer's balance through changeBalance where money
 * changes hands, and queues an outbox entry, so the row, the balance and the queued change are
 * stored together. The clock and the id maker come from BookOptions when set. Reads are scoped to
 * one business and return sorted customers or an assembled statement.
 */
#include "CustomerBook.h"

#include "BookReads.h"
#include "DeviceRecords.h"
#include "Product.h"
#include "Statement.h"
#include "UserError.h"

namespace vq::customers {

namespace {
    const QString kCustomerMissing
        = QStringLiteral("This customer is not on this device yet. Try again after it syncs.");
    const QString kPaymentMissing = QStringLiteral("This payment is not on this device yet. Try again after it syncs.");

    // Falls back to the current UTC time when the options carry no clock.
    QString now(const BookOptions& options)
    {
        return catalogue::isoTime(options.clock ? options.clock() : QDateTime::currentDateTimeUtc());
    }

    QString makeId(const BookOptions& options)
    {
        return options.makeId ? options.makeId() : catalogue::newId();
    }

    // Blank or whitespace-only text is stored as null and other text is trimmed, so "  " and an
    // absent note look the same.
    QJsonValue textOrNull(const QString& text)
    {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
    }

    // Turns a validator's problem text into a UserError, stopping the save before anything is
    // written.
    void refuseIf(const std::optional<QString>& problem)
    {
        if (problem)
            throw UserError(*problem);
    }
} // namespace

QJsonObject saveCustomer(
    LocalDatabase& db, const QString& businessId, const CustomerInput& input, const BookOptions& options)
{
    refuseIf(nameProblem(input.name));
    refuseIf(phoneProblem(input.phone, input.phoneRule));
    refuseIf(noteProblem(input.note));
    // The time is taken once, so createdAt, updatedAt and the outbox entry all carry the same
    // value.
    const QString at = now(options);
    return db.transaction([&](LocalDatabase::Tx& tx) {
        const QString id = input.id ? *input.id : makeId(options);
        std::optional<QJsonObject> existing;
        // With a given id, the record is looked up within this business. A hit is an update that
        // keeps the stored balance and createdAt, and a miss with no other owner creates a
        // customer under that id.
        if (input.id) {
            existing = tx.forBusiness(businessId).get(Table::Customers, id);
            // An id another shop on this device holds is never written over.
            if (!existing && tx.get(Table::Customers, id))
                throw UserError(QStringLiteral("This customer belongs to another shop on this device."));
        }
        // A new customer starts at a balance of "0.00", and an existing one keeps every field not
        // overwritten below.
        QJsonObject customer = existing.value_or(
            QJsonObject { { "id", id }, { "businessId", businessId }, { "balance", "0.00" }, { "createdAt", at } });
        customer.insert("name", input.name.trimmed());
        customer.insert("phone", textOrNull(input.phone));
        customer.insert("note", textOrNull(input.note));
        customer.insert("updatedAt", at);
        tx.put(Table::Customers, customer);
        // The outbox payload holds only name, phone and note, and no balance.
        catalogue::queueOutboxEntry(tx, QStringLiteral("customer"), id,
            existing ? QStringLiteral("update") : QStringLiteral("create"),
            QJsonObject { { "name", customer.value(u"name") }, { "phone", customer.value(u"phone") },
                { "note", customer.value(u"note") } },
            businessId, at);
        return customer;
    });
}

QJsonObject recordPayment(LocalDatabase& db, const QString& businessId, const QString& userId,
    const PaymentInput& input, const BookOptions& options)
{
    // The amount is checked before the database is touched, and an unreadable amount is refused
    // with the reader's own problem text.
    const AmountReading amount = readPaymentAmount(input.amount);
    if (!amount.amount)
        throw UserError(amount.problem);
    if (!isPaymentMethod(input.paymentMethod))
        throw UserError(QStringLiteral("Pick how they paid: cash, MoMo, card or bank transfer."));
    if (!QDate::fromString(input.paidOn, QStringLiteral("yyyy-MM-dd")).isValid())
        throw UserError(QStringLiteral("Pick the day they paid."));
    refuseIf(noteProblem(input.note));
    const QString at = now(options);
    return db.transaction([&](LocalDatabase::Tx& tx) {
        // A payment lowers the balance by its amount, so 50.00 owing less 20.00 paid leaves 30.00.
        // An unknown customer throws before the payment row is written.
        if (!changeBalance(tx, businessId, input.partyId, -*amount.amount))
            throw UserError(kCustomerMissing);
        const QString id = makeId(options);
        const QJsonValue branch = catalogue::orNull(input.branchId);
        const QJsonObject payment {
            { "id", id },
            { "partyId", input.partyId },
            { "businessId", businessId },
            { "branchId", branch },
            { "amount", catalogue::moneyText(*amount.amount) },
            { "paymentMethod", input.paymentMethod },
            { "paidOn", input.paidOn },
            { "note", textOrNull(input.note) },
            { "createdById", userId },
            { "createdAt", at },
            { "updatedAt", at },
            { "deletedAt", QJsonValue::Null },
        };
        tx.put(Table::CustomerPayments, payment);
        // The recording time travels too, so the service sorts the payment on the
        // statement where this device does, however late the entry reaches it.
        catalogue::queueOutboxEntry(tx, QStringLiteral("customerPayment"), id, QStringLiteral("create"),
            QJsonObject { { "partyId", input.partyId }, { "amount", payment.value(u"amount") },
                { "paymentMethod", input.paymentMethod }, { "paidOn", input.paidOn },
                { "note", payment.value(u"note") }, { "branchId", branch }, { "createdAt", at } },
            businessId, at);
        return payment;
    });
}

// Returns false without writing when the payment is already deleted, so repeating a delete neither
// moves the balance twice nor queues another entry.
bool deletePayment(LocalDatabase& db, const QString& businessId, const QString& paymentId, const BookOptions& options)
{
    const QString at = now(options);
    return db.transaction([&](LocalDatabase::Tx& tx) {
        std::optional<QJsonObject> payment = tx.forBusiness(businessId).get(Table::CustomerPayments, paymentId);
        if (!payment)
            throw UserError(kPaymentMissing);
        const QJsonValue deletedAt = payment->value(u"deletedAt");
        if (!(deletedAt.isUndefined() || deletedAt.isNull()))
            return false;
        payment->insert("deletedAt", at);
        payment->insert("updatedAt", at);
        tx.put(Table::CustomerPayments, *payment);
        // Adding the amount back reverses what recordPayment subtracted, and an unreadable amount
        // adds zero.
        changeBalance(tx, businessId, payment->value(u"partyId").toString(),
            catalogue::decimalFromJson(payment->value(u"amount")).value_or(Decimal()));
        catalogue::queueOutboxEntry(
            tx, QStringLiteral("customerPayment"), paymentId, QStringLiteral("delete"), {}, businessId, at);
        return true;
    });
}

// Reads the balance as a decimal (zero if unreadable), adds the change, rounds to money and writes
// it back. It returns the updated record, or nullopt with no write when the customer is not in
// this business.
std::optional<QJsonObject> changeBalance(
    LocalDatabase::Tx& tx, const QString& businessId, const QString& customerId, const Decimal& change)
{
    std::optional<QJsonObject> customer = tx.forBusiness(businessId).get(Table::Customers, customerId);
    if (!customer)
        return std::nullopt;
    const Decimal balance = catalogue::decimalFromJson(customer->value(u"balance")).value_or(Decimal());
    customer->insert("balance", catalogue::moneyText((balance + change).roundMoney()));
    tx.put(Table::Customers, *customer);
    return customer;
}

QList<QJsonObject> customersOf(const LocalDatabase& db, const QString& businessId)
{
    QList<QJsonObject> customers = db.forBusiness(businessId).all(Table::Customers);
    sortByName(customers);
    return customers;
}

std::optional<CustomerStatement> statementOf(
    const LocalDatabase& db, const QString& businessId, const QString& customerId)
{
    const auto shop = db.forBusiness(businessId);
    const std::optional<QJsonObject> customer = shop.get(Table::Customers, customerId);
    if (!customer)
        return std::nullopt;
    // Sales are matched on customerId and payments on partyId, and both lists go to
    // statementEntries to build the statement.
    const QList<QJsonObject> sales = shop.where(Table::Sales, u"customerId", customerId);
    const QList<QJsonObject> payments = shop.where(Table::CustomerPayments, u"partyId", customerId);
    return CustomerStatement { *customer, statementEntries(sales, payments) };
}

} // namespace vq::customers
