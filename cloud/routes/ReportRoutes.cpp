// The shop's reports as the service answers them: the sales summary, the close of day and
// the tax report. Each is worked out by the same figures as the device's engine; what a
// caller may read is forced here, whatever the query asks: their own business always, their
// own branch when they are held to one, their own sales without `reports.view`.

#include "Routes.h"

#include "Access.h"
#include "BranchStore.h"
#include "Tax.h"
#include "reports/ServiceReports.h"
#include "reports/ServiceStaffReports.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "storage/Sql.h"

namespace vq::cloud::routes {
namespace {

    // The caller's effective access and the branch they are held to, worked out once per request
    // by readerOf and then handed to branchFor and staffQueryOf so each route scopes alike.
    struct Reader {
        access::Access access;
        std::optional<QString> heldBranch;
    };

    // Someone held to a branch whose own is unset or closed reads the main branch, never
    // every branch.
    Reader readerOf(sql::Connection& c, const Context& ctx, const Caller& caller)
    {
        // A user id that no longer finds a user leaves no stored access, so effectiveAccess is
        // given the role alone, and the held branch is then worked out with no branch of the
        // user's own.
        const auto user = accounts::findUser(c, caller.userId);
        const auto stored = user ? accounts::accessFor(c, *user) : std::nullopt;
        Reader reader { access::effectiveAccess(caller.role, stored), std::nullopt };
        // An empty result means the caller is held to no branch; branchFor then lets the query's
        // own branchId choose one branch, or none for every branch.
        reader.heldBranch = branches::heldBranch(
            c, caller.businessId, caller.role, reader.access, user ? user->branchId : std::nullopt, ctx.now());
        return reader;
    }

    // Trims the value; an absent, empty or blank value gives nothing, so `?branchId=%20` reads as
    // no filter at all.
    std::optional<QString> nonEmpty(const std::optional<QString>& value)
    {
        if (!value || value->trimmed().isEmpty())
            return std::nullopt;
        return value->trimmed();
    }

    // A caller held to a branch reads that branch, whichever one the query names.
    std::optional<QString> branchFor(const http::Request& request, const Reader& reader)
    {
        // The held branch wins outright: a held caller's own branchId in the query is ignored,
        // never combined with it.
        if (reader.heldBranch)
            return reader.heldBranch;
        return nonEmpty(request.queryValue(u"branchId"));
    }

    // The range, from and to are read together by the shared period parser; any failure answers
    // 400 with the parser's own message.
    reporting::ReportPeriod periodOf(const http::Request& request)
    {
        const auto parsed = vq::reports::parsePeriod(request.queryValue(u"range").value_or(QString()),
            request.queryValue(u"from").value_or(QString()), request.queryValue(u"to").value_or(QString()));
        if (!parsed.period)
            throw http::badRequest(parsed.error);
        return *parsed.period;
    }

    // Reports take "now" from the service's clock (ctx.now(), milliseconds since the epoch) as a
    // UTC time, never from the request.
    QDateTime nowOf(const Context& ctx)
    {
        return QDateTime::fromMSecsSinceEpoch(ctx.now(), QTimeZone::utc());
    }

    // A business that cannot be found counts as not taxed; otherwise its stored `tax` object
    // decides.
    bool taxActive(sql::Connection& c, const QString& businessId)
    {
        const auto business = accounts::businessJson(c, businessId);
        return business && isTaxActive(TaxSettings::fromJson(business->value(u"tax").toObject()));
    }

    // The shift and worker pages: the caller's own shifts or row without `reports.view`.
    reporting::StaffQuery staffQueryOf(const http::Request& request, const Reader& reader, const Caller& caller)
    {
        reporting::StaffQuery query;
        query.businessId = caller.businessId;
        query.period = periodOf(request);
        query.branchId = branchFor(request, reader);
        // Without `reports.view` the query is pinned to the caller's own id, whatever the request
        // asks.
        if (!access::can(&reader.access, u"reports.view"))
            query.onlyCashierId = caller.userId;
        // A missing or non-numeric page turns into 0 through toInt and is raised to 1.
        query.page = std::max(1, request.queryValue(u"page").value_or(QStringLiteral("1")).toInt());
        // The page size is clamped to 1..100 and defaults to the staff page size; "0" or junk
        // gives 1, "500" gives 100.
        query.pageSize = std::clamp(
            request.queryValue(u"pageSize").value_or(QString::number(vq::reports::kStaffPageSize)).toInt(), 1, 100);
        return query;
    }

} // namespace

void registerReportRoutes(http::Router& router, Context& ctx)
{
    router.get(QStringLiteral("/reports/summary"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const Reader reader = readerOf(c, ctx, caller);
                reporting::SummaryQuery query;
                query.businessId = caller.businessId;
                query.period = periodOf(request);
                query.branchId = branchFor(request, reader);
                // With `reports.view` a blank or absent cashierId means every seller; without it
                // the summary is always the caller's own sales.
                query.cashierId = access::can(&reader.access, u"reports.view")
                    ? nonEmpty(request.queryValue(u"cashierId"))
                    : std::optional<QString>(caller.userId);
                response.json(reporting::summary(c, query, nowOf(ctx)).toJson());
            }));

    router.get(QStringLiteral("/reports/day-summary"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const Reader reader = readerOf(c, ctx, caller);
                // The permission is checked before the day is parsed, so a caller without it gets
                // 403 even for a malformed day.
                if (!access::can(&reader.access, u"reports.daySummary"))
                    throw http::forbidden(QStringLiteral("The close of day is not part of your role."));
                // The default day is the shop's date for the service's now; a non-blank `day`
                // replaces it, and one that parseDayKey refuses answers 400.
                QDate day = vq::reports::shopDate(nowOf(ctx));
                if (const auto asked = nonEmpty(request.queryValue(u"day"))) {
                    const auto parsed = vq::reports::parseDayKey(*asked);
                    if (!parsed)
                        throw http::badRequest(QStringLiteral("Dates must look like 2026-09-19"));
                    day = *parsed;
                }
                response.json(
                    reporting::daySummary(c, caller.businessId, day, branchFor(request, reader)).toJson());
            }));

    router.get(QStringLiteral("/reports/shifts"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const Reader reader = readerOf(c, ctx, caller);
                response.json(
                    reporting::shiftReport(c, staffQueryOf(request, reader, caller), nowOf(ctx)).toJson());
            }));

    router.get(QStringLiteral("/reports/workers"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const Reader reader = readerOf(c, ctx, caller);
                response.json(
                    reporting::workerReport(c, staffQueryOf(request, reader, caller), nowOf(ctx)).toJson());
            }));

    router.get(QStringLiteral("/reports/tax"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const Reader reader = readerOf(c, ctx, caller);
                // The tax report needs `reports.tax`; the period is parsed only after that check
                // passes.
                if (!access::can(&reader.access, u"reports.tax"))
                    throw http::forbidden(QStringLiteral("The tax report is not part of your role."));
                const reporting::ReportPeriod period = periodOf(request);
                response.json(reporting::taxReport(c, caller.businessId, period, branchFor(request, reader),
                    taxActive(c, caller.businessId), nowOf(ctx))
                                  .toJson());
            }));
}

} // namespace vq::cloud::routes
