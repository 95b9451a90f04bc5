/*
 * Moves the sync status between Idle, Syncing and Error as a cycle starts, succeeds, fails or is
 * abandoned, and emits changed() after every move so watchers read the getters again.
 */
#include "SyncStatus.h"

namespace vq::sync {

void SyncStatus::cycleStarted()
{
    m_state = State::Syncing;
    m_error.clear();
    emit changed();
}

void SyncStatus::cycleSucceeded(const QString& lastSyncedAt, int, int, int refused, const QString& reason)
{
    m_state = State::Idle;
    if (!lastSyncedAt.isEmpty())
        m_lastSyncedAt = lastSyncedAt;
    m_error.clear();
    m_refused = refused;
    m_refusedReason = refused > 0 ? reason : QString();
    emit changed();
}

void SyncStatus::cycleFailed(const QString& error)
{
    m_state = State::Error;
    m_error = error;
    emit changed();
}

void SyncStatus::cycleAbandoned()
{
    // The state goes back to Error only while an error is still held, because cycleStarted clears
    // it.
    m_state = m_error.isEmpty() ? State::Idle : State::Error;
    emit changed();
}

} // namespace vq::sync
