#pragma once

// The period a report answers for, and the time window it becomes.
//
// Windows are worked out on the calendar of Africa/Accra through QTimeZone, never the
// computer's own zone: a till in a shop whose computer clock was set to another zone
// must still count the same day as the owner's phone and the cloud. Accra keeps UTC
// all year, so today a day starts at 00:00 UTC, but nothing here relies on that.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

namespace vq::reports {

enum class Range { Today, Week, Month, Custom };

// "today", "week", "month", "custom".
QString rangeName(Range range);
std::optional<Range> rangeFromName(QStringView name);

// The longest custom range, in calendar days with both ends counted.
inline constexpr int kMaxCustomDays = 366;
// Windows of more days than this have no sales trend.
inline constexpr int kMaxTrendDays = 92;

struct ReportPeriod {
    Range range = Range::Today;
    QDate from; // custom only
    QDate to;   // custom only

    static ReportPeriod today() { return {}; }
    static ReportPeriod of(Range range) { return { range, {}, {} }; }
    static ReportPeriod custom(QDate from, QDate to) { return { Range::Custom, from, to }; }
    bool operator==(const ReportPeriod&) const = default;
};

// The zone every report's days are counted in.
const QTimeZone& shopZone();
// The shop's calendar date at an instant.
QDate shopDate(const QDateTime& when);
// The first instant of a shop date, in UTC.
QDateTime startOfShopDay(QDate day);

// Inclusive window of a period; both ends are instants in UTC.
struct TimeWindow {
    QDateTime from;
    QDateTime to;

    TimeWindow() = default;
    TimeWindow(QDateTime start, QDateTime end);

    // Both ends written as stored times are: ISO-8601 UTC with milliseconds.
    QString fromText() const;
    QString toText() const;
    // A stored time is inside when its text sorts at or after the start and at or before
    // the end; texts in the stored form sort as the instants they name.
    bool contains(QStringView isoTime) const;

private:
    // Written once: a month's report asks about every sale in it.
    QString m_fromText;
    QString m_toText;
};

// Throws std::logic_error for a custom period without dates: a programming error, since
// an invalid custom range never reaches a report.
TimeWindow windowOf(const ReportPeriod& period, const QDateTime& now);
// The window of one shop day.
TimeWindow dayWindow(QDate day);

// round((to - from) / one day) + 1, halves up.
int dayCount(const TimeWindow& window);

// The first failing rule's sentence, or nothing when the range is usable.
std::optional<QString> checkCustomRange(const QString& from, const QString& to);

// Parses a period from its wire form (`range`, `from`, `to`); the sentence of the failing
// rule when it cannot be used.
struct ParsedPeriod {
    std::optional<ReportPeriod> period;
    QString error;
};
ParsedPeriod parsePeriod(const QString& range, const QString& from, const QString& to);

// "today", "this week", "this month", "5 Mar 2026" or "5 Mar 2026 to 9 Mar 2026".
QString rangeLabel(const ReportPeriod& period);
// A day in medium style: "5 Mar 2026".
QString mediumDate(QDate day);
// "YYYY-MM-DD"; nothing for any other form or an impossible date.
std::optional<QDate> parseDayKey(const QString& text);
QString dayKey(QDate day);

} // namespace vq::reports
