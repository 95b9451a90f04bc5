/*
 * Sends the report questions to the cloud service, turns its JSON answers into report types, and
 * tells whether the device holds changes the service has not received yet. Each request builds its
 * query with periodQuery, adds its own parameters, and hands CloudApi a callback made by deliver
 * that answers the caller with either a parsed report or an error sentence. serverBehind is the
 * check LocalFirstRead makes before it lets a cloud answer replace figures worked out on the
 * device.
 */
#include "ReportsApi.h"

#include "Outbox.h"

#include <QJsonObject>

namespace vq::reports {

Q_LOGGING_CATEGORY(lcReports, "vq.reports")

namespace {

    // A failed call gives the message CloudApi::message draws from the failure and fallback, an
    // answer that is not a JSON object gives fallback, and anything else goes through T::fromJson
    // with an empty error; fallback is captured by value because the callback runs after the
    // request method has returned.
    template <class T>
    CloudApi::Done deliver(Answer<T> done, const QString& fallback)
    {
        return [done = std::move(done), fallback](const CloudResult& result) {
            if (!result.ok()) {
                done(std::nullopt, CloudApi::message(*result.failure, fallback));
                return;
            }
            if (!result.value.isObject()) {
                done(std::nullopt, fallback);
                return;
            }
            done(T::fromJson(result.value.toObject()), QString());
        };
    }

} // namespace

CloudQuery ReportsApi::periodQuery(const ReportPeriod& period, const std::optional<QString>& branchId)
{
    CloudQuery query;
    query.addQueryItem(QStringLiteral("range"), rangeName(period.range));
    // Only a custom period sends dates, written as YYYY-MM-DD day keys; the other ranges send
    // their name alone.
    if (period.range == Range::Custom) {
        query.addQueryItem(QStringLiteral("from"), dayKey(period.from));
        query.addQueryItem(QStringLiteral("to"), dayKey(period.to));
    }
    if (branchId)
        query.addQueryItem(QStringLiteral("branchId"), *branchId);
    return query;
}

void ReportsApi::summary(const ReportPeriod& period, const std::optional<QString>& cashierId,
    const std::optional<QString>& branchId, QObject* context, Answer<ReportSummary> done)
{
    CloudQuery query = periodQuery(period, branchId);
    if (cashierId)
        query.addQueryItem(QStringLiteral("cashierId"), *cashierId);
    m_api.get(QStringLiteral("/reports/summary"), query, context,
        deliver<ReportSummary>(std::move(done), QStringLiteral("Could not load reports")));
}

void ReportsApi::daySummary(
    QDate day, const std::optional<QString>& branchId, QObject* context, Answer<DaySummary> done)
{
    CloudQuery query;
    query.addQueryItem(QStringLiteral("day"), dayKey(day));
    if (branchId)
        query.addQueryItem(QStringLiteral("branchId"), *branchId);
    m_api.get(QStringLiteral("/reports/day-summary"), query, context,
        deliver<DaySummary>(std::move(done), QStringLiteral("Could not load the day")));
}

void ReportsApi::tax(
    const ReportPeriod& period, const std::optional<QString>& branchId, QObject* context, Answer<TaxReport> done)
{
    m_api.get(QStringLiteral("/reports/tax"), periodQuery(period, branchId), context,
        deliver<TaxReport>(std::move(done), QStringLiteral("Could not load the tax report")));
}

void ReportsApi::shifts(const ReportPeriod& period, const std::optional<QString>& branchId, int page,
    int pageSize, QObject* context, Answer<ShiftReportAnswer> done)
{
    CloudQuery query = periodQuery(period, branchId);
    // Page and page size are passed on as given, with no range check here.
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(pageSize));
    m_api.get(QStringLiteral("/reports/shifts"), query, context,
        deliver<ShiftReportAnswer>(std::move(done), QStringLiteral("Could not load shifts")));
}

void ReportsApi::workers(const ReportPeriod& period, const std::optional<QString>& branchId, int page,
    int pageSize, QObject* context, Answer<WorkerReportAnswer> done)
{
    CloudQuery query = periodQuery(period, branchId);
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(pageSize));
    m_api.get(QStringLiteral("/reports/workers"), query, context,
        deliver<WorkerReportAnswer>(std::move(done), QStringLiteral("Could not load the per-worker report")));
}

bool serverBehind(const LocalFirstShop& shop)
{
    // Without a device database nothing can be pending, so the service counts as up to date.
    if (!shop.database)
        return false;
    try {
        // The reader, business, outbox kinds and instant all come from the shop description, so
        // the check is made against the same now the report was worked out for.
        return Outbox::hasRecentPending(shop.database->reader(), shop.businessId, shop.entities, shop.now);
    } catch (const std::exception& error) {
        qCWarning(lcReports) << "Could not tell whether the server is behind:" << error.what();
        // Counting an error as not behind lets the read go on to ask the service instead of
        // stopping.
        return false;
    }
}

} // namespace vq::reports
