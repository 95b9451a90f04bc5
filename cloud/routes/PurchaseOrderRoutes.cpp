// Purchase orders of a cloud shop (`purchases.manage`) and its expiry list
// (`stock.expiry`). Someone held to a branch orders, receives and reads for that branch
// only. Receiving and cancelling claim the open order in one conditional write, so of two
// racing requests one wins and the other is told the order is no longer open.
//
// GET  /purchase-orders?status=open|received|cancelled   list, newest first
// POST /purchase-orders                                  order body -> 201 order
// PUT  /purchase-orders/{id}                             order body -> order
// POST /purchase-orders/{id}/receive   { lines: [ { lineId, quantity, expiresOn? } ] }
// POST /purchase-orders/{id}/cancel    {}
// GET  /expiry?days=30&branchId=...                      expiry report

#include "Routes.h"

#include "Access.h"
#include "BranchStore.h"
#include "ProductRules.h"
#include "PurchaseOrderStore.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "sync/ChangeFeed.h"

#include <QJsonArray>
#include <QUuid>

namespace vq::cloud::routes {
namespace {

    using purchaseorders::Claim;

    // The caller as a writer of orders, after the permission check.
    purchaseorders::Actor actorFor(
        sql::Connection& c, const Context& ctx, const Caller& caller, QStringView key, const QString& refusal)
    {
        // Looks up the user and combines the role with that user's access record; a user who no
        // longer exists gets role access alone. It refuses with the caller's own message when
        // `key` is not granted. The check comes before any read of the shop.
        const auto user = accounts::findUser(c, caller.userId);
        const access::Access a
            = access::effectiveAccess(caller.role, user ? accounts::accessFor(c, *user) : std::nullopt);
        if (!access::can(&a, key))
            throw http::forbidden(refusal);
        // The mode check and the held-branch lookup share one transaction, committed before the
        // actor is returned, so no transaction is open when the route starts its own write in
        // `writing`.
        sql::Transaction tx(c);
        const auto rows = c.exec(QStringLiteral("SELECT mode FROM businesses WHERE id = ?"), { caller.businessId });
        // A shop with no row in businesses is refused the same way as one whose mode is not cloud.
        if (rows.empty() || rows.first().text(u"mode") != accounts::kModeCloud)
            throw http::badRequest(
                QStringLiteral("This shop keeps its records on one computer; its orders and expiry dates are there."));
        // heldBranchId is empty for a caller not held to a branch; the list and expiry routes
        // treat that as "any branch".
        purchaseorders::Actor actor { caller.businessId, caller.userId,
            branches::heldBranch(c, caller.businessId, caller.role, a, user ? user->branchId : std::nullopt, ctx.now()) };
        tx.commit();
        return actor;
    }

    purchaseorders::Actor orderActor(sql::Connection& c, const Context& ctx, const Caller& caller)
    {
        // Every purchase-order route checks the same `purchases.manage` key; only the expiry
        // report uses another.
        return actorFor(c, ctx, caller, u"purchases.manage", purchasing::messages::kNotYours);
    }

    // A claim that did not happen, in the caller's words.
    void answer(const purchaseorders::Claimed& claimed, http::Response& response)
    {
        // NotFound becomes 404 and NotOpen becomes 409. Anything else is treated as done, and the
        // order is written as JSON with the default status.
        if (claimed.claim == Claim::NotFound)
            throw http::notFound(purchasing::messages::kNotFound);
        if (claimed.claim == Claim::NotOpen)
            throw http::HttpError(409, purchasing::messages::kNotOpen);
        response.json(claimed.order.toJson());
    }

    // One write transaction with the shop's change numbers, tried again when PostgreSQL
    // could not serialise it.
    template<typename Write>
    auto writing(sql::Connection& c, const QString& businessId, Write write)
    {
        // Attempts 0 to 2 retry on Busy and attempt 3 rethrows, so `write` runs at most four
        // times. Each run gets a fresh transaction and a fresh Changes, so `write` must not keep
        // state between runs. Errors that are not sql::Error, such as the http errors thrown by
        // the store, pass straight out without a retry.
        for (int attempt = 0;; ++attempt) {
            try {
                sql::Transaction tx(c);
                sync::Changes changes(c, businessId);
                auto result = write(changes);
                // The change numbers are stored before the commit, so they land with the rows that
                // carry them or not at all.
                changes.store();
                tx.commit();
                return result;
            } catch (const sql::Error& e) {
                if (e.kind() == sql::Error::Kind::Busy && attempt < 3)
                    continue;
                throw;
            }
        }
    }

} // namespace

void registerPurchaseOrderRoutes(http::Router& router, Context& ctx)
{
    router.get(QStringLiteral("/purchase-orders"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const auto actor = orderActor(c, ctx, caller);
                // With no status given, the list shows open orders; any value outside the three
                // known statuses is refused.
                const QString status = request.queryValue(u"status").value_or(purchasing::kOpen);
                if (status != purchasing::kOpen && status != purchasing::kReceived && status != purchasing::kCancelled)
                    throw http::badRequest(QStringLiteral("Ask for open, received or cancelled orders."));
                QJsonArray out;
                // A caller held to a branch sees only that branch's orders; anyone else sees every
                // branch.
                for (const auto& order : purchaseorders::list(c, caller.businessId, status, actor.heldBranchId))
                    out.append(order.toJson());
                response.json(out);
            }));

    router.post(QStringLiteral("/purchase-orders"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const auto actor = orderActor(c, ctx, caller);
                const http::Body body = http::Body::parse(request);
                const purchasing::OrderInput input = purchasing::readOrderBody(body.object());
                // A client that retries after a lost answer sends the same id.
                const QString given = body.object().value("id").toString();
                // A UUID from the client is lowercased so that a retry matches the stored id. Any
                // other value gets a fresh id, so retrying with it would create a second order.
                const QString id = catalogue::looksLikeUuid(given) ? given.toLower()
                                                                   : QUuid::createUuid().toString(QUuid::WithoutBraces);
                const auto written = writing(c, caller.businessId, [&](sync::Changes& changes) {
                    return purchaseorders::create(c, ctx, changes, actor, id, input, isoTime(ctx.now()));
                });
                // create returns the stored order with created=false when the id already exists,
                // so a retry gets 200 and the original order rather than a second 201.
                response.json(written.order.toJson(), written.created ? 201 : 200);
            }));

    router.put(QStringLiteral("/purchase-orders/{id}"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const auto actor = orderActor(c, ctx, caller);
                const http::Body body = http::Body::parse(request);
                const purchasing::OrderInput input = purchasing::readOrderBody(body.object());
                const QString id = request.pathParam(QStringLiteral("id"));
                // The order id comes only from the path; an `id` in the body is not read here.
                answer(writing(c, caller.businessId,
                           [&](sync::Changes& changes) {
                               return purchaseorders::change(c, ctx, changes, actor, id, input);
                           }),
                    response);
            }));

    router.post(QStringLiteral("/purchase-orders/{id}/receive"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const auto actor = orderActor(c, ctx, caller);
                const http::Body body = http::Body::parse(request);
                const QString id = request.pathParam(QStringLiteral("id"));
                answer(writing(c, caller.businessId,
                           [&](sync::Changes& changes) {
                               return purchaseorders::receive(c, ctx, changes, actor, id, body.object());
                           }),
                    response);
            }));

    router.post(QStringLiteral("/purchase-orders/{id}/cancel"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const auto actor = orderActor(c, ctx, caller);
                const QString id = request.pathParam(QStringLiteral("id"));
                answer(writing(c, caller.businessId,
                           [&](sync::Changes& changes) {
                               return purchaseorders::cancel(c, ctx, changes, actor, id);
                           }),
                    response);
            }));

    router.get(QStringLiteral("/expiry"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                // The expiry report needs `stock.expiry` rather than `purchases.manage`, but it
                // still requires a cloud shop and resolves the held branch.
                const auto actor = actorFor(c, ctx, caller, u"stock.expiry",
                    QStringLiteral("Expiry dates are not part of your role"));
                bool ok = false;
                // days defaults to 30. "abc" fails toInt, and 0 or 400 fall outside 1..366; each
                // of these is refused.
                const int days = request.queryValue(u"days").value_or(QStringLiteral("30")).toInt(&ok);
                if (!ok || days < 1 || days > 366)
                    throw http::badRequest(QStringLiteral("Look ahead 1 to 366 days."));
                // A held branch always wins. Only an unheld caller may name one, and a blank or
                // missing branchId leaves the report across all branches.
                std::optional<QString> branchId = actor.heldBranchId;
                if (!branchId) {
                    const QString named = request.queryValue(u"branchId").value_or(QString()).trimmed();
                    if (!named.isEmpty())
                        branchId = named;
                }
                // The report's several queries run inside one read transaction.
                sql::Transaction tx(c, sql::TxMode::Read);
                const QJsonObject report = purchaseorders::expiryReport(c, caller.businessId, branchId, days, ctx.now());
                tx.commit();
                response.json(report);
            }));
}

} // namespace vq::cloud::routes
