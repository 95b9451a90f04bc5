// The device's side of branches against the real cloud service on loopback: the branch
// list loaded and kept, the active branch (held people in their own branch or the main
// one, a removed choice falling back to the main branch), the branch stock read, the
// owner's settings page, and the transfers page keeping one transfer id until it
// succeeds or the form changes.

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "BranchPicker.h"
#include "BranchPricesPanel.h"
#include "BranchSettingsPage.h"
#include "BranchStock.h"
#include "CatalogueContext.h"
#include "CatalogueFixture.h"
#include "CatalogueQueries.h"
#include "CloudApi.h"
#include "CloudTestSupport.h"
#include "KeyValueStore.h"
#include "NewProductBranches.h"
#include "ProductFormPage.h"
#include "ProductRepository.h"
#include "ProductRules.h"
#include "Router.h"
#include "StockTransfersPage.h"
#include "Toasts.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

using namespace vq;
using namespace vq::catalogue;
using namespace vq::branches;
namespace cloudtest = vq::cloud::test;

namespace {

// Runs a TestCloud service on loopback with an SQLite store, creates a cloud business with an
// owner, a cashier and a second branch named Osu, then wires the device side (auth, API client,
// router, toasts, settings store, ActiveBranch) against it. Tests reach the two branch ids through
// main and osu.
class Branches : public test::CatalogueDb {
protected:
    void SetUp() override
    {
        // Runs first because it provides db and m_dir, which this fixture uses but does not
        // declare.
        CatalogueDb::SetUp();
        service = std::make_unique<cloudtest::TestCloud>(cloudtest::Backend::Sqlite);
        shop = service->createBusiness(QStringLiteral("Adom Provisions"), QStringLiteral("cloud"));
        ownerPerson = service->addPerson(shop, QStringLiteral("owner"), QStringLiteral("0241000001"));
        cashierPerson = service->addPerson(
            shop, QStringLiteral("cashier"), QStringLiteral("0241000002"), QStringLiteral("cashier"));
        // The owner's token is kept for direct calls that set up or check data on the service
        // behind the device's back.
        ownerToken = service->login(ownerPerson).value(QStringLiteral("accessToken")).toString();
        // Read before Osu exists, so the first listed branch is the only one, the main branch.
        main = service->client()
                   .get(QStringLiteral("/branches"), ownerToken)
                   .array()
                   .at(0)
                   .toObject()
                   .value("id")
                   .toString();
        osu = addBranch("Osu");
        // Each QObject here is parented to owner and deleted with it.
        auth = new AuthStore(&owner);
        api = new CloudApi(&network, auth, QStringLiteral("http://127.0.0.1:%1").arg(service->port()), &owner);
        router = new Router(auth, true, &owner);
        toasts = new Toasts(&owner);
        storage = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("settings.ini")));
        // signIn creates the ActiveBranch, so env.branch can only be filled after this call;
        // assigning it earlier would store null.
        signIn(ownerPerson, "owner");
        env.database = db.get();
        env.branch = branch;
        env.auth = auth;
        env.api = api;
        env.router = router;
        env.toasts = toasts;
    }

    void TearDown() override
    {
        // Drops kept-alive connections to the loopback service before the service is stopped.
        network.clearConnectionCache();
        service.reset();
    }

    // Creates a branch with the owner's token and returns the id the service gave it.
    QString addBranch(const char* name)
    {
        return service->client()
            .post(QStringLiteral("/branches"), { { "name", name } }, ownerToken)
            .object()
            .value("id")
            .toString();
    }

    void signIn(const cloudtest::Person& person, const char* role, const QString& branchId = {})
    {
        // Logs in afresh for each call; the refresh token is never used. The ActiveBranch is
        // created on the first call and reused after that, so tests that sign in again keep the
        // same object, and every call ends by loading the branch list.
        Session s;
        s.accessToken = service->login(person).value(QStringLiteral("accessToken")).toString();
        s.refreshToken = QStringLiteral("unused");
        s.user = { { "id", person.user.id }, { "businessId", shop }, { "name", person.user.name }, { "role", role },
            { "branchId", branchId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(branchId) } };
        s.business = { { "id", shop }, { "name", "Adom Provisions" }, { "mode", "cloud" } };
        auth->sessionRestored(s);
        if (!branch) {
            branch = new ActiveBranch(auth, db.get(), storage.get(), &owner);
            branch->setApi(api);
        }
        loadBranches();
    }

    void loadBranches()
    {
        // The expected size is read from the service with the owner's token whoever is signed in,
        // then ActiveBranch's list is awaited until it has that many.
        const qsizetype before = service->client().get(QStringLiteral("/branches"), ownerToken).array().size();
        branch->load();
        ASSERT_TRUE(test::waitUntil([&] { return branch->branches().size() == before; }));
    }

    // Empty when no toast has been shown.
    QString lastToast() const { return toasts->toasts().isEmpty() ? QString() : toasts->toasts().last().text; }

    QObject owner;
    QNetworkAccessManager network;
    std::unique_ptr<cloudtest::TestCloud> service;
    std::unique_ptr<KeyValueStore> storage;
    cloudtest::Person ownerPerson, cashierPerson;
    QString shop, ownerToken, main, osu;
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    Router* router = nullptr;
    Toasts* toasts = nullptr;
    ActiveBranch* branch = nullptr;
    CatalogueEnv env;
};

TEST_F(Branches, TheListIsKeptAndTheChoiceFallsBackToTheMainBranch)
{
    // The loaded list is also stored in the device's Branches table.
    EXPECT_EQ(db->forBusiness(shop).count(Table::Branches), 2);
    EXPECT_EQ(*branch->activeBranchId(), main) << "nothing chosen: the main branch";
    BranchPicker picker(branch);
    EXPECT_TRUE(picker.canChoose());
    // Main branch first, other branches next, the all-branches choice last, so index 1 is Osu and
    // 2 is all.
    EXPECT_EQ(picker.choices(), (QStringList { "Main branch", "Osu", "All branches" }));

    picker.choose(1);
    EXPECT_EQ(*branch->activeBranchId(), osu);
    EXPECT_EQ(branch->label(), "Osu");
    picker.choose(2);
    EXPECT_TRUE(branch->viewingAll());
    // Viewing all means no single branch's stock is being read.
    EXPECT_FALSE(branch->branchBeingRead());
    EXPECT_EQ(picker.label(), "All branches");

    // Osu chosen, then removed on the service: the next load falls back to the main branch.
    picker.choose(1);
    // Deleted on the service directly, without the device knowing.
    ASSERT_EQ(service->client().send("DELETE", QStringLiteral("/branches/") + osu, {}, ownerToken).status, 204);
    loadBranches();
    EXPECT_EQ(*branch->activeBranchId(), main);
    // The deleted branch also leaves the stored table.
    EXPECT_EQ(db->forBusiness(shop).count(Table::Branches), 1);
}

TEST_F(Branches, SomeoneHeldToABranchWorksInItOrInTheMainOne)
{
    // Each case signs the cashier in again on the same ActiveBranch: an existing branch of their
    // own is kept, while none, or an id the service does not list, gives the main branch.
    const struct {
        const char* name;
        QString own;
        QString want;
    } cases[] = {
        { "their own open branch", osu, osu },
        { "no branch of their own", QString(), main },
        { "a branch that is gone", QStringLiteral("5d6c3a1e-8f2b-4c7d-9e10-0a1b2c3d4e5f"), main },
    };
    for (const auto& c : cases) {
        signIn(cashierPerson, "cashier", c.own);
        EXPECT_TRUE(branch->pinned()) << c.name;
        EXPECT_FALSE(branch->mayChoose()) << c.name;
        ASSERT_TRUE(branch->activeBranchId()) << c.name;
        EXPECT_EQ(*branch->activeBranchId(), c.want) << c.name;
        EXPECT_TRUE(branch->readsOwnStock()) << c.name;
        // "all" is refused for a held person, and the active branch stays as it was.
        branch->select(QStringLiteral("all"));
        EXPECT_FALSE(branch->viewingAll()) << c.name << ": a held person cannot choose";
    }
}

TEST_F(Branches, TheBranchStockReadHoldsOneBranchsRows)
{
    // An empty result while the business has no BranchStock rows, which per the message means
    // products' own quantities are read.
    EXPECT_FALSE(branchQuantities(*db, shop, osu)) << "a shop without branch rows reads its products";
    db->transaction([&](LocalDatabase::Tx& tx) {
        // Osu holds p1 and p2, main holds p1; the extra row below sits at Osu but belongs to
        // another business and must not be read.
        for (const auto& [b, p, q] : { std::tuple { osu, "p1", "4" }, { osu, "p2", "0.5" }, { main, "p1", "9" } })
            tx.put(Table::BranchStock,
                { { "branchId", b }, { "productId", p }, { "businessId", shop }, { "quantityInStock", q } });
        tx.put(Table::BranchStock,
            { { "branchId", osu }, { "productId", "p9" }, { "businessId", "other-shop" }, { "quantityInStock", "7" } });
    });
    const auto atOsu = branchQuantities(*db, shop, osu);
    ASSERT_TRUE(atOsu);
    // Two rows: main's p1 and the other business's p9 are left out.
    EXPECT_EQ(atOsu->size(), 2);
    EXPECT_EQ(atOsu->value("p2"), Decimal::fromString(std::string_view("0.5")));
    branch->select(osu);
    // Selecting Osu makes ActiveBranch serve the same stored rows, with p1 reading 4.
    EXPECT_EQ(branch->quantitiesBeingRead()->value("p1"), Decimal(4));
}

TEST_F(Branches, TheOwnerAddsAndClosesBranchesFromSettings)
{
    BranchSettingsPage page(env);
    // The page loads its rows from the service, so the test waits for loading to end.
    ASSERT_TRUE(test::waitUntil([&] { return !page.loading(); }));
    EXPECT_EQ(page.rowCount(), 2);
    page.openNew();
    // A new form with no name cannot be saved.
    EXPECT_FALSE(page.canSave());
    // 81 characters, one over the limit the error names.
    page.setName(QString(81, u'x'));
    EXPECT_EQ(page.nameError(), "A branch name can have at most 80 characters.");
    page.setName(QStringLiteral("Tema"));
    page.setAddress(QStringLiteral("Community 1"));
    page.save();
    ASSERT_TRUE(test::waitUntil([&] { return lastToast() == QStringLiteral("Branch added"); }));
    // Both the page's rows and ActiveBranch's list reach three, so the new branch shows outside
    // the settings page too.
    ASSERT_TRUE(test::waitUntil([&] { return page.rowCount() == 3 && branch->branches().size() == 3; }));

    // Rows are main, Osu, Tema, so the new branch is row 2.
    const int tema = 2;
    // DetailRole carries the address given before saving.
    EXPECT_EQ(page.data(page.index(tema), BranchSettingsPage::DetailRole).toString(), "Community 1");
    // On an open branch this closes it, and the toast names the branch.
    page.toggleOpen(tema);
    ASSERT_TRUE(test::waitUntil([&] { return lastToast() == QStringLiteral("Tema closed"); }));
    ASSERT_TRUE(test::waitUntil([&] { return branch->branches().size() == 2; })) << "a closed branch leaves the picker";
}

TEST_F(Branches, ATransferKeepsItsIdUntilItSucceedsOrTheFormChanges)
{
    // Made on the service with 24 pieces at 12 a carton, i.e. 2 cartons, all at the main branch.
    const QString soap = cloudtest::newId();
    const cloudtest::Reply made = service->client().post(QStringLiteral("/products"),
        { { "id", soap }, { "name", "Key Soap" }, { "unit", "carton" }, { "unitsPerCase", 12 },
            { "sellingPrice", "60" }, { "costPrice", "40" }, { "quantityInStock", "24" } },
        ownerToken);
    ASSERT_EQ(made.status, 201) << made.body.toStdString();

    StockTransfersPage page(env);
    // Waits until two product names are listed; index 1 is the one chosen below.
    ASSERT_TRUE(test::waitUntil([&] { return page.productNames().size() == 2 && !page.loading(); }));
    EXPECT_EQ(page.emptyText(), "No stock has been moved between branches yet.");
    EXPECT_EQ(page.fromNames().at(page.fromIndex()), "Main branch");
    // The destinations start with a placeholder and leave out the source branch.
    EXPECT_EQ(page.toNames(), (QStringList { "Choose a branch", "Osu" }));
    page.setProductIndex(1);
    ASSERT_TRUE(test::waitUntil([&] { return !page.stockLine().isEmpty(); }));
    // 24 pieces / 12 = 2 cartons at the main branch, 0 at Osu.
    EXPECT_EQ(page.stockLine(), "Main branch: 2 cartons · Osu: 0 cartons") << "pieces shown in the selling unit";
    page.setToIndex(1);
    page.setQuantity(QStringLiteral("1.255"));
    // Three decimals are refused, and the move stays disabled.
    EXPECT_EQ(page.quantityError(), "Use at most 2 decimals.");
    EXPECT_FALSE(page.canMove());

    // Refused (Main holds 2 cartons): the form and its transfer id stay for the next press.
    page.setQuantity(QStringLiteral("3"));
    ASSERT_TRUE(page.canMove());
    page.move();
    // The id exists as soon as move() is pressed, before any reply.
    const QString first = page.pendingTransferId();
    ASSERT_FALSE(first.isEmpty());
    // canMove returns once the refused reply has arrived.
    ASSERT_TRUE(test::waitUntil([&] { return page.canMove(); }));
    EXPECT_EQ(lastToast(), "Main branch has only 2 cartons of Key Soap. Nothing was moved.");
    EXPECT_EQ(page.quantity(), "3");
    page.move();
    EXPECT_EQ(page.pendingTransferId(), first) << "the same form sends the same transfer";
    ASSERT_TRUE(test::waitUntil([&] { return page.canMove(); }));

    // A changed form is a new transfer; its success clears the form.
    page.setQuantity(QStringLiteral("1.5"));
    // Changing the quantity drops the pending id, so the next press makes a new one.
    EXPECT_TRUE(page.pendingTransferId().isEmpty());
    page.move();
    ASSERT_TRUE(test::waitUntil([&] { return lastToast() == QStringLiteral("Moved 1.5 cartons of Key Soap to Osu"); }));
    // One history row: the refused attempts left none.
    EXPECT_EQ(page.rowCount(), 1);
    EXPECT_EQ(page.data(page.index(0), StockTransfersPage::RouteRole).toString(), "Main branch → Osu");
    EXPECT_EQ(page.data(page.index(0), StockTransfersPage::QuantityRole).toString(), "1.5 cartons");
    EXPECT_TRUE(page.quantity().isEmpty());
    // 1.5 cartons is 18 pieces: main goes from 24 to 6 pieces (0.5 cartons) and Osu from 0 to 18
    // (1.5 cartons); the line refreshes after the move, hence the wait.
    ASSERT_TRUE(test::waitUntil(
        [&] { return page.stockLine() == QStringLiteral("Main branch: 0.5 cartons · Osu: 1.5 cartons"); }));
}

TEST_F(Branches, SomeoneHeldToABranchMovesOutOfItOnly)
{
    // Held to Osu, the cashier can move only out of Osu, and the destinations list the main branch
    // after the placeholder.
    signIn(cashierPerson, "cashier", osu);
    StockTransfersPage page(env);
    EXPECT_TRUE(page.fromFixed());
    EXPECT_EQ(page.fromNames(), (QStringList { "Osu" }));
    EXPECT_EQ(page.toNames(), (QStringList { "Choose a branch", "Main branch" }));
}

// ---- The product form at several branches -----------------------------------------------

TEST_F(Branches, ANewProductStartsWithStockAndItsOwnPricesAtEachBranch)
{
    // A third branch, Tema, gives the form three branch rows.
    addBranch("Tema");
    loadBranches();
    CatalogueQueries queries(*db);
    // The form saves through a repository and queries over the fixture's own database.
    ProductRepository repository(*db, {});
    env.queries = &queries;
    env.repository = &repository;
    ProductFormPage form(env);
    form.open(QString());
    form.setName(QStringLiteral("Milo 400g"));
    form.typeSku(QStringLiteral("MILO-1"));
    form.setBarcode(QStringLiteral("2000000000008"));
    form.setCostPrice(QStringLiteral("12"));
    form.setSellingPrice(QStringLiteral("15.50"));
    NewProductBranches& branches = form.branchSections();
    ASSERT_TRUE(branches.stockShown());
    ASSERT_TRUE(branches.pricesShown());
    ASSERT_EQ(branches.rowCount(), 3);
    const auto at = [&](int row, NewProductBranches::Role role) { return branches.data(branches.index(row), role); };
    // Row 0 is the main branch, tagged as the active one.
    EXPECT_EQ(at(0, NewProductBranches::StockTagsRole).toString(), "Main · You are here");
    EXPECT_EQ(at(1, NewProductBranches::NameRole).toString(), "Osu") << "the main branch first, then by name";
    EXPECT_EQ(at(2, NewProductBranches::NameRole).toString(), "Tema");
    // Filling one count into all rows is offered with three branches.
    EXPECT_TRUE(branches.fillOffered());
    EXPECT_FALSE(branches.searchable()) << "a search only from seven branches";

    // Counts of 5, nothing and a word: the word is marked and stops the save.
    branches.setCount(0, QStringLiteral("5"));
    // The word is marked, the empty count at row 1 is not, and save refuses with a toast.
    branches.setCount(2, QStringLiteral("lots"));
    EXPECT_EQ(at(1, NewProductBranches::CountErrorRole).toString(), QString());
    EXPECT_EQ(at(2, NewProductBranches::CountErrorRole).toString(), "Enter 0 or more");
    EXPECT_FALSE(form.save());
    EXPECT_EQ(lastToast(), "Fix the stock at each branch first");
    // A same-for-all value of 1.234 cannot be filled in, so the counts stay as typed.
    branches.setSameForAll(QStringLiteral("1.234"));
    EXPECT_FALSE(branches.canFill());
    branches.setCount(2, QStringLiteral("3"));
    // 5 at main, Osu's empty count taken as 0, 3 at Tema: a total of 8, with two of three branches
    // holding stock.
    EXPECT_EQ(branches.stockSummary(), "Total 8 pieces, at 2 of 3 branches");

    // Osu's own prices: a problem is kept and stops the save with the branch's name.
    branches.editPrices(1);
    BranchPriceEditor& editor = *branches.editor();
    // A lowest price of 17 above Osu's own selling price of 16 stays as the row's problem after
    // donePrices.
    editor.setSellingPrice(QStringLiteral("16"));
    editor.setLowestPrice(QStringLiteral("17"));
    branches.donePrices();
    EXPECT_EQ(at(1, NewProductBranches::PriceProblemRole).toString(),
        "The lowest price cannot be more than the selling price here.");
    EXPECT_FALSE(form.save());
    EXPECT_EQ(lastToast(), "Fix the prices at Osu first: The lowest price cannot be more than the selling price here.");
    branches.editPrices(1);
    editor.setLowestPrice(QString());
    // Own tiers start here with one added row: 12 at 16.50 is above Osu's 16 and flagged, while 14
    // passes.
    editor.setOwnTiers(true);
    auto* tiers = static_cast<BulkPriceRows*>(editor.bulkPrices());
    tiers->addRow();
    tiers->setMinQuantity(0, QStringLiteral("12"));
    tiers->setUnitPrice(0, QStringLiteral("16.50"));
    EXPECT_EQ(editor.problem(), "Bulk prices: This is more than the selling price.")
        << "bulk prices are checked against the branch's own selling price";
    tiers->setUnitPrice(0, QStringLiteral("14"));
    branches.donePrices();
    // Tema: opened and closed without a price is forgotten.
    branches.editPrices(2);
    branches.donePrices();
    // Osu's 16 shows with two decimals; Tema, closed without any price, keeps the shop's prices
    // and is not counted.
    EXPECT_EQ(at(1, NewProductBranches::PriceSummaryRole).toString(), "Sells at ₵16.00 · its own bulk prices");
    EXPECT_EQ(at(2, NewProductBranches::PriceSummaryRole).toString(), "Uses the shop's prices");
    EXPECT_EQ(branches.priceCounter(), "1 of 3 with its own");

    // The local product holds the total of 8, and each branch gets a BranchStock row, Osu's empty
    // count stored as "0".
    ASSERT_TRUE(form.save()) << lastToast().toStdString();
    const auto records = db->forBusiness(shop);
    const QList<QJsonObject> products = records.all(Table::Products);
    ASSERT_EQ(products.size(), 1);
    EXPECT_EQ(products[0].value("quantityInStock").toString(), "8");
    QHash<QString, QString> rows;
    for (const QJsonObject& row : records.all(Table::BranchStock))
        rows.insert(row.value("branchId").toString(), row.value("quantityInStock").toString());
    EXPECT_EQ(rows.size(), 3) << "every branch listed gets its row, 0 included";
    EXPECT_EQ(rows.value(main), "5");
    EXPECT_EQ(rows.value(osu), "0");
    // One outbox entry carries opening stock for all three branches and prices only for Osu, the
    // one branch with its own.
    const QList<QJsonObject> outbox = records.all(Table::Outbox);
    ASSERT_EQ(outbox.size(), 1);
    const QJsonObject payload = outbox[0].value("payload").toObject();
    EXPECT_EQ(payload.value("openingStock").toArray().size(), 3);
    const QJsonArray prices = payload.value("branchPrices").toArray();
    ASSERT_EQ(prices.size(), 1);
    EXPECT_EQ(prices[0].toObject().value("branchId").toString(), osu);
    EXPECT_EQ(prices[0].toObject().value("sellingPrice").toString(), "16.00");
    EXPECT_EQ(prices[0].toObject().value("priceTiers").toArray().size(), 1);
}

TEST_F(Branches, SomeoneHeldToABranchAddsProductsWithoutChoosingBranches)
{
    // Signing in again reuses the same ActiveBranch, so the form opened after it sees the held
    // cashier.
    signIn(cashierPerson, "cashier", osu);
    ProductFormPage form(env);
    form.open(QString());
    EXPECT_FALSE(form.branchSections().stockShown()) << "the one quantity field books at their own branch";
    EXPECT_FALSE(form.branchSections().pricesShown()) << "a cashier does not set branch prices";
}

TEST_F(Branches, TheProductPagePanelGivesABranchItsOwnBulkPrices)
{
    // Made on the service with one shop bulk price, 55 from 5 cartons, and also put in the local
    // products table below so the panel finds it.
    const QString soap = cloudtest::newId();
    const cloudtest::Reply made = service->client().post(QStringLiteral("/products"),
        { { "id", soap }, { "name", "Key Soap" }, { "unit", "carton" }, { "unitsPerCase", 12 },
            { "sellingPrice", "60" }, { "costPrice", "40" }, { "quantityInStock", "24" },
            { "priceTiers", QJsonArray { QJsonObject { { "minQuantity", "5" }, { "unitPrice", "55" } } } } },
        ownerToken);
    ASSERT_EQ(made.status, 201) << made.body.toStdString();
    db->transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::Products, made.object()); });

    BranchPricesPanel panel(env);
    panel.setProductId(soap);
    // Two rows, main and Osu; row 1 is Osu.
    ASSERT_TRUE(test::waitUntil([&] { return panel.rowCount() == 2 && !panel.loading(); }));
    EXPECT_EQ(panel.data(panel.index(1), BranchPricesPanel::SummaryRole).toString(), "Uses the shop's prices");
    panel.edit(1);
    BranchPriceEditor& editor = *panel.editor();
    EXPECT_EQ(editor.intro(), "Leave a box empty to use the shop's price for it. Prices are for one carton.");
    // The shop's tier shows its price at two decimals and its minimum quantity.
    EXPECT_EQ(editor.shopTiersText(), "The shop's: ₵55.00 from 5");
    editor.setOwnTiers(true);
    // Ticking own tiers copies the shop's one tier, which is then priced at 50 for Osu.
    ASSERT_EQ(editor.bulkPrices()->rowCount(), 1) << "ticking it starts from the shop's bulk prices";
    static_cast<BulkPriceRows*>(editor.bulkPrices())->setUnitPrice(0, QStringLiteral("50"));
    // 41.5 reads back as ₵41.50 in the summary.
    editor.setCostPrice(QStringLiteral("41.5"));
    ASSERT_EQ(panel.problem(), QString());
    panel.save();
    ASSERT_TRUE(test::waitUntil([&] { return lastToast() == QStringLiteral("Branch prices saved"); }));
    ASSERT_TRUE(test::waitUntil([&] {
        return panel.data(panel.index(1), BranchPricesPanel::SummaryRole).toString()
            == QStringLiteral("Its own bulk prices · cost ₵41.50");
    }));
    // BranchPrices is keyed by the pair of branch id and product id, in that order.
    const auto stored = db->forBusiness(shop).get(Table::BranchPrices, QJsonArray { osu, soap });
    ASSERT_TRUE(stored.has_value());
    const QList<PriceTier> tiers = normalisePriceTiers(stored->value("priceTiers"));
    ASSERT_EQ(tiers.size(), 1);
    // The copied minimum stays 5, and the price is stored as 50.
    EXPECT_EQ(tiers[0].minQuantity.toShortString(), "5");
    EXPECT_EQ(tiers[0].unitPrice.toFixed(2), "50.00");
}

} // namespace
