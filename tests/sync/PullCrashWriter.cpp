// Helper of test_sync_pull_crash: writes pulled pages into the database at argv[1], as a
// device pulling a large shop does, until it is killed. Round r writes pages 1 to 5;
// every record of a page carries `round` = r, and the last page stores `lastSyncedAt`
// "round-r". It prints "begin n" before and "done n" after each page, n counting pages.

#include "PullWriter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

using namespace vq;

namespace {

QJsonObject page(int round, int number)
{
    const QString filler = QString("x").repeated(200);
    QJsonArray products, movements, sales;
    for (int i = 0; i < 150; ++i) {
        const QString id = QStringLiteral("p-%1-%2").arg(number).arg(i);
        products.append(QJsonObject { { "id", id }, { "name", filler }, { "quantityInStock", QString::number(round) },
            { "round", round } });
        movements.append(QJsonObject { { "id", QStringLiteral("m-%1-%2").arg(number).arg(i) }, { "productId", id },
            { "quantityChange", "1" }, { "round", round } });
    }
    for (int s = 0; s < 50; ++s) {
        const QString saleId = QStringLiteral("s-%1-%2").arg(number).arg(s);
        QJsonArray items;
        for (int i = 0; i < 3; ++i)
            items.append(QJsonObject { { "id", QStringLiteral("%1-i%2").arg(saleId).arg(i) }, { "saleId", saleId },
                { "productId", QStringLiteral("p-%1-%2").arg(number).arg(i) }, { "round", round } });
        sales.append(QJsonObject { { "id", saleId }, { "cashierId", "u1" }, { "total", QString::number(round) },
            { "status", "completed" }, { "createdAt", "2026-12-13T10:00:00.000Z" }, { "items", items } });
    }
    return QJsonObject { { "products", products }, { "stockMovements", movements }, { "sales", sales },
        { "syncedAt", QStringLiteral("round-%1").arg(round) } };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sync_pull_crash_writer <database path>\n");
        return 2;
    }
    OpenResult opened = LocalDatabase::open(QString::fromLocal8Bit(argv[1]));
    if (!opened) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(opened.error().detail));
        return 1;
    }
    auto db = opened.take();
    int n = 0;
    for (int round = 1;; ++round) {
        for (int number = 1; number <= 5; ++number) {
            const QJsonObject p = page(round, number);
            std::printf("begin %d\n", ++n);
            std::fflush(stdout);
            sync::writePulledPage(*db, QStringLiteral("b1"), p, number == 5);
            std::printf("done %d\n", n);
            std::fflush(stdout);
        }
    }
}
