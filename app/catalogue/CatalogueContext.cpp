/*
 * Builds the catalogue's services for the running program and collects them in one CatalogueEnv
 * that screens read. The activity recorder, queries, repository, stock adjustments and photo cache
 * are built only when the application has a database, so their env pointers stay null otherwise.
 * The active branch is always built and is reloaded each time the shell starts. The last context
 * constructed is the one instance() hands out until it is destroyed.
 */
#include "CatalogueContext.h"

#include "ActiveBranch.h"
#include "ActivityRecorder.h"
#include "AppContext.h"
#include "AuthStore.h"
#include "CatalogueQueries.h"
#include "CloudApi.h"
#include "LocalDatabase.h"
#include "PhotoCache.h"
#include "ProductRepository.h"
#include "RecentlySynced.h"
#include "Router.h"
#include "Shell.h"
#include "StockAdjustments.h"
#include "Toasts.h"

namespace vq::catalogue {

namespace {
    CatalogueContext* s_instance = nullptr;
}

CatalogueContext::CatalogueContext(AppContext& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_recent(std::make_unique<RecentlySynced>())
{
    LocalDatabase* db = app.database();
    if (db) {
        m_activity = std::make_unique<activity::ActivityRecorder>(*db);
        m_queries = std::make_unique<CatalogueQueries>(*db);
        ProductRepository::Options options;
        // The repository and the stock adjustments share this one activity recorder.
        options.activity = m_activity.get();
        m_repository = std::make_unique<ProductRepository>(*db, options);
        m_adjustments = std::make_unique<StockAdjustments>(*db, m_activity.get());
        m_photoCache = new PhotoCache(*db, app.api(), this);
    }
    m_branch = new ActiveBranch(&app.auth(), db, &app.storage(), this);
    m_branch->setApi(&app.api());
    // The shell loads the shop's branches each time it starts.
    connect(&app.shell(), &Shell::started, m_branch, &ActiveBranch::load);

    m_env.database = db;
    m_env.queries = m_queries.get();
    m_env.repository = m_repository.get();
    m_env.adjustments = m_adjustments.get();
    m_env.recent = m_recent.get();
    m_env.branch = m_branch;
    m_env.photoCache = m_photoCache;
    m_env.auth = &app.auth();
    m_env.api = &app.api();
    m_env.router = &app.router();
    m_env.toasts = &app.toasts();
    Shell* shell = &app.shell();
    m_env.online = [shell] { return shell->online(); };
    s_instance = this;
}

CatalogueContext::~CatalogueContext()
{
    // Clears the static pointer only if it still points here, so destroying an older context
    // leaves a newer one registered.
    if (s_instance == this)
        s_instance = nullptr;
}

CatalogueContext* CatalogueContext::instance()
{
    return s_instance;
}

} // namespace vq::catalogue
