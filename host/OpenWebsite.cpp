/*
 * Checks that an address starts with an allowed website, WhatsApp or forgot-password prefix and
 * holds only plain printable characters. It then opens the address in the system browser, through
 * ShellExecuteW on Windows and QDesktopServices elsewhere.
 */
#include "OpenWebsite.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <QDesktopServices>
#include <QUrl>
#endif

namespace vq::host {

const WebsiteRules& WebsiteRules::build()
{
    // The rules are built once, on the first call, and shared by every later caller.
    static const WebsiteRules rules;
    return rules;
}

std::optional<QString> checkWebsiteAddress(const QString& url, const WebsiteRules& rules)
{
    const QString refusal = QStringLiteral("Only ") + rules.websiteDomain
        + QStringLiteral(" pages, Forgot password and WhatsApp links can be opened");
    // Prefixes compare byte for byte, so case and scheme must match exactly.
    const bool allowedPrefix = url.startsWith(rules.websiteOrigin + '/', Qt::CaseSensitive)
        || url.startsWith(rules.whatsappOrigin + '/', Qt::CaseSensitive)
        || url.startsWith(rules.forgotPasswordUrl, Qt::CaseSensitive);
    // The two origins must be followed by a slash, so an origin followed by more host text does
    // not match.
    if (!allowedPrefix)
        return refusal;
    // Anything a shell could read as a separate argument or escape is refused.
    for (QChar c : url) {
        const char16_t u = c.unicode();
        // Only printable ASCII without space, double quote or backslash is accepted: a space
        // (0x20) or any non-ASCII character refuses the address.
        if (u < 0x21 || u > 0x7E || u == '"' || u == '\\')
            return refusal;
    }
    return std::nullopt;
}

std::optional<QString> openInBrowser(const QString& url)
{
#ifdef _WIN32
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", reinterpret_cast<LPCWSTR>(url.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports failure as a value of 32 or less.
    if (result <= 32)
        return QStringLiteral("Windows could not open the browser");
    return std::nullopt;
#else
    // StrictMode keeps QUrl from correcting malformed text, so such an address fails to open.
    if (!QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)))
        return QStringLiteral("The desktop could not open the browser");
    return std::nullopt;
#endif
}

} // namespace vq::host
