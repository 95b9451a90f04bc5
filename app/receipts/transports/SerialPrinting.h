#pragma once

#include "ReceiptPrinter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QSerialPort;
class QTimer;

namespace vq::receipts {

// A serial port as the picker shows it: where it is (/dev/ttyUSB0, COM3) and what
// the system calls it.
struct SerialPortChoice {
    QString location;
    QString description;
    static QList<SerialPortChoice> available();
};

// Classic Bluetooth printers appear as serial ports too (rfcomm on Linux, "Standard
// Serial over Bluetooth link" on Windows); the cable transport leaves them to the
// Bluetooth printer service.
bool isBluetoothSerialPort(const SerialPortChoice& port);

using SerialPortLister = std::function<QList<SerialPortChoice>()>;
// The screen that lets the cashier pick a port among `candidates`; answers the
// chosen port's location, or nothing when the pick was cancelled.
using SerialPortPicker
    = std::function<void(const QList<SerialPortChoice>& candidates, std::function<void(std::optional<QString>)>)>;

// Writes whole receipts to one serial port at 9600 baud. The port stays open
// between receipts, as a printer that was reached once is reached again.
class SerialPortWriter : public QObject {
    Q_OBJECT
public:
    explicit SerialPortWriter(int limitMs = kDirectWriteLimitMs, QObject* parent = nullptr);
    ~SerialPortWriter() override;

    void write(const QString& portName, const QByteArray& bytes, PrintCallback done);
    bool isOpen() const;

private:
    void finish(const PrintResult& result);
    void closePort();

    int m_limitMs;
    QSerialPort* m_port = nullptr;
    QString m_location; // as given to write(): /dev/ttyUSB0, COM3
    QTimer* m_timer;
    qint64 m_expected = 0;
    qint64 m_written = 0;
    PrintCallback m_done;
};

// The cable printer's serial port: the first port allowed before that is not a
// Bluetooth port, else one the cashier picks. A cancelled pick is not an error:
// the next way of printing is tried.
class SerialTransport final : public PrintTransport {
public:
    explicit SerialTransport(SerialPortPicker picker = {}, int limitMs = kDirectWriteLimitMs);
    bool isAvailable() const override { return true; }
    void print(const QByteArray& bytes, PrintCallback done) override;

    void allowPort(const QString& portName);
    QStringList allowedPorts() const { return m_allowed; }
    // Tests and the platform code can narrow what counts as a port on this device.
    void setPortLister(SerialPortLister lister) { m_lister = std::move(lister); }

private:
    SerialPortPicker m_picker;
    QStringList m_allowed;
    SerialPortLister m_lister;
    SerialPortWriter m_writer;
};

} // namespace vq::receipts
