#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Times shown to people are in Accra's time zone with Ghanaian English formats;
// stored times are ISO texts in UTC with milliseconds.
namespace vq::datetime {

QString formatDateTime(const QDateTime& when); // "13 Dec 2026, 18:45"
QString formatDate(const QDateTime& when);     // "13 Dec 2026"
QString formatTime(const QDateTime& when);     // "18:45"

// Parses a stored ISO time; an invalid text gives nothing.
std::optional<QDateTime> parseIso(const QString& text);
QString toIso(const QDateTime& when); // "2026-12-13T18:45:00.123Z"
QString nowIso();

// The device's local calendar day as "YYYY-MM-DD".
QString localDateKey(const QDateTime& when = QDateTime::currentDateTime());
// Only that exact form and a real calendar day; answers local midnight.
std::optional<QDateTime> parseLocalDateKey(const QString& key);

// First letters of the first two space-separated words, upper-cased.
QString initials(const QString& name);

} // namespace vq::datetime
