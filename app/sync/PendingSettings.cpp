/*
 * Saves business settings changes to the service while the session shows each change at once, and
 * keeps undelivered ones in one local record per business. save lays the change over the session
 * through m_apply, sends it stamped with changedAt and sentAt, and on the answer forgets the
 * stored group, stores the change for later, or puts the earlier business back. flush later walks
 * the stored record through flushFrom, one group per request, each answer starting the next send.
 * m_flushing keeps a second flush from starting while one is under way, and finish clears it on
 * every path.
 */
#include "PendingSettings.h"

#include "AuthStore.h"
#include "CloudApi.h"
#include "LocalDatabase.h"
#include "Session.h"
#include "Toasts.h"

#include <QLoggingCategory>

namespace vq::sync {

namespace {

    Q_LOGGING_CATEGORY(lcSettings, "vq.sync.settings")

    const QList<SettingsGroup> kOrder { SettingsGroup::Profile, SettingsGroup::Theme, SettingsGroup::Tax };

    QString pathOf(SettingsGroup group)
    {
        switch (group) {
        case SettingsGroup::Profile:
            return QStringLiteral("/businesses/me");
        case SettingsGroup::Theme:
            return QStringLiteral("/businesses/me/theme");
        case SettingsGroup::Tax:
            return QStringLiteral("/businesses/me/tax");
        }
        return {};
    }

    QString refusedOffline(SettingsGroup group)
    {
        switch (group) {
        case SettingsGroup::Profile:
            return QStringLiteral("A business profile change you made offline could not be saved.");
        case SettingsGroup::Theme:
            return QStringLiteral("A theme change you made offline could not be saved.");
        case SettingsGroup::Tax:
            return QStringLiteral("A tax change you made offline could not be saved.");
        }
        return {};
    }

    // Worth trying again later: nothing came back, the service failed on its side, or its
    // answer was cut off (a success that cannot be read may well have been applied).
    bool worthKeeping(const CloudFailure& failure)
    {
        // For example, 0 or 503 keeps the change for later, while 400, 404 or 409 counts as a
        // refusal and the change is taken back.
        return failure.status == 0 || failure.status >= 500 || (failure.status >= 200 && failure.status < 300);
    }

} // namespace

// These strings are the field names of the stored record, and forget checks for exactly these
// three names to decide whether the record can go.
QString groupField(SettingsGroup group)
{
    switch (group) {
    case SettingsGroup::Profile:
        return QStringLiteral("profile");
    case SettingsGroup::Theme:
        return QStringLiteral("theme");
    case SettingsGroup::Tax:
        return QStringLiteral("tax");
    }
    return {};
}

PendingSettings::PendingSettings(LocalDatabase* database, CloudApi* api, AuthStore* auth, Toasts* toasts, QObject* parent)
    : QObject(parent)
    , m_db(database)
    , m_api(api)
    , m_auth(auth)
    , m_toasts(toasts)
    , m_apply([](const QJsonObject& business, SettingsGroup, const QJsonObject& change) {
        QJsonObject out = business;
        for (auto it = change.begin(); it != change.end(); ++it)
            out.insert(it.key(), it.value());
        return out;
    })
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

void PendingSettings::save(SettingsGroup group, const QJsonObject& change, Saved done)
{
    const auto& session = m_auth->session();
    // With no signed-in business, done hears Queued although nothing is stored or sent.
    if (!session || session->businessId().isEmpty()) {
        done(SaveAnswer::Queued, QString());
        return;
    }
    const QString businessId = session->businessId();
    const QString userId = session->userId();
    // before is captured so that a refusal can restore exactly this business; the session is
    // updated before the request goes out.
    const QJsonObject before = session->business;
    Session applied = *session;
    applied.business = m_apply(before, group, change);
    m_auth->sessionRefreshed(applied);

    // The change keeps the time it was made; a queued one is sent later with the time of
    // sending beside it, so the service can date it on its own clock.
    QJsonObject timed = change;
    // On this first send changedAt and sentAt carry the same instant; a queued copy keeps this
    // changedAt and gets a fresh sentAt when flushFrom sends it.
    const QString now = isoNow();
    timed.insert(QStringLiteral("changedAt"), now);
    QJsonObject body = timed;
    body.insert(QStringLiteral("sentAt"), now);
    m_api->patch(pathOf(group), body, this,
        [this, group, change = timed, businessId, userId, before, done = std::move(done)](const CloudResult& result) {
            // A success also forgets an older stored change of the same group, so a later flush
            // cannot send that older value over this one.
            if (result.ok()) {
                forget(businessId, { group });
                done(SaveAnswer::Saved, QString());
                return;
            }
            if (worthKeeping(*result.failure)) {
                store(businessId, group, change);
                done(SaveAnswer::Queued, QString());
                return;
            }
            // Refused: take the change back, unless someone else is signed in by now.
            const auto& now = m_auth->session();
            // Comparing both the business and the user keeps a late refusal from overwriting the
            // business of a session that has since replaced this one.
            if (now && now->businessId() == businessId && now->userId() == userId) {
                Session undone = *now;
                undone.business = before;
                m_auth->sessionRefreshed(undone);
                // A newer change was kept meanwhile: show it rather than what was here before.
                if (result.failure->status == 409)
                    m_auth->businessRefreshRequested();
            }
            // done hears Refused even when the session changed and nothing was taken back.
            done(SaveAnswer::Refused, CloudApi::message(*result.failure, QStringLiteral("Could not save these settings")));
        });
}

QString PendingSettings::isoNow() const
{
    return m_clock().toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QJsonObject> PendingSettings::get(const QString& businessId) const
{
    if (!m_db)
        return std::nullopt;
    return m_db->reader().get(Table::PendingSettings, businessId);
}

void PendingSettings::store(const QString& businessId, SettingsGroup group, const QJsonObject& change)
{
    if (!m_db)
        return;
    try {
        // Read, change and write happen in one transaction, so groups already waiting in the
        // record stay, and a second change of the same group replaces the first.
        m_db->transaction([&](LocalDatabase::Tx& tx) {
            QJsonObject record = tx.get(Table::PendingSettings, businessId).value_or(QJsonObject {});
            record.insert("businessId", businessId);
            record.insert(groupField(group), change);
            record.insert("updatedAt", isoNow());
            tx.put(Table::PendingSettings, record);
        });
    } catch (const std::exception& error) {
        // The error is logged and not rethrown.
        qCWarning(lcSettings).noquote() << "Could not keep a settings change for later:" << error.what();
    }
}

void PendingSettings::forget(const QString& businessId, const QList<SettingsGroup>& groups)
{
    if (!m_db || groups.isEmpty())
        return;
    // Unlike store, forget lets database errors reach its caller; finish in flushFrom catches
    // them.
    m_db->transaction([&](LocalDatabase::Tx& tx) {
        auto record = tx.get(Table::PendingSettings, businessId);
        if (!record)
            return;
        for (SettingsGroup group : groups)
            record->remove(groupField(group));
        // Once no group field is left the record is removed, so get returns nothing and flush has
        // nothing to send.
        if (record->contains("profile") || record->contains("theme") || record->contains("tax"))
            tx.put(Table::PendingSettings, *record);
        else
            tx.remove(Table::PendingSettings, businessId);
    });
}

void PendingSettings::flush(std::function<void()> done)
{
    const auto& session = m_auth->session();
    // In each of these cases done is still called at once, so a caller waiting on it is never left
    // hanging.
    if (m_flushing || !session || session->businessId().isEmpty() || !get(session->businessId())) {
        if (done)
            done();
        return;
    }
    m_flushing = true;
    flushFrom(session->businessId(), 0, {}, std::move(done));
}

void PendingSettings::flushFrom(
    const QString& businessId, int groupIndex, QList<SettingsGroup> noted, std::function<void()> done)
{
    // finish ends the flush on every path: it forgets the groups that got a final answer (sent or
    // refused) and asks for the business to be read again if there were any.
    auto finish = [this, businessId, done](const QList<SettingsGroup>& noted) {
        m_flushing = false;
        try {
            forget(businessId, noted);
        } catch (const std::exception& error) {
            qCWarning(lcSettings).noquote() << "Could not forget sent settings:" << error.what();
        }
        if (!noted.isEmpty())
            m_auth->businessRefreshRequested();
        if (done)
            done();
    };
    // The record is read again at every step, so a group stored by save during the flush is seen.
    // For example, with only theme and tax stored, index 0 skips Profile, Theme goes, then Tax,
    // and index 3 ends the flush.
    const auto record = get(businessId);
    while (groupIndex < kOrder.size() && !(record && record->contains(groupField(kOrder.at(groupIndex)))))
        ++groupIndex;
    const auto& session = m_auth->session();
    // The flush also stops if a different business is signed in between two steps.
    if (groupIndex >= kOrder.size() || !session || session->businessId() != businessId) {
        finish(noted);
        return;
    }
    const SettingsGroup group = kOrder.at(groupIndex);
    QJsonObject body = record->value(groupField(group)).toObject();
    body.insert(QStringLiteral("sentAt"), isoNow());
    m_api->patch(pathOf(group), body, this,
        [this, businessId, groupIndex, group, noted, done, finish](const CloudResult& result) mutable {
            // No answer or a 5xx ends the flush here: the groups already noted are still
            // forgotten, while this group and the later ones stay stored.
            if (!result.ok() && worthKeeping(*result.failure)) {
                finish(noted);
                return;
            }
            noted.append(group);
            if (!result.ok() && m_toasts)
                m_toasts->error(CloudApi::message(*result.failure, refusedOffline(group)));
            // The next group is sent only from this callback, so at most one request of a flush is
            // ever open.
            flushFrom(businessId, groupIndex + 1, noted, done);
        });
}

} // namespace vq::sync
