#include "AppContext.h"

#include "AuthStore.h"
#include "CloudApi.h"
#include "DeviceSessions.h"
#include "Environment.h"
#include "KeyValueStore.h"
#include "Links.h"
#include "LocalDatabase.h"
#include "SecretStore.h"
#include "SignInService.h"
#include "Maintenance.h"
#include "Router.h"
#include "Shell.h"
#include "Toasts.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QStandardPaths>

namespace vq {

namespace {

// The device database stays open for the program's life. When it cannot be opened
// the program still starts: sign-in works, without the people of this device.
std::unique_ptr<LocalDatabase> openDatabase(std::unique_ptr<LocalDatabase> given)
{
    if (given)
        return given;
    OpenResult opened = LocalDatabase::open();
    if (!opened) {
        qWarning().noquote() << "The device database could not be opened:" << opened.error().detail;
        return nullptr;
    }
    return opened.take();
}

std::unique_ptr<SecretStore> openSecrets(std::unique_ptr<SecretStore> given)
{
    if (given)
        return given;
    // Test runs never touch the person's real credential store.
    if (QStandardPaths::isTestModeEnabled())
        return std::make_unique<FileSecretStore>(defaultSecretFallbackPath());
    return openSecretStore(QStringLiteral("com.tillharbour.desktop"), defaultSecretFallbackPath());
}

} // namespace

AppContext::AppContext(Options options, QObject* parent)
    : QObject(parent)
    , m_host(options.host)
    , m_background(options.startBackgroundWork)
    , m_storage(options.storage ? std::move(options.storage) : std::make_unique<KeyValueStore>())
    , m_database(openDatabase(std::move(options.database)))
    , m_secrets(openSecrets(std::move(options.secrets)))
    , m_network(new QNetworkAccessManager(this))
    , m_auth(new AuthStore(this))
    , m_api(new CloudApi(m_network, m_auth, options.apiUrl.isEmpty() ? Environment::current().apiUrl : options.apiUrl, this))
    , m_router(new Router(m_auth, Environment::current().desktop, this))
    , m_toasts(new Toasts(this))
    , m_shell(new Shell(m_auth, m_router, m_storage.get(), this))
    , m_links(new Links(m_host, m_toasts, this))
    , m_signIn(new SignInService(m_auth, m_api, m_storage.get(), m_secrets.get(), m_database.get(), this))
{
    m_shell->setBridgePresent(m_host != nullptr);
    m_signIn->setOnlineCheck([this] { return m_shell->online(); });
    m_shell->setHasPinCredential([this](const QString& userId) { return m_signIn->deviceSessions().hasCredential(userId); });
    connect(m_signIn, &SignInService::deviceSessionsChanged, m_shell, &Shell::pinCredentialsChanged);
    connect(m_api, &CloudApi::signedOutAfterFailedRenewal, this, [this] { m_router->navigate(QStringLiteral("/login")); });
    m_signIn->restoreKeptSession();

    auto fetch = [this](std::function<void(std::optional<QJsonValue>)> done) {
        m_api->get(QStringLiteral("/public/maintenance"), this, [done = std::move(done)](const CloudResult& result) {
            if (!result.ok() || !(result.value.isObject() || result.value.isArray())) {
                done(std::nullopt);
                return;
            }
            done(result.value);
        });
    };
    m_maintenance = new Maintenance(m_auth, m_router, fetch, this);
}

AppContext::~AppContext()
{
    SignInService::setInstance(nullptr);
    AuthStore::setInstance(nullptr);
    Router::setInstance(nullptr);
    Toasts::setInstance(nullptr);
    Maintenance::setInstance(nullptr);
    Shell::setInstance(nullptr);
    Links::setInstance(nullptr);
}

void AppContext::exposeToQml()
{
    AuthStore::setInstance(m_auth);
    Router::setInstance(m_router);
    Toasts::setInstance(m_toasts);
    Maintenance::setInstance(m_maintenance);
    Shell::setInstance(m_shell);
    Links::setInstance(m_links);
    SignInService::setInstance(m_signIn);
}

void AppContext::start()
{
    if (m_background) {
        m_maintenance->start();
        if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
            auto* info = QNetworkInformation::instance();
            auto update = [this, info] {
                const bool online = info->reachability() != QNetworkInformation::Reachability::Disconnected;
                const bool cameBack = online && !m_shell->online();
                m_shell->setOnline(online);
                if (cameBack)
                    m_maintenance->poll();
            };
            connect(info, &QNetworkInformation::reachabilityChanged, this, update);
            update();
        }
    }
    m_router->navigate(QString());
}

} // namespace vq
