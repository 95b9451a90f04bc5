#pragma once

// The business settings screens' services for the running program, built after the
// application's own (AppContext) and the sync's pending settings. Tests build a
// SettingsEnv of their own and hand it to the screen models.

#include <QObject>

#include <functional>
#include <memory>

namespace vq {
class AppContext;
class AuthStore;
class CloudApi;
class LocalDatabase;
class Links;
class Toasts;
class BrandTheme;
namespace sync {
    class PendingSettings;
}
} // namespace vq

namespace vq::settings {

struct SettingsEnv {
    LocalDatabase* database = nullptr; // empty when the device database could not be opened
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    Toasts* toasts = nullptr;
    sync::PendingSettings* pending = nullptr;
    Links* links = nullptr;
    BrandTheme* theme = nullptr;
    // Whether the computer has a network now (the shell's view); empty: assume it has.
    std::function<bool()> online;
};

class SettingsContext : public QObject {
    Q_OBJECT
public:
    // `pending` is the sync's; without one (previews that never reach the service) the
    // context keeps its own.
    SettingsContext(AppContext& app, sync::PendingSettings* pending, QObject* parent = nullptr);
    explicit SettingsContext(SettingsEnv env, QObject* parent = nullptr);
    ~SettingsContext() override;

    static SettingsContext* instance();
    const SettingsEnv& env() const { return m_env; }

private:
    SettingsEnv m_env;
    std::unique_ptr<sync::PendingSettings> m_ownPending;
};

} // namespace vq::settings
