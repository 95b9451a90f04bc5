#pragma once

// The synchronisation loop of a cloud shop: pushes the outbox to POST /sync in batches,
// then pulls the shop's changes from GET /sync, page by page.
//
// When: at once when set up, every 30 s, when the network comes back, and 1 s after the
// last of a burst of queued entries; only while the device is online, and never two
// cycles at once. A trigger during a cycle is dropped (the 30 s tick catches up), except
// for queued entries: they start another cycle as soon as the running one ends, so a
// shift, return, void or payment written during a cycle still leaves within seconds.
//
// A cycle belongs to the session that started it: when another person or business
// signs in, or the loop is set up again, it stops quietly before its next call and
// sends nothing with the new session's token. Each push names its business, so the
// service can refuse records sent for another.
//
// One cycle: push the outbox, upload the pictures taken on this device, pull. The
// database work of a cycle (reading and cutting the outbox, deleting accepted entries,
// pictures, writing pulled pages) runs on a worker thread with one connection of the
// cycle's own, so a long queue or a large pull never holds up the till; the GUI thread
// only sends, counts answers and reports.

#include "SyncStatus.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace vq {
class AuthStore;
class CloudApi;
class LocalDatabase;
namespace catalogue {
    class RecentlySynced;
}
} // namespace vq

namespace vq::sync {

inline constexpr int kCycleIntervalMs = 30000;
inline constexpr int kQueueDebounceMs = 1000;

struct SyncEnv {
    LocalDatabase* database = nullptr;
    CloudApi* api = nullptr;
    AuthStore* auth = nullptr;
    SyncStatus* status = nullptr;
    catalogue::RecentlySynced* recent = nullptr; // may be absent
    std::function<bool()> online = [] { return true; };
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
};

struct CycleResult {
    enum class Outcome { Succeeded, Failed, Abandoned };
    Outcome outcome = Outcome::Succeeded;
    int pushed = 0;
    int failures = 0; // records the service answered `success` false
    int pulled = 0;
    QString lastSyncedAt;
    QString error; // for Failed: the sentence of the status
    QString refusedReason; // the service's message for the first refused record
};

class SyncLoop : public QObject {
    Q_OBJECT
public:
    explicit SyncLoop(SyncEnv env, QObject* parent = nullptr);
    ~SyncLoop() override;

    // Sets the loop up again when the session changed in what decides it (business,
    // mode, the moving flags, offline); any other change is ignored.
    void sessionChanged();
    // The network came back.
    void wentOnline();
    // A trigger: starts a cycle when the loop runs, the device is online and no cycle runs.
    void trigger();

    bool running() const { return !m_businessId.isEmpty(); }
    bool cycleInFlight() const;

    // Runs a cycle now, or right after the one under way, and answers how it ended; an
    // answer of Failed at once when no loop runs or the device is offline. A shop moving
    // down to one computer asks for this before it copies anything: what the device
    // still holds must be on the service first. Not answered once `context` is gone.
    void cycleNow(QObject* context, std::function<void(const CycleResult&)> done);

signals:
    void cycleFinished(const vq::sync::CycleResult& result);

private:
    class Cycle;
    void setUp();
    void stop();
    void finished(Cycle* cycle, const CycleResult& result);
    void queuedEntriesDue();

    SyncEnv m_env;
    QString m_setUpKey;
    QString m_businessId; // empty: no loop
    bool m_pushOnly = false;
    quint64 m_generation = 0;
    QTimer m_interval;
    QTimer m_debounce;
    bool m_queuedDuringCycle = false;
    int m_outboxListener = 0;
    QPointer<Cycle> m_cycle;
    quint64 m_cyclesStarted = 0;
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const CycleResult&)> done;
        quint64 after; // answered by the first cycle started later than this count
    };
    QList<Waiter> m_waiters;
    void answerWaiters(quint64 cycleNumber, const CycleResult& result);
};

} // namespace vq::sync
