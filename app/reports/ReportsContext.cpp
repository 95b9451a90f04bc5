/*
 * Builds the reports' ReportsEnv from the running program's services and keeps the most recently
 * built context reachable through instance(). The context owns the ReportsApi the env points to,
 * so an env copied from it can reach the service only while that context lives.
 */
#include "ReportsContext.h"

#include "AppContext.h"
#include "Links.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStandardPaths>

namespace vq::reports {

namespace {
    ReportsContext* s_instance = nullptr;
}

ReportsContext::ReportsContext(AppContext& app, catalogue::ActiveBranch* branch, QObject* parent)
    : QObject(parent)
    , m_api(std::make_unique<ReportsApi>(app.api()))
{
    m_env.database = app.database();
    m_env.auth = &app.auth();
    m_env.api = m_api.get();
    m_env.branch = branch;
    m_env.toasts = &app.toasts();
    m_env.links = &app.links();
    m_env.router = &app.router();
    // Reading the clipboard back after writing makes copy return false when the text did not
    // stick.
    m_env.copy = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        clipboard->setText(text);
        return clipboard->text() == text;
    };
    m_env.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the home folder when the platform reports no download location.
    if (m_env.downloadFolder.isEmpty())
        m_env.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    s_instance = this;
}

ReportsContext::~ReportsContext()
{
    // Clears the pointer only when no newer context has replaced this one.
    if (s_instance == this)
        s_instance = nullptr;
}

ReportsContext* ReportsContext::instance()
{
    return s_instance;
}

} // namespace vq::reports
