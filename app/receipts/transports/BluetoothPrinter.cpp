/*
 * Prints receipts, one at a time, to a Bluetooth printer over Low Energy or a classic Bluetooth
 * serial port. print keeps the callback and bytes under a new print id, pairs first when no
 * printer is saved, then goes to printSerial or printBle. The Low Energy path finds a device
 * (picked this run, saved address, or picker), connects through a BleLink, tries the listed
 * printer services in order for a writable characteristic and hands it to a BleChunkWriter. Every
 * connection step runs under m_stepTimer, whose timeout drops the connection. finishPrint answers
 * the waiting print and clears it; dropConnection tears down link and writer, either answering or
 * keeping that print.
 */
#include "BluetoothPrinter.h"

#include "BleChunkWriter.h"

#include <QBluetoothLocalDevice>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QPointer>
#include <QLowEnergyService>
#include <QTimer>

namespace vq::receipts {

// tryService walks this list in order, so it also sets which offered service is tried first.
QList<QBluetoothUuid> printerServiceUuids()
{
    return {
        QBluetoothUuid(QStringLiteral("000018f0-0000-1000-8000-00805f9b34fb")),
        QBluetoothUuid(QStringLiteral("e7810a71-73ae-499d-8c15-faa9aef0c3f2")),
        QBluetoothUuid(QStringLiteral("49535343-fe7d-4ae5-8fa9-9fafd205e455")),
        QBluetoothUuid(QStringLiteral("0000ff00-0000-1000-8000-00805f9b34fb")),
        QBluetoothUuid(QStringLiteral("0000ffe0-0000-1000-8000-00805f9b34fb")),
        QBluetoothUuid(QStringLiteral("0000fee7-0000-1000-8000-00805f9b34fb")),
    };
}

namespace {

    // One characteristic written through Qt's GATT client.
    class QtBleWritePort final : public QObject, public BleWritePort {
    public:
        QtBleWritePort(QLowEnergyService* service, const QLowEnergyCharacteristic& characteristic, QObject* parent)
            : QObject(parent)
            , m_service(service)
            , m_characteristic(characteristic)
        {
            // Writes are matched by characteristic UUID only; any service error fails the write
            // still waiting.
            connect(service, &QLowEnergyService::characteristicWritten, this,
                [this](const QLowEnergyCharacteristic& c, const QByteArray&) {
                    if (c.uuid() == m_characteristic.uuid())
                        answer(m_writing, true);
                });
            connect(service, &QLowEnergyService::errorOccurred, this, [this](QLowEnergyService::ServiceError error) {
                if (error != QLowEnergyService::NoError)
                    answer(m_writing, false);
            });
        }

        bool supportsWriteWithResponse() const override
        {
            // Write with response is used only when the characteristic advertises Write; one that
            // only allows WriteNoResponse is written without response.
            return m_characteristic.properties().testFlag(QLowEnergyCharacteristic::Write);
        }

        void write(const QByteArray& chunk, bool withResponse, std::function<void(bool)> done) override
        {
            // Each write takes over the pending callback under a new number; a deleted service or
            // one not fully discovered fails it at once.
            m_done = std::move(done);
            const quint64 writing = ++m_writing;
            if (!m_service || m_service->state() != QLowEnergyService::RemoteServiceDiscovered) {
                answer(writing, false);
                return;
            }
            m_service->writeCharacteristic(m_characteristic, chunk,
                withResponse ? QLowEnergyService::WriteWithResponse : QLowEnergyService::WriteWithoutResponse);
            // Writes without response are never confirmed; the next chunk follows on the
            // next turn of the event loop unless this write failed meanwhile. The
            // service's error() is not asked: it keeps the last error for ever, and
            // one bad write would fail every later receipt.
            if (!withResponse)
                QTimer::singleShot(0, this, [this, writing] { answer(writing, true); });
        }

    private:
        // Answers only the write still waiting; a late signal of an earlier one is ignored.
        void answer(quint64 writing, bool ok)
        {
            if (writing != m_writing)
                return;
            if (auto done = std::move(m_done)) {
                m_done = nullptr;
                done(ok);
            }
        }

        QPointer<QLowEnergyService> m_service;
        QLowEnergyCharacteristic m_characteristic;
        std::function<void(bool)> m_done;
        quint64 m_writing = 0;
    };

    class QtBleLink final : public BleLink {
    public:
        // The controller is a child of the link, so deleting the link ends it.
        QtBleLink(const QBluetoothDeviceInfo& device, QObject* parent)
            : BleLink(parent)
            , m_controller(QLowEnergyController::createCentral(device, this))
        {
            connect(m_controller, &QLowEnergyController::connected, this, &BleLink::connected);
            connect(m_controller, &QLowEnergyController::errorOccurred, this, &BleLink::lost);
            connect(m_controller, &QLowEnergyController::disconnected, this, &BleLink::lost);
            connect(m_controller, &QLowEnergyController::discoveryFinished, this,
                [this] { emit servicesDiscovered(m_controller->services()); });
        }

        bool isConnected() const override
        {
            // Any state but unconnected, connecting or closing counts as connected, including
            // service discovery.
            return m_controller->state() != QLowEnergyController::UnconnectedState
                && m_controller->state() != QLowEnergyController::ConnectingState
                && m_controller->state() != QLowEnergyController::ClosingState;
        }
        void connectToDevice() override { m_controller->connectToDevice(); }
        void discoverServices() override { m_controller->discoverServices(); }
        void disconnectFromDevice() override
        {
            // The controller's signals to this link are cut first, so a requested disconnection is
            // not reported as lost.
            m_controller->disconnect(this);
            m_controller->disconnectFromDevice();
        }

        void discoverWritable(const QBluetoothUuid& uuid) override
        {
            // Qt gives no service object for a UUID the device does not offer, which counts as no
            // writable characteristic.
            QLowEnergyService* service = m_controller->createServiceObject(uuid, this);
            if (!service) {
                emit writableDiscovered(nullptr);
                return;
            }
            connect(service, &QLowEnergyService::stateChanged, this, [this, service](QLowEnergyService::ServiceState s) {
                if (s != QLowEnergyService::RemoteServiceDiscovered)
                    return;
                // Cut before answering so a later state change or error of this service cannot
                // answer a second time.
                service->disconnect(this);
                for (const QLowEnergyCharacteristic& c : service->characteristics()) {
                    const auto props = c.properties();
                    if (props.testFlag(QLowEnergyCharacteristic::Write)
                        || props.testFlag(QLowEnergyCharacteristic::WriteNoResponse)) {
                        // The first characteristic writable with or without response wins; its
                        // port is a child of the service, itself a child of the link, so it lives
                        // until the link goes.
                        emit writableDiscovered(new QtBleWritePort(service, c, service));
                        return;
                    }
                }
                service->deleteLater();
                emit writableDiscovered(nullptr);
            });
            // A service whose details cannot be read holds no characteristic we can use.
            connect(service, &QLowEnergyService::errorOccurred, this, [this, service](QLowEnergyService::ServiceError) {
                service->disconnect(this);
                service->deleteLater();
                emit writableDiscovered(nullptr);
            });
            service->discoverDetails();
        }

    private:
        QLowEnergyController* m_controller;
    };

} // namespace

BleLink* createQtBleLink(const QBluetoothDeviceInfo& device, QObject* parent)
{
    return new QtBleLink(device, parent);
}

BluetoothPrinter::BluetoothPrinter(
    PrintSettings* settings, BleDevicePicker blePicker, SerialPortPicker serialPicker, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_blePicker(std::move(blePicker))
    , m_serialPicker(std::move(serialPicker))
    , m_serialLister(&SerialPortChoice::available)
    , m_linkFactory(&createQtBleLink)
    , m_stepTimer(new QTimer(this))
{
    // Each connection step restarts this timer; running out counts as a lost link.
    m_stepTimer->setSingleShot(true);
    connect(m_stepTimer, &QTimer::timeout, this, &BluetoothPrinter::linkLost);
}

BluetoothPrinter::~BluetoothPrinter()
{
    // Whoever asked is being torn down with the program.
    m_printDone = nullptr;
    // With no callback left, tearing down the connection answers no one.
    dropConnection();
}

QList<BluetoothConnection> BluetoothPrinter::connections() const
{
    QList<BluetoothConnection> kinds;
    // Low Energy is offered only when the machine has a local Bluetooth adapter.
    if (!QBluetoothLocalDevice::allDevices().isEmpty())
        kinds << BluetoothConnection::Ble;
    kinds << BluetoothConnection::Serial; // serial ports are reachable on every desktop
    return kinds;
}

QList<SerialPortChoice> BluetoothPrinter::bluetoothPorts() const
{
    QList<SerialPortChoice> ports;
    for (const SerialPortChoice& port : m_serialLister()) {
        if (isBluetoothSerialPort(port))
            ports.append(port);
    }
    return ports;
}

void BluetoothPrinter::pair(BluetoothConnection kind, std::function<void(std::optional<SavedBluetoothPrinter>)> done)
{
    if (kind == BluetoothConnection::Serial) {
        if (!m_serialPicker) {
            done(std::nullopt);
            return;
        }
        m_serialPicker(bluetoothPorts(), [this, done](std::optional<QString> port) {
            if (!port || port->isEmpty()) {
                done(std::nullopt);
                return;
            }
            // Picked ports are remembered for this run only; printSerial uses them before asking
            // again.
            if (!m_allowedSerial.contains(*port))
                m_allowedSerial.append(*port);
            // A serial printer is saved without an id, so a later run picks its port anew.
            const SavedBluetoothPrinter saved { BluetoothConnection::Serial,
                QStringLiteral("Classic Bluetooth printer"), std::nullopt };
            m_settings->setBluetoothPrinter(saved);
            done(saved);
        });
        return;
    }
    if (!m_blePicker) {
        done(std::nullopt);
        return;
    }
    m_blePicker([this, done](std::optional<QBluetoothDeviceInfo> device) {
        if (!device) {
            done(std::nullopt);
            return;
        }
        m_pickedDevice = device;
        const QString name = device->name().isEmpty() ? QStringLiteral("Bluetooth printer") : device->name();
        // The id is the device address, or its UUID where the address is null; withBleDevice reads
        // only an address back.
        const QString id = device->address().isNull() ? device->deviceUuid().toString(QUuid::WithoutBraces)
                                                      : device->address().toString();
        const SavedBluetoothPrinter saved { BluetoothConnection::Ble, name, id };
        m_settings->setBluetoothPrinter(saved);
        done(saved);
    });
}

void BluetoothPrinter::forget()
{
    // The picked device and this run's ports go along with the saved printer, so the next print
    // pairs anew.
    dropConnection();
    m_pickedDevice.reset();
    m_allowedSerial.clear();
    m_settings->setBluetoothPrinter(std::nullopt);
}

void BluetoothPrinter::dropConnection(WaitingPrint waiting, const PrintResult& answer)
{
    // Keep holds the waiting callback aside while the writer is abandoned, so the writer's answer
    // cannot answer that print, then puts it back.
    const PrintCallback kept = waiting == WaitingPrint::Keep ? std::exchange(m_printDone, nullptr) : nullptr;
    m_stepTimer->stop();
    BleChunkWriter* writer = std::exchange(m_chunkWriter, nullptr);
    BleLink* link = std::exchange(m_link, nullptr);
    m_linkDevice = {};
    m_offeredServices.clear();
    if (link) {
        link->disconnect(this);
        link->disconnectFromDevice();
    }
    if (writer) {
        writer->abandon(); // answers a receipt it was writing
        // deleteLater rather than delete, as this can run inside the writer's own callback in
        // writeBle or inside a link signal.
        writer->deleteLater();
    }
    if (link)
        link->deleteLater();
    // With Answer, a writer abandoned mid-receipt has already answered through writeBle's
    // callback, so its result wins and finishPrint here finds nothing left.
    if (waiting == WaitingPrint::Keep)
        m_printDone = kept;
    else
        finishPrint(answer);
}

void BluetoothPrinter::finishPrint(const PrintResult& result)
{
    PrintCallback done = std::exchange(m_printDone, nullptr);
    // Returns quietly when no print waits, so each print is answered at most once.
    if (!done)
        return;
    m_printBytes.clear();
    done(result);
}

void BluetoothPrinter::print(const QByteArray& bytes, PrintCallback done)
{
    // A second print while one waits is refused at once; it does not queue.
    if (m_printDone) {
        done(PrintResult::failed(QString::fromUtf8(kBluetoothBusyMessage)));
        return;
    }
    m_printDone = std::move(done);
    m_printBytes = bytes;
    // The id lets callbacks from pickers and connections of an earlier print see that they no
    // longer serve the current one.
    const quint64 id = ++m_printId;
    const std::optional<SavedBluetoothPrinter> saved = m_settings->bluetoothPrinter();
    if (!saved) {
        const QList<BluetoothConnection> kinds = connections();
        // connections() always lists Serial and lists Low Energy first only with an adapter, so
        // pairing goes through the BLE picker with an adapter and through the serial picker
        // without.
        pair(kinds.isEmpty() ? BluetoothConnection::Ble : kinds.first(),
            [this, id](std::optional<SavedBluetoothPrinter> paired) {
                if (!isServing(id))
                    return;
                if (!paired)
                    finishPrint(PrintResult::unavailable(UnavailableReason::NoPrinter));
                else if (paired->connection == BluetoothConnection::Serial)
                    printSerial(m_printBytes);
                else
                    printBle();
            });
        return;
    }
    if (saved->connection == BluetoothConnection::Serial)
        printSerial(bytes);
    else
        printBle();
}

bool BluetoothPrinter::isServing(quint64 printId) const
{
    // Both must hold: a print is still waiting, and it is the same print the callback started for.
    return m_printDone && printId == m_printId;
}

void BluetoothPrinter::printSerial(const QByteArray& bytes)
{
    // An answer for a print that was already answered (the printer was forgotten
    // meanwhile) must not answer the next one.
    const auto answer = [this, id = m_printId](const PrintResult& result) {
        if (isServing(id))
            finishPrint(result);
    };
    // The first remembered port still listed is used; remembered ports that vanished are passed
    // over, and with none left the picker is asked.
    const QList<SerialPortChoice> ports = bluetoothPorts();
    for (const QString& allowed : std::as_const(m_allowedSerial)) {
        for (const SerialPortChoice& port : ports) {
            if (port.location == allowed) {
                m_serialWriter.write(allowed, bytes, answer);
                return;
            }
        }
    }
    if (!m_serialPicker) {
        finishPrint(PrintResult::unavailable(UnavailableReason::NoPrinter));
        return;
    }
    m_serialPicker(ports, [this, bytes, answer](std::optional<QString> port) {
        if (!port || port->isEmpty()) {
            answer(PrintResult::unavailable(UnavailableReason::NoPrinter));
            return;
        }
        if (!m_allowedSerial.contains(*port))
            m_allowedSerial.append(*port);
        m_serialWriter.write(*port, bytes, answer);
    });
}

void BluetoothPrinter::withBleDevice(std::function<void(std::optional<QBluetoothDeviceInfo>)> next)
{
    // A device picked in this run is reused as it is.
    if (m_pickedDevice) {
        next(m_pickedDevice);
        return;
    }
    const std::optional<SavedBluetoothPrinter> saved = m_settings->bluetoothPrinter();
    if (saved && saved->id) {
        // A device paired in an earlier run is reached again by its address.
        const QBluetoothAddress address(*saved->id);
        // An id saved from a device UUID is no address, so it falls through to the picker.
        if (!address.isNull()) {
            QBluetoothDeviceInfo known(address, saved->name, 0);
            // Marked as Low Energy, as printBle refuses devices without that configuration.
            known.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
            m_pickedDevice = known;
            next(known);
            return;
        }
    }
    if (!m_blePicker) {
        next(std::nullopt);
        return;
    }
    // After pairing, the device comes from m_pickedDevice, which pair has just set.
    pair(BluetoothConnection::Ble,
        [this, next](std::optional<SavedBluetoothPrinter> paired) { next(paired ? m_pickedDevice : std::nullopt); });
}

void BluetoothPrinter::printBle()
{
    withBleDevice([this, id = m_printId](std::optional<QBluetoothDeviceInfo> device) {
        if (!isServing(id))
            return;
        if (!device) {
            finishPrint(PrintResult::unavailable(UnavailableReason::NoPrinter));
            return;
        }
        // A device without Low Energy support cannot be reached over GATT, so the print ends as
        // not a printer.
        if (!device->coreConfigurations().testFlag(QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) {
            finishPrint(PrintResult::unavailable(UnavailableReason::NotAPrinter));
            return;
        }
        // An open connection is reused only for the same address, with a chunk writer ready and
        // the link still connected; anything else connects anew.
        const bool reuse = m_chunkWriter && m_link && m_linkDevice == device->address() && m_link->isConnected();
        if (reuse)
            writeBle();
        else
            connectAndFind(*device);
    });
}

void BluetoothPrinter::startStep()
{
    m_stepTimer->start(m_stepLimitMs);
}

void BluetoothPrinter::linkLost()
{
    // The chunk writer answers for a receipt it was writing; anything earlier (connecting,
    // finding the printer's service) never reached the printer.
    dropConnection(WaitingPrint::Answer, PrintResult::unavailable(UnavailableReason::Unreachable));
}

void BluetoothPrinter::connectAndFind(const QBluetoothDeviceInfo& device)
{
    // A connection to another device, or one that was lost, is not reused; no print
    // waits on it, as prints are served one at a time.
    dropConnection(WaitingPrint::Keep);

    m_link = m_linkFactory(device, this);
    m_linkDevice = device.address();
    connect(m_link, &BleLink::lost, this, &BluetoothPrinter::linkLost);
    // Each step restarts the timer, so the limit applies to every step, not to the whole
    // connection.
    connect(m_link, &BleLink::connected, this, [this] {
        startStep();
        m_link->discoverServices();
    });
    connect(m_link, &BleLink::servicesDiscovered, this, [this](const QList<QBluetoothUuid>& services) {
        m_offeredServices = services;
        tryService(0);
    });
    connect(m_link, &BleLink::writableDiscovered, this, [this](BleWritePort* port) {
        if (!port) {
            // A service without a writable characteristic moves on to the next listed service.
            tryService(m_serviceIndex + 1);
            return;
        }
        // The chunk writer times each chunk itself, with the same limit as a connection step.
        m_stepTimer->stop();
        m_chunkWriter = new BleChunkWriter(port, m_stepLimitMs, this);
        writeBle();
    });
    // The first step, connecting, is timed as well.
    startStep();
    m_link->connectToDevice();
}

void BluetoothPrinter::tryService(qsizetype index)
{
    const QList<QBluetoothUuid> uuids = printerServiceUuids();
    // With services 2 and 4 of the list offered, tryService(0) tries 2; if it yields no port,
    // tryService(3) tries 4; then tryService(5) runs off the end and the print ends as not a
    // printer.
    while (index < uuids.size() && !m_offeredServices.contains(uuids[index]))
        ++index;
    if (index >= uuids.size()) {
        dropConnection(WaitingPrint::Answer, PrintResult::unavailable(UnavailableReason::NotAPrinter));
        return;
    }
    m_serviceIndex = index;
    startStep();
    m_link->discoverWritable(uuids[index]);
}

void BluetoothPrinter::writeBle()
{
    if (!m_chunkWriter) {
        dropConnection(WaitingPrint::Answer, PrintResult::unavailable(UnavailableReason::Unreachable));
        return;
    }
    m_chunkWriter->write(m_printBytes, [this](const PrintResult& result) {
        // A printed receipt leaves the connection open for the next print's printBle to reuse.
        if (result.isPrinted()) {
            finishPrint(result);
            return;
        }
        // Whatever went wrong on this connection is not carried into the next receipt.
        dropConnection(WaitingPrint::Keep);
        finishPrint(result);
    });
}

} // namespace vq::receipts
