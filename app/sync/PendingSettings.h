#pragma once

// Business settings (profile, theme, tax) changed while the service could not be
// reached wait in `pendingSettings`, one record per business holding the last unsent
// change of each group. A change is applied to the session at once; it is queued only
// when the service gave no answer or failed on its side (5xx). A refusal (any other
// answer) is shown with the service's sentence and the change is taken back, so the
// screen never shows a setting the service will not keep and a refused group never
// blocks the others.
//
// Every change carries `changedAt` (when it was made) and `sentAt` (when it left), both
// by this device's clock: a change that waited offline may reach the service after a
// newer one from another device, and the service keeps the newer. The older one is
// refused (409) and, like any refusal of a queued change, shown in an error toast while
// the business is read again, so the screens show the value that was kept.

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vq {
class AuthStore;
class CloudApi;
class LocalDatabase;
class Toasts;
} // namespace vq

namespace vq::sync {

enum class SettingsGroup { Profile, Theme, Tax };

// "profile", "theme", "tax": the field of the stored record.
QString groupField(SettingsGroup group);

enum class SaveAnswer { Saved, Queued, Refused };

class PendingSettings : public QObject {
    Q_OBJECT
public:
    // Lays a change over the business as the session should show it at once.
    using Apply = std::function<QJsonObject(const QJsonObject& business, SettingsGroup group, const QJsonObject& change)>;

    PendingSettings(LocalDatabase* database, CloudApi* api, AuthStore* auth, Toasts* toasts, QObject* parent = nullptr);

    // The settings screens give their own rule for what a change does to the business;
    // without one, the change's fields replace the business's.
    void setApply(Apply apply) { m_apply = std::move(apply); }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Answers Saved, Queued, or Refused with the sentence to show.
    using Saved = std::function<void(SaveAnswer answer, const QString& message)>;
    void save(SettingsGroup group, const QJsonObject& change, Saved done);

    std::optional<QJsonObject> get(const QString& businessId) const;
    void forget(const QString& businessId, const QList<SettingsGroup>& groups);

    // Sends what waits for the signed-in business: profile, theme, tax, in that order.
    // No answer or a 5xx stops the flush and keeps what was not sent; a refused group
    // is dropped with an error toast and the next group still goes.
    void flush(std::function<void()> done = {});

private:
    QString isoNow() const;
    void store(const QString& businessId, SettingsGroup group, const QJsonObject& change);
    void flushFrom(const QString& businessId, int groupIndex, QList<SettingsGroup> noted, std::function<void()> done);

    LocalDatabase* m_db;
    CloudApi* m_api;
    AuthStore* m_auth;
    Toasts* m_toasts;
    Apply m_apply;
    std::function<QDateTime()> m_clock;
    bool m_flushing = false;
};

} // namespace vq::sync
