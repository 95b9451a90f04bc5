/*
 * Lists serial ports, tells Bluetooth ports apart from cable ports, and writes receipt bytes to a
 * cable port. `SerialTransport` prints on an allowed port that is present, or asks the picker and
 * remembers the choice. It hands the bytes to `SerialPortWriter`, which keeps the port open
 * between receipts. The writer counts `bytesWritten` against the expected size and answers through
 * `finish` on completion, on a port error or when the time limit runs out.
 */
#include "SerialPrinting.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>

namespace vq::receipts {

QList<SerialPortChoice> SerialPortChoice::available()
{
    QList<SerialPortChoice> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({ info.systemLocation(), info.description() });
    return ports;
}

bool isBluetoothSerialPort(const SerialPortChoice& port)
{
    // Takes the part after the last slash: "/dev/rfcomm0" gives "rfcomm0". A name with no slash is
    // kept whole.
    const QString name = port.location.section(QChar('/'), -1);
    return name.startsWith(u"rfcomm") || port.description.contains(u"Bluetooth", Qt::CaseInsensitive);
}

SerialPortWriter::SerialPortWriter(int limitMs, QObject* parent)
    : QObject(parent)
    , m_limitMs(limitMs)
    , m_timer(new QTimer(this))
{
    // One shot per write; `finish` stops it.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Closing drops what the port still holds, so the rest never prints later
        // in the middle of another receipt.
        closePort();
        finish(PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
    });
}

SerialPortWriter::~SerialPortWriter() = default;

bool SerialPortWriter::isOpen() const
{
    return m_port && m_port->isOpen();
}

void SerialPortWriter::closePort()
{
    if (!m_port)
        return;
    m_port->disconnect(this);
    m_port->close();
    m_port->deleteLater();
    m_port = nullptr;
    m_location.clear();
}

void SerialPortWriter::write(const QString& portName, const QByteArray& bytes, PrintCallback done)
{
    // Only one write runs at a time; a second is refused without disturbing the first.
    if (m_done) {
        done(PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
        return;
    }
    // Compared with where the port was opened: QSerialPort::portName() answers the short
    // name ("ttyUSB0") of a location ("/dev/ttyUSB0"), so it never equals it, and
    // reopening on every receipt can hold the till while the old port drains.
    if (m_port && m_location != portName)
        closePort();
    if (!m_port) {
        m_port = new QSerialPort(portName, this);
        m_location = portName;
        m_port->setBaudRate(QSerialPort::Baud9600);
        // Read-write is tried first, then write-only, before the port counts as held elsewhere.
        if (!m_port->open(QIODevice::ReadWrite) && !m_port->open(QIODevice::WriteOnly)) {
            closePort();
            done(PrintResult::unavailable(UnavailableReason::HeldByDriver));
            return;
        }
        // Writes may complete in parts. For 300 bytes reported as 256 then 44, the print finishes
        // at the second signal.
        connect(m_port, &QSerialPort::bytesWritten, this, [this](qint64 n) {
            m_written += n;
            if (m_done && m_written >= m_expected)
                finish(PrintResult::printed());
        });
        connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
            // Timeouts are ignored here because the writer's own timer limits the whole write.
            if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
                return;
            closePort();
            if (m_done)
                finish(PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
        });
    }
    if (!m_port->isWritable()) {
        closePort();
        done(PrintResult::unavailable(UnavailableReason::NotAPrinter));
        return;
    }
    // The callback is stored before writing, so signals raised during `write` find it.
    m_done = std::move(done);
    m_expected = bytes.size();
    m_written = 0;
    // Empty bytes print at once, and no timer is started.
    if (bytes.isEmpty()) {
        finish(PrintResult::printed());
        return;
    }
    m_timer->start(m_limitMs);
    // A short write fails the print and closes the port, so the partial receipt is not resumed.
    if (m_port->write(bytes) != bytes.size()) {
        closePort();
        finish(PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
    }
}

void SerialPortWriter::finish(const PrintResult& result)
{
    m_timer->stop();
    // The callback is moved out and cleared before it is called, so a callback that starts the
    // next write is not refused as busy.
    PrintCallback done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(result);
}

// Ports come from the system list unless a lister is set.
SerialTransport::SerialTransport(SerialPortPicker picker, int limitMs)
    : m_picker(std::move(picker))
    , m_lister(&SerialPortChoice::available)
    , m_writer(limitMs)
{
}

void SerialTransport::allowPort(const QString& portName)
{
    if (!m_allowed.contains(portName))
        m_allowed.append(portName);
}

// Bluetooth ports are left out. Allowed ports are tried in the order they were added, and the
// first one currently present wins.
void SerialTransport::print(const QByteArray& bytes, PrintCallback done)
{
    QList<SerialPortChoice> cablePorts;
    for (const SerialPortChoice& port : m_lister()) {
        if (!isBluetoothSerialPort(port))
            cablePorts.append(port);
    }
    for (const QString& allowed : std::as_const(m_allowed)) {
        for (const SerialPortChoice& port : std::as_const(cablePorts)) {
            if (port.location == allowed) {
                m_writer.write(allowed, bytes, std::move(done));
                return;
            }
        }
    }
    if (!m_picker) {
        done(PrintResult::notHandled());
        return;
    }
    // The lambda copies the bytes and callback because the picker answers later. A cancelled or
    // empty pick means not handled; a picked port is remembered for later receipts.
    m_picker(cablePorts, [this, bytes, done](std::optional<QString> picked) {
        if (!picked || picked->isEmpty()) {
            done(PrintResult::notHandled());
            return;
        }
        allowPort(*picked);
        m_writer.write(*picked, bytes, done);
    });
}

} // namespace vq::receipts
