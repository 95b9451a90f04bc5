/*
 * Provides an in-process broadcast channel and the link that uses it. Every BroadcastChannel
 * registers under its name in a static registry, and postMessage queues a copy of the message for
 * each other member. CustomerScreenLink keeps one publishing channel, created on first use, that
 * answers any hello with the latest view. listen makes a separate channel for each listener, which
 * says hello and passes on only view messages.
 */
#include "CustomerScreenLink.h"

#include "HostBridge.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace vq::customerscreen {

namespace {

// Members by channel name. Windows and their links live on the GUI thread only.
QMultiHash<QString, BroadcastChannel*>& members()
{
    static QMultiHash<QString, BroadcastChannel*> all;
    return all;
}

} // namespace

BroadcastChannel::BroadcastChannel(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
{
    Q_ASSERT(QThread::currentThread() == thread());
    members().insert(m_name, this);
}

BroadcastChannel::~BroadcastChannel()
{
    members().remove(m_name, this);
}

void BroadcastChannel::postMessage(const QJsonObject& message)
{
    // The listeners are taken as a copy at posting time, so a channel that joins afterwards misses
    // this message.
    const QList<BroadcastChannel*> listeners = members().values(m_name);
    for (BroadcastChannel* member : listeners) {
        if (member == this)
            continue;
        // Queued with the member as context: a window closed meanwhile hears nothing, and
        // posted events keep each sender's order.
        QMetaObject::invokeMethod(member, [member, message] { emit member->message(message); }, Qt::QueuedConnection);
    }
}

CustomerScreenLink::CustomerScreenLink(HostBridge* host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
}

CustomerScreenLink::~CustomerScreenLink() = default;

void CustomerScreenLink::connectChannel()
{
    if (m_channel)
        return;
    m_channel = new BroadcastChannel(kChannelName, this);
    connect(m_channel, &BroadcastChannel::message, this, [this](const QJsonObject& message) {
        // The reply goes to every other member, so windows already listening get the latest view
        // again too.
        if (message.value(u"type").toString() == u"hello" && m_latest)
            m_channel->postMessage(viewMessage(*m_latest));
    });
}

void CustomerScreenLink::publish(const CustomerView& view)
{
    connectChannel();
    m_latest = view;
    m_channel->postMessage(viewMessage(view));
}

void CustomerScreenLink::open(std::function<void(bool opened, const QString& error)> done)
{
    connectChannel();
    if (!m_host) {
        // Queued, so done runs later on the event loop and never inside open itself.
        QMetaObject::invokeMethod(this, [done] { done(false, QStringLiteral("No desktop host")); }, Qt::QueuedConnection);
        return;
    }
    QPointer<CustomerScreenLink> self(this);
    m_host->invoke(QStringLiteral("open_customer_screen"), {}, [self, done](const HostResult& result) {
        if (self)
            done(result.ok, result.error);
    });
}

CustomerScreenLink::Stop CustomerScreenLink::listen(std::function<void(const CustomerView&)> onView)
{
    auto* channel = new BroadcastChannel(kChannelName, this);
    // The channel, not the link, is the context, so deleting the channel through the returned Stop
    // ends the callbacks.
    connect(channel, &BroadcastChannel::message, channel, [onView = std::move(onView)](const QJsonObject& message) {
        if (message.value(u"type").toString() != u"view")
            return;
        if (const std::optional<CustomerView> view = CustomerView::fromJson(message.value(u"view").toObject()))
            onView(*view);
        else
            qWarning("The customer screen ignored a view it could not read");
    });
    // The hello is posted after the connection is made, and any answer arrives queued, so the
    // first view is not missed.
    channel->postMessage(helloMessage());
    QPointer<BroadcastChannel> guard(channel);
    // The guard makes Stop do nothing once the channel is gone, whether a Stop call or the link's
    // deletion took it.
    return [guard] {
        if (guard)
            delete guard.data();
    };
}

} // namespace vq::customerscreen
