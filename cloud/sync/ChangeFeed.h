#pragma once

// The change feed of a shop. Every write of a record the devices pull (products, stock
// movements, sales, shifts, customers, payments, branch stock) stamps the row with the
// shop's next change number. The number comes from one counter row per shop that the
// writing transaction keeps locked until it commits, so the shop's numbers commit in
// order: once a reader sees the counter at N, every row numbered N or less is committed
// and visible. A pull that reads the counter first and then the rows up to it can never
// miss a row that another transaction was still writing, whatever the clocks say.

#include "storage/Sql.h"

#include <QString>

namespace vq::cloud::sync {

// The shop's next change number. Call inside the write transaction, before reading what
// it changes: the counter row stays locked until the commit, which also serialises the
// shop's writers on PostgreSQL.
qint64 nextChange(sql::Connection& c, const QString& businessId);

// Change numbers for one write transaction of a shop, handed out in memory: the first
// takes (and locks) the counter row, the rest count on from it, and store() writes the
// last one back before the commit. While the row is locked no other writer of the shop
// can take a number, so numbers stay unique and commit in order at the cost of two
// statements per transaction rather than one per row.
class Changes {
public:
    Changes(sql::Connection& c, QString businessId);
    qint64 next() { return ++m_last; }
    // Call before the commit.
    void store();

private:
    sql::Connection& m_connection;
    QString m_businessId;
    qint64 m_last = 0;
};

// The highest change number committed so far (0 when the shop has none).
qint64 committedChange(sql::Connection& c, const QString& businessId);

// A pull's `syncedAt` is a time the device can show; the change number it stands for is
// kept here, so the next pull's `since` resumes exactly there. Two pulls in the same
// millisecond keep the lower number, which may send a record twice but never skips one.
void rememberPull(sql::Connection& c, const QString& businessId, const QString& syncedAt, qint64 change, qint64 now);
// The change number of a `syncedAt` this service handed out; 0 (everything) for any
// other text, so an unknown or forgotten `since` costs a full pull, never a gap.
qint64 changeOfPull(sql::Connection& c, const QString& businessId, const QString& since);

} // namespace vq::cloud::sync
