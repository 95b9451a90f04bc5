#include "SingleInstance.h"

#include "LocalDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInstance, "vq.instance")

namespace vq {

const QString SingleInstance::kAlreadyRunning
    = QStringLiteral("Vendorquill is already open for this user on this computer. Use the window that is open.");

SingleInstance::SingleInstance(const QString& lockPath)
    : m_path(lockPath)
    , m_lock(lockPath)
{
    // Only a dead owner makes the lock stale: a till stays open all day, so an age
    // limit would hand the lock to a second copy after a while.
    m_lock.setStaleLockTime(0);
}

SingleInstance::Outcome SingleInstance::acquire()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            return Outcome::Failed;
        // The shop's data folder is for its owner alone.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (m_lock.tryLock(0))
        return Outcome::First;
    switch (m_lock.error()) {
    case QLockFile::LockFailedError:
        return Outcome::AlreadyRunning;
    case QLockFile::PermissionError:
    case QLockFile::UnknownError:
    case QLockFile::NoError:
        break;
    }
    qCWarning(lcInstance).noquote() << "cannot write the lock" << m_path;
    return Outcome::Failed;
}

QString SingleInstance::defaultLockPath()
{
    return QFileInfo(LocalDatabase::defaultPath()).absolutePath() + QStringLiteral("/vendorquill.lock");
}

} // namespace vq
