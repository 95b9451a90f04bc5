#pragma once

#include "HostBridge.h"

#include <QHash>
#include <QObject>

class QThreadPool;

namespace vq::host {

// The desktop program's six commands. Each answers on the event loop, so callers
// always see an asynchronous reply.
class DesktopHostBridge : public QObject, public vq::HostBridge {
    Q_OBJECT
public:
    using Handler = std::function<void(const QJsonObject& arguments, Reply reply)>;

    explicit DesktopHostBridge(QObject* parent = nullptr);
    ~DesktopHostBridge() override;

    void invoke(const QString& command, const QJsonObject& arguments, Reply reply) override;

    // Replaces a command's handler; the printing and customer-screen layers
    // install theirs when they are built.
    void setHandler(const QString& command, Handler handler);
    QStringList commands() const { return m_handlers.keys(); }

private:
    // Runs `work` on the spooler thread and answers its result on this object's thread;
    // nothing is answered once the bridge is gone.
    void answerFromSpooler(std::function<HostResult()> work, Reply reply);

    QHash<QString, Handler> m_handlers;
    // The system's printer calls wait as long as the print server does (an offline
    // network printer can hold them for half a minute), so they never run on the
    // thread that draws the till. One thread keeps them in the order they were asked,
    // as receipts printed one after another must come out in that order.
    QThreadPool* m_spooler;
};

} // namespace vq::host
