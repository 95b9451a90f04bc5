/*
 * Copies a shop's records between this device and the cloud when the session's business carries a
 * move flag. ShopMove listens to AuthStore::changed and builds a key from the business, flag
 * direction, user and offline state. When that key changes, it drops any running Run and then
 * starts a new one, waits, or shows a failure. A Run chains asynchronous steps, each callback
 * starting the next: database jobs on a CycleWorker and requests through CloudApi, with only the
 * picture downloads running side by side. Up goes plan, batches per kind, picture marks, complete;
 * down goes push, count, pages per kind with their pictures, logo, complete. Each Run reports to
 * runEnded, which ignores any Run that is no longer current.
 */
#include "ShopMove.h"

#include "AuthStore.h"
#include "CloudApi.h"
#include "CycleWorker.h"
#include "DateTime.h"
#include "LocalDatabase.h"
#include "MoveRecords.h"
#include "PhotoStore.h"
#include "Session.h"
#include "SyncLoop.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QUrlQuery>

#include <utility>

Q_LOGGING_CATEGORY(lcMove, "vq.moving")

namespace vq::moving {

namespace {

    // Pictures come down three at a time.
    constexpr int kPictureDownloads = 3;

    // A pending flag counts only when the mode matches it: a business in mode "local" that still
    // has cloudUploadPending set gives None.
    Direction flagOf(const Session& session)
    {
        const QJsonObject& business = session.business;
        if (session.mode() == QLatin1String("cloud") && business.value("cloudUploadPending").toBool())
            return Direction::Up;
        if (session.mode() == QLatin1String("local") && business.value("localDownloadPending").toBool())
            return Direction::Down;
        return Direction::None;
    }

    bool isOwner(const Session& session) { return session.userRole() == QLatin1String("owner"); }

} // namespace

// One run of a move, from the first step to the flag lowered or the first failure. Any
// failed request or write ends it; nothing already copied is undone.
class ShopMove::Run : public QObject {
public:
    // The Run is a QObject child of the ShopMove, so it is destroyed with it. The worker is built
    // from the database path, and each job it runs receives a LocalDatabase&.
    Run(ShopMove* move, Direction direction, QString businessId)
        : QObject(move)
        , m_move(move)
        , m_env(move->m_env)
        , m_direction(direction)
        , m_businessId(std::move(businessId))
        , m_worker(std::make_unique<sync::CycleWorker>(m_env.database->path()))
    {
    }

    void start() { m_direction == Direction::Up ? planUp() : pushFirst(); }

private:
    // Writes straight into the ShopMove's counters and emits its changed signal, so the dialog
    // follows the run without a signal of its own.
    void progress(qint64 done, qint64 total)
    {
        m_move->m_done = done;
        m_move->m_total = total;
        emit m_move->changed();
    }

    // Ends the run as failed through runEnded, which turns the state to Failed only while this Run
    // is still the current one.
    void fail(const QString& detail)
    {
        qCWarning(lcMove).noquote() << "The move of the shop stopped:" << detail;
        m_move->runEnded(this, false);
    }

    // Answers true after ending the run, so every caller just returns. A 409 also asks for a fresh
    // business before the run is failed.
    bool failed(const CloudResult& answer, const char* call)
    {
        if (answer.ok())
            return false;
        // The service no longer has the shop moving (another device finished it, or the
        // answer to the last step was lost): the refreshed business closes the dialog.
        if (answer.failure->status == 409)
            m_env.auth->businessRefreshRequested();
        fail(QStringLiteral("%1 answered %2 %3 %4")
                 .arg(QLatin1String(call))
                 .arg(answer.failure->status)
                 .arg(answer.failure->statusText, CloudApi::message(*answer.failure, QString())));
        return true;
    }

    // ---- Up ------------------------------------------------------------------------------

    void planUp()
    {
        // The plan is read once, on the worker, and its total becomes the progress denominator for
        // the whole move up.
        m_worker->run<UploadPlan>(
            this, [id = m_businessId](LocalDatabase& db) { return planUpload(db, id); },
            [this](sync::WorkerAnswer<UploadPlan> plan) {
                if (!plan.value)
                    return fail(plan.error);
                m_plan = std::move(*plan.value);
                progress(0, m_plan.total());
                sendBatch(0, QString(), 0);
            });
    }

    // A kind ends in one of two ways. Sales end when `from` passes the last planned sale. Any
    // other kind ends once a batch has gone and was shorter than uploadBatch. With a batch size of
    // 500 and 1200 products, the batches are 500, 500 and 200; the short third batch ends the kind
    // without another read. With exactly 1000 products, the third read returns nothing and
    // nextKind is called there.
    void sendBatch(qsizetype kindIndex, const QString& after, qsizetype from)
    {
        const QList<MoveKind>& kinds = uploadKinds();
        if (kindIndex >= kinds.size())
            return markPictures();
        const MoveKind kind = kinds.at(kindIndex);
        const bool sales = kind.table == Table::Sales;
        if (sales ? from >= m_plan.saleIds.size() : (!after.isEmpty() || from > 0) && m_lastBatchShort)
            return nextKind(kindIndex);
        m_worker->run<UploadBatch>(
            this,
            [id = m_businessId, kind, after, plan = sales ? m_plan : UploadPlan {}, from](LocalDatabase& db) {
                return readUploadBatch(db, id, kind, after, plan, from);
            },
            [this, kindIndex, kind, from, sales](sync::WorkerAnswer<UploadBatch> batch) {
                if (!batch.value)
                    return fail(batch.error);
                const qsizetype sent = batch.value->rows.size();
                // An empty read ends a non-sale kind at once; sales move on by their index in the
                // plan instead.
                if (sent == 0 && !sales)
                    return nextKind(kindIndex);
                // Set before the post, so the next call of sendBatch can stop without reading
                // again.
                m_lastBatchShort = sent < kind.uploadBatch;
                const QString lastId = batch.value->lastId;
                m_env.api->post(QStringLiteral("/cloud-move/") + QLatin1String(kind.path),
                    QJsonObject { { "rows", batch.value->rows } }, this,
                    [this, kindIndex, kind, from, sales, sent, lastId](const CloudResult& answer) {
                        if (failed(answer, kind.path))
                            return;
                        progress(m_move->m_done + sent, m_move->m_total);
                        // Sales advance by a full batch of plan indexes. Other kinds advance
                        // `from` by the rows sent and continue after lastId; the nonzero `from`
                        // marks that a batch went even when lastId is empty.
                        sendBatch(kindIndex, lastId, from + (sales ? kind.uploadBatch : sent));
                    });
            });
    }

    // Clears the finished kind's short-batch flag and starts the next kind at its beginning.
    void nextKind(qsizetype kindIndex)
    {
        m_lastBatchShort = false;
        sendBatch(kindIndex + 1, QString(), 0);
    }

    // Runs once every kind has gone. The number of pictures marked is not used; only a failed job
    // stops the move.
    void markPictures()
    {
        m_worker->run<int>(
            this, [id = m_businessId](LocalDatabase& db) { return markPicturesForUpload(db, id); },
            [this](sync::WorkerAnswer<int> marked) {
                if (!marked.value)
                    return fail(marked.error);
                complete(QStringLiteral("/cloud-move/complete"));
            });
    }

    // ---- Down ----------------------------------------------------------------------------

    void pushFirst()
    {
        // Without a sync loop there is nothing to push, so the count is read at once.
        if (!m_env.loop)
            return countDown();
        m_env.loop->cycleNow(this, [this](const sync::CycleResult& result) {
            // Refused records stay queued, and the download leaves the records they carry
            // as this device has them; a push that did not get through ends the move.
            if (result.outcome != sync::CycleResult::Outcome::Succeeded)
                return fail(QStringLiteral("the device's waiting changes could not be sent first"));
            countDown();
        });
    }

    void countDown()
    {
        // Sums every value of the counts object into one total. It only sizes the progress bar, so
        // page writes are not checked against it.
        m_env.api->get(QStringLiteral("/local-move"), this, [this](const CloudResult& answer) {
            if (failed(answer, "GET /local-move"))
                return;
            qint64 total = 0;
            const QJsonObject counts = answer.value.toObject();
            for (auto it = counts.begin(); it != counts.end(); ++it)
                total += it.value().toInteger();
            progress(0, total);
            page(0, QString());
        });
    }

    void page(qsizetype kindIndex, const QString& after)
    {
        const QList<MoveKind>& kinds = downloadKinds();
        if (kindIndex >= kinds.size())
            return logo();
        const MoveKind kind = kinds.at(kindIndex);
        QUrlQuery query;
        if (!after.isEmpty())
            query.addQueryItem(QStringLiteral("after"), after);
        m_env.api->get(QStringLiteral("/local-move/") + QLatin1String(kind.path), query, this,
            [this, kindIndex, kind](const CloudResult& answer) {
                if (failed(answer, kind.path))
                    return;
                const QJsonObject body = answer.value.toObject();
                const QJsonArray rows = body.value("rows").toArray();
                // An empty `next` means this kind has no more pages.
                const QString next = body.value("next").toString();
                m_worker->run<QStringList>(
                    this,
                    [id = m_businessId, kind, rows](LocalDatabase& db) { return writeDownloadedPage(db, id, kind, rows); },
                    [this, kindIndex, next, count = rows.size()](sync::WorkerAnswer<QStringList> written) {
                        if (!written.value)
                            return fail(written.error);
                        m_pictures += *written.value;
                        // The total grows when more rows come than were counted: with 100 counted
                        // and 120 received, the total becomes 120, so done never passes total.
                        progress(m_move->m_done + count, std::max(m_move->m_total, m_move->m_done + count));
                        if (!next.isEmpty())
                            return page(kindIndex, next);
                        // The pictures gathered over all pages of a kind are fetched before the
                        // next kind's first page is read.
                        if (!m_pictures.isEmpty())
                            return pictures([this, kindIndex] { page(kindIndex + 1, QString()); });
                        page(kindIndex + 1, QString());
                    });
            });
    }

    // Downloads the wanted product pictures, three at a time; a failed one is skipped.
    void pictures(std::function<void()> then)
    {
        // Starts three chains. Each chain takes one id and calls nextPicture again when that id is
        // done, so at most three downloads are in flight. Extra chains find the list empty and
        // return.
        m_afterPictures = std::move(then);
        for (int i = 0; i < kPictureDownloads; ++i)
            nextPicture();
    }

    void nextPicture()
    {
        if (m_pictures.isEmpty()) {
            // Only the last chain to finish sees an empty list with nothing in flight.
            // std::exchange clears the continuation before calling it, so it runs once.
            if (m_picturesInFlight == 0 && m_afterPictures)
                std::exchange(m_afterPictures, nullptr)();
            return;
        }
        const QString productId = m_pictures.takeFirst();
        ++m_picturesInFlight;
        m_env.api->getBytes(QStringLiteral("/local-move/products/%1/image").arg(productId), this,
            [this, productId](const CloudResult& answer) {
                const auto done = [this] {
                    --m_picturesInFlight;
                    nextPicture();
                };
                // A failed download and a picture the store refuses are both skipped; the move
                // goes on either way.
                if (!answer.ok())
                    return done();
                m_worker->run<bool>(
                    this,
                    [id = m_businessId, productId, bytes = answer.bytes](LocalDatabase& db) {
                        return storeDownloadedPicture(db, id, photos::productKey(productId), bytes, datetime::nowIso());
                    },
                    [done](sync::WorkerAnswer<bool>) { done(); });
            });
    }

    void logo()
    {
        const QString key = photos::logoKey(m_businessId);
        // A logo already on the device is kept, and this check runs on the calling thread rather
        // than on the worker. A failed download or store still completes the move.
        if (hasPicture(*m_env.database, key))
            return complete(QStringLiteral("/local-move/complete"));
        m_env.api->getBytes(QStringLiteral("/local-move/logo"), this, [this, key](const CloudResult& answer) {
            if (!answer.ok())
                return complete(QStringLiteral("/local-move/complete"));
            m_worker->run<bool>(
                this,
                [id = m_businessId, key, bytes = answer.bytes](LocalDatabase& db) {
                    return storeDownloadedPicture(db, id, key, bytes, datetime::nowIso());
                },
                [this](sync::WorkerAnswer<bool>) { complete(QStringLiteral("/local-move/complete")); });
        });
    }

    // ---- Both ----------------------------------------------------------------------------

    void complete(const QString& path)
    {
        // Shared by both directions. runEnded comes before the session update: if the refreshed
        // business changes the flag key, sessionChanged would drop this Run, and a later runEnded
        // would ignore it, losing the success.
        m_env.api->post(path, QJsonObject {}, this, [this](const CloudResult& answer) {
            if (failed(answer, "complete"))
                return;
            // The AuthStore is kept in a local before runEnded schedules this Run for deletion.
            AuthStore* auth = m_env.auth;
            m_move->runEnded(this, true);
            // The service answers the business without its flag: the session shows it at
            // once, and the usual refresh follows.
            const auto& session = auth->session();
            if (session && answer.value.isObject()
                && answer.value.toObject().value("id").toString() == session->businessId()) {
                Session refreshed = *session;
                refreshed.business = answer.value.toObject();
                auth->sessionRefreshed(refreshed);
            }
            auth->businessRefreshRequested();
        });
    }

    ShopMove* m_move;
    MoveEnv m_env;
    Direction m_direction;
    QString m_businessId;
    std::unique_ptr<sync::CycleWorker> m_worker;
    // Kept for the whole move up; sendBatch reads its sale ids and passes them to each sales job.
    UploadPlan m_plan;
    bool m_lastBatchShort = false;
    // Product ids whose pictures are still to be fetched. They are filled page by page and emptied
    // by nextPicture.
    QStringList m_pictures;
    int m_picturesInFlight = 0;
    // What runs after the current round of pictures; it is cleared when called.
    std::function<void()> m_afterPictures;
};

ShopMove::ShopMove(MoveEnv env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    if (m_env.auth)
        connect(m_env.auth, &AuthStore::changed, this, &ShopMove::sessionChanged);
    // Called once here so that a flag the session already shows starts or waits without waiting
    // for a change.
    sessionChanged();
}

ShopMove::~ShopMove() = default;

bool ShopMove::canAsk() const
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    // canAsk needs an AuthStore, a signed-in owner, an online session and a CloudApi.
    return session && isOwner(*session) && !session->isOffline() && m_env.api;
}

void ShopMove::ask(Direction direction, std::function<void(const QString&)> answered)
{
    if (!canAsk()) {
        answered(QStringLiteral("Moving the shop needs an internet connection."));
        return;
    }
    const QString businessId = m_env.auth->session()->businessId();
    const QString mode = direction == Direction::Up ? QStringLiteral("cloud") : QStringLiteral("local");
    m_env.api->post(QStringLiteral("/businesses/me/mode"), QJsonObject { { "mode", mode } }, this,
        [this, direction, businessId, answered = std::move(answered)](const CloudResult& answer) {
            if (!answer.ok()) {
                answered(CloudApi::message(*answer.failure, QStringLiteral("The shop could not be moved. Try again.")));
                return;
            }
            const auto& session = m_env.auth->session();
            // Recorded only for a move up, and only once the service has accepted the switch;
            // start lets this device run the move even when it holds no records.
            if (direction == Direction::Up)
                m_askedHere = businessId;
            if (session && session->businessId() == businessId && answer.value.isObject()) {
                Session refreshed = *session;
                refreshed.business = answer.value.toObject();
                m_env.auth->sessionRefreshed(refreshed);
            }
            answered(QString());
        });
}

void ShopMove::sessionChanged()
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    const Direction flag = session ? flagOf(*session) : Direction::None;
    // The key is business:direction:user:offline-mark. For example, "b1:up:u7:offline" becomes
    // "b1:up:u7:" when the session comes online. The key therefore changes and start runs again,
    // leaving the Failed state that an offline start sets.
    const QString key = flag == Direction::None
        ? QString()
        : QStringList { session->businessId(), flag == Direction::Up ? QStringLiteral("up") : QStringLiteral("down"),
              session->userId(), session->isOffline() ? QStringLiteral("offline") : QString() }
              .join(u':');
    // The same key leaves a running or failed move alone, however often AuthStore emits changed.
    if (key == m_flagKey)
        return;
    m_flagKey = key;
    // Another business, person or flag: a run of the earlier one stops where it is.
    if (m_run) {
        m_run->deleteLater();
        m_run = nullptr;
    }
    m_direction = flag;
    m_done = 0;
    m_total = 0;
    if (flag == Direction::None) {
        m_state = State::Idle;
        emit changed();
        return;
    }
    start();
}

void ShopMove::start()
{
    const auto& session = m_env.auth->session();
    // A move down runs on any owner's device that has a database and an API. A move up also needs
    // records of the business here or a request made on this device, otherwise it shows Waiting.
    const bool here = session && isOwner(*session) && m_env.database && m_env.api
        && (m_direction == Direction::Down || m_askedHere == session->businessId()
            || holdsRecords(*m_env.database, session->businessId()));
    if (!here) {
        m_state = State::Waiting;
        emit changed();
        return;
    }
    // The owner's device opened without a connection: the move waits for "Try again" or
    // for the session to come online.
    if (session->isOffline()) {
        m_state = State::Failed;
        emit changed();
        return;
    }
    m_state = State::Running;
    m_run = new Run(this, m_direction, session->businessId());
    emit changed();
    m_run->start();
}

void ShopMove::tryAgain()
{
    // Does nothing while the state is Running, Waiting or Idle. Otherwise it resets the counters
    // and runs the same checks as a first start.
    if (m_state != State::Failed)
        return;
    m_done = 0;
    m_total = 0;
    start();
}

void ShopMove::runEnded(Run* run, bool ok)
{
    // A Run dropped by sessionChanged can still report; only the current one changes the state.
    if (run != m_run)
        return;
    run->deleteLater();
    m_run = nullptr;
    if (ok) {
        // Kept before m_direction is cleared, so finished carries the direction that just ended.
        const Direction moved = m_direction;
        // The refreshed session has already taken the flag away; if it still shows it
        // (a refresh that has not come), nothing runs again until it changes.
        if (m_direction != Direction::None) {
            m_state = State::Idle;
            m_direction = Direction::None;
        }
        m_askedHere.clear();
        emit changed();
        emit finished(moved);
        return;
    }
    m_state = State::Failed;
    emit changed();
}

} // namespace vq::moving
