/*
 * Checks how the receipt-printing settings are written to an INI file and read back, and how the
 * cable and Bluetooth switches keep at least one way to print. It also checks how print results
 * turn into follow-ups for the user. Settings tests share a fixture that gives each test its own
 * temporary INI file. Reading tests write raw values into storage and then ask PrintSettings, so
 * each accessor is checked against bad stored text. Printer tests drive ReceiptPrinter and
 * WindowsPrinterTransport through a scripted transport that records each call and answers at once.
 */
#include "PrintSettings.h"
#include "ReceiptPrinter.h"
#include "TempDir.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vq::receipts;

namespace {

class PrintSettingsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the directory exists before its file path is
    // taken, and the storage exists before the settings that read it.
    QTemporaryDir dir;
    QString path = dir.filePath(u"device.ini"_qs);
    QSettings storage { path, QSettings::IniFormat };
    PrintSettings settings { &storage };
};

TEST_F(PrintSettingsTest, DefaultsOnAFreshDevice)
{
    // A fresh file gives computer printing at paper width 80 with the cable printer on. Bluetooth
    // starts off at width 58, and no Bluetooth or Windows printer is saved.
    EXPECT_EQ(settings.method(), PrintMethod::Computer);
    EXPECT_EQ(settings.paperWidth(), 80);
    EXPECT_TRUE(settings.cableEnabled());
    EXPECT_FALSE(settings.bluetoothEnabled());
    EXPECT_EQ(settings.bluetoothPaperWidth(), 58);
    EXPECT_FALSE(settings.bluetoothPrinter());
    EXPECT_FALSE(settings.windowsPrinter());
}

TEST_F(PrintSettingsTest, StoredUnderTheirKeysAndReadBackAfterARestart)
{
    // sync below flushes the file so a second QSettings on the same path sees every value.
    settings.setMethod(PrintMethod::Direct);
    EXPECT_TRUE(settings.setPaperWidth(112));
    EXPECT_TRUE(settings.setBluetoothPaperWidth(80));
    settings.setCableEnabled(false);
    settings.setBluetoothEnabled(true);
    settings.setBluetoothPrinter(
        SavedBluetoothPrinter { BluetoothConnection::Ble, u"MTP-II"_qs, u"AA:BB:CC:DD:EE:FF"_qs });
    settings.setWindowsPrinter(u"EPSON TM-T20III Receipt"_qs);
    storage.sync();

    QSettings raw(path, QSettings::IniFormat);
    // Values are stored as text: the method as a lower-case word, widths as digits and switches as
    // on or off.
    EXPECT_EQ(raw.value(u"tillharbour.receiptPrintMethod"_qs).toString(), u"direct"_qs);
    EXPECT_EQ(raw.value(u"tillharbour.receiptPaperWidth"_qs).toString(), u"112"_qs);
    EXPECT_EQ(raw.value(u"tillharbour.receiptBluetoothPaperWidth"_qs).toString(), u"80"_qs);
    EXPECT_EQ(raw.value(u"tillharbour.receiptCablePrinter"_qs).toString(), u"off"_qs);
    EXPECT_EQ(raw.value(u"tillharbour.receiptBluetoothPrinter"_qs).toString(), u"on"_qs);
    // The saved Bluetooth printer is stored as compact JSON with its keys in alphabetical order
    // and the connection as a lower-case word.
    EXPECT_EQ(raw.value(u"tillharbour.receiptBluetoothDevice"_qs).toString(),
        u"{\"connection\":\"ble\",\"id\":\"AA:BB:CC:DD:EE:FF\",\"name\":\"MTP-II\"}"_qs);
    EXPECT_EQ(raw.value(u"tillharbour.receiptWindowsPrinter"_qs).toString(), u"EPSON TM-T20III Receipt"_qs);

    // Reading through a separate QSettings shows the values come from the file, as they would
    // after a restart.
    PrintSettings reread(&raw);
    EXPECT_EQ(reread.method(), PrintMethod::Direct);
    EXPECT_EQ(reread.paperWidth(), 112);
    EXPECT_EQ(reread.bluetoothPrinter()->name, u"MTP-II"_qs);

    // Clearing removes each key rather than storing an empty value.
    settings.setWindowsPrinter(QString());
    settings.setBluetoothPrinter(std::nullopt);
    EXPECT_FALSE(storage.contains(u"tillharbour.receiptWindowsPrinter"_qs));
    EXPECT_FALSE(storage.contains(u"tillharbour.receiptBluetoothDevice"_qs));
}

TEST_F(PrintSettingsTest, WidthsThatDoNotExistAreRefusedAndReadAsDefault)
{
    // A refused width returns false and leaves storage untouched.
    EXPECT_FALSE(settings.setPaperWidth(76));
    EXPECT_FALSE(storage.contains(u"tillharbour.receiptPaperWidth"_qs));
    // Unknown, empty, non-numeric, fractional and negative widths all read as each setting's
    // default, 80 and 58.
    for (const char* stored : { "76", "", "eighty", "80.5", "-58" }) {
        storage.setValue(u"tillharbour.receiptPaperWidth"_qs, QString::fromLatin1(stored));
        storage.setValue(u"tillharbour.receiptBluetoothPaperWidth"_qs, QString::fromLatin1(stored));
        EXPECT_EQ(settings.paperWidth(), 80) << stored;
        EXPECT_EQ(settings.bluetoothPaperWidth(), 58) << stored;
    }
}

TEST_F(PrintSettingsTest, SwitchValuesOnlyCountWhenExact)
{
    // Switches count only as the exact words on or off, and the method only as a known word. OFF
    // leaves the cable at its default on, yes leaves Bluetooth off, and usb reads as computer
    // printing.
    storage.setValue(u"tillharbour.receiptCablePrinter"_qs, u"OFF"_qs);
    storage.setValue(u"tillharbour.receiptBluetoothPrinter"_qs, u"yes"_qs);
    storage.setValue(u"tillharbour.receiptPrintMethod"_qs, u"usb"_qs);
    EXPECT_TRUE(settings.cableEnabled());
    EXPECT_FALSE(settings.bluetoothEnabled());
    EXPECT_EQ(settings.method(), PrintMethod::Computer);
}

TEST_F(PrintSettingsTest, SavedBluetoothPrinterMustHaveItsShape)
{
    const struct {
        const char* json;
        bool valid;
    } cases[] = {
        { R"({"connection":"serial","name":"Classic Bluetooth printer","id":null})", true },
        { R"({"connection":"ble","name":"P","id":"x"})", true },
        { R"({"connection":"ble","name":"P"})", true },
        { R"({"connection":"usb","name":"P","id":null})", false },
        { R"({"name":"P","id":null})", false },
        { R"({"connection":"ble","id":"x"})", false },
        { R"({"connection":"ble","name":"P","id":7})", false },
        { R"(["ble","P"])", false },
        { "not json", false },
    };
    for (const auto& c : cases) {
        // Each case overwrites the same key, so every read sees only that case's JSON.
        storage.setValue(u"tillharbour.receiptBluetoothDevice"_qs, QString::fromUtf8(c.json));
        EXPECT_EQ(settings.bluetoothPrinter().has_value(), c.valid) << c.json;
    }
}

TEST(PrintTargets, AtLeastOneTargetAlways)
{
    // Bluetooth is a target only when switched on and reachable. The cable becomes the target
    // whenever it is switched on or nothing else would print.
    const struct {
        bool cable, bluetooth, reachable;
        PrintTargets expected;
    } cases[] = {
        { true, false, true, { true, false } },
        { true, true, true, { true, true } },
        { false, true, true, { false, true } },
        { false, true, false, { true, false } },
        { false, false, true, { true, false } },
        { true, true, false, { true, false } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(printTargets(c.cable, c.bluetooth, c.reachable), c.expected) << c.cable << c.bluetooth << c.reachable;
}

TEST_F(PrintSettingsTest, SwitchesKeepAWayToPrint)
{
    settings.switchCablePrinter(false, true); // Bluetooth is not a target: stays on
    EXPECT_TRUE(settings.cableEnabled());

    // With Bluetooth on, the same call now turns the cable printer off.
    settings.switchBluetoothPrinter(true);
    settings.switchCablePrinter(false, true);
    EXPECT_FALSE(settings.cableEnabled());

    settings.switchBluetoothPrinter(false); // turns the cable printer back on
    EXPECT_TRUE(settings.cableEnabled());
    EXPECT_FALSE(settings.bluetoothEnabled());
}

// A transport with a scripted answer.
class ScriptedTransport : public PrintTransport {
public:
    // Answers every print synchronously with its fixed result and records the bytes and the number
    // of calls, so tests can tell which transports were tried.
    ScriptedTransport(bool available, PrintResult answer)
        : m_available(available)
        , m_answer(answer)
    {
    }
    bool isAvailable() const override { return m_available; }
    void print(const QByteArray& bytes, PrintCallback done) override
    {
        received = bytes;
        ++calls;
        done(m_answer);
    }
    QByteArray received;
    int calls = 0;

private:
    bool m_available;
    PrintResult m_answer;
};

TEST(CablePrinter, TriesTransportsInOrderUntilOneHandlesTheBytes)
{
    // Transports are tried in list order. An unavailable one is passed over without a call,
    // notHandled moves on to the next, and the first that prints ends the search.
    ScriptedTransport windows(true, PrintResult::notHandled());
    ScriptedTransport usb(false, PrintResult::printed());
    ScriptedTransport serial(true, PrintResult::printed());
    ReceiptPrinter printer({ &windows, &usb, &serial });
    EXPECT_TRUE(printer.isSupported());

    std::optional<PrintResult> result;
    printer.print("bytes", [&](const PrintResult& r) { result = r; });
    // The callback has already run when print returns, since the scripted transports answer at
    // once.
    EXPECT_EQ(result, PrintResult::printed());
    EXPECT_EQ(windows.calls, 1);
    EXPECT_EQ(usb.calls, 0); // not available on this device
    EXPECT_EQ(serial.received, QByteArray("bytes"));
}

TEST(CablePrinter, AFailureEndsTheCallAndNothingHandledIsNoPrinter)
{
    // A failure is final: later transports are not tried even when they could print.
    ScriptedTransport failing(true, PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
    ScriptedTransport after(true, PrintResult::printed());
    std::optional<PrintResult> result;
    ReceiptPrinter({ &failing, &after }).print("x", [&](const PrintResult& r) { result = r; });
    EXPECT_EQ(result, PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
    EXPECT_EQ(after.calls, 0);

    // When every transport declines, the result is unavailable with NoPrinter, and its message
    // names the reason as a hyphenated word.
    ScriptedTransport none(true, PrintResult::notHandled());
    ReceiptPrinter({ &none }).print("x", [&](const PrintResult& r) { result = r; });
    EXPECT_EQ(result, PrintResult::unavailable(UnavailableReason::NoPrinter));
    EXPECT_EQ(result->message(), u"Direct printing unavailable: no-printer"_qs);

    // With no transports at all, the printer reports that direct printing is not supported.
    EXPECT_FALSE(ReceiptPrinter({}).isSupported());
}

TEST(CablePrinter, WindowsPrinterTransportMapsHostErrors)
{
    // Host errors are split on their prefix. unavailable: maps to NoPrinter whatever text follows,
    // failed: keeps the rest as the message, and unprefixed text becomes the whole failure
    // message.
    EXPECT_EQ(WindowsPrinterTransport::resultForHostError(u"unavailable:Windows has no printer called \"X\""_qs),
        PrintResult::unavailable(UnavailableReason::NoPrinter));
    EXPECT_EQ(WindowsPrinterTransport::resultForHostError(u"failed:The printer did not take the whole receipt"_qs),
        PrintResult::failed(u"The printer did not take the whole receipt"_qs));
    EXPECT_EQ(
        WindowsPrinterTransport::resultForHostError(u"Something else"_qs), PrintResult::failed(u"Something else"_qs));

    QTemporaryDir dir;
    QSettings storage(dir.filePath(u"s.ini"_qs), QSettings::IniFormat);
    PrintSettings settings(&storage);
    int commands = 0;
    // The command function counts calls and answers with no error. It is never reached here,
    // because no Windows printer is set.
    WindowsPrinterTransport transport(&settings, [&](const QString&, const QByteArray&, auto answer) {
        ++commands;
        answer(std::nullopt);
    });
    std::optional<PrintResult> result;
    transport.print("x", [&](const PrintResult& r) { result = r; });
    // Without a chosen Windows printer the transport declines, which lets the next transport in a
    // ReceiptPrinter try.
    EXPECT_EQ(result, PrintResult::notHandled()); // no Windows printer chosen
    EXPECT_EQ(commands, 0);
    // A transport built without a command function reports itself unavailable.
    EXPECT_FALSE(WindowsPrinterTransport(&settings, {}).isAvailable()); // outside the desktop host
}

TEST(CablePrinter, FollowUpsAfterPrinting)
{
    // A printed receipt needs no follow-up, so every field stays at its default.
    EXPECT_EQ(cablePrintFollowUp(PrintResult::printed()), CablePrintFollowUp {});

    // A device that is not a printer opens the print dialog, with a note on what to pick next
    // time.
    const CablePrintFollowUp notPrinter = cablePrintFollowUp(PrintResult::unavailable(UnavailableReason::NotAPrinter));
    EXPECT_TRUE(notPrinter.openPrintDialog);
    EXPECT_EQ(notPrinter.note,
        u"The USB device you picked is not a receipt printer, so the print dialog opened "
        u"instead. Next time, pick your receipt printer from the list."_qs);

    // A printer held by a driver also opens the dialog, and switches the method to computer
    // printing.
    const CablePrintFollowUp held = cablePrintFollowUp(PrintResult::unavailable(UnavailableReason::HeldByDriver));
    EXPECT_TRUE(held.openPrintDialog);
    EXPECT_TRUE(held.switchToComputerMethod);
    EXPECT_TRUE(held.note.startsWith(u"Your receipt printer is installed on this computer"_qs));

    // A failure with a message shows that message as a toast without opening the dialog. An empty
    // message falls back to a generic toast.
    const CablePrintFollowUp failed
        = cablePrintFollowUp(PrintResult::failed(u"The printer did not take the whole receipt"_qs));
    EXPECT_FALSE(failed.openPrintDialog);
    EXPECT_EQ(failed.errorToast, u"The printer did not take the whole receipt"_qs);

    EXPECT_EQ(cablePrintFollowUp(PrintResult::failed(QString())).errorToast,
        u"Could not print this receipt. Check the printer is switched on and has paper, then try again."_qs);
}

TEST(BluetoothPrinter, NotesForEachReason)
{
    // Bluetooth follow-ups have their own wording. An unreachable printer gets a checklist note,
    // NoPrinter reuses bluetoothMessage with no toast, and an empty failure gets a
    // Bluetooth-specific generic toast.
    EXPECT_EQ(bluetoothPrintFollowUp(PrintResult::unavailable(UnavailableReason::Unreachable)).note,
        u"The Bluetooth printer did not answer. Check it is switched on, charged, near this device and not "
        u"connected to another phone, then press Print by Bluetooth again."_qs);
    EXPECT_EQ(bluetoothPrintFollowUp(PrintResult::unavailable(UnavailableReason::NoPrinter)).note,
        bluetoothMessage(UnavailableReason::NoPrinter));
    EXPECT_TRUE(bluetoothPrintFollowUp(PrintResult::unavailable(UnavailableReason::NoPrinter)).errorToast.isEmpty());
    EXPECT_EQ(bluetoothPrintFollowUp(PrintResult::failed(QString())).errorToast,
        u"Could not print to the Bluetooth printer. Check it is switched on, charged and near this device, "
        u"then try again."_qs);
}

} // namespace
