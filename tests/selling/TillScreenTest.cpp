// The till as a cashier uses it: the screen model over a real device database, and the
// screen itself loaded offscreen and driven with key presses like a scanner's.

#include "TillFixture.h"

#include "AuthStore.h"
#include "KeyboardWedge.h"
#include "Router.h"
#include "Session.h"
#include "TillListModels.h"
#include "TillModel.h"
#include "Toasts.h"
#include "DeviceRecords.h"

#include <QKeyEvent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// The QML modules are linked statically, and these imports register them so an engine can load the
// checkout screen.
Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_LabelsPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_SellingPlugin)

using namespace vq;
using namespace vq::till;
using vq::test::ProductSpec;

namespace {

// Every session is for business b1 in local mode. businessExtras are merged into the business
// object, replacing keys of the same name, such as allowDiscounts. Only when permissions are given
// is access built, from a custom role with those keys and the discount limit; otherwise the
// session's access is left as Session makes it.
Session sessionFor(const QString& role, std::optional<QStringList> permissions = std::nullopt,
    QJsonObject businessExtras = {}, std::optional<QString> limit = std::nullopt)
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.user = { { "id", "u-" + role }, { "businessId", "b1" }, { "name", "Kofi Mensah" }, { "role", role } };
    s.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "local" } };
    for (auto it = businessExtras.begin(); it != businessExtras.end(); ++it)
        s.business.insert(it.key(), it.value());
    if (permissions) {
        access::Role r;
        r.id = QStringLiteral("r1");
        r.name = QStringLiteral("Custom");
        r.permissions = *permissions;
        r.maxDiscountPercent = limit;
        s.access = access::buildAccess(role, &r);
    }
    return s;
}

// A scanner types each character of the code as a key press.
void typeInto(QWindow* window, const QString& text)
{
    // Each character becomes one key click on the window, as a Latin-1 character.
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Selling, discounts, bargaining, credit and shifts: the permissions most tests sign in with.
const QStringList kCashierKeys { "sales.sell", "sales.discount", "sales.bargain", "sales.credit", "shifts.use" };

class TillScreen : public test::TillDb {
protected:
    void SetUp() override
    {
        // The products are written before signIn creates the TillModel, so its first read of the
        // database already holds them.
        test::TillDb::SetUp();
        // Two shelf products, a crate of 24, and "gone" with stock 0 for the out-of-stock cases;
        // bread's stock of 3 is the limit the plus and minus test runs into.
        put({ { .id = "milo",
                  .name = "Milo 400g",
                  .price = "45.00",
                  .stock = "10",
                  .barcode = "6001087357210",
                  .sku = "MILO-1" },
            { .id = "bread",
                .name = "Sugar Bread",
                .price = "15.00",
                .stock = "3",
                .barcode = "6001000000001",
                .sku = "BRD" },
            { .id = "cola",
                .name = "Coca-Cola crate",
                .price = "96.00",
                .stock = "30",
                .unit = "crate",
                .unitsPerCase = 24,
                .barcode = "5449000000996",
                .sku = "COKE-24" },
            { .id = "gone", .name = "Omo 500g", .price = "18.00", .stock = "0", .barcode = "6001000000002" } });
        // Everything made here is a child of parent, so it is deleted with the fixture.
        auth = new AuthStore(&parent);
        toasts = new Toasts(&parent);
        // The cart panel asks the router which optional screens this program has.
        router = new Router(auth, true, &parent);
        Router::setInstance(router);
        // Registered before the till exists, so the cart panel can ask it from the start.
        signIn(sessionFor(QStringLiteral("cashier"), kCashierKeys));
    }

    void signIn(const Session& session)
    {
        // Each call restores the session, but the TillModel is made only on the first call. Later
        // calls switch user, role or business settings under the same model and cart, which the
        // switching tests depend on.
        auth->sessionRestored(session);
        if (!till) {
            TillModel::Services services;
            services.database = db.get();
            services.auth = auth;
            services.toasts = toasts;
            till = new TillModel(std::move(services), &parent);
        }
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const auto& toast : toasts->toasts())
            texts << toast.type + ": " + toast.text;
        return texts;
    }

    QString quantityOf(const QString& productId) const
    {
        // The line's quantity in short form, or "(none)" when the cart has no line for that
        // product.
        const CartLine* line = till->store().state().line(productId);
        return line ? line->quantity.toShortString() : QStringLiteral("(none)");
    }

    QObject parent;
    AuthStore* auth = nullptr;
    Router* router = nullptr;
    Toasts* toasts = nullptr;
    TillModel* till = nullptr;
};

TEST_F(TillScreen, TypingAndEnterFindByBarcodeSkuOrTheOnlyMatch)
{
    struct Case {
        const char* typed;
        const char* added; // nullptr: nothing added
        const char* searchAfter;
        QString toast;
    };
    // Trimmed, case-insensitive SKUs are accepted. A name that matches several products leaves its
    // text in the box, and one that matches none clears the box and raises an error toast.
    const Case cases[] = {
        { "6001087357210", "milo", "", "" },
        { " milo-1 ", "milo", "", "" }, // SKU, any case, trimmed
        { "bread", "bread", "", "" }, // the only product whose name matches
        { "o", nullptr, "o", "" }, // several match: the list stays for tapping
        { "xyz", nullptr, "", "error: No product has the barcode or name \"xyz\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Earlier cases add one of these two products, so removing both puts each case in front of
        // an empty cart.
        till->remove("milo");
        till->remove("bread");
        // Counted first, so a case checks only a toast that it caused.
        const qsizetype toastsBefore = toasts->toasts().size();
        till->setSearchText(QString::fromLatin1(c.typed));
        till->addFromSearch();
        EXPECT_EQ(till->searchText(), c.searchAfter);
        if (c.added)
            EXPECT_EQ(quantityOf(c.added), "1");
        else
            EXPECT_TRUE(till->store().state().lines.isEmpty());
        if (!c.toast.isEmpty()) {
            ASSERT_GT(toasts->toasts().size(), toastsBefore);
            EXPECT_EQ(toastTexts().constLast(), c.toast);
        }
    }
}

TEST_F(TillScreen, ACameraScanConfirmsWhatItAdded)
{
    // The spaces around the code are trimmed before lookup. Unlike Enter in the search box, a
    // camera scan confirms with a success toast naming the product.
    till->addScanned(" 6001087357210 ");
    EXPECT_EQ(quantityOf("milo"), "1");
    EXPECT_EQ(toastTexts().constLast(), "success: Added Milo 400g");
    till->addScanned("6001000000002"); // out of stock: refused, no confirmation
    EXPECT_EQ(toastTexts().constLast(), "error: Omo 500g is out of stock");
    till->addScanned("999");
    EXPECT_EQ(toastTexts().constLast(), "error: No product has the barcode 999");
}

// A shop too big to read at once is read on a second connection while the till stays
// responsive; what the cashier scans or enters meanwhile is served once the list is in,
// and products written meanwhile are in it.
TEST_F(TillScreen, ABigShopIsReadInTheBackgroundAndServesWhatWasAskedMeanwhile)
{
    TillModel::Services services;
    services.database = db.get();
    services.auth = auth;
    services.toasts = toasts;
    services.readAtOnceUpTo = 0; // this small shop counts as big
    auto* big = new TillModel(std::move(services), &parent);
    // Right after construction the model is still loading, with an empty grid under the loading
    // title.
    ASSERT_TRUE(big->productsLoading());
    EXPECT_TRUE(big->gridEmpty());
    EXPECT_EQ(big->gridEmptyTitle(), "Loading products…");

    // A typed barcode with Enter, and a scanned SKU in lower case ("brd" for "BRD"), arrive before
    // the list does; neither is served yet nor refused.
    big->setSearchText(QStringLiteral("6001087357210"));
    big->addFromSearch();
    big->addScanned(QStringLiteral("brd"));
    EXPECT_TRUE(big->store().state().lines.isEmpty());
    EXPECT_TRUE(toastTexts().isEmpty()) << "nothing is refused for want of the list";

    // Written while the list is read: a new product, and a price change of one in it.
    put({ { .id = "fresh", .name = "Fresh Yoghurt", .price = "9.00", .stock = "4", .barcode = "777", .sku = "YOG" } });
    // The price change goes straight into the stored record, and the notify call below then tells
    // the till which ids changed.
    db->transaction([&](LocalDatabase::Tx& tx) {
        QJsonObject milo = *tx.get(Table::Products, "milo");
        milo.insert("sellingPrice", "47.00");
        tx.put(Table::Products, milo);
    });
    catalogue::ProductChangeNotes::notify(QStringLiteral("b1"), { QStringLiteral("fresh"), QStringLiteral("milo") });

    // Waits up to ten seconds for the background read to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !big->productsLoading(); }, 10000));
    QCoreApplication::processEvents(); // the change note's own turn
    // The held search was served once the list came in, which cleared the box.
    EXPECT_EQ(big->searchText(), "");
    // The scan itself may have been served from a list read before the price change; the
    // list the till sells from next must hold the new price either way.
    ASSERT_NE(big->store().state().line(u"milo"), nullptr);
    ASSERT_NE(big->tillProducts().byId(u"milo"), nullptr);
    EXPECT_EQ(big->tillProducts().byId(u"milo")->sellingPrice.toFixed(2), "47.00");
    ASSERT_NE(big->store().state().line(u"bread"), nullptr);
    // Exactly one toast: the held scan confirms as scans do, while the held Enter adds silently.
    EXPECT_EQ(toastTexts(), QStringList { "success: Added Sugar Bread" });
    ASSERT_NE(big->tillProducts().byId(u"fresh"), nullptr);
    big->setSearchText(QStringLiteral("yoghurt"));
    // The product written during the read is found by name.
    EXPECT_FALSE(big->gridEmpty());
}

TEST_F(TillScreen, ARenamedProductIsFoundByItsNewNameAndCodes)
{
    // Name and barcode change in one write, and the note makes the till take the changed record.
    db->transaction([&](LocalDatabase::Tx& tx) {
        QJsonObject bread = *tx.get(Table::Products, "bread");
        bread.insert("name", "Tea Bread");
        bread.insert("barcode", "6001000000009");
        tx.put(Table::Products, bread);
    });
    catalogue::ProductChangeNotes::notify(QStringLiteral("b1"), { QStringLiteral("bread") });
    // Lets the change note be handled before the searches below.
    QCoreApplication::processEvents();
    // The old name no longer finds anything, and the new name and barcode do.
    till->setSearchText(QStringLiteral("sugar"));
    EXPECT_TRUE(till->gridEmpty());
    till->setSearchText(QStringLiteral("tea br"));
    EXPECT_FALSE(till->gridEmpty());
    till->setSearchText(QStringLiteral("6001000000009"));
    till->addFromSearch();
    EXPECT_EQ(quantityOf("bread"), "1");
}

TEST_F(TillScreen, TheGridShowsTwentyFourMoreAtATime)
{
    QList<ProductSpec> many;
    // Sixty new products plus the four from SetUp make 64. Pages are 24, then 48, then all 64 with
    // the last 16. A search for "item" matches 60 and shows 24 again, and "item 5" matches Item 5
    // and Item 50 to 59, which makes 11.
    for (int i = 0; i < 60; ++i)
        many.append(
            { .id = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), .name = QStringLiteral("Item %1").arg(i) });
    put(many);
    // put writes without a change note, so the till is told to read everything again.
    till->reload();
    ProductGridModel* grid = till->grid();
    EXPECT_EQ(grid->rowCount(), 24);
    EXPECT_FALSE(till->gridAtEnd());
    till->showMoreProducts();
    EXPECT_EQ(grid->rowCount(), 48);
    till->showMoreProducts();
    EXPECT_EQ(grid->rowCount(), 64);
    EXPECT_TRUE(till->gridAtEnd());
    till->setSearchText("item");
    EXPECT_EQ(grid->rowCount(), 24) << "a new search starts again at 24";
    till->setSearchText("item 5");
    EXPECT_EQ(grid->rowCount(), 11);
    EXPECT_TRUE(till->gridAtEnd());
    till->setSearchText("nothing like it");
    EXPECT_TRUE(till->gridEmpty());
    EXPECT_EQ(till->gridEmptyTitle(), "No product matches that search");
    EXPECT_EQ(till->gridEmptyText(), "Check the spelling, or scan the barcode instead.");
}

TEST_F(TillScreen, CardsShowBadgesAndOutOfStockCannotBeAdded)
{
    ProductGridModel* grid = till->grid();
    QHash<QString, QString> badges;
    // Collects each card's badge by product id; a product in stock has an empty badge.
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QModelIndex at = grid->index(row);
        badges.insert(
            at.data(ProductGridModel::ProductIdRole).toString(), at.data(ProductGridModel::BadgeRole).toString());
    }
    EXPECT_EQ(badges.value("gone"), "Out of stock");
    EXPECT_EQ(badges.value("milo"), "");
    till->addProduct("gone");
    EXPECT_TRUE(till->store().state().lines.isEmpty());
    EXPECT_EQ(toastTexts().constLast(), "error: Omo 500g is out of stock");
    EXPECT_FALSE(till->canRestock());
}

TEST_F(TillScreen, PlusAndMinusFollowTheShelf)
{
    // Bread has 3 in stock, so after three the line says that all are in the cart and cannot be
    // raised. A fourth increase is refused with a toast, and the quantity stays 3.
    till->addProduct("bread");
    till->increase("bread");
    till->increase("bread");
    EXPECT_EQ(quantityOf("bread"), "3");
    EXPECT_EQ(till->cartLinesModel()->rows().at(0).stockMessage, "That is all 3 in stock.");
    EXPECT_FALSE(till->cartLinesModel()->rows().at(0).canRaise);
    till->increase("bread");
    EXPECT_EQ(quantityOf("bread"), "3");
    EXPECT_EQ(toastTexts().constLast(), "error: Only 3 of Sugar Bread left, and they are all in the cart");
    // Three decreases from 3 reach zero, which removes the line, so the title counts no lines.
    till->decrease("bread");
    till->decrease("bread");
    till->decrease("bread");
    EXPECT_EQ(quantityOf("bread"), "(none)") << "reaching 0 removes the line";
    EXPECT_EQ(till->cartTitle(), "Cart · 0");
}

TEST_F(TillScreen, CartChangesMoveRowsWithoutResettingTheList)
{
    // A reset would rebuild every line and take the keyboard from a discount box being typed in.
    CartLinesModel* lines = till->cartLinesModel();
    // The spies count resets, record the first row of each removal, and count data changes.
    int resets = 0;
    QObject::connect(lines, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QList<int> removed;
    QObject::connect(
        lines, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int) { removed.append(first); });
    int changed = 0;
    QObject::connect(lines, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    // Rows follow the order of adding: 45.00 product at 0, bread at 1, crate at 2.
    till->addProduct("milo");
    till->addProduct("bread");
    till->addProduct("cola");
    // A discount edits the existing row in place, which shows up as data changes.
    till->setLineDiscount("milo", "5");
    EXPECT_GT(changed, 0);
    // Removing bread removes row 1, and the crate moves up into row 1.
    till->remove("bread");
    EXPECT_EQ(removed, QList<int> { 1 });
    EXPECT_EQ(lines->rowCount(), 2);
    EXPECT_EQ(lines->rows().at(1).productId, "cola");
    // Decreasing a quantity of 1 removes the line at row 0; none of these steps resets the list.
    till->decrease("milo");
    EXPECT_EQ(removed, (QList<int> { 1, 0 }));
    EXPECT_EQ(resets, 0);
}

TEST_F(TillScreen, CashMomoCardAndCreditSalesTakeStockOff)
{
    // The customer starts out owing 20.00.
    putRecord(Table::Customers,
        QJsonObject { { "id", "c1" }, { "businessId", "b1" }, { "name", "Esi Boateng" }, { "phone", "0241234567" },
            { "balance", "20.00" } });
    struct Case {
        const char* method;
        const char* product;
        const char* paid;
    };
    const Case cases[] = { { "cash", "milo", "Cash" }, { "momo", "milo", "MoMo" }, { "card", "bread", "Card" },
        { "credit", "milo", "Credit" } };
    // Expected stock, starting from SetUp's 10 and 3; each case sells one unit of its product.
    int milo = 10;
    int bread = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        till->addProduct(c.product);
        till->setPaymentMethod(c.method);
        // Credit cannot complete until a customer is picked; the customer list shows name and
        // phone joined by a middle dot.
        if (QLatin1String(c.method) == "credit") {
            EXPECT_FALSE(till->canComplete()) << "credit waits for a customer";
            ASSERT_EQ(till->customers()->rowCount(), 1);
            EXPECT_EQ(
                till->customers()->index(0).data(TextRowsModel::LabelRole).toString(), "Esi Boateng · 0241234567");
            till->setCreditCustomer("c1");
            EXPECT_EQ(till->creditCustomerNote(), "Owes \u20B520.00 before this sale.");
        }
        ASSERT_TRUE(till->canComplete());
        till->completeSale();
        ASSERT_TRUE(till->receiptShowing()) << toastTexts().join("; ").toStdString();
        EXPECT_EQ(till->receiptPayment(), c.paid);
        EXPECT_TRUE(till->receiptNumber().startsWith("INV-"));
        // "INV-" and six more characters make ten.
        EXPECT_EQ(till->receiptNumber().size(), 10);
        EXPECT_TRUE(till->store().state().lines.isEmpty());
        EXPECT_EQ(till->paymentMethod(), "cash") << "the next sale starts on cash";
        (QLatin1String(c.product) == "milo" ? milo : bread) -= 1;
        // Made just before newSale, so the spy counts only what newSale emits.
        QSignalSpy receiptSignals(till, &TillModel::receiptChanged);
        till->newSale();
        EXPECT_FALSE(till->receiptShowing());
        EXPECT_GE(receiptSignals.count(), 1) << "the screen must hear that the receipt went away";
        // Both the stored record and the till's own list must show the new stock.
        EXPECT_EQ(stockOf("milo"), QString::number(milo));
        EXPECT_EQ(stockOf("bread"), QString::number(bread));
        EXPECT_EQ(till->tillProducts().byId(u"milo")->quantityInStock.toShortString(), QString::number(milo))
            << "the till's own list follows the sale";
    }
    // Only the credit sale adds to the balance: 20.00 plus one 45.00 sale gives 65.00. All four
    // sales are stored.
    EXPECT_EQ(db->forBusiness("b1").get(Table::Customers, "c1")->value("balance").toString(), "65.00");
    EXPECT_EQ(db->forBusiness("b1").count(Table::Sales), 4);
}

TEST_F(TillScreen, AddingACustomerAtTheTillPicksThem)
{
    till->addProduct("milo");
    till->setPaymentMethod("credit");
    // The name is trimmed first, so a name of spaces counts as blank.
    EXPECT_FALSE(till->addCustomer("   ", "0201112222")) << "a blank name saves nothing, so the form keeps its text";
    // Quick add takes a phone as typed, but not more than the service keeps: such a customer
    // would wait in the outbox for ever.
    EXPECT_FALSE(till->addCustomer("Yaw", "024 555 1234 / 020 111 2222"));
    EXPECT_TRUE(toastTexts().contains("error: Keep the phone number to 20 characters or fewer."))
        << toastTexts().join(" | ").toStdString();
    EXPECT_EQ(db->forBusiness("b1").count(Table::Customers), 0);
    // Name and phone are trimmed before saving, and the new customer becomes the credit customer,
    // with balance 0.00 and one outbox entry of entity "customer".
    EXPECT_TRUE(till->addCustomer("  Ama Serwaa ", " 020 111 2222 "));
    EXPECT_FALSE(till->creditCustomerId().isEmpty());
    const auto customer = db->forBusiness("b1").get(Table::Customers, till->creditCustomerId());
    ASSERT_TRUE(customer.has_value());
    EXPECT_EQ(customer->value("name").toString(), "Ama Serwaa");
    EXPECT_EQ(customer->value("phone").toString(), "020 111 2222");
    EXPECT_EQ(customer->value("balance").toString(), "0.00");
    const auto outbox = db->forBusiness("b1").where(Table::Outbox, u"entity", "customer");
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].value("payload").toObject().value("name").toString(), "Ama Serwaa");
    // The receipt names the customer added at the till.
    till->completeSale();
    EXPECT_TRUE(till->receiptShowing());
    EXPECT_EQ(till->receiptCustomer(), "Ama Serwaa");
}

TEST_F(TillScreen, AFailedSaleKeepsTheCartAndSaysWhy)
{
    till->addProduct("milo");
    till->addProduct("bread");
    // Another writer takes the bread off the shelf under the cart.
    put({ { .id = "bread", .name = "Sugar Bread", .price = "15.00", .stock = "0" } });
    // Sales are counted before the attempt, so the test can show that no sale row was written.
    const QByteArray before = QByteArray::number(db->forBusiness("b1").count(Table::Sales));
    till->completeSale();
    EXPECT_FALSE(till->receiptShowing());
    EXPECT_EQ(toastTexts().constLast(), "error: Not enough stock for \"Sugar Bread\"");
    EXPECT_EQ(till->store().state().lines.size(), 2);
    // The cart keeps both lines, keeps the reason as its error, and does not stay in a submitting
    // state.
    EXPECT_EQ(till->store().state().error.value_or(""), "Not enough stock for \"Sugar Bread\"");
    EXPECT_FALSE(till->submitting());
    EXPECT_EQ(QByteArray::number(db->forBusiness("b1").count(Table::Sales)), before);
    // Stock of the other product is still 10: the failed sale took stock off nothing.
    EXPECT_EQ(stockOf("milo"), "10");
}

TEST_F(TillScreen, SwitchesTheBusinessOrRoleTakeAwayLeaveTheCartAtOnce)
{
    // Bargaining is on for this business, so an agreed price of 14 under the 15.00 selling price
    // marks the bread line as bargained.
    signIn(sessionFor(QStringLiteral("cashier"), kCashierKeys, { { "allowBargaining", true } }));
    till->addProduct("milo");
    till->setLineDiscount("milo", "5");
    till->addProduct("bread");
    till->setAgreedPrice("bread", "14");
    till->setPaymentMethod("credit");
    ASSERT_TRUE(till->store().state().line(u"bread")->bargained());

    // The owner turns discounts and bargaining off; the role loses credit.
    signIn(sessionFor(QStringLiteral("cashier"), QStringList { "sales.sell", "sales.discount", "sales.bargain" },
        { { "allowDiscounts", false }, { "allowBargaining", false } }));
    const CartState& state = till->store().state();
    // The discount goes to "0", bread goes back to its 15.00 selling price, and payment falls back
    // from credit to cash.
    EXPECT_EQ(state.line(u"milo")->discountPercent, "0");
    EXPECT_FALSE(state.line(u"bread")->bargained());
    EXPECT_EQ(state.line(u"bread")->unitPriceAtSale.toString(), "15.00");
    EXPECT_EQ(till->paymentMethod(), "cash");
    EXPECT_FALSE(till->allowsDiscounts());
    EXPECT_FALSE(till->offersCredit());
}

TEST_F(TillScreen, ARequiredShiftIsReadFromTheDevice)
{
    // shifts.required keeps the sale from completing while this cashier has no open shift.
    signIn(sessionFor(QStringLiteral("cashier"), QStringList { "sales.sell", "shifts.use", "shifts.required" }));
    till->addProduct("milo");
    EXPECT_EQ(till->shiftProblem(), kShiftRequired);
    EXPECT_FALSE(till->canComplete());
    // An open shift has a null logoutAt, and its cashierId matches the user id sessionFor gives
    // the cashier.
    putRecord(Table::Shifts,
        QJsonObject { { "id", "shift-1" }, { "businessId", "b1" }, { "cashierId", "u-cashier" },
            { "loginAt", "2026-03-31T08:00:00.000Z" }, { "logoutAt", QJsonValue::Null } });
    till->addProduct("milo"); // any change reads the shift again
    EXPECT_EQ(till->shiftProblem(), "");
    till->completeSale();
    ASSERT_TRUE(till->receiptShowing());
    const auto sales = db->forBusiness("b1").all(Table::Sales);
    ASSERT_EQ(sales.size(), 1);
    // The completed sale carries the shift's id.
    EXPECT_EQ(sales[0].value("shiftId").toString(), "shift-1");
}

TEST_F(TillScreen, AScanWhileTheReceiptShowsStartsTheNextSale)
{
    till->addProduct("milo");
    till->completeSale();
    ASSERT_TRUE(till->receiptShowing());
    // The first character typed outside the box closes the receipt; the code collects in the
    // search box, and Enter adds bread by its barcode.
    for (QChar c : QStringLiteral("6001000000001"))
        till->typedOutsideBox(c);
    EXPECT_FALSE(till->receiptShowing());
    EXPECT_EQ(till->searchText(), "6001000000001");
    till->enterOutsideBox();
    EXPECT_EQ(quantityOf("bread"), "1");
    EXPECT_EQ(till->searchText(), "");
}

TEST_F(TillScreen, NumbersTooLongForAnyBoxAreRefusedAndTheCartKept)
{
    // Bargaining is on, so the agreed-price box is open and a refusal can only come from the
    // number's length.
    signIn(sessionFor(QStringLiteral("cashier"), kCashierKeys, { { "allowBargaining", true } }));
    struct Case {
        const char* box;
        std::function<void(TillModel&, const QString&)> type;
        const char* typed;
    };
    const QString fault = QStringLiteral("The cart is kept as it was; try again.");
    // Each number has more than 12 digits before the point: 37, 13 (one over), 41 and 40. The last
    // is negative and padded with zeros, so the count is of digits as typed.
    const Case cases[] = {
        { "agreed price", [](TillModel& t, const QString& v) { t.setAgreedPrice("milo", v); },
            "1234567890123456789012345678901234567" },
        { "agreed price", [](TillModel& t, const QString& v) { t.setAgreedPrice("milo", v); }, "9999999999999" },
        { "line discount", [](TillModel& t, const QString& v) { t.setLineDiscount("milo", v); },
            "99999999999999999999999999999999999999999" },
        { "whole-sale discount",
            [](TillModel& t, const QString& v) {
                t.setDiscountMode("wholeSale");
                t.setWholeSaleDiscount(v);
            },
            "-0000000000000000000000000000000000000001" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // Each case starts a fresh per-item sale with one 45.00 product.
        till->newSale();
        till->setDiscountMode("perItem");
        till->addProduct("milo");
        ASSERT_EQ(till->totalText(), "\u20B545.00");
        const int toastsBefore = int(toasts->toasts().size());
        c.type(*till, QString::fromLatin1(c.typed));
        // Exactly one toast per refusal, and it is the length message, not a general failure.
        ASSERT_EQ(int(toasts->toasts().size()), toastsBefore + 1);
        EXPECT_EQ(toastTexts().constLast(), "error: That number is too long. Enter at most 12 digits before the point.");
        EXPECT_EQ(till->totalText(), "\u20B545.00") << "the cart keeps what it had";
        EXPECT_TRUE(till->canComplete());
        till->remove("milo");
    }
    // The general failure text never appeared, in any case.
    EXPECT_FALSE(toastTexts().join(' ').contains(fault)) << "nothing failed on the way";
}

TEST_F(TillScreen, APriceTooLargeToSumIsNotSoldAndTheTillKeepsWorking)
{
    // Records from an import or another device are not bounded by this device's boxes.
    put({ { .id = "huge", .name = "Gold bar", .price = "100000000000000000000000000000000000" },
        { .id = "tiered", .name = "Rice bag", .price = "50.00", .tiers = { { "5", "9999999999999999999999" } } } });
    till->reload();
    // Adding must not throw; it is refused with a toast and the cart stays empty.
    EXPECT_NO_THROW(till->addProduct("huge"));
    EXPECT_EQ(toastTexts().constLast(),
        "error: The price of Gold bar is too large to sell. Correct it on the Products page first.");
    EXPECT_TRUE(till->cartEmpty());
    // Beyond what any decimal holds, the price must not read as zero and give the goods away.
    db->transaction([&](LocalDatabase::Tx& tx) {
        // A copy of a stored record with a 40-digit price, a new id and an empty barcode.
        QJsonObject diamond = *tx.get(Table::Products, "milo");
        diamond.insert("id", "unreadable");
        diamond.insert("name", "Diamond");
        diamond.insert("sku", "DIAMOND");
        diamond.insert("barcode", "");
        diamond.insert("sellingPrice", "1234567890123456789012345678901234567890");
        tx.put(Table::Products, diamond);
    });
    till->reload();
    EXPECT_NO_THROW(till->addProduct("unreadable"));
    EXPECT_EQ(toastTexts().constLast(),
        "error: The price of Diamond is too large to sell. Correct it on the Products page first.");
    EXPECT_TRUE(till->cartEmpty());
    // A bulk row beyond the limit is no bulk price: the selling price holds at any quantity.
    for (int i = 0; i < 6; ++i)
        till->addProduct("tiered");
    EXPECT_EQ(till->totalText(), "\u20B5300.00");
    till->remove("tiered");
    // The till still sells normally afterwards.
    till->addProduct("milo");
    EXPECT_EQ(till->totalText(), "\u20B545.00");
}

TEST_F(TillScreen, TheDiscountRowShowsOnlyADiscountThatTakesMoneyOff)
{
    struct Case {
        const char* percent;
        bool shown;
        const char* text;
    };
    // An empty or zero percent shows nothing. Ten percent of 45.00 is 4.50, shown with a minus
    // sign before the currency sign.
    const Case cases[] = {
        { "", false, "" },
        { "0", false, "" },
        { "0.001", false, "" }, // 0.00045 off rounds to no money at all
        { "10", true, "\u2212\u20B54.50" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        till->addProduct("milo");
        till->setLineDiscount("milo", QString::fromLatin1(c.percent));
        EXPECT_EQ(till->discountShown(), c.shown);
        EXPECT_EQ(till->discountText(), QString::fromUtf8(c.text));
        till->remove("milo");
    }
    // A role without discounts never shows the row.
    signIn(sessionFor(QStringLiteral("cashier"), QStringList { "sales.sell" }));
    till->addProduct("milo");
    EXPECT_FALSE(till->discountShown());
}

TEST_F(TillScreen, APickedCreditCustomerCanBeClearedAgain)
{
    // This customer has no phone and owes nothing.
    putRecord(Table::Customers,
        QJsonObject { { "id", "c1" }, { "businessId", "b1" }, { "name", "Esi Boateng" }, { "balance", "0.00" } });
    till->addProduct("milo");
    till->setPaymentMethod("credit");
    till->setCreditCustomer("c1");
    ASSERT_EQ(till->creditCustomerId(), "c1");
    ASSERT_TRUE(till->canComplete());
    // An empty id clears the pick, along with the note about what the customer owes.
    till->setCreditCustomer(QString());
    EXPECT_EQ(till->creditCustomerId(), "");
    EXPECT_EQ(till->creditCustomerNote(), "");
    EXPECT_FALSE(till->canComplete()) << "a credit sale waits for a customer again";
}

TEST(KeyboardWedgeRules, WhichKeysTheTillTakes)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool editable;
        bool dialog;
        bool enterWanted;
        KeyboardWedge::Action action;
    };
    using A = KeyboardWedge::Action;
    // Printable characters, shifted letters and keypad digits reach the till as characters. Space,
    // Ctrl or Alt combinations, arrows and Tab are ignored, and so is any key while a text box is
    // editable or a dialog is open. Either Enter key acts only when the till wants Enter.
    const Case cases[] = {
        { "digit", Qt::Key_6, Qt::NoModifier, "6", false, false, false, A::Character },
        { "shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", false, false, false, A::Character },
        { "keypad digit", Qt::Key_1, Qt::KeypadModifier, "1", false, false, false, A::Character },
        { "space", Qt::Key_Space, Qt::NoModifier, " ", false, false, false, A::Ignore },
        { "ctrl+c", Qt::Key_C, Qt::ControlModifier, "\x03", false, false, false, A::Ignore },
        { "alt+a", Qt::Key_A, Qt::AltModifier, "a", false, false, false, A::Ignore },
        { "in a text box", Qt::Key_6, Qt::NoModifier, "6", true, false, false, A::Ignore },
        { "in a dialog", Qt::Key_6, Qt::NoModifier, "6", false, true, false, A::Ignore },
        { "arrow", Qt::Key_Left, Qt::NoModifier, "", false, false, false, A::Ignore },
        { "tab", Qt::Key_Tab, Qt::NoModifier, "\t", false, false, false, A::Ignore },
        { "enter with text", Qt::Key_Return, Qt::NoModifier, "\r", false, false, true, A::Enter },
        { "keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", false, false, true, A::Enter },
        { "enter with nothing", Qt::Key_Return, Qt::NoModifier, "\r", false, false, false, A::Ignore },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The event is built directly, so classify is tested with no window.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(KeyboardWedge::classify(event, c.editable, c.dialog, c.enterWanted), c.action);
    }
}

// The screen itself, offscreen: it loads without a QML warning, and a scanner's keys reach
// the cart without anyone clicking the search box.
TEST_F(TillScreen, TheScreenTakesAScanWithoutAClick)
{
    // Tax is on, and the custom role may discount up to 10 percent.
    TaxSettings tax = defaultTaxSettings();
    tax.enabled = true;
    signIn(sessionFor(QStringLiteral("cashier"), kCashierKeys, { { "tax", tax.toJson() } }, QStringLiteral("10")));
    // The screen reaches the model through this instance; it is cleared at the end.
    TillModel::setInstance(till);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    QList<QQmlError> warnings;
    // Every QML warning is collected and reported as a failure at the end, so a screen that loads
    // with warnings still fails.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& w) { warnings += w; });
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1100, 720);
    view.setSource(QUrl(QStringLiteral("qrc:/Vendorquill/Selling/CheckoutScreen.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready)
        << (view.errors().isEmpty() ? "" : view.errors().first().toString().toStdString());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Something other than the search box holds the keyboard.
    view.rootObject()->forceActiveFocus();
    typeInto(&view, QStringLiteral("5449000000996"));
    EXPECT_EQ(till->searchText(), "5449000000996");
    // Return adds the crate by its barcode and clears the box.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(quantityOf("cola"), "1");
    EXPECT_EQ(till->searchText(), "");
    till->addProduct("milo");
    till->setLineDiscount("milo", "10");
    // With tax on, this cart has three rows in the tax model.
    EXPECT_EQ(till->taxRows()->rowCount(), 3);
    QCoreApplication::processEvents();
    // Screenshots are saved only when VQ_TILL_SCREENSHOTS names a directory.
    if (const QByteArray dir = qgetenv("VQ_TILL_SCREENSHOTS"); !dir.isEmpty())
        view.grabWindow().save(QString::fromLocal8Bit(dir) + "/till-cart.png");

    till->completeSale();
    QCoreApplication::processEvents();
    ASSERT_TRUE(till->receiptShowing());
    if (const QByteArray dir = qgetenv("VQ_TILL_SCREENSHOTS"); !dir.isEmpty())
        view.grabWindow().save(QString::fromLocal8Bit(dir) + "/till-receipt.png");

    // The next scan, while the receipt shows, starts the next sale.
    typeInto(&view, QStringLiteral("6001087357210"));
    // With the receipt showing, the scanned code starts a new sale and adds the 45.00 product.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(till->receiptShowing());
    EXPECT_EQ(quantityOf("milo"), "1");
    EXPECT_EQ(till->searchText(), "");

    for (const QQmlError& warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
    // The model is deleted with the fixture, so the instance must not keep pointing at it.
    TillModel::setInstance(nullptr);
}

} // namespace
