#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vq {

// Where the secrets of sign-in live at rest: the session's tokens and the secrets
// of PIN credentials. They never go into the key-value storage or the database.
//
// Operations run one after another in the order they were asked for, so a read
// always sees every write asked for before it. Failures are logged (never with the
// secret) and otherwise ignored, like every other storage failure of sign-in.
class SecretStore : public QObject {
    Q_OBJECT
public:
    using ReadDone = std::function<void(std::optional<QString>)>;

    explicit SecretStore(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    virtual void write(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Answers later on the event loop. Not called when `context` is destroyed first.
    virtual void read(const QString& key, QObject* context, ReadDone done) = 0;
    // Waits for the answer. Only for start-up, before any window is shown.
    virtual std::optional<QString> readNow(const QString& key) = 0;
    // "keychain" or "file", for the log and the tests.
    virtual QString kind() const = 0;
};

// The operating system's credential store (Windows Credential Manager, the macOS
// keychain, the Secret Service on Linux), entries named `service` + key.
class KeychainSecretStore : public SecretStore {
    Q_OBJECT
public:
    explicit KeychainSecretStore(QString service, QObject* parent = nullptr);
    ~KeychainSecretStore() override;

    // Writes, reads back and deletes a probe entry; false (with the reason) when the
    // credential store does not answer or refuses.
    static bool probe(const QString& service, QString* reason);

    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void read(const QString& key, QObject* context, ReadDone done) override;
    std::optional<QString> readNow(const QString& key) override;
    QString kind() const override { return QStringLiteral("keychain"); }

private:
    struct Op;
    void enqueue(Op op);
    void runNext();

    QString m_service;
    struct Queue;
    std::unique_ptr<Queue> m_queue;
};

// A JSON file readable and writable by its owner only (0600, in a 0700 folder):
// the fallback for machines where no credential store answers.
class FileSecretStore : public SecretStore {
    Q_OBJECT
public:
    explicit FileSecretStore(QString path, QObject* parent = nullptr);

    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void read(const QString& key, QObject* context, ReadDone done) override;
    std::optional<QString> readNow(const QString& key) override;
    QString kind() const override { return QStringLiteral("file"); }

    const QString& path() const { return m_path; }

private:
    QJsonObject load() const;
    void save(const QJsonObject& entries);

    QString m_path;
};

// The credential store when it answers, else the file at `fallbackPath` (logged once).
std::unique_ptr<SecretStore> openSecretStore(const QString& service, const QString& fallbackPath);
// <per-user data folder>/credentials.json
QString defaultSecretFallbackPath();

} // namespace vq
