#include "UpdateBanner.h"

#include "HostBridge.h"
#include "Toasts.h"

#include <QElapsedTimer>
#include <QPointer>

namespace vq {

namespace {
UpdateBanner* s_instance = nullptr;
}

UpdateBanner::UpdateBanner(HostBridge* host, Toasts* toasts, std::function<qint64()> now, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_toasts(toasts)
    , m_now(std::move(now))
{
    if (!m_now) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        m_now = [clock] { return clock->elapsed(); };
    }
    m_every.setInterval(int(kEveryMs));
    connect(&m_every, &QTimer::timeout, this, &UpdateBanner::check);
}

UpdateBanner* UpdateBanner::create(QQmlEngine*, QJSEngine*)
{
    // Without the program's banner (a test loading the shell) there is no host, so no update.
    if (!s_instance)
        return new UpdateBanner(nullptr, nullptr);
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void UpdateBanner::setInstance(UpdateBanner* banner)
{
    s_instance = banner;
}

void UpdateBanner::start()
{
    if (m_every.isActive())
        return;
    check();
    m_every.start();
}

void UpdateBanner::windowCameBack()
{
    if (m_lastCheck && m_now() - *m_lastCheck >= kOnFocusAfterMs)
        check();
}

void UpdateBanner::check()
{
    // A check during an installation could take the update out of sight while it installs.
    if (!m_host || m_installing || m_checking)
        return;
    m_checking = true;
    m_lastCheck = m_now();
    ++m_checks;
    QPointer<UpdateBanner> self(this);
    m_host->invoke(QStringLiteral("check_for_update"), {}, [self](const HostResult& result) {
        if (!self)
            return;
        self->m_checking = false;
        if (self->m_installing)
            return;
        // A failed check is silent: it only means there is nothing to offer now.
        const QJsonObject offer = result.ok ? result.value.toObject() : QJsonObject();
        const QString version = offer.value(u"version").toString();
        if (version.isEmpty())
            self->m_offer.reset();
        else
            self->m_offer = Offer { version, offer.value(u"currentVersion").toString() };
        // Each answer replaces what the banner shows, so an update found again after
        // "Later" shows again.
        self->m_hidden = false;
        emit self->changed();
    });
}

void UpdateBanner::later()
{
    m_hidden = true;
    emit changed();
}

void UpdateBanner::updateNow()
{
    if (m_installing || !m_host || !shown())
        return;
    m_installing = true;
    emit changed();
    QPointer<UpdateBanner> self(this);
    m_host->invoke(QStringLiteral("install_update"), {}, [self](const HostResult& result) {
        if (!self || result.ok)
            return; // the program closes for the installer
        self->m_installing = false;
        emit self->changed();
        if (self->m_toasts)
            self->m_toasts->error(QStringLiteral("Could not update: ") + result.error);
    });
}

QString UpdateBanner::headline() const
{
    return m_offer ? QStringLiteral("Vendorquill %1 is ready").arg(m_offer->version) : QString();
}

QString UpdateBanner::detail() const
{
    return m_offer ? QStringLiteral(" (this computer has %1). Updating closes the app for a minute and opens it again. "
                                    "Your shop's data stays on this computer. ")
                         .arg(m_offer->currentVersion)
                   : QString();
}

QString UpdateBanner::updateLabel() const
{
    return m_installing ? QStringLiteral("Updating\u2026") : QStringLiteral("Update now");
}

} // namespace vq
