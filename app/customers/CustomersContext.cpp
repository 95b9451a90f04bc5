/*
 * Gathers the customer book's services into one CustomersEnv, taken from the application's
 * services or handed in whole, and registers the most recently built instance as the one
 * instance() answers. The destructor clears that registration only while it still points at
 * itself.
 */
#include "CustomersContext.h"

#include "ActiveBranch.h"
#include "AppContext.h"
#include "Links.h"

namespace vq::customers {

namespace {
    CustomersContext* s_instance = nullptr;
}

CustomersContext::CustomersContext(AppContext& app, catalogue::ActiveBranch* branch, QObject* parent)
    : QObject(parent)
{
    m_env.database = app.database();
    m_env.auth = &app.auth();
    m_env.api = &app.api();
    m_env.toasts = &app.toasts();
    m_env.storage = &app.storage();
    Links* links = &app.links();
    m_env.openUrl = [links](const QString& url) { links->open(url); };
    // With no active branch, the default branchId, which answers nothing, stays.
    if (branch)
        m_env.branchId = [branch] { return branch->activeBranchId(); };
    s_instance = this;
}

CustomersContext::CustomersContext(CustomersEnv env, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
{
    s_instance = this;
}

CustomersContext::~CustomersContext()
{
    if (s_instance == this)
        s_instance = nullptr;
}

CustomersContext* CustomersContext::instance()
{
    return s_instance;
}

} // namespace vq::customers
