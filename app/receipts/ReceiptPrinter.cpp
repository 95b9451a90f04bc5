/*
 * Sends receipt bytes to cable printers and turns each printing outcome into what the receipt view
 * does next. ReceiptPrinter walks its transport list in order and skips null or unavailable
 * entries. When a transport answers NotHandled, the bytes pass to the next one; any other answer
 * goes back to the caller. The Windows transport hands the bytes to the desktop host's raw print
 * command and maps the host's error text to a PrintResult. The follow-up functions decide, per
 * result kind, whether to open the print dialog, switch to the computer method, show a note or
 * raise an error toast.
 */
#include "ReceiptPrinter.h"

#include "PrintSettings.h"

namespace vq::receipts {

// Gives the short code that PrintResult::message appends for each reason; a value outside the four
// cases falls through to an empty string.
QString reasonText(UnavailableReason reason)
{
    switch (reason) {
    case UnavailableReason::NoPrinter:
        return QStringLiteral("no-printer");
    case UnavailableReason::NotAPrinter:
        return QStringLiteral("not-a-printer");
    case UnavailableReason::HeldByDriver:
        return QStringLiteral("held-by-driver");
    case UnavailableReason::Unreachable:
        return QStringLiteral("unreachable");
    }
    return {};
}

QString PrintResult::message() const
{
    // Unavailable results carry a reason rather than text, so their message is built from it:
    // HeldByDriver gives "Direct printing unavailable: held-by-driver". Every other kind returns
    // its stored message.
    if (m_kind == Kind::Unavailable)
        return QStringLiteral("Direct printing unavailable: ") + reasonText(m_reason);
    return m_message;
}

// Each note tells the user what to do for one reason. An unknown reason gives an empty note, and
// bluetoothPrintFollowUp sets that note as it is.
QString bluetoothMessage(UnavailableReason reason)
{
    switch (reason) {
    case UnavailableReason::NoPrinter:
        return QStringLiteral("No Bluetooth printer was picked. Check Bluetooth is on and the printer is switched on, "
                              "then press Print by Bluetooth and pick it from the list.");
    case UnavailableReason::NotAPrinter:
        return QStringLiteral("The Bluetooth device you picked is not a receipt printer. Forget it in Settings, "
                              "Receipt printer, and pair your printer instead.");
    case UnavailableReason::HeldByDriver:
        return QStringLiteral("Another app on this device is using the Bluetooth printer. Close it, then press "
                              "Print by Bluetooth again.");
    case UnavailableReason::Unreachable:
        return QStringLiteral("The Bluetooth printer did not answer. Check it is switched on, charged, near this "
                              "device and not connected to another phone, then press Print by Bluetooth again.");
    }
    return {};
}

WindowsPrinterTransport::WindowsPrinterTransport(const PrintSettings* settings, RawPrintCommand command)
    : m_settings(settings)
    , m_command(std::move(command))
{
}

PrintResult WindowsPrinterTransport::resultForHostError(const QString& error)
{
    // Any host text after "unavailable:" is dropped, because the result keeps only the reason.
    if (error.startsWith(u"unavailable:"))
        return PrintResult::unavailable(UnavailableReason::NoPrinter);
    QString message = error;
    // 7 is the length of "failed:", so "failed:Paper out" becomes "Paper out". Text without either
    // prefix passes through whole.
    if (message.startsWith(u"failed:"))
        message.remove(0, 7);
    return PrintResult::failed(message);
}

void WindowsPrinterTransport::print(const QByteArray& bytes, PrintCallback done)
{
    // isAvailable only checks the command. A missing printer choice is caught here and answered
    // NotHandled, so ReceiptPrinter moves on to the next transport instead of reporting a failure.
    const std::optional<QString> printer = m_settings ? m_settings->windowsPrinter() : std::nullopt;
    if (!m_command || !printer) {
        done(PrintResult::notHandled());
        return;
    }
    m_command(*printer, bytes,
        [done](std::optional<QString> error) { done(error ? resultForHostError(*error) : PrintResult::printed()); });
}

bool ReceiptPrinter::isSupported() const
{
    return std::any_of(
        m_transports.cbegin(), m_transports.cend(), [](const PrintTransport* t) { return t && t->isAvailable(); });
}

void ReceiptPrinter::print(const QByteArray& bytes, PrintCallback done)
{
    tryFrom(0, bytes, std::move(done));
}

void ReceiptPrinter::tryFrom(qsizetype index, const QByteArray& bytes, PrintCallback done)
{
    // Null entries and entries that are not available are skipped without being asked to print.
    while (index < m_transports.size() && !(m_transports[index] && m_transports[index]->isAvailable()))
        ++index;
    // Reached when no transport is usable and also when every usable one answered NotHandled.
    if (index >= m_transports.size()) {
        done(PrintResult::unavailable(UnavailableReason::NoPrinter));
        return;
    }
    // The callback restarts the walk at the next index, so it holds copies of the bytes and of
    // done. It also calls tryFrom on this, so the ReceiptPrinter must outlive every pending
    // transport answer.
    m_transports[index]->print(bytes, [this, index, bytes, done](const PrintResult& result) {
        if (result.isNotHandled())
            tryFrom(index + 1, bytes, done);
        else
            done(result);
    });
}

CablePrintFollowUp cablePrintFollowUp(const PrintResult& result)
{
    CablePrintFollowUp f;
    switch (result.kind()) {
    case PrintResult::Kind::Printed:
        break;
    // Every unavailable reason opens the print dialog. Only NotAPrinter and HeldByDriver add a
    // note, and only HeldByDriver switches the saved method; NoPrinter and Unreachable open the
    // dialog silently.
    case PrintResult::Kind::Unavailable:
        f.openPrintDialog = true;
        if (result.reason() == UnavailableReason::NotAPrinter) {
            f.note = QStringLiteral("The USB device you picked is not a receipt printer, so the print dialog opened "
                                    "instead. Next time, pick your receipt printer from the list.");
        } else if (result.reason() == UnavailableReason::HeldByDriver) {
            f.switchToComputerMethod = true;
            f.note = QStringLiteral("Your receipt printer is installed on this computer, so receipts will print "
                                    "through it from now on. The owner can make them print without the print "
                                    "dialog in Settings, Receipt printer.");
        }
        break;
    case PrintResult::Kind::NotHandled:
    case PrintResult::Kind::Failed:
        // NotHandled never uses its own text, so it always gets the generic toast. A Failed result
        // shows its message unless that message is empty.
        f.errorToast = result.isFailed() && !result.message().isEmpty()
            ? result.message()
            : QStringLiteral("Could not print this receipt. Check the printer is switched on and has "
                             "paper, then try again.");
        break;
    }
    return f;
}

BluetoothPrintFollowUp bluetoothPrintFollowUp(const PrintResult& result)
{
    BluetoothPrintFollowUp f;
    switch (result.kind()) {
    case PrintResult::Kind::Printed:
        break;
    case PrintResult::Kind::Unavailable:
        f.note = bluetoothMessage(result.reason());
        break;
    case PrintResult::Kind::NotHandled:
    case PrintResult::Kind::Failed:
        // As with the cable printer, only a Failed result with non-empty text replaces the generic
        // Bluetooth toast.
        f.errorToast = result.isFailed() && !result.message().isEmpty()
            ? result.message()
            : QStringLiteral("Could not print to the Bluetooth printer. Check it is switched on, "
                             "charged and near this device, then try again.");
        break;
    }
    return f;
}

} // namespace vq::receipts
