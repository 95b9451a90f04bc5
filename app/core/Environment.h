#pragma once

#include <QString>

namespace vq {

// The build's fixed configuration. The desktop build's values are the defaults;
// nothing here changes while the program runs.
struct Environment {
    bool production = true;
    QString apiUrl;
    bool serviceWorker = false;
    bool desktop = true;
    bool localShopsInBrowser = false;
    // The web application's forgot-password page; the host's allow-list opens it.
    QString forgotPasswordUrl = QStringLiteral("https://app.vendorquill.com/forgot-password");
    // The product website's page of the open-source software the program is built with.
    QString openSourceUrl = QStringLiteral("https://vendorquill.com/open-source");

    // The build's record. VENDORQUILL_API_URL overrides the address for a
    // development service or a test run; nothing else can be changed.
    static const Environment& current();
};

} // namespace vq
