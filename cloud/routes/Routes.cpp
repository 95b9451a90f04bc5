/*
 * Wraps route handlers so that each request is authenticated and tied to a business, optionally to
 * its owner, reads shared paging and search parameters, and registers every area's routes on one
 * router in a fixed order.
 */
#include "Routes.h"

#include "Access.h"
#include "service/Context.h"

namespace vq::cloud::routes {

http::Handler forMember(Context& ctx, CallerHandler handler)
{
    // ctx is captured by reference, so it must outlive the router; the connection acquired here is
    // held for the whole handler call.
    return [&ctx, handler = std::move(handler)](const http::Request& request, http::Response& response) {
        auto c = ctx.db().acquire();
        const Caller caller = tokens::authenticate(*c, ctx, request);
        // Refused before the handler runs, so no handler ever sees a caller with an empty business
        // id.
        if (caller.businessId.isEmpty())
            throw http::forbidden(QStringLiteral("This account does not belong to a shop."));
        handler(request, response, *c, caller);
    };
}

http::Handler forOwner(Context& ctx, CallerHandler handler)
{
    return forMember(ctx,
        [handler = std::move(handler)](
            const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
            // Runs inside forMember, so authentication and the business check always come before
            // the owner check.
            if (caller.role != access::kOwnerRole)
                throw http::forbidden(QStringLiteral("Only the shop owner can do this."));
            handler(request, response, c, caller);
        });
}

std::pair<int, int> paging(const http::Request& request)
{
    // A non-numeric page turns into 0 through toInt and becomes 1; the page size defaults to 20
    // and is clamped to 1..100.
    const int page = std::max(1, request.queryValue(u"page").value_or(QStringLiteral("1")).toInt());
    const int size = std::clamp(request.queryValue(u"pageSize").value_or(QStringLiteral("20")).toInt(), 1, 100);
    return { page, size };
}

QString likePattern(const QString& search)
{
    QString escaped = search.trimmed().toLower();
    // Backslashes are escaped first so the backslashes added for % and _ are not doubled;
    // "50%_Off" becomes "%50\%\_off%".
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

void registerAll(http::Router& router, Context& ctx)
{
    registerPublicRoutes(router, ctx);
    registerAuthRoutes(router, ctx);
    registerAccountRoutes(router, ctx);
    registerBusinessRoutes(router, ctx);
    // Before the product routes: /products/image-urls is not a product id.
    registerPictureRoutes(router, ctx);
    registerProductRoutes(router, ctx);
    registerSyncRoutes(router, ctx);
    registerCustomerRoutes(router, ctx);
    registerReportRoutes(router, ctx);
    registerSalesRoutes(router, ctx);
    registerTeamRoutes(router, ctx);
    registerSettingsRoutes(router, ctx);
    registerBranchRoutes(router, ctx);
    registerPurchaseOrderRoutes(router, ctx);
    registerMoveRoutes(router, ctx);
}

} // namespace vq::cloud::routes
