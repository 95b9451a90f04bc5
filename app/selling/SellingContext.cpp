#include "SellingContext.h"

#include "ActivityRecorder.h"
#include "AppContext.h"
#include "SaleCompletion.h"
#include "TillModel.h"

namespace vq::till {

SellingContext::SellingContext(AppContext& app, QObject* parent)
    : QObject(parent)
{
    if (app.database())
        m_activity = std::make_unique<activity::ActivityRecorder>(*app.database());
    TillModel::Services services;
    services.database = app.database();
    services.auth = &app.auth();
    services.toasts = &app.toasts();
    services.router = &app.router();
    services.storage = &app.storage();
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
}

SellingContext::~SellingContext() { TillModel::setInstance(nullptr); }

void SellingContext::exposeToQml() { TillModel::setInstance(m_till); }

} // namespace vq::till
