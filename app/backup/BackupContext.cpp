/*
 * Copies the services the backup tab needs from the program's AppContext into one BackupEnv. The
 * most recently built context is published through a static pointer, which the parameterless
 * BackupPage constructor reads. The destructor clears that pointer only when it still names this
 * object.
 */
#include "BackupContext.h"

#include "AppContext.h"
#include "LocalDatabase.h"

#include <QStandardPaths>

namespace vq::backup {

namespace {
    BackupContext* s_instance = nullptr;
}

BackupContext::BackupContext(AppContext& app, std::function<void()> reload, QObject* parent)
    : QObject(parent)
{
    m_env.databasePath = app.database() ? app.database()->path() : QString();
    m_env.auth = &app.auth();
    m_env.toasts = &app.toasts();
    m_env.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the home folder when the platform reports no Downloads location.
    if (m_env.downloadFolder.isEmpty())
        m_env.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    m_env.reload = std::move(reload);
    s_instance = this;
}

BackupContext::~BackupContext()
{
    if (s_instance == this)
        s_instance = nullptr;
}

BackupContext* BackupContext::instance()
{
    return s_instance;
}

} // namespace vq::backup
