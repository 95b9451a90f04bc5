/*
 * Prints receipts on USB printers by writing the bytes straight to the device's first OUT endpoint
 * through libusb. print() picks the first allowed device still plugged in, else asks the picker
 * and remembers its choice. send() then runs sendBlocking on the transport's own thread pool and
 * hands the outcome back on the object's thread through a QFutureWatcher. Devices are matched by
 * UsbDeviceId equality, so each worker walks the device list again rather than keeping
 * libusb_device pointers across threads.
 */
#include "UsbTransport.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <libusb.h>

namespace vq::receipts {

namespace {

    // Builds the identity used to find the same device again. A failed descriptor read leaves
    // vendor and product at 0. The port path holds up to 8 hub port numbers as raw bytes, and is
    // empty when libusb reports none or an error.
    UsbDeviceId idOf(libusb_device* device)
    {
        UsbDeviceId id;
        libusb_device_descriptor desc {};
        if (libusb_get_device_descriptor(device, &desc) == 0) {
            id.vendorId = desc.idVendor;
            id.productId = desc.idProduct;
        }
        id.bus = libusb_get_bus_number(device);
        uint8_t ports[8];
        const int n = libusb_get_port_numbers(device, ports, int(sizeof ports));
        if (n > 0)
            id.portPath = QByteArray(reinterpret_cast<const char*>(ports), n);
        id.name = QStringLiteral("USB device %1:%2")
                      .arg(id.vendorId, 4, 16, QChar('0'))
                      .arg(id.productId, 4, 16, QChar('0'));
        return id;
    }

    // Where a receipt goes: the interface and alternate setting to claim, the endpoint address,
    // and whether it takes interrupt rather than bulk transfers.
    struct OutEndpoint {
        int interfaceNumber = -1;
        int altSetting = 0;
        unsigned char address = 0;
        bool interrupt = false;
    };

    // Walks the active configuration in order and returns the first OUT endpoint of bulk or
    // interrupt type; the outer loops stop once one is found. The descriptor is freed on every
    // path after it was obtained.
    std::optional<OutEndpoint> firstOutEndpoint(libusb_device* device)
    {
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(device, &config) != 0 || !config)
            return std::nullopt;
        std::optional<OutEndpoint> found;
        for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
            const libusb_interface& iface = config->interface[i];
            for (int a = 0; a < iface.num_altsetting && !found; ++a) {
                const libusb_interface_descriptor& alt = iface.altsetting[a];
                for (int e = 0; e < alt.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                    const int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
                    if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_OUT
                        && (type == LIBUSB_TRANSFER_TYPE_BULK || type == LIBUSB_TRANSFER_TYPE_INTERRUPT)) {
                        found = OutEndpoint { alt.bInterfaceNumber, alt.bAlternateSetting, ep.bEndpointAddress,
                            type == LIBUSB_TRANSFER_TYPE_INTERRUPT };
                        break;
                    }
                }
            }
        }
        libusb_free_config_descriptor(config);
        return found;
    }

    struct SendOutcome {
        PrintResult result = PrintResult::printed();
        bool revokeDevice = false;
    };

    // Runs on a worker thread: open, configure, claim, transfer, close.
    SendOutcome sendBlocking(libusb_context* context, const UsbDeviceId& wanted, const QByteArray& bytes)
    {
        // The matched device gets its own reference before the list is freed with unref, so it
        // stays valid after the list goes.
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context, &list);
        libusb_device* device = nullptr;
        for (ssize_t i = 0; i < count; ++i) {
            if (idOf(list[i]) == wanted) {
                device = libusb_ref_device(list[i]);
                break;
            }
        }
        // A negative count is an error and leaves no list to free.
        if (count >= 0)
            libusb_free_device_list(list, 1);
        if (!device)
            return { PrintResult::unavailable(UnavailableReason::NoPrinter), false };

        libusb_device_handle* handle = nullptr;
        int rc = libusb_open(device, &handle);
        if (rc == 0) {
            // Configuration 0 means unconfigured; the device is then set to configuration 1 before
            // its endpoints are read.
            int configuration = 0;
            rc = libusb_get_configuration(handle, &configuration);
            if (rc == 0 && configuration == 0)
                rc = libusb_set_configuration(handle, 1);
        }
        if (rc != 0) {
            if (handle)
                libusb_close(handle);
            libusb_unref_device(device);
            return { PrintResult::unavailable(usbOpenFailureReason(rc)), false };
        }

        const std::optional<OutEndpoint> endpoint = firstOutEndpoint(device);
        libusb_unref_device(device);
        if (!endpoint) {
            libusb_close(handle);
            // Only this failure revokes the device: it opened, but offers nothing to write to.
            return { PrintResult::unavailable(UnavailableReason::NotAPrinter), true };
        }
        rc = libusb_claim_interface(handle, endpoint->interfaceNumber);
        if (rc == 0 && endpoint->altSetting != 0)
            rc = libusb_set_interface_alt_setting(handle, endpoint->interfaceNumber, endpoint->altSetting);
        if (rc != 0) {
            libusb_close(handle);
            return { PrintResult::unavailable(usbOpenFailureReason(rc)), false };
        }

        int transferred = 0;
        // libusb takes a non-const buffer; an OUT transfer only reads it. Both kinds of transfer
        // use the direct write limit as their timeout in milliseconds.
        auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
        rc = endpoint->interrupt ? libusb_interrupt_transfer(
                 handle, endpoint->address, data, int(bytes.size()), &transferred, kDirectWriteLimitMs)
                                 : libusb_bulk_transfer(handle, endpoint->address, data, int(bytes.size()),
                                     &transferred, kDirectWriteLimitMs);
        libusb_release_interface(handle, endpoint->interfaceNumber);
        libusb_close(handle);
        // A transfer error or a short write, e.g. 300 of 512 bytes, reports failed with the
        // unfinished-print message, and the device stays allowed.
        if (rc != 0 || transferred != bytes.size())
            return { PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)), false };
        return {};
    }

} // namespace

UnavailableReason usbOpenFailureReason(int libusbError)
{
    // Access, busy and not-supported map to HeldByDriver; every other code, unknown ones included,
    // maps to NoPrinter.
    switch (libusbError) {
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_BUSY:
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return UnavailableReason::HeldByDriver;
    default:
        return UnavailableReason::NoPrinter;
    }
}

UsbTransport::UsbTransport(UsbDevicePicker picker, QObject* parent)
    : QObject(parent)
    , m_picker(std::move(picker))
{
    // A failed init leaves the context null, which isAvailable reports as false.
    if (libusb_init(&m_context) != 0)
        m_context = nullptr;
}

UsbTransport::~UsbTransport()
{
    // Transfers on the pool hold the context; wait for them before letting it go.
    m_pool.waitForDone();
    if (m_context)
        libusb_exit(m_context);
}

QList<UsbDeviceId> UsbTransport::devices() const
{
    QList<UsbDeviceId> out;
    if (!m_context)
        return out;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    for (ssize_t i = 0; i < count; ++i)
        out.append(idOf(list[i]));
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return out;
}

void UsbTransport::allowDevice(const UsbDeviceId& device)
{
    if (!m_allowed.contains(device))
        m_allowed.append(device);
}

void UsbTransport::print(const QByteArray& bytes, PrintCallback done)
{
    const QList<UsbDeviceId> present = devices();
    // Allowed devices are tried in the order they were allowed, and the first one present wins. No
    // picker, or a cancelled pick, answers notHandled rather than an error.
    for (const UsbDeviceId& allowed : std::as_const(m_allowed)) {
        if (present.contains(allowed)) {
            send(allowed, bytes, std::move(done));
            return;
        }
    }
    if (!m_picker) {
        done(PrintResult::notHandled());
        return;
    }
    // The picker answers later, so bytes and done are copied into its callback. The picked device
    // is allowed before sending, so the next receipt goes to it without asking.
    m_picker(present, [this, bytes, done](std::optional<UsbDeviceId> picked) {
        if (!picked) {
            done(PrintResult::notHandled());
            return;
        }
        allowDevice(*picked);
        send(*picked, bytes, done);
    });
}

void UsbTransport::send(const UsbDeviceId& device, const QByteArray& bytes, PrintCallback done)
{
    auto* watcher = new QFutureWatcher<SendOutcome>(this);
    // Runs on the transport's thread once the worker finishes; the watcher is deleted after its
    // result has been read.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, device, done] {
        const SendOutcome outcome = watcher->result();
        watcher->deleteLater();
        // A device without an OUT endpoint is not a printer: it is not offered again.
        if (outcome.revokeDevice)
            m_allowed.removeAll(device);
        done(outcome.result);
    });
    // The worker gets the context pointer and copies of device and bytes, not the transport
    // itself.
    watcher->setFuture(QtConcurrent::run(
        &m_pool, [context = m_context, device, bytes] { return sendBlocking(context, device, bytes); }));
}

} // namespace vq::receipts
