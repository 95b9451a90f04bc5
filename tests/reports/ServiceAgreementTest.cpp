// The device's engine and the service answer the same figures for the same sales, on
// SQLite and on PostgreSQL, field by field; and the service forces what a caller may read.
//
// The seeded records are written as stored records into both stores (the service's rows
// and the device's file), so the comparison is of reading and arithmetic: windows around
// midnight, voids and returns across days, branches and cashiers.

#include "CloudTestSupport.h"
#include "LocalReports.h"
#include "LocalStaffReports.h"
#include "ReportSeed.h"
#include "reports/ServiceReports.h"
#include "Tax.h"
#include "TempDir.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <QUrlQuery>

namespace vq::reports {
namespace {

    using cloud::test::Backend;
    using cloud::test::CloudTest;

    // Replaces the businessId, cashierId and id fields whose value is a seed id with the id the
    // service created, so the device file and the service rows name the same shop and people.
    // Values with no entry in the map stay as they are, and the record is taken by value, so the
    // caller's copy is left unchanged.
    QJsonObject remap(QJsonObject record, const QHash<QString, QString>& ids)
    {
        // Only these three fields are rewritten; references such as returnOfId, saleId or
        // productId keep their seed values in both stores.
        for (const char* field : { "businessId", "cashierId", "id" }) {
            const QString value = record.value(QLatin1String(field)).toString();
            if (ids.contains(value))
                record.insert(QLatin1String(field), ids.value(value));
        }
        return record;
    }

    // Stored records and report answers both pass through this compact form, so a comparison of
    // two texts also checks key order and how each number is written, not just the values.
    QString text(const QJsonObject& record)
    {
        return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    }

    // Runs once per store from allBackends. SetUp seeds the device's file and the service's tables
    // from one set of records, and the tests then ask both sides the same question at the same
    // fixed instant.
    class Agreement : public CloudTest {
    protected:
        void SetUp() override
        {
            CloudTest::SetUp();
            // Without a service there is nothing to seed, so the device database stays unopened
            // and ids stays empty.
            if (!cloud)
                return;
            ASSERT_TRUE(m_dir.isValid());
            // The device's file lives in the fixture's temporary directory, so every test starts
            // from an empty store.
            auto opened = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour")));
            ASSERT_TRUE(opened.ok());
            db = opened.take();

            businessId = cloud->createBusiness(QStringLiteral("Adom Provisions"));
            owner = cloud->addPerson(businessId, QStringLiteral("owner"), QStringLiteral("0241000001"));
            kofi = cloud->addPerson(businessId, QStringLiteral("cashier"), QStringLiteral("0241000002"),
                QStringLiteral("cashier"));
            // Must be filled before load runs, since every seeded sale, product, shift, user and
            // branch-stock row goes through remap with this map.
            ids = { { seed::kShop, businessId }, { seed::kAma, owner.user.id }, { seed::kKofi, kofi.user.id } };
            // Today in the seed is Wednesday 11 March 2026, a little before midnight.
            cloud->advance(now.toMSecsSinceEpoch() - cloud->now());
            // Tokens are taken after the seeding and after the service's clock has moved to the
            // seeded instant.
            load(seed::shop());
            ownerToken = cloud->login(owner).value("accessToken").toString();
            kofiToken = cloud->login(kofi).value("accessToken").toString();
        }

        // Writes the same records twice: once in a single device transaction, then once in a
        // single SQL transaction on the service, where each row keeps its whole record as JSON in
        // the record column beside the columns the service filters on. Sale items and the
        // service's branch rows are written as seeded, without remap.
        void load(const seed::Records& r)
        {
            QList<QJsonObject> sales, products, shifts, users;
            for (const QJsonObject& s : r.sales)
                sales.append(remap(s, ids));
            for (const QJsonObject& p : r.products)
                products.append(remap(p, ids));
            for (const QJsonObject& s : r.shifts)
                shifts.append(remap(s, ids));
            // Only the first two seeded users are used, the owner first and then the cashier. Each
            // takes the service's name so that worker rows carry the same name on both sides.
            users = { remap(r.users.at(0), ids), remap(r.users.at(1), ids) };
            users[0].insert("name", owner.user.name);
            users[1].insert("name", kofi.user.name);
            // Equal totals on the worker list keep the order people joined, on both sides.
            users[0].insert("createdAt",
                QDateTime::fromMSecsSinceEpoch(owner.user.createdAt, QTimeZone::utc()).toString(Qt::ISODateWithMs));
            users[1].insert("createdAt",
                QDateTime::fromMSecsSinceEpoch(kofi.user.createdAt, QTimeZone::utc()).toString(Qt::ISODateWithMs));
            // All device tables are written in this one transaction; branch stock rows are
            // remapped one by one inside it.
            db->transaction([&](LocalDatabase::Tx& tx) {
                tx.putMany(Table::Sales, sales);
                tx.putMany(Table::SaleItems, r.items);
                tx.putMany(Table::Products, products);
                tx.putMany(Table::Shifts, shifts);
                tx.putMany(Table::Users, users);
                for (const QJsonObject& row : r.branchStock)
                    tx.put(Table::BranchStock, remap(row, ids));
            });

            auto c = cloud->context().db().acquire();
            cloud::sql::Transaction tx(*c);
            // One counter is shared by sales, branch stock and shifts, so every change_seq is
            // distinct and rises in the order the rows are inserted.
            qint64 seq = 0;
            // customer_id is always NULL. return_of_id takes a SQL NULL unless the record holds
            // returnOfId as a string, and created_at copies the record's text unchanged.
            for (const QJsonObject& s : sales)
                c->exec(QStringLiteral("INSERT INTO sales (id, business_id, cashier_id, customer_id, return_of_id, "
                                       "status, record, created_at, change_seq) VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?)"),
                    { s.value("id").toString(), businessId, s.value("cashierId").toString(),
                        s.value("returnOfId").isString() ? cloud::sql::Value(s.value("returnOfId").toString())
                                                         : cloud::sql::Value(),
                        s.value("status").toString(), text(s), s.value("createdAt").toString(), ++seq });
            // Positions run 1, 2, 3 across every item of the seed rather than restarting for each
            // sale, so within a sale they still rise in seed order.
            int position = 0;
            for (const QJsonObject& i : r.items)
                c->exec(QStringLiteral("INSERT INTO sale_items (id, business_id, sale_id, product_id, "
                                       "return_of_item_id, position, record) VALUES (?, ?, ?, ?, NULL, ?, ?)"),
                    { i.value("id").toString(), businessId, i.value("saleId").toString(),
                        i.value("productId").toString(), ++position, text(i) });
            // Every product gets an empty barcode, and updated_at is set equal to created_at.
            for (const QJsonObject& p : products)
                c->exec(QStringLiteral("INSERT INTO products (id, business_id, name, sku, barcode, record, created_at, "
                                       "updated_at) VALUES (?, ?, ?, ?, '', ?, ?, ?)"),
                    { p.value("id").toString(), businessId, p.value("name").toString(), p.value("sku").toString(),
                        text(p), p.value("createdAt").toString(), p.value("createdAt").toString() });
            for (const QJsonObject& b : r.branchStock)
                c->exec(QStringLiteral("INSERT INTO branch_stock (business_id, branch_id, product_id, quantity, "
                                       "change_seq) VALUES (?, ?, ?, ?, ?)"),
                    { businessId, b.value("branchId").toString(), b.value("productId").toString(),
                        b.value("quantity").toString(), ++seq });
            // The service knows the shop's branches, the seed's main branch included.
            c->exec(QStringLiteral("DELETE FROM branches WHERE business_id = ?"), { businessId });
            // Every branch is inserted as active with zero timestamps; only name and the default
            // flag come from the seed.
            for (const QJsonObject& b : r.branches)
                c->exec(QStringLiteral("INSERT INTO branches (id, business_id, name, is_default, is_active, created_at, "
                                       "updated_at) VALUES (?, ?, ?, ?, 1, 0, 0)"),
                    { b.value("id").toString(), businessId, b.value("name").toString(), b.value("isDefault").toBool() });
            for (const QJsonObject& s : shifts)
                c->exec(QStringLiteral("INSERT INTO shifts (id, business_id, cashier_id, record, change_seq) VALUES "
                                       "(?, ?, ?, ?, ?)"),
                    { s.value("id").toString(), businessId, s.value("cashierId").toString(), text(s), ++seq });
            // The service's tables receive the seed only here, after every insert above has run.
            tx.commit();
        }

        // A status other than the expected one is a non-fatal failure that prints the reply body;
        // the parsed body is returned either way so the caller's checks still run.
        QJsonObject ask(const QString& path, const QUrlQuery& query, const QString& token, int status = 200)
        {
            const auto reply = cloud->client().get(path + u'?' + query.toString(QUrl::FullyEncoded), token);
            EXPECT_EQ(reply.status, status) << reply.body.toStdString();
            return reply.object();
        }

        // Builds the query the service reads for a period: the range by name, from and to as day
        // keys only for a custom range, and branchId only when one is given. A week over every
        // branch yields just the range item.
        static QUrlQuery periodQuery(const ReportPeriod& period, const std::optional<QString>& branch)
        {
            QUrlQuery q;
            q.addQueryItem("range", rangeName(period.range));
            if (period.range == Range::Custom) {
                q.addQueryItem("from", dayKey(period.from));
                q.addQueryItem("to", dayKey(period.to));
            }
            if (branch)
                q.addQueryItem("branchId", *branch);
            return q;
        }

        QTemporaryDir m_dir;
        std::unique_ptr<LocalDatabase> db;
        QString businessId;
        cloud::test::Person owner;
        cloud::test::Person kofi;
        QHash<QString, QString> ids;
        QString ownerToken;
        QString kofiToken;
        // The same instant places the service's clock and is passed as now to the device engine,
        // so both sides build the same report windows.
        const QDateTime now = QDateTime::fromString("2026-03-11T23:30:00.000Z", Qt::ISODateWithMs);
    };

    // Crosses 4 periods, 3 branch choices and 2 cashier choices into 24 cases, each named in the
    // trace so a failure says which one it was.
    TEST_P(Agreement, SummariesMatchFieldByField)
    {
        const QList<ReportPeriod> periods = { ReportPeriod::today(), ReportPeriod::of(Range::Week),
            ReportPeriod::of(Range::Month), ReportPeriod::custom(QDate(2026, 3, 4), QDate(2026, 3, 10)) };
        const QList<std::optional<QString>> branches = { std::nullopt, seed::kAccra, seed::kKumasi };
        for (const ReportPeriod& period : periods) {
            for (const auto& branch : branches) {
                for (const std::optional<QString>& cashier : { std::optional<QString>(), std::optional(kofi.user.id) }) {
                    SCOPED_TRACE((rangeName(period.range) + " " + branch.value_or("all") + " "
                        + cashier.value_or("everyone"))
                                     .toStdString());
                    SummaryRequest request { businessId, false, owner.user.id, period, cashier, branch };
                    const QJsonObject local = LocalReports(*db).summary(request, now).toJson();
                    QUrlQuery query = periodQuery(period, branch);
                    if (cashier)
                        query.addQueryItem("cashierId", *cashier);
                    const QJsonObject remote = ask("/reports/summary", query, ownerToken);
                    // Each key is compared on its own so a failure names the field. The key lists
                    // are compared next, which catches fields that only the service sends.
                    for (auto it = local.begin(); it != local.end(); ++it)
                        EXPECT_EQ(remote.value(it.key()), it.value()) << it.key().toStdString();
                    EXPECT_EQ(remote.keys(), local.keys());

                    // The service's figure columns say what its records say, parsed whole.
                    auto c = cloud->context().db().acquire();
                    const ReportSummary fromColumns
                        = cloud::reporting::summary(*c, { businessId, period, cashier, branch }, now);
                    QHash<QString, QString> names;
                    for (const ItemFigure& item : fromColumns.topSellingItems)
                        names.insert(item.productId, item.name);
                    // The window is built from the same period and the same now as the column
                    // query above.
                    const TimeWindow window = windowOf(period, now);
                    const ReportSummary fromRecords = summarize(period, window,
                        cloud::reporting::salesIn(*c, businessId, window, { cashier, branch }),
                        fromColumns.stockValuation, names, fromColumns.cashier);
                    EXPECT_EQ(fromColumns.toJson(), fromRecords.toJson());
                }
            }
        }
    }

    // Day summaries run over 3 days and 3 branch choices, and tax reports over 2 periods and 2
    // branch choices. Both are compared as whole compact texts.
    TEST_P(Agreement, DaySummariesAndTaxReportsMatch)
    {
        for (const QDate day : { QDate(2026, 3, 10), QDate(2026, 3, 11), QDate(2026, 3, 4) }) {
            for (const std::optional<QString>& branch :
                { std::optional<QString>(), std::optional(seed::kAccra), std::optional(seed::kKumasi) }) {
                SCOPED_TRACE((dayKey(day) + " " + branch.value_or("all")).toStdString());
                const QJsonObject local = LocalReports(*db).daySummary(businessId, day, branch).toJson();
                QUrlQuery query;
                query.addQueryItem("day", dayKey(day));
                if (branch)
                    query.addQueryItem("branchId", *branch);
                EXPECT_EQ(text(ask("/reports/day-summary", query, ownerToken)), text(local));
            }
        }
        for (const ReportPeriod& period :
            { ReportPeriod::of(Range::Month), ReportPeriod::custom(QDate(2026, 3, 1), QDate(2026, 3, 31)) }) {
            for (const std::optional<QString>& branch : { std::optional<QString>(), std::optional(seed::kKumasi) }) {
                // The device reads the switch from the business its session carries.
                const QJsonObject business = cloud->client().get("/businesses/me", ownerToken).object();
                const bool taxOn = isTaxActive(TaxSettings::fromJson(business.value("tax").toObject()));
                const QJsonObject local = LocalReports(*db).taxReport(businessId, period, branch, taxOn, now).toJson();
                const QJsonObject remote = ask("/reports/tax", periodQuery(period, branch), ownerToken);
                EXPECT_EQ(text(remote), text(local));
            }
        }
    }

    // Crosses 3 periods, 3 branch choices and two pagings. A second page of size one makes both
    // sides skip the same first row.
    TEST_P(Agreement, ShiftAndWorkerPagesMatch)
    {
        const QList<ReportPeriod> periods = { ReportPeriod::today(), ReportPeriod::of(Range::Week),
            ReportPeriod::custom(QDate(2026, 3, 10), QDate(2026, 3, 10)) };
        struct Paging {
            int page;
            int pageSize;
        };
        for (const ReportPeriod& period : periods) {
            for (const std::optional<QString>& branch :
                { std::optional<QString>(), std::optional(seed::kAccra), std::optional(seed::kKumasi) }) {
                for (const Paging paging : { Paging { 1, 20 }, Paging { 2, 1 } }) {
                    SCOPED_TRACE((rangeName(period.range) + " " + branch.value_or("all") + " page "
                        + QString::number(paging.page))
                                     .toStdString());
                    // No cashier is named: the owner's token reads every cashier's shifts and
                    // rows.
                    const StaffRequest request { businessId, period, branch, std::nullopt, paging.page,
                        paging.pageSize };
                    QUrlQuery query = periodQuery(period, branch);
                    query.addQueryItem("page", QString::number(paging.page));
                    query.addQueryItem("pageSize", QString::number(paging.pageSize));
                    EXPECT_EQ(text(ask("/reports/shifts", query, ownerToken)),
                        text(localShiftReport(*db, request, now).toJson()));
                    EXPECT_EQ(text(ask("/reports/workers", query, ownerToken)),
                        text(localWorkerReport(*db, request, now).toJson()));
                }
            }
        }

        // Today: Kofi's return lowers his shift's total but adds no sale; Ama's shift counts
        // the sale rung up after midnight; the sales without a shift are told apart.
        const ShiftReportAnswer today = ShiftReportAnswer::fromJson(
            ask("/reports/shifts", periodQuery(ReportPeriod::today(), std::nullopt), ownerToken));
        ASSERT_EQ(today.items.size(), 2);
        EXPECT_EQ(today.items[0].shiftId, "shift-2");
        EXPECT_EQ(today.items[0].salesCount, 0);
        EXPECT_EQ(today.items[0].total.toFixed(2), "-30.00");
        EXPECT_EQ(today.items[0].byMethod.momo.toFixed(2), "-30.00");
        // The drawer figure of 50.00 is not the shift's total of -30.00, so drawerShouldHold is
        // worked out from more than that total.
        EXPECT_EQ(today.items[0].drawerShouldHold()->toFixed(2), "50.00");
        EXPECT_EQ(today.items[1].shiftId, "shift-1");
        EXPECT_EQ(today.items[1].name, owner.user.name);
        EXPECT_EQ(today.items[1].salesCount, 2);
        EXPECT_EQ(today.items[1].drawerShouldHold()->toFixed(2), "1219.00");
        EXPECT_TRUE(today.items[1].open());
        // Sales that carry no shift are reported as one group with a count and a total rather than
        // as a row.
        EXPECT_EQ(today.withoutShift.count, 3);
        EXPECT_EQ(today.withoutShift.total.toFixed(2), "310.00");

        // Without reports.view Kofi reads his own shifts and row only, in his branch.
        {
            // The braced block ends the connection's lifetime before the next request goes to the
            // service.
            auto c = cloud->context().db().acquire();
            // Holds the cashier to one branch by writing users.branch_id directly, ahead of his
            // requests below.
            c->exec(QStringLiteral("UPDATE users SET branch_id = ? WHERE id = ?"), { seed::kKumasi, kofi.user.id });
        }
        const ShiftReportAnswer own = ShiftReportAnswer::fromJson(
            ask("/reports/shifts", periodQuery(ReportPeriod::of(Range::Week), std::nullopt), kofiToken));
        for (const ShiftReportRow& row : own.items)
            EXPECT_EQ(row.cashierId, kofi.user.id);
        // total counts all of his shifts in the week, not just those on the returned page.
        EXPECT_EQ(own.total, 2);
        const WorkerReportAnswer workers = WorkerReportAnswer::fromJson(
            ask("/reports/workers", periodQuery(ReportPeriod::of(Range::Week), std::nullopt), kofiToken));
        ASSERT_EQ(workers.items.size(), 1);
        EXPECT_EQ(workers.items[0].cashierId, kofi.user.id);
    }

    TEST_P(Agreement, TheServiceForcesWhatACallerMayRead)
    {
        // Kofi lacks reports.view: asking for the owner's sales answers his own. Held to
        // no branch of his own, he works in the main one (Accra), never in all of them.
        QUrlQuery query = periodQuery(ReportPeriod::today(), std::nullopt);
        // Names the owner as the cashier; the checks below show that the service answers with the
        // caller instead.
        query.addQueryItem("cashierId", owner.user.id);
        const QJsonObject own = ask("/reports/summary", query, kofiToken);
        EXPECT_EQ(own.value("totalRevenue").toString(), "50.00");
        EXPECT_EQ(own.value("cashier").toObject().value("id").toString(), kofi.user.id);

        // Held to Kumasi, he reads Kumasi whichever branch he names.
        {
            auto c = cloud->context().db().acquire();
            // Each test gets a fresh fixture, so the branch hold set in the previous test is not
            // there and has to be written again.
            c->exec(QStringLiteral("UPDATE users SET branch_id = ? WHERE id = ?"), { seed::kKumasi, kofi.user.id });
        }
        const QJsonObject held
            = ask("/reports/summary", periodQuery(ReportPeriod::today(), seed::kAccra), kofiToken);
        EXPECT_EQ(held.value("totalRevenue").toString(), "-30.00");
        // The Kumasi stock valuation worked out by the device engine must match what the service
        // reports for the held cashier.
        EXPECT_EQ(held.value("stockValuation").toString(),
            LocalReports(*db).stockValuation(businessId, seed::kKumasi).toString());

        // Both report kinds refuse this caller with 403. The day summary is asked with no day at
        // all and still answers 403 rather than a complaint about the query.
        ask("/reports/tax", periodQuery(ReportPeriod::of(Range::Month), std::nullopt), kofiToken, 403);
        ask("/reports/day-summary", {}, kofiToken, 403);
        // Counted inclusively, this range spans 367 days, one more than the limit in the message.
        // The query is sent as plain toString, and the message is read whatever the status.
        QUrlQuery bad;
        bad.addQueryItem("range", "custom");
        bad.addQueryItem("from", "2025-01-01");
        bad.addQueryItem("to", "2026-01-02");
        EXPECT_EQ(cloud->client().get("/reports/summary?" + bad.toString(), ownerToken).message(),
            "A custom range can cover at most 366 days");
        // No token at all gives 401, before any range is read.
        ask("/reports/summary", {}, QString(), 401);
    }

    // Each test in the suite runs once per backend, named by backendName.
    INSTANTIATE_TEST_SUITE_P(Stores, Agreement, cloud::test::allBackends(), cloud::test::backendName);

} // namespace
} // namespace vq::reports
