#pragma once

// The program's services on temporary files: key-value storage, a device database
// and a secrets file, talking to the given cloud address. restart() builds them
// again on the same files, as a second start of the program would.

#include "AppContext.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "Router.h"
#include "SecretStore.h"
#include "Shell.h"
#include "SignInService.h"
#include "Toasts.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace vq::test {

class SignInWorld {
public:
    using SecretsFactory = std::function<std::unique_ptr<SecretStore>()>;

    // `secrets` makes the secret store for each start; by default a file beside the rest.
    explicit SignInWorld(QString apiUrl, HostBridge* host = nullptr, SecretsFactory secrets = {})
        : m_apiUrl(std::move(apiUrl))
        , m_host(host)
        , m_secrets(std::move(secrets))
    {
        start();
    }

    void restart()
    {
        m_context.reset();
        start();
    }

    AppContext& context() { return *m_context; }
    AuthStore& auth() { return m_context->auth(); }
    SignInService& signIn() { return m_context->signIn(); }
    Router& router() { return m_context->router(); }
    Toasts& toasts() { return m_context->toasts(); }
    LocalDatabase& database() { return *m_context->database(); }
    KeyValueStore& storage() { return m_context->storage(); }

    QString storagePath() const { return m_dir.filePath(QStringLiteral("storage.ini")); }
    QString secretsPath() const { return m_dir.filePath(QStringLiteral("secrets/credentials.json")); }
    QString databasePath() const { return m_dir.filePath(QStringLiteral("tillharbour")); }

    // The texts of the toasts shown so far, oldest first.
    QStringList toastTexts() const
    {
        QStringList out;
        for (const auto& t : m_context->toasts().toasts())
            out << t.text;
        return out;
    }

private:
    void start()
    {
        AppContext::Options options;
        options.storage = std::make_unique<KeyValueStore>(storagePath());
        options.secrets = m_secrets ? m_secrets() : std::make_unique<FileSecretStore>(secretsPath());
        options.database = LocalDatabase::open(databasePath()).take();
        options.apiUrl = m_apiUrl;
        options.startBackgroundWork = false;
        options.host = m_host;
        m_context = std::make_unique<AppContext>(std::move(options));
    }

    QTemporaryDir m_dir;
    QString m_apiUrl;
    HostBridge* m_host;
    SecretsFactory m_secrets;
    std::unique_ptr<AppContext> m_context;
};

} // namespace vq::test
