// The caller's business, their access record and the shop's roles.

#include "Routes.h"

#include "Access.h"
#include "service/Accounts.h"
#include "service/Context.h"

namespace vq::cloud::routes {

// Registers three GET routes about the caller's own shop. Each handler takes the business and user
// ids from the Caller it is handed, never from the path, so no route here can name another shop.
// Only the roles route is wrapped in forOwner; the other two use forMember.
void registerBusinessRoutes(http::Router& router, Context& ctx)
{
    router.get(QStringLiteral("/businesses/me"),
        forMember(ctx, [](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
            const auto business = accounts::businessJson(c, caller.businessId);
            // businessJson answers an optional, and an empty one becomes a 404 with a sentence
            // rather than an empty body.
            if (!business)
                throw http::notFound(QStringLiteral("Your business could not be found."));
            response.json(*business);
        }));

    router.get(QStringLiteral("/businesses/me/access"),
        forMember(ctx, [](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
            const auto user = accounts::findUser(c, caller.userId);
            // With no user record the access lookup is skipped. A missing user and a missing
            // access record then give the same 404, so the two cases cannot be told apart.
            const auto access = user ? accounts::accessFor(c, *user) : std::nullopt;
            if (!access)
                throw http::notFound(QStringLiteral("Your access could not be found."));
            response.json(access->toJson());
        }));

    router.get(QStringLiteral("/businesses/me/roles"),
        forOwner(ctx, [](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
            response.json(accounts::rolesJson(c, caller.businessId));
        }));
}

} // namespace vq::cloud::routes
