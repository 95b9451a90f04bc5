#include "SyncLoop.h"

#include "AuthStore.h"
#include "CloudApi.h"
#include "CycleWorker.h"
#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "Outbox.h"
#include "PictureUploads.h"
#include "PullWriter.h"
#include "PushBatches.h"
#include "RecentlySynced.h"
#include "Session.h"
#include "UserError.h"

#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QUrlQuery>

#include <limits>

Q_LOGGING_CATEGORY(lcSync, "vq.sync")

namespace vq::sync {

namespace {

    const QString kSyncFailed = QStringLiteral("Sync failed");

    // The cursor of the next page of a pull; the last page carries none.
    QString nextCursor(const QJsonObject& page)
    {
        const QJsonValue value = page.value("cursor");
        return value.isString() ? value.toString() : QString();
    }

} // namespace

// One run of push, pictures, then pull. Lives until it reports to the loop; every answer that
// arrives after the session changed is ignored except for what the service already
// did (accepted entries are still deleted, so they are not sent twice).
class SyncLoop::Cycle : public QObject {
public:
    Cycle(SyncLoop* loop, QString businessId, QString userId, bool pushOnly)
        : QObject(loop)
        , m_loop(loop)
        , m_env(loop->m_env)
        , m_generation(loop->m_generation)
        , m_businessId(std::move(businessId))
        , m_userId(std::move(userId))
        , m_pushOnly(pushOnly)
    {
    }

    void start()
    {
        m_env.status->cycleStarted();
        m_worker = std::make_unique<CycleWorker>(m_env.database->path());
        // Reading and encoding ten thousand entries takes longer than a frame of the till;
        // even counting them does, right after a long offline spell.
        m_worker->run<QList<PushBatch>>(
            this,
            [businessId = m_businessId](LocalDatabase& db) {
                return cutIntoBatches(Outbox::pending(db.reader(), businessId));
            },
            [this](WorkerAnswer<QList<PushBatch>> prepared) {
                if (!prepared.value) {
                    fail(prepared.error, kSyncFailed);
                    return;
                }
                m_batches = std::move(*prepared.value);
                sendBatch(0);
            });
    }

private:
    bool current() const
    {
        if (m_loop->m_generation != m_generation)
            return false;
        const auto& session = m_env.auth->session();
        return session && !session->isOffline() && session->businessId() == m_businessId
            && session->userId() == m_userId;
    }

    void sendBatch(qsizetype index)
    {
        if (index >= m_batches.size()) {
            m_batches.clear();
            if (m_pushOnly) {
                succeed(lastSyncedAt(m_env.database->reader(), m_businessId));
                return;
            }
            uploadPictures();
            return;
        }
        if (!current()) {
            abandon();
            return;
        }
        const PushBatch& batch = m_batches.at(index);
        const QJsonObject body { { "businessId", m_businessId }, { "records", batch.records } };
        m_env.api->post(QStringLiteral("/sync"), body, this, [this, index](const CloudResult& answer) {
            if (!answer.ok()) {
                if (!current()) {
                    abandon();
                    return;
                }
                fail(QStringLiteral("POST /sync answered %1 %2").arg(answer.failure->status).arg(answer.failure->statusText),
                    kSyncFailed);
                return;
            }
            const QStringList accepted = handleAnswer(m_batches.at(index), answer.value.toObject());
            // Sent and answered: its records are not needed any more, and letting them go
            // batch by batch keeps the end of a long push from freeing them all at once.
            m_batches[index] = PushBatch {};
            if (accepted.isEmpty()) {
                sendBatch(index + 1);
                return;
            }
            // The commit waits for the disk; on a busy till that can take longer than a
            // frame, so it happens beside the GUI thread. The next batch goes once the
            // accepted entries are gone, so a cycle never ends with them still queued.
            m_worker->run<bool>(
                this,
                [accepted](LocalDatabase& db) {
                    Outbox::remove(db, accepted);
                    return true;
                },
                [this, index](WorkerAnswer<bool> removed) {
                    if (!removed.value) {
                        fail(removed.error, kSyncFailed);
                        return;
                    }
                    sendBatch(index + 1);
                });
        });
    }

    // Counts the answer and marks the products it touched; answers the accepted entries.
    QStringList handleAnswer(const PushBatch& batch, const QJsonObject& answer)
    {
        QHash<QString, qsizetype> position;
        for (qsizetype i = 0; i < batch.outboxIds.size(); ++i)
            position.insert(batch.outboxIds.at(i), i);
        QStringList accepted;
        QList<QJsonObject> acceptedRecords;
        for (const QJsonValue& value : answer.value("results").toArray()) {
            const QJsonObject result = value.toObject();
            const auto at = position.constFind(result.value("outboxId").toString());
            // An answer for something this batch did not carry changes nothing here.
            if (at == position.constEnd())
                continue;
            if (result.value("success").toBool()) {
                if (accepted.contains(batch.outboxIds.at(*at)))
                    continue;
                accepted.append(batch.outboxIds.at(*at));
                acceptedRecords.append(batch.records.at(*at).toObject());
            } else {
                ++m_result.failures;
                if (m_result.refusedReason.isEmpty())
                    m_result.refusedReason = result.value("message").toString();
            }
        }
        m_result.pushed += int(accepted.size());
        if (m_env.recent && !acceptedRecords.isEmpty())
            m_env.recent->markPushed(m_businessId, acceptedRecords, m_env.clock());
        return accepted;
    }

    // Pictures never end the cycle: whatever happens to them, the pull follows.
    void uploadPictures()
    {
        if (!current()) {
            abandon();
            return;
        }
        m_pictures = new PictureUploads(*m_env.api, *m_worker, m_businessId, [this] { return current(); }, this);
        m_pictures->start([this](const PicturesSent&) {
            m_pictures->deleteLater();
            m_pictures = nullptr;
            pull(QString());
        });
    }

    void pull(const QString& cursor)
    {
        if (!current()) {
            abandon();
            return;
        }
        QUrlQuery query;
        const QString since = lastSyncedAt(m_env.database->reader(), m_businessId);
        if (!since.isEmpty())
            query.addQueryItem(QStringLiteral("since"), since);
        if (!cursor.isEmpty())
            query.addQueryItem(QStringLiteral("cursor"), cursor);
        m_env.api->get(QStringLiteral("/sync"), query, this, [this](const CloudResult& answer) {
            if (!current()) {
                abandon();
                return;
            }
            if (!answer.ok()) {
                fail(QStringLiteral("GET /sync answered %1 %2").arg(answer.failure->status).arg(answer.failure->statusText),
                    kSyncFailed);
                return;
            }
            const QJsonObject page = answer.value.toObject();
            const QString next = nextCursor(page);
            if (next.isEmpty() && !page.value("syncedAt").isString()) {
                fail(QStringLiteral("GET /sync answered without syncedAt"), kSyncFailed);
                return;
            }
            // A page of a first pull holds thousands of records, and even an empty last
            // page commits `lastSyncedAt` and waits for the disk: written beside the GUI
            // thread, in one transaction of the cycle's connection.
            m_worker->run<PageWritten>(
                this,
                [businessId = m_businessId, page, last = next.isEmpty()](LocalDatabase& db) {
                    return writePulledPage(db, businessId, page, last);
                },
                [this, next, syncedAt = page.value("syncedAt").toString()](WorkerAnswer<PageWritten> written) {
                    if (!written.value) {
                        fail(written.error, kSyncFailed);
                        return;
                    }
                    m_result.pulled += written.value->pulled;
                    if (!written.value->productIds.isEmpty())
                        catalogue::ProductChangeNotes::notify(m_businessId, written.value->productIds);
                    // The page is in even when the session changed meanwhile; the next
                    // page is asked for only while it lasts.
                    if (!current()) {
                        abandon();
                        return;
                    }
                    if (!next.isEmpty()) {
                        pull(next);
                        return;
                    }
                    succeed(syncedAt);
                });
        });
    }

    void succeed(const QString& syncedAt)
    {
        m_result.outcome = CycleResult::Outcome::Succeeded;
        m_result.lastSyncedAt = syncedAt;
        m_env.status->cycleSucceeded(
            syncedAt, m_result.pushed, m_result.pulled, m_result.failures, m_result.refusedReason);
        report();
    }

    void fail(const QString& detail, const QString& sentence)
    {
        qCWarning(lcSync).noquote() << "Sync cycle failed" << detail;
        m_result.outcome = CycleResult::Outcome::Failed;
        m_result.error = sentence;
        m_env.status->cycleFailed(sentence);
        report();
    }

    void abandon()
    {
        m_result.outcome = CycleResult::Outcome::Abandoned;
        m_env.status->cycleAbandoned();
        report();
    }

    void report()
    {
        const CycleResult result = m_result;
        deleteLater();
        m_loop->finished(this, result);
    }

    SyncLoop* m_loop;
    SyncEnv m_env;
    quint64 m_generation;
    QString m_businessId;
    QString m_userId;
    bool m_pushOnly;
    QList<PushBatch> m_batches;
    std::unique_ptr<CycleWorker> m_worker;
    PictureUploads* m_pictures = nullptr;
    CycleResult m_result;
};

SyncLoop::SyncLoop(SyncEnv env, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
{
    m_interval.setInterval(kCycleIntervalMs);
    connect(&m_interval, &QTimer::timeout, this, &SyncLoop::trigger);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kQueueDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &SyncLoop::queuedEntriesDue);
    m_outboxListener = Outbox::subscribe([this](const QString& businessId) {
        if (running() && businessId == m_businessId)
            m_debounce.start();
    });
    if (m_env.auth)
        connect(m_env.auth, &AuthStore::changed, this, &SyncLoop::sessionChanged);
    sessionChanged();
}

SyncLoop::~SyncLoop() { Outbox::unsubscribe(m_outboxListener); }

void SyncLoop::sessionChanged()
{
    const auto& session = m_env.auth->session();
    QString key;
    if (session) {
        const QJsonObject& business = session->business;
        key = QStringList { session->businessId(), session->mode(),
            business.value("cloudUploadPending").toBool() ? "up" : "",
            business.value("localDownloadPending").toBool() ? "down" : "",
            session->emailVerificationPending() ? "verify" : "", session->isOffline() ? "offline" : "",
            session->userId() }
                  .join('\x1f');
    }
    if (key == m_setUpKey)
        return;
    m_setUpKey = key;
    setUp();
}

void SyncLoop::stop()
{
    // A cycle under way sees the new generation at its next step and stops quietly.
    ++m_generation;
    m_cycle = nullptr;
    m_businessId.clear();
    m_interval.stop();
    m_debounce.stop();
    m_queuedDuringCycle = false;
    // Whoever waits for a cycle of the old loop hears that it will not come.
    CycleResult abandoned;
    abandoned.outcome = CycleResult::Outcome::Abandoned;
    answerWaiters(std::numeric_limits<quint64>::max(), abandoned);
}

void SyncLoop::setUp()
{
    stop();
    const auto& session = m_env.auth->session();
    if (!session || !m_env.database || session->isOffline())
        return;
    const QString businessId = session->businessId();
    if (businessId.isEmpty())
        return;
    const QJsonObject& business = session->business;
    const bool movingToDevice = business.value("localDownloadPending").toBool();
    // A shop on its way from the cloud to one computer keeps pushing what its devices
    // hold (and pulls nothing), so that the copy brought down has every sale.
    if (session->mode() != QLatin1String("cloud") && !movingToDevice) {
        // A local shop keeps no queue.
        if (session->mode() == QLatin1String("local")) {
            try {
                Outbox::clear(*m_env.database, businessId);
            } catch (const std::exception& error) {
                qCWarning(lcSync).noquote() << "Could not clear the outbox of a local shop:" << error.what();
            }
        }
        return;
    }
    if (business.value("cloudUploadPending").toBool())
        return;
    m_businessId = businessId;
    m_pushOnly = movingToDevice;
    m_interval.start();
    trigger();
}

void SyncLoop::wentOnline() { trigger(); }

bool SyncLoop::cycleInFlight() const { return !m_cycle.isNull(); }

void SyncLoop::trigger()
{
    if (!running() || m_cycle || !m_env.online())
        return;
    const auto& session = m_env.auth->session();
    if (!session)
        return;
    m_cycle = new Cycle(this, m_businessId, session->userId(), m_pushOnly);
    m_cycle->setProperty("number", ++m_cyclesStarted);
    m_cycle->start();
}

void SyncLoop::cycleNow(QObject* context, std::function<void(const CycleResult&)> done)
{
    const quint64 after = m_cyclesStarted;
    if (!m_cycle)
        trigger();
    if (!m_cycle && m_cyclesStarted == after) {
        CycleResult result;
        result.outcome = CycleResult::Outcome::Failed;
        result.error = kSyncFailed;
        QTimer::singleShot(0, context, [done = std::move(done), result] { done(result); });
        return;
    }
    if (m_cyclesStarted == after)
        m_queuedDuringCycle = true; // the one under way may have read the outbox already
    m_waiters.append(Waiter { context, std::move(done), after });
}

void SyncLoop::answerWaiters(quint64 cycleNumber, const CycleResult& result)
{
    QList<Waiter> due;
    for (qsizetype i = 0; i < m_waiters.size();) {
        if (cycleNumber > m_waiters.at(i).after) {
            due.append(m_waiters.takeAt(i));
            continue;
        }
        ++i;
    }
    for (const Waiter& waiter : due)
        if (waiter.context)
            waiter.done(result);
}

void SyncLoop::queuedEntriesDue()
{
    // A shift started at sign-in, while the first cycle still pulls, must not wait for the
    // next 30 s tick: the cycle under way may have read the outbox before the entry was
    // written, so another follows it.
    if (m_cycle) {
        m_queuedDuringCycle = true;
        return;
    }
    trigger();
}

void SyncLoop::finished(Cycle* cycle, const CycleResult& result)
{
    // A cycle of a loop set up again ends on its own; it no longer blocks the new one's.
    if (m_cycle == cycle)
        m_cycle = nullptr;
    emit cycleFinished(result);
    answerWaiters(cycle->property("number").toULongLong(), result);
    if (m_queuedDuringCycle && !m_cycle) {
        m_queuedDuringCycle = false;
        // After the finishing cycle has unwound.
        QTimer::singleShot(0, this, &SyncLoop::trigger);
    }
}

} // namespace vq::sync
