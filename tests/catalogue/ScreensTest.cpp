// The catalogue's screen models on a real device database: what each screen shows,
// which checks stop a save and with which words, and what a save writes.

#include "ActiveBranch.h"
#include "ActivityRecorder.h"
#include "AuthStore.h"
#include "CatalogueContext.h"
#include "CatalogueFixture.h"
#include "CatalogueQueries.h"
#include "KeyValueStore.h"
#include "ProductFormPage.h"
#include "ProductListPage.h"
#include "ProductRepository.h"
#include "ProductRules.h"
#include "RecentlySynced.h"
#include "Router.h"
#include "StockAdjustments.h"
#include "StockMovementPage.h"
#include "Toasts.h"

#include <QTest>

#include <functional>

using namespace vq;
using namespace vq::catalogue;

namespace {

// Builds a signed-in session for business b1 whose user id is "u-" plus the role, so "owner" gives
// "u-owner", the same actor that add passes to the repository. Only when a permission list is
// given does it build access from a custom role r1 holding exactly those permissions; otherwise
// access keeps the Session default.
Session sessionFor(const QString& role, std::optional<QStringList> permissions = std::nullopt)
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.user = { { "id", "u-" + role }, { "businessId", "b1" }, { "name", "Esi Badu" }, { "role", role } };
    s.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "local" }, { "allowSets", true },
        { "allowBargaining", true } };
    if (permissions) {
        access::Role r;
        r.id = QStringLiteral("r1");
        r.name = QStringLiteral("Custom");
        r.permissions = *permissions;
        s.access = access::buildAccess(role, &r);
    }
    return s;
}

// Fixture on top of the CatalogueDb database fixture, which supplies db, m_dir, stored and
// stockOf. It wires one CatalogueEnv that every page built in a test reads, so pages, repository
// and queries all share the same database.
class Screens : public test::CatalogueDb {
protected:
    // Order matters: auth exists before router and branch, which take it, and activity exists
    // before repo and adjustments, which get its pointer. env only copies raw pointers, so every
    // object it points at must outlive the pages a test builds.
    void SetUp() override
    {
        CatalogueDb::SetUp();
        storage = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("settings.ini")));
        auth = new AuthStore(&owner);
        // Every test starts signed in as the owner; tests that check roles swap the session later
        // with another sessionRestored call.
        auth->sessionRestored(sessionFor(QStringLiteral("owner")));
        router = new Router(auth, true, &owner);
        toasts = new Toasts(&owner);
        activity = std::make_unique<activity::ActivityRecorder>(*db);
        queries = std::make_unique<CatalogueQueries>(*db);
        ProductRepository::Options options;
        options.activity = activity.get();
        repo = std::make_unique<ProductRepository>(*db, options);
        adjustments = std::make_unique<StockAdjustments>(*db, activity.get());
        branch = new ActiveBranch(auth, db.get(), storage.get(), &owner);
        env.database = db.get();
        env.queries = queries.get();
        env.repository = repo.get();
        env.adjustments = adjustments.get();
        env.recent = &recent;
        env.branch = branch;
        env.auth = auth;
        env.router = router;
        env.toasts = toasts;
    }

    // Returns only the newest toast's text, or an empty string when none was shown; earlier toasts
    // stay in the list but are not checked here.
    QString lastToast() const { return toasts->toasts().isEmpty() ? QString() : toasts->toasts().last().text; }

    // Creates a product straight through the repository, bypassing any form, with cost 5 and
    // selling price 8. Stock is a decimal string in pieces: add("Peak Milk", "PEAK", "60",
    // Unit::Carton, 24) stores 60 pieces, which the list later shows as 2.5 cartons.
    Product add(const char* name, const char* sku, const char* stock = "0", Unit unit = Unit::Piece,
        std::optional<int> perCase = std::nullopt)
    {
        ProductInput in;
        in.name = QString::fromUtf8(name);
        in.sku = QString::fromUtf8(sku);
        in.costPrice = dec("5");
        in.sellingPrice = dec("8");
        in.unit = unit;
        in.unitsPerCase = perCase;
        in.quantityInStock = dec(stock);
        return repo->create("b1", in, { "u-owner" });
    }

    // A new-product form with every required field filled.
    std::unique_ptr<ProductFormPage> newForm()
    {
        // Opening with an empty string gives the new-product form rather than an edit.
        auto form = std::make_unique<ProductFormPage>(env);
        form->open(QString());
        form->setName(QStringLiteral("Milo 400g"));
        // Typing the SKU, rather than letting it follow the name, keeps it at MILO-1, so later
        // lookups by code and the duplicate-SKU test can rely on it.
        form->typeSku(QStringLiteral("MILO-1"));
        form->setBarcode(QStringLiteral("2000000000008"));
        form->setCostPrice(QStringLiteral("12"));
        // Selling price 15.50 is the bound the cases below cross: a lowest price of 16 or a bulk
        // price of 15.51 is above it.
        form->setSellingPrice(QStringLiteral("15.50"));
        return form;
    }

    // Parent of auth, router, toasts and branch, which it deletes when the fixture goes. Declared
    // first, it is destroyed last.
    QObject owner;
    std::unique_ptr<KeyValueStore> storage;
    AuthStore* auth = nullptr;
    Router* router = nullptr;
    Toasts* toasts = nullptr;
    std::unique_ptr<activity::ActivityRecorder> activity;
    std::unique_ptr<CatalogueQueries> queries;
    std::unique_ptr<ProductRepository> repo;
    std::unique_ptr<StockAdjustments> adjustments;
    RecentlySynced recent;
    ActiveBranch* branch = nullptr;
    // Holds non-owning pointers to everything above.
    CatalogueEnv env;
};

} // namespace

// ---- Product form -----------------------------------------------------------------------

TEST_F(Screens, TheSkuFollowsTheNameUntilTypedAndRegenerateResumesIt)
{
    ProductFormPage form(env);
    form.open(QString());
    // The SKU follows the name only after a delay, so the check polls with waitUntil instead of
    // reading it at once.
    form.setName(QStringLiteral("Rice"));
    ASSERT_TRUE(test::waitUntil([&] { return form.sku().startsWith(QStringLiteral("RICE-")); }));
    // Regenerate switches following back on, which is why the next name change yields a MILO- SKU.
    form.regenerateSku();
    form.setName(QStringLiteral("Milo"));
    ASSERT_TRUE(test::waitUntil([&] { return form.sku().startsWith(QStringLiteral("MILO-")); }));
    // A typed SKU stops the following: after twice the follow delay, the name change to Sugar has
    // still left MY-OWN in place.
    form.typeSku(QStringLiteral("MY-OWN"));
    form.setName(QStringLiteral("Sugar"));
    QTest::qWait(2 * ProductFormPage::kSkuFollowDelayMs);
    EXPECT_EQ(form.sku(), QStringLiteral("MY-OWN"));
    EXPECT_EQ(form.skuMessage(), QString());
    form.typeSku(QString());
    EXPECT_EQ(form.skuMessage(), QStringLiteral("Enter a SKU, or press Regenerate."));
    // 65 characters is one over the 64-character limit the message states.
    form.typeSku(QString(65, u'S'));
    EXPECT_EQ(form.skuMessage(), QStringLiteral("A SKU is at most 64 characters."));
}

TEST_F(Screens, TheSameSkuInAnotherCaseIsRefused)
{
    // The stored SKU is "milo-1" while newForm types "MILO-1", so the duplicate check ignores
    // letter case; the count staying at 1 shows nothing was written.
    add("Milo sachet", "milo-1");
    auto form = newForm();
    EXPECT_FALSE(form->save());
    EXPECT_EQ(lastToast(), QStringLiteral("Another product already uses this SKU. Type a different one."));
    EXPECT_EQ(db->forBusiness("b1").count(Table::Products), 1);
}

// One change that must stop a save. label names the case in failure output, and toast is the
// expected newest toast.
struct SaveCheck {
    const char* label;
    std::function<void(ProductFormPage&)> change;
    const char* toast; // "" when the fields only mark themselves
};

class FormSaveChecks : public Screens, public ::testing::WithParamInterface<SaveCheck> { };

// Each case starts from newForm, which would otherwise save, and applies one change, so a refused
// save points at that change alone.
TEST_P(FormSaveChecks, StopTheSaveWithTheirOwnWords)
{
    auto form = newForm();
    GetParam().change(*form);
    EXPECT_FALSE(form->save()) << GetParam().label;
    // Testing the first character picks the branch: an empty toast means the fields show the
    // problem themselves and no toast may appear at all.
    if (*GetParam().toast)
        EXPECT_EQ(lastToast(), QString::fromUtf8(GetParam().toast)) << GetParam().label;
    else
        EXPECT_TRUE(toasts->toasts().isEmpty()) << GetParam().label;
    EXPECT_EQ(db->forBusiness("b1").count(Table::Products), 0) << GetParam().label;
}

// The first six cases (name, a 121-character name, "12,50" with a comma for the point, negative
// cost, missing barcode, negative stock) only mark their fields. The last four are whole-form
// checks that speak through a toast.
INSTANTIATE_TEST_SUITE_P(Cases, FormSaveChecks,
    ::testing::Values(SaveCheck { "no name", [](ProductFormPage& f) { f.setName(QString()); }, "" },
        SaveCheck { "name too long", [](ProductFormPage& f) { f.setName(QString(121, u'n')); }, "" },
        SaveCheck {
            "price is not a number", [](ProductFormPage& f) { f.setSellingPrice(QStringLiteral("12,50")); }, "" },
        SaveCheck { "negative price", [](ProductFormPage& f) { f.setCostPrice(QStringLiteral("-1")); }, "" },
        SaveCheck { "no barcode", [](ProductFormPage& f) { f.setBarcode(QString()); }, "" },
        SaveCheck { "negative stock", [](ProductFormPage& f) { f.setQuantityInStock(QStringLiteral("-3")); }, "" },
        SaveCheck {
            "set without parts", [](ProductFormPage& f) { f.setIsSet(true); }, "Add the parts this set is made of" },
        SaveCheck { "carton without units per case", [](ProductFormPage& f) { f.setUnit(QStringLiteral("carton")); },
            "A \"carton\"-unit product needs units per case set" },
        SaveCheck { "lowest above selling", [](ProductFormPage& f) { f.setLowestPrice(QStringLiteral("16")); },
            "The lowest price cannot be more than the selling price" },
        SaveCheck { "a bulk row with a problem",
            [](ProductFormPage& f) {
                // bulkPrices hands back a base pointer, cast here to the row model. Row 0 gets a
                // quantity of 12 but no price, which is enough to refuse the save.
                auto* rows = static_cast<BulkPriceRows*>(f.bulkPrices());
                rows->addRow();
                rows->setMinQuantity(0, QStringLiteral("12"));
            },
            "Fix the bulk prices first" }));

// A fresh form shows no field errors and cannot save. A value typed wrongly, such as "abc", is
// flagged at once. Empty required fields only show their messages after the first save attempt.
TEST_F(Screens, FieldsSayWhatIsWrongOnceASaveWasTried)
{
    ProductFormPage form(env);
    form.open(QString());
    EXPECT_EQ(form.nameError(), QString());
    EXPECT_FALSE(form.canSave());
    form.setCostPrice(QStringLiteral("abc"));
    EXPECT_EQ(form.costPriceError(), QStringLiteral("Enter an amount of 0 or more, for example 42.00."));
    form.save();
    EXPECT_EQ(form.nameError(), QStringLiteral("Enter the product's name."));
    EXPECT_EQ(form.sellingPriceError(), QStringLiteral("Enter an amount of 0 or more, for example 42.00."));
    EXPECT_EQ(form.barcodeError(), QStringLiteral("Scan, type or generate a barcode."));
    EXPECT_EQ(form.skuMessage(), QStringLiteral("Enter a SKU, or press Regenerate."));
}

// Amount boxes accept at most 12 digits before the point, and the stock movement quantity at most
// 9. A 37-digit entry must give the length message, not a generic one.
TEST_F(Screens, NumbersTooLongForAnyAmountAreRefusedInTheirOwnWords)
{
    const QString tooLong = QStringLiteral("That number is too long. Enter at most 12 digits before the point.");
    const QString digits37 = QStringLiteral("1234567890123456789012345678901234567");
    // Pairs each box's setter with its own error getter, so one loop covers all five boxes.
    struct Case {
        const char* box;
        std::function<void(ProductFormPage&, const QString&)> type;
        std::function<QString(const ProductFormPage&)> error;
    };
    const Case cases[] = {
        { "cost", [](ProductFormPage& f, const QString& t) { f.setCostPrice(t); },
            [](const ProductFormPage& f) { return f.costPriceError(); } },
        { "selling", [](ProductFormPage& f, const QString& t) { f.setSellingPrice(t); },
            [](const ProductFormPage& f) { return f.sellingPriceError(); } },
        { "lowest", [](ProductFormPage& f, const QString& t) { f.setLowestPrice(t); },
            [](const ProductFormPage& f) { return f.lowestPriceError(); } },
        { "opening stock", [](ProductFormPage& f, const QString& t) { f.setQuantityInStock(t); },
            [](const ProductFormPage& f) { return f.quantityError(); } },
        { "threshold", [](ProductFormPage& f, const QString& t) { f.setLowStockThreshold(t); },
            [](const ProductFormPage& f) { return f.thresholdError(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        auto form = newForm();
        c.type(*form, digits37);
        EXPECT_EQ(c.error(*form), tooLong);
        EXPECT_FALSE(form->canSave());
        EXPECT_FALSE(form->save());
        // Retyping clears the error: 999999999999.99 has exactly twelve digits before the point,
        // the largest length allowed.
        c.type(*form, QStringLiteral("999999999999.99"));
        EXPECT_EQ(c.error(*form), QString()) << "twelve whole digits are still an amount";
    }
    // None of the five refused forms wrote a product.
    EXPECT_EQ(db->forBusiness("b1").count(Table::Products), 0);

    // The stock form has a shorter limit, nine digits, and words it as a quantity.
    StockMovementPage stock(env);
    stock.openForm();
    stock.setQuantity(digits37);
    EXPECT_EQ(stock.quantityError(), QStringLiteral("That quantity is too long. Enter at most 9 digits before the point."));
}

TEST_F(Screens, BulkRowsCheckTheirQuantityAndPrice)
{
    auto form = newForm();
    auto* rows = static_cast<BulkPriceRows*>(form->bulkPrices());
    // Six additions leave five rows, so the row count stops at five, and canAddBulkPrice turns
    // false once it is reached.
    for (int i = 0; i < 6; ++i)
        rows->addRow();
    EXPECT_EQ(rows->rowCount(), 5);
    EXPECT_FALSE(form->canAddBulkPrice());
    rows->setMinQuantity(0, QStringLiteral("1"));
    rows->setUnitPrice(0, QStringLiteral("40"));
    rows->setMinQuantity(1, QStringLiteral("12"));
    rows->setMinQuantity(2, QStringLiteral("6"));
    rows->setUnitPrice(2, QStringLiteral("15.51"));
    rows->setMinQuantity(3, QStringLiteral(" 6 "));
    rows->setUnitPrice(3, QStringLiteral("14.999"));
    // Row 0's price of 40 is also above the selling price, yet the quantity message wins, so
    // quantity is checked before price. That is also why row 3's " 6 ", spaces and all, passes and
    // only its three-decimal price is reported.
    EXPECT_EQ(rows->problem(0), QStringLiteral("A bulk price starts from more than one."));
    EXPECT_EQ(rows->problem(1), QStringLiteral("Enter the price of one, for example 42.00."));
    EXPECT_EQ(rows->problem(2), QStringLiteral("This is more than the selling price."));
    EXPECT_EQ(rows->problem(3), QStringLiteral("Enter the price of one, for example 42.00."));
    EXPECT_EQ(rows->problem(4), QString()); // empty rows are ignored
    // Rows are rechecked against the current selling price: at 20, row 2's 15.51 is no longer too
    // high.
    form->setSellingPrice(QStringLiteral("20"));
    EXPECT_EQ(rows->problem(2), QString()); // checked against the selling price in force
}

TEST_F(Screens, TheStockHintCountsInPieces)
{
    ProductFormPage form(env);
    form.open(QString());
    form.setUnit(QStringLiteral("carton"));
    form.setUnitsPerCase(QStringLiteral("12"));
    // Stock is entered in pieces: at 12 per carton, 24 pieces read as 2 carton and 30 read as 2.5
    // carton.
    form.setQuantityInStock(QStringLiteral("24"));
    EXPECT_EQ(
        form.stockHint(), QStringLiteral("Stock is counted in pieces. Enter 12 for each carton. 24 is 2 carton."));
    form.setQuantityInStock(QStringLiteral("30"));
    EXPECT_EQ(
        form.stockHint(), QStringLiteral("Stock is counted in pieces. Enter 12 for each carton. 30 is 2.5 carton."));
    EXPECT_TRUE(form.priceHint().startsWith(QStringLiteral("Prices are for one carton (12 pieces), not one piece. ")));
    // A set has neither hint, so both come back empty.
    form.setIsSet(true);
    EXPECT_EQ(form.stockHint(), QString());
    EXPECT_EQ(form.priceHint(), QString());
}

TEST_F(Screens, AddingSavesThroughTheRepositoryAndGoesBackToTheList)
{
    auto form = newForm();
    form->setUnit(QStringLiteral("carton"));
    form->setUnitsPerCase(QStringLiteral("24"));
    // Stock is stored as entered, 48 pieces, and not multiplied by the 24 per case. The bulk row
    // (5 at 14, under 15.50) becomes the one price tier read back below.
    form->setQuantityInStock(QStringLiteral("48"));
    form->setCategory(QStringLiteral("Drinks"));
    auto* rows = static_cast<BulkPriceRows*>(form->bulkPrices());
    rows->addRow();
    rows->setMinQuantity(0, QStringLiteral("5"));
    rows->setUnitPrice(0, QStringLiteral("14"));
    ASSERT_TRUE(form->save()) << lastToast().toStdString();
    EXPECT_EQ(lastToast(), QStringLiteral("Saved \"Milo 400g\""));
    // A successful add shows a toast and returns the router to the product list.
    EXPECT_EQ(router->path(), QStringLiteral("/products"));
    const auto found = queries->findByCode("b1", "MILO-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->unit, Unit::Carton);
    EXPECT_EQ(found->quantityInStock.toString(), QStringLiteral("48"));
    EXPECT_EQ(found->priceTiers.size(), 1);
    EXPECT_EQ(found->category, QStringLiteral("Drinks"));
}

TEST_F(Screens, EditingOpensBySlugAndRecordsARepricing)
{
    const Product p = add("Milo 400g", "MILO-1", "24");
    ProductFormPage form(env);
    // The slug's name part does not match the product's name, yet it opens the product; its ending
    // is the lowercased SKU.
    form.open(QStringLiteral("old-name-milo-1"));
    ASSERT_TRUE(form.editing());
    EXPECT_EQ(form.title(), QStringLiteral("Edit product · Milo 400g"));
    // When editing, the stock box is replaced by a pointer to the Stock page, and a price-only
    // save leaves the 24 pieces untouched.
    EXPECT_EQ(form.stockHint(), QStringLiteral("Change it from Stock, so each change is recorded."));
    form.setSellingPrice(QStringLiteral("9.50"));
    ASSERT_TRUE(form.save()) << lastToast().toStdString();
    EXPECT_EQ(stored(p.id).sellingPrice.toString(), QStringLiteral("9.50"));
    EXPECT_EQ(stored(p.id).quantityInStock.toString(), QStringLiteral("24"));
    // The repricing is logged with both amounts, from add's selling price of 8.00 to the new 9.50.
    EXPECT_EQ(activity->query({ "b1" }).first().value("summary").toString(),
        QStringLiteral("Changed the price of Milo 400g from ₵8.00 to ₵9.50"));

    ProductFormPage missing(env);
    // An unknown slug leaves the form in its not-found state, where saving is disabled.
    missing.open(QStringLiteral("no-such-thing"));
    EXPECT_EQ(missing.notFoundText(),
        QStringLiteral("This product was not found. It may have been deleted, or the address is mistyped."));
    EXPECT_FALSE(missing.canSave());
}

TEST_F(Screens, AProductDeletedWhileItsFormIsOpenIsNotSavedBack)
{
    const Product p = add("Milo 400g", "MILO-1");
    ProductFormPage form(env);
    // open also accepts a plain product id. Removing the product afterwards checks that a save
    // does not bring a deleted product back.
    form.open(p.id);
    repo->remove("b1", p.id, { "u-owner" });
    form.setName(QStringLiteral("Milo 500g"));
    EXPECT_FALSE(form.save());
    EXPECT_EQ(lastToast(), QStringLiteral("This product has been deleted, so these changes cannot be saved."));
    EXPECT_EQ(db->forBusiness("b1").count(Table::Products), 0);
}

TEST_F(Screens, DeletingNeedsTheExactNameAndTheRight)
{
    const Product p = add("Milo 400g", "MILO-1");
    ProductFormPage form(env);
    form.open(p.id);
    EXPECT_EQ(form.deleteTitle(), QStringLiteral("Delete \"Milo 400g\"?"));
    // The typed name must match exactly: a different letter case or a trailing space does not
    // count.
    EXPECT_FALSE(form.deleteNameMatches(QStringLiteral("milo 400g")));
    EXPECT_FALSE(form.deleteNameMatches(QStringLiteral("Milo 400g ")));
    EXPECT_TRUE(form.deleteNameMatches(QStringLiteral("Milo 400g")));

    // The form stays open across session changes, so rights are checked at the moment of each
    // action. A manager holding only stock.adjust may neither delete nor save.
    auth->sessionRestored(sessionFor(QStringLiteral("manager"), QStringList { "stock.adjust" }));
    form.confirmDelete();
    EXPECT_EQ(lastToast(), QStringLiteral("Deleting products is not part of your role"));
    EXPECT_EQ(form.save(), false);
    EXPECT_EQ(lastToast(), QStringLiteral("Adding and editing products is not part of your role"));

    // Back as owner, the same confirmDelete succeeds and the product row is gone.
    auth->sessionRestored(sessionFor(QStringLiteral("owner")));
    form.confirmDelete();
    EXPECT_EQ(lastToast(), QStringLiteral("Product deleted"));
    EXPECT_EQ(db->forBusiness("b1").count(Table::Products), 0);
}

TEST_F(Screens, TheSetEditorAddsPartsAndSumsTheirCost)
{
    const Product adapter = add("Charger adapter", "ADP", "9");
    const Product cable = add("USB cable", "CBL", "14");
    add("Cable tie", "TIE");
    auto form = newForm();
    form->setIsSet(true);
    // The search matches "cab" in Cable tie and USB cable regardless of case and lists them by
    // name, so index 1 is the USB cable.
    form->setPartSearch(QStringLiteral("cab"));
    auto* choices = static_cast<ProductChoices*>(form->partChoices());
    ASSERT_EQ(choices->rowCount(), 2); // by name: Cable tie, USB cable
    EXPECT_EQ(choices->products().at(1).id, cable.id);
    form->addPartChoice(1);
    // Scanning "adp" finds the adapter whose SKU is ADP, so scanned codes are matched regardless
    // of letter case.
    form->partScanned(QStringLiteral("adp"));
    // A part quantity of 2.9 is floored to 2, and that part's row then holds the adapter with
    // quantity 2.
    form->setPartQuantity(1, QStringLiteral("2.9")); // floored
    auto* parts = static_cast<SetPartRows*>(form->setParts());
    ASSERT_EQ(parts->parts().size(), 2);
    EXPECT_EQ(parts->parts().at(1), (SetPart { adapter.id, 2 }));
    // The set's cost becomes the sum of its parts, each costing 5: 5 for the cable plus 2 × 5 for
    // the adapters gives 15.00, replacing newForm's 12.
    EXPECT_EQ(form->costPrice(), QStringLiteral("15.00")); // 5 + 2 x 5
    // Neither an unknown barcode nor an empty search adds a part; each leaves its own message
    // instead.
    form->partScanned(QStringLiteral("nothing"));
    EXPECT_EQ(form->partMessage(), QStringLiteral("No product has the barcode nothing"));
    form->setPartSearch(QStringLiteral("zzz"));
    EXPECT_EQ(form->partMessage(), QStringLiteral("No product found for \"zzz\""));

    ASSERT_TRUE(form->save()) << lastToast().toStdString();
    const auto set = queries->findByCode("b1", "MILO-1");
    ASSERT_TRUE(set && set->isSet());
    EXPECT_EQ(set->setParts.size(), 2);
}

// ---- Products page ----------------------------------------------------------------------

TEST_F(Screens, TheGridPagesByTwentyFourAndSaysWhenItEnds)
{
    // Thirty products are created with names "Product 0" to "Product 29" and SKUs P0 to P29.
    for (int i = 0; i < 30; ++i)
        add(QByteArray("Product ").append(QByteArray::number(i)).constData(),
            QByteArray("P").append(QByteArray::number(i)).constData());
    ProductListPage page(env);
    // The grid loads 24 at a time: loadMore brings the last 6 and then reports the end.
    EXPECT_EQ(page.countText(), QStringLiteral("30 items"));
    EXPECT_EQ(page.rowCount(), 24);
    EXPECT_FALSE(page.reachedEnd());
    page.loadMore();
    EXPECT_EQ(page.rowCount(), 30);
    EXPECT_TRUE(page.reachedEnd());

    // List view pages by 20 instead: 30 rows give 2 pages, and page 2 holds 10.
    page.setView(QStringLiteral("list"));
    EXPECT_EQ(page.rowCount(), 20);
    EXPECT_EQ(page.pageCount(), 2);
    page.goToPage(2);
    EXPECT_EQ(page.rowCount(), 10);

    // The search is lowercase yet matches "Product 2" and "Product 20" to "Product 29", 11 in all.
    // It runs after a delay, hence the polling.
    page.setSearch(QStringLiteral("product 2"));
    ASSERT_TRUE(test::waitUntil([&] { return page.total() == 11; })); // 2 and 20-29
    // A scanned code is trimmed of spaces and finds the single product P7; the count text uses the
    // singular "item".
    page.scanned(QStringLiteral(" P7 "));
    EXPECT_EQ(page.countText(), QStringLiteral("1 item"));
    page.edit(0);
    // The edit path is a slug built from the name and the SKU.
    EXPECT_EQ(router->path(), QStringLiteral("/products/product-7-p7/edit"));
}

TEST_F(Screens, TheGridShowsStockInSellingUnitsAndSets)
{
    Product milk = add("Peak Milk", "PEAK", "60", Unit::Carton, 24);
    ProductListPage page(env);
    EXPECT_EQ(page.statusText(), QString());
    const QModelIndex first = page.index(0);
    // 60 pieces at 24 per carton show as 2.5 cartons, and the price is add's selling price of 8.
    EXPECT_EQ(page.data(first, ProductListPage::StockRole).toString(), QStringLiteral("2.5 cartons"));
    EXPECT_EQ(page.data(first, ProductListPage::PriceRole).toString(), QStringLiteral("₵8.00"));
    EXPECT_EQ(
        page.data(first, ProductListPage::EditPathRole).toString(), QStringLiteral("/products/peak-milk-peak/edit"));

    // The rows are removed straight in the database, outside the repository, so the test sends the
    // change note itself before reloading the page.
    db->transaction([&](LocalDatabase::Tx& tx) { tx.removeWhere(Table::Products, u"businessId", "b1"); });
    ProductChangeNotes::notify("b1", {});
    page.reload();
    EXPECT_EQ(page.statusText(), QStringLiteral("There are no products to display at the moment."));
}

// ---- Stock page -------------------------------------------------------------------------

TEST_F(Screens, TheStockFormRecordsARestockAndReloadsTheLog)
{
    const Product milk = add("Peak Milk", "PEAK", "0", Unit::Carton, 12);
    StockMovementPage stock(env);
    // A product added with zero opening stock leaves the log empty.
    EXPECT_EQ(stock.statusText(), QStringLiteral("There are no stock movements to display at the moment."));
    stock.openForm();
    // Saving before a product is picked is refused with a toast.
    EXPECT_FALSE(stock.save());
    EXPECT_EQ(lastToast(), QStringLiteral("Select a product"));

    stock.scanned(QStringLiteral("PEAK"));
    ASSERT_TRUE(stock.hasPicked());
    EXPECT_EQ(stock.pickedName(), QStringLiteral("Peak Milk"));
    // Zero is refused as a quantity, and the save fails with it.
    stock.setQuantity(QStringLiteral("0"));
    EXPECT_EQ(stock.quantityError(), QStringLiteral("Enter a quantity above 0."));
    EXPECT_FALSE(stock.save());
    // The quantity is in cartons: 2 at 12 per carton is recorded as 24 pieces, both in stock and
    // in the log row.
    stock.setQuantity(QStringLiteral("2"));
    stock.setExpiresOn(QStringLiteral("2027-06-30"));
    ASSERT_TRUE(stock.save()) << lastToast().toStdString();
    EXPECT_EQ(lastToast(), QStringLiteral("Stock movement recorded"));
    // A successful save closes the form and reloads the log, which now holds this one restock.
    EXPECT_FALSE(stock.formOpen());
    EXPECT_EQ(stockOf(milk.id), QStringLiteral("24"));
    ASSERT_EQ(stock.rowCount(), 1);
    const QModelIndex row = stock.index(0);
    EXPECT_EQ(stock.data(row, StockMovementPage::QuantityRole).toString(), QStringLiteral("+24"));
    EXPECT_EQ(stock.data(row, StockMovementPage::TypeColourRole).toString(), QStringLiteral("#10b981"));
    // With no reason typed, the reason column shows "-", followed by the expiry date written out.
    EXPECT_EQ(stock.data(row, StockMovementPage::ReasonRole).toString(), QStringLiteral("- · Expires 30 Jun 2027"));
    EXPECT_EQ(stock.data(row, StockMovementPage::ByRole).toString(), QStringLiteral("Esi Badu"));
}

TEST_F(Screens, TheStockFormCountsInSellingUnitsAndSaysWhichNextToTheBox)
{
    struct Case {
        const char* name;
        const char* sku;
        const char* pieces;
        Unit unit;
        std::optional<int> perCase;
        const char* stock;
        const char* unitWord;
    };
    const Case cases[] = {
        { "Peak Milk", "PEAK", "93", Unit::Carton, 24, "3.87 cartons in stock", "cartons" },
        { "Coke crate", "COKE", "24", Unit::Crate, 24, "1 crate in stock", "crates" },
        { "Sugar Bread", "BREAD", "1", Unit::Piece, std::nullopt, "1 piece in stock", "pieces" },
        { "Rice", "RICE", "1250", Unit::Kg, 1, "1,250 kg in stock", "kg" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        add(c.name, c.sku, c.pieces, c.unit, c.perCase);
        StockMovementPage stock(env);
        stock.openForm();
        // No unit is shown beside the box until a product is picked.
        EXPECT_EQ(stock.quantityUnit(), QString()) << "nothing picked, no unit";
        stock.setProductQuery(QString::fromUtf8(c.sku));
        // The search runs at once instead of waiting for the typing delay.
        stock.searchProductsNow();
        ASSERT_GE(stock.productChoices()->rowCount(), 1);
        EXPECT_EQ(stock.productChoices()->index(0, 0).data(ProductChoices::StockRole).toString(),
            QString::fromUtf8(c.stock));
        stock.scanned(QString::fromUtf8(c.sku));
        ASSERT_TRUE(stock.hasPicked());
        EXPECT_EQ(stock.pickedStock(), QString::fromUtf8(c.stock));
        EXPECT_EQ(stock.quantityUnit(), QString::fromUtf8(c.unitWord));
    }
}

TEST_F(Screens, TheStockFormRefusesDamageBeyondStockAndOutsideTheRole)
{
    const Product soap = add("Key Soap", "SOAP", "3");
    StockMovementPage stock(env);
    // The form opens with the soap already picked. Type index 2 hides the expiry date and takes
    // stock down.
    stock.openRestockOf(soap.id);
    stock.setTypeIndex(2);
    EXPECT_FALSE(stock.showExpiresOn());
    // Taking 5 from 3 pieces would go below zero, so it is refused and the form stays open for a
    // new entry.
    stock.setQuantity(QStringLiteral("5"));
    EXPECT_FALSE(stock.save());
    EXPECT_EQ(lastToast(), QStringLiteral("This adjustment would take stock below zero"));
    EXPECT_TRUE(stock.formOpen());

    // A cashier holding only sales.sell may not record stock changes. The stock stays at 3,
    // showing nothing was written.
    auth->sessionRestored(sessionFor(QStringLiteral("cashier"), QStringList { "sales.sell" }));
    stock.setQuantity(QStringLiteral("1"));
    EXPECT_FALSE(stock.save());
    EXPECT_EQ(lastToast(), QStringLiteral("Recording stock changes is not part of your role"));
    EXPECT_EQ(stockOf(soap.id), QStringLiteral("3"));
}

TEST_F(Screens, TheLogFiltersByDayAndText)
{
    const Product soap = add("Key Soap", "SOAP", "10");
    AdjustmentInput in;
    in.productId = soap.id;
    in.type = "damage";
    in.quantity = dec("1");
    in.direction = StockDirection::Decrease;
    in.reason = QStringLiteral("Wet box");
    // Recorded straight through StockAdjustments, with its own reason text that the later search
    // finds.
    adjustments->record("b1", "u-owner", in);
    StockMovementPage stock(env);
    // The opening stock of 10 is logged as a movement of its own, so the log holds 2 entries.
    EXPECT_EQ(stock.total(), 2); // opening stock and the damage
    stock.setSearch(QStringLiteral("soap"));
    stock.applySearch();
    // A search reads the whole log beside the GUI thread: the page waits for its answer,
    // and what is typed meanwhile is looked for once that search ends.
    EXPECT_TRUE(stock.loading());
    stock.setSearch(QStringLiteral("wet"));
    stock.applySearch();
    // Waits up to ten seconds for the running search to end; kept as a lambda so it can be reused
    // after the date change.
    const auto answered = [&] { return QTest::qWaitFor([&] { return !stock.loading(); }, 10000); };
    ASSERT_TRUE(answered());
    // Only the last text typed, "wet", is applied: one entry, the damage of -1 whose reason is
    // "Wet box".
    ASSERT_EQ(stock.total(), 1);
    EXPECT_EQ(stock.data(stock.index(0), StockMovementPage::QuantityRole).toString(), QStringLiteral("-1"));
    // A day with no movements empties the result.
    stock.setDate(QStringLiteral("1999-01-01"));
    ASSERT_TRUE(answered());
    EXPECT_EQ(stock.total(), 0);
    // An unreadable date is ignored and the previous day is kept.
    stock.setDate(QStringLiteral("not a day"));
    EXPECT_EQ(stock.date(), QStringLiteral("1999-01-01"));
}
