// How many stock movements each business's log holds, kept by triggers on
// `stockMovements`. A busy shop's log reaches a million movements, and counting them for
// the stock page's pager would read every one; the triggers keep the number current for
// any writer of movements (a sale, an adjustment, a sync pull, a restore, an older program
// on the same file) without it knowing of them.

#include "DatabaseImpl.h"

namespace vq::stocklogcount {

namespace {

    const QByteArray kCreate = "CREATE TABLE IF NOT EXISTS \"stockMovementCounts\" "
                               "(\"businessId\" PRIMARY KEY NOT NULL, \"movements\" INTEGER NOT NULL)";

    // Adds one for `row` (new or old) when it has a business.
    QByteArray added(const char* row)
    {
        return QByteArray("INSERT INTO \"stockMovementCounts\" (\"businessId\", \"movements\") SELECT ") + row
            + ".\"businessId\", 1 WHERE " + row
            + ".\"businessId\" IS NOT NULL ON CONFLICT (\"businessId\") DO UPDATE SET \"movements\" = \"movements\" + "
              "1; ";
    }

    QByteArray removed(const char* row)
    {
        return QByteArray(
                   "UPDATE \"stockMovementCounts\" SET \"movements\" = \"movements\" - 1 WHERE \"businessId\" = ")
            + row + ".\"businessId\"; ";
    }

    const QByteArray kTriggers[] = {
        "CREATE TRIGGER IF NOT EXISTS \"stockMovements.count.insert\" AFTER INSERT ON \"stockMovements\" BEGIN "
            + added("new") + "END",
        "CREATE TRIGGER IF NOT EXISTS \"stockMovements.count.delete\" AFTER DELETE ON \"stockMovements\" BEGIN "
            + removed("old") + "END",
        // A pull rewrites movements it already has: the count changes only when a movement
        // moves to another business.
        "CREATE TRIGGER IF NOT EXISTS \"stockMovements.count.update\" AFTER UPDATE ON \"stockMovements\" "
        "WHEN new.\"businessId\" IS NOT old.\"businessId\" BEGIN "
            + removed("old") + added("new") + "END",
    };

    const QByteArray kFill = "INSERT INTO \"stockMovementCounts\" (\"businessId\", \"movements\") "
                             "SELECT \"businessId\", count(*) FROM \"stockMovements\" "
                             "WHERE \"businessId\" IS NOT NULL GROUP BY \"businessId\"";

    qint64 single(LocalDatabase::Impl& impl, const QByteArray& sql)
    {
        Statement statement(impl, sql);
        return statement.step() ? statement.integer(0) : 0;
    }

} // namespace

void prepare(LocalDatabase& database, LocalDatabase::Impl& impl)
{
    // The table and its three triggers are made together; a file that has the table
    // without them (copied in part, or their table was rebuilt) is counted again.
    const qint64 present = single(impl,
        "SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name = 'stockMovementCounts') "
        "OR (type = 'trigger' AND name LIKE 'stockMovements.count.%')");
    if (present == 4)
        return;
    database.transaction([&](LocalDatabase::Tx&) {
        impl.exec(kCreate);
        for (const QByteArray& trigger : kTriggers)
            impl.exec(trigger);
        impl.exec("DELETE FROM \"stockMovementCounts\"");
        impl.exec(kFill);
    });
    const qint64 movements = single(impl, "SELECT total(\"movements\") FROM \"stockMovementCounts\"");
    if (movements > 0)
        qCInfo(lcData) << "Counted the" << movements << "stock movements of the log";
}

qint64 count(LocalDatabase::Impl& impl, const QString& businessId)
{
    Statement statement(impl, "SELECT \"movements\" FROM \"stockMovementCounts\" WHERE \"businessId\" = ?1");
    statement.bindText(1, businessId.toUtf8());
    return statement.step() ? statement.integer(0) : 0;
}

} // namespace vq::stocklogcount
