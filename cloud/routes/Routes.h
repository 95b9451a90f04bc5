#pragma once

// Each area of the service registers its endpoints from its own file.

#include "http/Http.h"
#include "service/Tokens.h"

#include <functional>

namespace vq::cloud {
class Context;
namespace sql {
    class Connection;
}

namespace routes {

    using CallerHandler = std::function<void(const http::Request&, http::Response&, sql::Connection&, const Caller&)>;

    // For a signed-in member of a business: checks the bearer token and refuses accounts
    // without a business. The handler gets a borrowed connection and the caller; every
    // query it makes is scoped to caller.businessId.
    http::Handler forMember(Context& ctx, CallerHandler handler);
    // As forMember, and the member must be the shop's owner.
    http::Handler forOwner(Context& ctx, CallerHandler handler);

    // `page` from 1 and `pageSize` from 1 to 100 (20 when absent).
    std::pair<int, int> paging(const http::Request& request);
    // A LIKE pattern (ESCAPE '\\') matching the lower-cased search text anywhere.
    QString likePattern(const QString& search);

    void registerAuthRoutes(http::Router& router, Context& ctx);
    void registerAccountRoutes(http::Router& router, Context& ctx);
    void registerBusinessRoutes(http::Router& router, Context& ctx);
    void registerPublicRoutes(http::Router& router, Context& ctx);
void registerProductRoutes(http::Router& router, Context& ctx);
    void registerSyncRoutes(http::Router& router, Context& ctx);
    void registerPictureRoutes(http::Router& router, Context& ctx);
    void registerCustomerRoutes(http::Router& router, Context& ctx);
    void registerReportRoutes(http::Router& router, Context& ctx);
    void registerSalesRoutes(http::Router& router, Context& ctx);
    void registerTeamRoutes(http::Router& router, Context& ctx);
    void registerSettingsRoutes(http::Router& router, Context& ctx);
    void registerBranchRoutes(http::Router& router, Context& ctx);
    void registerPurchaseOrderRoutes(http::Router& router, Context& ctx);
    void registerMoveRoutes(http::Router& router, Context& ctx);

    // Answers the shop's stored picture under its key (a product picture or the logo);
    // 404 for a key that names no stored picture of the shop.
    void serveStoredPicture(const Context& ctx, http::Response& response, const QString& businessId, const QString& key);

    void registerAll(http::Router& router, Context& ctx);

} // namespace routes
} // namespace vq::cloud
