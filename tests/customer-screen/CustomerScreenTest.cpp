/*
 * Tests the customer-facing screen. CustomerView is built from the till's own cart derivation,
 * with words for quantities and line notes, and none of the costs, floors or bargained-away
 * prices. Messages the window cannot read are refused, and a BroadcastChannel carries views
 * between windows. The CheckoutPublisher to link to CustomerScreenPage flow goes through welcome,
 * cart and thanks. Counter holds a cart and derives it as the till does, and Watcher counts the
 * views a page receives. Views reach a page after the call that sent them, so the tests wait with
 * waitUntil.
 */
#include "CheckoutPublisher.h"
#include "CustomerScreenLink.h"
#include "CustomerScreenPage.h"
#include "CustomerView.h"
#include "TempDir.h"
#include "TillFixture.h"

#include "CartView.h"
#include "Money.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>

// Imports the statically linked QML modules, so the qrc module loaded by the page test and its
// types resolve.
Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_CustomerScreenPlugin)

using namespace vq;
using namespace vq::customerscreen;
using vq::test::ProductSpec;

namespace {

// The cedi sign, which prefixes the amounts the page shows.
const QString cedi = QStringLiteral("\u20B5");

// Tax is enabled with default settings so cart views carry tax rows; customerScreen switches
// publishing on or off.
QJsonObject business(bool customerScreen = true)
{
    TaxSettings tax = defaultTaxSettings();
    tax.enabled = true;
    return { { "id", "shop-1" }, { "name", "Adom Provisions" }, { "mode", "local" }, { "customerScreen", customerScreen },
        { "allowDiscounts", true }, { "allowBargaining", true }, { "themeId", "forest" }, { "tax", tax.toJson() } };
}

// A cart at the counter: products with cost and lowest prices the customer must never
// see, and the till's own derivation of it.
struct Counter {
    till::TillProducts products;
    till::CartState state;
    // The access used when deriving the cart.
    access::Access access = test::ownerAccess();
    QJsonObject shop = business();

    // Milo has a lowest price of 38.19, rice is sold by the carton with a price of 110.00 from 3
    // on, and oil by the litre; every cost and lowest price here is checked never to reach the
    // customer.
    Counter()
        : products(test::tillOf({
            ProductSpec { .id = "milo", .name = "Milo 400g", .price = "45.00", .cost = "31.17", .lowest = "38.19" },
            ProductSpec { .id = "rice", .name = "Rice 5kg", .price = "120.00", .stock = "600", .unit = "carton",
                .unitsPerCase = 12, .cost = "83.41", .tiers = { { "3", "110.00" } } },
            ProductSpec { .id = "oil", .name = "Palm oil", .price = "18.50", .unit = "litre", .cost = "12.03" },
        }))
    {
    }

    void add(const char* id, int times = 1)
    {
        // Each call adds one unit of the product; the id must exist, since byId's result is
        // dereferenced.
        for (int i = 0; i < times; ++i)
            till::lineAdded(state, *products.byId(QString::fromLatin1(id)));
    }

    till::CartView derived() const
    {
        till::CartContext context;
        context.access = &access;
        // Reads the current shop on each call, so tests that insert into shop change the next
        // derivation.
        context.business = till::BusinessRules::fromBusiness(shop);
        context.products = &products;
        return till::deriveCart(state, context);
    }

    CustomerView view() const { return cartView(Shop::fromBusiness(shop), state, derived()); }

    void completeSale(const QString& saleId, const char* total, const char* method)
    {
        till::CompletedSale sale;
        sale.sale = { { "id", saleId }, { "total", total }, { "paymentMethod", method } };
        // The cart's current lines are passed as the sold lines with per-item discounts; the
        // sale's total and method are what the thanks shows.
        till::saleCompleted(state, sale, state.lines, till::DiscountMode::PerItem);
    }
};

// Walks objects and arrays to any depth, gathering every key and every string value; numbers,
// booleans and nulls add nothing.
void collectStrings(const QJsonValue& value, QStringList& keys, QStringList& texts)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            keys << it.key();
            collectStrings(it.value(), keys, texts);
        }
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            collectStrings(item, keys, texts);
    } else if (value.isString()) {
        texts << value.toString();
    }
}

// The page of a customer's window, with everything it has been shown.
struct Watcher {
    CustomerScreenPage page;
    int views = 0;
    Watcher()
    {
        // views counts every viewChanged, and waitForViews(n) waits until at least n have arrived.
        QObject::connect(&page, &CustomerScreenPage::viewChanged, [this] { ++views; });
    }
    bool waitForViews(int n) { return test::waitUntil([&] { return views >= n; }); }
};

} // namespace

TEST(CustomerViewWords, QuantityWithItsUnit)
{
    struct Case {
        const char* quantity;
        const char* unit;
        const char* shown;
    };
    const Case cases[] = {
        { "2", "carton", "2 cartons" },
        { "1", "carton", "1 carton" },
        { "1.000", "crate", "1 crate" },
        { "3", "piece", "3" },
        { "0.5", "kg", "0.5 kg" },
        { "1", "litre", "1 litre" },
        { "2.50", "litre", "2.5 litres" },
        { "4", "bottle", "4 bottles" },
        { "7", "something-else", "7" },
    };
    // The cases show the rules: count units gain an "s" past one, "kg" never does, "piece" and
    // unknown units show the number alone, and trailing zeros drop ("2.50" litre is "2.5 litres").
    for (const Case& c : cases)
        EXPECT_EQ(quantityText(test::D(c.quantity), QString::fromLatin1(c.unit)), QString::fromLatin1(c.shown))
            << c.quantity << ' ' << c.unit;
}

TEST(CustomerViewWords, LineNotes)
{
    Counter counter;
    counter.add("milo");
    // Three cartons reach the tier at 3, so rice has a bulk price to note.
    counter.add("rice", 3); // reaches the bulk price
    struct Case {
        const char* percent;
        till::DiscountMode mode;
        const char* milo;
        const char* rice;
    };
    const Case cases[] = {
        { "12.50", till::DiscountMode::PerItem, "12.5% off", "12.5% off" },
        { "10", till::DiscountMode::PerItem, "10% off", "10% off" },
        { "33.333", till::DiscountMode::PerItem, "33.33% off", "33.33% off" },
        { "0", till::DiscountMode::PerItem, nullptr, "Bulk price" },
        // A whole-sale discount is not the line's: only the bulk price is noted.
        { "12.50", till::DiscountMode::WholeSale, nullptr, "Bulk price" },
    };
    for (const Case& c : cases) {
        // Percentages lose trailing zeros and keep at most two decimals: "12.50" shows "12.5% off"
        // and "33.333" shows "33.33% off"; a line's own discount is noted in place of its bulk
        // price.
        for (till::CartLine& line : counter.state.lines)
            line.discountPercent = QString::fromLatin1(c.percent);
        const auto note = [&](const char* id) {
            // A missing note becomes "(none)", so it can be compared as text.
            return lineNote(*counter.state.line(QString::fromLatin1(id)), c.mode).value_or("(none)");
        };
        EXPECT_EQ(note("milo"), c.milo ? QString::fromLatin1(c.milo) : "(none)") << c.percent;
        EXPECT_EQ(note("rice"), c.rice ? QString::fromLatin1(c.rice) : "(none)") << c.percent;
    }
}

TEST(CustomerView, CartCarriesTheTillsTotalsAndNothingOfCostOrFloor)
{
    Counter counter;
    counter.add("milo", 2);
    counter.add("rice", 3);
    counter.add("oil");
    // Worked example: milo 2 × 45.00 = 90.00, and 10% off gives 81.00.
    till::lineDiscountPercentChanged(counter.state, u"milo", "10");
    // A bargained price: the asking price and the floor stay on the till.
    till::lineAgreedPriceChanged(counter.state, u"oil", QStringLiteral("17.00"));
    till::paymentMethodChanged(counter.state, till::PaymentMethod::Momo);
    const till::CartView derived = counter.derived();
    const CustomerView view = counter.view();

    ASSERT_EQ(view.kind, ViewKind::Cart);
    ASSERT_EQ(view.lines.size(), 3);
    EXPECT_EQ(view.lines[0], (Line { "Milo 400g", "2", "45.00", "81.00", "10% off" }));
    EXPECT_EQ(view.lines[1], (Line { "Rice 5kg", "3 cartons", "110.00", "330.00", "Bulk price" }));
    EXPECT_EQ(view.lines[2], (Line { "Palm oil", "1 litre", "17.00", "17.00", std::nullopt }));
    // Each total is the till's own figure rounded to money, not one worked out again.
    EXPECT_EQ(view.subtotal, derived.totals.subtotal.roundMoney().toString());
    EXPECT_EQ(view.discount, derived.totals.discount.roundMoney().toString());
    EXPECT_EQ(view.total, derived.totals.total.roundMoney().toString());
    EXPECT_EQ(view.taxTotal, derived.totals.tax.total.roundMoney().toString());
    ASSERT_EQ(view.taxes.size(), derived.taxRows.size());
    EXPECT_FALSE(view.taxes.isEmpty());
    EXPECT_EQ(view.paymentMethod, "MoMo");

    // Every field that crosses to the customer's window, and every text in it.
    QStringList keys;
    QStringList texts;
    collectStrings(viewMessage(view), keys, texts);
    keys.removeDuplicates();
    keys.sort();
    // Any key outside this list in the message fails the test.
    const QStringList allowed { "amount", "discount", "id", "kind", "label", "lines", "logoUrl", "name", "note",
        "paymentMethod", "quantity", "shop", "subtotal", "taxTotal", "taxes", "themeId", "total", "type",
        "typography", "unitPrice", "view" };
    for (const QString& key : keys)
        EXPECT_TRUE(allowed.contains(key)) << "the view carries " << key.toStdString();
    // Every product's cost, milo's lowest price and oil's bargained-away asking price.
    for (const char* secret : { "31.17", "38.19", "83.41", "12.03", "18.50" })
        EXPECT_FALSE(texts.join('|').contains(QLatin1String(secret))) << secret << " reached the customer";

    // What the window reads back is what the till sent.
    EXPECT_EQ(CustomerView::fromJson(view.toJson()), view);
}

TEST(CustomerView, DiscountAndTaxOnlyWhenTheCartHasThem)
{
    Counter counter;
    counter.add("milo");
    // No line discount, so the view has no Discount row.
    EXPECT_EQ(counter.view().discount, std::nullopt) << "no discount: no Discount row";

    till::lineDiscountPercentChanged(counter.state, u"milo", "10");
    // The line keeps its 10%, but a shop that does not allow discounts never shows one.
    counter.shop.insert("allowDiscounts", false);
    EXPECT_EQ(counter.view().discount, std::nullopt) << "discounts not allowed: never shown";

    // A tax object with only enabled false removes both the tax total and its rows.
    counter.shop.insert("tax", QJsonObject { { "enabled", false } });
    const CustomerView untaxed = counter.view();
    EXPECT_EQ(untaxed.taxTotal, std::nullopt);
    EXPECT_TRUE(untaxed.taxes.isEmpty());

    // Removing the last line turns the view back into the welcome.
    till::lineRemoved(counter.state, u"milo");
    EXPECT_EQ(counter.view().kind, ViewKind::Idle);
}

TEST(CustomerView, UnreadableMessagesAreRefused)
{
    const QJsonObject shop { { "id", "s" }, { "name", "Shop" } };
    // An unknown kind, a thanks whose total is not an amount, a line price in exponent form, and a
    // discount that is not an amount: each one is refused as a whole.
    const QJsonObject cases[] = {
        { { "kind", "party" } },
        { { "kind", "thanks" }, { "shop", shop }, { "total", "lots" }, { "paymentMethod", "Cash" } },
        { { "kind", "cart" }, { "total", "1.00" }, { "subtotal", "1.00" },
            { "lines", QJsonArray { QJsonObject { { "name", "x" }, { "unitPrice", "1e9" }, { "total", "1.00" } } } } },
        { { "kind", "cart" }, { "total", "1.00" }, { "subtotal", "1.00" }, { "discount", "free" } },
    };
    for (const QJsonObject& json : cases)
        EXPECT_EQ(CustomerView::fromJson(json), std::nullopt) << QJsonDocument(json).toJson().constData();
}

TEST(CustomerChannel, DeliversLaterInOrderAndNeverToTheSender)
{
    BroadcastChannel a(kChannelName);
    BroadcastChannel b(kChannelName);
    BroadcastChannel other(QStringLiteral("another-channel"));
    QList<int> heardByB;
    int heardByA = 0;
    int heardByOther = 0;
    QObject::connect(&b, &BroadcastChannel::message, [&](const QJsonObject& m) { heardByB << m.value("n").toInt(); });
    QObject::connect(&a, &BroadcastChannel::message, [&] { ++heardByA; });
    QObject::connect(&other, &BroadcastChannel::message, [&] { ++heardByOther; });
    // Five posts from a, all made before any delivery can happen.
    for (int n = 1; n <= 5; ++n)
        a.postMessage({ { "n", n } });
    // Delivery is queued, never made inside postMessage.
    EXPECT_TRUE(heardByB.isEmpty()) << "delivered inside the post";
    ASSERT_TRUE(test::waitUntil([&] { return heardByB.size() == 5; }));
    EXPECT_EQ(heardByB, (QList<int> { 1, 2, 3, 4, 5 }));
    // The sender never hears its own posts, and a channel of another name hears nothing.
    EXPECT_EQ(heardByA, 0);
    EXPECT_EQ(heardByOther, 0);

    // A member that goes before its messages arrive hears nothing, and nothing breaks.
    auto* closing = new BroadcastChannel(kChannelName);
    int heardByClosing = 0;
    QObject::connect(closing, &BroadcastChannel::message, [&] { ++heardByClosing; });
    a.postMessage({ { "n", 6 } });
    // Deleted after the post but before its delivery; b must still get the message.
    delete closing;
    ASSERT_TRUE(test::waitUntil([&] { return heardByB.size() == 6; }));
    EXPECT_EQ(heardByClosing, 0);
}

// The till and a customer's window, as in the program: the publisher fed by cart changes
// and a page listening on the channel.
class CustomerScreenFlow : public ::testing::Test {
protected:
    // A short thanks time, so the flow test can wait for the thanks to end.
    static constexpr int kShortThanks = 300;
    CustomerScreenLink link { nullptr };
    CheckoutPublisher publisher { link, kShortThanks };
    Counter counter;

    // Stands in for the till pushing its state after each change; nothing reaches a page until
    // this is called.
    void changed() { publisher.update(counter.state, counter.derived(), counter.shop); }
};

TEST_F(CustomerScreenFlow, TheCustomerWatchesTheCartThenTheThanksThenTheWelcome)
{
    // Published before any window exists; the page's hello is answered with the latest view, here
    // the welcome.
    changed();
    Watcher screen;
    ASSERT_TRUE(screen.waitForViews(1)) << "the hello was not answered";
    EXPECT_EQ(screen.page.kind(), "idle");
    EXPECT_EQ(screen.page.welcomeTo(), "to Adom Provisions");

    counter.add("milo");
    changed();
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.kind() == "cart"; }));
    // "1 item" counts lines, not units: one milo and two rice cartons below make "2 items".
    EXPECT_EQ(screen.page.itemCount(), "1 item");
    counter.add("rice", 2);
    changed();
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.lineCount() == 2; }));
    EXPECT_EQ(screen.page.itemCount(), "2 items");
    // Two cartons are below the tier at 3, so rice shows its 120.00 price; the total is 45.00 + 2
    // × 120.00 = 285.00.
    EXPECT_EQ(screen.page.linesModel()->rows()[1].quantity, "2 cartons \u00D7 " + cedi + "120.00");
    EXPECT_EQ(screen.page.totalText(), cedi + "285.00");
    EXPECT_EQ(screen.page.payingBy(), "Paying by Cash");
    // The shop's palette colours the page; an id this program does not know is the default.
    EXPECT_EQ(screen.page.primaryColor(), "#111111");
    counter.shop.insert("themeId", "teal");
    changed();
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.primaryColor() == "#2a9d8f"; }));
    EXPECT_EQ(screen.page.softColor(), "#ecfdf7");

    counter.completeSale("sale-1", "285.00", "card");
    changed();
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.kind() == "thanks"; }));
    // The sale's method "card" is shown as "Card".
    EXPECT_EQ(screen.page.paidText(), "You paid " + cedi + "285.00 by Card.");
    // The receipt goes away on the till; the customer still reads the thanks.
    till::receiptDismissed(counter.state);
    changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.page.kind(), "thanks");

    // The thanks ends on its own and the page returns to the welcome, after which the publisher
    // stops thanking.
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.kind() == "idle"; }, 3000)) << "the thanks never ended";
    EXPECT_FALSE(publisher.thanking());
}

TEST_F(CustomerScreenFlow, TheNextItemDuringTheThanksShowsTheCartAtOnce)
{
    changed();
    counter.add("milo");
    changed();
    counter.completeSale("sale-1", "45.00", "cash");
    changed();
    Watcher screen;
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.kind() == "thanks"; }));
    // An item rung up during the thanks shows the cart at once.
    counter.add("oil");
    changed();
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.kind() == "cart"; }));
    EXPECT_TRUE(publisher.thanking()) << "the thanks is still remembered for an emptied cart";

    // A newer sale restarts the time.
    counter.completeSale("sale-2", "18.50", "momo");
    changed();
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.kind() == "thanks"; }));
    EXPECT_EQ(screen.page.paidText(), "You paid " + cedi + "18.50 by MoMo.");
}

TEST_F(CustomerScreenFlow, AReceiptAlreadyOnTheTillIsNotThanked)
{
    counter.add("milo");
    counter.completeSale("old-sale", "45.00", "cash");
    // The sale is completed before anything is published, so the first view is the welcome, not a
    // thanks.
    changed();
    Watcher screen;
    ASSERT_TRUE(screen.waitForViews(1));
    EXPECT_EQ(screen.page.kind(), "idle");
    EXPECT_FALSE(publisher.thanking());
}

TEST_F(CustomerScreenFlow, AWindowOpenedLaterSeesTheCartAtOnce)
{
    counter.add("milo", 3);
    changed();
    QCoreApplication::processEvents();
    Watcher late;
    // Before its hello is answered, a new page starts on the welcome.
    EXPECT_EQ(late.page.kind(), "idle") << "before any answer, the welcome";
    ASSERT_TRUE(late.waitForViews(1));
    EXPECT_EQ(late.page.kind(), "cart");
    // Milo is sold by the piece, so only the count shows before the unit price.
    EXPECT_EQ(late.page.linesModel()->rows()[0].quantity, "3 \u00D7 " + cedi + "45.00");
}

TEST_F(CustomerScreenFlow, ABusinessWithoutTheScreenPublishesNothing)
{
    counter.shop.insert("customerScreen", false);
    counter.add("milo");
    changed();
    Watcher screen;
    // Two rounds of events give the page's hello and any answer time to arrive; none may come.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.views, 0);
    // The link keeps no latest view, so a later window gets nothing either.
    EXPECT_FALSE(link.latest().has_value());
}

TEST_F(CustomerScreenFlow, TheLongCartChangesOnlyTheRowsThatChanged)
{
    Watcher screen;
    for (int i = 0; i < 3; ++i)
        counter.add("milo");
    counter.add("rice");
    changed();
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.lineCount() == 2; }));
    int resets = 0;
    int inserts = 0;
    QList<int> changedRows;
    auto* model = screen.page.linesModel();
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    QObject::connect(model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& from, const QModelIndex& to) { changedRows << from.row() << to.row(); });
    // The first oil inserts one row; the second only changes that row (row 2), with no reset of
    // the model.
    counter.add("oil");
    changed();
    ASSERT_TRUE(test::waitUntil([&] { return screen.page.lineCount() == 3; }));
    counter.add("oil");
    changed();
    ASSERT_TRUE(test::waitUntil([&] { return !changedRows.isEmpty(); }));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(changedRows, (QList<int> { 2, 2 }));
}

// The shop's own logo on this device goes before the cloud's address; a shop without one
// shows the address, and the device is asked once per shop, not per cart change.
TEST(CustomerScreenLogo, TheDevicesOwnLogoGoesFirst)
{
    QStringList asked;
    // A static hook giving a logo revision for a business id, or an empty string when that shop
    // has none on the device.
    CustomerScreenPage::setLocalLogo([&](const QString& businessId) {
        asked << businessId;
        return businessId == u"shop-1" ? QStringLiteral("rev1") : QString();
    });
    Counter counter;
    counter.shop.insert("logoUrl", "https://cloud.example/logos/shop.webp");
    CustomerScreenPage page;
    page.show(counter.view());
    const QString own = page.logoUrl();
    EXPECT_TRUE(own.startsWith("image://receiptlogo/")) << own.toStdString();
    EXPECT_TRUE(own.endsWith("#rev1")) << own.toStdString();
    const QByteArray key = QByteArray::fromBase64(
        own.section('/', 3).section('#', 0, 0).toLatin1(), QByteArray::Base64UrlEncoding);
    EXPECT_EQ(key, "business:shop-1");
    counter.add("milo");
    page.show(counter.view());
    // The same shop keeps the same url, and the hook is not asked again.
    EXPECT_EQ(page.logoUrl(), own);

    counter.shop.insert("id", "shop-2");
    page.show(counter.view());
    // A shop with no logo on the device falls back to the shop's logoUrl.
    EXPECT_EQ(page.logoUrl(), "https://cloud.example/logos/shop.webp");
    EXPECT_EQ(asked, (QStringList { "shop-1", "shop-2" }));
    // The hook is static, so it is cleared for the tests that follow.
    CustomerScreenPage::setLocalLogo({});
}

// The page itself, offscreen: what each state puts in front of the customer.
TEST(CustomerScreenPageQml, EachStateShowsItsWords)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vendorquill/CustomerScreen/CustomerScreenScreen.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    // The CustomerScreenPage lives as a child object of the loaded screen.
    auto* page = root->findChild<CustomerScreenPage*>();
    ASSERT_NE(page, nullptr);

    auto* rootItem = qobject_cast<QQuickItem*>(root.get());
    ASSERT_NE(rootItem, nullptr);
    // In a window, as the program shows it, so that layouts and the list lay out.
    QQuickWindow window;
    window.resize(1024, 640);
    rootItem->setParentItem(window.contentItem());
    rootItem->setSize(QSizeF(1024, 640));
    window.show();
    // The result is not asserted; the text checks below would fail in any case if nothing were
    // laid out.
    test::waitUntil([&] { return window.isExposed(); }, 2000);
    // Every text on screen, walking the items as drawn (list rows are items, not children).
    const auto shownTexts = [&] {
        QStringList texts;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            // An invisible item hides its whole subtree, so none of its texts count.
            if (!item->isVisible())
                return;
            const QVariant text = item->property("text");
            if (text.isValid() && !text.toString().isEmpty())
                texts << text.toString();
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(rootItem);
        return texts;
    };
    // VQ_SCREENSHOTS=<folder> keeps a picture of each state to look at.
    const QString pictures = qEnvironmentVariable("VQ_SCREENSHOTS");
    const auto picture = [&](const char* name) {
        // Pictures are saved only when VQ_SCREENSHOTS names a folder.
        if (pictures.isEmpty())
            return;
        const QString file = pictures + QStringLiteral("/customer-screen-%1.png").arg(QLatin1String(name));
        EXPECT_TRUE(window.grabWindow().save(file)) << file.toStdString();
    };
    EXPECT_TRUE(shownTexts().contains("Welcome"));
    picture("idle");
    EXPECT_TRUE(shownTexts().contains("Your items and their prices show here as they are rung up."));

    Counter counter;
    counter.add("milo", 2);
    counter.add("rice", 3);
    counter.add("oil", 2);
    till::lineDiscountPercentChanged(counter.state, u"milo", "12.5");
    page->show(counter.view());
    QCoreApplication::processEvents();
    // The list lays its rows out on the next polish.
    test::waitUntil([&] { return shownTexts().contains("Milo 400g"); }, 2000);
    const QStringList cart = shownTexts();
    // Worked numbers: "3 items" counts lines; milo 2 × 45.00 = 90.00, and 12.5% off is 11.25,
    // shown after a minus sign; three rice cartons reach the 110.00 tier and show "Bulk price".
    for (const QString& expected : { QString("Your items"), QString("3 items"), QString("3 cartons \u00D7 ") + cedi + "110.00", QString("Bulk price"), QString("Milo 400g"), QString("12.5% off"),
             QString("Subtotal"), QString("Discount"), QString("Included tax"), QString("Total"),
             QString("Paying by Cash"), "2 \u00D7 " + cedi + "45.00", "\u2212" + cedi + "11.25" })
        EXPECT_TRUE(cart.contains(expected)) << expected.toStdString() << " is not shown in " << cart.join(" | ").toStdString();
    picture("cart");
    // Milo's cost and lowest price appear nowhere on the page.
    for (const QString& text : cart)
        EXPECT_FALSE(text.contains("31.17") || text.contains("38.19")) << text.toStdString();

    page->show(thanksView(Shop::fromBusiness(counter.shop), test::D("78.75"), "Cash"));
    QCoreApplication::processEvents();
    const QStringList thanks = shownTexts();
    EXPECT_TRUE(thanks.contains("Thank you!"));
    EXPECT_TRUE(thanks.contains("You paid " + cedi + "78.75 by Cash."));
    EXPECT_TRUE(thanks.contains("Please come again."));
    picture("thanks");
    // The thanks replaces the cart, so the cart's heading is gone.
    EXPECT_FALSE(thanks.contains("Your items"));
}
