#pragma once

// A connection of its own to the program's database file, used on worker threads, for
// reads that can take longer than a frame of the till (a whole outbox, every product of
// a large shop, a million stock movements). The journal lets it read while the program's
// own connection goes on writing. Opened by the first job, closed when this goes.
//
// Jobs run one at a time in the order they were given, on the program's thread pool;
// their answers come back on the thread of `context`, and not at all once `context` is
// gone. QtCore alone: the many libraries that include this keep their compile flags.

#include "LocalDatabase.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <optional>

namespace vq {

template <typename T>
struct WorkerAnswer {
    std::optional<T> value; // set when the job finished
    QString error; // what went wrong otherwise, for the log
};

class WorkerConnection {
public:
    explicit WorkerConnection(const QString& path)
        : m_state(std::make_shared<State>())
    {
        m_state->path = path;
    }
    ~WorkerConnection()
    {
        // Closed on a worker thread too: closing can wait on the disk.
        QThreadPool::globalInstance()->start([state = std::move(m_state)] {
            std::lock_guard lock(state->mutex);
            state->db.reset();
        });
    }
    WorkerConnection(const WorkerConnection&) = delete;
    WorkerConnection& operator=(const WorkerConnection&) = delete;

    // `job(LocalDatabase&) -> T` runs on a worker thread; `then(WorkerAnswer<T>)` on the
    // thread of `context`.
    template <typename T, typename Job, typename Then>
    void run(QObject* context, Job job, Then then)
    {
        auto* watcher = new QFutureWatcher<WorkerAnswer<T>>(context);
        QObject::connect(watcher, &QFutureWatcher<WorkerAnswer<T>>::finished, context,
            [watcher, then = std::move(then)]() mutable {
                WorkerAnswer<T> answer = watcher->result();
                watcher->deleteLater();
                then(std::move(answer));
            });
        // The pool takes copyable work: the promise and the job travel behind pointers.
        auto promise = std::make_shared<QPromise<WorkerAnswer<T>>>();
        watcher->setFuture(promise->future());
        auto work = std::make_shared<Job>(std::move(job));
        QThreadPool::globalInstance()->start([state = m_state, promise, work] {
            promise->start();
            WorkerAnswer<T> answer;
            {
                std::lock_guard lock(state->mutex);
                try {
                    if (!state->db) {
                        // The program already opened (and checked) this file; a second
                        // connection need not read it all for damage again.
                        LocalDatabase::Options options;
                        options.checkIntegrity = false;
                        OpenResult opened = LocalDatabase::open(state->path, options);
                        if (opened)
                            state->db = opened.take();
                        else
                            answer.error = opened.error().detail;
                    }
                    if (state->db)
                        answer.value = (*work)(*state->db);
                } catch (const std::exception& error) {
                    answer.error = QString::fromUtf8(error.what());
                }
            }
            promise->addResult(std::move(answer));
            promise->finish();
        });
    }

private:
    struct State {
        std::mutex mutex;
        QString path;
        std::unique_ptr<LocalDatabase> db;
    };
    std::shared_ptr<State> m_state;
};

} // namespace vq
