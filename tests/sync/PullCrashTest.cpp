// A device killed while it writes a pull: each page is there whole or not at all, and
// the shop's `lastSyncedAt` never runs ahead of the pages it stands for.

#include "KillTestSupport.h"
#include "PullWriter.h"
#include "TempDir.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace vq;

namespace {

// The round of each page on the file, or -1 for a page whose records disagree.
QMap<int, int> roundsOfPages(LocalDatabase& db)
{
    // Collects, per page number, every round value its records carry; a page is whole only if that
    // set has a single value.
    QMap<int, QSet<int>> seen;
    auto note = [&](const QJsonObject& record, const QString& id) {
        // Ids have the form "x-<page>-<n>", so the second '-'-separated field is the page number,
        // e.g. "p-3-17" gives 3.
        const int number = id.section('-', 1, 1).toInt();
        seen[number].insert(record.value("round").toInt(-1));
    };
    const auto shop = db.forBusiness("b1");
    for (const QJsonObject& product : shop.all(Table::Products))
        note(product, product.value("id").toString());
    for (const QJsonObject& movement : shop.all(Table::StockMovements))
        note(movement, movement.value("id").toString());
    for (const QJsonObject& sale : shop.all(Table::Sales)) {
        QJsonObject marked = sale;
        // Sales carry no round field; the writer puts the round into the sale's total, which is
        // read back here.
        marked.insert("round", sale.value("total").toString().toInt());
        note(marked, sale.value("id").toString());
        // Items are noted under their sale's page, so a sale and its items must agree on the
        // round.
        for (const QJsonObject& item : shop.where(Table::SaleItems, u"saleId", sale.value("id")))
            note(item, sale.value("id").toString());
    }
    QMap<int, int> rounds;
    for (auto it = seen.begin(); it != seen.end(); ++it)
        rounds.insert(it.key(), it.value().size() == 1 ? *it.value().begin() : -1);
    // A whole page also has all of its records.
    for (auto it = rounds.begin(); it != rounds.end(); ++it) {
        const int number = it.key();
        int products = 0;
        for (const QJsonObject& product : shop.all(Table::Products))
            products += product.value("id").toString().section('-', 1, 1).toInt() == number;
        // Each page writes 150 products, so fewer means the page is only partly on the file.
        if (products != 150)
            it.value() = -1;
    }
    return rounds;
}

} // namespace

TEST(PullCrash, AKilledPullLeavesWholePagesAndAnHonestStartingPoint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tillharbour");
    // A fresh seed each run picks the kill delays. The seed is printed with any failure, so a
    // failing run can be repeated.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    int killedInside = 0;
    // Every round reuses one database file, so each kill lands on whatever earlier runs left
    // behind.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QProcess writer;
        writer.start(QStringLiteral(VQ_PULL_CRASH_WRITER), { path });
        ASSERT_TRUE(writer.waitForStarted());
        QByteArray output;
        while (!output.contains("begin ") && writer.waitForReadyRead(30000))
            output += writer.readAllStandardOutput();
        ASSERT_TRUE(output.contains("begin ")) << writer.readAllStandardError().toStdString();
        // The kill lands 0 to 399 ms after the first page began.
        QThread::msleep(random.bounded(0, 400));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());
        output += writer.readAllStandardOutput();
        const test::Progress progress = test::parseProgress(output);
        // Counts kills that came after a page began but before its done line.
        killedInside += progress.begun > progress.done;

        OpenResult opened = LocalDatabase::open(path);
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        auto db = opened.take();
        const QMap<int, int> rounds = roundsOfPages(*db);
        for (auto it = rounds.begin(); it != rounds.end(); ++it)
            EXPECT_NE(it.value(), -1) << "page " << it.key() << " is half written";
        const QString synced = sync::lastSyncedAt(db->reader(), "b1");
        if (!synced.isEmpty()) {
            // The starting point names a round whose last page is on the file.
            const int syncedRound = synced.section('-', 1).toInt();
            EXPECT_GE(rounds.value(5, 0), syncedRound);
        }
        if (HasFailure())
            return;
    }
    // At least 10 of the 40 kills must land inside a page, or interrupted writes were hardly
    // tested.
    EXPECT_GE(killedInside, 10);
}
