/*
 * Builds the configuration once, on first use. VENDORQUILL_API_URL, when set and non-empty,
 * replaces the build's address.
 */
#include "Environment.h"

#include <QtGlobal>

#ifndef VQ_API_URL
#define VQ_API_URL "http://127.0.0.1:8787"
#endif

namespace vq {

const Environment& Environment::current()
{
    static const Environment env = [] {
        Environment e;
        const QString overridden = qEnvironmentVariable("VENDORQUILL_API_URL");
        e.apiUrl = overridden.isEmpty() ? QStringLiteral(VQ_API_URL) : overridden;
        while (e.apiUrl.endsWith('/'))
            e.apiUrl.chop(1);
        return e;
    }();
    return env;
}

} // namespace vq
