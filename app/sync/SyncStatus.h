#pragma once

// The `syncStatus` slice: what the last cycle did, for the shell's connectivity label.

#include <QObject>
#include <QString>

namespace vq::sync {

class SyncStatus : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Syncing, Error };

    using QObject::QObject;

    State state() const { return m_state; }
    const QString& lastSyncedAt() const { return m_lastSyncedAt; }
    const QString& error() const { return m_error; }
    // Changes the service did not accept in the last cycle; they are sent again.
    int refused() const { return m_refused; }
    // The service's reason for the first of them, when it gave one.
    const QString& refusedReason() const { return m_refusedReason; }

    // Events of source `Sync Status`.
    void cycleStarted();
    void cycleSucceeded(const QString& lastSyncedAt, int pushed, int pulled, int refused, const QString& reason);
    void cycleFailed(const QString& error);
    // A cycle cut short because the session it belonged to ended: nothing to report.
    void cycleAbandoned();

signals:
    void changed();

private:
    State m_state = State::Idle;
    QString m_lastSyncedAt;
    QString m_error;
    int m_refused = 0;
    QString m_refusedReason;
};

} // namespace vq::sync
