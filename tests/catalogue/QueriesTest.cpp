// Device-side reads: search pages and look-ups as the database changes under them, set
// stock, the merge of a cloud page, and the stock log.

#include "CatalogueFixture.h"
#include "CatalogueQueries.h"
#include "ProductRepository.h"
#include "RecentlySynced.h"
#include "StockAdjustments.h"

#include <QCollator>

#include <sqlite3.h>

#include <algorithm>

using namespace vq;
using namespace vq::catalogue;

namespace {

// Gives each test catalogue queries and a repository with default options over the base fixture's
// database.
class Queries : public test::CatalogueDb {
protected:
    void SetUp() override
    {
        CatalogueDb::SetUp();
        queries = std::make_unique<CatalogueQueries>(*db);
        ProductRepository::Options options;
        repo = std::make_unique<ProductRepository>(*db, options);
    }

    // Builds a product with the given id, name, creation time and stock. Its SKU is "SKU-<id>" and
    // its barcode "BAR<id>", so searches can hit by either code.
    Product at(const char* id, const char* name, const char* createdAt, const char* stock = "0")
    {
        Product p = product(QString::fromUtf8(id), QString::fromUtf8(name), stock);
        p.createdAt = QString::fromUtf8(createdAt);
        p.sku = QStringLiteral("SKU-") + QString::fromUtf8(id);
        p.barcode = QStringLiteral("BAR") + QString::fromUtf8(id);
        return p;
    }

    static QStringList names(const QList<Product>& items)
    {
        QStringList out;
        for (const Product& p : items)
            out << p.name;
        return out;
    }

    // Queues an outbox entry for b1 at a fixed time inside one transaction. The queries read such
    // entries as the device's unsent changes.
    void putOutbox(const char* entity, const char* entityId, const char* operation, const QJsonObject& payload)
    {
        db->transaction([&](LocalDatabase::Tx& tx) {
            queueOutboxEntry(tx, entity, entityId, operation, payload, "b1", "2026-01-01T00:00:00.000Z");
        });
    }

    std::unique_ptr<CatalogueQueries> queries;
    std::unique_ptr<ProductRepository> repo;
};

} // namespace

TEST_F(Queries, SearchPagesAreNewestFirstAndMatchNameSkuOrBarcode)
{
    put(at("1", "Milo 400g", "2026-01-01T00:00:00.000Z"));
    put(at("2", "Peak Milk", "2026-01-03T00:00:00.000Z"));
    put(at("3", "Gino Tomato", "2026-01-02T00:00:00.000Z"));
    Product other = at("4", "Milo other shop", "2026-01-04T00:00:00.000Z");
    other.businessId = QStringLiteral("b2");
    put(other);

    // Page 1 of size 2 over the three b1 products, newest first, gives Peak then Gino. Milo is
    // alone on page 2 and page 3 is empty. The b2 product is never counted.
    const ProductPage all = queries->searchPage("b1", 1, 2, QString());
    EXPECT_EQ(all.total, 3);
    EXPECT_EQ(names(all.items), (QStringList { "Peak Milk", "Gino Tomato" }));
    EXPECT_EQ(names(queries->searchPage("b1", 2, 2, QString()).items), QStringList { "Milo 400g" });
    EXPECT_TRUE(queries->searchPage("b1", 3, 2, QString()).items.isEmpty());

    // The text is trimmed and matched without case. "mIL" hits Peak Milk and Milo 400g, but not
    // the b2 product.
    EXPECT_EQ(names(queries->searchPage("b1", 1, 20, "  mIL ").items), (QStringList { "Peak Milk", "Milo 400g" }));
    EXPECT_EQ(names(queries->searchPage("b1", 1, 20, "sku-3").items), QStringList { "Gino Tomato" });
    EXPECT_EQ(names(queries->searchPage("b1", 1, 20, "bar1").items), QStringList { "Milo 400g" });
    EXPECT_EQ(queries->searchPage("b1", 1, 20, "zzz").total, 0);
}

TEST_F(Queries, SearchesFollowEveryWrite)
{
    put(at("1", "Milo", "2026-01-01T00:00:00.000Z", "5"));
    EXPECT_EQ(queries->searchPage("b1", 1, 20, "milo").total, 1); // loaded now

    ProductInput in;
    in.name = QStringLiteral("Milo sachet");
    in.sku = QStringLiteral("SACHET");
    in.sellingPrice = dec("1");
    const Product created = repo->create("b1", in, { "u1" });
    // The created product is the newest, so it comes first. Its SKU is then found by code whatever
    // the case.
    EXPECT_EQ(names(queries->searchPage("b1", 1, 20, "milo").items), (QStringList { "Milo sachet", "Milo" }));
    EXPECT_EQ(queries->findByCode("b1", "sachet")->id, created.id);

    ProductChanges rename;
    rename.name = QStringLiteral("Cocoa sachet");
    rename.sku = QStringLiteral("COCOA");
    repo->update("b1", created.id, rename, { "u1" });
    // After the rename, the old name and SKU no longer find it, and only the first Milo matches.
    EXPECT_EQ(queries->searchPage("b1", 1, 20, "milo").total, 1);
    EXPECT_FALSE(queries->findByCode("b1", "SACHET").has_value());
    EXPECT_EQ(queries->findByCode("b1", "cocoa")->name, QStringLiteral("Cocoa sachet"));

    StockAdjustments adjustments(*db, nullptr);
    AdjustmentInput restock;
    restock.productId = "1";
    restock.type = "restock";
    restock.quantity = dec("3");
    adjustments.record("b1", "u1", restock);
    // A restock of 3 on a stock of 5 is read back as 8.
    EXPECT_EQ(queries->searchPage("b1", 1, 20, "milo").items.at(0).quantityInStock.toString(), QStringLiteral("8"));

    repo->remove("b1", created.id, { "u1" });
    // Removing the created product drops it from search, which leaves the single first product.
    EXPECT_EQ(queries->searchPage("b1", 1, 20, QString()).total, 1);
    EXPECT_FALSE(queries->findByCode("b1", "cocoa").has_value());

    // A writer outside the catalogue (the sync) is searched at once, before it says what
    // it touched: the text index follows the table itself.
    put(at("9", "Milo pulled", "2026-02-01T00:00:00.000Z"));
    EXPECT_EQ(queries->searchPage("b1", 1, 20, "milo").total, 2);
    EXPECT_EQ(queries->findByCode("b1", "sku-9")->name, QStringLiteral("Milo pulled"));
    // The change note finds the index already current: the count stays at the two Milo products.
    ProductChangeNotes::notify("b1", {});
    EXPECT_EQ(queries->searchPage("b1", 1, 20, "milo").total, 2);
}

TEST_F(Queries, CodesAndSlugsFindProducts)
{
    Product a = at("11111111-2222-4333-8444-555555555555", "Rice", "2026-01-01T00:00:00.000Z");
    a.sku = QStringLiteral("RICE-1");
    a.barcode = QStringLiteral("2000000000008");
    put(a);
    // Codes are trimmed before matching, and an empty code finds nothing.
    EXPECT_EQ(queries->findByCode("b1", " 2000000000008 ")->name, QStringLiteral("Rice"));
    EXPECT_EQ(queries->findByCode("b1", "rice-1")->name, QStringLiteral("Rice"));
    EXPECT_FALSE(queries->findByCode("b1", "").has_value());
    // The slug's leading words need not match the name. This slug still finds Rice, whose SKU is
    // RICE-1.
    EXPECT_EQ(queries->findBySlug("b1", "basmati-rice-rice-1")->id, a.id);
    // The whole id, even upper-cased, finds the product.
    EXPECT_EQ(queries->findBySlug("b1", a.id.toUpper())->id, a.id);
    EXPECT_FALSE(queries->findBySlug("b1", "nothing-here").has_value());
}

// The product form reads slugs, part candidates and categories through indexes; each must
// answer exactly what the rules answer over the whole list of products, newest first.
TEST_F(Queries, IndexedLookUpsAnswerAsTheRulesOverEveryProduct)
{
    // A null category leaves the product's category unset, unlike "" or "  ". A true set gives the
    // product two of a3 as its parts.
    struct Made {
        const char* id;
        const char* name;
        const char* sku;
        const char* createdAt;
        const char* category;
        bool set;
    };
    const Made made[] = {
        { "a1", "Milo Tin 400g", "MILO-400", "2026-01-05", "Drinks", false },
        { "a2", "Milo Tin 400g", "milo_400", "2026-01-06", "drinks", false }, // the same slug, newer
        { "a3", "Peak Milk", "PK.1", "2026-01-03", "", false },
        { "a4", "Peak Milk Gift Set", "SET-PK", "2026-01-07", "Gifts", true },
        { "a5", "Omo", "", "2026-01-02", nullptr, false }, // named by its id's beginning
        { "a6", "Gino Paste", "A1", "2026-01-04", "Cooking", false },
        { "b7", "Titus Sardine", "400", "2026-01-01", "  ", false },
        { "c8", "Voltic 1.5L", "VOLTIC-1-5L", "2026-01-08", "Drinks", false },
        { "d9", "milo tin 400g", "TIN-400", "2026-01-05", "Àpero", false },
        { "11111111-2222-4333-8444-555555555555", "Key Soap", "---", "2026-01-09", nullptr, false },
    };
    for (const Made& m : made) {
        Product p = at(m.id, m.name, m.createdAt);
        p.sku = QString::fromUtf8(m.sku);
        if (m.category)
            p.category = QString::fromUtf8(m.category);
        if (m.set)
            p.setParts = { { QStringLiteral("a3"), 2 } };
        put(p);
    }
    // A b2 product with a1's name and SKU must never be answered for b1.
    Product other = at("z1", "Milo Tin 400g", "2026-01-09");
    other.businessId = QStringLiteral("b2");
    other.sku = QStringLiteral("MILO-400");
    other.category = QStringLiteral("Elsewhere");
    put(other);

    // Every product of the shop, newest first, as the rules take them.
    QList<Product> every;
    for (const QJsonObject& record : db->forBusiness("b1").all(Table::Products))
        every.append(Product::fromJson(record));
    // Sorts newest createdAt first, breaking ties by the larger id: the order the reference rules
    // take.
    std::sort(every.begin(), every.end(), [](const Product& a, const Product& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });

    // The slugs mix full slugs, trailing parts, bare numbers, upper case, the empty string, an
    // unknown slug, a set's slug and a slug built from the other shop's category.
    const char* slugs[] = { "milo-tin-400g-milo-400", "milo-400", "400", "x-400", "peak-milk-pk-1", "pk-1", "1",
        "omo-a5", "a5", "gino-paste-a1", "a1", "voltic-1-5l-voltic-1-5l", "1-5l", "5l", "tin-400", "key-soap-11111111",
        "11111111", "11111111-2222-4333-8444-555555555555", "milo", "", "nothing-here", "MILO-TIN-400G-MILO-400",
        "peak-milk-gift-set-set-pk", "elsewhere-milo-400" };
    for (const char* slug : slugs) {
        const auto want = catalogue::findBySlug(every, QString::fromUtf8(slug));
        const auto got = queries->findBySlug("b1", QString::fromUtf8(slug));
        // An empty id stands for "no match" on either side, so a miss must be a miss in both.
        EXPECT_EQ(got ? got->id : QString(), want ? want->id : QString()) << slug;
    }

    // The reference for part candidates keeps products that are not sets and not excluded, whose
    // name, SKU or barcode holds the text without case. The fields are joined with a unit
    // separator so a text cannot match across two of them. The result is stable-sorted by
    // case-blind English (Ghana) collation, keeping newest first on equal names, and cut to the
    // same limit of 3 passed below.
    const QCollator collator { QLocale(QLocale::English, QLocale::Ghana) };
    const char* texts[] = { "milo", "MI", "4", "400", "pk", "tin", "a", "zzz", "ö" };
    for (const char* text : texts)
        for (const QSet<QString>& exclude : { QSet<QString> {}, QSet<QString> { "a2", "d9" } }) {
            QList<Product> want;
            const QString needle = QString::fromUtf8(text).toLower();
            for (const Product& p : every)
                if (!p.isSet() && !exclude.contains(p.id)
                    && (p.name + u'\x1f' + p.sku + u'\x1f' + p.barcode).toLower().contains(needle))
                    want.append(p);
            QCollator byName = collator;
            byName.setCaseSensitivity(Qt::CaseInsensitive);
            std::stable_sort(want.begin(), want.end(),
                [&](const Product& a, const Product& b) { return byName.compare(a.name, b.name) < 0; });
            want = want.mid(0, 3);
            QStringList wantIds, gotIds;
            for (const Product& p : want)
                wantIds << p.id;
            for (const Product& p : queries->partCandidates("b1", QString::fromUtf8(text), exclude, 3))
                gotIds << p.id;
            EXPECT_EQ(gotIds, wantIds) << text;
        }

    // "drinks" and "Drinks" compare equal for people, so either may come first.
    const QStringList categories = queries->categories("b1");
    // Blank and whitespace-only categories are dropped, as is b2's "Elsewhere". "drinks" and
    // "Drinks" stay as two entries.
    EXPECT_EQ(QSet<QString>(categories.cbegin(), categories.cend()),
        (QSet<QString> { "Àpero", "Cooking", "drinks", "Drinks", "Gifts" }));
    EXPECT_EQ(categories.size(), 5);
    // Àpero comes first and Gifts last, an order set by collation and not by code points, under
    // which Àpero would follow every unaccented name.
    EXPECT_EQ(categories.first(), QStringLiteral("Àpero"));
    EXPECT_EQ(categories.last(), QStringLiteral("Gifts"));
}

// A text more than a thousand products hold is read by the names' initials and stops
// early; the candidates must still be those of people's name order over every match.
TEST_F(Queries, PartCandidatesOfATextMostProductsHoldKeepPeoplesNameOrder)
{
    // There are 13 starts mixing accents, case, digits, a ligature and a dotted letter, so the
    // name order is decided by collation. For example, i=0 gives "Ábena rice 76" and i=1299 gives
    // "Cocoa 26".
    const char* const starts[] = { "Ábena rice", "abena rice", "Abele", "0 Sugar", "9ja Snacks", "Zebra", "ﬁsh",
        "Éclair", "eclair", "Ọkà", "bread", "Bread", "Cocoa" };
    QList<Product> every;
    db->transaction([&](LocalDatabase::Tx& tx) {
        for (int i = 0; i < 1300; ++i) {
            // Later rows get smaller names, so that an initial read in storage order is not
            // in name order; every two products of a start share their name.
            QString name = QStringLiteral("%1 %2").arg(QString::fromUtf8(starts[i % 13])).arg((2000 - i) / 26);
            // Two names start with punctuation or a space, to check that non-letter initials take
            // their collation place.
            if (i == 40 || i == 900)
                name = i == 40 ? QStringLiteral("(Promo) Milo") : QStringLiteral(" Bread");
            // Ids run from 10000 to 11299, so every id, SKU and barcode contains "1". Creation
            // days cycle through 28, giving many ties broken by id.
            Product p = at(QByteArray::number(10000 + i).constData(), name.toUtf8().constData(),
                QStringLiteral("2026-01-%1T00:00:00.000Z")
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                    .toUtf8()
                    .constData());
            // Every 50th product is a set, 26 of the 1300. Sets are never candidates, which leaves
            // 1274.
            if (i % 50 == 0)
                p.setParts = { { QStringLiteral("10001"), 1 } };
            tx.put(Table::Products, p.toJson());
            every.append(p);
        }
    });
    std::sort(every.begin(), every.end(), [](const Product& a, const Product& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    QCollator byName { QLocale(QLocale::English, QLocale::Ghana) };
    byName.setCaseSensitivity(Qt::CaseInsensitive);

    struct Asked {
        const char* text;
        int limit;
        QSet<QString> exclude;
    };
    // Each text matches more than a thousand products. Limits range from 8 to 300, and one case
    // excludes three ids.
    const Asked asked[] = { { "sku", 8, {} }, { "SKU-1", 300, {} }, { "sku", 8, { "10003", "10016", "10029" } },
        { "bar", 150, {} }, { "1", 40, {} } };
    for (const Asked& a : asked) {
        QList<Product> want;
        const QString needle = QString::fromUtf8(a.text).toLower();
        for (const Product& p : every)
            if (!p.isSet() && !a.exclude.contains(p.id)
                && (p.name + u'\x1f' + p.sku + u'\x1f' + p.barcode).toLower().contains(needle))
                want.append(p);
        // This guard makes sure every case takes the many-matches path the comment above
        // describes.
        ASSERT_GT(want.size(), 1000) << a.text;
        std::stable_sort(want.begin(), want.end(),
            [&](const Product& x, const Product& y) { return byName.compare(x.name, y.name) < 0; });
        QStringList wantIds, gotIds;
        for (const Product& p : want.mid(0, a.limit))
            wantIds << p.id;
        for (const Product& p : queries->partCandidates("b1", QString::fromUtf8(a.text), a.exclude, a.limit))
            gotIds << p.id;
        EXPECT_EQ(gotIds, wantIds) << a.text << " " << a.limit;
    }
}

TEST_F(Queries, CategoriesAreDistinctAndSorted)
{
    // Six values give four distinct categories: "" and "  " are dropped, and so is the product
    // with none. Àpero sorts before Cereals by collation.
    const char* categories[] = { "drinks", "Cereals", "Drinks", "", "  ", "Àpero" };
    int i = 0;
    for (const char* c : categories) {
        Product p = at(QByteArray::number(i).constData(), "P", "2026-01-01T00:00:00.000Z");
        p.category = QString::fromUtf8(c);
        put(p);
        ++i;
    }
    put(at("none", "No category", "2026-01-01T00:00:00.000Z"));
    const QStringList got = queries->categories("b1");
    EXPECT_EQ(got.size(), 4);
    EXPECT_EQ(got.first(), QStringLiteral("Àpero"));
    EXPECT_EQ(got.at(1), QStringLiteral("Cereals"));
}

TEST_F(Queries, SetStockComesFromThePartsOrTheBranchRows)
{
    put(at("A", "Adapter", "2026-01-01T00:00:00.000Z", "7"));
    put(at("B", "Cable", "2026-01-01T00:00:00.000Z", "2"));
    Product set = at("S", "Charger set", "2026-01-02T00:00:00.000Z");
    set.setParts = { { "A", 2 }, { "B", 1 } };
    set.isLowStock = true;
    put(set);

    auto setStockAt = [&](const std::optional<QString>& branch) {
        const auto items = queries->withSetStock(queries->byIds("b1", { "S" }), "b1", branch);
        return items.at(0).quantityInStock.toString();
    };
    // A has 7 and B has 2, and the set takes 2 A and 1 B. That gives min(7/2, 2/1) = min(3, 2) = 2
    // sets.
    EXPECT_EQ(setStockAt(std::nullopt), QStringLiteral("2"));
    // The stored isLowStock of true is replaced by a computed false for a stock of 2.
    EXPECT_FALSE(queries->withSetStock(queries->byIds("b1", { "S" }), "b1", std::nullopt).at(0).isLowStock);
    // A branch given while the shop keeps no branch rows: the parts' own stock.
    EXPECT_EQ(setStockAt(QStringLiteral("main")), QStringLiteral("2"));
    putBranchRow("main", "A", "4");
    // With A at 4 and no row for B, B counts as 0 at main, so the set has 0.
    EXPECT_EQ(setStockAt(QStringLiteral("main")), QStringLiteral("0")); // B has no row at main
    putBranchRow("main", "B", "9");
    // With B at 9, the count is min(4/2, 9/1) = 2.
    EXPECT_EQ(setStockAt(QStringLiteral("main")), QStringLiteral("2"));
}

TEST_F(Queries, ACloudPageShowsTheDevicesUnsentChangesOnTop)
{
    put(at("P", "Milo (edited here)", "2026-01-01T00:00:00.000Z", "10"));
    put(at("Q", "Sugar", "2026-01-01T00:00:00.000Z", "4"));
    put(at("N", "New here", "2026-01-05T00:00:00.000Z", "6"));
    // P has an unsent edit, N an unsent create, and Q only an unsent stock movement.
    putOutbox("product", "P", "update", {});
    putOutbox("product", "N", "create", {});
    putOutbox("stockMovement", "m1", "create", QJsonObject { { "productId", "Q" } });

    const QList<QJsonObject> service {
        QJsonObject { { "id", "P" }, { "name", "Milo (cloud)" }, { "quantityInStock", "3" }, { "isLowStock", true } },
        QJsonObject { { "id", "Q" }, { "name", "Sugar" }, { "quantityInStock", "1" }, { "isLowStock", false } },
        QJsonObject { { "id", "R" }, { "name", "Rice" }, { "quantityInStock", "8" }, { "isLowStock", false } },
    };
    const QHash<QString, bool> recent;

    // The device reads its own stock: pending products are the device's copy, whole.
    QList<QJsonObject> own = queries->overlayPending(service, "b1", true, recent);
    EXPECT_EQ(own[0].value("name").toString(), QStringLiteral("Milo (edited here)"));
    EXPECT_EQ(own[0].value("quantityInStock").toString(), QStringLiteral("10"));
    // Q's only pending change is a movement, so its stock is the device's 4 while its other fields
    // come from the cloud. R has nothing pending and keeps the cloud copy.
    EXPECT_EQ(own[1].value("quantityInStock").toString(), QStringLiteral("4")); // unsent stock movement
    EXPECT_EQ(own[2].value("name").toString(), QStringLiteral("Rice"));

    // A branch is read: the device's edits, the branch's figures.
    QList<QJsonObject> branch = queries->overlayPending(service, "b1", false, recent);
    EXPECT_EQ(branch[0].value("name").toString(), QStringLiteral("Milo (edited here)"));
    EXPECT_EQ(branch[0].value("quantityInStock").toString(), QStringLiteral("3"));
    EXPECT_TRUE(branch[0].value("isLowStock").toBool());
    // Reading a branch keeps the cloud's stock for Q, since a movement is no edit to show.
    EXPECT_EQ(branch[1].value("quantityInStock").toString(), QStringLiteral("1"));

    ProductPage page;
    for (const QJsonObject& item : own)
        page.items.append(Product::fromJson(item));
    page.total = 40;
    putBranchRow("east", "N", "2");
    // N, created on the device, is put on top of the page. The total goes from 40 to 41, and N's
    // stock comes from its east branch row, 2.
    const ProductPage merged = queries->prependPending(page, "b1", QStringLiteral("east"), recent);
    EXPECT_EQ(merged.total, 41);
    EXPECT_EQ(names(merged.items).first(), QStringLiteral("New here"));
    EXPECT_EQ(merged.items.first().quantityInStock.toString(), QStringLiteral("2"));
}

TEST_F(Queries, RecentlyPushedProductsCountAsPendingForAMinute)
{
    RecentlySynced recent;
    const QDateTime t0 = QDateTime::fromString("2026-01-01T10:00:00.000Z", Qt::ISODateWithMs);
    recent.markPushed("b1",
        { QJsonObject { { "entity", "product" }, { "entityId", "P" }, { "operation", "update" },
              { "payload", QJsonObject { { "id", "P" } } } },
            QJsonObject { { "entity", "sale" }, { "entityId", "s1" }, { "operation", "create" },
                { "payload", QJsonObject { { "items", QJsonArray { QJsonObject { { "productId", "Q" } } } } } } },
            QJsonObject { { "entity", "product" }, { "entityId", "D" }, { "operation", "delete" },
                { "payload", QJsonObject { { "id", "D" } } } } },
        t0);
    // Marks are read 1 ms before the minute ends. P comes from the product itself and reads true.
    // Q comes from a sale item and reads false. The deleted D gets no mark.
    const auto marks = recent.marks("b1", t0.addMSecs(59999));
    EXPECT_EQ(marks.size(), 2);
    EXPECT_TRUE(marks.value("P"));
    EXPECT_FALSE(marks.value("Q"));
    // At exactly 60000 ms the marks have expired.
    EXPECT_TRUE(recent.marks("b1", t0.addMSecs(60000)).isEmpty());

    // With the flag true, as in the own-stock read above, stock-only marks such as Q count as
    // pending. With it false, only P does.
    EXPECT_EQ(queries->pendingProductIds("b1", true, marks), (QSet<QString> { "P", "Q" }));
    EXPECT_EQ(queries->pendingProductIds("b1", false, marks), (QSet<QString> { "P" }));
}

TEST_F(Queries, TheStockLogFiltersByDayAndTextAndShowsUnsentMovementsFirst)
{
    put(at("P", "Milo", "2026-01-01T00:00:00.000Z", "10"));
    put(at("Q", "Sugar", "2026-01-01T00:00:00.000Z", "10"));
    auto move = [&](const char* id, const char* productId, const char* at, const char* reason, const char* by) {
        db->transaction([&](LocalDatabase::Tx& tx) {
            tx.put(Table::StockMovements,
                QJsonObject { { "id", id }, { "productId", productId }, { "businessId", "b1" },
                    { "type", "adjustment" }, { "quantityChange", "-1" }, { "reason", reason }, { "createdById", by },
                    { "createdAt", at } });
        });
    };
    move("m1", "P", "2026-02-01T08:00:00.000Z", "wet", "u1");
    move("m2", "Q", "2026-02-01T09:00:00.000Z", "Count", "u2");
    move("m3", "P", "2026-02-02T09:00:00.000Z", "Spilled sugar", "u1");
    const SignedInUser me { "u1", "Ama Owusu" };

    // The day filter keeps m1 and m2, newest first. A creator's name is filled in only for rows by
    // the signed-in user, u1.
    const MovementPage day = queries->movementPage("b1", 1, 20, QString(), "2026-02-01", me);
    ASSERT_EQ(day.total, 2);
    EXPECT_EQ(day.items[0].value("id").toString(), QStringLiteral("m2"));
    EXPECT_EQ(day.items[0].value("productName").toString(), QStringLiteral("Sugar"));
    EXPECT_FALSE(day.items[0].contains("createdByName"));
    EXPECT_EQ(day.items[1].value("createdByName").toString(), QStringLiteral("Ama Owusu"));

    const MovementPage sugar = queries->movementPage("b1", 1, 20, "SUGAR", QString(), me);
    // "SUGAR" matches without case: m2 through the product Sugar and m3 through its reason.
    EXPECT_EQ(sugar.total, 2); // Sugar by name, m3 by its reason

    // Unsent movement ids come from movement entries (m3), a product's opening movement (m1) and a
    // sale item's movement (m9).
    putOutbox("stockMovement", "m3", "create", {});
    putOutbox("product", "P", "create", QJsonObject { { "openingStockMovementId", "m1" } });
    putOutbox("sale", "s1", "create",
        QJsonObject { { "items", QJsonArray { QJsonObject { { "stockMovementId", "m9" } } } } });
    const QStringList unsent = queries->unsentMovementIds("b1");
    EXPECT_EQ(QSet<QString>(unsent.begin(), unsent.end()), (QSet<QString> { "m1", "m3", "m9" }));
    MovementPage cloud;
    cloud.items = { QJsonObject { { "id", "m1" }, { "createdAt", "2026-02-01T08:00:00.000Z" } } };
    cloud.total = 1;
    // The cloud page holds m1 already, so it is not added twice. m3 is stored here and unsent, so
    // it goes on top and the total goes from 1 to 2.
    const MovementPage merged = queries->mergeMovementPage(cloud, "b1", me);
    EXPECT_EQ(merged.total, 2); // m3 added; m9 is not on this device
    EXPECT_EQ(merged.items[0].value("id").toString(), QStringLiteral("m3"));
    EXPECT_EQ(merged.items[0].value("productName").toString(), QStringLiteral("Milo"));
    EXPECT_EQ(merged.items[0].value("createdByName").toString(), QStringLiteral("Ama Owusu"));
}

// The log's pages are read off the time index and its total is a count the triggers keep:
// both must stay what a read of every movement would say, through every kind of write.
TEST_F(Queries, TheStockLogPagesAndTotalsFollowEveryWrite)
{
    put(at("P", "Milo", "2026-01-01T00:00:00.000Z", "10"));
    const SignedInUser me { "u1", "Ama Owusu" };
    // Ids are m000 and up, zero-padded. The creation day cycles through three days at the same
    // hour, so most rows tie on time and are ordered by id.
    const auto movement = [](int i, const char* business = "b1") {
        return QJsonObject { { "id", QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')) }, { "productId", "P" },
            { "businessId", business }, { "type", "sale" }, { "quantityChange", "-1" }, { "createdById", "u2" },
            { "createdAt", QStringLiteral("2026-02-%1T10:00:00.000Z").arg(1 + i % 3, 2, 10, QLatin1Char('0')) } };
    };
    db->transaction([&](LocalDatabase::Tx& tx) {
        for (int i = 0; i < 45; ++i)
            tx.put(Table::StockMovements, movement(i));
        // One b2 row, which must never be counted or listed for b1.
        tx.put(Table::StockMovements, movement(900, "b2"));
    });
    // What a read of every movement says: newest first, the larger id first on equal times.
    const auto expected = [&](const QString& date) {
        QStringList ids;
        for (const QJsonObject& row :
            db->forBusiness("b1").range(Table::StockMovements, u"createdAt", KeyRange {}, Query { Order::Descending }))
            if (row.value("createdAt").toString().startsWith(date))
                ids.append(row.value("id").toString());
        return ids;
    };
    // Checks all movements, one day, and a day with none. Four pages of 20 cover 45 rows, leaving
    // page 3 with 5 and page 4 empty. The total must match the reference on every page.
    const auto check = [&](const char* when) {
        for (const QString& date : { QString(), QStringLiteral("2026-02-02"), QStringLiteral("2026-02-09") }) {
            const QStringList all = expected(date);
            for (int page = 1; page <= 4; ++page) {
                const MovementPage got = queries->movementPage("b1", page, 20, QString(), date, me);
                EXPECT_EQ(got.total, all.size()) << when << " " << date.toStdString();
                QStringList ids;
                for (const QJsonObject& row : got.items) {
                    ids.append(row.value("id").toString());
                    EXPECT_EQ(row.value("productName").toString(), QStringLiteral("Milo"));
                }
                EXPECT_EQ(ids, all.mid((page - 1) * 20, 20)) << when << " page " << page;
            }
        }
    };
    check("written");

    // m003 loses its time, m004 moves to b2, m005 is rewritten unchanged, m006 is removed and m046
    // is added. That gives 45 - 2 + 1 = 44 rows for b1.
    db->transaction([&](LocalDatabase::Tx& tx) {
        QJsonObject timeless = movement(3);
        timeless.remove("createdAt"); // listed last
        tx.put(Table::StockMovements, timeless);
        QJsonObject moved = movement(4);
        moved.insert("businessId", "b2");
        tx.put(Table::StockMovements, moved);
        tx.put(Table::StockMovements, movement(5)); // pulled again, unchanged
        tx.remove(Table::StockMovements, QStringLiteral("m006"));
        tx.put(Table::StockMovements, movement(46));
    });
    check("rewritten");
    EXPECT_EQ(queries->movementPage("b1", 1, 20, QString(), QString(), me).total, 44);

    // A file whose count lost its triggers is counted again when opened.
    db.reset();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(m_dir.filePath("tillharbour").toUtf8().constData(), &raw), SQLITE_OK);
        // The insert-count trigger is dropped, then m777 is inserted, so the kept count misses one
        // row. It reads 45 only if reopening counts the rows again.
        EXPECT_EQ(sqlite3_exec(raw,
                      "DROP TRIGGER \"stockMovements.count.insert\"; "
                      "INSERT INTO \"stockMovements\" (\"id\", \"businessId\", \"createdAt\", \"doc\") VALUES "
                      "('m777', 'b1', '2026-02-02T11:00:00.000Z', "
                      "'{\"id\":\"m777\",\"businessId\":\"b1\",\"productId\":\"P\",\"createdAt\":\"2026-02-02T11:00:00."
                      "000Z\"}')",
                      nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(raw);
    }
    // Reopens the same file, and the queries are rebuilt over the new handle.
    db = LocalDatabase::open(m_dir.filePath("tillharbour")).take();
    queries = std::make_unique<CatalogueQueries>(*db);
    check("reopened");
    EXPECT_EQ(queries->movementPage("b1", 1, 20, QString(), QString(), me).total, 45);
}
