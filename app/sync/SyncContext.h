#pragma once

// Synchronisation for the running program, built after the application's and the
// catalogue's services: the loop, its status on the shell's connectivity label, and
// the business settings that wait for the network.

#include <QObject>
#include <memory>

namespace vq {
class AppContext;
namespace catalogue {
    class RecentlySynced;
}
} // namespace vq

namespace vq::sync {

class PendingSettings;
class SyncLoop;
class SyncStatus;

class SyncContext : public QObject {
    Q_OBJECT
public:
    SyncContext(AppContext& app, catalogue::RecentlySynced* recent, QObject* parent = nullptr);
    ~SyncContext() override;

    SyncStatus& status() { return *m_status; }
    PendingSettings& pendingSettings() { return *m_settings; }
    // Null when the device database could not be opened: nothing can be queued then.
    SyncLoop* loop() { return m_loop.get(); }

private:
    void showStatus();

    AppContext& m_app;
    std::unique_ptr<SyncStatus> m_status;
    std::unique_ptr<PendingSettings> m_settings;
    std::unique_ptr<SyncLoop> m_loop;
};

} // namespace vq::sync
