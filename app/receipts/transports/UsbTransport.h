#pragma once

#include "ReceiptPrinter.h"

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <optional>

struct libusb_context;

namespace vq::receipts {

// A USB device as the picker shows it; bus and port path tell two identical
// printers apart.
struct UsbDeviceId {
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint8 bus = 0;
    QByteArray portPath;
    QString name;
    friend bool operator==(const UsbDeviceId& a, const UsbDeviceId& b)
    {
        return a.vendorId == b.vendorId && a.productId == b.productId && a.bus == b.bus && a.portPath == b.portPath;
    }
};

using UsbDevicePicker
    = std::function<void(const QList<UsbDeviceId>& devices, std::function<void(std::optional<UsbDeviceId>)>)>;

// libusb errors in the words of the cable printer: a device that belongs to an
// installed driver (no access, busy, or no WinUSB driver on Windows) is held by
// that driver; anything else means there is no printer to reach.
UnavailableReason usbOpenFailureReason(int libusbError);

// A thermal printer plugged in by USB, written to directly through libusb. The work
// runs on a worker thread so that a slow printer never holds up the till.
class UsbTransport final : public QObject, public PrintTransport {
    Q_OBJECT
public:
    explicit UsbTransport(UsbDevicePicker picker = {}, QObject* parent = nullptr);
    ~UsbTransport() override;

    bool isAvailable() const override { return m_context != nullptr; }
    void print(const QByteArray& bytes, PrintCallback done) override;

    QList<UsbDeviceId> devices() const;
    void allowDevice(const UsbDeviceId& device);

private:
    void send(const UsbDeviceId& device, const QByteArray& bytes, PrintCallback done);

    libusb_context* m_context = nullptr;
    UsbDevicePicker m_picker;
    QList<UsbDeviceId> m_allowed;
    QThreadPool m_pool; // transfers; waited for before the context ends
};

} // namespace vq::receipts
