#pragma once

#include "PrintSettings.h"
#include "ReceiptPrinter.h"
#include "SerialPrinting.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QLowEnergyCharacteristic>
#include <QObject>
#include <QPointer>
#include <memory>

class QLowEnergyController;
class QLowEnergyService;

namespace vq::receipts {
class QtBleWritePort;
}

namespace vq::receipts {

class BleChunkWriter;

// The services under which receipt printers of many makes offer their writable
// characteristic, tried in this order.
QList<QBluetoothUuid> printerServiceUuids();

// The screen that lets the cashier pick a Bluetooth device; nothing when cancelled.
using BleDevicePicker = std::function<void(std::function<void(std::optional<QBluetoothDeviceInfo>)>)>;

// The Bluetooth printer: Bluetooth Low Energy, or classic Bluetooth through its
// serial port. The picked device and its writable characteristic are kept for the
// life of the program, so later receipts print without connecting again.
class BluetoothPrinter : public QObject {
    Q_OBJECT
public:
    BluetoothPrinter(
        PrintSettings* settings, BleDevicePicker blePicker, SerialPortPicker serialPicker, QObject* parent = nullptr);
    ~BluetoothPrinter() override;

    QList<BluetoothConnection> connections() const;
    bool isSupported() const { return !connections().isEmpty(); }

    // Saves the picked printer; answers it, or nothing when the pick was cancelled.
    void pair(BluetoothConnection kind, std::function<void(std::optional<SavedBluetoothPrinter>)> done);
    void forget();
    void print(const QByteArray& bytes, PrintCallback done);

    void setSerialPortLister(SerialPortLister lister) { m_serialLister = std::move(lister); }

private:
    void printSerial(const QByteArray& bytes, PrintCallback done);
    void printBle(const QByteArray& bytes, PrintCallback done);
    void withBleDevice(std::function<void(std::optional<QBluetoothDeviceInfo>)> next);
    void connectAndFind(const QBluetoothDeviceInfo& device, std::function<void(const PrintResult&)> ready);
    void tryService(qsizetype index, std::shared_ptr<std::function<void(const PrintResult&)>> ready);
    void writeBle(const QByteArray& bytes, PrintCallback done);
    void dropConnection();
    QList<SerialPortChoice> bluetoothPorts() const;

    PrintSettings* m_settings;
    BleDevicePicker m_blePicker;
    SerialPortPicker m_serialPicker;
    SerialPortLister m_serialLister;
    QStringList m_allowedSerial;
    SerialPortWriter m_serialWriter;

    std::optional<QBluetoothDeviceInfo> m_pickedDevice; // picked in this run of the program
    QLowEnergyController* m_controller = nullptr;
    QLowEnergyService* m_service = nullptr;
    QLowEnergyCharacteristic m_characteristic;
    QBluetoothAddress m_characteristicDevice;
    std::unique_ptr<QtBleWritePort> m_writePort;
    BleChunkWriter* m_chunkWriter = nullptr;
};

} // namespace vq::receipts
