/*
 * Checks the address rule of open_website and how the bridge replies. checkWebsiteAddress returns
 * no value for an allowed address and the refusal text otherwise. A fresh DesktopHostBridge
 * answers on the event loop and names a command it cannot carry out.
 */
#include "DesktopHostBridge.h"
#include "OpenWebsite.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::host;

TEST(OpenWebsite, AllowList)
{
    const QString refusal = "Only vendorquill.com pages, Forgot password and WhatsApp links can be opened";
    struct Case {
        const char* url;
        bool allowed;
    };
    // Only https, the exact lower-case host and a path pass: the bare host with no slash, a raw
    // space, upper case, look-alike hosts, quotes, backslashes and tabs are refused, while a
    // percent-encoded space is allowed.
    const Case cases[] = {
        {"https://vendorquill.com", false},
        {"https://vendorquill.com/", true},
        {"https://vendorquill.com/download", true},
        {"https://wa.me/?text=Hello world", false},
        {"https://wa.me/?text=Hello%20world", true},
        {"https://wa.me/233244123456", true},
        {"https://app.vendorquill.com/forgot-password?email=a%40b.com", true},
        {"http://vendorquill.com/", false},
        {"https://VENDORQUILL.com/", false},
        {"https://vendorquill.com.evil.example/", false},
        {"https://evil.example/https://vendorquill.com/", false},
        {"https://vendorquill.com/\"quoted\"", false},
        {"https://vendorquill.com/a\\b", false},
        {"https://vendorquill.com/\tx", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto answer = checkWebsiteAddress(QString::fromLatin1(c.url));
        EXPECT_EQ(!answer.has_value(), c.allowed) << c.url;
        if (answer) {
            EXPECT_EQ(*answer, refusal);
        }
    }
    // Built with fromUtf8, since the loop's fromLatin1 could not carry é; this non-ASCII path is
    // refused.
    EXPECT_TRUE(checkWebsiteAddress(QString::fromUtf8("https://vendorquill.com/café")).has_value());
}

TEST(HostBridge, AnswersLaterAndNamesUnbuiltCommands)
{
    DesktopHostBridge bridge;
    // A fresh bridge already registers six commands.
    EXPECT_EQ(bridge.commands().size(), 6);
    std::optional<HostResult> answer;
    // check_for_update has no updater behind it on this bridge, so it fails with an error that
    // names the command.
    bridge.invoke("check_for_update", {}, [&](const HostResult& r) { answer = r; });
    EXPECT_FALSE(answer.has_value()) << "the reply must come on the event loop, not inside invoke";
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(answer->error.contains("check_for_update"));

    answer.reset();
    bridge.invoke("open_website", {{"url", "http://example.com/"}}, [&](const HostResult& r) { answer = r; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->error, "Only vendorquill.com pages, Forgot password and WhatsApp links can be opened");

    answer.reset();
    // A url that is not a string is refused as well.
    bridge.invoke("open_website", {{"url", 42}}, [&](const HostResult& r) { answer = r; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->ok);
}
