/*
 * Tests returns and voids on the device's own database. Each sale is made through completeSale
 * with the default taxes on at a fixed sale time, then returnItems or voidSale runs with a later
 * clock and an activity recorder. The checks cover credit-note figures, stock, the customer's
 * balance, outbox payloads and recorded activities. Refusals and failures are checked through a
 * snapshot of every table, which must come out unchanged.
 */
#include "TillFixture.h"

#include "DeviceRecords.h"
#include "ProductRules.h"
#include "ReceiptDocument.h"
#include "Returns.h"
#include "SaleCompletion.h"
#include "UserError.h"

#include <QJsonDocument>

using namespace vq;
using namespace vq::returns;
using vq::test::D;

namespace {

// The sale's clock and the clock for the return or void differ, so a note's createdAt or a
// voidedAt shows which clock stamped it.
const QString kSoldAt = QStringLiteral("2026-03-31T10:15:00.123Z");
const QString kLater = QStringLiteral("2026-04-01T09:00:00.000Z");

QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

class Returns : public test::TillDb {
protected:
    void SetUp() override
    {
        TillDb::SetUp();
        // The wash set keeps no stock of its own and is made of 2 Soap and 1 Sponge. Cola is sold
        // in cartons of 24. Soap and Sponge have no price, since they are sold only as parts of
        // the set.
        put({ { .id = "a", .name = "Milo tin", .price = "60.00", .stock = "10" },
            { .id = "b", .name = "Bread", .price = "40.00", .stock = "10" },
            { .id = "egg", .name = "Egg", .price = "10.00", .stock = "30" },
            { .id = "p1", .name = "Soap", .stock = "20" }, { .id = "p2", .name = "Sponge", .stock = "20" },
            { .id = "set", .name = "Wash set", .price = "30.00", .stock = "0", .parts = { { "p1", 2 }, { "p2", 1 } } },
            { .id = "cola",
                .name = "Cola",
                .price = "120.00",
                .stock = "100",
                .unit = "carton",
                .unitsPerCase = 24 } });
        putRecord(Table::Customers,
            QJsonObject { { "id", "c1" }, { "businessId", "b1" }, { "name", "Ama Mensah" }, { "phone", "0241234567" },
                { "balance", "0.00" }, { "createdAt", kSoldAt }, { "updatedAt", kSoldAt } });
    }

    struct Line {
        const char* productId;
        const char* quantity;
        const char* price;
        const char* unit = "piece";
    };

    // A sale made the way the till makes it, with the default taxes switched on.
    till::CompletedSale sell(
        QList<Line> lines, const char* discount = "0.00", bool credit = false, std::optional<QString> branch = {})
    {
        // Each line total is quantity times price, rounded. The total is the rounded subtotal
        // minus the discount, and a credit sale is charged to customer c1.
        till::SaleRequest r;
        r.businessId = QStringLiteral("b1");
        r.cashierId = QStringLiteral("cashier-1");
        r.tax = defaultTaxSettings();
        r.tax.enabled = true;
        r.branchId = branch;
        Decimal subtotal;
        for (const Line& line : lines) {
            till::SaleRequestItem item;
            item.productId = QString::fromLatin1(line.productId);
            item.quantity = D(line.quantity);
            item.unit = QString::fromLatin1(line.unit);
            item.unitPriceAtSale = D(line.price);
            item.lineTotal = (item.quantity * item.unitPriceAtSale).roundMoney();
            subtotal += item.lineTotal;
            r.items.append(item);
        }
        r.subtotal = subtotal.roundMoney();
        r.discount = D(discount);
        r.total = (r.subtotal - r.discount).roundMoney();
        if (credit) {
            r.paymentMethod = till::PaymentMethod::Credit;
            r.creditCustomerId = QStringLiteral("c1");
        }
        till::CompletionOptions options;
        options.clock = [] { return at(kSoldAt); };
        return till::completeSale(*db, r, options);
    }

    // The id of the sold item of a product.
    static QString itemOf(const till::CompletedSale& sale, const char* productId)
    {
        for (const QJsonObject& item : sale.items)
            if (item.value("productId").toString() == QLatin1String(productId))
                return item.value("id").toString();
        return {};
    }

    // localShop is set, the clock reads kLater, and every activity lands in recorded, so a test
    // can count what was logged.
    Options options()
    {
        Options o;
        o.clock = [] { return at(kLater); };
        o.localShop = true;
        o.recordActivity = [this](const till::SaleActivity& activity) { recorded.append(activity); };
        return o;
    }

    // The actor is always manager-1 of b1; only the access changes, and it defaults to the
    // manager's. The reason and shiftId are fixed, and each pair becomes a line for the sold item
    // of that product.
    ReturnRequest returnOf(const till::CompletedSale& sale, QList<std::pair<const char*, const char*>> lines,
        const access::Access* who = nullptr)
    {
        ReturnRequest r;
        r.actor = { "b1", "manager-1", who ? who : &manager };
        r.saleId = sale.sale.value("id").toString();
        for (const auto& [productId, quantity] : lines)
            r.lines.append({ itemOf(sale, productId), D(quantity) });
        r.reason = QStringLiteral("Changed their mind");
        r.shiftId = QStringLiteral("shift-9");
        return r;
    }

    VoidRequest voidOf(const QJsonObject& sale, const access::Access* who = nullptr)
    {
        VoidRequest r;
        r.actor = { "b1", "manager-1", who ? who : &manager };
        r.saleId = sale.value("id").toString();
        r.reason = QStringLiteral("Rung up twice");
        return r;
    }

    // Returns the sentence of a UserError, while any other exception propagates. A successful
    // action gives "(done)", so a refusal that never came shows up as a mismatched sentence.
    QString refusalOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const UserError& error) {
            return error.sentence();
        }
        return QStringLiteral("(done)");
    }

    // Writes one line per record for every table, prefixed with the table name. Two equal
    // snapshots mean that nothing was added, changed or removed.
    QByteArray snapshot() const
    {
        QByteArray out;
        for (Table table : allTables())
            for (const QJsonObject& record : db->reader().all(table))
                out += tableName(table).toUtf8() + ' ' + QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
        return out;
    }

    // The one outbox entry of that kind.
    QJsonObject outboxEntry(const char* entity, const char* operation) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& entry : db->forBusiness("b1").where(Table::Outbox, u"entity", entity))
            if (entry.value("operation").toString() == QLatin1String(operation))
                found.append(entry);
        EXPECT_EQ(found.size(), 1) << entity << " " << operation;
        return found.value(0);
    }

    // Dereferences the record without checking it, which relies on customer c1 having been seeded
    // in SetUp.
    QString balance() const { return db->forBusiness("b1").get(Table::Customers, "c1")->value("balance").toString(); }

    access::Access manager = test::accessWith({ "sales.sell", "sales.void", "sales.return" });
    access::Access cashier = test::cashierAccess();
    QList<till::SaleActivity> recorded;
};

TEST_F(Returns, theWorkedExampleWritesTwoCreditNotesThatAddUpToTheSale)
{
    // Subtotal 100.00 less 10.00 gives a total of 90.00. Its tax base is 75.00, so tax is 15.00
    // and the base is 75/90 of what was paid.
    const auto sale = sell({ { "a", "1", "60.00" }, { "b", "1", "40.00" } }, "10.00");
    ASSERT_EQ(sale.sale.value("total").toString(), "90.00");
    ASSERT_EQ(sale.sale.value("taxBase").toString(), "75.00");
    const QString number = till::invoiceNumber(sale.sale.value("id").toString());

    const auto first = returnItems(*db, returnOf(sale, { { "b", "1" } }), options());
    const QJsonObject note = first.sale;
    // Bread's share of the payment is 40 × 90/100 = 36; its base is 36 × 75/90 = 30 and its tax is
    // 6. The note itself carries no discount.
    EXPECT_EQ(note.value("total").toString(), "-36");
    EXPECT_EQ(note.value("subtotal").toString(), "-36");
    EXPECT_EQ(note.value("discount").toString(), "0");
    EXPECT_EQ(note.value("taxBase").toString(), "-30");
    EXPECT_EQ(note.value("taxTotal").toString(), "-6");
    QStringList taxes;
    for (const QJsonValue& tax : note.value("taxes").toArray())
        taxes.append(tax.toObject().value("name").toString() + ' ' + tax.toObject().value("amount").toString());
    // On a base of 30, the shares 0.75, 0.75 and 4.5 are 2.5%, 2.5% and 15%, each with the sign
    // reversed.
    EXPECT_EQ(taxes, (QStringList { "NHIL -0.75", "GETFund -0.75", "VAT -4.5" }));
    EXPECT_EQ(note.value("returnOfId").toString(), sale.sale.value("id").toString());
    EXPECT_EQ(note.value("returnReason").toString(), "Changed their mind");
    EXPECT_EQ(note.value("cashierId").toString(), "manager-1");
    EXPECT_EQ(note.value("shiftId").toString(), "shift-9");
    EXPECT_EQ(note.value("paymentMethod").toString(), "cash");
    EXPECT_EQ(note.value("status").toString(), "completed");
    EXPECT_EQ(note.value("createdAt").toString(), kLater);
    ASSERT_EQ(first.items.size(), 1);
    EXPECT_EQ(first.items[0].value("quantity").toString(), "-1");
    EXPECT_EQ(first.items[0].value("lineTotal").toString(), "-36");
    EXPECT_EQ(first.items[0].value("returnOfItemId").toString(), itemOf(sale, "b"));
    EXPECT_EQ(first.items[0].value("productName").toString(), "Bread");
    // One was sold and one came back, so the stock is back at 10.
    EXPECT_EQ(stockOf("b"), "10");

    // The stock movement and the outbox entry say who took it back and with which ids.
    const QJsonObject payload = outboxEntry("saleReturn", "create").value("payload").toObject();
    EXPECT_EQ(payload.value("cashierId").toString(), "manager-1");
    EXPECT_EQ(payload.value("total").toString(), "-36");
    const QJsonObject sent = payload.value("lines").toArray()[0].toObject();
    // The sent line carries a positive quantity, while the stored item carries -1, and it uses the
    // stored item's id.
    EXPECT_EQ(sent.value("quantity").toString(), "1");
    EXPECT_EQ(sent.value("id").toString(), first.items[0].value("id").toString());
    const auto movement = db->reader().get(Table::StockMovements, sent.value("stockMovementId"));
    ASSERT_TRUE(movement.has_value());
    EXPECT_EQ(movement->value("quantityChange").toString(), "1");
    EXPECT_EQ(movement->value("type").toString(), "adjustment");
    EXPECT_EQ(movement->value("reason").toString(), "Returned from sale " + number + ": Changed their mind");
    EXPECT_EQ(movement->value("createdById").toString(), "manager-1");

    // Bread can no longer come back once its only piece has been returned.
    EXPECT_EQ(returnable(*db, "b1", sale.sale.value("id").toString()).value(itemOf(sale, "b")), D("0"));
    const auto last = returnItems(*db, returnOf(sale, { { "a", "1" } }), options());
    // Milo tin's share is 60 × 90/100 = 54, its base 45 and its tax 9. The two notes together make
    // -90, the whole sale.
    EXPECT_EQ(last.sale.value("total").toString(), "-54");
    EXPECT_EQ(last.sale.value("taxBase").toString(), "-45");
    EXPECT_EQ(last.sale.value("taxTotal").toString(), "-9");
    EXPECT_EQ(stockOf("a"), "10");
    ASSERT_EQ(recorded.size(), 2);
    // The activity shows the amount with the currency sign and two decimals, not the note's stored
    // text.
    EXPECT_EQ(recorded[0].summary, "Took a return of ₵36.00 on " + number + ": Changed their mind");
    EXPECT_EQ(recorded[0].action, "sale.returned");
}

TEST_F(Returns, aCreditSaleComesOffTheBalanceByTheRefundOrByTheWholeVoid)
{
    // 3 eggs for 30.00 and 2 eggs for 20.00, both on credit, make the 50.00 balance.
    const auto returned = sell({ { "egg", "3", "10.00" } }, "0.00", true);
    const auto voided = sell({ { "egg", "2", "10.00" } }, "0.00", true);
    ASSERT_EQ(balance(), "50.00");
    returnItems(*db, returnOf(returned, { { "egg", "1" } }), options());
    // One returned egg takes 10.00 off the balance, and the void then takes the whole 20.00 of the
    // second sale.
    EXPECT_EQ(balance(), "40.00");
    const QJsonObject stored = voidSale(*db, voidOf(voided.sale), options());
    EXPECT_EQ(balance(), "20.00");
    EXPECT_EQ(stored.value("status").toString(), "voided");
    EXPECT_EQ(stored.value("voidReason").toString(), "Rung up twice");
    EXPECT_EQ(stored.value("voidedAt").toString(), kLater);
    // 30 less 5 sold is 25. One egg returned and two voided bring it to 28.
    EXPECT_EQ(stockOf("egg"), "28");
}

TEST_F(Returns, aVoidPutsEachPartOfASetBackAndSendsItsMovementIdsAndWhoVoided)
{
    // Two sets take 4 Soap and 2 Sponge, and one carton takes 24 Cola, all in branch br-1.
    const auto sale = sell({ { "set", "2", "30.00" }, { "cola", "1", "120.00", "carton" } }, "0.00", false, "br-1");
    ASSERT_EQ(stockOf("p1"), "16");
    ASSERT_EQ(stockOf("cola"), "76");
    voidSale(*db, voidOf(sale.sale), options());
    EXPECT_EQ(stockOf("p1"), "20");
    EXPECT_EQ(stockOf("p2"), "20");
    EXPECT_EQ(stockOf("cola"), "100");

    const QJsonObject payload = outboxEntry("sale", "update").value("payload").toObject();
    EXPECT_EQ(payload.value("voidedById").toString(), "manager-1");
    EXPECT_EQ(payload.value("reason").toString(), "Rung up twice");
    EXPECT_EQ(payload.value("voidedAt").toString(), kLater);
    QSet<QString> sentIds;
    for (const QJsonValue& line : payload.value("lines").toArray())
        sentIds.insert(line.toObject().value("stockMovementId").toString());
    // Two sale lines give two sent movement ids. The set's second part gets a movement id derived
    // from its line's id instead of a sent one.
    ASSERT_EQ(sentIds.size(), 2);
    // Every movement of the void is either a sent id or derived from one, as a sale's are.
    int voidMovements = 0;
    for (const QJsonObject& m : db->forBusiness("b1").all(Table::StockMovements)) {
        if (m.value("type").toString() != "adjustment")
            continue;
        ++voidMovements;
        EXPECT_EQ(m.value("branchId").toString(), "br-1");
        EXPECT_TRUE(m.value("reason").toString().startsWith("Voided sale INV-"));
        const QString id = m.value("id").toString();
        const bool fromSent = sentIds.contains(id)
            || std::any_of(sentIds.begin(), sentIds.end(),
                [&](const QString& sent) { return catalogue::derivedMovementId(sent, 1) == id; });
        EXPECT_TRUE(fromSent) << id.toStdString();
    }
    // Three adjustments: Soap, Sponge and Cola, each in the sale's branch.
    EXPECT_EQ(voidMovements, 3);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].action, "sale.voided");
    // 2 × 30.00 + 120.00 = 180.00.
    EXPECT_EQ(recorded[0].summary,
        "Voided " + till::invoiceNumber(sale.sale.value("id").toString()) + " (₵180.00): Rung up twice");
}

TEST_F(Returns, aSecondVoidChangesNothingAndQueuesNothing)
{
    const auto sale = sell({ { "egg", "2", "10.00" } });
    // The first void is done before the snapshot, so the check covers only the second one.
    voidSale(*db, voidOf(sale.sale), options());
    const QByteArray before = snapshot();
    // A repeated void returns the stored voided sale without writing anything or logging a second
    // activity.
    const QJsonObject again = voidSale(*db, voidOf(sale.sale), options());
    EXPECT_EQ(again.value("status").toString(), "voided");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(recorded.size(), 1);
}

TEST_F(Returns, aManagersApprovalLetsACashierActAndTravelsWithTheRecord)
{
    const auto sale = sell({ { "egg", "3", "10.00" } });
    // The access is a cashier's and the actor's user is the cashier, so only the approver lets the
    // return through.
    ReturnRequest r = returnOf(sale, { { "egg", "1" } }, &cashier);
    r.actor.userId = QStringLiteral("cashier-1");
    r.approver = approval::Approver { "manager-1", "Kofi", QStringLiteral("cred-1"), QString(64, u'a') };
    returnItems(*db, r, options());
    const QJsonObject payload = outboxEntry("saleReturn", "create").value("payload").toObject();
    EXPECT_EQ(payload.value("approvedById").toString(), "manager-1");
    EXPECT_EQ(payload.value("cashierId").toString(), "cashier-1");
    EXPECT_EQ(payload.value("approvalCredentialId").toString(), "cred-1");
    // The signature is worked out again from the approver's 64-character key, the return action,
    // the sale id and the acting cashier, and must equal the one sent.
    EXPECT_EQ(payload.value("approvalSignature").toString(),
        approval::signature(
            QString(64, u'a'), approval::kSaleReturned, sale.sale.value("id").toString(), u"cashier-1"));
    EXPECT_EQ(recorded.last().approvedById, "manager-1");
}

TEST_F(Returns, aProductGoneFromTheDeviceStillGetsItsLineAndRefundButNoStockMoves)
{
    const auto sale = sell({ { "egg", "3", "10.00" }, { "b", "1", "40.00" } });
    // The product's record is removed from the device after the sale, while the sale and its items
    // stay.
    db->transaction([](LocalDatabase::Tx& tx) { tx.remove(Table::Products, "b"); });
    const qint64 movementsBefore = db->reader().count(Table::StockMovements);
    const auto note = returnItems(*db, returnOf(sale, { { "b", "1" } }), options());
    // The sale had no discount, so the whole line of 40 is refunded. The movement count stays the
    // same because no stock moves for the missing product.
    EXPECT_EQ(note.sale.value("total").toString(), "-40");
    ASSERT_EQ(note.items.size(), 1);
    EXPECT_EQ(note.items[0].value("lineTotal").toString(), "-40");
    EXPECT_EQ(db->reader().count(Table::StockMovements), movementsBefore);
}

// Each refusal reaches the person as its sentence and leaves every table as it was.
TEST_F(Returns, refusalsLeaveEveryTableAsItWas)
{
    const auto sale = sell({ { "a", "1", "60.00" }, { "b", "1", "40.00" } }, "10.00", true);
    const auto returnedFrom = sell({ { "egg", "3", "10.00" } });
    const auto voided = sell({ { "egg", "1", "10.00" } });
    // A credit note and a voided sale are made first, so the cases below can refuse acting on
    // them.
    const auto note = returnItems(*db, returnOf(returnedFrom, { { "egg", "1" } }), options());
    voidSale(*db, voidOf(voided.sale), options());
    // Activities from the setup are cleared, so the final check covers only the refusals.
    recorded.clear();

    struct Case {
        const char* name;
        std::function<void()> action;
        const char* sentence;
    };
    const QList<Case> cases {
        { "more than is returnable",
            [&] {
                returnItems(*db, returnOf(sale, { { "a", "2" } }), options());
            },
            "Only 1 of that item can still come back" },
        { "a sold item twice",
            [&] {
                // 0.5 and 0.5 add up to the one sold, so this is refused only because the same
                // item is listed twice.
                returnItems(*db, returnOf(sale, { { "a", "0.5" }, { "a", "0.5" } }), options());
            },
            "A line of the sale is listed twice" },
        { "0.1234 pieces",
            [&] {
                returnItems(*db, returnOf(sale, { { "b", "0.1234" } }), options());
            },
            "Type how many came back as a number." },
        { "nothing picked", [&] { returnItems(*db, returnOf(sale, {}), options()); },
            "Pick at least one item that came back" },
        { "a short reason",
            [&] {
                ReturnRequest r = returnOf(sale, { { "a", "1" } });
                // Padding is ignored: "no" is two characters once it is trimmed.
                r.reason = QStringLiteral("  no ");
                returnItems(*db, r, options());
            },
            "Say why, in at least 3 characters." },
        { "a return from a credit note",
            [&] {
                ReturnRequest r = returnOf(sale, {});
                r.saleId = note.sale.value("id").toString();
                r.lines = { { note.items[0].value("id").toString(), D("1") } };
                returnItems(*db, r, options());
            },
            "Items cannot be returned from a credit note" },
        { "a return from a voided sale",
            [&] {
                returnItems(*db, returnOf(voided, { { "egg", "1" } }), options());
            },
            "This sale was voided, so nothing is left to return" },
        { "a return without the right",
            [&] {
                returnItems(*db, returnOf(sale, { { "a", "1" } }, &cashier), options());
            },
            "Taking returns is not part of your role. Ask a manager to approve." },
        { "a sale not on the device",
            [&] {
                ReturnRequest r = returnOf(sale, { { "a", "1" } });
                r.saleId = QStringLiteral("elsewhere");
                returnItems(*db, r, options());
            },
            "This sale is not on this device yet. Try again after it syncs." },
        { "a void of a credit note", [&] { voidSale(*db, voidOf(note.sale), options()); },
            "A credit note cannot be voided." },
        { "a void of a sale with returns", [&] { voidSale(*db, voidOf(returnedFrom.sale), options()); },
            "Some of this sale was returned, so it can no longer be voided. Return the rest instead." },
        { "a void without the right", [&] { voidSale(*db, voidOf(sale.sale, &cashier), options()); },
            "Voiding sales is not part of your role. Ask a manager to approve." },
        { "a void with a blank reason",
            [&] {
                VoidRequest r = voidOf(sale.sale);
                r.reason = QStringLiteral("   ");
                voidSale(*db, r, options());
            },
            "Say why, in at least 3 characters." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh snapshot is taken before each case, so every case is judged on its own.
        const QByteArray before = snapshot();
        EXPECT_EQ(refusalOf(c.action).toStdString(), c.sentence);
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_TRUE(recorded.isEmpty());
}

// A failure after the stock went back (a full disk, a crash of the writer) takes the
// stock, the balance and everything else back with it.
TEST_F(Returns, aFailureAfterTheStockWritesLeavesEveryTableAsItWas)
{
    // A credit sale with a set and eggs, so a rollback has to restore part stock, egg stock and
    // the customer's balance all at once.
    const auto sale = sell({ { "set", "1", "30.00" }, { "egg", "2", "10.00" } }, "0.00", true);
    Options failing = options();
    // The hook runs after the stock has been written and throws, so the rollback must also undo
    // the stock already written.
    failing.afterStockWrites = [] { throw DatabaseError(QStringLiteral("disk full")); };
    const QByteArray before = snapshot();
    EXPECT_THROW(returnItems(*db, returnOf(sale, { { "set", "1" }, { "egg", "1" } }), failing), DatabaseError);
    EXPECT_EQ(snapshot(), before);
    // The void starts from the same unchanged state and is compared with the same snapshot.
    EXPECT_THROW(voidSale(*db, voidOf(sale.sale), failing), DatabaseError);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(recorded.isEmpty());
}

} // namespace

namespace {

// The credit note a return writes prints through the receipt document every sale uses:
// headed with the sale it came from, every amount and quantity positive.
TEST_F(Returns, theCreditNotePrintsAsAReceiptHeadedWithItsSaleAndPositiveAmounts)
{
    const auto sale = sell({ { "a", "1", "60.00" }, { "b", "1", "40.00" }, { "egg", "2", "10.00" } }, "12.00");
    // One of the two eggs comes back along with the bread.
    const auto note = returnItems(*db, returnOf(sale, { { "b", "1" }, { "egg", "1" } }), options());
    QJsonArray items;
    for (const QJsonObject& item : note.items)
        items.append(item);
    // The note and its items are read as a stored sale, the way the sales history screen reads
    // one.
    const receipts::ReceiptInput input = receipts::storedSaleReceiptInput(note.sale, items,
        QJsonObject { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "local" } },
        receipts::StoredSaleScreen::SalesHistory);
    // A document 80 wide ending with a cut. The checks below read its WhatsApp text.
    const receipts::ReceiptDocument document = receipts::buildReceiptDocument(input, 80, receipts::ReceiptEnding::Cut);
    ASSERT_TRUE(document.heading.has_value());
    EXPECT_EQ(*document.heading, "CREDIT NOTE for " + till::invoiceNumber(sale.sale.value("id").toString()));
    const QString text = receipts::whatsAppMessage(document);
    // 40.00 and 10.00 of 120.00 paid as 108.00: 36.00 and 9.00.
    EXPECT_TRUE(text.contains("Bread × 1: ₵36.00")) << text.toStdString();
    EXPECT_TRUE(text.contains("Egg × 1: ₵9.00")) << text.toStdString();
    EXPECT_TRUE(text.contains("*Total: ₵45.00*")) << text.toStdString();
    EXPECT_TRUE(text.contains("Refunded via Cash")) << text.toStdString();
    // Neither the minus sign nor an ASCII hyphen after a colon may appear, so every amount shows
    // positive.
    EXPECT_FALSE(text.contains(u'−')) << "no amount shows as negative";
    EXPECT_FALSE(text.contains(QStringLiteral(": -"))) << text.toStdString();
}

} // namespace
