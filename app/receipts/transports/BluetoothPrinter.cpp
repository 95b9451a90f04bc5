#include "BluetoothPrinter.h"

#include "BleChunkWriter.h"

#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QTimer>

namespace vq::receipts {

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

// One characteristic written through Qt's GATT client.
class QtBleWritePort final : public QObject, public BleWritePort {
public:
    QtBleWritePort(QLowEnergyService* service, const QLowEnergyCharacteristic& characteristic)
        : m_service(service)
        , m_characteristic(characteristic)
    {
        connect(service, &QLowEnergyService::characteristicWritten, this,
            [this](const QLowEnergyCharacteristic& c, const QByteArray&) {
                if (c.uuid() == m_characteristic.uuid())
                    answer(true);
            });
        connect(service, &QLowEnergyService::errorOccurred, this, [this](QLowEnergyService::ServiceError error) {
            if (error != QLowEnergyService::NoError)
                answer(false);
        });
    }

    bool supportsWriteWithResponse() const override
    {
        return m_characteristic.properties().testFlag(QLowEnergyCharacteristic::Write);
    }

    void write(const QByteArray& chunk, bool withResponse, std::function<void(bool)> done) override
    {
        m_done = std::move(done);
        if (!m_service || m_service->state() != QLowEnergyService::RemoteServiceDiscovered) {
            answer(false);
            return;
        }
        m_service->writeCharacteristic(m_characteristic, chunk,
            withResponse ? QLowEnergyService::WriteWithResponse : QLowEnergyService::WriteWithoutResponse);
        // Writes without response are never confirmed; the next chunk follows on the
        // next turn of the event loop unless the write failed at once.
        if (!withResponse) {
            QTimer::singleShot(
                0, this, [this] { answer(m_service && m_service->error() == QLowEnergyService::NoError); });
        }
    }

private:
    void answer(bool ok)
    {
        if (auto done = std::move(m_done)) {
            m_done = nullptr;
            done(ok);
        }
    }

    QPointer<QLowEnergyService> m_service;
    QLowEnergyCharacteristic m_characteristic;
    std::function<void(bool)> m_done;
};

BluetoothPrinter::BluetoothPrinter(
    PrintSettings* settings, BleDevicePicker blePicker, SerialPortPicker serialPicker, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_blePicker(std::move(blePicker))
    , m_serialPicker(std::move(serialPicker))
    , m_serialLister(&SerialPortChoice::available)
{
}

BluetoothPrinter::~BluetoothPrinter()
{
    dropConnection();
}

QList<BluetoothConnection> BluetoothPrinter::connections() const
{
    QList<BluetoothConnection> kinds;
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
            if (!m_allowedSerial.contains(*port))
                m_allowedSerial.append(*port);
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
        const QString id = device->address().isNull() ? device->deviceUuid().toString(QUuid::WithoutBraces)
                                                      : device->address().toString();
        const SavedBluetoothPrinter saved { BluetoothConnection::Ble, name, id };
        m_settings->setBluetoothPrinter(saved);
        done(saved);
    });
}

void BluetoothPrinter::forget()
{
    dropConnection();
    m_pickedDevice.reset();
    m_allowedSerial.clear();
    m_settings->setBluetoothPrinter(std::nullopt);
}

void BluetoothPrinter::dropConnection()
{
    delete m_chunkWriter;
    m_chunkWriter = nullptr;
    m_writePort.reset();
    m_characteristic = {};
    m_characteristicDevice = {};
    if (m_service) {
        m_service->deleteLater();
        m_service = nullptr;
    }
    if (m_controller) {
        m_controller->disconnect(this);
        m_controller->disconnectFromDevice();
        m_controller->deleteLater();
        m_controller = nullptr;
    }
}

void BluetoothPrinter::print(const QByteArray& bytes, PrintCallback done)
{
    const std::optional<SavedBluetoothPrinter> saved = m_settings->bluetoothPrinter();
    if (!saved) {
        const QList<BluetoothConnection> kinds = connections();
        pair(kinds.isEmpty() ? BluetoothConnection::Ble : kinds.first(),
            [this, bytes, done](std::optional<SavedBluetoothPrinter> paired) {
                if (!paired)
                    done(PrintResult::unavailable(UnavailableReason::NoPrinter));
                else if (paired->connection == BluetoothConnection::Serial)
                    printSerial(bytes, done);
                else
                    printBle(bytes, done);
            });
        return;
    }
    if (saved->connection == BluetoothConnection::Serial)
        printSerial(bytes, std::move(done));
    else
        printBle(bytes, std::move(done));
}

void BluetoothPrinter::printSerial(const QByteArray& bytes, PrintCallback done)
{
    const QList<SerialPortChoice> ports = bluetoothPorts();
    for (const QString& allowed : std::as_const(m_allowedSerial)) {
        for (const SerialPortChoice& port : ports) {
            if (port.location == allowed) {
                m_serialWriter.write(allowed, bytes, std::move(done));
                return;
            }
        }
    }
    if (!m_serialPicker) {
        done(PrintResult::unavailable(UnavailableReason::NoPrinter));
        return;
    }
    m_serialPicker(ports, [this, bytes, done](std::optional<QString> port) {
        if (!port || port->isEmpty()) {
            done(PrintResult::unavailable(UnavailableReason::NoPrinter));
            return;
        }
        if (!m_allowedSerial.contains(*port))
            m_allowedSerial.append(*port);
        m_serialWriter.write(*port, bytes, done);
    });
}

void BluetoothPrinter::withBleDevice(std::function<void(std::optional<QBluetoothDeviceInfo>)> next)
{
    if (m_pickedDevice) {
        next(m_pickedDevice);
        return;
    }
    const std::optional<SavedBluetoothPrinter> saved = m_settings->bluetoothPrinter();
    if (saved && saved->id) {
        // A device paired in an earlier run is reached again by its address.
        const QBluetoothAddress address(*saved->id);
        if (!address.isNull()) {
            QBluetoothDeviceInfo known(address, saved->name, 0);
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
    pair(BluetoothConnection::Ble,
        [this, next](std::optional<SavedBluetoothPrinter> paired) { next(paired ? m_pickedDevice : std::nullopt); });
}

void BluetoothPrinter::printBle(const QByteArray& bytes, PrintCallback done)
{
    withBleDevice([this, bytes, done](std::optional<QBluetoothDeviceInfo> device) {
        if (!device) {
            done(PrintResult::unavailable(UnavailableReason::NoPrinter));
            return;
        }
        if (!device->coreConfigurations().testFlag(QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) {
            done(PrintResult::unavailable(UnavailableReason::NotAPrinter));
            return;
        }
        const bool reuse = m_writePort && m_characteristicDevice == device->address() && m_controller
            && m_controller->state() != QLowEnergyController::UnconnectedState;
        if (reuse) {
            writeBle(bytes, done);
            return;
        }
        connectAndFind(*device, [this, bytes, done](const PrintResult& ready) {
            if (!ready.isPrinted())
                done(ready);
            else
                writeBle(bytes, done);
        });
    });
}

void BluetoothPrinter::connectAndFind(const QBluetoothDeviceInfo& device, std::function<void(const PrintResult&)> ready)
{
    dropConnection();
    auto once = std::make_shared<std::function<void(const PrintResult&)>>(std::move(ready));
    m_controller = QLowEnergyController::createCentral(device, this);
    m_characteristicDevice = device.address();

    auto* limit = new QTimer(m_controller);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this, once] {
        dropConnection();
        if (auto r = std::exchange(*once, nullptr))
            r(PrintResult::unavailable(UnavailableReason::Unreachable));
    });
    connect(m_controller, &QLowEnergyController::connected, this, [this] { m_controller->discoverServices(); });
    connect(m_controller, &QLowEnergyController::errorOccurred, this, [this, once](QLowEnergyController::Error) {
        dropConnection();
        if (auto r = std::exchange(*once, nullptr))
            r(PrintResult::unavailable(UnavailableReason::Unreachable));
    });
    connect(m_controller, &QLowEnergyController::discoveryFinished, this, [this, once, limit] {
        limit->stop();
        tryService(0, once);
    });
    limit->start(kDirectWriteLimitMs);
    m_controller->connectToDevice();
}

void BluetoothPrinter::tryService(qsizetype index, std::shared_ptr<std::function<void(const PrintResult&)>> ready)
{
    const QList<QBluetoothUuid> uuids = printerServiceUuids();
    while (index < uuids.size() && !m_controller->services().contains(uuids[index]))
        ++index;
    if (index >= uuids.size()) {
        dropConnection();
        if (auto r = std::exchange(*ready, nullptr))
            r(PrintResult::unavailable(UnavailableReason::NotAPrinter));
        return;
    }
    QLowEnergyService* service = m_controller->createServiceObject(uuids[index], this);
    if (!service) {
        tryService(index + 1, ready);
        return;
    }
    connect(service, &QLowEnergyService::stateChanged, this,
        [this, service, index, ready](QLowEnergyService::ServiceState s) {
            if (s != QLowEnergyService::RemoteServiceDiscovered)
                return;
            for (const QLowEnergyCharacteristic& c : service->characteristics()) {
                const auto props = c.properties();
                if (props.testFlag(QLowEnergyCharacteristic::Write)
                    || props.testFlag(QLowEnergyCharacteristic::WriteNoResponse)) {
                    m_service = service;
                    m_characteristic = c;
                    m_writePort = std::make_unique<QtBleWritePort>(service, c);
                    m_chunkWriter = new BleChunkWriter(m_writePort.get(), kDirectWriteLimitMs, this);
                    if (auto r = std::exchange(*ready, nullptr))
                        r(PrintResult::printed());
                    return;
                }
            }
            service->deleteLater();
            tryService(index + 1, ready);
        });
    service->discoverDetails();
}

void BluetoothPrinter::writeBle(const QByteArray& bytes, PrintCallback done)
{
    if (!m_chunkWriter) {
        done(PrintResult::unavailable(UnavailableReason::Unreachable));
        return;
    }
    m_chunkWriter->write(bytes, std::move(done));
}

} // namespace vq::receipts
