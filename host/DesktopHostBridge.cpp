/*
 * Builds the desktop bridge's command table and runs each command on the event loop. The
 * constructor registers open_website, list_printers and print_raw, plus placeholders that refuse
 * the other three, and setHandler can replace any of them. invoke queues the matching handler.
 * Printer work goes through answerFromSpooler to a one-thread pool, and its result comes back on
 * the bridge's thread.
 */
#include "DesktopHostBridge.h"

#include "OpenWebsite.h"
#include "SystemPrinters.h"

#include <QFuture>
#include <QJsonArray>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vq::host {

namespace {

// The command name is captured so that the refusal names it.
DesktopHostBridge::Handler notYetAvailable(const QString& command)
{
    return [command](const QJsonObject&, HostBridge::Reply reply) {
        reply(HostResult::failure(command + QStringLiteral(" is not available in this version of Vendorquill")));
    };
}

// print_raw's `data`: every element a whole number from 0 to 255.
std::optional<QByteArray> bytesFrom(const QJsonValue& data)
{
    if (!data.isArray())
        return std::nullopt;
    const QJsonArray array = data.toArray();
    QByteArray bytes;
    bytes.reserve(array.size());
    for (const QJsonValue& v : array) {
        const double d = v.toDouble(-1);
        // The range test runs before int(d), so out-of-range values are rejected before
        // conversion: 65 passes, while 65.5, 256, -1 and any non-number fail.
        if (!v.isDouble() || d < 0 || d > 255 || d != int(d))
            return std::nullopt;
        bytes.append(char(int(d)));
    }
    return bytes;
}

} // namespace

DesktopHostBridge::DesktopHostBridge(QObject* parent)
    : QObject(parent)
    , m_spooler(new QThreadPool(this))
{
    m_spooler->setMaxThreadCount(1);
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
        // Only an address that passed the check reaches the browser.
        if (const auto failure = openInBrowser(url.toString())) {
            reply(HostResult::failure(*failure));
            return;
        }
        reply(HostResult::success());
    });
    setHandler(QStringLiteral("list_printers"), [this](const QJsonObject&, Reply reply) {
        answerFromSpooler(
            [] {
                const PrinterList list = listPrinters();
                return list.ok() ? HostResult::success(QJsonArray::fromStringList(list.names))
                                 : HostResult::failure(list.error);
            },
            std::move(reply));
    });
    setHandler(QStringLiteral("print_raw"), [this](const QJsonObject& arguments, Reply reply) {
        const QString printer = arguments.value("printer").toString();
        const std::optional<QByteArray> bytes = bytesFrom(arguments.value("data"));
        // One bad element refuses the whole receipt, and nothing is printed.
        if (!bytes) {
            reply(HostResult::failure(QStringLiteral("failed:The receipt was not a list of bytes from 0 to 255")));
            return;
        }
        answerFromSpooler(
            [printer, bytes = *bytes] {
                const std::optional<QString> error = printRaw(printer, bytes);
                return error ? HostResult::failure(*error) : HostResult::success();
            },
            std::move(reply));
    });
    // These three commands answer with a failure until a layer installs its own handler through
    // setHandler.
    for (const char* command : {"open_customer_screen", "check_for_update", "install_update"})
        setHandler(QString::fromLatin1(command), notYetAvailable(QString::fromLatin1(command)));
}

DesktopHostBridge::~DesktopHostBridge()
{
    // A spooler call that never returns must not keep the program from closing: the
    // pool is left to the operating system, which ends its thread with the process.
    if (!m_spooler->waitForDone(0))
        m_spooler->setParent(nullptr);
}

void DesktopHostBridge::answerFromSpooler(std::function<HostResult()> work, Reply reply)
{
    // The continuation runs with this object as its context, so reply is called on the bridge's
    // thread, not on the spooler thread.
    QtConcurrent::run(m_spooler, std::move(work)).then(this, [reply = std::move(reply)](const HostResult& result) {
        reply(result);
    });
}

void DesktopHostBridge::setHandler(const QString& command, Handler handler)
{
    // insert replaces any earlier handler of the same name.
    m_handlers.insert(command, std::move(handler));
}

void DesktopHostBridge::invoke(const QString& command, const QJsonObject& arguments, Reply reply)
{
    // The handler is copied into the queued call, so a setHandler that comes before the call runs
    // does not change which handler answers.
    const auto found = m_handlers.constFind(command);
    if (found == m_handlers.constEnd()) {
        // An unknown command is answered through the queue too, so even this failure never reaches
        // the caller before invoke returns.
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
