// The figures the device keeps beside each sale, against the records themselves: whatever
// wrote, changed or removed the sales (the till, a void, a return, a sync pull, an odd
// record from an older program, an upgrade of an older file), the summary read from the
// figures equals the one worked out by parsing every record, field by field.

#include "DemoMonth.h"
#include "LocalReports.h"
#include "ProductRepository.h"
#include "PullWriter.h"
#include "ReportSeed.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

using namespace vq;
using namespace vq::reports;

namespace {

const QString kShop = seed::kShop;
// Every period (today, this week, this month) is worked out from this fixed evening of 11 March
// 2026 UTC, and both the figures and the records paths get the same instant, so their summaries
// can be compared.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-11T20:00:00.000Z"), Qt::ISODateWithMs);

// The total is a JSON value rather than text, so writers can store numbers, text or null there.
// The branch defaults to Accra and may be passed as null. Tax fields start as zero with an empty
// list.
QJsonObject sale(const QString& id, const QString& createdAt, const QJsonValue& total, const QString& cashier,
    const QJsonValue& branch = seed::kAccra)
{
    return { { "id", id }, { "businessId", kShop }, { "cashierId", cashier }, { "branchId", branch },
        { "total", total }, { "paymentMethod", "cash" }, { "status", "completed" }, { "createdAt", createdAt },
        { "taxBase", "0" }, { "taxTotal", "0" }, { "taxes", QJsonArray() } };
}

// The sold and asking prices default to null, giving a line with no unit prices at all. Quantity
// and line total are JSON values, so odd writers can store numbers or unreadable text.
QJsonObject item(const QString& saleId, const QString& id, const QJsonValue& productId, const QJsonValue& quantity,
    const QJsonValue& lineTotal, const QJsonValue& sold = QJsonValue::Null, const QJsonValue& asking = QJsonValue::Null)
{
    return { { "id", id }, { "saleId", saleId }, { "productId", productId }, { "quantity", quantity },
        { "lineTotal", lineTotal }, { "unitPriceAtSale", sold }, { "askingPrice", asking } };
}

// Works on the device file through sqlite directly, outside LocalDatabase, so schema changes skip
// its triggers and upgrades. On a failed open, ASSERT_EQ returns only from this helper.
void execRaw(const QString& path, const char* sql)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(raw, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(raw);
}

// Declared ahead because a Writer's function takes a Figures while Figures itself is parameterised
// on Writer.
class Figures;

// One way of filling the file. The name becomes the suffix of the instantiated test.
struct Writer {
    const char* name;
    std::function<void(Figures&)> write;
};

class Figures : public ::testing::TestWithParam<Writer> {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        reopen();
    }

    // The old connection is reset before the same file is opened again. olderFile needs this so
    // its raw edits and the upgrade each see the file alone. A failed ASSERT here returns only
    // from reopen.
    void reopen()
    {
        db.reset();
        auto opened = LocalDatabase::open(path());
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        db = opened.take();
    }

    QString path() const { return m_dir.filePath(QStringLiteral("tillharbour")); }

    void put(Table table, const QList<QJsonObject>& records)
    {
        db->transaction([&](LocalDatabase::Tx& tx) { tx.putMany(table, records); });
    }

    // Writes sales, lines, products and users in one transaction. No shifts are written, since
    // these reports do not read them.
    void loadSeed()
    {
        const seed::Records r = seed::shop();
        db->transaction([&](LocalDatabase::Tx& tx) {
            tx.putMany(Table::Sales, r.sales);
            tx.putMany(Table::SaleItems, r.items);
            tx.putMany(Table::Products, r.products);
            tx.putMany(Table::Users, r.users);
        });
    }

    // The summary from every record parsed whole: what the figures must reproduce.
    ReportSummary fromRecords(const SummaryRequest& request) const
    {
        const LocalReports reports(*db);
        // ownSalesOnly would put the requesting user in place of the cashier filter. Every request
        // built below passes false, so the cashier filter is used as given.
        const std::optional<QString> cashierId = request.ownSalesOnly ? request.userId : request.cashierId;
        const TimeWindow window = windowOf(request.period, kNow);
        const auto shop = db->forBusiness(request.businessId);
        QHash<QString, QString> names;
        // Maps each product id to its name, so top items are named the same way the figures path
        // names them.
        for (const QJsonObject& product : shop.all(Table::Products))
            names.insert(product.value(u"id").toString(), product.value(u"name").toString());
        std::optional<CashierRecord> cashier;
        // An id with no user record leaves the cashier empty rather than failing.
        if (cashierId)
            if (const auto user = shop.get(Table::Users, *cashierId))
                cashier = cashierFromUser(*user);
        // Sales are taken by full parse over the window with the cashier and branch filters, and
        // stock valuation by branch only.
        return summarize(request.period, window,
            reports.salesIn(request.businessId, window, { cashierId, request.branchId }),
            reports.stockValuation(request.businessId, request.branchId), names, cashier);
    }

    // The tax report and sales by worker from every record parsed whole.
    TaxReport taxFromRecords(const QString& businessId, const ReportPeriod& period,
        const std::optional<QString>& branch) const
    {
        const TimeWindow window = windowOf(period, kNow);
        // No cashier filter here: the tax report covers the whole shop or one branch.
        return reports::taxReport(
            period.range, true, LocalReports(*db).salesIn(businessId, window, { std::nullopt, branch }));
    }

    QJsonArray workersFromRecords(const QString& businessId, const ReportPeriod& period,
        const std::optional<QString>& branch) const
    {
        const TimeWindow window = windowOf(period, kNow);
        QList<QJsonObject> users = db->forBusiness(businessId).all(Table::Users);
        // Compares ISO timestamps as text, which orders them by time. A user with no createdAt
        // reads as an empty string and sorts first. stable_sort keeps ties in stored order, so
        // both paths list workers alike.
        std::stable_sort(users.begin(), users.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value(u"createdAt").toString() < b.value(u"createdAt").toString();
        });
        return rowsJson(workerRows(LocalReports(*db).salesIn(businessId, window, { std::nullopt, branch }), users));
    }

    // Turns rows into JSON so EXPECT_EQ can compare whole lists and print them readably on
    // failure.
    static QJsonArray rowsJson(const QList<WorkerRow>& rows)
    {
        QJsonArray out;
        for (const WorkerRow& row : rows)
            out.append(row.toJson());
        return out;
    }

    void expectFiguresMatchRecords(const QString& businessId, const QStringList& cashiers)
    {
        // Covers today, week and month, a custom year ending on kNow's date, and a custom month
        // ending the day before. The last one checks that the end day is excluded.
        const ReportPeriod periods[] = { ReportPeriod::today(), ReportPeriod::of(Range::Week),
            ReportPeriod::of(Range::Month), ReportPeriod::custom(QDate(2025, 3, 11), QDate(2026, 3, 11)),
            ReportPeriod::custom(QDate(2026, 2, 9), QDate(2026, 3, 10)) };
        // Three filters without a cashier (whole shop, then each branch), then one per cashier.
        // With the five cashiers the test passes, that makes 8 filters by 5 periods, or 40
        // summaries.
        std::vector<std::pair<std::optional<QString>, std::optional<QString>>> filters { { std::nullopt, std::nullopt },
            { std::nullopt, seed::kAccra }, { std::nullopt, seed::kKumasi } };
        for (const QString& cashier : cashiers)
            filters.push_back({ cashier, std::nullopt });
        int counted = 0;
        for (const ReportPeriod& period : periods) {
            for (const auto& [cashier, branch] : filters) {
                // Not limited to own sales, and with an empty user id, so only the cashier and
                // branch fields filter.
                const SummaryRequest request { businessId, false, QString(), period, cashier, branch };
                // The fast summary is read from the stored figures, the slow one from full record
                // parsing. Comparing the whole JSON means any single field that differs fails, and
                // the message names the period and filter.
                const QJsonObject fast = LocalReports(*db).summary(request, kNow).toJson();
                const QJsonObject slow = fromRecords(request).toJson();
                EXPECT_EQ(fast, slow) << rangeName(period.range).toStdString() << " cashier "
                                      << cashier.value_or("-").toStdString() << " branch "
                                      << branch.value_or("-").toStdString()
                                      << "\nfigures: " << QJsonDocument(fast).toJson().toStdString()
                                      << "\nrecords: " << QJsonDocument(slow).toJson().toStdString();
                // Added up over every period and filter, so a single sale anywhere makes the final
                // check pass.
                counted += fast.value("transactionCount").toInt();
            }
        }
        // The tax report and sales by worker read the same figures (the tax report newest
        // first), for the whole shop and for each branch.
        int taxed = 0;
        for (const ReportPeriod& period : periods) {
            // Runs for the whole shop and for each branch: 5 periods by 3 gives 15 tax reports and
            // 15 worker lists.
            for (const std::optional<QString>& branch :
                { std::optional<QString>(), std::optional<QString>(seed::kAccra), std::optional<QString>(seed::kKumasi) }) {
                const std::string where
                    = rangeName(period.range).toStdString() + " branch " + branch.value_or("-").toStdString();
                const QJsonObject fastTax = LocalReports(*db).taxReport(businessId, period, branch, true, kNow).toJson();
                const QJsonObject slowTax = taxFromRecords(businessId, period, branch).toJson();
                EXPECT_EQ(fastTax, slowTax) << "tax " << where
                                            << "\nfigures: " << QJsonDocument(fastTax).toJson().toStdString()
                                            << "\nrecords: " << QJsonDocument(slowTax).toJson().toStdString();
                // Tracks the tax report's sale count the same way transactions are tracked above,
                // so a writer whose sales never reach the tax report is caught.
                taxed += fastTax.value("totals").toObject().value("salesCount").toInt();
                const QJsonArray fastWorkers = rowsJson(LocalReports(*db).workers(businessId, period, branch, kNow));
                const QJsonArray slowWorkers = workersFromRecords(businessId, period, branch);
                EXPECT_EQ(fastWorkers, slowWorkers)
                    << "workers " << where << "\nfigures: " << QJsonDocument(fastWorkers).toJson().toStdString()
                    << "\nrecords: " << QJsonDocument(slowWorkers).toJson().toStdString();
            }
        }
        // A writer that left nothing to count would prove nothing.
        EXPECT_GT(counted, 0);
        EXPECT_GT(taxed, 0);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<LocalDatabase> db;
};

TEST_P(Figures, MatchTheRecordsWhateverWroteThem)
{
    GetParam().write(*this);
    // Asserts inside writers (reopen, the version check) return only from the helper. This stops
    // the test before it compares a half-built file.
    ASSERT_FALSE(HasFatalFailure());
    // owner-1 and helper-1 are the demo month's sellers. The seed's cashiers are included too, so
    // every writer is checked under the same filters.
    expectFiguresMatchRecords(
        kShop, { seed::kAma, seed::kKofi, seed::kGone, QStringLiteral("owner-1"), QStringLiteral("helper-1") });
}

void demoMonth(Figures& f)
{
    // The till's completeSale, a void and a return by the manager, through the demo shop.
    catalogue::ProductRepository::Options options;
    // Three products are created by owner-1 at cost 1.00, price 6.50 and 3 in stock, so the demo
    // month has stock to sell.
    catalogue::ProductRepository products(*f.db, options);
    for (const char* name : { "Key Soap 200g", "Peak Milk 160g", "Gino Tomato Paste 70g" }) {
        catalogue::ProductInput in;
        in.name = QString::fromUtf8(name);
        in.unit = catalogue::Unit::Piece;
        in.costPrice = Decimal::fromString(std::string_view("1.00"));
        in.sellingPrice = Decimal::fromString(std::string_view("6.50"));
        in.quantityInStock = Decimal(3);
        products.create(kShop, in, { QStringLiteral("owner-1"), std::nullopt });
    }
    history::DemoMonthInput in;
    in.businessId = kShop;
    in.sellers = { { "owner-1", "Yaw Owusu" }, { "helper-1", "Abena Darko" } };
    in.now = kNow;
    // Requires exactly one void and one return, so the figures for removed and negative sales are
    // exercised.
    const auto result = history::seedDemoMonth(*f.db, in);
    EXPECT_EQ(result.voids, 1);
    EXPECT_EQ(result.returns, 1);
}

void pulledPages(Figures& f)
{
    f.loadSeed();
    // Puts the lines inside each sale as an "items" array, which is the shape a pulled page has.
    auto pulled = [](QJsonObject s, QList<QJsonObject> items) {
        QJsonArray list;
        for (const QJsonObject& i : items)
            list.append(i);
        s.insert("items", list);
        return s;
    };
    // p1 is Kofi's sale today, sold at 30.00 against an asking price of 35.00. p2 is at Kumasi on
    // 1 March: 2.5 soap at 5.00 makes 12.50.
    const QJsonObject first { { "sales",
                                  QJsonArray { pulled(sale("p1", "2026-03-11T10:00:00.000Z", "30.00", seed::kKofi),
                                                   { item("p1", "p1-a", "p-rice", "1", "30.00", "30.00", "35.00") }),
                                      pulled(sale("p2", "2026-03-01T10:00:00.000Z", "12.50", seed::kAma, seed::kKumasi),
                                          { item("p2", "p2-a", "p-soap", "2.5", "12.50", "5.00") }) } },
        { "syncedAt", "2026-03-11T10:00:06.000Z" } };
    sync::writePulledPage(*f.db, kShop, first, false);
    // The service's later copies: the first voided, the second moved to another day with
    // another total (a pulled copy replaces the device's), the seed's midnight sale voided.
    QJsonObject voided = sale("p1", "2026-03-11T10:00:00.000Z", "30.00", seed::kKofi);
    voided.insert("status", "voided");
    voided.insert("voidedAt", "2026-03-11T11:00:00.000Z");
    // Needs the seed's s-midnight sale; value() throws if it is absent.
    QJsonObject midnight = f.db->forBusiness(kShop).get(Table::Sales, "s-midnight").value();
    midnight.insert("status", "voided");
    // The second page moves p2 from 1 March to 9 March and from 12.50 to 17.50 (3.5 at 5.00). The
    // figures must leave the old day and total completely.
    const QJsonObject second {
        { "sales",
            QJsonArray { voided,
                pulled(sale("p2", "2026-03-09T09:00:00.000Z", "17.50", seed::kAma, seed::kKumasi),
                    { item("p2", "p2-a", "p-soap", "3.5", "17.50", "5.00", "6.00") }),
                midnight } },
        { "syncedAt", "2026-03-11T10:00:07.000Z" }
    };
    sync::writePulledPage(*f.db, kShop, second, true);
}

void oddRecords(Figures& f)
{
    f.loadSeed();
    // Each record below stores one field in a form the till would not write. The figures must read
    // each one exactly as full parsing does.
    QJsonObject numberTotal = sale("o1", "2026-03-11T08:00:00.000Z", 25, seed::kAma);
    QJsonObject fractionTotal = sale("o2", "2026-03-11T08:01:00.000Z", 12.5, seed::kAma);
    fractionTotal.insert("paymentMethod", "momo");
    // The total is text with spaces around it, the branch is null and the payment method is a
    // number.
    QJsonObject blanks = sale("o3", "2026-03-11T08:02:00.000Z", " 7.25 ", seed::kKofi, QJsonValue::Null);
    blanks.insert("paymentMethod", 3);
    QJsonObject words = sale("o4", "2026-03-11T08:03:00.000Z", "abc", seed::kKofi);
    QJsonObject noTotal = sale("o5", "2026-03-11T08:04:00.000Z", QJsonValue::Null, seed::kKofi);
    noTotal.remove("total");
    QJsonObject oddStatus = sale("o6", "2026-03-11T08:05:00.000Z", "9.00", seed::kAma);
    oddStatus.insert("status", QJsonArray { "voided" }); // not a text: not voided
    QJsonObject emptyReturn = sale("o7", "2026-03-11T08:06:00.000Z", "-4.00", seed::kAma);
    emptyReturn.insert("returnOfId", ""); // an empty text is not a return
    QJsonObject numberReturn = sale("o8", "2026-03-11T08:07:00.000Z", "-3.00", seed::kAma);
    numberReturn.insert("returnOfId", 17);
    QJsonObject numberCashier = sale("o9", "2026-03-11T08:08:00.000Z", "2.00", seed::kAma);
    numberCashier.insert("cashierId", 5);
    QJsonObject numberTime = sale("o10", "2026-03-11T08:09:00.000Z", "2.00", seed::kAma);
    // createdAt is stored as a number rather than ISO text.
    numberTime.insert("createdAt", 1773216000000.0);
    // The total starts with a non-breaking space instead of an ordinary one.
    QJsonObject unicode = sale("o11", "2026-03-11T08:10:00.000Z", QStringLiteral("\u00a01.10"), seed::kAma);
    QJsonObject toRemove = sale("o12", "2026-03-11T08:11:00.000Z", "99.00", seed::kAma);
    QJsonObject moving = sale("o13", "2026-03-05T08:12:00.000Z", "5.00", seed::kAma);
    // Tax lists as older programs or other devices wrote them: numbers, a name changed
    // between sales, an entry that is not an object, no list at all.
    numberTotal.insert("taxBase", 21.74);
    // Stored as numbers, with 21.74 plus 3.26 making up the total of 25.
    numberTotal.insert("taxTotal", 3.26);
    numberTotal.insert("taxes", QJsonArray { QJsonObject { { "name", "VAT" }, { "rate", 15 }, { "amount", 3.26 } } });
    // The two named amounts, 0.30 and 1.10, add up to the 1.40 tax total. The trailing "odd" entry
    // is text, not an object.
    fractionTotal.insert("taxes",
        QJsonArray { QJsonObject { { "name", "NHIL" }, { "amount", "0.30" } },
            QJsonObject { { "name", "Value added tax" }, { "amount", "1.10" } }, "odd" });
    fractionTotal.insert("taxTotal", "1.40");
    // taxes holds a single object rather than an array.
    blanks.insert("taxes", QJsonObject { { "name", "VAT" } });
    words.remove("taxes");
    words.insert("taxBase", "x");
    f.put(Table::Sales,
        { numberTotal, fractionTotal, blanks, words, noTotal, oddStatus, emptyReturn, numberReturn, numberCashier,
            numberTime, unicode, toRemove, moving });
    QJsonObject exemptText = item("o1", "o1-b", "p-eggs", "1", "5.00");
    // taxExempt is the text "true", not a boolean.
    exemptText.insert("taxExempt", "true");
    // o1-a gives quantity, total and prices as numbers (2 at 10 makes 20). o3-a sells 0.333 of
    // p-gone and has a spaced asking price. o4-a has an unreadable quantity and total. o6-a has a
    // numeric product id.
    f.put(Table::SaleItems,
        { item("o1", "o1-a", "p-rice", 2, 20, 10, 12.5), exemptText, item("o2", "o2-a", QJsonValue::Null, "1", "12.50"),
            item("o3", "o3-a", "p-gone", "0.333", "7.25", "21.77", " 22.00"),
            item("o4", "o4-a", "p-soap", "x", "y", "1", "2"), item("o6", "o6-a", 42, "1", "9.00", "9.00", "8.00"),
            item("o12", "o12-a", "p-rice", "1", "99.00"), item("o13", "o13-a", "p-milk", "1", "5.00") });
    // The removals and the rewrite run after the first writes, so the figures must follow deletes
    // and updates as well as inserts.
    f.db->transaction([&](LocalDatabase::Tx& tx) {
        tx.remove(Table::Sales, "o12");
        // Drops o2's lines but keeps the sale itself, leaving a sale with no lines.
        tx.removeWhere(Table::SaleItems, u"saleId", "o2");
        // The same sale written again on another day with another total.
        QJsonObject moved = moving;
        moved.insert("createdAt", "2026-03-11T09:00:00.000Z");
        moved.insert("total", "6.00");
        tx.put(Table::Sales, moved);
        // Keeps the line's id and replaces its total with 6.00, so both the sale and its line move
        // from 5 March to 11 March.
        tx.put(Table::SaleItems, item("o13", "o13-a", "p-milk", "1", "6.00"));
    });
}

void olderFile(Figures& f)
{
    // A file of the version before the figures: upgrading it fills them in one pass.
    oddRecords(f);
    // Closes the connection before sqlite edits the file directly.
    f.db.reset();
    // Drops all six figure triggers and both figure tables, then sets the version to 24. The file
    // then looks like one from before the figures.
    execRaw(f.path(),
        "DROP TRIGGER \"sales.figures.insert\"; DROP TRIGGER \"sales.figures.update\"; "
        "DROP TRIGGER \"sales.figures.delete\"; DROP TRIGGER \"saleItems.figures.insert\"; "
        "DROP TRIGGER \"saleItems.figures.update\"; DROP TRIGGER \"saleItems.figures.delete\"; "
        "DROP TABLE \"saleFigures\"; DROP TABLE \"saleItemFigures\"; PRAGMA user_version = 24;");
    f.reopen();
    // Confirms that reopening went through the upgrade from version 24, which is what fills the
    // figures in.
    ASSERT_EQ(f.db->openedAtVersion(), 24);
}

// Five writers share the one test. The name lambda turns each Writer's name into the test's
// suffix.
INSTANTIATE_TEST_SUITE_P(Writers, Figures,
    ::testing::Values(Writer { "seededRecords", [](Figures& f) { f.loadSeed(); } }, Writer { "demoMonth", demoMonth },
        Writer { "pulledPages", pulledPages }, Writer { "oddRecords", oddRecords }, Writer { "olderFile", olderFile }),
    [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

TEST(FigureTables, AnotherBusinessIsNeverCounted)
{
    QTemporaryDir dir;
    auto db = LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
    // Sale x1 belongs to another business at the same moment, so only the business id keeps its
    // 40.00 out.
    QJsonObject other = sale("x1", "2026-03-11T08:00:00.000Z", "40.00", seed::kAma);
    other.insert("businessId", "another-shop");
    db->transaction([&](LocalDatabase::Tx& tx) {
        tx.put(Table::Sales, other);
        tx.put(Table::Sales, sale("x2", "2026-03-11T08:00:00.000Z", "15.00", seed::kAma));
        tx.put(Table::SaleItems, item("x1", "x1-a", "p-rice", "1", "40.00"));
        tx.put(Table::SaleItems, item("x2", "x2-a", "p-rice", "1", "15.00"));
    });
    const ReportSummary summary
        = LocalReports(*db).summary({ kShop, false, QString(), ReportPeriod::today(), {}, {} }, kNow);
    // Only x2 counts: revenue 15.00, one transaction, and one top item worth 15.00. The other
    // shop's line is kept out of the items as well.
    EXPECT_EQ(summary.totalRevenue.toString(), "15.00");
    EXPECT_EQ(summary.transactionCount, 1);
    ASSERT_EQ(summary.topSellingItems.size(), 1);
    EXPECT_EQ(summary.topSellingItems.first().total.toString(), "15.00");
}

} // namespace
