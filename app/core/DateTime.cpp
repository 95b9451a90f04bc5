/*
 * Turns instants into display text and into stored text. Display functions convert to Accra time
 * and use a Ghanaian English locale. Stored texts are always UTC ISO with milliseconds and 'Z'.
 * Day keys use the device's own local day instead, and parseLocalDateKey reverses localDateKey to
 * local midnight.
 */
#include "DateTime.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace vq::datetime {

namespace {
QDateTime inAccra(const QDateTime& when)
{
    static const QTimeZone accra("Africa/Accra");
    // Falls back to UTC when the system has no data for that zone.
    return accra.isValid() ? when.toTimeZone(accra) : when.toUTC();
}
const QLocale& ghana()
{
    static const QLocale locale(QLocale::English, QLocale::Ghana);
    return locale;
}
} // namespace

QString formatDate(const QDateTime& when)
{
    return ghana().toString(inAccra(when).date(), QStringLiteral("d MMM yyyy"));
}

QString formatTime(const QDateTime& when)
{
    return ghana().toString(inAccra(when).time(), QStringLiteral("HH:mm"));
}

QString formatDateTime(const QDateTime& when)
{
    return formatDate(when) + QStringLiteral(", ") + formatTime(when);
}

std::optional<QDateTime> parseIso(const QString& text)
{
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

QString toIso(const QDateTime& when)
{
    // A fixed pattern keeps the milliseconds and the 'Z' in every stored text, even when they are
    // ".000".
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString nowIso()
{
    return toIso(QDateTime::currentDateTimeUtc());
}

QString localDateKey(const QDateTime& when)
{
    // This uses the device's zone, not Accra, so near midnight it can differ from formatDate.
    return when.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QDateTime> parseLocalDateKey(const QString& key)
{
    // \A and \z rather than ^ and $: "$" also matches before a final newline.
    static const QRegularExpression form(QStringLiteral("\\A([0-9]{4})-([0-9]{2})-([0-9]{2})\\z"));
    const auto match = form.match(key);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern lets "2026-02-30" through; the QDate validity check below rejects it.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

QString initials(const QString& name)
{
    // "  ama  kofi mensah" splits into three words and gives "AK"; an empty or all-space name
    // gives "".
    const QStringList words = name.split(' ', Qt::SkipEmptyParts);
    QString out;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        out += words[i].left(1).toUpper();
    return out;
}

} // namespace vq::datetime
