/*
 * Builds the settings screens' SettingsEnv, either from the running application's services or from
 * one handed in whole. Either way it makes the pending settings apply changes through applyChange,
 * and it registers itself as the process-wide instance that programEnv reads.
 */
#include "SettingsContext.h"

#include "AppContext.h"
#include "PendingSettings.h"
#include "SettingsChanges.h"
#include "Shell.h"

namespace vq::settings {

namespace {
    // The most recently built context; screens built without an env read it through instance().
    SettingsContext* s_instance = nullptr;
}

SettingsContext::SettingsContext(AppContext& app, sync::PendingSettings* pending, QObject* parent)
    : QObject(parent)
{
    // Without a sync pending store the context makes its own, owned by m_ownPending so it lives
    // exactly as long as the context.
    if (!pending) {
        m_ownPending = std::make_unique<sync::PendingSettings>(app.database(), &app.api(), &app.auth(), &app.toasts());
        pending = m_ownPending.get();
    }
    // Every settings change, sent now or queued, shows in the session the same way.
    pending->setApply(&applyChange);
    m_env.database = app.database();
    m_env.auth = &app.auth();
    m_env.api = &app.api();
    m_env.toasts = &app.toasts();
    m_env.pending = pending;
    m_env.links = &app.links();
    m_env.theme = &app.theme();
    Shell* shell = &app.shell();
    // The shell pointer is captured, so each call asks the shell afresh rather than remembering
    // one answer.
    m_env.online = [shell] { return shell->online(); };
    s_instance = this;
}

SettingsContext::SettingsContext(SettingsEnv env, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
{
    // An env without pending settings is allowed; only the hook is then skipped.
    if (m_env.pending)
        m_env.pending->setApply(&applyChange);
    s_instance = this;
}

SettingsContext::~SettingsContext()
{
    // Clears the instance only if no newer context has replaced it.
    if (s_instance == this)
        s_instance = nullptr;
}

SettingsContext* SettingsContext::instance()
{
    return s_instance;
}

} // namespace vq::settings
