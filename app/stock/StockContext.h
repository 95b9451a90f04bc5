#pragma once

// Stock counts and stock alerts for the running program, built after the catalogue's
// services (whose stock adjustments and active branch they use) and reached by their
// screens. Tests build a StockEnv of their own and hand it to the screen models.

#include <QObject>
#include <memory>

namespace vq {
class AppContext;
class AuthStore;
class KeyValueStore;
class LocalDatabase;
class Router;
class Toasts;
} // namespace vq

namespace vq::catalogue {
class ActiveBranch;
class CatalogueContext;
class StockAdjustments;
} // namespace vq::catalogue

namespace vq::stock {

class AlertWatcher;
class DesktopNotifier;

// What a stock screen works with; any pointer may be empty (no database could be opened,
// or a test that does not need it).
struct StockEnv {
    LocalDatabase* database = nullptr;
    catalogue::StockAdjustments* adjustments = nullptr;
    catalogue::ActiveBranch* branch = nullptr;
    AuthStore* auth = nullptr;
    KeyValueStore* storage = nullptr;
    Router* router = nullptr;
    Toasts* toasts = nullptr;
    AlertWatcher* alerts = nullptr;
    DesktopNotifier* notifier = nullptr;
};

class StockContext : public QObject {
    Q_OBJECT
public:
    // `notifier`: the system's notifications, when this computer has them (may be null).
    StockContext(AppContext& app, catalogue::CatalogueContext& catalogue, DesktopNotifier* notifier,
        QObject* parent = nullptr);
    ~StockContext() override;

    // The program's stock services, for screens built by QML; null before construction.
    static StockContext* instance();
    const StockEnv& env() const { return m_env; }

private:
    StockEnv m_env;
};

} // namespace vq::stock
