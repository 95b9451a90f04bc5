// The shop's customer book as the service keeps it: the customers with what each owes,
// and one customer's statement. Balances come from the service's own record of credit
// sales, voids, returns and payments (moved as each synced change is applied), never
// from a figure a device sent.

#include "Routes.h"

#include "Access.h"
#include "Statement.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "storage/Schema.h"
#include "storage/Sql.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vq::cloud {

namespace sql {

    // Adds two indexes that match the statement route's lookups. One covers sales by business and
    // customer and holds only the rows that name a customer. The other covers payments by business
    // and party.
    std::vector<Migration> customerMigrations()
    {
        return {
            { QStringLiteral("customers-001-statement-lookups"),
                [](Connection& c) {
                    c.execScript(QStringLiteral(R"(
CREATE INDEX sales_business_customer ON sales (business_id, customer_id) WHERE customer_id IS NOT NULL;
CREATE INDEX customer_payments_business_party ON customer_payments (business_id, party_id);
)"));
                } },
        };
    }

} // namespace sql

namespace routes {
    namespace {

        QJsonObject parse(const QString& text)
        {
            // Text that is not valid JSON, or whose top level is not an object, gives an empty
            // object rather than an error.
            return QJsonDocument::fromJson(text.toUtf8()).object();
        }

        QList<QJsonObject> records(const sql::Result& rows)
        {
            // Keeps the rows in the order the query returned them.
            QList<QJsonObject> out;
            for (const sql::Row& row : rows)
                out.append(parse(row.text(u"record")));
            return out;
        }

        // Rebuilds the caller's rights from their stored user record on every request, so a role
        // change takes effect at once. When the user or access record is missing, nullopt is
        // passed to effectiveAccess together with the caller's role.
        void requireBookKeeper(sql::Connection& c, const Caller& caller)
        {
            const auto user = accounts::findUser(c, caller.userId);
            const auto access = user ? accounts::accessFor(c, *user) : std::nullopt;
            const access::Access effective = access::effectiveAccess(caller.role, access);
            // Without `books.manage` in the effective access both book routes answer 403 before
            // any customer row is read.
            if (!access::can(&effective, u"books.manage"))
                throw http::forbidden(QStringLiteral("Keeping the customer book is not part of your role"));
        }

    } // namespace

    void registerCustomerRoutes(http::Router& router, Context& ctx)
    {
        router.get(QStringLiteral("/books/customers"),
            forMember(
                ctx, [](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
                    requireBookKeeper(c, caller);
                    // The query sets no order; the list is sorted by name below.
                    QList<QJsonObject> customers = records(c.exec(
                        QStringLiteral("SELECT record FROM customers WHERE business_id = ?"), { caller.businessId }));
                    // Names are compared by the collator and case is ignored, so "anna" comes
                    // before "Bob". stable_sort keeps the query's order among customers whose
                    // names compare equal.
                    QCollator collator;
                    collator.setCaseSensitivity(Qt::CaseInsensitive);
                    std::stable_sort(
                        customers.begin(), customers.end(), [&](const QJsonObject& a, const QJsonObject& b) {
                            return collator.compare(a.value(u"name").toString(), b.value(u"name").toString()) < 0;
                        });
                    QJsonArray list;
                    for (const QJsonObject& customer : customers)
                        list.append(customer);
                    response.json(list);
                }));

        router.get(QStringLiteral("/books/customers/{id}/statement"),
            forMember(ctx,
                [](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                    requireBookKeeper(c, caller);
                    const QString id = request.pathParam(QStringLiteral("id"));
                    // The business id is part of the lookup, so the id of another shop's customer
                    // gets the same 404 as an id that does not exist.
                    const auto party
                        = c.exec(QStringLiteral("SELECT record FROM customers WHERE id = ? AND business_id = ?"),
                            { id, caller.businessId });
                    if (party.empty())
                        throw http::notFound(QStringLiteral("This customer was not found."));
                    // Every sale that names this customer is fetched, whatever its status;
                    // statementEntries receives them together with the customer's payments.
                    const QList<QJsonObject> sales = records(
                        c.exec(QStringLiteral("SELECT record FROM sales WHERE business_id = ? AND customer_id = ?"),
                            { caller.businessId, id }));
                    const QList<QJsonObject> payments = records(c.exec(
                        QStringLiteral("SELECT record FROM customer_payments WHERE business_id = ? AND party_id = ?"),
                        { caller.businessId, id }));
                    // `party` is the stored customer record as it was kept. `entries` is whatever
                    // customers::statementEntries builds from the two lists.
                    response.json(QJsonObject { { "party", parse(party.first().text(u"record")) },
                        { "entries", customers::statementEntries(sales, payments) } });
                }));
    }

} // namespace routes
} // namespace vq::cloud
