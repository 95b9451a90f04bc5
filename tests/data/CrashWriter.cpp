// Helper of test_data_crash: writes large multi-table transactions to the database at
// argv[1] until it is killed. Each transaction k adds 200 records with `tx` = k to three
// tables plus a sale, moves the product and the sync marker to k, and deletes what
// transaction k-3 added, so a file always holds the last three transactions whole.
// It prints "begin k" before and "done k" after each commit.

#include "LocalDatabase.h"

#include <QJsonObject>

#include <cstdio>

using namespace vq;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: data_crash_writer <database path>\n");
        return 2;
    }
    OpenResult opened = LocalDatabase::open(QString::fromLocal8Bit(argv[1]));
    if (!opened) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(opened.error().detail));
        return 1;
    }
    auto db = opened.take();
    const QString filler = QString("x").repeated(300);
    const auto marker = db->reader().get(Table::SyncState, "crash");
    int k = marker ? marker->value("lastTx").toInt() : 0;
    for (;;) {
        ++k;
        std::printf("begin %d\n", k);
        std::fflush(stdout);
        db->transaction([&](LocalDatabase::Tx& tx) {
            const QString sale = QString("s-%1").arg(k);
            for (int i = 0; i < 200; ++i) {
                const QString suffix = QString("%1-%2").arg(k).arg(i);
                tx.put(Table::StockMovements,
                    QJsonObject { { "id", "m-" + suffix }, { "businessId", "crash" }, { "productId", "p" }, { "tx", k },
                        { "filler", filler } });
                tx.put(Table::SaleItems,
                    QJsonObject { { "id", "i-" + suffix }, { "saleId", sale }, { "productId", "p" }, { "tx", k } });
                tx.put(Table::Outbox,
                    QJsonObject { { "id", "o-" + suffix }, { "businessId", "crash" }, { "entity", "stockMovement" },
                        { "synced", 0 }, { "tx", k }, { "payload", QJsonObject { { "filler", filler } } } });
            }
            tx.put(Table::Sales, QJsonObject { { "id", sale }, { "businessId", "crash" }, { "tx", k } });
            tx.put(Table::Products, QJsonObject { { "id", "p" }, { "businessId", "crash" }, { "tx", k } });
            if (k > 3) {
                const int old = k - 3;
                QList<QJsonValue> movements, items, entries;
                for (int i = 0; i < 200; ++i) {
                    const QString suffix = QString("%1-%2").arg(old).arg(i);
                    movements.append("m-" + suffix);
                    items.append("i-" + suffix);
                    entries.append("o-" + suffix);
                }
                tx.removeMany(Table::StockMovements, movements);
                tx.removeMany(Table::SaleItems, items);
                tx.removeMany(Table::Outbox, entries);
                tx.remove(Table::Sales, QString("s-%1").arg(old));
            }
            tx.put(Table::SyncState, QJsonObject { { "businessId", "crash" }, { "lastTx", k } });
        });
        std::printf("done %d\n", k);
        std::fflush(stdout);
    }
}
