/*
 * Tests the single-instance lock. The first SingleInstance on a lock path gets First, and later
 * ones get AlreadyRunning until that holder is destroyed. A lock file left naming a dead process
 * is taken over, and a folder that cannot be written gives Failed rather than passing for another
 * copy. leaveLockOfDeadProcess makes the stale lock by letting a real QLockFile write its own
 * format, then putting the id of an exited process on its first line.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace vq;

namespace {

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing; kill only reports whether the process could be signalled, so this
    // is true while the process exists and is ours.
    return ::kill(pid_t(pid), 0) == 0;
}

// The lock a copy of the program that crashed leaves behind: the file as a live lock
// writes it, naming a process that no longer runs.
void leaveLockOfDeadProcess(const QString& path)
{
    // The inner scope destroys the QLockFile, which unlocks and removes its file, before the
    // rewritten contents are written back under the same path.
    QByteArray contents;
    {
        QLockFile live(path);
        ASSERT_TRUE(live.tryLock(0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
    }
    qint64 pid = 0;
    // A short-lived process gives a pid that surely ran and ended; the loop waits up to 500 × 10
    // ms = 5 s for it to exit.
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("true"), {}, {}, &pid));
    for (int i = 0; i < 500 && processAlive(pid); ++i)
        QThread::msleep(10);
    ASSERT_FALSE(processAlive(pid));
    // Everything before the first newline, the pid line, is replaced by the dead pid; the lock's
    // remaining lines are kept as written.
    contents = QByteArray::number(pid) + contents.mid(contents.indexOf('\n'));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(SingleInstance, OneCopyPerAccountAndTheLockIsFreedWhenItCloses)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data/vendorquill.lock"));
    auto first = std::make_unique<SingleInstance>(path);
    // acquire creates the missing "data" folder, so its permissions come from the lock code.
    ASSERT_EQ(first->acquire(), SingleInstance::Outcome::First);
    // The mask keeps only the group and other read bits, and both must be clear.
    EXPECT_EQ(QFileInfo(dir.filePath("data")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "a data folder it creates is its owner's alone";

    SingleInstance second(path);
    EXPECT_EQ(second.acquire(), SingleInstance::Outcome::AlreadyRunning);
    EXPECT_EQ(SingleInstance(path).acquire(), SingleInstance::Outcome::AlreadyRunning) << "and so does a third";

    // Destroying the holder frees the lock, so the same object that was refused succeeds when it
    // asks again.
    first.reset();
    EXPECT_EQ(second.acquire(), SingleInstance::Outcome::First);
}

TEST(SingleInstance, ALockLeftByACrashedCopyIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vendorquill.lock"));
    leaveLockOfDeadProcess(path);
    ASSERT_TRUE(QFile::exists(path));
    SingleInstance next(path);
    EXPECT_EQ(next.acquire(), SingleInstance::Outcome::First);
}

TEST(SingleInstance, AFolderThatCannotBeWrittenDoesNotPassForAnotherCopy)
{
    // The superuser bypasses permission checks, so the read-only folder below could still be
    // written.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes anywhere";
    QTemporaryDir dir;
    // Read and search only: the lock file cannot be created inside.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    SingleInstance locked(dir.filePath(QStringLiteral("vendorquill.lock")));
    EXPECT_EQ(locked.acquire(), SingleInstance::Outcome::Failed);
    // Write permission is given back so QTemporaryDir can remove the folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
