// The "Receipt printer" screen model: the settings it stores under their keys, what it
// refuses, the printers the host lists, pairing, and the test receipt's explanation.

#include "ReceiptWorld.h"

#include "BluetoothPrinter.h"
#include "DevicePicks.h"
#include "PrinterSettingsModel.h"
#include "Routes.h"
#include "SerialPrinting.h"
#include "TempDir.h"
#include "UsbTransport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vq;
using namespace vq::receipts;

namespace {

// Every step is followed by reading the stored text under its key. A refused value must leave the
// value that was stored before: "fax" keeps "direct", 76 keeps "112", and 0 keeps "80".
TEST(PrinterSettingsScreen, StoresEachChoiceUnderItsKeyAndRefusesWhatDoesNotExist)
{
    test::ReceiptWorld world;
    PrinterSettingsModel screen(&world.receipts());
    // The defaults of a new till.
    EXPECT_EQ(screen.method(), "computer");
    EXPECT_EQ(screen.paperWidth(), 80);
    EXPECT_EQ(screen.bluetoothPaperWidth(), 58);
    EXPECT_TRUE(screen.cableOn());
    EXPECT_FALSE(screen.bluetoothOn());

    // act returns whether the setter accepted the value. stored is the text expected under key
    // afterwards, whether the value was accepted or refused.
    struct Step {
        const char* name;
        std::function<bool(PrinterSettingsModel&)> act;
        bool accepted;
        const char* key;
        const char* stored;
    };
    const Step steps[] = {
        { "direct", [](auto& s) { return s.setMethod("direct"); }, true, settingsKeys::kMethod, "direct" },
        { "an unknown method", [](auto& s) { return s.setMethod("fax"); }, false, settingsKeys::kMethod, "direct" },
        { "112 mm", [](auto& s) { return s.setPaperWidth(112); }, true, settingsKeys::kPaperWidth, "112" },
        { "76 mm does not exist", [](auto& s) { return s.setPaperWidth(76); }, false, settingsKeys::kPaperWidth,
            "112" },
        { "Bluetooth 80 mm", [](auto& s) { return s.setBluetoothPaperWidth(80); }, true,
            settingsKeys::kBluetoothPaperWidth, "80" },
        { "Bluetooth 0 mm", [](auto& s) { return s.setBluetoothPaperWidth(0); }, false,
            settingsKeys::kBluetoothPaperWidth, "80" },
        { "computer again", [](auto& s) { return s.setMethod("computer"); }, true, settingsKeys::kMethod, "computer" },
    };
    for (const Step& step : steps) {
        // All the steps run in one test, so the trace names the step that failed.
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.act(screen), step.accepted);
        EXPECT_EQ(world.storageText(step.key), QString::fromLatin1(step.stored));
    }
    // Another screen opened later reads the same.
    PrinterSettingsModel again(&world.receipts());
    EXPECT_EQ(again.paperWidth(), 112);
    EXPECT_EQ(again.bluetoothPaperWidth(), 80);
    EXPECT_EQ(again.method(), "computer");
}

// The model never lets both print targets be off. Cable printing can be switched off only while
// Bluetooth is on, and switching Bluetooth off turns cable printing back on.
TEST(PrinterSettingsScreen, AlwaysLeavesAWayToPrint)
{
    test::ReceiptWorld world;
    PrinterSettingsModel screen(&world.receipts());
    QSignalSpy changed(&screen, &PrinterSettingsModel::changed);

    // The cable switch only moves while Bluetooth is a target.
    EXPECT_FALSE(screen.cableSwitchEnabled());
    // The switch is disabled, so the request is ignored and nothing is written under the key;
    // storageText reports "(none)" rather than "off".
    screen.setCableOn(false);
    EXPECT_TRUE(screen.cableOn());
    EXPECT_EQ(world.storageText(settingsKeys::kCablePrinter), "(none)");
    // changed is still emitted, so a view bound to cableOn redraws the switch in the on position.
    EXPECT_GE(changed.count(), 1); // the screen shows the switch on again

    ASSERT_TRUE(screen.bluetoothReachable());
    screen.setBluetoothOn(true);
    EXPECT_TRUE(screen.bluetoothOn());
    EXPECT_TRUE(screen.cableSwitchEnabled());
    screen.setCableOn(false);
    EXPECT_FALSE(screen.cableOn());
    // Once Bluetooth is a target, switching cable printing off is accepted and stored as "off".
    EXPECT_EQ(world.storageText(settingsKeys::kCablePrinter), "off");

    // Turning Bluetooth off turns the cable printer back on.
    screen.setBluetoothOn(false);
    EXPECT_FALSE(screen.bluetoothOn());
    EXPECT_TRUE(screen.cableOn());
    // Both keys are written: the cable printer is on again and the Bluetooth printer is off.
    EXPECT_EQ(world.storageText(settingsKeys::kCablePrinter), "on");
    EXPECT_EQ(world.storageText(settingsKeys::kBluetoothPrinter), "off");
}

// The explanation depends on the print method and on which targets are on. Direct printing with
// the cable printer names the 80 mm paper width, Computer printing with Bluetooth on names the 58
// mm Bluetooth paper width, and Computer printing without Bluetooth gives the general sentence.
TEST(PrinterSettingsScreen, ExplainsWhatTheTestReceiptShows)
{
    struct Case {
        PrintMethod method;
        bool bluetooth;
        bool cable;
        QString expected;
    };
    const Case cases[] = {
        { PrintMethod::Direct, false, true,
            "Exactly what the cable printer will print, at the real width of 80mm paper on a screen at normal zoom." },
        { PrintMethod::Computer, true, true,
            "Exactly what the Bluetooth printer will print, at the real width of 58mm paper on a screen at normal "
            "zoom." },
        { PrintMethod::Computer, false, true, "Prints the same way every sale on this computer will." },
    };
    for (const Case& c : cases) {
        // Each case gets its own world, so settings from one case cannot carry into the next.
        test::ReceiptWorld world;
        world.settings().setMethod(c.method);
        world.settings().setBluetoothEnabled(c.bluetooth);
        world.settings().setCableEnabled(c.cable);
        EXPECT_EQ(PrinterSettingsModel(&world.receipts()).testExplanation(), c.expected);
    }
}

TEST(PrinterSettingsScreen, ListsThePrintersTheHostKnowsAndSavesThePick)
{
    test::ScriptedHost host;
    // The scripted host answers list_printers with these names, and commandsCalled() records every
    // command it is sent.
    host.printers = { "TM-T20 Receipt", "Office LaserJet" };
    test::ReceiptWorld world({ .host = &host });
    world.settings().setMethod(PrintMethod::Direct);

    PrinterSettingsModel screen(&world.receipts());
    EXPECT_TRUE(screen.insideHost());
    // The list is asked for when the screen opens.
    ASSERT_TRUE(test::waitUntil([&] { return !screen.listingPrinters(); }));
    EXPECT_EQ(host.commandsCalled(), QStringList { "list_printers" });
    // "None" is always at index 0, followed by the host's printers in the order the host gave
    // them.
    EXPECT_EQ(screen.printerChoices(), (QStringList { "None", "TM-T20 Receipt", "Office LaserJet" }));
    EXPECT_EQ(screen.printerIndex(), 0);

    screen.pickPrinter(1);
    EXPECT_EQ(world.storageText(settingsKeys::kWindowsPrinter), "TM-T20 Receipt");
    EXPECT_EQ(screen.printerIndex(), 1);
    EXPECT_EQ(
        world.toastTexts(), QStringList { "success: TM-T20 Receipt picked. Print the test receipt to check it." });

    // "Look again" after the printer was taken away: the saved pick still shows.
    host.printers = { "Office LaserJet" };
    screen.listPrinters();
    ASSERT_TRUE(test::waitUntil([&] { return !screen.listingPrinters(); }));
    EXPECT_EQ(screen.printerChoices(), (QStringList { "None", "Office LaserJet", "TM-T20 Receipt" }));
    EXPECT_EQ(screen.printerIndex(), 2);

    screen.pickPrinter(0); // "None"
    EXPECT_EQ(world.storageText(settingsKeys::kWindowsPrinter), "(none)");
    // Once "None" is saved, the missing printer is no longer added to the choices.
    EXPECT_EQ(screen.printerChoices(), (QStringList { "None", "Office LaserJet" }));
    // An index that is out of range is ignored and leaves the stored printer unchanged.
    screen.pickPrinter(7); // not on the list: nothing happens
    EXPECT_EQ(world.storageText(settingsKeys::kWindowsPrinter), "(none)");

    // When the host fails to list its printers, the error text is shown in a toast ending "Try
    // again.", and the choices from the last good listing stay.
    host.listError = "Windows would not list its printers";
    screen.listPrinters();
    ASSERT_TRUE(test::waitUntil([&] { return !screen.listingPrinters(); }));
    EXPECT_EQ(world.toastTexts().last(), "error: Windows would not list its printers. Try again.");
    EXPECT_EQ(screen.printerChoices(), (QStringList { "None", "Office LaserJet" }));
}

// Without a host the model sends no list request, and "None" is the only choice.
TEST(PrinterSettingsScreen, OutsideTheHostThereIsNoPrinterList)
{
    test::ReceiptWorld world;
    PrinterSettingsModel screen(&world.receipts());
    EXPECT_FALSE(screen.insideHost());
    EXPECT_FALSE(screen.listingPrinters());
    EXPECT_EQ(screen.printerChoices(), QStringList { "None" });
}

TEST(PrinterSettingsScreen, PairsAndForgetsABluetoothPrinter)
{
    test::ReceiptWorld world;
    world.settings().setBluetoothEnabled(true);
    DevicePicks& picks = world.receipts().picks();
    // Without a presenter attached, a pick is answered "nothing picked" at once (see
    // DevicePickScreens), so the dialog must be attached before pairing can be started.
    picks.presenterAttached(); // the screen's pick dialog is showing
    PrinterSettingsModel screen(&world.receipts());
    EXPECT_EQ(screen.pairedName(), "");
    EXPECT_EQ(screen.pairLabel(), "Pair a printer");
    EXPECT_FALSE(screen.canForget());

    // "connect it here": the serial port of a classic Bluetooth printer.
    screen.pairOlderKind();
    EXPECT_TRUE(screen.pairing());
    ASSERT_TRUE(picks.isOpen());
    EXPECT_EQ(picks.kind(), DevicePicks::Kind::BluetoothSerial);
    picks.cancel();
    EXPECT_FALSE(screen.pairing());
    EXPECT_EQ(world.toastTexts(),
        QStringList { "error: No printer was picked. Check Bluetooth is on and the printer is switched on, then try "
                      "again." });
    EXPECT_EQ(world.storageText(settingsKeys::kBluetoothDevice), "(none)");

    // A port picked from the list is saved as the classic Bluetooth printer.
    world.receipts().bluetoothPrinter().setSerialPortLister([] {
        return QList<SerialPortChoice> { { "/dev/rfcomm0", "Bluetooth printer" } };
    });
    screen.pairOlderKind();
    ASSERT_EQ(picks.choices(), QStringList { "Bluetooth printer (/dev/rfcomm0)" });
    picks.choose(0);
    EXPECT_EQ(screen.pairedName(), "Classic Bluetooth printer");
    EXPECT_EQ(screen.pairLabel(), "Pair another printer");
    EXPECT_TRUE(screen.canForget());
    EXPECT_EQ(
        world.toastTexts().last(), "success: Classic Bluetooth printer paired. Print the test receipt to check it.");
    // The paired printer is stored as JSON with serial as the connection, a null id, and the
    // display name.
    EXPECT_EQ(world.storageText(settingsKeys::kBluetoothDevice),
        R"({"connection":"serial","id":null,"name":"Classic Bluetooth printer"})");

    // forget() clears both the stored device and the displayed name, and shows a success toast.
    screen.forget();
    EXPECT_EQ(screen.pairedName(), "");
    EXPECT_EQ(world.storageText(settingsKeys::kBluetoothDevice), "(none)");
    EXPECT_EQ(world.toastTexts().last(), "success: Printer forgotten. Pair a printer to print by Bluetooth again.");
    picks.presenterDetached();
}

// The screen sits among the owner's settings pages.
TEST(PrinterSettingsScreen, IsTheOwnersSettingsPageForTheReceiptPrinter)
{
    // The route is resolved once for each role. An owner lands on the printer settings page, a
    // cashier is sent to /checkout, and a null session is sent to /login.
    struct Case {
        const char* role;
        const char* lands;
        const char* screen;
    };
    const Case cases[] = {
        { "owner", "/settings/printer", "app-printer-settings" },
        { "cashier", "/checkout", "app-checkout" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        const Session session = test::shopSession(QString::fromLatin1(c.role));
        const Resolution r = resolveRoute("/settings/printer", &session, true);
        EXPECT_EQ(r.path, QString::fromLatin1(c.lands));
        ASSERT_NE(r.route, nullptr);
        EXPECT_EQ(r.route->screen, QString::fromLatin1(c.screen));
    }
    EXPECT_EQ(resolveRoute("/settings/printer", nullptr, true).path, "/login");
}

// The pick screens of the transports.
TEST(DevicePickScreens, AnswerThePickOrNothing)
{
    DevicePicks picks(nullptr);
    // A named device is listed as its name followed by the four-digit hex ids, the bus, and the
    // port path with its bytes joined by dots, so "\x02\x01" gives "2.1". A device with an empty
    // name is listed as "USB device" followed by its ids.
    const QList<UsbDeviceId> devices { { 0x04b8, 0x0202, 1, QByteArray("\x02\x01", 2), "TM-T20" },
        { 0x1d6b, 0x0002, 1, QByteArray("\x01", 1), "" } };
    // The outer optional is empty until the callback runs. The inner optional is empty when the
    // answer is "nothing picked".
    std::optional<std::optional<UsbDeviceId>> answer;
    const auto ask = [&] {
        answer.reset();
        picks.pickUsb(devices, [&](std::optional<UsbDeviceId> picked) { answer = picked; });
    };

    // No dialog on screen: nobody can pick, so the transport is told "nothing picked" at once.
    ask();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);

    picks.presenterAttached();
    ask();
    // With a presenter attached the pick stays open, and its callback has not run yet.
    EXPECT_FALSE(answer);
    EXPECT_TRUE(picks.isOpen());
    EXPECT_EQ(picks.choices(),
        (QStringList { "TM-T20 (04b8:0202, bus 1, port 2.1)", "USB device 1d6b:0002 (bus 1, port 1)" }));
    // A second pick while one is open is not asked.
    std::optional<std::optional<QString>> second;
    // A second pick asked for while one is open is answered "nothing picked" at once, and the
    // first pick stays open.
    picks.pickSerial(DevicePicks::Kind::CableSerial, {}, [&](std::optional<QString> port) { second = port; });
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);

    // An index that is out of range is ignored, and the pick stays open.
    picks.choose(5); // not on the list
    EXPECT_TRUE(picks.isOpen());
    picks.choose(0);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->name, "TM-T20");
    EXPECT_FALSE(picks.isOpen());

    ask();
    picks.cancel();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);

    // The dialog goes away with a pick open: the pick ends as cancelled.
    ask();
    // Detaching the presenter while a pick is open ends that pick as cancelled.
    picks.presenterDetached();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(picks.isOpen());
}

} // namespace
