#pragma once

// The staff screens' services for the running program, built once after the
// application's own (AppContext). Tests build a StaffEnv of their own and hand it to the
// screen models.

#include <QObject>

namespace vq {
class AppContext;
class AuthStore;
class CloudApi;
class DevicePins;
class DeviceSessions;
class KeyValueStore;
class LocalDatabase;
class Toasts;
} // namespace vq
namespace vq::catalogue {
class ActiveBranch;
}

namespace vq::staff {

// `api` may be empty (no cloud reads); `database` is empty when the device database
// could not be opened.
struct StaffEnv {
    LocalDatabase* database = nullptr;
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    Toasts* toasts = nullptr;
    KeyValueStore* storage = nullptr;
    // A removed person's PIN and saved sign-in are forgotten on this device.
    DevicePins* pins = nullptr;
    DeviceSessions* deviceSessions = nullptr;
    // The shop's branches, for the branch a person is held to; empty: no branch picker.
    catalogue::ActiveBranch* branches = nullptr;
};

class StaffContext : public QObject {
    Q_OBJECT
public:
    StaffContext(AppContext& app, catalogue::ActiveBranch* branches, QObject* parent = nullptr);
    explicit StaffContext(StaffEnv env, QObject* parent = nullptr);
    ~StaffContext() override;

    static StaffContext* instance();
    const StaffEnv& env() const { return m_env; }

signals:
    // A synchronisation cycle pushed changes: the service's activity log may have more.
    void changesPushed();

private:
    StaffEnv m_env;
};

} // namespace vq::staff
