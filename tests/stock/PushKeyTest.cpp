// The desktop has no web push: the service answers the push key request with 404, on
// both stores, so no device ever offers alerts "even with Vendorquill closed".

#include "CloudTestSupport.h"

using namespace vq::cloud::test;

namespace {

class PushKey : public CloudTest { };

TEST_P(PushKey, TheServiceHandsOutNoPushKey)
{
    auto client = cloud->client();
    const Reply reply = client.get(QStringLiteral("/push/public-key"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.message(), QStringLiteral("This service sends no push messages."));
    EXPECT_FALSE(reply.object().contains(QStringLiteral("publicKey")));
}

INSTANTIATE_TEST_SUITE_P(Backends, PushKey, allBackends(), backendName);

} // namespace
