#include "DesktopHostBridge.h"

#include "OpenWebsite.h"

#include <QMetaObject>

namespace vq::host {

namespace {

DesktopHostBridge::Handler notYetAvailable(const QString& command)
{
    return [command](const QJsonObject&, HostBridge::Reply reply) {
        reply(HostResult::failure(command + QStringLiteral(" is not available in this version of Vendorquill")));
    };
}

} // namespace

DesktopHostBridge::DesktopHostBridge(QObject* parent)
    : QObject(parent)
{
    setHandler(QStringLiteral("open_website"), [](const QJsonObject& arguments, Reply reply) {
        const QJsonValue url = arguments.value("url");
        if (!url.isString()) {
            reply(HostResult::failure(*checkWebsiteAddress(QString())));
            return;
        }
        if (const auto refusal = checkWebsiteAddress(url.toString())) {
            reply(HostResult::failure(*refusal));
            return;
        }
        if (const auto failure = openInBrowser(url.toString())) {
            reply(HostResult::failure(*failure));
            return;
        }
        reply(HostResult::success());
    });
    for (const char* command :
         {"list_printers", "print_raw", "open_customer_screen", "check_for_update", "install_update"})
        setHandler(QString::fromLatin1(command), notYetAvailable(QString::fromLatin1(command)));
}

void DesktopHostBridge::setHandler(const QString& command, Handler handler)
{
    m_handlers.insert(command, std::move(handler));
}

void DesktopHostBridge::invoke(const QString& command, const QJsonObject& arguments, Reply reply)
{
    const auto found = m_handlers.constFind(command);
    if (found == m_handlers.constEnd()) {
        QMetaObject::invokeMethod(this, [reply, command] {
            reply(HostResult::failure(QStringLiteral("Unknown command: ") + command));
        }, Qt::QueuedConnection);
        return;
    }
    // Run the command after the caller's step finishes, as a page's invoke would.
    QMetaObject::invokeMethod(this, [handler = *found, arguments, reply] { handler(arguments, reply); },
                              Qt::QueuedConnection);
}

} // namespace vq::host
