/*
 * Turns a report period into the inclusive UTC window a report reads, counting days on the shop
 * zone's calendar, and checks, parses and labels the periods a user picks. windowOf starts Today,
 * Week and Month at the first shop day they cover and ends them at the given instant, while a
 * custom period runs to the last millisecond of its final day. TimeWindow writes its two ends as
 * ISO text once, at construction, so contains can compare stored times as plain strings.
 * parsePeriod reads the wire form through rangeFromName and checkCustomRange, and builds a custom
 * period only after every rule has passed.
 */
#include "ReportPeriod.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace vq::reports {

QString rangeName(Range range)
{
    switch (range) {
    case Range::Today:
        return QStringLiteral("today");
    case Range::Week:
        return QStringLiteral("week");
    case Range::Month:
        return QStringLiteral("month");
    case Range::Custom:
        return QStringLiteral("custom");
    }
    // Reached only for a value outside the four enumerators; it falls back to the default range's
    // name.
    return QStringLiteral("today");
}

std::optional<Range> rangeFromName(QStringView name)
{
    // Names must match rangeName's output exactly, so a name in other case or with spaces gives
    // nothing.
    for (Range range : { Range::Today, Range::Week, Range::Month, Range::Custom })
        if (name == rangeName(range))
            return range;
    return std::nullopt;
}

const QTimeZone& shopZone()
{
    // A system without the zone database still counts Accra's days right: Accra has
    // kept UTC with no summer time since 1918.
    static const QTimeZone zone = [] {
        QTimeZone accra("Africa/Accra");
        return accra.isValid() ? accra : QTimeZone::utc();
    }();
    return zone;
}

QDate shopDate(const QDateTime& when)
{
    return when.toTimeZone(shopZone()).date();
}

QDateTime startOfShopDay(QDate day)
{
    return day.startOfDay(shopZone()).toUTC();
}

namespace {
    QString isoText(const QDateTime& when)
    {
        // A UTC time in Qt::ISODateWithMs has a fixed-width form ending in Z, which is what lets
        // contains compare texts instead of instants.
        return when.toUTC().toString(Qt::ISODateWithMs);
    }
} // namespace

// The texts are built from the members `from` and `to`, which works because those are declared
// before m_fromText and m_toText and so are set first.
TimeWindow::TimeWindow(QDateTime start, QDateTime end)
    : from(std::move(start))
    , to(std::move(end))
    , m_fromText(isoText(from))
    , m_toText(isoText(to))
{
}

QString TimeWindow::fromText() const
{
    return m_fromText;
}

QString TimeWindow::toText() const
{
    return m_toText;
}

bool TimeWindow::contains(QStringView isoTime) const
{
    // An empty time is never inside, and both ends count, so a time equal to toText is included.
    return !isoTime.isEmpty() && isoTime >= QStringView(m_fromText) && isoTime <= QStringView(m_toText);
}

TimeWindow dayWindow(QDate day)
{
    // Ends one millisecond before the next shop day starts, the finest step the stored text can
    // show: a day runs from 00:00:00.000 to 23:59:59.999 in the shop zone.
    return { startOfShopDay(day), startOfShopDay(day.addDays(1)).addMSecs(-1) };
}

TimeWindow windowOf(const ReportPeriod& period, const QDateTime& now)
{
    const QDate today = shopDate(now);
    const QDateTime to = now.toUTC();
    switch (period.range) {
    case Range::Today:
        return { startOfShopDay(today), to };
    case Range::Week:
        // dayOfWeek is 1 for Monday, so weeks start on Monday: on a Wednesday (3) this goes back
        // two days.
        return { startOfShopDay(today.addDays(1 - today.dayOfWeek())), to };
    case Range::Month:
        return { startOfShopDay(QDate(today.year(), today.month(), 1)), to };
    case Range::Custom:
        if (!period.from.isValid() || !period.to.isValid())
            throw std::logic_error("A custom range needs explicit from/to dates");
        // A custom window always covers its last day whole, even a day still to come, while the
        // other ranges stop at now.
        return { startOfShopDay(period.from), dayWindow(period.to).to };
    }
    return { startOfShopDay(today), to };
}

int dayCount(const TimeWindow& window)
{
    // Example: a window from Monday 00:00 to Wednesday 06:00 spans 2.25 days, floor(2.75) is 2,
    // and the count is 3.
    const double days = double(window.from.msecsTo(window.to)) / 86'400'000.0;
    return int(std::floor(days + 0.5)) + 1;
}

std::optional<QDate> parseDayKey(const QString& text)
{
    // The pattern insists on four, two and two digits; fromString then rejects a day that does not
    // exist, such as a 30th of February.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QString dayKey(QDate day)
{
    return day.toString(Qt::ISODate);
}

std::optional<QString> checkCustomRange(const QString& from, const QString& to)
{
    // Rules are checked in this order and the first failing one answers, so blank fields are
    // reported before a bad shape.
    if (from.trimmed().isEmpty() || to.trimmed().isEmpty())
        return QStringLiteral("Pick both a start and an end date");
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // Checked apart from parseDayKey so a wrong shape and an impossible date get different
    // sentences.
    if (!form.match(from).hasMatch() || !form.match(to).hasMatch())
        return QStringLiteral("Dates must look like 2026-09-19");
    const auto start = parseDayKey(from);
    const auto end = parseDayKey(to);
    if (!start || !end)
        return QStringLiteral("That is not a real date");
    if (*start > *end)
        return QStringLiteral("The start date must come before the end date");
    // Both ends count: a span whose daysTo is 365 covers 366 days and passes, while daysTo 366
    // fails.
    if (start->daysTo(*end) + 1 > kMaxCustomDays)
        return QStringLiteral("A custom range can cover at most 366 days");
    return std::nullopt;
}

ParsedPeriod parsePeriod(const QString& range, const QString& from, const QString& to)
{
    // An empty range name means today.
    const auto kind = rangeFromName(range.isEmpty() ? QStringLiteral("today") : range);
    if (!kind)
        return { std::nullopt, QStringLiteral("Choose today, this week, this month or a custom range") };
    if (*kind != Range::Custom)
        return { ReportPeriod::of(*kind), {} };
    if (const auto message = checkCustomRange(from, to))
        return { std::nullopt, *message };
    // Both parses are known to succeed here, since checkCustomRange already parsed the same texts.
    return { ReportPeriod::custom(*parseDayKey(from), *parseDayKey(to)), {} };
}

QString mediumDate(QDate day)
{
    static const QLocale ghana(QLocale::English, QLocale::Ghana);
    return ghana.toString(day, QStringLiteral("d MMM yyyy"));
}

QString rangeLabel(const ReportPeriod& period)
{
    switch (period.range) {
    case Range::Today:
        return QStringLiteral("today");
    case Range::Week:
        return QStringLiteral("this week");
    case Range::Month:
        return QStringLiteral("this month");
    case Range::Custom:
        // Equal ends give one date instead of the same date twice.
        if (period.from == period.to)
            return mediumDate(period.from);
        return mediumDate(period.from) + QStringLiteral(" to ") + mediumDate(period.to);
    }
    return {};
}

} // namespace vq::reports
