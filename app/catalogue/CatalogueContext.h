#pragma once

// The catalogue's services for the running program, built once after the application's
// own (AppContext) and reached by the catalogue's screens. Tests build the services
// they need directly and hand them to the screen models.

#include "DeviceRecords.h"

#include <QObject>
#include <memory>

namespace vq {
class AppContext;
class AuthStore;
class CloudApi;
class LocalDatabase;
class Router;
class Toasts;
namespace activity {
    class ActivityRecorder;
}
} // namespace vq

namespace vq::catalogue {

class ActiveBranch;
class CatalogueQueries;
class PhotoCache;
class ProductRepository;
class RecentlySynced;
class StockAdjustments;

// What a catalogue screen works with. Pointers the screen may find empty: `api` (no
// cloud calls, as in tests), `database` and the services built on it (the device
// database could not be opened).
struct CatalogueEnv {
    LocalDatabase* database = nullptr;
    CatalogueQueries* queries = nullptr;
    ProductRepository* repository = nullptr;
    StockAdjustments* adjustments = nullptr;
    RecentlySynced* recent = nullptr;
    ActiveBranch* branch = nullptr;
    // The copies of the service's photos (cloud shops); absent without a database.
    PhotoCache* photoCache = nullptr;
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    Router* router = nullptr;
    Toasts* toasts = nullptr;
    std::function<bool()> online = [] { return true; };
    Clock clock = systemClock();
};

class CatalogueContext : public QObject {
    Q_OBJECT
public:
    explicit CatalogueContext(AppContext& app, QObject* parent = nullptr);
    ~CatalogueContext() override;

    // The program's catalogue, for screens built by QML; null before construction.
    static CatalogueContext* instance();

    const CatalogueEnv& env() const { return m_env; }
    RecentlySynced& recentlySynced() { return *m_recent; }
    ActiveBranch& activeBranch() { return *m_branch; }

    // Fills the signed-in shop with a small catalogue: one product of each unit, bulk
    // prices, a set and a few stock movements. For previews on a scratch database only.
    void seedDemoCatalogue();

private:
    AppContext& m_app;
    std::unique_ptr<activity::ActivityRecorder> m_activity;
    std::unique_ptr<CatalogueQueries> m_queries;
    std::unique_ptr<ProductRepository> m_repository;
    std::unique_ptr<StockAdjustments> m_adjustments;
    std::unique_ptr<RecentlySynced> m_recent;
    PhotoCache* m_photoCache = nullptr;
    ActiveBranch* m_branch;
    CatalogueEnv m_env;
};

} // namespace vq::catalogue
