// Printing through a real CUPS scheduler: a raw queue whose device is a TCP listener
// of this test on loopback, as a network receipt printer on port 9100 would be.
#include "CupsFixture.h"
#include "EscPos.h"
#include "LogoRaster.h"
#include "PrintSettings.h"
#include "ReceiptDocument.h"
#include "ReceiptLayout.h"
#include "ReceiptPrinter.h"
#include "SystemPrinters.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace vq::receipts;

namespace {

using vq::test::CommandRun;
using vq::test::CupsPrinting;
using vq::test::run;

// Builds a full ESC/POS receipt for 80 mm paper. It has a gradient logo rasterized to the paper's
// dot width, and item text with accented letters, CJK characters and an emoji. The receipt passes
// through the document, layout and encoding steps and ends with a cut.
QByteArray realReceipt()
{
    QImage logo(300, 120, QImage::Format_ARGB32);
    // The transparent background around a black-to-white gradient gives the rasterizer both alpha
    // and every shade of grey to handle.
    logo.fill(Qt::transparent);
    {
        QPainter p(&logo);
        QLinearGradient g(0, 0, 300, 0);
        g.setColorAt(0, Qt::black);
        g.setColorAt(1, Qt::white);
        p.fillRect(10, 10, 280, 100, g);
    }
    const std::optional<LogoRaster> raster = rasterizeLogo(logo, paper::dotsFor(80));
    ReceiptInput input;
    input.business.name = u"Adwoa's Café & Provisions"_qs;
    input.saleId = u"0b7e6c1a-52d4-4b1e-9c3f2a"_qs;
    input.lines = { { u"p"_qs, u"Sugar 1kg"_qs, u"2"_qs, u"24.00"_qs, false },
        { u"q"_qs, u"大米 Jasmine rice 🍚"_qs, u"1"_qs, u"95.00"_qs, false } };
    input.subtotal = u"119.00"_qs;
    input.discount = u"0.00"_qs;
    input.total = u"119.00"_qs;
    input.paymentMethod = u"cash"_qs;
    input.createdAt = u"2026-03-05T14:07:00.000Z"_qs;
    return encodeEscPos(layoutReceipt(buildReceiptDocument(input, 80, ReceiptEnding::Cut, raster)));
}

TEST_F(CupsPrinting, ReceiptReachesThePrinterByteForByte)
{
    const vq::host::PrinterList list = vq::host::listPrinters();
    ASSERT_TRUE(list.ok()) << list.error.toStdString();
    // The fixture's raw queue must appear among the printers the system lists.
    EXPECT_TRUE(list.names.contains(m_queue)) << list.names.join(u", "_qs).toStdString();

    QByteArray bytes = realReceipt();
    // Every byte value must pass untouched: no filter may translate line ends or 8-bit data.
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));

    const std::optional<QString> error = vq::host::printRaw(m_queue, bytes);
    ASSERT_FALSE(error) << error->toStdString();
    // The wait allows 60 seconds, and on failure the message reports how many of the bytes
    // arrived.
    ASSERT_TRUE(vq::test::waitUntil([&] { return m_printer.finished(); }, 60000))
        << "the printer got " << m_printer.received().size() << " of " << bytes.size() << " bytes";
    EXPECT_EQ(m_printer.received().size(), bytes.size());
    EXPECT_TRUE(m_printer.received() == bytes);
}

// The same receipt goes through ReceiptPrinter with a WindowsPrinterTransport whose send function
// calls printRaw. The settings live in an INI file in a temporary directory.
TEST_F(CupsPrinting, ThroughTheCablePrinterService)
{
    QTemporaryDir dir;
    QSettings storage(dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
    PrintSettings settings(&storage);
    settings.setWindowsPrinter(m_queue);
    WindowsPrinterTransport transport(&settings, [](const QString& printer, const QByteArray& bytes, auto answer) {
        answer(vq::host::printRaw(printer, bytes));
    });
    ReceiptPrinter service({ &transport });

    const QByteArray bytes = realReceipt();
    std::optional<PrintResult> result;
    service.print(bytes, [&](const PrintResult& r) { result = r; });
    // The result is checked right after print() returns, so in this setup the callback runs before
    // print() returns.
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isPrinted()) << result->message().toStdString();
    ASSERT_TRUE(vq::test::waitUntil([&] { return m_printer.finished(); }, 60000));
    EXPECT_TRUE(m_printer.received() == bytes);
}

TEST_F(CupsPrinting, QueueThatRefusesJobs)
{
    // cupsreject makes the queue refuse jobs, and printRaw then returns an "unavailable:" error
    // rather than sending bytes.
    const CommandRun rejected = run(u"cupsreject"_qs, { m_queue });
    ASSERT_EQ(rejected.exitCode, 0) << rejected.output.toStdString();
    EXPECT_EQ(vq::host::printRaw(m_queue, QByteArray("\x1b@hello\n")),
        u"unavailable:Windows would not start a print job on that printer"_qs);
}

// Needs no scheduler: a name CUPS does not know is unavailable either way.
TEST(SystemPrinters, UnknownPrinterEndsInThePrintDialog)
{
    // Adding the process id makes the name differ between runs.
    const QString name = u"vq-no-such-printer-%1"_qs.arg(getpid());
    EXPECT_EQ(vq::host::printRaw(name, QByteArray("\x1b@")),
        u"unavailable:Windows has no printer called \"%1\""_qs.arg(name));

    QTemporaryDir dir;
    QSettings storage(dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
    PrintSettings settings(&storage);
    settings.setWindowsPrinter(name);
    WindowsPrinterTransport transport(&settings, [](const QString& printer, const QByteArray& bytes, auto answer) {
        answer(vq::host::printRaw(printer, bytes));
    });
    ReceiptPrinter service({ &transport });
    std::optional<PrintResult> result;
    service.print(QByteArray("\x1b@"), [&](const PrintResult& r) { result = r; });
    ASSERT_TRUE(result);
    // An unknown printer maps to NoPrinter. The follow-up then opens the print dialog and does not
    // switch the print method.
    EXPECT_EQ(*result, PrintResult::unavailable(UnavailableReason::NoPrinter));

    // The cashier sees the print dialog, with no note and no error toast.
    const CablePrintFollowUp followUp = cablePrintFollowUp(*result);
    EXPECT_TRUE(followUp.openPrintDialog);
    EXPECT_FALSE(followUp.switchToComputerMethod);
    EXPECT_TRUE(followUp.note.isEmpty());
    EXPECT_TRUE(followUp.errorToast.isEmpty());
}

} // namespace
