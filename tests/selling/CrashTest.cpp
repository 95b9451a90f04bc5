// A till killed at any moment of completeSale leaves each sale whole (stock, movements,
// items, the sale, the customer's balance and the outbox entry) or not at all.

#include "TillFixture.h"
#include "KillTestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <sqlite3.h>

using namespace vq;
using vq::test::D;

namespace {

using test::Progress;
using test::parseProgress;

QString integrityOf(const QString& path)
{
    sqlite3* raw = nullptr;
    QString answer;
    if (sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(raw);
    return answer;
}

class TillCrash : public test::TillDb {
protected:
    // Everything the database says must agree with exactly `sales` whole sales.
    void expectWholeSales(int sales)
    {
        const auto shop = db->forBusiness("b1");
        QSet<QString> saleIds;
        for (const QJsonObject& sale : shop.all(Table::Sales))
            saleIds.insert(sale.value("id").toString());
        ASSERT_EQ(saleIds.size(), sales);

        QHash<QString, int> itemsPerSale;
        for (const QJsonObject& item : db->reader().all(Table::SaleItems))
            ++itemsPerSale[item.value("saleId").toString()];
        EXPECT_EQ(itemsPerSale.size(), sales);
        for (auto it = itemsPerSale.cbegin(); it != itemsPerSale.cend(); ++it) {
            EXPECT_TRUE(saleIds.contains(it.key())) << "items of a sale that is not there";
            EXPECT_EQ(it.value(), 3);
        }

        QHash<QString, int> entriesPerSale;
        for (const QJsonObject& entry : shop.all(Table::Outbox))
            ++entriesPerSale[entry.value("entityId").toString()];
        EXPECT_EQ(entriesPerSale.size(), sales);
        for (auto it = entriesPerSale.cbegin(); it != entriesPerSale.cend(); ++it) {
            EXPECT_TRUE(saleIds.contains(it.key())) << "an outbox entry for a sale that is not there";
            EXPECT_EQ(it.value(), 1);
        }

        // Per sale: a loses 2 on its own line and 1 inside the set, b 2 inside the set,
        // cola a carton of 24; four movements; the branch row of a follows a.
        EXPECT_EQ(shop.count(Table::StockMovements), 4 * sales);
        EXPECT_EQ(stockOf("a"), (D("1000000") - Decimal(3 * sales)).toShortString());
        EXPECT_EQ(stockOf("b"), (D("1000000") - Decimal(2 * sales)).toShortString());
        EXPECT_EQ(stockOf("cola"), (D("2400000") - Decimal(24 * sales)).toShortString());
        EXPECT_EQ(branchStockOf("east", "a"), (D("500000") - Decimal(3 * sales)).toShortString());
        EXPECT_EQ(shop.get(Table::Customers, "c1")->value("balance").toString(),
            (Decimal(160 * sales)).roundMoney().toString());
    }
};

TEST_F(TillCrash, ASellerKilledAtAnyMomentLeavesWholeSalesOnly)
{
    put({ { .id = "a", .name = "Apples", .price = "5.00", .stock = "1000000" },
        { .id = "b", .name = "Bananas", .price = "3.00", .stock = "1000000" },
        { .id = "cola", .name = "Cola", .price = "120.00", .stock = "2400000", .unit = "carton", .unitsPerCase = 24 },
        { .id = "set", .name = "Fruit box", .price = "30.00", .stock = "0", .parts = { { "a", 1 }, { "b", 2 } } } });
    putRecord(Table::BranchStock,
        QJsonObject {
            { "branchId", "east" }, { "productId", "a" }, { "businessId", "b1" }, { "quantityInStock", "500000" } });
    putRecord(Table::Customers,
        QJsonObject { { "id", "c1" }, { "businessId", "b1" }, { "name", "Esi" }, { "balance", "0.00" } });
    db.reset();

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);

    int killedInside = 0;
    int last = 0;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QProcess seller;
        seller.start(QStringLiteral(VQ_CRASH_SELLER), { path() });
        ASSERT_TRUE(seller.waitForStarted());
        QThread::msleep(random.bounded(5, 200));
        seller.kill(); // SIGKILL: no handler, no cleanup, as when the power goes
        ASSERT_TRUE(seller.waitForFinished());
        ASSERT_EQ(seller.exitStatus(), QProcess::CrashExit) << seller.readAllStandardError().toStdString();
        const Progress progress = parseProgress(seller.readAllStandardOutput());
        if (progress.begun > progress.done)
            ++killedInside;

        auto opened = LocalDatabase::open(path());
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        db = opened.take();
        const int sales = int(db->forBusiness("b1").count(Table::Sales));
        // A sale whose completeSale returned is there; one that never began is not.
        EXPECT_GE(sales, std::max(last, progress.done));
        if (progress.begun > 0) {
            EXPECT_LE(sales, progress.begun);
        }
        expectWholeSales(sales);
        db.reset();
        EXPECT_EQ(integrityOf(path()), "ok");
        if (HasFailure())
            return;
        last = sales;
    }
    // The kills have to land inside sales for the test to mean anything.
    EXPECT_GE(killedInside, 30);
    EXPECT_GT(last, 20);
    std::printf("killed inside completeSale in %d of 120 rounds; %d sales committed\n", killedInside, last);
}

} // namespace
