#include "DataTestSupport.h"
#include "KillTestSupport.h"

#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

using namespace vq;

namespace {

using test::Progress;
using test::parseProgress;

// Transaction k left exactly its own 200 records in each table, or nothing at all.
void expectWholeTransactions(LocalDatabase& db, int last)
{
    QList<int> expected;
    for (int k = std::max(1, last - 2); k <= last; ++k)
        expected.append(k);
    for (Table table : { Table::StockMovements, Table::SaleItems, Table::Outbox }) {
        QMap<int, int> perTransaction;
        for (const QJsonObject& record : db.reader().all(table))
            ++perTransaction[record.value("tx").toInt()];
        EXPECT_EQ(perTransaction.keys(), expected) << tableName(table).toStdString();
        for (auto it = perTransaction.cbegin(); it != perTransaction.cend(); ++it)
            EXPECT_EQ(it.value(), 200) << tableName(table).toStdString() << " of transaction " << it.key();
    }
    QList<int> sales;
    for (const QJsonObject& sale : db.reader().all(Table::Sales))
        sales.append(sale.value("tx").toInt());
    std::sort(sales.begin(), sales.end());
    EXPECT_EQ(sales, expected);
    const auto product = db.reader().get(Table::Products, "p");
    EXPECT_EQ(product ? product->value("tx").toInt() : 0, last);
}

TEST(CrashSafety, aWriterKilledAtAnyMomentLeavesWholeTransactionsOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tillharbour");
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);

    int killedInside = 0;
    int last = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(QStringLiteral(VQ_CRASH_WRITER), { path });
        ASSERT_TRUE(writer.waitForStarted());
        // Most rounds wait until the writer is inside its loop, so that a loaded machine
        // cannot turn them all into kills during start-up; every tenth round kills at any
        // moment from the start, opening and upgrading included.
        QByteArray output;
        if (round % 10 != 0) {
            while (!output.contains("begin ") && writer.waitForReadyRead(30000))
                output += writer.readAllStandardOutput();
            ASSERT_TRUE(output.contains("begin ")) << writer.readAllStandardError().toStdString();
        }
        // A transaction writes 600 rows through the figure and count triggers, which takes a
        // tenth of a second on a quiet machine and several on a machine busy writing to its
        // disk: the window must reach past a commit even then. The writer runs transactions
        // back to back, so a longer window still lands inside one almost every time.
        QThread::msleep(random.bounded(0, round % 10 != 0 ? 700 : 1000));
        writer.kill(); // SIGKILL: no handler, no cleanup, as when the power goes
        ASSERT_TRUE(writer.waitForFinished());
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();
        output += writer.readAllStandardOutput();
        const Progress progress = parseProgress(output);
        if (progress.begun > progress.done)
            ++killedInside;

        OpenResult opened = LocalDatabase::open(path);
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        auto db = opened.take();
        const auto marker = db->reader().get(Table::SyncState, "crash");
        const int committed = marker ? marker->value("lastTx").toInt() : 0;
        // A transaction whose commit returned is there; one that never began is not.
        EXPECT_GE(committed, std::max(last, progress.done));
        if (progress.begun > 0) {
            EXPECT_LE(committed, progress.begun);
        }
        expectWholeTransactions(*db, committed);
        if (HasFailure())
            return;
        last = committed;
        db.reset();
        EXPECT_EQ(vq::test::RawDb(path).scalar("PRAGMA integrity_check"), "ok");
    }
    // The kills have to land inside transactions for the test to mean anything.
    EXPECT_GE(killedInside, 25);
    EXPECT_GT(last, 10);
    std::printf("killed inside a transaction in %d of 100 rounds; %d transactions committed\n", killedInside, last);
}

} // namespace
