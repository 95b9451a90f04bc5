#pragma once

#include <QLockFile>
#include <QString>

namespace vq {

// One copy of the program per operating-system account. Two copies on one till
// would share the database and the kept session: each would renew the session with
// a refresh token the other has just used, and both would push the same outbox.
//
// The lock is a file beside the shop's data, held for the life of the program. A
// copy that crashed leaves a lock whose process is gone, which the next start takes
// over.
class SingleInstance {
public:
    enum class Outcome {
        First, // this copy holds the lock
        AlreadyRunning, // another live copy holds it
        Failed, // the lock could not be written (the folder is not ours, say)
    };

    static const QString kAlreadyRunning; // what the second copy says before it quits

    explicit SingleInstance(const QString& lockPath);
    Outcome acquire();
    const QString& path() const { return m_path; }

    // <the folder of the shop's data>/vendorquill.lock
    static QString defaultLockPath();

private:
    QString m_path;
    QLockFile m_lock;
};

} // namespace vq
