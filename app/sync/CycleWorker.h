#pragma once

// The database work of one sync cycle that can take longer than a frame of the till
// (reading and cutting the whole outbox, deleting what the service accepted, reading and
// marking pictures) runs beside the GUI thread, on one connection of the cycle's own,
// closed when the cycle ends. Opening a connection per job cost a file open and a schema
// check for every batch of a long push.

#include "WorkerConnection.h"

namespace vq::sync {

template <typename T> using WorkerAnswer = vq::WorkerAnswer<T>;

class CycleWorker : public WorkerConnection {
public:
    using WorkerConnection::WorkerConnection;
};

} // namespace vq::sync
