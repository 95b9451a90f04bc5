#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The computer's own printers, behind the host commands list_printers and print_raw:
// CUPS on Linux and macOS, the Windows print spooler on Windows. Raw jobs go to the
// printer untouched, so the ESC/POS bytes of a receipt reach the printer as laid out.
namespace vq::host {

struct PrinterList {
    QStringList names;
    QString error; // empty when the system listed its printers
    bool ok() const { return error.isEmpty(); }
};

// Local and connected printers in the order the system gives them.
PrinterList listPrinters();

// Sends `data` as one raw job named "Vendorquill receipt". Nothing on success,
// otherwise the command's error text: "unavailable:..." when the printer cannot
// be reached at all, "failed:..." when it did not take the whole receipt.
std::optional<QString> printRaw(const QString& printer, const QByteArray& data);

inline constexpr auto kReceiptJobName = "Vendorquill receipt";
inline constexpr auto kListFailedMessage = "Windows would not list its printers";
inline constexpr auto kJobRefusedMessage = "unavailable:Windows would not start a print job on that printer";
inline constexpr auto kIncompleteMessage = "failed:The printer did not take the whole receipt";
QString noSuchPrinterMessage(const QString& printer); // unavailable:Windows has no printer called "<printer>"

} // namespace vq::host
