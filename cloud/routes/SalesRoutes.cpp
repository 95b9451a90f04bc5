// GET /sales: the shop's sales newest first, for the sales history and the shift and
// worker screens. The service scopes the list itself, whatever the query asks: the
// caller's business always; only the caller's own sales without `sales.viewAll`; only
// the caller's branch for someone held to one branch (not the owner, no `branches.all`).

#include "Routes.h"

#include "Access.h"
#include "BranchStore.h"
#include "SaleNumber.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "storage/Sql.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace vq::cloud::routes {

namespace {

    // The longest custom range, counting both end days.
    constexpr int kLongestCustomRange = 366;

    // Text that is not a JSON object gives an empty object rather than failing.
    QJsonObject parse(const QString& text)
    {
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    // A text field of a stored record, in each store's own JSON syntax.
    QString recordField(const sql::Connection& c, const QString& column, const char* field)
    {
        // The column and field are spliced into the SQL text rather than bound; every call in this
        // file passes fixed literals.
        if (c.dialect() == sql::Dialect::Postgres)
            return QStringLiteral("(%1::jsonb ->> '%2')").arg(column, QLatin1String(field));
        return QStringLiteral("json_extract(%1, '$.%2')").arg(column, QLatin1String(field));
    }

    // Only a strict yyyy-MM-dd day parses; an absent, blank or malformed value gives nothing,
    // which period() turns into a 400.
    std::optional<QDate> day(const http::Request& request, QStringView name)
    {
        const QString text = request.queryValue(name).value_or(QString()).trimmed();
        const QDate parsed = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (!parsed.isValid())
            return std::nullopt;
        return parsed;
    }

    // The days a `range` covers, in Ghana time (UTC): today, this week from Monday, this
    // month, or `from` to `to` for `custom` (at most 366 days). Nothing for no range.
    std::optional<std::pair<QDate, QDate>> period(const http::Request& request, const QDate& today)
    {
        const QString range = request.queryValue(u"range").value_or(QString()).trimmed();
        if (range.isEmpty())
            return std::nullopt;
        if (range == u"today")
            return std::pair { today, today };
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Thursday (4) steps back three
        // days to Monday and a Monday stays put.
        if (range == u"week")
            return std::pair { today.addDays(1 - today.dayOfWeek()), today };
        if (range == u"month")
            return std::pair { QDate(today.year(), today.month(), 1), today };
        // Any other non-empty range is refused rather than ignored.
        if (range != u"custom")
            throw http::badRequest(QStringLiteral("The range must be today, week, month or custom."));
        const auto from = day(request, u"from");
        const auto to = day(request, u"to");
        if (!from || !to)
            throw http::badRequest(QStringLiteral("A custom range needs from and to, each a day written as YYYY-MM-DD."));
        if (*to < *from)
            throw http::badRequest(QStringLiteral("The range must not end before it starts."));
        // daysTo plus one counts both ends: from the first to the last day of a leap year is 366
        // and passes, one day more fails.
        if (from->daysTo(*to) + 1 > kLongestCustomRange)
            throw http::badRequest(QStringLiteral("A custom range can cover at most 366 days."));
        return std::pair { *from, *to };
    }

} // namespace

void registerSalesRoutes(http::Router& router, Context& ctx)
{
    router.get(QStringLiteral("/sales"),
        forMember(ctx, [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
            // The same paging rules as paging(): page from 1, pageSize 1..100 with 20 when absent.
            const int page = std::max(1, request.queryValue(u"page").value_or(QStringLiteral("1")).toInt());
            const int size = std::clamp(request.queryValue(u"pageSize").value_or(QStringLiteral("20")).toInt(), 1, 100);

            // A vanished user leaves no stored access, so effectiveAccess gets the role alone and
            // the held branch is worked out without a branch of the user's own.
            const auto user = accounts::findUser(c, caller.userId);
            const access::Access access
                = access::effectiveAccess(caller.role, user ? accounts::accessFor(c, *user) : std::nullopt);

            QString where = QStringLiteral(" WHERE s.business_id = ?");
            sql::Params params { caller.businessId };
            // Each condition below is joined with AND, so later filters can only narrow this one;
            // a caller without `sales.viewAll` who asks for another cashierId gets no rows.
            if (!access::can(&access, u"sales.viewAll")) {
                where += QStringLiteral(" AND s.cashier_id = ?");
                params.push_back(caller.userId);
            }
            // Held to a branch: that branch's sales, or the main one's when theirs is unset
            // or closed; never every branch's.
            if (const auto held = branches::heldBranch(
                    c, caller.businessId, caller.role, access, user ? user->branchId : std::nullopt, ctx.now())) {
                where += QStringLiteral(" AND ") + recordField(c, QStringLiteral("s.record"), "branchId") + QStringLiteral(" = ?");
                params.push_back(*held);
            }
            if (const auto cashier = request.queryValue(u"cashierId"); cashier && !cashier->isEmpty()) {
                where += QStringLiteral(" AND s.cashier_id = ?");
                params.push_back(*cashier);
            }
            // Joined with any held-branch condition, so a held caller naming a different branch
            // gets an empty list rather than that branch's sales.
            if (const auto branch = request.queryValue(u"branchId"); branch && !branch->isEmpty()) {
                where += QStringLiteral(" AND ") + recordField(c, QStringLiteral("s.record"), "branchId") + QStringLiteral(" = ?");
                params.push_back(*branch);
            }
            if (const auto shift = request.queryValue(u"shiftId"); shift && !shift->isEmpty()) {
                where += QStringLiteral(" AND ") + recordField(c, QStringLiteral("s.record"), "shiftId") + QStringLiteral(" = ?");
                params.push_back(*shift);
            }
            // Today here is the system clock's UTC date, not ctx.now(). The bounds are ISO texts
            // compared with created_at as text, from 00:00:00.000 of the first day to 23:59:59.999
            // of the last, both inclusive.
            if (const auto days = period(request, QDateTime::currentDateTimeUtc().date())) {
                where += QStringLiteral(" AND s.created_at >= ? AND s.created_at <= ?");
                params.push_back(days->first.toString(Qt::ISODate) + QStringLiteral("T00:00:00.000Z"));
                params.push_back(days->second.toString(Qt::ISODate) + QStringLiteral("T23:59:59.999Z"));
            }
            const QString search = request.queryValue(u"search").value_or(QString()).trimmed();
            if (!search.isEmpty()) {
                // As the device searches: the number, an item's product name (the current one,
                // else the item's own), the seller's name or the customer's.
                const QString pattern = likePattern(search);
                // Each of the three conditions has one placeholder, and they take the pattern in
                // this order: seller name, customer name, item product name.
                QStringList matches {
                    QStringLiteral("LOWER(seller.name) LIKE ? ESCAPE '\\'"),
                    QStringLiteral("LOWER(") + recordField(c, QStringLiteral("s.record"), "customerName")
                        + QStringLiteral(") LIKE ? ESCAPE '\\'"),
                    QStringLiteral("EXISTS (SELECT 1 FROM sale_items si LEFT JOIN products p ON p.id = si.product_id "
                                   "AND p.business_id = si.business_id WHERE si.sale_id = s.id AND si.business_id = s.business_id "
                                   "AND LOWER(COALESCE(p.name, ")
                        + recordField(c, QStringLiteral("si.record"), "productName") + QStringLiteral(")) LIKE ? ESCAPE '\\')"),
                };
                // Pushed after every earlier filter's parameters, matching the order in which the
                // conditions appear in the WHERE text.
                params.insert(params.end(), { pattern, pattern, pattern });
                // When the search holds a number part, it is also matched against the sale id with
                // its dashes removed and lower-cased.
                const QString number = history::numberPart(search);
                if (!number.isEmpty()) {
                    matches.append(QStringLiteral("REPLACE(LOWER(s.id), '-', '') LIKE ? ESCAPE '\\'"));
                    params.push_back(likePattern(number));
                }
                where += QStringLiteral(" AND (") + matches.join(QStringLiteral(" OR ")) + u')';
            }

            // LEFT JOIN keeps sales whose seller row is missing; they are answered with the
            // cashier name "Unknown".
            const QString from = QStringLiteral(
                " FROM sales s LEFT JOIN users seller ON seller.id = s.cashier_id AND seller.business_id = s.business_id");
            // The total is counted with the same WHERE and parameters before LIMIT and OFFSET are
            // appended, so it counts every matching sale, not just the page.
            const qint64 total
                = c.exec(QStringLiteral("SELECT COUNT(*) AS n") + from + where, params).first().integer(u"n");
            // Limit then offset are appended last to match the final two placeholders; the offset
            // is worked out in 64 bits, so page 3 of size 20 skips 40 rows.
            params.push_back(qint64(size));
            params.push_back(qint64(page - 1) * size);
            QList<QJsonObject> sales;
            QStringList ids;
            // Ties on created_at are broken by id, so rows neither repeat nor go missing between
            // pages.
            for (const sql::Row& row : c.exec(QStringLiteral("SELECT s.id AS id, s.record AS record, seller.name AS seller")
                         + from + where + QStringLiteral(" ORDER BY s.created_at DESC, s.id DESC LIMIT ? OFFSET ?"),
                     params)) {
                QJsonObject sale = parse(row.text(u"record"));
                // The row's id column overrides any id inside the stored record.
                sale.insert(QStringLiteral("id"), row.text(u"id"));
                const QString seller = row.text(u"seller");
                sale.insert(QStringLiteral("cashierName"), seller.isEmpty() ? QStringLiteral("Unknown") : seller);
                sales.append(sale);
                ids.append(row.text(u"id"));
            }

            // The page's items in one read, each named by its product's current name.
            QHash<QString, QJsonArray> items;
            // An empty page skips the item read, since an empty IN () list would not be valid SQL.
            if (!ids.isEmpty()) {
                QString marks;
                sql::Params itemParams { caller.businessId };
                for (const QString& id : ids) {
                    // One placeholder per sale id, after the business id that fills the first
                    // placeholder.
                    marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
                    itemParams.push_back(id);
                }
                for (const sql::Row& row : c.exec(
                         QStringLiteral("SELECT si.sale_id AS sale_id, si.record AS record, p.name AS product_name "
                                        "FROM sale_items si LEFT JOIN products p ON p.id = si.product_id AND p.business_id = "
                                        "si.business_id WHERE si.business_id = ? AND si.sale_id IN (")
                             + marks + QStringLiteral(") ORDER BY si.sale_id, si.position"),
                         itemParams)) {
                    QJsonObject item = parse(row.text(u"record"));
                    // A product that still exists gives its current name; a deleted one leaves the
                    // name stored with the item.
                    if (!row.isNull(u"product_name"))
                        item.insert(QStringLiteral("productName"), row.text(u"product_name"));
                    items[row.text(u"sale_id")].append(item);
                }
            }
            QJsonArray list;
            for (QJsonObject sale : sales) {
                // A sale with no items gets an empty array, the default of QHash::value.
                sale.insert(QStringLiteral("items"), items.value(sale.value(u"id").toString()));
                list.append(sale);
            }
            response.json(QJsonObject { { "items", list }, { "total", total }, { "page", page }, { "pageSize", size } });
        }));
}

} // namespace vq::cloud::routes
