/*
 * Builds the till model from the application's services and publishes it to QML. The constructor
 * adds an activity recorder only when a database exists, a branch reader only when a branch
 * context is given, and a callback that copies each SaleActivity field into the recorder's input;
 * the till is parented to this object, and the destructor withdraws the published instance.
 */
#include "SellingContext.h"

#include "ActiveBranch.h"
#include "ActivityRecorder.h"
#include "AppContext.h"
#include "SaleCompletion.h"
#include "TillModel.h"

namespace vq::till {

SellingContext::SellingContext(AppContext& app, catalogue::ActiveBranch* branch, QObject* parent)
    : QObject(parent)
{
    if (app.database())
        m_activity = std::make_unique<activity::ActivityRecorder>(*app.database());
    TillModel::Services services;
    services.database = app.database();
    services.auth = &app.auth();
    services.toasts = &app.toasts();
    services.router = &app.router();
    if (branch) {
        // The lambda reads the branch each time it is called, so the till sees the current branch
        // rather than the one at construction.
        services.branch = [branch] {
            BranchContext context;
            context.activeBranchId = branch->activeBranchId();
            context.severalBranches = branch->severalBranches();
            // Only a user who may choose branches sells from the branch's own figures.
            context.pinned = !branch->mayChoose();
            return context;
        };
    }
    if (m_activity) {
        services.recordActivity = [recorder = m_activity.get()](const SaleActivity& sale) {
            activity::ActivityInput input;
            input.businessId = sale.businessId;
            input.actorId = sale.actorId;
            input.action = sale.action;
            input.summary = sale.summary;
            input.branchId = sale.branchId;
            input.approvedById = sale.approvedById;
            input.createdAt = sale.createdAt;
            recorder->record(input);
        };
    }
    m_till = new TillModel(std::move(services), this);
    if (branch)
        connect(branch, &catalogue::ActiveBranch::changed, m_till, &TillModel::branchMayHaveChanged);
}

SellingContext::~SellingContext()
{
    // This body runs before QObject deletes the child till, so the published instance is cleared
    // first.
    TillModel::setInstance(nullptr);
}

void SellingContext::exposeToQml()
{
    TillModel::setInstance(m_till);
}

} // namespace vq::till
