/*
 * Assembles the stock services once from the program's app and catalogue contexts and publishes
 * them through a static instance. The AlertWatcher is built from the same pointers, and the
 * context's env() hands all of them to screens built by QML.
 */
#include "StockContext.h"

#include "AlertWatcher.h"
#include "AppContext.h"
#include "CatalogueContext.h"

namespace vq::stock {

namespace {
    StockContext* s_instance = nullptr;
}

StockContext::StockContext(
    AppContext& app, catalogue::CatalogueContext& catalogue, DesktopNotifier* notifier, QObject* parent)
    : QObject(parent)
{
    m_env.database = app.database();
    m_env.adjustments = catalogue.env().adjustments;
    m_env.branch = &catalogue.activeBranch();
    m_env.auth = &app.auth();
    m_env.storage = &app.storage();
    m_env.router = &app.router();
    m_env.toasts = &app.toasts();
    m_env.notifier = notifier;
    AlertWatcher::Services services;
    services.database = m_env.database;
    services.auth = m_env.auth;
    services.branch = m_env.branch;
    services.storage = m_env.storage;
    services.notifier = notifier;
    services.router = m_env.router;
    // Parented to the context, so Qt deletes the watcher together with it.
    m_env.alerts = new AlertWatcher(services, this);
    s_instance = this;
}

StockContext::~StockContext()
{
    // Only the registered context clears the pointer, so destroying an older context never blanks
    // a newer one.
    if (s_instance == this)
        s_instance = nullptr;
}

StockContext* StockContext::instance()
{
    return s_instance;
}

} // namespace vq::stock
