// The device's sales list on a real device file: search by number, item, seller and
// customer; own sales only; a picked day; paging; and when the cloud's list may be shown.

#include "LocalDatabase.h"
#include "Outbox.h"
#include "SalesHistory.h"
#include "TempDir.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::history;

namespace {

const QString kShop = QStringLiteral("shop-1");

// A small shop: two sellers, a few products, and sales whose ids end in known digits.
class SalesList : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
        ASSERT_TRUE(db);
        db->transaction([&](LocalDatabase::Tx& tx) {
            tx.put(Table::Users, { { "id", "ama" }, { "businessId", kShop }, { "name", "Ama Owusu" } });
            tx.put(Table::Users, { { "id", "kofi" }, { "businessId", kShop }, { "name", "Kofi Mensah" } });
            product(tx, "milo", "Milo 400g");
            product(tx, "rice", "Royal Aroma Rice 5kg");
            product(tx, "sugar", "St Louis Sugar");
            // Another shop on the same device, whose sales never show.
            tx.put(Table::Users, { { "id", "yaw" }, { "businessId", "shop-2" }, { "name", "Yaw Boateng" } });
        });
    }

    static void product(LocalDatabase::Tx& tx, const QString& id, const QString& name)
    {
        tx.put(Table::Products,
            { { "id", id }, { "businessId", kShop }, { "name", name }, { "createdAt", "2026-01-01T00:00:00.000Z" } });
    }

    struct Sold {
        QString productId;
        QString ownName = {}; // the item's own productName, as credit notes and pulled items carry
    };

    // A sale whose id ends in `tail`, by `cashier`, at `at`.
    void sale(const QString& tail, const QString& cashier, const QString& at, const QList<Sold>& items,
        const QString& customerName = {}, const QString& business = kShop)
    {
        const QString id = QStringLiteral("0f0e0d0c-0000-4000-8000-") + tail.rightJustified(12, u'0');
        db->transaction([&](LocalDatabase::Tx& tx) {
            QJsonObject record { { "id", id }, { "businessId", business }, { "cashierId", cashier },
                { "total", "10.00" }, { "paymentMethod", "cash" }, { "status", "completed" }, { "createdAt", at } };
            if (!customerName.isEmpty())
                record.insert("customerName", customerName);
            tx.put(Table::Sales, record);
            int n = 0;
            for (const Sold& item : items) {
                QJsonObject line { { "id", id + QString::number(n++) }, { "saleId", id },
                    { "productId", item.productId }, { "quantity", "1" }, { "lineTotal", "10.00" } };
                if (!item.ownName.isEmpty())
                    line.insert("productName", item.ownName);
                tx.put(Table::SaleItems, line);
            }
        });
    }

    QStringList tails(const SalesPage& page) const
    {
        QStringList out;
        for (const QJsonObject& sale : page.items)
            out.append(sale.value("id").toString().right(6));
        return out;
    }

    SalesPage list(const QString& search, bool ownOnly = false, const QString& user = QStringLiteral("ama"))
    {
        DeviceListRequest request;
        request.businessId = kShop;
        request.ownOnly = ownOnly;
        request.userId = user;
        request.search = search;
        return deviceList(*db, request);
    }

    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
};

TEST(NumberPart, keepsOnlyHexadecimalNumbers)
{
    const QList<std::pair<QString, QString>> cases {
        { "INV-1B2D3E", "1b2d3e" },
        { "inv 1b2d3e", "1b2d3e" },
        { "1b2d3e", "1b2d3e" },
        { "  Inv--  1B-2D ", "1b2d" },
        { "Milo", "" },
        { "inv", "" },
        { "cafe", "cafe" },
        { "INV-ZZ1", "" },
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(numberPart(text), want) << text.toStdString();
}

TEST_F(SalesList, theSameSaleIsFoundByItsNumberWrittenAnyWay)
{
    sale("1b2d3e", "ama", "2026-03-05T10:00:00.000Z", { { "rice" } });
    sale("aaaaaa", "ama", "2026-03-05T11:00:00.000Z", { { "rice" } });
    // The start of a number, or a whole id pasted from elsewhere, finds it too.
    for (const char* typed :
        { "INV-1B2D3E", "inv 1b2d3e", "1b2d3e", "1B2D", "INV-1", "0f0e0d0c-0000-4000-8000-0000001b2d3e", "8000-0000001b2d3e" })
        EXPECT_EQ(tails(list(QString::fromLatin1(typed))), QStringList { "1b2d3e" }) << typed;
    // Digits from the middle of a number, or of a longer id that does not end the same,
    // are not that sale's number.
    for (const char* typed : { "2d3e", "0000001b2d3f", "0f0e0d0c" })
        EXPECT_EQ(tails(list(QString::fromLatin1(typed))), QStringList {}) << typed;
    // Another shop's sale with the same number stays out.
    sale("91b2d3e", "yaw", "2026-03-05T12:00:00.000Z", { { "rice" } }, {}, "shop-2");
    EXPECT_EQ(list("INV-1B2D3E").total, 1);
}

TEST_F(SalesList, aLongListIsCountedOnlyAsFarAsAnyonePages)
{
    // One more than the device counts ahead, by one seller, a second apart.
    const qint64 sales = kSalesCountedAhead + 1;
    const QDateTime start(QDate(2026, 3, 1), QTime(6, 0), QTimeZone::utc());
    db->transaction([&](LocalDatabase::Tx& tx) {
        for (qint64 i = 0; i < sales; ++i)
            tx.put(Table::Sales,
                { { "id", QStringLiteral("0f0e0d0c-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')) },
                    { "businessId", kShop }, { "cashierId", "ama" }, { "total", "10.00" },
                    { "createdAt", start.addSecs(i).toString(Qt::ISODateWithMs) } });
    });
    for (const bool ownOnly : { false, true }) {
        SCOPED_TRACE(ownOnly ? "own sales" : "everyone's");
        DeviceListRequest request;
        request.businessId = kShop;
        request.ownOnly = ownOnly;
        request.userId = QStringLiteral("ama");
        const SalesPage first = deviceList(*db, request);
        EXPECT_FALSE(first.totalExact);
        EXPECT_EQ(first.total, kSalesCountedAhead);
        ASSERT_EQ(first.items.size(), 20);
        EXPECT_EQ(tails(first).first(), QStringLiteral("%1").arg(sales - 1, 6, 10, QLatin1Char('0')));
        // Near the end the count reaches the last sale and is exact again.
        request.page = int(sales / 20) + 1;
        const SalesPage last = deviceList(*db, request);
        EXPECT_TRUE(last.totalExact);
        EXPECT_EQ(last.total, sales);
        EXPECT_EQ(tails(last), QStringList { "000000" });
    }
}

TEST_F(SalesList, aSearchFindsItemsSellersAndCustomersIgnoringCase)
{
    sale("000001", "ama", "2026-03-05T08:00:00.000Z", { { "milo" } });
    sale("000002", "kofi", "2026-03-05T09:00:00.000Z", { { "rice" }, { "milo" } });
    sale("000003", "kofi", "2026-03-05T10:00:00.000Z", { { "sugar" } }, "Efua Milokpo");
    // A product gone from the device is found by the name its item kept; an item whose
    // product is still here is found by the product's current name only.
    sale("000004", "ama", "2026-03-05T11:00:00.000Z", { { "gone", "MILO sachet" } });
    sale("000005", "ama", "2026-03-05T12:00:00.000Z", { { "sugar", "Milo (old name)" } });
    sale("000006", "yaw", "2026-03-05T13:00:00.000Z", { { "milo" } }, {}, "shop-2");

    EXPECT_EQ(tails(list("milo")), (QStringList { "000004", "000003", "000002", "000001" }));
    EXPECT_EQ(tails(list("  KOFI ")), (QStringList { "000003", "000002" }));
    EXPECT_EQ(tails(list("efua")), QStringList { "000003" });
    EXPECT_EQ(tails(list("st louis")), (QStringList { "000005", "000003" }));
    // Two letters go through the names themselves rather than the text index.
    EXPECT_EQ(tails(list("St")), (QStringList { "000005", "000003" }));
    EXPECT_EQ(list("nothing like it").total, 0);

    // The listed sale carries its seller's name and each item's current product name.
    const SalesPage page = list("000002");
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].value("cashierName").toString(), "Kofi Mensah");
    const QJsonArray items = page.items[0].value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].toObject().value("productName").toString(), "Milo 400g");
}

TEST_F(SalesList, aCashierWithoutTheRightSeesOnlyTheirOwnSalesWhateverTheSearch)
{
    sale("000001", "ama", "2026-03-05T08:00:00.000Z", { { "milo" } });
    sale("000002", "kofi", "2026-03-05T09:00:00.000Z", { { "milo" } }, "Ama's sister");
    const QList<std::pair<QString, QStringList>> cases {
        { "", { "000001" } },
        { "milo", { "000001" } },
        { "ama", { "000001" } }, // her name, and a customer's on Kofi's sale
        { "kofi", {} },
        { "000002", {} },
    };
    for (const auto& [typed, want] : cases)
        EXPECT_EQ(tails(list(typed, true, "ama")), want) << typed.toStdString();
    DeviceListRequest other;
    other.businessId = kShop;
    other.ownOnly = true;
    other.userId = "ama";
    other.cashierId = "kofi";
    EXPECT_EQ(deviceList(*db, other).total, 0);
}

TEST_F(SalesList, aPickedDayRunsFromMidnightToTheLastMillisecondInUtc)
{
    sale("000001", "ama", "2026-03-04T23:59:59.999Z", { { "rice" } });
    sale("000002", "ama", "2026-03-05T00:00:00.000Z", { { "rice" } });
    sale("000003", "ama", "2026-03-05T23:59:59.999Z", { { "milo" } });
    sale("000004", "ama", "2026-03-06T00:00:00.000Z", { { "milo" } });
    DeviceListRequest request;
    request.businessId = kShop;
    request.ownOnly = false;
    request.day = QDate(2026, 3, 5);
    EXPECT_EQ(tails(deviceList(*db, request)), (QStringList { "000003", "000002" }));
    request.search = "milo";
    EXPECT_EQ(tails(deviceList(*db, request)), QStringList { "000003" });
}

TEST_F(SalesList, pagesRunNewestFirstFromEitherEndAlike)
{
    // Equal times fall back to the larger id first.
    for (int i = 0; i < 45; ++i)
        sale(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), i % 2 ? "ama" : "kofi",
            QStringLiteral("2026-03-05T10:%1:00.000Z").arg(i / 2, 2, 10, QLatin1Char('0')), { { "milo" } });
    for (const QString& search : { QString(), QStringLiteral("milo") }) {
        QStringList all;
        for (int page = 1; page <= 3; ++page) {
            DeviceListRequest request;
            request.businessId = kShop;
            request.ownOnly = false;
            request.search = search;
            request.page = page;
            const SalesPage got = deviceList(*db, request);
            EXPECT_EQ(got.total, 45);
            EXPECT_EQ(got.items.size(), page < 3 ? 20 : 5);
            all += tails(got);
        }
        ASSERT_EQ(all.size(), 45);
        EXPECT_EQ(all.first(), "000044");
        EXPECT_EQ(all[1], "000043"); // 10:21 holds 000042 and 000043
        EXPECT_EQ(all.last(), "000000");
        QStringList sorted = all;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        EXPECT_EQ(all, sorted) << search.toStdString();
    }
}

TEST_F(SalesList, theCloudListWaitsWhileARecentSaleOrCreditNoteIsUnsent)
{
    const QDateTime now = QDateTime::fromString("2026-03-05T12:00:00.000Z", Qt::ISODateWithMs);
    EXPECT_TRUE(cloudMayBeShown(*db, kShop, false, now));
    EXPECT_FALSE(cloudMayBeShown(*db, kShop, true, now));
    db->transaction([&](LocalDatabase::Tx& tx) {
        Outbox::queue(tx, "saleReturn", "c1", "create", {}, kShop, "2026-03-04T12:00:00.001Z");
    });
    EXPECT_FALSE(cloudMayBeShown(*db, kShop, false, now));
    // A day later the service is no longer taken to be behind.
    EXPECT_TRUE(cloudMayBeShown(*db, kShop, false, now.addSecs(3600)));
}

TEST_F(SalesList, aSaleVoidedHereStaysVoidedInTheCloudsList)
{
    sale("000001", "ama", "2026-03-05T08:00:00.000Z", { { "milo" } });
    const QString id = list("000001").items[0].value("id").toString();
    db->transaction([&](LocalDatabase::Tx& tx) {
        QJsonObject voided = *db->forBusiness(kShop).get(Table::Sales, id);
        voided.insert("status", "voided");
        voided.insert("voidedAt", "2026-03-05T09:00:00.000Z");
        voided.insert("voidReason", "Rung up twice");
        tx.put(Table::Sales, voided);
    });
    SalesPage cloud;
    cloud.items = { QJsonObject { { "id", id }, { "status", "completed" } },
        QJsonObject { { "id", "elsewhere" }, { "status", "completed" } } };
    keepDeviceVoids(cloud, *db, kShop);
    EXPECT_EQ(cloud.items[0].value("status").toString(), "voided");
    EXPECT_EQ(cloud.items[0].value("voidReason").toString(), "Rung up twice");
    EXPECT_EQ(cloud.items[0].value("voidedAt").toString(), "2026-03-05T09:00:00.000Z");
    EXPECT_EQ(cloud.items[1].value("status").toString(), "completed");
}

} // namespace
