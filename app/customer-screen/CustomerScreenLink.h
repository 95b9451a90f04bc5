#pragma once

// The channel between the till and the customer's window, and the link each side holds.
//
// Both windows live in one program, so the channel is in-process: every member with the
// same name hears every message another member posts, later on the event loop and in the
// order it was posted, never inside the post itself. Messages are JSON, copied on the way,
// so the two sides share nothing but what they send: the customer's page can only ever
// show what the till chose to put in a view.

#include "CustomerView.h"

#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

namespace vq {
class HostBridge;
}

namespace vq::customerscreen {

class BroadcastChannel : public QObject {
    Q_OBJECT
public:
    explicit BroadcastChannel(const QString& name, QObject* parent = nullptr);
    ~BroadcastChannel() override;

    QString name() const { return m_name; }
    // To every other member of the channel; the sender does not hear itself.
    void postMessage(const QJsonObject& message);

signals:
    void message(const QJsonObject& message);

private:
    QString m_name;
};

// One per window. The till publishes through it; the customer's page listens through it.
class CustomerScreenLink : public QObject {
    Q_OBJECT
public:
    using Stop = std::function<void()>;

    // `host`: the desktop host that opens the customer's window (none: it cannot open).
    explicit CustomerScreenLink(HostBridge* host, QObject* parent = nullptr);
    ~CustomerScreenLink() override;

    // The program always has its in-process channel.
    static bool supported() { return true; }

    // Remembers the view and posts it; a `hello` later gets it again.
    void publish(const CustomerView& view);
    const std::optional<CustomerView>& latest() const { return m_latest; }

    // Joins the channel (so a window that opens says hello and is answered), then asks the
    // host for the customer's window. `done` hears whether a window opened.
    void open(std::function<void(bool opened, const QString& error)> done);

    // Says hello and calls `onView` with each view from now on, until the returned
    // function is called (or the link is gone).
    Stop listen(std::function<void(const CustomerView&)> onView);

private:
    void connectChannel();

    HostBridge* m_host;
    BroadcastChannel* m_channel = nullptr;
    std::optional<CustomerView> m_latest;
};

} // namespace vq::customerscreen
