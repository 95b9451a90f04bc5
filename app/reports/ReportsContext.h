#pragma once

// The reports' services for the running program, built once after the catalogue's (whose
// branch context they read) and reached by the report screens. Tests build a ReportsEnv
// directly and hand it to the page models.

#include "ReportsApi.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

namespace vq {
class AppContext;
class AuthStore;
class Links;
class Router;
class Toasts;
namespace catalogue {
    class ActiveBranch;
}
} // namespace vq

namespace vq::reports {

struct ReportsEnv {
    LocalDatabase* database = nullptr;
    AuthStore* auth = nullptr;
    ReportsApi* api = nullptr; // absent: the device alone
    catalogue::ActiveBranch* branch = nullptr;
    Toasts* toasts = nullptr;
    Links* links = nullptr;
    Router* router = nullptr;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    // Puts text on the clipboard; false when it could not.
    std::function<bool(const QString&)> copy;
    // Where downloads are saved.
    QString downloadFolder;
};

class ReportsContext : public QObject {
    Q_OBJECT
public:
    ReportsContext(AppContext& app, catalogue::ActiveBranch* branch, QObject* parent = nullptr);
    ~ReportsContext() override;
    static ReportsContext* instance();
    const ReportsEnv& env() const { return m_env; }

private:
    std::unique_ptr<ReportsApi> m_api;
    ReportsEnv m_env;
};

} // namespace vq::reports
