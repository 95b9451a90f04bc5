#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>

namespace vq {

// What a host command answers: a JSON result, or the plain text of its failure.
struct HostResult {
    bool ok = false;
    QJsonValue value;
    QString error;

    static HostResult success(QJsonValue v = {}) { return {true, std::move(v), {}}; }
    static HostResult failure(QString text) { return {false, {}, std::move(text)}; }
};

// The native program's command surface. Its presence means the application runs
// inside the desktop host; without one (tests, tools) every feature that needs a
// command takes its fallback.
class HostBridge {
public:
    using Reply = std::function<void(const HostResult&)>;
    virtual ~HostBridge() = default;

    // Always answers later on the event loop, never inside the call.
    virtual void invoke(const QString& command, const QJsonObject& arguments, Reply reply) = 0;
};

} // namespace vq
