/*
 * Answers the customer ids that the pull's protection rule keeps for a business.
 */
#include "WaitingChanges.h"

#include "PullWriter.h"

namespace vq::customers {

QSet<QString> customersWithWaitingChanges(const LocalDatabase::Reader& reader, const QString& businessId)
{
    return sync::protectionFor(reader, businessId).customers;
}

} // namespace vq::customers
