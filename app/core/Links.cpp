/*
 * Opens an address through the host's open_website command and toasts the host's error text if it
 * fails. Without a host it uses QDesktopServices.
 */
#include "Links.h"

#include "HostBridge.h"
#include "Toasts.h"

#include <QDesktopServices>
#include <QUrl>

namespace vq {

namespace {
Links* s_instance = nullptr;
}

Links::Links(HostBridge* host, Toasts* toasts, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_toasts(toasts)
{
}

Links* Links::create(QQmlEngine*, QJSEngine*)
{
    // QML gets the instance given to setInstance and must not delete it.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void Links::setInstance(Links* links) { s_instance = links; }
Links* Links::instance() { return s_instance; }

void Links::open(const QString& url)
{
    if (!m_host) {
        QDesktopServices::openUrl(QUrl(url));
        return;
    }
    m_host->invoke(QStringLiteral("open_website"), {{"url", url}}, [this](const HostResult& result) {
        if (!result.ok && m_toasts)
            m_toasts->error(result.error);
    });
}

} // namespace vq
