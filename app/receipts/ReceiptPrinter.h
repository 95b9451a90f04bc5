#pragma once

#include "PrintResult.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace vq::receipts {

class PrintSettings;

// One way of getting bytes to a cable printer.
class PrintTransport {
public:
    virtual ~PrintTransport() = default;
    virtual bool isAvailable() const = 0;
    // Answers exactly once, possibly later on the event loop.
    virtual void print(const QByteArray& bytes, PrintCallback done) = 0;
};

// The host's print_raw command: answers nothing on success, else the host's error text.
using RawPrintCommand = std::function<void(
    const QString& printer, const QByteArray& bytes, std::function<void(std::optional<QString> error)>)>;

// The Windows printer picked in the settings, reached through the desktop host.
class WindowsPrinterTransport final : public PrintTransport {
public:
    // Without a command (no desktop host) the transport is unavailable.
    WindowsPrinterTransport(const PrintSettings* settings, RawPrintCommand command);
    bool isAvailable() const override { return bool(m_command); }
    void print(const QByteArray& bytes, PrintCallback done) override;

    // "unavailable:..." means the printer is gone: the receipt goes to the print
    // dialog. Anything else is the printer's failure, shown without its "failed:".
    static PrintResult resultForHostError(const QString& error);

private:
    const PrintSettings* m_settings;
    RawPrintCommand m_command;
};

// The cable printer service: asks the Windows printer, then USB, then serial; the
// first that handles the bytes ends the call.
class ReceiptPrinter {
public:
    explicit ReceiptPrinter(QList<PrintTransport*> transports)
        : m_transports(std::move(transports))
    {
    }
    bool isSupported() const;
    void print(const QByteArray& bytes, PrintCallback done);

private:
    void tryFrom(qsizetype index, const QByteArray& bytes, PrintCallback done);
    QList<PrintTransport*> m_transports;
};

// What the receipt view does after the cable printer answered.
struct CablePrintFollowUp {
    bool openPrintDialog = false;
    bool switchToComputerMethod = false;
    QString note;
    QString errorToast;
    friend bool operator==(const CablePrintFollowUp&, const CablePrintFollowUp&) = default;
};
CablePrintFollowUp cablePrintFollowUp(const PrintResult& result);

// What the receipt view does after the Bluetooth printer answered.
struct BluetoothPrintFollowUp {
    QString note;
    QString errorToast;
    friend bool operator==(const BluetoothPrintFollowUp&, const BluetoothPrintFollowUp&) = default;
};
BluetoothPrintFollowUp bluetoothPrintFollowUp(const PrintResult& result);

} // namespace vq::receipts
