#pragma once

#include "BleLink.h"
#include "PrintSettings.h"
#include "ReceiptPrinter.h"
#include "SerialPrinting.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QObject>

class QTimer;

namespace vq::receipts {

class BleChunkWriter;

// The services under which receipt printers of many makes offer their writable
// characteristic, tried in this order.
QList<QBluetoothUuid> printerServiceUuids();

// The screen that lets the cashier pick a Bluetooth device; nothing when cancelled.
using BleDevicePicker = std::function<void(std::function<void(std::optional<QBluetoothDeviceInfo>)>)>;

// Asked for while the Bluetooth printer still works on the last receipt.
inline constexpr auto kBluetoothBusyMessage = "The Bluetooth printer is still busy with the last receipt. Wait for it "
                                              "to finish, then press Print by Bluetooth again.";

// The Bluetooth printer: Bluetooth Low Energy, or classic Bluetooth through its
// serial port. The picked device and its writable characteristic are kept for the
// life of the program, so later receipts print without connecting again.
//
// Every print is answered exactly once, whatever happens on the way: each step of
// reaching the printer has a time limit, and a connection lost at any step answers
// the print it was serving. A print that did not print drops the connection, so the
// next one starts afresh instead of inheriting the last one's error.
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
    // Tests reach a fake device; the program uses Qt's GATT client.
    void setLinkFactory(BleLinkFactory factory) { m_linkFactory = std::move(factory); }
    // How long each step (connecting, finding services, finding the characteristic,
    // writing one chunk) may take.
    void setStepLimitMs(int limitMs) { m_stepLimitMs = limitMs; }

private:
    void printSerial(const QByteArray& bytes);
    void printBle(); // the bytes wait in m_printBytes until the printer is reached
    void withBleDevice(std::function<void(std::optional<QBluetoothDeviceInfo>)> next);
    void connectAndFind(const QBluetoothDeviceInfo& device);
    void tryService(qsizetype index);
    void writeBle();
    void startStep();
    void linkLost();
    // Ends the connection. A print still waiting on it is answered with `answer` (the
    // chunk writer answers for a receipt it was writing), unless it is kept because
    // it goes on, on a new connection, or is about to be answered by the caller.
    enum class WaitingPrint { Answer, Keep };
    void dropConnection(WaitingPrint waiting = WaitingPrint::Answer,
        const PrintResult& answer = PrintResult::unavailable(UnavailableReason::Unreachable));
    void finishPrint(const PrintResult& result);
    bool isServing(quint64 printId) const;
    QList<SerialPortChoice> bluetoothPorts() const;

    PrintSettings* m_settings;
    BleDevicePicker m_blePicker;
    SerialPortPicker m_serialPicker;
    SerialPortLister m_serialLister;
    QStringList m_allowedSerial;
    SerialPortWriter m_serialWriter;

    std::optional<QBluetoothDeviceInfo> m_pickedDevice; // picked in this run of the program
    BleLinkFactory m_linkFactory;
    int m_stepLimitMs = kDirectWriteLimitMs;
    QTimer* m_stepTimer;
    BleLink* m_link = nullptr;
    QBluetoothAddress m_linkDevice;
    QList<QBluetoothUuid> m_offeredServices;
    qsizetype m_serviceIndex = 0;
    BleChunkWriter* m_chunkWriter = nullptr; // on the remembered characteristic

    // The print being served, and its bytes.
    PrintCallback m_printDone;
    QByteArray m_printBytes;
    quint64 m_printId = 0;
};

} // namespace vq::receipts
