#pragma once

#include <QString>
#include <optional>

namespace vq::host {

// The addresses the host will open in the user's browser: the product's website,
// WhatsApp links and the web application's forgot-password page. Fixed when the
// program is built.
struct WebsiteRules {
    QString websiteOrigin = QStringLiteral("https://vendorquill.com");
    QString websiteDomain = QStringLiteral("vendorquill.com");
    QString whatsappOrigin = QStringLiteral("https://wa.me");
    QString forgotPasswordUrl = QStringLiteral("https://app.vendorquill.com/forgot-password");

    static const WebsiteRules& build();
};

// nullopt when the address may be opened, else the refusal text.
std::optional<QString> checkWebsiteAddress(const QString& url, const WebsiteRules& rules = WebsiteRules::build());

// Hands an allowed address to the desktop: ShellExecuteW on Windows, the default
// handler (xdg-open and friends) elsewhere. nullopt on success, else the failure text.
std::optional<QString> openInBrowser(const QString& url);

} // namespace vq::host
