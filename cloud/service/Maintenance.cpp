/*
 * Validates and stores per-application maintenance switches and reads them back as one public
 * status object. set gathers every input problem before throwing a single 400, so a bad request
 * writes nothing, and then upserts one row per app. status starts from a disabled `web` entry and
 * overlays whatever rows the maintenance table holds.
 */
#include "Maintenance.h"

#include "Context.h"
#include "http/Http.h"
#include "storage/Sql.h"

#include <QDateTime>
#include <QRegularExpression>

namespace vq::cloud::maintenance {

void set(sql::Connection& c, const Context& ctx, const Switch& value)
{
    // Problems are collected rather than thrown one at a time, so the caller sees every mistake in
    // a single answer.
    QStringList problems;
    static const QRegularExpression appName(QStringLiteral("^[a-z][a-z0-9-]{0,31}$"));
    if (!appName.match(value.app).hasMatch())
        problems << QStringLiteral(
            "The application name must be short lower-case letters, digits or hyphens, like web.");
    // The 500 limit is checked on the untrimmed text, so surrounding spaces count toward it.
    if (value.message && value.message->size() > 500)
        problems << QStringLiteral("The maintenance message can have at most 500 characters.");
    std::optional<QString> endsAt;
    // A missing or blank end time stores NULL. A valid one is re-rendered through isoTime, so any
    // accepted ISO form is stored in one shape.
    if (value.endsAt && !value.endsAt->trimmed().isEmpty()) {
        const QDateTime at = QDateTime::fromString(value.endsAt->trimmed(), Qt::ISODateWithMs);
        if (!at.isValid())
            problems << QStringLiteral("The end time must be an ISO-8601 time such as 2025-03-01T18:00:00Z.");
        else
            endsAt = isoTime(at.toMSecsSinceEpoch());
    }
    static const QRegularExpression whatsapp(QStringLiteral("^0[0-9]{9}$"));
    if (value.supportWhatsapp && !value.supportWhatsapp->isEmpty()
        && !whatsapp.match(*value.supportWhatsapp).hasMatch())
        problems << QStringLiteral("The WhatsApp number must be 0 followed by nine digits, like 0244000000.");
    if (!problems.isEmpty())
        throw http::HttpError(400, problems);

    // A message that is only whitespace is stored as NULL, not as an empty string.
    std::optional<QString> message;
    if (value.message && !value.message->trimmed().isEmpty())
        message = value.message->trimmed();
    std::optional<QString> support;
    // An empty WhatsApp number was allowed past validation and becomes NULL here.
    if (value.supportWhatsapp && !value.supportWhatsapp->isEmpty())
        support = value.supportWhatsapp;
    // The upsert is keyed on app and replaces every column, so an optional field left out of a
    // later call clears the value stored earlier.
    c.exec(QStringLiteral("INSERT INTO maintenance (app, enabled, message, ends_at, support_whatsapp, updated_at)"
                          " VALUES (?, ?, ?, ?, ?, ?)"
                          " ON CONFLICT (app) DO UPDATE SET enabled = excluded.enabled, message = excluded.message,"
                          " ends_at = excluded.ends_at, support_whatsapp = excluded.support_whatsapp,"
                          " updated_at = excluded.updated_at"),
        { value.app, value.enabled, message, endsAt, support, isoTime(ctx.now()) });
}

QJsonObject status(sql::Connection& c)
{
    QJsonObject out;
    // This default keeps `web` present even when the table is empty. A stored `web` row overwrites
    // it in the loop below.
    out.insert(QStringLiteral("web"), QJsonObject { { QStringLiteral("enabled"), false } });
    for (const sql::Row& row : c.exec(
             QStringLiteral("SELECT app, enabled, message, ends_at, support_whatsapp, updated_at FROM maintenance"))) {
        QJsonObject entry { { QStringLiteral("enabled"), row.flag(u"enabled") },
            { QStringLiteral("updatedAt"), row.text(u"updated_at") } };
        // NULL columns are left out of the entry rather than sent as JSON null.
        if (const auto message = row.optText(u"message"))
            entry.insert(QStringLiteral("message"), *message);
        if (const auto endsAt = row.optText(u"ends_at"))
            entry.insert(QStringLiteral("endsAt"), *endsAt);
        if (const auto support = row.optText(u"support_whatsapp"))
            entry.insert(QStringLiteral("supportWhatsapp"), *support);
        out.insert(row.text(u"app"), entry);
    }
    return out;
}

} // namespace vq::cloud::maintenance
