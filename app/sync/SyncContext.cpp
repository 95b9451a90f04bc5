/*
 * Builds the sync status and the pending settings, and builds the loop only when the device
 * database opened. It then mirrors every status change onto the shell's connectivity label.
 */
#include "SyncContext.h"

#include "AppContext.h"
#include "DateTime.h"
#include "PendingSettings.h"
#include "Shell.h"
#include "SyncLoop.h"
#include "SyncStatus.h"

namespace vq::sync {

SyncContext::SyncContext(AppContext& app, catalogue::RecentlySynced* recent, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_status(std::make_unique<SyncStatus>())
    , m_settings(std::make_unique<PendingSettings>(app.database(), &app.api(), &app.auth(), &app.toasts()))
{
    connect(m_status.get(), &SyncStatus::changed, this, &SyncContext::showStatus);
    Shell* shell = &app.shell();
    // Business settings changed while offline go first when the shell opens and
    // whenever the network comes back.
    connect(shell, &Shell::started, this, [this] { m_settings->flush(); });
    connect(shell, &Shell::cameOnline, this, [this] { m_settings->flush(); });
    // Without a database, loop() stays null, but the status and settings connections above still
    // work.
    if (!app.database())
        return;
    SyncEnv env;
    env.database = app.database();
    env.api = &app.api();
    env.auth = &app.auth();
    env.status = m_status.get();
    env.recent = recent;
    // Reads the shell at each call, so every trigger sees the current connectivity.
    env.online = [shell] { return shell->online(); };
    m_loop = std::make_unique<SyncLoop>(env);
    // Connected after the settings flush, so Qt calls that flush first when the network returns.
    connect(shell, &Shell::cameOnline, m_loop.get(), &SyncLoop::wentOnline);
}

SyncContext::~SyncContext() = default;

void SyncContext::showStatus()
{
    QString shown;
    // An empty or unparsable lastSyncedAt leaves the shown time empty.
    if (const auto when = datetime::parseIso(m_status->lastSyncedAt()))
        shown = datetime::formatTime(*when);
    m_app.shell().setSyncState(m_status->state() == SyncStatus::State::Syncing,
        m_status->state() == SyncStatus::State::Error, shown);
    m_app.shell().setSyncRefusals(m_status->refused(), m_status->refusedReason());
}

} // namespace vq::sync
