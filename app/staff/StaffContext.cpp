/*
 * Builds the staff environment from the application's services, or takes one as given. The context
 * built last is registered as a process-wide instance.
 */
#include "StaffContext.h"

#include "AppContext.h"
#include "SignInService.h"

namespace vq::staff {

namespace {
    StaffContext* s_instance = nullptr;
}

StaffContext::StaffContext(AppContext& app, catalogue::ActiveBranch* branches, QObject* parent)
    : QObject(parent)
{
    m_env.database = app.database();
    m_env.auth = &app.auth();
    m_env.api = &app.api();
    m_env.toasts = &app.toasts();
    m_env.storage = &app.storage();
    m_env.pins = &app.signIn().pins();
    m_env.deviceSessions = &app.signIn().deviceSessions();
    m_env.branches = branches;
    s_instance = this;
}

StaffContext::StaffContext(StaffEnv env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    s_instance = this;
}

StaffContext::~StaffContext()
{
    // Only the context still registered clears the instance, so destroying an older one leaves a
    // newer one in place.
    if (s_instance == this)
        s_instance = nullptr;
}

StaffContext* StaffContext::instance()
{
    return s_instance;
}

} // namespace vq::staff
