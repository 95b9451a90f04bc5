/*
 * Sets up the tables of the sync change feed and hands out each shop's change numbers. The one
 * migration adds a counter row per shop, a table of remembered pulls, change_seq columns on
 * products and stock movements, and the tables for branch stock, sales, sale items, shifts,
 * customers, payments and the activity log. nextChange and Changes advance that counter inside a
 * write transaction, and committedChange reads it. rememberPull stores the number a pull's
 * syncedAt stands for, and changeOfPull turns a later since back into that number.
 */
#include "ChangeFeed.h"

#include "storage/Schema.h"

namespace vq::cloud {

namespace sql {

    // Each entry pairs a migration name with a function run on the connection; here one script
    // builds the whole feed.
    std::vector<Migration> syncMigrations()
    {
        return {
            { QStringLiteral("sync-001-change-feed-sales-shifts-customers"),
                [](Connection& c) {
                    // Rows of products and stock_movements that exist before this script get
                    // change_seq 0 through the column default; branch_stock keeps its quantity as
                    // text, written through quantityText.
                    c.execScript(QStringLiteral(R"(
CREATE TABLE sync_counters (
  business_id TEXT PRIMARY KEY REFERENCES businesses(id) ON DELETE CASCADE,
  value BIGINT NOT NULL
);
CREATE TABLE sync_pulls (
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  synced_at TEXT NOT NULL,
  change_seq BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (business_id, synced_at)
);
CREATE INDEX sync_pulls_created ON sync_pulls (business_id, created_at);
ALTER TABLE products ADD COLUMN change_seq BIGINT NOT NULL DEFAULT 0;
CREATE INDEX products_business_change ON products (business_id, change_seq);
ALTER TABLE stock_movements ADD COLUMN change_seq BIGINT NOT NULL DEFAULT 0;
CREATE INDEX stock_movements_business_change ON stock_movements (business_id, change_seq);
CREATE TABLE branch_stock (
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  quantity TEXT NOT NULL,
  change_seq BIGINT NOT NULL,
  PRIMARY KEY (business_id, branch_id, product_id)
);
CREATE INDEX branch_stock_business_change ON branch_stock (business_id, change_seq);
CREATE TABLE sales (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  cashier_id TEXT,
  customer_id TEXT,
  return_of_id TEXT,
  status TEXT NOT NULL,
  record TEXT NOT NULL,
  created_at TEXT NOT NULL,
  change_seq BIGINT NOT NULL
);
CREATE INDEX sales_business_change ON sales (business_id, change_seq);
CREATE INDEX sales_business_created ON sales (business_id, created_at);
CREATE INDEX sales_return_of ON sales (return_of_id) WHERE return_of_id IS NOT NULL;
CREATE TABLE sale_items (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  sale_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  return_of_item_id TEXT,
  position INTEGER NOT NULL,
  record TEXT NOT NULL
);
CREATE INDEX sale_items_sale ON sale_items (sale_id);
CREATE INDEX sale_items_return_of ON sale_items (return_of_item_id) WHERE return_of_item_id IS NOT NULL;
CREATE TABLE shifts (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  cashier_id TEXT NOT NULL,
  record TEXT NOT NULL,
  change_seq BIGINT NOT NULL
);
CREATE INDEX shifts_business_change ON shifts (business_id, change_seq);
CREATE TABLE customers (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  record TEXT NOT NULL,
  change_seq BIGINT NOT NULL
);
CREATE INDEX customers_business_change ON customers (business_id, change_seq);
CREATE TABLE customer_payments (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  party_id TEXT NOT NULL,
  record TEXT NOT NULL,
  change_seq BIGINT NOT NULL
);
CREATE INDEX customer_payments_business_change ON customer_payments (business_id, change_seq);
CREATE TABLE activity_log (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT,
  actor_id TEXT,
  approved_by_id TEXT,
  action TEXT NOT NULL,
  summary TEXT NOT NULL,
  flagged INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX activity_log_business_created ON activity_log (business_id, created_at);
)"));
                } },
        };
    }

} // namespace sql

namespace sync {

    namespace {
        // Pull positions older than this are forgotten; a device that comes back later
        // pulls everything once.
        constexpr qint64 kPullMemoryMs = qint64(60) * 24 * 60 * 60 * 1000;
    }

    qint64 nextChange(sql::Connection& c, const QString& businessId)
    {
        // One statement both creates and advances the counter: a shop's first call inserts 1, and
        // later calls add one to the stored value, so a counter at 41 returns 42.
        const auto rows
            = c.exec(QStringLiteral("INSERT INTO sync_counters (business_id, value) VALUES (?, 1) "
                                    "ON CONFLICT (business_id) DO UPDATE SET value = sync_counters.value + 1 "
                                    "RETURNING value"),
                { businessId });
        // The upsert returns exactly one row, holding the new value.
        return rows.first().integer(u"value");
    }

    // The constructor takes one number through nextChange, and next() pre-increments from it: with
    // the counter at 10, the constructor holds 11, next() hands out 12 and then 13, and store()
    // writes 13 back.
    Changes::Changes(sql::Connection& c, QString businessId)
        : m_connection(c)
        , m_businessId(std::move(businessId))
        , m_last(nextChange(c, m_businessId))
    {
    }

    void Changes::store()
    {
        // Writing m_last instead of adding to the counter keeps it equal to the last number handed
        // out; with no next() call, it rewrites the value the constructor already stored.
        m_connection.exec(
            QStringLiteral("UPDATE sync_counters SET value = ? WHERE business_id = ?"), { m_last, m_businessId });
    }

    qint64 committedChange(sql::Connection& c, const QString& businessId)
    {
        const auto rows
            = c.exec(QStringLiteral("SELECT value FROM sync_counters WHERE business_id = ?"), { businessId });
        // A shop without a counter row reads as 0.
        return rows.empty() ? 0 : rows.first().integer(u"value");
    }

    void rememberPull(sql::Connection& c, const QString& businessId, const QString& syncedAt, qint64 change, qint64 now)
    {
        // On a repeated syncedAt the lower number is kept: a stored 50 and a new 52 leave 50,
        // while a new 48 replaces it; created_at stays from the first insert.
        c.exec(QStringLiteral(
                   "INSERT INTO sync_pulls (business_id, synced_at, change_seq, created_at) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT (business_id, synced_at) DO UPDATE SET change_seq = CASE WHEN "
                   "excluded.change_seq < sync_pulls.change_seq THEN excluded.change_seq ELSE "
                   "sync_pulls.change_seq END"),
            { businessId, syncedAt, change, now });
        // Pruning runs on every remembered pull and drops the shop's entries older than now minus
        // kPullMemoryMs, which is sixty days in milliseconds, so now must also be in milliseconds.
        c.exec(QStringLiteral("DELETE FROM sync_pulls WHERE business_id = ? AND created_at < ?"),
            { businessId, now - kPullMemoryMs });
    }

    qint64 changeOfPull(sql::Connection& c, const QString& businessId, const QString& since)
    {
        // An empty since asks for everything without a query.
        if (since.isEmpty())
            return 0;
        const auto rows
            = c.exec(QStringLiteral("SELECT change_seq FROM sync_pulls WHERE business_id = ? AND synced_at = ?"),
                { businessId, since });
        // A since with no stored row, because it was never handed out or has been pruned, also
        // answers 0.
        return rows.empty() ? 0 : rows.first().integer(u"change_seq");
    }

} // namespace sync
} // namespace vq::cloud
