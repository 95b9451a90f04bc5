#include "WaitingChanges.h"

#include "PullWriter.h"

namespace vq::customers {

QSet<QString> customersWithWaitingChanges(const LocalDatabase::Reader& reader, const QString& businessId)
{
    const sync::Protection protection = sync::protectionFor(reader, businessId);
    QSet<QString> customers = protection.customers;
    const auto shop = reader.forBusiness(businessId);
    for (const QString& paymentId : protection.payments)
        if (const auto payment = shop.get(Table::CustomerPayments, paymentId)) {
            const QString partyId = payment->value(u"partyId").toString();
            if (!partyId.isEmpty())
                customers.insert(partyId);
        }
    return customers;
}

} // namespace vq::customers
