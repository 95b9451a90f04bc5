// The receipt view's screen model: every value of the card, where its receipt comes
// from (the till's last sale, a stored sale, the test receipt), which way "Print
// receipt" goes with its notes and messages, WhatsApp, and the paper preview.

#include "ReceiptWorld.h"

#include "Cart.h"
#include "CheckoutStore.h"
#include "EscPos.h"
#include "Links.h"
#include "PaperPreviewLayout.h"
#include "Product.h"
#include "ReceiptLayout.h"
#include "ReceiptLogo.h"
#include "ReceiptViewModel.h"
#include "TempDir.h"
#include "TillModel.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace vq;
using namespace vq::receipts;

namespace {

// The card as a person reads it, one shown row a line; rows with an amount read
// "label | amount". Buttons follow in brackets, then the note.
QString cardText(const ReceiptViewModel& m)
{
    // Builds the text one entry per line; header values go through add, which drops empty strings,
    // while totals, the payment line, the date and the button row are always written.
    QStringList out;
    const auto add = [&](const QString& text) {
        if (!text.isEmpty())
            out << text;
    };
    // Row models are walked in their own order and every row is written, even one with an empty
    // amount.
    const auto rows = [&](const ReceiptRowsModel* model) {
        for (const auto& row : model->rows())
            out << row.label + " | " + row.amount;
    };
    add(m.businessName());
    add(m.businessAddress());
    add(m.businessPhone());
    add(m.invoiceNumber());
    add(m.heading());
    add(m.tinLine());
    add(m.vatLine());
    add(m.customerLine());
    // Both rule lines are always written, so even an empty card keeps its shape; a sale that
    // cannot be found reads "---", "---", "Subtotal | ", "Total | " and then three empty lines for
    // the payment line, the date and the buttons.
    out << "---";
    rows(m.lineRows());
    out << "---";
    out << "Subtotal | " + m.subtotalText();
    // An empty discount text means no row; the expected cards show that a discount of 0.00 gives
    // empty text.
    if (!m.discountText().isEmpty())
        out << "Discount | " + m.discountText();
    // The taxable amount, each tax row, exempt items and total tax appear only as one block, and
    // only when the model says taxes are shown.
    if (m.taxShown()) {
        out << "Taxable amount | " + m.taxableText();
        rows(m.taxRowRows());
        if (!m.exemptText().isEmpty())
            out << "Exempt items | " + m.exemptText();
        out << "Total tax | " + m.totalTaxText();
    }
    out << "Total | " + m.totalText();
    // A shown balance takes the place of the payment line, so a credit sale never reads "Paid via
    // ...".
    if (m.balanceShown())
        out << "Balance owing | " + m.balanceText() << "On credit";
    else
        out << m.paymentLine();
    out << m.dateTimeLabel();
    // Buttons share one line in the order cable, Bluetooth, WhatsApp, then the secondary action;
    // the line is written even when no button is shown.
    QStringList buttons;
    if (m.cableButtonShown())
        buttons << "[" + m.cableButtonLabel() + "]";
    if (m.bluetoothButtonShown())
        buttons << "[" + m.bluetoothButtonLabel() + "]";
    if (m.whatsAppShown())
        buttons << "[" + m.whatsAppLabel() + "]";
    if (!m.secondaryLabel().isEmpty())
        buttons << "[" + m.secondaryLabel() + "]";
    out << buttons.join(' ');
    add(m.note());
    return out.join('\n');
}

// Adds a tax base of 81.97 and two components whose amounts, 12.30 + 0.73, equal the 13.03 tax
// total; the card prints the 2.50 rate as "2.5%".
QJsonObject taxed(QJsonObject sale)
{
    sale.insert("taxBase", "81.97");
    sale.insert("taxTotal", "13.03");
    sale.insert("taxes",
        QJsonArray { QJsonObject { { "componentId", "vat" }, { "name", "VAT" }, { "rate", "15" }, { "basis", "levied" },
                         { "amount", "12.30" } },
            QJsonObject { { "componentId", "nhil" }, { "name", "NHIL" }, { "rate", "2.50" }, { "basis", "base" },
                { "amount", "0.73" } } });
    return sale;
}

// Every sale gets business b1, a completed status and one fixed creation time, so each expected
// card shows the same date line; amounts are kept as decimal strings, as the store keeps them.
QJsonObject saleRecord(
    const QString& id, const char* subtotal, const char* discount, const char* total, const char* method = "cash")
{
    // The invoice number comes from the last six characters of the id, in upper case: an id ending
    // "9c3f2a" reads INV-9C3F2A and one ending "0d0e0f" reads INV-0D0E0F.
    return { { "id", id }, { "businessId", "b1" }, { "subtotal", subtotal }, { "discount", discount },
        { "total", total }, { "paymentMethod", method }, { "createdAt", "2026-03-05T14:07:00.000Z" },
        { "cashierId", "u-owner" }, { "status", "completed" } };
}

// The product id is "p-" plus the item id, which is how the stored-sale test finds a renamed
// product and names a missing one.
QJsonObject itemRecord(const QString& id, const QString& saleId, const char* name, const char* quantity,
    const char* lineTotal, bool bulk = false)
{
    QJsonObject item { { "id", id }, { "saleId", saleId }, { "businessId", "b1" }, { "productId", "p-" + id },
        { "productName", name }, { "quantity", quantity }, { "lineTotal", lineTotal } };
    // The bulk flag is written only when set, so items without it have no such key at all.
    if (bulk)
        item.insert("bulkPrice", true);
    return item;
}

// The TIN and VAT lines appear only on a sale that has tax components; the second card case passes
// this identity and shows neither.
const QJsonObject kTaxIdentity { { "tin", "C0012345678" }, { "vatRegistrationNumber", "V0099887766" } };

// ---------------------------------------------------------------------------------------

TEST(ReceiptCard, ShowsEveryDerivedValueOfTheSale)
{
    // One entry per card: business settings merged into the test world, the sale record, its
    // lines, an optional customer record and the full expected card text.
    struct Case {
        const char* name;
        QJsonObject businessExtras;
        QJsonObject sale;
        QList<ReceiptLine> lines;
        std::optional<QJsonObject> customer;
        QString expected;
    };
    const QString saleId = "0b7e6c1a-52d4-4b1e-9c3f2a";
    // Each line is id, name, quantity, line total and the wholesale flag; the flag shows as
    // "(wholesale)" only when the business turns on receiptWholesaleTag.
    const QList<ReceiptLine> twoLines { { "sugar", "Sugar 1kg", "2", "24.00", false },
        { "milo", "Milo 400g", "3", "71.00", true } };
    // Subtotal 95.50 less the 0.50 discount gives the 95.00 total; the customer name goes straight
    // on the sale record.
    QJsonObject discounted = taxed(saleRecord(saleId, "95.50", "0.50", "95.00"));
    discounted.insert("customerName", "Kwame Boateng");
    // A credit sale with a customer id; its customer record is passed on its own, and its 0.00
    // balance must still show.
    QJsonObject onCredit = saleRecord(saleId, "95.00", "0.00", "95.00", "credit");
    onCredit.insert("customerId", "c1");

    const Case cases[] = {
        { "tax, discount, wholesale tag, customer name",
            { { "receiptWholesaleTag", true }, { "taxIdentity", kTaxIdentity } }, discounted, twoLines, std::nullopt,
            "Adom Provisions\n12 Market Road, Kumasi\n0244 000 111\nINV-9C3F2A\nTIN C0012345678\n"
            "VAT reg. V0099887766\nCustomer: Kwame Boateng\n---\n"
            "Sugar 1kg \u00d7 2 | \u20b524.00\nMilo 400g (wholesale) \u00d7 3 | \u20b571.00\n---\n"
            "Subtotal | \u20b595.50\nDiscount | \u2212\u20b50.50\nTaxable amount | \u20b581.97\n"
            "VAT 15% | \u20b512.30\nNHIL 2.5% | \u20b50.73\nTotal tax | \u20b513.03\nTotal | \u20b595.00\n"
            "Paid via Cash\n5 Mar 2026, 14:07\n[Print receipt] [Send on WhatsApp] [New sale]" },
        { "no tax components: no tax block, no TIN; a discount of 0.00 has no row", { { "taxIdentity", kTaxIdentity } },
            saleRecord(saleId, "95.00", "0.00", "95.00"), twoLines, std::nullopt,
            "Adom Provisions\n12 Market Road, Kumasi\n0244 000 111\nINV-9C3F2A\n---\n"
            "Sugar 1kg \u00d7 2 | \u20b524.00\nMilo 400g \u00d7 3 | \u20b571.00\n---\n"
            "Subtotal | \u20b595.00\nTotal | \u20b595.00\nPaid via Cash\n5 Mar 2026, 14:07\n"
            "[Print receipt] [Send on WhatsApp] [New sale]" },
        { "a balance of 0.00 still shows, with On credit instead of the payment line", {}, onCredit, twoLines.mid(0, 1),
            QJsonObject { { "id", "c1" }, { "balance", "0.00" }, { "phone", "024 123 4567" } },
            "Adom Provisions\n12 Market Road, Kumasi\n0244 000 111\nINV-9C3F2A\n---\n"
            "Sugar 1kg \u00d7 2 | \u20b524.00\n---\nSubtotal | \u20b595.00\nTotal | \u20b595.00\n"
            "Balance owing | \u20b50.00\nOn credit\n5 Mar 2026, 14:07\n"
            "[Print receipt] [Send on WhatsApp] [New sale]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per case keeps the business extras of one case from reaching the next.
        test::ReceiptWorld world({ .businessExtras = c.businessExtras });
        ReceiptViewModel model(&world.receipts());
        // The customer record is passed by pointer, or nullptr when the case has none.
        model.setInput(checkoutReceiptInput(
            c.sale, c.lines, world.receipts().businessJson(), c.customer ? &*c.customer : nullptr));
        EXPECT_EQ(cardText(model), c.expected);
    }
}

// Sales history, shift and worker screens read the stored sale and its items.
TEST(ReceiptCard, StoredSalesAreReadFromTheDevice)
{
    // One world holds all the stored sales; each case then reads one of them by id, so the cases
    // share the data but not the model.
    test::ReceiptWorld world;
    const QString original = "11111111-2222-4333-8444-aaaaaabbbbbb";
    const QString creditNote = "22222222-3333-4444-8555-cccccc0d0e0f";
    const QString plain = "33333333-4444-4555-8666-dddddd0a0b0c";
    // A return is stored with negative amounts and points at the sale it reverses; its card shows
    // positive amounts, a credit note heading naming INV-BBBBBB, and a balance line in place of
    // the payment method.
    QJsonObject ret = saleRecord(creditNote, "-24.00", "0.00", "-24.00", "credit");
    ret.insert("returnOfId", original);
    // The reversed sale is voided and paid by mobile money; its card has no WhatsApp button.
    QJsonObject voided = saleRecord(original, "24.00", "0.00", "24.00", "momo");
    voided.insert("status", "voided");
    world.db().transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Sales, ret);
        tx.put(Table::SaleItems, itemRecord("i1", creditNote, "Sugar 1kg", "-2", "-24.00"));
        tx.put(Table::Sales, voided);
        // The bulk flag is set here, but with no wholesale tag in this business the card shows no
        // "(wholesale)".
        tx.put(Table::SaleItems, itemRecord("i2", original, "Sugar 1kg", "2", "24.00", true));
        // A sale as the till stores it: items without names, one product renamed since, one gone.
        tx.put(Table::Sales, saleRecord(plain, "30.00", "0.00", "30.00", "cash"));
        // With the stored name removed, the card takes the name from the Products table, which
        // holds product p-i3.
        QJsonObject renamed = itemRecord("i3", plain, "", "1", "18.00");
        renamed.remove("productName");
        tx.put(Table::SaleItems, renamed);
        // No product p-i4 exists, so the card falls back to showing the product id itself.
        QJsonObject gone = itemRecord("i4", plain, "", "1", "12.00");
        gone.remove("productName");
        tx.put(Table::SaleItems, gone);
        tx.put(Table::Products,
            QJsonObject { { "id", "p-i3" }, { "businessId", "b1" }, { "name", "Milo 400g tin" },
                { "createdAt", "2026-01-01T00:00:00.000Z" }, { "updatedAt", "2026-01-01T00:00:00.000Z" } });
    });

    struct Case {
        const char* source;
        QString saleId;
        QString expected;
    };
    // The source decides the secondary button: "history" and "shift" give their own back labels,
    // and the unknown sale from "worker" gives an empty card with no buttons at all.
    const Case cases[] = {
        { "history", creditNote,
            "Adom Provisions\n12 Market Road, Kumasi\n0244 000 111\nINV-0D0E0F\nCREDIT NOTE for INV-BBBBBB\n---\n"
            "Sugar 1kg \u00d7 2 | \u20b524.00\n---\nSubtotal | \u20b524.00\nTotal | \u20b524.00\n"
            "Taken off the customer's balance\n5 Mar 2026, 14:07\n"
            "[Print receipt] [Send on WhatsApp] [Back to history]" },
        { "history", original,
            "Adom Provisions\n12 Market Road, Kumasi\n0244 000 111\nINV-BBBBBB\n---\n"
            "Sugar 1kg \u00d7 2 | \u20b524.00\n---\nSubtotal | \u20b524.00\nTotal | \u20b524.00\n"
            "Paid via MoMo\n5 Mar 2026, 14:07\n[Print receipt] [Back to history]" },
        { "shift", original,
            "Adom Provisions\n12 Market Road, Kumasi\n0244 000 111\nINV-BBBBBB\n---\n"
            "Sugar 1kg \u00d7 2 | \u20b524.00\n---\nSubtotal | \u20b524.00\nTotal | \u20b524.00\n"
            "Paid via MoMo\n5 Mar 2026, 14:07\n[Print receipt] [Back to the shift]" },
        { "history", plain,
            "Adom Provisions\n12 Market Road, Kumasi\n0244 000 111\nINV-0A0B0C\n---\n"
            "Milo 400g tin \u00d7 1 | \u20b518.00\np-i4 \u00d7 1 | \u20b512.00\n---\nSubtotal | \u20b530.00\n"
            "Total | \u20b530.00\nPaid via Cash\n5 Mar 2026, 14:07\n[Print receipt] [Send on WhatsApp] [Back to history]" },
        { "worker", "no-such-sale", "---\n---\nSubtotal | \nTotal | \n\n\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.saleId.toStdString());
        // A new model per case, so nothing from an earlier sale carries over.
        ReceiptViewModel model(&world.receipts());
        model.setSaleId(c.saleId);
        model.setSource(QString::fromLatin1(c.source));
        EXPECT_EQ(cardText(model), c.expected);
    }
}

// ---------------------------------------------------------------------------------------
// The till's last sale

QJsonObject productRecord(const QString& id, const QString& name, const char* price, const char* stock,
    QList<std::pair<const char*, const char*>> tiers = {})
{
    // Goes through the catalogue's Product type, so the record has the same JSON shape the
    // catalogue writes; sku and barcode are derived from the id.
    catalogue::Product p;
    p.id = id;
    p.businessId = "b1";
    p.name = name;
    p.sku = "SKU-" + id.toUpper();
    p.barcode = "BC-" + id;
    p.sellingPrice = Decimal::fromString(std::string_view(price));
    p.quantityInStock = Decimal::fromString(std::string_view(stock));
    // Each tier is a minimum quantity and the unit price from that quantity on.
    for (const auto& [min, at] : tiers)
        p.priceTiers.append({ Decimal::fromString(std::string_view(min)), Decimal::fromString(std::string_view(at)) });
    p.createdAt = "2026-01-01T00:00:00.000Z";
    p.updatedAt = p.createdAt;
    return p.toJson();
}

// Seeds two products, builds a till on the world's database, auth and toasts, and hands the till's
// checkout store to the receipts so that the "checkout" source follows the till.
struct TillWorld {
    explicit TillWorld(test::WorldOptions options = {})
        : world(std::move(options))
    {
        world.db().transaction([&](LocalDatabase::Tx& tx) {
            // Milo costs 45.00 each, or 40.00 each from three; the checkout test relies on this
            // tier.
            tx.put(Table::Products, productRecord("milo", "Milo 400g", "45.00", "20", { { "3", "40.00" } }));
            tx.put(Table::Products, productRecord("sugar", "Sugar 1kg", "12.00", "50"));
        });
        till::TillModel::Services services;
        services.database = world.app().database();
        services.auth = &world.app().auth();
        services.toasts = &world.app().toasts();
        till = std::make_unique<till::TillModel>(std::move(services), nullptr);
        // The till reads the products only after they are stored.
        till->reload();
        world.receipts().setCheckout(&till->store());
    }
    // The world is declared before the till, so the till, which holds pointers into the world's
    // app, is destroyed first.
    test::ReceiptWorld world;
    std::unique_ptr<till::TillModel> till;
};

TEST(CheckoutReceipt, FollowsTheTillFromSaleToNewSale)
{
    TillWorld shop;
    ReceiptViewModel model(&shop.world.receipts());
    model.setSource("checkout");
    // Before any sale completes, the checkout source has no receipt.
    EXPECT_FALSE(model.hasReceipt());

    // Three tins reach the bulk price; the sale goes on credit to a customer added here.
    for (int i = 0; i < 3; ++i)
        shop.till->addProduct("milo");
    shop.till->addProduct("sugar");
    shop.till->setPaymentMethod("credit");
    shop.till->addCustomer("Kwame Boateng", "024 123 4567");
    shop.till->completeSale();
    // Completing the sale finishes asynchronously, so the test waits for the till's receipt; on
    // timeout it prints the toasts to show why.
    ASSERT_TRUE(test::waitUntil([&] { return shop.till->receiptShowing(); }))
        << shop.world.toastTexts().join("; ").toStdString();
    ASSERT_TRUE(model.hasReceipt());

    const QJsonObject sale = shop.till->store().state().lastCompletedSale->sale;
    // The invoice number must come from the id of the sale the store actually kept.
    EXPECT_EQ(model.invoiceNumber(), invoiceNumber(sale.value("id").toString()));
    QList<ReceiptRowsModel::Row> lines { { "Milo 400g \u00d7 3", "\u20b5120.00" },
        { "Sugar 1kg \u00d7 1", "\u20b512.00" } };
    EXPECT_EQ(model.lineRows()->rows(), lines);
    // The customer's balance after this sale, read from the device.
    EXPECT_TRUE(model.balanceShown());
    // The customer starts with no balance, so after this credit sale it is the full 132.00.
    EXPECT_EQ(model.balanceText(), "\u20b5132.00");
    EXPECT_EQ(model.secondaryLabel(), "New sale");
    EXPECT_TRUE(model.whatsAppShown());
    // The phone number entered at the till becomes digits with its leading 0 replaced by 233.
    EXPECT_TRUE(model.whatsAppUrl().startsWith("https://wa.me/233241234567?text="))
        << model.whatsAppUrl().toStdString();
    ASSERT_TRUE(model.input());
    // The wholesale flag is set by the tier price, only on the line that reached it.
    EXPECT_TRUE(model.input()->lines.at(0).wholesale);
    EXPECT_FALSE(model.input()->lines.at(1).wholesale);

    // Starting a new sale clears the checkout receipt, and every text with it.
    shop.till->newSale();
    EXPECT_FALSE(model.hasReceipt());
    EXPECT_EQ(model.invoiceNumber(), "");
}

// ---------------------------------------------------------------------------------------
// "Print receipt"

ReceiptInput plainSale()
{
    // A business in local mode and one sugar line of 24.00, with no taxes, customer or discount.
    QJsonObject business { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "local" } };
    return checkoutReceiptInput(saleRecord("0b7e6c1a-52d4-4b1e-9c3f2a", "24.00", "0.00", "24.00"),
        { { "sugar", "Sugar 1kg", "2", "24.00", false } }, business);
}

// The exact notes and message the print tests expect.
const QString kNotAPrinterNote = "The USB device you picked is not a receipt printer, so the print dialog opened "
                                 "instead. Next time, pick your receipt printer from the list.";
const QString kHeldNote = "Your receipt printer is installed on this computer, so receipts will print through it "
                          "from now on. The owner can make them print without the print dialog in Settings, "
                          "Receipt printer.";
const QString kCouldNotPrint
    = "Could not print this receipt. Check the printer is switched on and has paper, then try again.";

TEST(PrintReceipt, GoesTheWayTheSettingsAndThePrinterDecide)
{
    // For each settings method and printer answer: whether bytes reached the transport, whether
    // the print dialog was used, the note, the toast, and the method saved afterwards.
    struct Case {
        const char* name;
        PrintMethod method;
        std::optional<PrintResult> printerAnswer; // none: no transport at all on this device
        bool bytesSent;
        bool dialog;
        QString note;
        QString toast;
        PrintMethod methodAfter;
    };
    // The cases show that an unavailable answer, after bytes were offered, falls back to the
    // dialog, that only a driver-held printer changes the saved method, and that a failure shows a
    // toast and never opens the dialog.
    const Case cases[] = {
        { "computer method: the print dialog", PrintMethod::Computer, PrintResult::printed(), false, true, "", "",
            PrintMethod::Computer },
        { "direct: the printer takes it", PrintMethod::Direct, PrintResult::printed(), true, false, "", "",
            PrintMethod::Direct },
        { "direct, no cable transport here: the dialog", PrintMethod::Direct, std::nullopt, false, true, "", "",
            PrintMethod::Direct },
        { "printer gone (unavailable no-printer): the dialog, no note", PrintMethod::Direct,
            PrintResult::unavailable(UnavailableReason::NoPrinter), true, true, "", "", PrintMethod::Direct },
        { "not a printer: the dialog with a note", PrintMethod::Direct,
            PrintResult::unavailable(UnavailableReason::NotAPrinter), true, true, kNotAPrinterNote, "",
            PrintMethod::Direct },
        { "held by its driver: the dialog, and from now on the computer method", PrintMethod::Direct,
            PrintResult::unavailable(UnavailableReason::HeldByDriver), true, true, kHeldNote, "",
            PrintMethod::Computer },
        { "the printer's own failure: its message", PrintMethod::Direct,
            PrintResult::failed("The printer did not take the whole receipt"), true, false, "",
            "error: The printer did not take the whole receipt", PrintMethod::Direct },
        { "a failure without a message", PrintMethod::Direct, PrintResult::failed(""), true, false, "",
            "error: " + kCouldNotPrint, PrintMethod::Direct },
        { "nobody handled it: unavailable, so the dialog", PrintMethod::Direct, PrintResult::notHandled(), true, true,
            "", "", PrintMethod::Direct },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transport is always built, but it is handed to the world only when the case has a
        // printer answer; otherwise the device has no cable transport.
        test::ScriptedTransport transport(c.printerAnswer.value_or(PrintResult::printed()));
        test::ReceiptWorld world(
            { .cableTransports = c.printerAnswer ? QList<PrintTransport*> { &transport } : QList<PrintTransport*> {} });
        world.settings().setMethod(c.method);
        world.settings().setPaperWidth(58);
        ReceiptViewModel model(&world.receipts());
        model.setInput(plainSale());
        ASSERT_TRUE(model.cableButtonShown());
        EXPECT_EQ(model.cableButtonLabel(), "Print receipt");

        model.printCable();
        // When bytes will be sent, printing is already under way as printCable returns.
        EXPECT_TRUE(model.printing() || !c.bytesSent);
        // Printing finishes asynchronously, so the rest is checked only once it has stopped.
        ASSERT_TRUE(test::waitUntil([&] { return !model.printing(); }));

        EXPECT_EQ(!transport.sent.isEmpty(), c.bytesSent);
        if (c.bytesSent) {
            ASSERT_EQ(transport.sent.size(), 1);
            // Laid out for the cable paper (58 mm: 32 columns) and cut at the end.
            const QByteArray expected
                = encodeEscPos(layoutReceipt(buildReceiptDocument(plainSale(), 58, ReceiptEnding::Cut)));
            EXPECT_EQ(transport.sent.first(), expected);
            // Ends with the ESC/POS cut command, GS V.
            EXPECT_TRUE(transport.sent.first().endsWith(QByteArray("\x1dVA0", 4)));
            // On paper the multiplication sign becomes "x" and the cedi sign "GHS"; 13 characters,
            // ten spaces and 9 characters fill exactly 32 columns.
            EXPECT_TRUE(transport.sent.first().contains("Sugar 1kg x 2          GHS 24.00\n"));
        }
        ASSERT_EQ(world.dialogPrints.size(), c.dialog ? 1 : 0);
        if (c.dialog) {
            // The dialog gets the same receipt, identified by its invoice number.
            EXPECT_EQ(world.dialogPrints.first().invoiceNumber, "INV-9C3F2A");
        }
        EXPECT_EQ(model.note(), c.note);
        EXPECT_EQ(world.toastTexts(), c.toast.isEmpty() ? QStringList() : QStringList { c.toast });
        EXPECT_EQ(world.settings().method(), c.methodAfter);
    }
}

TEST(PrintReceipt, TheNoteClearsOnTheNextPrintAndWithTheNextSale)
{
    // The transport answers "not a printer", so the first print leaves a note.
    test::ScriptedTransport transport(PrintResult::unavailable(UnavailableReason::NotAPrinter));
    test::ReceiptWorld world({ .cableTransports = QList<PrintTransport*> { &transport } });
    world.settings().setMethod(PrintMethod::Direct);
    ReceiptViewModel model(&world.receipts());
    model.setInput(plainSale());
    model.printCable();
    ASSERT_TRUE(test::waitUntil([&] { return !model.printing(); }));
    EXPECT_EQ(model.note(), kNotAPrinterNote);

    // The next print clears the note as soon as it starts, before printing finishes.
    transport.answer = PrintResult::printed();
    model.printCable();
    EXPECT_EQ(model.note(), "");
    ASSERT_TRUE(test::waitUntil([&] { return !model.printing(); }));

    transport.answer = PrintResult::unavailable(UnavailableReason::NotAPrinter);
    model.printCable();
    ASSERT_TRUE(test::waitUntil([&] { return !model.printing(); }));
    // A new sale id is enough for setInput to drop the note left by the last print.
    ReceiptInput next = plainSale();
    next.saleId = "another-sale-000001";
    model.setInput(next);
    EXPECT_EQ(model.note(), "");
}

TEST(PrintReceipt, ABluetoothPrintWithNoPrinterPickedExplainsWhatToDo)
{
    // The transport keeps its default answer; the test checks that it is never sent anything.
    test::ScriptedTransport transport;
    test::ReceiptWorld world({ .cableTransports = QList<PrintTransport*> { &transport } });
    world.settings().setBluetoothEnabled(true);
    world.settings().setBluetoothPaperWidth(58);
    ReceiptViewModel model(&world.receipts());
    model.setInput(plainSale());
    ASSERT_TRUE(world.receipts().bluetoothReachable()); // serial ports count on a desktop
    EXPECT_TRUE(model.cableButtonShown());
    EXPECT_TRUE(model.bluetoothButtonShown());
    EXPECT_EQ(model.bluetoothButtonLabel(), "Print by Bluetooth");

    // No pick dialog is on screen, so the pick answers "nothing picked".
    model.printBluetooth();
    ASSERT_TRUE(test::waitUntil([&] { return !model.printing(); }));
    EXPECT_EQ(model.note(), bluetoothMessage(UnavailableReason::NoPrinter));
    EXPECT_TRUE(transport.sent.isEmpty());
    EXPECT_TRUE(world.dialogPrints.isEmpty());
    EXPECT_TRUE(world.toastTexts().isEmpty());

    // With the cable printer off, the Bluetooth button is the receipt's only one.
    world.settings().setCableEnabled(false);
    EXPECT_FALSE(model.cableButtonShown());
    EXPECT_EQ(model.bluetoothButtonLabel(), "Print receipt");
}

// ---------------------------------------------------------------------------------------

TEST(SendOnWhatsApp, OpensTheShareLinkThroughTheHost)
{
    // The scripted host records each command and its arguments instead of opening anything.
    test::ScriptedHost host;
    test::ReceiptWorld world({ .host = &host });
    // The links instance is global; it is set here and cleared at the end of the test so later
    // tests do not use this world's links.
    Links::setInstance(&world.app().links());
    ReceiptViewModel model(&world.receipts());
    ReceiptInput input = plainSale();
    // Spaces and the plus sign are dropped, giving the share path /233241234567.
    input.customerPhone = "+233 24 123 4567";
    model.setInput(input);
    model.sendWhatsApp();
    ASSERT_TRUE(test::waitUntil([&] { return !host.calls.isEmpty(); }));
    ASSERT_EQ(host.commandsCalled(), QStringList { "open_website" });
    const QUrl url(host.calls.first().second.value("url").toString());
    EXPECT_EQ(url.host(), "wa.me");
    EXPECT_EQ(url.path(), "/233241234567");
    // The message bolds the business name and the total with asterisks, lists each line with its
    // amount, and ends with a thank-you.
    EXPECT_EQ(QUrlQuery(url).queryItemValue("text", QUrl::FullyDecoded),
        "*Adom Provisions*\nReceipt INV-9C3F2A\n5 Mar 2026, 14:07\n\nSugar 1kg \u00d7 2: \u20b524.00\n\n"
        "Subtotal: \u20b524.00\n*Total: \u20b524.00*\nPaid via Cash\n\nThank you.");

    // A receipt without WhatsApp (a voided sale) sends nothing.
    input.whatsApp = false;
    model.setInput(input);
    model.sendWhatsApp();
    // Gives any queued host call a chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.calls.size(), 1);
    Links::setInstance(nullptr);
}

// ---------------------------------------------------------------------------------------
// The paper preview of the test receipt

QByteArray pngLogo(int width, int height)
{
    // A white picture with a black rectangle filling its middle half, encoded as PNG bytes.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(width / 4, height / 4, width / 2, height / 2, Qt::black);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(PaperPreviewOfTheTestReceipt, ShowsThePaperOfThePrinterThatWillPrint)
{
    // For each set of enabled printers and method, the paper width of the preview, or 0 for no
    // preview, and whether the paper ends in a tear instead of a cut.
    struct Case {
        const char* name;
        PrintMethod method;
        bool cable;
        bool bluetooth;
        int expectedWidth; // 0: no preview, the card shows
        bool tear;
    };
    // The cases show the cable paper when the cable prints directly; with the dialog method the
    // Bluetooth paper is used if Bluetooth is on, and there is no preview otherwise.
    const Case cases[] = {
        { "cable, direct", PrintMethod::Direct, true, false, 112, false },
        { "cable through the dialog", PrintMethod::Computer, true, false, 0, false },
        { "cable through the dialog and Bluetooth", PrintMethod::Computer, true, true, 58, true },
        { "Bluetooth only", PrintMethod::Direct, false, true, 58, true },
        { "both, direct: the cable paper", PrintMethod::Direct, true, true, 112, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ReceiptWorld world;
        world.settings().setMethod(c.method);
        // The cable paper is 112 mm; the 58 mm cases get their width from the Bluetooth settings,
        // which are left as they are here.
        world.settings().setPaperWidth(112);
        world.settings().setBluetoothEnabled(c.bluetooth);
        world.settings().setCableEnabled(c.cable);
        ReceiptViewModel model(&world.receipts());
        // The test receipt has its own invoice number, no secondary button and no WhatsApp.
        model.setSource("test");
        ASSERT_TRUE(model.hasReceipt());
        EXPECT_TRUE(model.paperPreview());
        EXPECT_EQ(model.invoiceNumber(), "INV-TEST00");
        EXPECT_EQ(model.secondaryLabel(), "");
        EXPECT_FALSE(model.whatsAppShown());
        // The preview width may settle only after the source is set, so the test waits for it.
        ASSERT_TRUE(test::waitUntil([&] { return model.previewWidth() == c.expectedWidth; }));
        const PrintBlocks& blocks = model.previewBlockList();
        if (c.expectedWidth == 0) {
            EXPECT_TRUE(blocks.isEmpty());
            continue;
        }
        ASSERT_FALSE(blocks.isEmpty());
        // Only the cable paper ends in a cut block; Bluetooth paper ends without one.
        EXPECT_EQ(blocks.last().kind == PrintBlock::Kind::Cut, !c.tear);
        // Laid out for that paper: its rule is as wide as the paper's line.
        const QString rule(paper::columnsFor(c.expectedWidth), QChar('-'));
        EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [&](const PrintBlock& b) { return b.text == rule; }));
    }
}

TEST(PaperPreviewOfTheTestReceipt, DrawsTheLogoForTheWidthShown)
{
    test::ReceiptWorld world;
    world.db().transaction([&](LocalDatabase::Tx& tx) {
        // The logo image is stored under the business's key, then the logo is told that it changed
        // and which business it belongs to.
        tx.putImage(QJsonObject { { "key", "business:b1" }, { "businessId", "b1" } }, pngLogo(400, 200));
    });
    world.receipts().logo().localLogoChanged();
    world.receipts().logo().setBusiness(world.receipts().business());
    world.settings().setMethod(PrintMethod::Direct);
    world.settings().setPaperWidth(80);
    ReceiptViewModel model(&world.receipts());
    model.setSource("test");
    // The card reads the logo through the receiptlogo image provider.
    EXPECT_TRUE(model.logoSource().toString().startsWith("image://receiptlogo/"));

    // The logo's width is that of the first block when it is an image, otherwise 0.
    const auto logoWidth = [&]() -> int {
        const PrintBlocks& blocks = model.previewBlockList();
        return !blocks.isEmpty() && blocks.first().kind == PrintBlock::Kind::Image ? blocks.first().raster.widthDots
                                                                                   : 0;
    };
    // At 80 mm the logo is drawn 576 dots wide; at 58 mm, 384 dots.
    ASSERT_TRUE(test::waitUntil([&] { return logoWidth() == 576; })) << logoWidth();
    // A new width brings a new picture of the logo, for that width.
    world.settings().setPaperWidth(58);
    EXPECT_EQ(model.previewWidth(), 58);
    ASSERT_TRUE(test::waitUntil([&] { return logoWidth() == 384; })) << logoWidth();

    // The card's logo failed to load: it hides until the logo changes.
    model.logoFailed();
    EXPECT_TRUE(model.logoSource().isEmpty());
}

// Where the preview draws each piece, in printer dots.
TEST(PaperPreviewLayout, WalksTheBlocksAsThePrinterDoes)
{
    // Large centred text, a 16-dot gap, a full line, an empty line, a 160 × 10 image (20 bytes per
    // row, 200 in all), a cut, then one more line.
    const PrintBlocks blocks { PrintBlock::textLine("Adom", true, true), PrintBlock::gap(16),
        PrintBlock::textLine("Sugar 1kg x 2          GHS 24.00"), PrintBlock::textLine(""),
        PrintBlock::image(LogoRaster { 160, 10, QByteArray(200, '\0') }), PrintBlock::cut(),
        PrintBlock::textLine("z") };
    const PaperPreviewLayout layout = layoutPaperPreview(blocks, 58);
    EXPECT_EQ(layout.printableDots, 384);
    // 384 dots at 203 dots per inch are about 48.05 mm, leaving about 4.98 mm on each side of 58
    // mm paper.
    EXPECT_NEAR(layout.printableLeftMm, (58 - 384 * 25.4 / 203) / 2, 1e-9);

    // kDotMm is millimetres per dot, so dividing 3 mm by it gives the top margin in dots.
    const double top = 3.0 / PaperPreviewLayout::kDotMm;
    // One run for each word: Adom, six on the full line, and z; the empty line gives no run.
    ASSERT_EQ(layout.texts.size(), 8);
    // Large text: cells of 24 dots, the four letters centred in 384 dots.
    EXPECT_EQ(layout.texts[0], (PreviewTextRun { 144, top + 40, "Adom", 96, 2, true }));
    // After 48 dots of large text and the 16-dot gap, a full 32-column line.
    const double line = top + 48 + 16;
    // Normal cells are 12 dots, so each word starts at its column × 12: Sugar at 0, 1kg at column
    // 6 (72), x at column 10 (120), 2 at column 12 (144).
    EXPECT_EQ(layout.texts[1], (PreviewTextRun { 0, line + 20, "Sugar", 60, 1, false }));
    EXPECT_EQ(layout.texts[2], (PreviewTextRun { 72, line + 20, "1kg", 36, 1, false }));
    EXPECT_EQ(layout.texts[3], (PreviewTextRun { 120, line + 20, "x", 12, 1, false }));
    EXPECT_EQ(layout.texts[4], (PreviewTextRun { 144, line + 20, "2", 12, 1, false }));
    // The amount ends at column 32; each run sits on its own character cells.
    EXPECT_EQ(layout.texts[5], (PreviewTextRun { 276, line + 20, "GHS", 36, 1, false }));
    EXPECT_EQ(layout.texts[6], (PreviewTextRun { 324, line + 20, "24.00", 60, 1, false }));
    // The expected values read each normal line as 30 dots with its baseline 20 below its top, the
    // image as its 10 rows and the cut as 48 dots.
    EXPECT_EQ(layout.texts[7].baselineDots, line + 30 + 30 + 10 + 48 + 20);
    ASSERT_EQ(layout.images.size(), 1);
    // The image is centred: (384 − 160) / 2 = 112 dots from the left.
    EXPECT_EQ(layout.images[0].xDots, (384 - 160) / 2.0);
    EXPECT_EQ(layout.images[0].yDots, line + 30 + 30);
    // The full height is every piece plus the last 30-dot line, turned into millimetres.
    EXPECT_NEAR(layout.heightMm, (line + 60 + 10 + 48 + 30) * PaperPreviewLayout::kDotMm, 1e-9);
}

} // namespace
