// Addresses that need no sign-in: the maintenance switch, the brand logo and the push key.

#include "Routes.h"

#include "service/Context.h"
#include "service/Maintenance.h"

namespace vq::cloud {
// The built-in logo, compiled from resources/logo.png.
extern const unsigned char kBrandingLogoPng[];
extern const std::size_t kBrandingLogoPngSize;
}

namespace vq::cloud::routes {

void registerPublicRoutes(http::Router& router, Context& ctx)
{
    router.get(QStringLiteral("/public/maintenance"), [&ctx](const http::Request&, http::Response& response) {
        auto c = ctx.db().acquire();
        response.json(maintenance::status(*c));
    });

    router.get(QStringLiteral("/public/branding/logo"), [&ctx](const http::Request&, http::Response& response) {
        const ServiceConfig& config = ctx.config();
        if (!config.brandingLogo.isEmpty())
            response.bytes(config.brandingLogo,
                config.brandingLogoType.isEmpty() ? QByteArray("image/png") : config.brandingLogoType);
        else
            response.bytes(QByteArray::fromRawData(
                               reinterpret_cast<const char*>(kBrandingLogoPng), qsizetype(kBrandingLogoPngSize)),
                "image/png");
        response.setHeader("Cache-Control", "public, max-age=3600");
    });

    // Desktop devices take no push messages (their stock alerts arrive while the program is
    // open), so the service hands out no push key and they offer no "even when closed".
    router.get(QStringLiteral("/push/public-key"), [](const http::Request&, http::Response&) {
        throw http::notFound(QStringLiteral("This service sends no push messages."));
    });

    // For scripts and load balancers waiting for the service to come up.
    router.get(QStringLiteral("/public/health"), [&ctx](const http::Request&, http::Response& response) {
        auto c = ctx.db().acquire();
        c->exec(QStringLiteral("SELECT 1"));
        response.json(QJsonObject { { QStringLiteral("status"), QStringLiteral("ok") } });
    });
}

} // namespace vq::cloud::routes
