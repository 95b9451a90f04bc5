// "Print receipt" from the till to a real CUPS queue through the program's own host
// command print_raw, and the printer settings screen listing that queue and printing
// its test receipt. The queue's device is a listener of this test on loopback, as a
// network receipt printer on port 9100 would be.

#include "CupsFixture.h"
#include "ReceiptWorld.h"

#include "DesktopHostBridge.h"
#include "EscPos.h"
#include "PrinterSettingsModel.h"
#include "Product.h"
#include "ReceiptLayout.h"
#include "ReceiptViewModel.h"
#include "TillModel.h"

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::receipts;

namespace {

// Each test uses the queue made by CupsPrinting, whose m_printer records what reaches the loopback
// device; SetUp returns early when the base skipped the test, leaving world null, and the test
// body does not run.
class ReceiptToCups : public test::CupsPrinting {
protected:
    void SetUp() override
    {
        test::CupsPrinting::SetUp();
        if (IsSkipped())
            return;
        // The world gets the real desktop host bridge, not a scripted one, so listing and printing
        // reach CUPS.
        world = std::make_unique<test::ReceiptWorld>(test::WorldOptions { .host = &host });
        // Direct printing at 80 mm, which the expected bytes below are built for.
        world->settings().setMethod(PrintMethod::Direct);
        world->settings().setPaperWidth(80);
    }
    void TearDown() override
    {
        // The world is destroyed before the base fixture's teardown runs.
        world.reset();
        test::CupsPrinting::TearDown();
    }

    QByteArray waitForThePrinter()
    {
        // Allows a minute for CUPS to pass the job on; on timeout the message gives the bytes
        // received so far and any toasts, and those partial bytes are returned.
        EXPECT_TRUE(test::waitUntil([&] { return m_printer.finished(); }, 60000))
            << "the printer got " << m_printer.received().size()
            << " bytes; toasts: " << world->toastTexts().join("; ").toStdString();
        return m_printer.received();
    }

    host::DesktopHostBridge host;
    std::unique_ptr<test::ReceiptWorld> world;
};

// A catalogue product as JSON with stock 40, ready for the Products table.
QJsonObject product(const QString& id, const QString& name, const char* price)
{
    catalogue::Product p;
    p.id = id;
    p.businessId = "b1";
    p.name = name;
    p.sku = "SKU-" + id.toUpper();
    p.barcode = "BC-" + id;
    p.sellingPrice = Decimal::fromString(std::string_view(price));
    p.quantityInStock = Decimal::fromString(std::string_view("40"));
    p.createdAt = "2026-01-01T00:00:00.000Z";
    p.updatedAt = p.createdAt;
    return p.toJson();
}

TEST_F(ReceiptToCups, ACompletedSalesReceiptReachesThePrinterByteForByte)
{
    // Point the direct method at the test queue.
    world->settings().setWindowsPrinter(m_queue);
    world->db().transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Products, product("milo", "Milo 400g", "45.00"));
        // A name with a multiplication sign and an accented letter; the printer gets it as plain x
        // and e, as checked below.
        tx.put(Table::Products, product("kenkey", "Ga kenkey \u00d7 6 (caf\u00e9 style)", "30.00"));
    });
    till::TillModel::Services services;
    services.database = world->app().database();
    services.auth = &world->app().auth();
    services.toasts = &world->app().toasts();
    till::TillModel till(std::move(services), nullptr);
    till.reload();
    // The receipt service reads the completed sale from the till's store, and the view model with
    // source checkout shows it.
    world->receipts().setCheckout(&till.store());
    ReceiptViewModel receipt(&world->receipts());
    receipt.setSource("checkout");

    till.addProduct("milo");
    till.addProduct("milo");
    till.addProduct("kenkey");
    till.completeSale();
    // Completing a sale ends later, so the receipt is waited for and toasts are reported on
    // failure.
    ASSERT_TRUE(test::waitUntil([&] { return receipt.hasReceipt(); })) << world->toastTexts().join("; ").toStdString();
    const QJsonObject sale = till.store().state().lastCompletedSale->sale;

    receipt.printCable(); // "Print receipt"
    const QByteArray received = waitForThePrinter();

    // What the printer must get, built here from the stored sale and the cart's lines.
    const ReceiptInput expectedInput = checkoutReceiptInput(sale,
        { { "milo", "Milo 400g", "2", "90.00", false },
            { "kenkey", "Ga kenkey \u00d7 6 (caf\u00e9 style)", "1", "30.00", false } },
        world->receipts().businessJson());
    const QByteArray expected
        = encodeEscPos(layoutReceipt(buildReceiptDocument(expectedInput, 80, ReceiptEnding::Cut)));
    // The size check gives a readable failure; the checks after the full comparison look for
    // readable parts of the stream.
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_TRUE(received.contains(invoiceNumber(sale.value("id").toString()).toLatin1()));
    EXPECT_TRUE(received.contains("Ga kenkey x 6 (cafe style) x 1"));
    // The total reaches the printer with GHS in place of the currency sign.
    EXPECT_TRUE(received.contains("GHS 120.00"));
    EXPECT_TRUE(received.endsWith(QByteArray("\x1dVA0", 4)));
    // Neither the print dialog nor any toast was used.
    EXPECT_TRUE(world->dialogPrints.isEmpty());
    EXPECT_TRUE(world->toastTexts().isEmpty()) << world->toastTexts().join("; ").toStdString();
}

TEST_F(ReceiptToCups, TheSettingsScreenListsTheQueueAndPrintsTheTestReceipt)
{
    PrinterSettingsModel screen(&world->receipts());
    ASSERT_TRUE(test::waitUntil([&] { return !screen.listingPrinters(); }, 30000));
    const qsizetype index = screen.printerChoices().indexOf(m_queue);
    // The queue must be in the choices and not the first entry.
    ASSERT_GT(index, 0) << screen.printerChoices().join(", ").toStdString();
    screen.pickPrinter(int(index));
    EXPECT_EQ(
        world->toastTexts(), QStringList { "success: " + m_queue + " picked. Print the test receipt to check it." });

    // The test receipt follows the 80 mm set in SetUp.
    ReceiptViewModel test(&world->receipts());
    test.setSource("test");
    ASSERT_EQ(test.previewWidth(), 80);
    test.printCable();
    const QByteArray received = waitForThePrinter();
    // The printer gets exactly the encoding of the blocks the preview shows.
    EXPECT_TRUE(received == encodeEscPos(test.previewBlockList()));
    EXPECT_TRUE(received.contains("INV-TEST00"));
    EXPECT_TRUE(received.contains("Test print x 1"));
}

TEST_F(ReceiptToCups, APrinterThatNoLongerExistsEndsInThePrintDialog)
{
    // A queue name that does not exist in CUPS.
    world->settings().setWindowsPrinter(m_queue + "-gone");
    ReceiptViewModel test(&world->receipts());
    test.setSource("test");
    test.printCable();
    // Failed direct printing sends the job to the print dialog once, with no note and no toast,
    // and nothing reaches the loopback printer.
    ASSERT_TRUE(test::waitUntil([&] { return !test.printing(); }, 30000));
    ASSERT_EQ(world->dialogPrints.size(), 1);
    EXPECT_EQ(world->dialogPrints.first().invoiceNumber, "INV-TEST00");
    EXPECT_EQ(test.note(), "");
    EXPECT_TRUE(world->toastTexts().isEmpty()) << world->toastTexts().join("; ").toStdString();
    EXPECT_FALSE(m_printer.finished());
}

} // namespace
