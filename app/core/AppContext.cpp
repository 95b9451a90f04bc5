#include "AppContext.h"

#include "AuthStore.h"
#include "Environment.h"
#include "KeyValueStore.h"
#include "Links.h"
#include "Maintenance.h"
#include "Router.h"
#include "Shell.h"
#include "Toasts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vq {

namespace {

const QString kSessionKey = QStringLiteral("tillharbour.session");

// The session kept on the device, if it can be read. A kept operator account is
// deleted: the shop program never signs one in.
std::optional<Session> keptSession(KeyValueStore& storage)
{
    const auto json = storage.getJson(kSessionKey);
    if (!json)
        return std::nullopt;
    auto session = Session::fromJson(*json);
    if (session && session->userRole() == access::kSuperAdminRole) {
        storage.remove(kSessionKey);
        return std::nullopt;
    }
    return session;
}

} // namespace

AppContext::AppContext(Options options, QObject* parent)
    : QObject(parent)
    , m_host(options.host)
    , m_background(options.startBackgroundWork)
    , m_storage(options.storage ? std::move(options.storage) : std::make_unique<KeyValueStore>())
    , m_network(new QNetworkAccessManager(this))
    , m_auth(new AuthStore(this))
    , m_router(new Router(m_auth, Environment::current().desktop, this))
    , m_toasts(new Toasts(this))
    , m_shell(new Shell(m_auth, m_router, m_storage.get(), this))
    , m_links(new Links(m_host, m_toasts, this))
{
    m_shell->setBridgePresent(m_host != nullptr);
    if (auto session = keptSession(*m_storage))
        m_auth->sessionRestored(*session);

    auto fetch = [this](std::function<void(std::optional<QJsonValue>)> done) {
        QNetworkRequest request(QUrl(Environment::current().apiUrl + QStringLiteral("/public/maintenance")));
        QNetworkReply* reply = m_network->get(request);
        connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                done(std::nullopt);
                return;
            }
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &error);
            if (error.error != QJsonParseError::NoError) {
                done(std::nullopt);
                return;
            }
            done(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        });
    };
    m_maintenance = new Maintenance(m_auth, m_router, fetch, this);
}

AppContext::~AppContext()
{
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
