// The screens themselves, offscreen: the printer settings screen and the till with a
// completed sale's receipt load without a QML warning and show what their models say.
// VQ_RECEIPT_SCREENSHOTS=<folder> saves a picture of each.

#include "ReceiptWorld.h"

#include "DevicePicks.h"
#include "LocalDatabase.h"
#include "PaperPreview.h"
#include "Product.h"
#include "ReceiptViewModel.h"
#include "TempDir.h"
#include "TillModel.h"

#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

// Links the app's static QML modules in, so this test binary can load the qrc:/ screens.
Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_LabelsPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_SellingPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_ReceiptsPlugin)

using namespace vq;
using namespace vq::receipts;

namespace {

// Loads one QML screen in a QQuickView and collects every engine warning so a test can fail on
// them at its end.
class ScreenView {
public:
    explicit ScreenView(const QString& url, QSize size)
    {
        // Lets the screens' module imports resolve from resources.
        m_view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // Connected before setSource so warnings from the first load are kept.
        QObject::connect(m_view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError>& w) { warnings += w; });
        m_view.setResizeMode(QQuickView::SizeRootObjectToView);
        m_view.resize(size);
        m_view.setSource(QUrl(url));
        m_view.show();
    }
    // True only when the QML loaded without error and the window has been exposed.
    bool ready() { return m_view.status() == QQuickView::Ready && QTest::qWaitForWindowExposed(&m_view); }
    QQuickItem* root() { return m_view.rootObject(); }
    void save(const QString& name)
    {
        // Lets pending layout and bindings settle before the grab.
        QCoreApplication::processEvents();
        // Nothing is written unless VQ_RECEIPT_SCREENSHOTS names a folder.
        if (const QByteArray dir = qgetenv("VQ_RECEIPT_SCREENSHOTS"); !dir.isEmpty())
            m_view.grabWindow().save(QString::fromLocal8Bit(dir) + '/' + name);
    }
    void expectNoWarnings()
    {
        // Each warning becomes its own non-fatal failure, so the rest of the test still runs.
        for (const QQmlError& warning : std::as_const(warnings))
            ADD_FAILURE() << warning.toString().toStdString();
    }
    QList<QQmlError> warnings;

private:
    QQuickView m_view;
};

// Collects every descendant object of type T under root by QObject parentage, searched
// recursively.
template <typename T> QList<T*> itemsOf(QQuickItem* root)
{
    QList<T*> found;
    for (T* item : root->findChildren<T*>())
        found << item;
    return found;
}

TEST(ReceiptScreens, PrinterSettingsShowsTheTestReceiptOnRealSizePaper)
{
    test::ScriptedHost host;
    // A scripted host that reports one printer.
    host.printers = { "TM-T20 Receipt" };
    test::ReceiptWorld world({ .host = &host });
    world.app().exposeToQml();
    world.receipts().exposeToQml();
    world.settings().setMethod(PrintMethod::Direct);
    world.settings().setWindowsPrinter("TM-T20 Receipt");

    ScreenView view("qrc:/Vendorquill/Receipts/PrinterSettingsScreen.qml", { 1100, 1500 });
    ASSERT_TRUE(view.ready()) << (view.warnings.isEmpty() ? "" : view.warnings.first().toString().toStdString());
    // The screen asks the host for printers when it opens.
    ASSERT_TRUE(test::waitUntil([&] { return host.commandsCalled().contains("list_printers"); }));
    // One pick dialog for the whole screen: the test receipt leaves it to the screen.
    EXPECT_EQ(world.receipts().picks().presenters(), 1);

    const QList<PaperPreview*> papers = itemsOf<PaperPreview>(view.root());
    // Exactly one paper preview on the screen.
    ASSERT_EQ(papers.size(), 1);
    PaperPreview* paper = papers.first();
    ASSERT_TRUE(test::waitUntil([&] { return paper->isVisible() && paper->height() > 0; }));
    // 80 mm at 96 pixels to the inch.
    EXPECT_NEAR(paper->width(), 80 * 96 / 25.4, 0.01);
    EXPECT_EQ(paper->accessibleLabel(), "Receipt on 80mm paper");
    view.save("printer-settings-direct.png");

    world.settings().setPaperWidth(58);
    // 58 mm gives 58 × 96 / 25.4, about 219.21 pixels; the preview follows the setting without
    // reloading the screen.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(paper->width() - 58 * 96 / 25.4) < 0.01; }));
    EXPECT_EQ(paper->accessibleLabel(), "Receipt on 58mm paper");

    // Through the dialog: the card replaces the paper.
    world.settings().setMethod(PrintMethod::Computer);
    // With the computer method the paper preview hides.
    ASSERT_TRUE(test::waitUntil([&] { return !paper->isVisible(); }));
    world.settings().setBluetoothEnabled(true);
    // Bluetooth on brings the paper back even with the computer method.
    ASSERT_TRUE(test::waitUntil([&] { return paper->isVisible(); }));
    view.save("printer-settings-bluetooth.png");
    world.settings().setBluetoothEnabled(false);
    view.save("printer-settings-computer.png");
    view.expectNoWarnings();
}

// The same product record as in the CUPS test: a product with stock 40 as JSON.
QJsonObject productRecord(const QString& id, const QString& name, const char* price)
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

TEST(ReceiptScreens, TheTillShowsTheReceiptOfTheSaleItCompleted)
{
    test::ScriptedTransport transport;
    // A scripted cable transport records what is sent, and the business gets a TIN.
    test::ReceiptWorld world({ .cableTransports = QList<PrintTransport*> { &transport },
        .businessExtras = { { "taxIdentity", QJsonObject { { "tin", "C0012345678" } } } } });
    world.db().transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Products, productRecord("milo", "Milo 400g", "45.00"));
        tx.put(Table::Products, productRecord("bread", "Sugar Bread", "15.00"));
    });
    till::TillModel::Services services;
    services.database = world.app().database();
    services.auth = &world.app().auth();
    services.toasts = &world.app().toasts();
    till::TillModel till(std::move(services), nullptr);
    till.reload();
    // The checkout screen reaches the till through this static instance, so it is set before
    // loading and cleared at the end.
    till::TillModel::setInstance(&till);
    world.receipts().setCheckout(&till.store());
    world.app().exposeToQml();
    world.receipts().exposeToQml();
    world.settings().setMethod(PrintMethod::Direct);

    ScreenView view("qrc:/Vendorquill/Selling/CheckoutScreen.qml", { 1100, 760 });
    ASSERT_TRUE(view.ready()) << (view.warnings.isEmpty() ? "" : view.warnings.first().toString().toStdString());
    till.addProduct("milo");
    till.addProduct("milo");
    till.addProduct("bread");
    till.completeSale();
    // Completing a sale ends later, so the receipt's showing is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return till.receiptShowing(); }));

    QList<ReceiptViewModel*> receipts;
    // The screen creates its own receipt view model, so it is found among the root's children.
    for (ReceiptViewModel* model : view.root()->findChildren<ReceiptViewModel*>())
        receipts << model;
    ASSERT_EQ(receipts.size(), 1);
    ReceiptViewModel* receipt = receipts.first();
    ASSERT_TRUE(test::waitUntil([&] { return receipt->hasReceipt(); }));
    // Two at 45.00 and one at 15.00 make 105.00.
    EXPECT_EQ(receipt->totalText(), "\u20b5105.00");
    view.save("till-receipt.png");

    // "Print receipt" on the screen sends the receipt to the cable printer.
    QMetaObject::invokeMethod(receipt, "printCable");
    // Waits until something was sent and printing has ended.
    ASSERT_TRUE(test::waitUntil([&] { return !transport.sent.isEmpty() && !receipt->printing(); }));
    EXPECT_TRUE(transport.sent.first().contains(receipt->invoiceNumber().toLatin1()));

    // "New sale" takes the receipt away.
    till.newSale();
    EXPECT_FALSE(receipt->hasReceipt());
    view.expectNoWarnings();
    // Cleared so nothing refers to the till after it is destroyed.
    till::TillModel::setInstance(nullptr);
}

TEST(ReceiptScreens, ComingBackToTheTillShowsTheReceiptStillOpen)
{
    test::ReceiptWorld world;
    // The default world, with one product.
    world.db().transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::Products, productRecord("milo", "Milo 400g", "45.00")); });
    till::TillModel::Services services;
    services.database = world.app().database();
    services.auth = &world.app().auth();
    services.toasts = &world.app().toasts();
    till::TillModel till(std::move(services), nullptr);
    till.reload();
    till::TillModel::setInstance(&till);
    world.receipts().setCheckout(&till.store());
    world.app().exposeToQml();
    world.receipts().exposeToQml();

    {
        // The first screen lives in its own scope and is destroyed before the second is made,
        // while the till keeps the completed sale.
        ScreenView view("qrc:/Vendorquill/Selling/CheckoutScreen.qml", { 1100, 760 });
        ASSERT_TRUE(view.ready());
        till.addProduct("milo");
        till.completeSale();
        ASSERT_TRUE(test::waitUntil([&] { return till.receiptShowing(); }));
        view.expectNoWarnings();
    } // the person goes to Sales history: the till's screen is gone

    // ... and back to Checkout: a new screen, made while the receipt is still open.
    ScreenView back("qrc:/Vendorquill/Selling/CheckoutScreen.qml", { 1100, 760 });
    ASSERT_TRUE(back.ready());
    QList<ReceiptViewModel*> receipts;
    for (ReceiptViewModel* model : back.root()->findChildren<ReceiptViewModel*>())
        receipts << model;
    ASSERT_EQ(receipts.size(), 1) << "the receipt view is loaded, not an empty area";
    ASSERT_TRUE(test::waitUntil([&] { return receipts.first()->hasReceipt(); }));
    // One item at 45.00 gives the total.
    EXPECT_EQ(receipts.first()->totalText(), "\u20b545.00");
    back.save("till-receipt-after-coming-back.png");
    back.expectNoWarnings();
    // Cleared so nothing refers to the till after it is destroyed.
    till::TillModel::setInstance(nullptr);
}

} // namespace
