#pragma once

#include "HostBridge.h"

#include <QHash>
#include <QObject>

namespace vq::host {

// The desktop program's six commands. Each answers on the event loop, so callers
// always see an asynchronous reply.
class DesktopHostBridge : public QObject, public vq::HostBridge {
    Q_OBJECT
public:
    using Handler = std::function<void(const QJsonObject& arguments, Reply reply)>;

    explicit DesktopHostBridge(QObject* parent = nullptr);

    void invoke(const QString& command, const QJsonObject& arguments, Reply reply) override;

    // Replaces a command's handler; the printing and customer-screen layers
    // install theirs when they are built.
    void setHandler(const QString& command, Handler handler);
    QStringList commands() const { return m_handlers.keys(); }

private:
    QHash<QString, Handler> m_handlers;
};

} // namespace vq::host
