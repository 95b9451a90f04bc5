/*
 * Lists the computer's printers and sends raw receipt bytes to one of them, with a Windows print
 * spooler version and a CUPS version chosen at compile time. Each listPrinters fills a PrinterList
 * whose error stays empty when listing worked. Each printRaw opens a job, writes all the bytes in
 * one call and closes the job, returning nothing on success. Otherwise it returns an error text
 * starting with "unavailable:" or "failed:".
 */
#include "SystemPrinters.h"

#ifdef _WIN32
#include <vector>
#include <windows.h>
#include <winspool.h>
#else
#include <cups/cups.h>
#endif

namespace vq::host {

// Builds the "unavailable:" text for a printer name that cannot be opened or found; both printRaw
// versions use it.
QString noSuchPrinterMessage(const QString& printer)
{
    return QStringLiteral("unavailable:Windows has no printer called \"%1\"").arg(printer);
}

#ifdef _WIN32

PrinterList listPrinters()
{
    PrinterList result;
    // Level 4 info with these flags asks only for names and attributes of local queues and of the
    // network printers this user is connected to.
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD returned = 0;
    // The first call only learns how large the answer is.
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &returned);
    // needed stays 0 when there is nothing to enumerate, so an empty list with no error comes
    // back.
    if (needed == 0)
        return result;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &returned)) {
        result.error = QString::fromLatin1(kListFailedMessage);
        return result;
    }
    // The buffer starts with `returned` PRINTER_INFO_4W records, and the strings they point at
    // live later in the same buffer, so each name is copied out before the vector is freed.
    const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
        // A null name still takes a slot, as an empty string, so the list has one entry per record
        // the spooler returned.
        result.names << (info[i].pPrinterName ? QString::fromWCharArray(info[i].pPrinterName) : QString());
    }
    return result;
}

std::optional<QString> printRaw(const QString& printer, const QByteArray& data)
{
    std::wstring name = printer.toStdWString();
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr))
        return noSuchPrinterMessage(printer);

    // StartDocPrinterW takes non-const pointers, so the job name and datatype sit in local arrays
    // rather than literals; the RAW datatype has the spooler pass the bytes through without driver
    // rendering.
    wchar_t docName[] = L"Vendorquill receipt";
    wchar_t dataType[] = L"RAW";
    DOC_INFO_1W doc {};
    doc.pDocName = docName;
    doc.pOutputFile = nullptr;
    doc.pDatatype = dataType;
    if (StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
        ClosePrinter(handle);
        return QString::fromLatin1(kJobRefusedMessage);
    }
    bool complete = false;
    // If the page cannot start, nothing is written and complete stays false, but the document is
    // still ended and the handle closed below.
    if (StartPagePrinter(handle)) {
        DWORD written = 0;
        const BOOL ok = WritePrinter(handle, const_cast<char*>(data.constData()), DWORD(data.size()), &written);
        // A short write counts as failure: 512 bytes sent with written at 300 gives complete
        // false.
        complete = ok && written == DWORD(data.size());
        EndPagePrinter(handle);
    }
    EndDocPrinter(handle);
    ClosePrinter(handle);
    if (!complete)
        return QString::fromLatin1(kIncompleteMessage);
    return std::nullopt;
}

#else

PrinterList listPrinters()
{
    PrinterList result;
    cups_dest_t* dests = nullptr;
    // cupsGetDests2 allocates the destination array and returns its length; cupsFreeDests releases
    // it once the names are copied.
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    if (count == 0) {
        // No printers is an empty list; a scheduler that does not answer is a failure.
        const ipp_status_t status = cupsLastError();
        // Statuses up to IPP_STATUS_OK_EVENTS_COMPLETE are the successful ones, so only a higher
        // status other than not-found marks the list as failed.
        if (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND)
            result.error = QString::fromLatin1(kListFailedMessage);
        return result;
    }
    for (int i = 0; i < count; ++i) {
        // Instances are saved option sets of one queue, not printers of their own.
        if (dests[i].instance == nullptr)
            result.names << QString::fromUtf8(dests[i].name);
    }
    cupsFreeDests(count, dests);
    return result;
}

std::optional<QString> printRaw(const QString& printer, const QByteArray& data)
{
    const QByteArray name = printer.toUtf8();
    // An empty name goes straight to the not-found message without asking CUPS.
    cups_dest_t* dest = printer.isEmpty() ? nullptr : cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return noSuchPrinterMessage(printer);
    // The lookup only proves the queue exists; the job calls below address it by name, so the
    // destination is freed at once.
    cupsFreeDests(1, dest);

    // A job id of 0 means CUPS refused to create the job.
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), kReceiptJobName, 0, nullptr);
    if (job == 0)
        return QString::fromLatin1(kJobRefusedMessage);

    // The final argument 1 marks this as the job's last document, and HTTP_STATUS_CONTINUE means
    // the scheduler is ready for the bytes.
    bool complete = cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, kReceiptJobName, CUPS_FORMAT_RAW, 1)
        == HTTP_STATUS_CONTINUE;
    if (complete) {
        complete
            = cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) == HTTP_STATUS_CONTINUE;
        // The document is always finished so the scheduler is not left waiting for more.
        const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
        // A failed write or a finish status above IPP_STATUS_OK_EVENTS_COMPLETE leaves complete
        // false, which cancels the job below.
        complete = complete && finished <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }
    if (!complete) {
        // A half-sent receipt must not print later as a torn fragment.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return QString::fromLatin1(kIncompleteMessage);
    }
    return std::nullopt;
}

#endif

} // namespace vq::host
