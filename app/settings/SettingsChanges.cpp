/*
 * Works out what the session's business becomes after one settings change, before the service
 * confirms it. The tax group gets its own merge in applyTax: it rebuilds the `tax` object from the
 * change and updates the two tax numbers under `taxIdentity`. Every other group is a plain
 * key-by-key overwrite of the business.
 */
#include "SettingsChanges.h"

#include "Tax.h"

#include <QJsonArray>

namespace vq::settings {

namespace {

    // Blank or whitespace-only text becomes JSON null, so a cleared tax number is stored as
    // nothing rather than as an empty string. A non-string value also reads as empty and becomes
    // null.
    QJsonValue trimmedOrNull(const QJsonValue& value)
    {
        const QString text = value.toString().trimmed();
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    }

    // A number becomes text with up to ten significant digits (12.5 gives "12.5"), and text is
    // trimmed (" 2.5 " gives "2.5"). Either way the business always holds rates as text.
    QString rateText(const QJsonValue& rate)
    {
        return rate.isDouble() ? QString::number(rate.toDouble(), 'g', 10) : rate.toString().trimmed();
    }

    QJsonObject applyTax(QJsonObject business, const QJsonObject& change)
    {
        // A business with no `tax` yet starts from the default settings, so a partial change still
        // produces a complete tax object.
        QJsonObject tax = business.contains(u"tax") ? business.value(u"tax").toObject() : defaultTaxSettings().toJson();
        // Only a real boolean flips the switch; a missing or non-boolean `enabled` leaves the
        // stored one.
        if (change.value(u"enabled").isBool())
            tax.insert(QStringLiteral("enabled"), change.value(u"enabled"));
        if (change.contains(u"scheme"))
            tax.insert(QStringLiteral("scheme"), taxSchemeName(TaxScheme::Standard));
        if (change.contains(u"flatRate"))
            tax.insert(QStringLiteral("flatRate"), rateText(change.value(u"flatRate")));
        // A given array replaces all rows; with no `components` the business keeps its old rows
        // untouched.
        if (change.value(u"components").isArray()) {
            QJsonArray rows;
            int position = 0;
            for (const QJsonValue& value : change.value(u"components").toArray()) {
                const QJsonObject row = value.toObject();
                const QString id = row.value(u"id").toString();
                // A row without an id gets "pending-<position>", so the third new row becomes
                // "pending-2". A missing `enabled` counts as true and a missing `sortOrder` takes
                // the row's position.
                rows.append(QJsonObject {
                    { QStringLiteral("id"), id.isEmpty() ? QStringLiteral("pending-%1").arg(position) : id },
                    { QStringLiteral("name"), row.value(u"name").toString() },
                    { QStringLiteral("rate"), rateText(row.value(u"rate")) },
                    { QStringLiteral("basis"), row.value(u"basis").toString() },
                    { QStringLiteral("enabled"), row.value(u"enabled").toBool(true) },
                    { QStringLiteral("sortOrder"), row.contains(u"sortOrder") ? row.value(u"sortOrder").toInt() : position },
                });
                ++position;
            }
            tax.insert(QStringLiteral("components"), rows);
        }
        business.insert(QStringLiteral("tax"), tax);
        QJsonObject identity = business.value(u"taxIdentity").toObject();
        // An absent key keeps the old number, while a present one is trimmed and may become null.
        // Sending "" therefore clears a number.
        for (const char* key : { "tin", "vatRegistrationNumber" }) {
            const QJsonValue given = change.value(QLatin1String(key));
            if (!given.isUndefined())
                identity.insert(QLatin1String(key), trimmedOrNull(given));
        }
        business.insert(QStringLiteral("taxIdentity"), identity);
        return business;
    }

} // namespace

// For non-tax groups the merge is shallow, so a nested object in the change replaces the
// business's whole value under that key.
QJsonObject applyChange(const QJsonObject& business, sync::SettingsGroup group, const QJsonObject& change)
{
    if (group == sync::SettingsGroup::Tax)
        return applyTax(business, change);
    QJsonObject out = business;
    for (auto it = change.begin(); it != change.end(); ++it)
        if (it.key() != u"changedAt" && it.key() != u"sentAt")
            out.insert(it.key(), it.value());
    return out;
}

} // namespace vq::settings
