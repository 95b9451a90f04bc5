#include "SyncLoop.h"

#include "AuthStore.h"
#include "CloudApi.h"
#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "Outbox.h"
#include "PullWriter.h"
#include "PushBatches.h"
#include "RecentlySynced.h"
#include "Session.h"
#include "UserError.h"

#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QUrlQuery>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcSync, "vq.sync")

namespace vq::sync {

namespace {

    const QString kSyncFailed = QStringLiteral("Sync failed");

    struct Prepared {
        QList<PushBatch> batches;
        QString error; // for the log
    };

    // Runs on a worker thread with a connection of its own: reading and encoding ten
    // thousand entries takes longer than a frame of the till.
    Prepared prepareBatches(const QString& path, const QString& businessId)
    {
        Prepared prepared;
        try {
            OpenResult opened = LocalDatabase::open(path);
            if (!opened) {
                prepared.error = opened.error().detail;
                return prepared;
            }
            const auto db = opened.take();
            prepared.batches = cutIntoBatches(Outbox::pending(db->reader(), businessId));
        } catch (const std::exception& error) {
            prepared.error = QString::fromUtf8(error.what());
        }
        return prepared;
    }

    // Deletes what the service accepted, on a worker thread with its own connection;
    // answers what went wrong, for the log.
    QString removeAccepted(const QString& path, const QStringList& outboxIds)
    {
        try {
            OpenResult opened = LocalDatabase::open(path);
            if (!opened)
                return opened.error().detail;
            Outbox::remove(*opened.take(), outboxIds);
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

    // The cursor of the next page of a pull; the last page carries none.
    QString nextCursor(const QJsonObject& page)
    {
        const QJsonValue value = page.value("cursor");
        return value.isString() ? value.toString() : QString();
    }

} // namespace

// One run of push then pull. Lives until it reports to the loop; every answer that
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
        try {
            if (Outbox::pendingCount(m_env.database->reader(), m_businessId) == 0) {
                sendBatch(0);
                return;
            }
        } catch (const std::exception& error) {
            fail(QString::fromUtf8(error.what()), kSyncFailed);
            return;
        }
        auto* watcher = new QFutureWatcher<Prepared>(this);
        connect(watcher, &QFutureWatcher<Prepared>::finished, this, [this, watcher] {
            Prepared prepared = watcher->result();
            watcher->deleteLater();
            if (!prepared.error.isEmpty()) {
                fail(prepared.error, kSyncFailed);
                return;
            }
            m_batches = std::move(prepared.batches);
            sendBatch(0);
        });
        watcher->setFuture(QtConcurrent::run(prepareBatches, m_env.database->path(), m_businessId));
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
            pull(QString());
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
            if (accepted.isEmpty()) {
                sendBatch(index + 1);
                return;
            }
            // The commit waits for the disk; on a busy till that can take longer than a
            // frame, so it happens beside the GUI thread. The next batch goes once the
            // accepted entries are gone, so a cycle never ends with them still queued.
            auto* watcher = new QFutureWatcher<QString>(this);
            connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, index] {
                const QString error = watcher->result();
                watcher->deleteLater();
                if (!error.isEmpty()) {
                    fail(error, kSyncFailed);
                    return;
                }
                sendBatch(index + 1);
            });
            watcher->setFuture(QtConcurrent::run(removeAccepted, m_env.database->path(), accepted));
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
            try {
                const PageWritten written = writePulledPage(*m_env.database, m_businessId, page, next.isEmpty());
                m_result.pulled += written.pulled;
                if (!written.productIds.isEmpty())
                    catalogue::ProductChangeNotes::notify(m_businessId, written.productIds);
            } catch (const std::exception& error) {
                fail(QString::fromUtf8(error.what()), kSyncFailed);
                return;
            }
            if (!next.isEmpty()) {
                pull(next);
                return;
            }
            succeed(page.value("syncedAt").toString());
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
    connect(&m_debounce, &QTimer::timeout, this, &SyncLoop::trigger);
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
    if (session->mode() != QLatin1String("cloud")) {
        // A local shop keeps no queue. A shop on its way from the cloud to this device
        // may still hold changes the service has not got: those are never thrown away.
        if (session->mode() == QLatin1String("local") && !movingToDevice) {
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
    m_cycle->start();
}

void SyncLoop::finished(Cycle* cycle, const CycleResult& result)
{
    // A cycle of a loop set up again ends on its own; it no longer blocks the new one's.
    if (m_cycle == cycle)
        m_cycle = nullptr;
    emit cycleFinished(result);
}

} // namespace vq::sync
