#pragma once

// The database work of one sync cycle that can take longer than a frame of the till
// (reading and cutting the whole outbox, deleting what the service accepted, reading and
// marking pictures) runs beside the GUI thread, on one connection of the cycle's own:
// opened by the first job, closed when the cycle ends. Opening a connection per job
// cost a file open and a schema check for every batch of a long push.
//
// Jobs run one at a time in the order they were given; their answers come back on the
// GUI thread, and not at all once `context` is gone.

#include "LocalDatabase.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtConcurrent>

#include <memory>
#include <mutex>
#include <optional>

namespace vq::sync {

template <typename T>
struct WorkerAnswer {
    std::optional<T> value; // set when the job finished
    QString error; // what went wrong otherwise, for the log
};

class CycleWorker {
public:
    explicit CycleWorker(const QString& path)
        : m_state(std::make_shared<State>())
    {
        m_state->path = path;
    }
    ~CycleWorker()
    {
        // Closed on a worker thread too: closing can wait on the disk.
        (void)QtConcurrent::run([state = std::move(m_state)] {
            std::lock_guard lock(state->mutex);
            state->db.reset();
        });
    }
    CycleWorker(const CycleWorker&) = delete;
    CycleWorker& operator=(const CycleWorker&) = delete;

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
        watcher->setFuture(QtConcurrent::run([state = m_state, job = std::move(job)]() mutable {
            std::lock_guard lock(state->mutex);
            WorkerAnswer<T> answer;
            try {
                if (!state->db) {
                    // The program already opened (and checked) this file; a second
                    // connection need not read it all for damage again.
                    LocalDatabase::Options options;
                    options.checkIntegrity = false;
                    OpenResult opened = LocalDatabase::open(state->path, options);
                    if (!opened) {
                        answer.error = opened.error().detail;
                        return answer;
                    }
                    state->db = opened.take();
                }
                answer.value = job(*state->db);
            } catch (const std::exception& error) {
                answer.error = QString::fromUtf8(error.what());
            }
            return answer;
        }));
    }

private:
    struct State {
        std::mutex mutex;
        QString path;
        std::unique_ptr<LocalDatabase> db;
    };
    std::shared_ptr<State> m_state;
};

} // namespace vq::sync
