#pragma once

// The system's notifications, as the stock alerts use them. The desktop host provides
// the real one (the notification service of the Linux desktop, the tray on Windows);
// without a host, or on a computer that has neither, there is none and the bell says so.

#include <QObject>
#include <QString>

namespace vq::stock {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether this computer can show a notification now.
    virtual bool supported() const = 0;
    // Shows a notification; a newer one with the same tag replaces the older one.
    virtual void show(const QString& tag, const QString& title, const QString& body) = 0;

signals:
    // The person clicked the notification shown under this tag; the host has already
    // brought the window forward.
    void clicked(const QString& tag);
};

} // namespace vq::stock
