#pragma once

// The backup tab's services for the running program, built once in main().

#include "BackupPage.h"

#include <QObject>

namespace vq {
class AppContext;
}

namespace vq::backup {

class BackupContext : public QObject {
    Q_OBJECT
public:
    // `reload` starts the program afresh after a restore.
    BackupContext(AppContext& app, std::function<void()> reload, QObject* parent = nullptr);
    ~BackupContext() override;
    static BackupContext* instance();
    const BackupEnv& env() const { return m_env; }

private:
    BackupEnv m_env;
};

} // namespace vq::backup
