/*
 * Builds the shared services that every SaleUndo panel reads, taking them from the program's
 * AppContext, and empties them again on destruction. When a database exists, it owns an
 * ActivityRecorder and copies each sale activity into it field by field. Without a database,
 * activity recording stays unset.
 */
#include "ReturnsContext.h"

#include "ActivityRecorder.h"
#include "AppContext.h"
#include "SaleUndo.h"

namespace vq::returns {

ReturnsContext::ReturnsContext(AppContext& app, QObject* parent)
    : QObject(parent)
{
    SaleUndo::Services services;
    services.database = app.database();
    services.auth = &app.auth();
    services.toasts = &app.toasts();
    if (app.database()) {
        m_activity = std::make_unique<activity::ActivityRecorder>(*app.database());
        services.recordActivity = [recorder = m_activity.get()](const till::SaleActivity& done) {
            activity::ActivityInput input;
            input.businessId = done.businessId;
            input.actorId = done.actorId;
            input.action = done.action;
            input.summary = done.summary;
            input.branchId = done.branchId;
            input.approvedById = done.approvedById;
            input.createdAt = done.createdAt;
            recorder->record(input);
        };
    }
    SaleUndo::setServices(std::move(services));
}

ReturnsContext::~ReturnsContext()
{
    // This runs before m_activity is destroyed, so no panel is left with a recording callback that
    // points at a freed recorder.
    SaleUndo::setServices({});
}

} // namespace vq::returns
