#pragma once

#include <QObject>
#include <memory>

class QNetworkAccessManager;
class QQmlEngine;
class QThread;

namespace vq {

class AuthStore;
class BrandTheme;
class CloudApi;
class DatabaseProblem;
class IntegrityCheck;
class HostBridge;
class LocalDatabase;
class SecretStore;
class SignInService;
class KeyValueStore;
class Links;
class Maintenance;
class Router;
class Shell;
class Toasts;

// The application's services, built once at start in the order the program needs
// them, and handed to QML as singletons. Tests build one with their own storage.
class AppContext : public QObject {
    Q_OBJECT
public:
    struct Options {
        HostBridge* host = nullptr;               // absent: no desktop host
        std::unique_ptr<KeyValueStore> storage;    // absent: the program's own storage
        bool startBackgroundWork = true;           // maintenance polling and timers
        std::unique_ptr<LocalDatabase> database;   // absent: the file at databasePath
        QString databasePath;                      // empty: the device's own database
        std::unique_ptr<SecretStore> secrets;      // absent: the credential store, else its file
        QString apiUrl;                            // empty: the environment's
    };

    explicit AppContext(Options options, QObject* parent = nullptr);
    ~AppContext() override;

    // Publishes the services to QML; call before loading any QML.
    void exposeToQml();
    // The first navigation: a kept session lands on its home screen.
    void start();

    HostBridge* host() const { return m_host; }
    KeyValueStore& storage() { return *m_storage; }
    AuthStore& auth() { return *m_auth; }
    Router& router() { return *m_router; }
    Toasts& toasts() { return *m_toasts; }
    Maintenance& maintenance() { return *m_maintenance; }
    Shell& shell() { return *m_shell; }
    BrandTheme& theme() { return *m_theme; }
    Links& links() { return *m_links; }
    QNetworkAccessManager& network() { return *m_network; }
    CloudApi& api() { return *m_api; }
    SignInService& signIn() { return *m_signIn; }
    // Null when the device database could not be opened; then every navigation shows
    // the database problem instead of a screen.
    LocalDatabase* database() { return m_database.get(); }
    DatabaseProblem& databaseProblem() { return *m_databaseProblem; }
    // True while the shop data is still being read for damage beside the start.
    bool integrityCheckRunning() const;
    SecretStore& secrets() { return *m_secrets; }

private:
    void openDatabase(Options& options);
    void checkDatabaseInBackground();
    void holdOnDatabaseProblem();

    HostBridge* m_host;
    bool m_background;
    std::unique_ptr<KeyValueStore> m_storage;
    DatabaseProblem* m_databaseProblem;
    std::unique_ptr<LocalDatabase> m_database;
    std::shared_ptr<IntegrityCheck> m_integrityCheck;
    QThread* m_integrityThread = nullptr;
    std::unique_ptr<SecretStore> m_secrets;
    QNetworkAccessManager* m_network;
    AuthStore* m_auth;
    CloudApi* m_api;
    Router* m_router;
    Toasts* m_toasts;
    Maintenance* m_maintenance;
    Shell* m_shell;
    BrandTheme* m_theme;
    Links* m_links;
    SignInService* m_signIn;
};

} // namespace vq
