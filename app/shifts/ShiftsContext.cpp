/*
 * Builds the shift store and the approval desk from the application's services as Qt children of
 * this object, so both are destroyed with it. They become the process-wide instances only once
 * exposeToQml runs, and the destructor withdraws them again.
 */
#include "ShiftsContext.h"

#include "AppContext.h"
#include "ManagerApproval.h"
#include "ShiftStore.h"
#include "SignInService.h"

namespace vq::shifts {

ShiftsContext::ShiftsContext(
    AppContext& app, std::function<std::optional<QString>()> activeBranch, QObject* parent)
    : QObject(parent)
{
    ShiftStore::Services services;
    services.database = app.database();
    services.auth = &app.auth();
    services.toasts = &app.toasts();
    services.activeBranch = std::move(activeBranch);
    m_store = new ShiftStore(std::move(services), this);
    m_desk = new approval::ApprovalDesk(app.signIn().pins(), app.signIn().deviceSessions(), this);
}

ShiftsContext::~ShiftsContext()
{
    ShiftStore::setInstance(nullptr);
    // The desk instance is cleared only while it still points at this context's desk, so a desk
    // published since by another context is left in place; the store instance is cleared
    // unconditionally.
    if (approval::ApprovalDesk::instance() == m_desk)
        approval::ApprovalDesk::setInstance(nullptr);
}

void ShiftsContext::exposeToQml()
{
    ShiftStore::setInstance(m_store);
    approval::ApprovalDesk::setInstance(m_desk);
}

} // namespace vq::shifts
