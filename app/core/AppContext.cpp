/*
 * Builds the application's services in one constructor, wires each to the ones it depends on, and
 * keeps them for the program's life. The device database is opened first; a failure goes to
 * DatabaseProblem, which then holds the router on its screen. A database not checked for damage at
 * opening is read on a low-priority thread, and its findings go to the same place. exposeToQml
 * publishes the objects as QML singletons and the destructor withdraws them. start begins
 * maintenance polling, follows network reachability and makes the first navigation.
 */
#include "AppContext.h"

#include "AuthStore.h"
#include "BrandTheme.h"
#include "CloudApi.h"
#include "DatabaseProblem.h"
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
#include <QThread>

namespace vq {

namespace {

// A store passed in wins. Otherwise test mode gets a file-backed store at the fallback path, and a
// normal run asks openSecretStore for the platform store, also giving it the fallback path.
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
    , m_databaseProblem(new DatabaseProblem(this))
    , m_database((openDatabase(options), std::move(options.database)))
    , m_secrets(openSecrets(std::move(options.secrets)))
    , m_network(new QNetworkAccessManager(this))
    , m_auth(new AuthStore(this))
    , m_api(new CloudApi(m_network, m_auth, options.apiUrl.isEmpty() ? Environment::current().apiUrl : options.apiUrl, this))
    , m_router(new Router(m_auth, Environment::current().desktop, this))
    , m_toasts(new Toasts(this))
    , m_shell(new Shell(m_auth, m_router, m_storage.get(), this))
    , m_theme(new BrandTheme(m_auth, this))
    , m_links(new Links(m_host, m_toasts, this))
    , m_signIn(new SignInService(m_auth, m_api, m_storage.get(), m_secrets.get(), m_database.get(), this))
{
    m_shell->setBridgePresent(m_host != nullptr);
    // The sign-in service asks the shell for reachability each time it needs it, rather than
    // keeping its own copy.
    m_signIn->setOnlineCheck([this] { return m_shell->online(); });
    m_shell->setHasPinCredential([this](const QString& userId) { return m_signIn->deviceSessions().hasCredential(userId); });
    connect(m_signIn, &SignInService::deviceSessionsChanged, m_shell, &Shell::pinCredentialsChanged);
    // When renewing the session fails and the API signs out, the person is sent to the sign-in
    // screen.
    connect(m_api, &CloudApi::signedOutAfterFailedRenewal, this, [this] { m_router->navigate(QStringLiteral("/login")); });
    m_signIn->restoreKeptSession();
    connect(m_databaseProblem, &DatabaseProblem::changed, this, &AppContext::holdOnDatabaseProblem);
    // Called once directly, because openDatabase may already have reported a problem before this
    // connection existed.
    holdOnDatabaseProblem();
    checkDatabaseInBackground();

    // The fetcher handed to Maintenance: a failed request, or an answer that is neither an object
    // nor an array, reaches the callback as no value.
    auto fetch = [this](std::function<void(std::optional<QJsonValue>)> done) {
        m_api->get(QStringLiteral("/public/maintenance"), this, [done = std::move(done)](const CloudResult& result) {
            if (!result.ok() || !(result.value.isObject() || result.value.isArray())) {
                done(std::nullopt);
                return;
            }
            done(result.value);
        });
    };
    // Built last, in the body, after m_api (which its fetcher calls), the auth store and the
    // router it is given.
    m_maintenance = new Maintenance(m_auth, m_router, fetch, this);
}

// The device database stays open for the program's life. One that cannot be opened
// stops the start at a full-window explanation (see start()).
void AppContext::openDatabase(Options& options)
{
    if (options.database)
        return;
    // The folder is tightened only for the default location, never for a path given in the
    // options.
    const QString path = options.databasePath.isEmpty() ? LocalDatabase::defaultPath() : options.databasePath;
    // Reading a large file for damage takes longer than the whole start may; it happens
    // beside the start instead, and a file about to be upgraded is still checked first.
    OpenResult opened = LocalDatabase::open(path,
        { .integrity = LocalDatabase::CheckIntegrity::Separately,
            .tightenFolder = options.databasePath.isEmpty() ? LocalDatabase::TightenFolder::Yes
                                                            : LocalDatabase::TightenFolder::No });
    if (!opened) {
        m_databaseProblem->report(opened.error(), path);
        return;
    }
    options.database = opened.take();
}

void AppContext::checkDatabaseInBackground()
{
    if (!m_database || m_database->checkedAtOpen())
        return;
    m_integrityCheck = std::make_shared<IntegrityCheck>(m_database->path());
    // The check and the result slot are shared pointers, so the thread, the finished handler and
    // the destructor can all reach them whichever ends first. The thread writes *found before
    // finishing, and the handler, run on this object's thread, reads it afterwards.
    auto found = std::make_shared<std::optional<OpenError>>();
    m_integrityThread = QThread::create([check = m_integrityCheck, found] { *found = check->run(); });
    connect(m_integrityThread, &QThread::finished, this, [this, found] {
        if (*found)
            m_databaseProblem->report(**found, m_database->path());
    });
    m_integrityThread->start(QThread::LowPriority);
}

void AppContext::holdOnDatabaseProblem()
{
    // Holds the router only once; a further report while it is already held changes nothing here.
    if (m_databaseProblem->active() && !m_router->held())
        m_router->holdAt(QStringLiteral("database-problem"), DatabaseProblem::kScreen);
}

bool AppContext::integrityCheckRunning() const
{
    return m_integrityThread && !m_integrityThread->isFinished();
}

AppContext::~AppContext()
{
    if (m_integrityThread) {
        // Cancels, then waits, so the check has ended before the thread object is deleted.
        m_integrityCheck->cancel();
        m_integrityThread->wait();
        delete m_integrityThread;
    }
    // Clears every published instance so that a later QML create() cannot hand out a destroyed
    // object.
    DatabaseProblem::setInstance(nullptr);
    SignInService::setInstance(nullptr);
    AuthStore::setInstance(nullptr);
    Router::setInstance(nullptr);
    Toasts::setInstance(nullptr);
    Maintenance::setInstance(nullptr);
    Shell::setInstance(nullptr);
    BrandTheme::setInstance(nullptr);
    Links::setInstance(nullptr);
}

void AppContext::exposeToQml()
{
    DatabaseProblem::setInstance(m_databaseProblem);
    AuthStore::setInstance(m_auth);
    Router::setInstance(m_router);
    Toasts::setInstance(m_toasts);
    Maintenance::setInstance(m_maintenance);
    Shell::setInstance(m_shell);
    BrandTheme::setInstance(m_theme);
    Links::setInstance(m_links);
    SignInService::setInstance(m_signIn);
}

void AppContext::start()
{
    if (m_background) {
        m_maintenance->start();
        // Reachability tracking starts only when a network-information backend loads.
        if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
            auto* info = QNetworkInformation::instance();
            auto update = [this, info] {
                const bool online = info->reachability() != QNetworkInformation::Reachability::Disconnected;
                // Read before setOnline changes it, so cameBack is true only on a change from
                // offline to online, which triggers an immediate maintenance poll.
                const bool cameBack = online && !m_shell->online();
                m_shell->setOnline(online);
                if (cameBack)
                    m_maintenance->poll();
            };
            connect(info, &QNetworkInformation::reachabilityChanged, this, update);
            // Run once now so the shell starts with the current reachability rather than waiting
            // for the first change.
            update();
        }
    }
    // An empty path leaves the choice of first screen to the router.
    m_router->navigate(QString());
}

} // namespace vq
