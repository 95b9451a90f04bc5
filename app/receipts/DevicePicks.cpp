/*
 * Runs one device pick at a time for the printer transports. Each pick method turns its devices
 * into labels and hands them to ask(). It also wraps the caller's callback, so the chosen index
 * comes back as the device itself. The open pick lives in m_answer and m_choices, which the QML
 * dialog reads through the properties; choose() and cancel() both end in finish(). For Bluetooth,
 * a discovery agent keeps adding devices to m_found and m_choices while the pick is open, and
 * stopDiscovery() tears it down whenever a pick ends.
 */
#include "DevicePicks.h"

#include "SerialPrinting.h"
#include "UsbTransport.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>

namespace vq::receipts {

namespace {
    // The program's instance, set through setInstance() and handed to QML by create(); the
    // destructor clears it only while it still points at the object being destroyed.
    DevicePicks* s_instance = nullptr;

    // Vendor and product ids show as four hex digits each, so 0x4b8 and 0x202 become 04b8:0202.
    // Each portPath byte is printed unsigned and joined with dots, so bytes 1 and 4 read "port
    // 1.4".
    QString usbLabel(const UsbDeviceId& d)
    {
        const QString ids
            = QStringLiteral("%1:%2").arg(d.vendorId, 4, 16, QChar('0')).arg(d.productId, 4, 16, QChar('0'));
        QStringList port;
        for (const char c : d.portPath)
            port << QString::number(quint8(c));
        const QString where = QStringLiteral("bus %1, port %2").arg(d.bus).arg(port.join(QChar('.')));
        return d.name.isEmpty() ? QStringLiteral("USB device %1 (%2)").arg(ids, where)
                                : QStringLiteral("%1 (%2, %3)").arg(d.name, ids, where);
    }

    QString serialLabel(const SerialPortChoice& port)
    {
        return port.description.isEmpty() ? port.location
                                          : QStringLiteral("%1 (%2)").arg(port.description, port.location);
    }

    QString bleLabel(const QBluetoothDeviceInfo& device)
    {
        // When the address is null, the device UUID stands in as the identifier.
        const QString id = device.address().isNull() ? device.deviceUuid().toString(QUuid::WithoutBraces)
                                                     : device.address().toString();
        return device.name().isEmpty() ? id : QStringLiteral("%1 (%2)").arg(device.name(), id);
    }
} // namespace

DevicePicks::DevicePicks(QObject* parent)
    : QObject(parent)
{
}

DevicePicks::~DevicePicks()
{
    // Discovery is disconnected and stopped before m_found is deleted, so no later
    // deviceDiscovered call can touch the freed list.
    stopDiscovery();
    delete m_found;
    if (s_instance == this)
        s_instance = nullptr;
}

DevicePicks* DevicePicks::create(QQmlEngine* engine, QJSEngine*)
{
    if (!s_instance) {
        // Screens loaded without the program's receipt services (screen tests) get an
        // instance of their own, which no transport ever asks.
        return new DevicePicks(engine);
    }
    // QML takes ownership of an object returned from a singleton factory unless told otherwise,
    // and could then delete the program's instance.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void DevicePicks::setInstance(DevicePicks* picks)
{
    s_instance = picks;
}

void DevicePicks::presenterDetached()
{
    // Guarded so that an unmatched detach cannot drive the count below zero.
    if (m_presenters > 0)
        --m_presenters;
    // The last dialog went away with a pick still open: nobody can answer it now.
    if (m_presenters == 0 && isOpen())
        cancel();
}

QString DevicePicks::title() const
{
    switch (m_kind) {
    case Kind::Usb:
        return QStringLiteral("Pick your receipt printer");
    case Kind::CableSerial:
        return QStringLiteral("Pick the port of your receipt printer");
    case Kind::BluetoothSerial:
        return QStringLiteral("Pick your Bluetooth printer's port");
    case Kind::Ble:
        return QStringLiteral("Pick your Bluetooth printer");
    }
    return {};
}

QString DevicePicks::explanation() const
{
    switch (m_kind) {
    case Kind::Usb:
        return QStringLiteral("These are the USB devices plugged into this computer.");
    case Kind::CableSerial:
        return QStringLiteral("These are the serial ports of this computer.");
    case Kind::BluetoothSerial:
        return QStringLiteral("Printers paired in this computer's Bluetooth settings appear here.");
    case Kind::Ble:
        return QStringLiteral("Switch the printer on and keep it near this computer.");
    }
    return {};
}

QString DevicePicks::emptyText() const
{
    if (m_searching)
        return QStringLiteral("Looking for Bluetooth printers\u2026");
    return m_kind == Kind::Ble || m_kind == Kind::BluetoothSerial ? QStringLiteral("No Bluetooth printer found.")
                                                                  : QStringLiteral("Nothing found.");
}

void DevicePicks::ask(Kind kind, const QStringList& choices, Answer answer)
{
    // Refusing at once, rather than queueing, means a second request never replaces the open
    // pick's callback. A refused caller sees the same result as a user who cancelled.
    if (isOpen() || m_presenters == 0) {
        answer(std::nullopt);
        return;
    }
    m_kind = kind;
    m_choices = choices;
    m_answer = std::move(answer);
    emit changed();
}

void DevicePicks::choose(int index)
{
    // Stale or out-of-range calls do nothing, and the pick stays open.
    if (!isOpen() || index < 0 || index >= m_choices.size())
        return;
    finish(index);
}

void DevicePicks::cancel()
{
    if (isOpen())
        finish(std::nullopt);
}

void DevicePicks::finish(std::optional<int> index)
{
    stopDiscovery();
    // The callback is moved out and all state cleared before it runs, so isOpen() is already false
    // inside it. It may then start a new pick without that pick being wiped afterwards. m_answer
    // is reset explicitly because a moved-from std::function has an unspecified state.
    Answer answer = std::move(m_answer);
    m_answer = nullptr;
    m_choices.clear();
    emit changed();
    if (answer)
        answer(index);
}

void DevicePicks::pickUsb(const QList<UsbDeviceId>& devices, std::function<void(std::optional<UsbDeviceId>)> done)
{
    QStringList labels;
    for (const UsbDeviceId& d : devices)
        labels << usbLabel(d);
    // The devices are captured by value, so the index maps onto exactly the list the labels were
    // made from.
    ask(Kind::Usb, labels, [devices, done](std::optional<int> index) {
        done(index ? std::optional<UsbDeviceId>(devices.at(*index)) : std::nullopt);
    });
}

void DevicePicks::pickSerial(
    Kind kind, const QList<SerialPortChoice>& ports, std::function<void(std::optional<QString>)> done)
{
    QStringList labels;
    for (const SerialPortChoice& p : ports)
        labels << serialLabel(p);
    ask(kind, labels, [ports, done](std::optional<int> index) {
        done(index ? std::optional<QString>(ports.at(*index).location) : std::nullopt);
    });
}

void DevicePicks::pickBle(std::function<void(std::optional<QBluetoothDeviceInfo>)> done)
{
    // Checked here as well as in ask(), because a refused ask() returns normally and the code
    // below would then start a scan for a pick that is not open.
    if (isOpen() || m_presenters == 0) {
        done(std::nullopt);
        return;
    }
    // Each pick gets a fresh list. The callback compares its own pointer with m_found and
    // bounds-checks the index, so it reads only the list of its own pick.
    delete m_found;
    m_found = new QList<QBluetoothDeviceInfo>();
    QList<QBluetoothDeviceInfo>* found = m_found;
    ask(Kind::Ble, {}, [this, found, done](std::optional<int> index) {
        std::optional<QBluetoothDeviceInfo> picked;
        if (index && found == m_found && *index < found->size())
            picked = found->at(*index);
        done(picked);
    });

    // Every device is offered, as printers of many makes name their services differently.
    m_discovery = new QBluetoothDeviceDiscoveryAgent(this);
    // The timeout is in milliseconds, so the scan ends by itself after 15 seconds and clears
    // searching through finished.
    m_discovery->setLowEnergyDiscoveryTimeout(15000);
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
        [this](const QBluetoothDeviceInfo& device) {
            // Results arriving after the pick has ended are dropped.
            if (!m_found || !isOpen())
                return;
            // A device is skipped only when both its address and UUID match a known one. This
            // keeps m_found and m_choices aligned index for index.
            for (const QBluetoothDeviceInfo& known : std::as_const(*m_found)) {
                if (known.address() == device.address() && known.deviceUuid() == device.deviceUuid())
                    return;
            }
            m_found->append(device);
            m_choices.append(bleLabel(device));
            emit changed();
        });
    // Only the searching flag drops, so devices found so far stay pickable after the scan ends or
    // fails.
    auto ended = [this] {
        m_searching = false;
        emit changed();
    };
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::finished, this, ended);
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::canceled, this, ended);
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, ended);
    m_searching = true;
    emit changed();
    m_discovery->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // If start() leaves the agent inactive, it is treated as ended, so the dialog does not show a
    // search that never finishes.
    if (!m_discovery->isActive())
        ended();
}

void DevicePicks::stopDiscovery()
{
    if (!m_discovery)
        return;
    // The agent is disconnected before stop(), so its canceled signal does not run ended() during
    // teardown.
    m_discovery->disconnect(this);
    if (m_discovery->isActive())
        m_discovery->stop();
    m_discovery->deleteLater();
    m_discovery = nullptr;
    m_searching = false;
}

} // namespace vq::receipts
