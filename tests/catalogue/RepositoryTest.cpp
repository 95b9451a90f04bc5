// ProductRepository on a real device database: what each write stores, queues and
// records, and that every refusal leaves nothing behind.

#include "ActivityRecorder.h"
#include "CatalogueFixture.h"
#include "ProductRepository.h"
#include "StockChange.h"
#include "UserError.h"

using namespace vq;
using namespace vq::catalogue;

namespace {

// A fixed instant for the repository's clock, so every stored createdAt and updatedAt can be
// compared as an exact string.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00.000Z"), Qt::ISODateWithMs);

// Each test gets a fresh repository that records activity into the same database and reads the
// time from the fixture's own `now`.
class Repository : public test::CatalogueDb {
protected:
    // The base SetUp must run first because the recorder and the repository both take `*db`. The
    // recorder must exist before `options.activity` points at it.
    void SetUp() override
    {
        CatalogueDb::SetUp();
        activity = std::make_unique<activity::ActivityRecorder>(*db);
        ProductRepository::Options options;
        options.activity = activity.get();
        // The lambda reads `now` on every call, so a test that reassigns `now` before a write
        // changes the timestamp of that write only.
        options.clock = [this] { return now; };
        repo = std::make_unique<ProductRepository>(*db, options);
    }

    // A valid input that every test starts from. 15.5 shows money formatting as 15.50, and 24
    // pieces against a threshold of 5 is not low stock. The refusal cases change a single field of
    // it.
    ProductInput milo()
    {
        ProductInput in;
        in.name = QStringLiteral("Milo 400g");
        in.sku = QStringLiteral("MILO-1");
        in.barcode = QStringLiteral("6001068311208");
        in.costPrice = dec("12");
        in.sellingPrice = dec("15.5");
        in.lowStockThreshold = dec("5");
        in.quantityInStock = dec("24");
        return in;
    }

    // Returns the sentence of a UserError, or "(no refusal)" when the action completes. Any other
    // exception escapes and fails the test.
    QString refusal(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const UserError& error) {
            return error.sentence();
        }
        return QStringLiteral("(no refusal)");
    }

    // Prepending reverses the order in which `query` yields rows. The expectations below list the
    // oldest entry first.
    QStringList activitySummaries()
    {
        QStringList out;
        for (const QJsonObject& row : activity->query({ QStringLiteral("b1") }))
            out.prepend(row.value("action").toString() + u' ' + row.value("summary").toString());
        return out;
    }

    // Covers every store a create writes to: products, movements, outbox, branch stock and
    // activity. It is used after a refusal to show that the write left nothing behind.
    bool nothingWritten()
    {
        return db->forBusiness("b1").count(Table::Products) == 0 && movements().isEmpty() && outbox().isEmpty()
            && db->forBusiness("b1").count(Table::BranchStock) == 0 && activitySummaries().isEmpty();
    }

    // The owner records without a branch, so writes made with this context carry no branchId.
    RecordingContext owner { QStringLiteral("u1"), std::nullopt };
    QDateTime now = kNow;
    std::unique_ptr<activity::ActivityRecorder> activity;
    std::unique_ptr<ProductRepository> repo;
};

} // namespace

TEST_F(Repository, CreateStoresTheRecordItsOpeningStockAndItsOutboxEntry)
{
    // A context with a branch, so the opening movement and the outbox payload both carry "main".
    const RecordingContext atMain { QStringLiteral("u1"), QStringLiteral("main") };
    const Product p = repo->create("b1", milo(), atMain);

    // The stored row must equal the returned product field for field, so the caller sees exactly
    // what was saved.
    const Product s = stored(p.id);
    EXPECT_EQ(s.toJson(), p.toJson());
    // Money is written with two decimals (15.5 becomes "15.50"), while a quantity keeps its own
    // form ("24").
    EXPECT_EQ(s.sellingPrice.toString(), QStringLiteral("15.50"));
    EXPECT_EQ(s.quantityInStock.toString(), QStringLiteral("24"));
    EXPECT_FALSE(s.isLowStock);
    EXPECT_EQ(s.createdAt, QStringLiteral("2026-03-01T09:30:00.000Z"));
    // A new record starts with updatedAt equal to createdAt.
    EXPECT_EQ(s.updatedAt, s.createdAt);

    // The 24 opening pieces become one restock movement by the creating user at the context's
    // branch.
    const auto moves = movements();
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].value("type").toString(), QStringLiteral("restock"));
    EXPECT_EQ(moves[0].value("reason").toString(), QStringLiteral("Opening stock"));
    EXPECT_EQ(moves[0].value("quantityChange").toString(), QStringLiteral("24"));
    EXPECT_EQ(moves[0].value("branchId").toString(), QStringLiteral("main"));
    EXPECT_EQ(moves[0].value("createdById").toString(), QStringLiteral("u1"));

    const auto entries = outbox();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("entity").toString(), QStringLiteral("product"));
    EXPECT_EQ(entries[0].value("operation").toString(), QStringLiteral("create"));
    EXPECT_EQ(entries[0].value("entityId").toString(), p.id);
    EXPECT_EQ(entries[0].value("synced").toInt(), 0);
    // The payload is the product's JSON plus two keys that link the opening stock. `take` removes
    // those two, so what remains must match the product exactly.
    QJsonObject payload = entries[0].value("payload").toObject();
    EXPECT_EQ(payload.take("openingStockMovementId").toString(), moves[0].value("id").toString());
    EXPECT_EQ(payload.take("branchId").toString(), QStringLiteral("main"));
    EXPECT_EQ(payload, p.toJson());

    // The summary shows the price with the currency sign and two decimals.
    EXPECT_EQ(activitySummaries(), QStringList { "product.created Added Milo 400g at ₵15.50" });
}

TEST_F(Repository, CreateGeneratesMissingCodesAndWritesNoMovementForNoStock)
{
    ProductInput in = milo();
    // A padded name is trimmed and an all-blank SKU counts as missing. The SKU is then generated
    // from the trimmed name, and an empty barcode is replaced by a generated EAN-13.
    in.name = QStringLiteral("  Rice  ");
    in.sku = QStringLiteral("   ");
    in.barcode.clear();
    // With zero opening stock no movement is written, so the payload has no movement id and no
    // branch.
    in.quantityInStock = dec("0");
    const Product p = repo->create("b1", in, owner);
    EXPECT_EQ(p.name, QStringLiteral("Rice"));
    EXPECT_TRUE(p.sku.startsWith(QStringLiteral("RICE-"))) << p.sku.toStdString();
    EXPECT_TRUE(isValidEan13(p.barcode)) << p.barcode.toStdString();
    EXPECT_TRUE(movements().isEmpty());
    EXPECT_FALSE(outbox().at(0).value("payload").toObject().contains("openingStockMovementId"));
    EXPECT_FALSE(outbox().at(0).value("payload").toObject().contains("branchId"));
}

TEST_F(Repository, PerBranchOpeningStockWritesAMovementPerStockedBranchAndEveryRow)
{
    ProductInput in = milo();
    // Per-branch stock totals 5 + 0 + 3 = 8. Only the two non-zero branches get a movement, but
    // all three get a branch stock row, including east with "0".
    in.openingStock = { { "main", dec("5") }, { "east", dec("0") }, { "west", dec("3") } };
    const Product p = repo->create("b1", in, RecordingContext { "u1", QStringLiteral("main") });

    EXPECT_EQ(stockOf(p.id), QStringLiteral("8"));
    EXPECT_EQ(movements().size(), 2);
    EXPECT_EQ(branchStockOf("main", p.id), QStringLiteral("5"));
    EXPECT_EQ(branchStockOf("east", p.id), QStringLiteral("0"));
    EXPECT_EQ(branchStockOf("west", p.id), QStringLiteral("3"));
    // With per-branch stock the payload lists each branch. Only entries that produced a movement
    // carry movementId, and the single openingStockMovementId key is left out. branchId still
    // comes from the context.
    const QJsonObject payload = outbox().at(0).value("payload").toObject();
    const QJsonArray opening = payload.value("openingStock").toArray();
    ASSERT_EQ(opening.size(), 3);
    EXPECT_FALSE(opening[0].toObject().value("movementId").toString().isEmpty());
    EXPECT_FALSE(opening[1].toObject().contains("movementId"));
    EXPECT_EQ(opening[1].toObject().value("quantityInStock").toString(), QStringLiteral("0"));
    EXPECT_FALSE(payload.contains("openingStockMovementId"));
    EXPECT_EQ(payload.value("branchId").toString(), QStringLiteral("main"));
}

TEST_F(Repository, OnlyBranchPricesThatSetSomethingAreKept)
{
    ProductInput in = milo();
    // East sets only a cost price, west sets nothing, and north sets an empty tier list. Two rows
    // are kept, and west is the one dropped. So an explicitly empty tier list counts as setting
    // something.
    BranchPriceInput east { QStringLiteral("east") };
    east.costPrice = dec("11");
    BranchPriceInput west { QStringLiteral("west") };
    BranchPriceInput north { QStringLiteral("north") };
    north.priceTiers = QList<PriceTier> {};
    in.branchPrices = { east, west, north };
    const Product p = repo->create("b1", in, owner);

    EXPECT_EQ(db->forBusiness("b1").count(Table::BranchPrices), 2);
    // Branch price rows are keyed by the pair of branch id and product id.
    const auto row = db->reader().get(Table::BranchPrices, QJsonArray { "east", p.id });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("costPrice").toString(), QStringLiteral("11.00"));
    // Fields the branch did not set are stored as null rather than copied from the product.
    EXPECT_TRUE(row->value("sellingPrice").isNull());
    EXPECT_TRUE(row->value("priceTiers").isNull());
    // The branch row takes the create time as its updatedAt.
    EXPECT_EQ(row->value("updatedAt").toString(), p.createdAt);
    EXPECT_EQ(outbox().at(0).value("payload").toObject().value("branchPrices").toArray().size(), 2);
}

TEST_F(Repository, ASetIsForcedToPiecesWithoutStockOrThreshold)
{
    const Product adapter = repo->create("b1", milo(), owner);
    ProductInput cable = milo();
    cable.sku = QStringLiteral("CABLE");
    const Product c = repo->create("b1", cable, owner);

    ProductInput set = milo();
    set.name = QStringLiteral("Charger set");
    set.sku = QStringLiteral("CHG");
    // The carton unit, the 6 per case, and the 24 opening stock and threshold of 5 taken from the
    // standard input are all discarded for a set.
    set.unit = Unit::Carton;
    set.unitsPerCase = 6;
    // Repeated parts merge in the order they first appear, so adapter becomes 1 + 2 = 3 and comes
    // before the cable.
    set.setParts = { { adapter.id, 1 }, { c.id, 1 }, { adapter.id, 2 } };
    const Product s = repo->create("b1", set, owner);
    EXPECT_EQ(s.unit, Unit::Piece);
    EXPECT_FALSE(s.unitsPerCase.has_value());
    EXPECT_TRUE(s.quantityInStock.isZero());
    EXPECT_FALSE(s.lowStockThreshold.has_value());
    EXPECT_FALSE(s.isLowStock);
    EXPECT_EQ(s.setParts, (QList<SetPart> { { adapter.id, 3 }, { c.id, 1 } }));
    EXPECT_EQ(movements().size(), 2); // the parts' opening stock only
}

// One refusal case: the label shows in failure output, `change` edits the standard input, and
// `message` is the exact sentence expected.
struct BadInput {
    const char* label;
    std::function<void(ProductInput&)> change;
    const char* message;
};

class RepositoryRefusals : public Repository, public ::testing::WithParamInterface<BadInput> { };

// Each case must refuse with its own sentence and must also leave every store untouched.
TEST_P(RepositoryRefusals, CreateRefusesAndWritesNothing)
{
    ProductInput in = milo();
    GetParam().change(in);
    EXPECT_EQ(refusal([&] { repo->create("b1", in, owner); }), QString::fromUtf8(GetParam().message))
        << GetParam().label;
    EXPECT_TRUE(nothingWritten()) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(Cases, RepositoryRefusals,
    ::testing::Values(BadInput { "carton without units per case", [](ProductInput& in) { in.unit = Unit::Carton; },
                          "A \"carton\"-unit product needs unitsPerCase set" },
        BadInput { "zero units per case",
            [](ProductInput& in) {
                // A zero count is refused the same way as a missing one, and the message names the
                // unit in use.
                in.unit = Unit::Crate;
                in.unitsPerCase = 0;
            },
            "A \"crate\"-unit product needs unitsPerCase set" },
        BadInput { "name too long", [](ProductInput& in) { in.name = QString(121, u'x'); },
            "A product name is at most 120 characters." },
        BadInput {
            "blank name", [](ProductInput& in) { in.name = QStringLiteral("   "); }, "Enter the product's name." },
        BadInput {
            "SKU too long", [](ProductInput& in) { in.sku = QString(65, u'S'); }, "A SKU is at most 64 characters." },
        BadInput { "negative price",
            [](ProductInput& in) { in.costPrice = Decimal::fromString(std::string_view("-1")); },
            "Prices cannot be below zero." },
        BadInput { "lowest above selling",
            [](ProductInput& in) { in.lowestPrice = Decimal::fromString(std::string_view("15.51")); },
            "The lowest price cannot be more than the selling price" },
        BadInput { "negative stock",
            [](ProductInput& in) { in.quantityInStock = Decimal::fromString(std::string_view("-1")); },
            "Stock cannot be below zero." },
        BadInput { "negative branch stock",
            [](ProductInput& in) {
                // One negative branch among valid ones refuses the whole create, so main's 2 are
                // not written either.
                in.openingStock = { { "main", Decimal(2) }, { "east", Decimal(-1) } };
            },
            "Stock cannot be below zero." },
        BadInput { "category too long",
            [](ProductInput& in) { in.category = QString(121, u'c'); }, "A category is at most 120 characters." },
        BadInput { "more units per case than the service takes",
            [](ProductInput& in) {
                // One above the 1,000,000 limit. LimitsAreInclusive shows that 1,000,000 itself is
                // accepted.
                in.unit = Unit::Carton;
                in.unitsPerCase = 1000001;
            },
            "Units per case is a whole number from 1 to 1,000,000." },
        BadInput { "a price too long to round",
            [](ProductInput& in) {
                // A 38-digit amount is refused outright rather than rounded to fit.
                in.sellingPrice = Decimal::fromString(std::string_view("12345678901234567890123456789012345678"));
            },
            "Prices and quantities are at most 999,999,999,999.99." },
        BadInput { "a threshold beyond the limit",
            [](ProductInput& in) { in.lowStockThreshold = Decimal::fromString(std::string_view("1000000000000")); },
            "Prices and quantities are at most 999,999,999,999.99." },
        BadInput { "a missing part",
            [](ProductInput& in) {
                // An id that names no product is refused by the set rules before anything is
                // stored.
                in.setParts = { { "ghost", 1 } };
            },
            "Each part of a set must be a product of this shop" }));

// Each value sits exactly on its limit. A lowest price equal to the selling price is also allowed.
TEST_F(Repository, LimitsAreInclusive)
{
    ProductInput in = milo();
    in.name = QString(120, u'n');
    in.sku = QString(64, u'S');
    in.category = QString(120, u'c');
    in.unit = Unit::Carton;
    in.unitsPerCase = 1000000;
    in.sellingPrice = Decimal::fromString(std::string_view("999999999999.99"));
    in.lowestPrice = in.sellingPrice;
    EXPECT_NO_THROW(repo->create("b1", in, owner));
}

TEST_F(Repository, UpdateKeepsAbsentFieldsAndClearsExplicitNulls)
{
    ProductInput in = milo();
    in.category = QStringLiteral("Drinks");
    in.lowestPrice = dec("14");
    in.unit = Unit::Carton;
    // Carton with 12 per case, so that clearing unitsPerCase later must be refused.
    in.unitsPerCase = 12;
    const Product p = repo->create("b1", in, owner);

    // One minute later, so updatedAt moves while createdAt stays.
    now = kNow.addSecs(60);
    ProductChanges changes;
    changes.name = QStringLiteral("Milo 500g");
    // An engaged-but-empty optional means "clear this field", while a field left unset means "keep
    // it". Category and lowest price are therefore cleared, and SKU, stock and unitsPerCase stay
    // as they were.
    changes.category = std::optional<QString>();
    changes.lowestPrice = std::optional<Decimal>();
    // The low-stock flag is recomputed on update from the new threshold and the unchanged stock.
    changes.lowStockThreshold = std::optional<Decimal>(dec("30"));
    const Product u = repo->update("b1", p.id, changes, owner);

    EXPECT_EQ(u.name, QStringLiteral("Milo 500g"));
    EXPECT_FALSE(u.category.has_value());
    EXPECT_FALSE(u.lowestPrice.has_value());
    EXPECT_EQ(u.unitsPerCase, 12);
    EXPECT_EQ(u.sku, p.sku);
    EXPECT_EQ(u.quantityInStock, p.quantityInStock);
    EXPECT_TRUE(u.isLowStock); // 24 pieces against a threshold of 30
    EXPECT_EQ(u.createdAt, p.createdAt);
    // One minute after kNow.
    EXPECT_EQ(u.updatedAt, QStringLiteral("2026-03-01T09:31:00.000Z"));
    EXPECT_EQ(stored(p.id).toJson(), u.toJson());
    const auto entries = outbox();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].value("operation").toString(), QStringLiteral("update"));
    // An update queues the whole record, not only the changed fields.
    EXPECT_EQ(entries[1].value("payload").toObject(), u.toJson());

    // Clearing units per case on a carton product is refused, not half-saved.
    ProductChanges clear;
    // Clearing the count on a carton product fails validation. The stored 12 stays, and no third
    // outbox entry appears.
    clear.unitsPerCase = std::optional<int>();
    EXPECT_EQ(refusal([&] { repo->update("b1", p.id, clear, owner); }),
        QStringLiteral("A \"carton\"-unit product needs unitsPerCase set"));
    EXPECT_EQ(stored(p.id).unitsPerCase, 12);
    EXPECT_EQ(outbox().size(), 2);
}

TEST_F(Repository, OnlyAChangedSellingPriceIsRecorded)
{
    const Product p = repo->create("b1", milo(), owner);
    ProductChanges same;
    // 15.500 equals the current 15.50 numerically, so no repricing is recorded. 1250 is then shown
    // as ₵1,250.00.
    same.sellingPrice = dec("15.500");
    repo->update("b1", p.id, same, owner);
    ProductChanges cheaper;
    cheaper.sellingPrice = dec("1250");
    repo->update("b1", p.id, cheaper, owner);
    EXPECT_EQ(activitySummaries(),
        (QStringList { "product.created Added Milo 400g at ₵15.50",
            "product.repriced Changed the price of Milo 400g from ₵15.50 to ₵1,250.00" }));
}

TEST_F(Repository, AProductWithStockOrInASetCannotBecomeASet)
{
    const Product a = repo->create("b1", milo(), owner);
    ProductInput bIn = milo();
    bIn.sku = QStringLiteral("B");
    bIn.quantityInStock = dec("0");
    const Product b = repo->create("b1", bIn, owner);
    ProductInput setIn = milo();
    setIn.sku = QStringLiteral("SET");
    setIn.name = QStringLiteral("Gift box");
    // The gift box lists b as a part. That is what later stops b from becoming a set.
    setIn.setParts = { { b.id, 1 } };
    repo->create("b1", setIn, owner);

    ProductChanges toSet;
    toSet.setParts = QList<SetPart> { { b.id, 2 } };
    // Product a still holds its 24 opening pieces, so it cannot become a set, which holds no stock
    // of its own.
    EXPECT_EQ(refusal([&] { repo->update("b1", a.id, toSet, owner); }),
        QStringLiteral("This product has 24 in stock. Sell, move or write it off first, since a set holds no "
                       "stock of its own"));
    ProductChanges bToSet;
    bToSet.setParts = QList<SetPart> { { a.id, 1 } };
    EXPECT_EQ(refusal([&] { repo->update("b1", b.id, bToSet, owner); }),
        QStringLiteral("This product is a part of the set Gift box, so it cannot be a set itself"));
    EXPECT_FALSE(stored(a.id).isSet());
    EXPECT_FALSE(stored(b.id).isSet());
}

TEST_F(Repository, UpdatingADeletedProductSaysSo)
{
    const Product p = repo->create("b1", milo(), owner);
    // After removal the row is gone. Updating it is refused and must not bring the row back.
    repo->remove("b1", p.id, owner);
    ProductChanges changes;
    changes.name = QStringLiteral("Back");
    EXPECT_EQ(refusal([&] { repo->update("b1", p.id, changes, owner); }),
        QStringLiteral("This product has been deleted, so these changes cannot be saved."));
    EXPECT_EQ(db->forBusiness("b1").count(Table::Products), 0);
}

TEST_F(Repository, RemoveTakesTheOpeningStockAndPhotoWithIt)
{
    const Product p = repo->create("b1", milo(), owner);
    // A photo is stored under the key "product:" plus the id, so removal has something to take.
    db->transaction([&](LocalDatabase::Tx& tx) {
        tx.putImage(QJsonObject { { "key", "product:" + p.id }, { "businessId", "b1" } }, QByteArray("webp"));
    });
    now = kNow.addMSecs(1);
    repo->remove("b1", p.id, owner);
    EXPECT_EQ(db->forBusiness("b1").count(Table::Products), 0);
    // The product's only movement was its opening stock, and it goes with the product.
    EXPECT_TRUE(movements().isEmpty());
    EXPECT_FALSE(db->reader().getImage("product:" + p.id).has_value());
    const auto entries = outbox();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].value("operation").toString(), QStringLiteral("delete"));
    // A delete entry carries only the id.
    EXPECT_EQ(entries[1].value("payload").toObject(), (QJsonObject { { "id", p.id } }));
    EXPECT_EQ(activitySummaries().last(), QStringLiteral("product.deleted Removed Milo 400g"));
}

TEST_F(Repository, RemoveIsRefusedAfterOtherMovementsOrWhileInASet)
{
    const Product p = repo->create("b1", milo(), owner);
    db->transaction([&](LocalDatabase::Tx& tx) {
        // A sale applied straight through applyStockChange adds a second movement. Removal is then
        // refused.
        StockChange sale;
        sale.businessId = "b1";
        sale.productId = p.id;
        sale.quantity = dec("1");
        sale.movement.type = "sale";
        applyStockChange(tx, sale);
    });
    EXPECT_EQ(refusal([&] { repo->remove("b1", p.id, owner); }),
        QStringLiteral("Cannot delete a product with recorded stock movements"));
    // After the refusal both the opening movement and the sale remain.
    EXPECT_EQ(movements().size(), 2);

    ProductInput part = milo();
    part.sku = QStringLiteral("P2");
    part.name = QStringLiteral("Cable");
    const Product cable = repo->create("b1", part, owner);
    ProductInput set = milo();
    set.sku = QStringLiteral("S");
    set.name = QStringLiteral("Charger set");
    set.setParts = { { cable.id, 1 } };
    repo->create("b1", set, owner);
    // The cable is a part of a set, so it cannot be removed while the set lists it.
    EXPECT_EQ(refusal([&] { repo->remove("b1", cable.id, owner); }),
        QStringLiteral("Cable is a part of the set Charger set. Take it out of the set first"));
    EXPECT_TRUE(db->forBusiness("b1").get(Table::Products, cable.id).has_value());
}

TEST_F(Repository, ASoldSetCannotBeDeletedThoughItHasNoMovementsOfItsOwn)
{
    ProductInput part = milo();
    part.name = QStringLiteral("Cable");
    const Product cable = repo->create("b1", part, owner);
    ProductInput set = milo();
    set.sku = QStringLiteral("S");
    set.name = QStringLiteral("Charger set");
    set.setParts = { { cable.id, 1 } };
    const Product charger = repo->create("b1", set, owner);
    // A sale of the set: its item names the set, its movement the part.
    db->transaction([&](LocalDatabase::Tx& tx) {
        // Sale rows are written directly, so the set is sold without any movement naming the set
        // itself.
        tx.put(Table::Sales, QJsonObject { { "id", "sale-1" }, { "businessId", "b1" }, { "cashierId", "u1" },
                                 { "createdAt", "2026-03-01T09:00:00.000Z" } });
        tx.put(Table::SaleItems,
            QJsonObject { { "id", "item-1" }, { "saleId", "sale-1" }, { "productId", charger.id }, { "quantity", "1" } });
    });
    // The outbox size is taken before both refusals, so the check shows that neither call queues
    // anything.
    const qsizetype outboxBefore = outbox().size();
    // checkRemovable gives the same refusal as remove, without any write.
    EXPECT_EQ(refusal([&] { repo->checkRemovable("b1", charger.id); }),
        QStringLiteral("Cannot delete a product that has been sold"));
    EXPECT_EQ(refusal([&] { repo->remove("b1", charger.id, owner); }),
        QStringLiteral("Cannot delete a product that has been sold"));
    EXPECT_TRUE(db->forBusiness("b1").get(Table::Products, charger.id).has_value());
    EXPECT_EQ(outbox().size(), outboxBefore);
}

TEST_F(Repository, RemoveTakesTheProductsBranchRowsWithIt)
{
    ProductInput in = milo();
    // East's zero stock still gives a branch stock row, so this product has two. East also gets
    // one branch price row.
    in.openingStock = { { "main", Decimal(4) }, { "east", Decimal(0) } };
    in.branchPrices = { BranchPriceInput { .branchId = "east", .sellingPrice = dec("14.00") } };
    const Product p = repo->create("b1", in, owner);
    // Another product's rows stay.
    ProductInput other = milo();
    other.sku = QStringLiteral("OTHER");
    other.openingStock = { { "main", Decimal(1) } };
    const Product kept = repo->create("b1", other, owner);
    // Counts this business's rows in a table that belong to one product.
    const auto rowsOf = [&](Table table, const QString& productId) {
        return db->forBusiness("b1").where(table, u"productId", productId).size();
    };
    ASSERT_EQ(rowsOf(Table::BranchStock, p.id), 2);
    ASSERT_EQ(rowsOf(Table::BranchPrices, p.id), 1);

    repo->remove("b1", p.id, owner);
    EXPECT_EQ(rowsOf(Table::BranchStock, p.id), 0);
    EXPECT_EQ(rowsOf(Table::BranchPrices, p.id), 0);
    // Only the removed product's branch rows go. The other product's main row stays.
    EXPECT_EQ(rowsOf(Table::BranchStock, kept.id), 1);
}

TEST_F(Repository, SkusAreComparedTrimmedAndIgnoringCase)
{
    const Product p = repo->create("b1", milo(), owner);
    // A padded, lower-case query matches the stored "MILO-1" and returns the id of the product
    // that holds it.
    EXPECT_EQ(repo->skuTakenBy("b1", " milo-1 ", QString()), p.id);
    // Passing the product's own id excludes it, so a product keeping its own SKU is not reported
    // as a clash.
    EXPECT_FALSE(repo->skuTakenBy("b1", "milo-1", p.id).has_value());
    // SKUs are looked up within one business, so another business does not see this one.
    EXPECT_FALSE(repo->skuTakenBy("b2", "milo-1", QString()).has_value());
}
