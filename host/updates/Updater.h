#pragma once

// The host's updater: `check_for_update` reads the release manifest from the update
// server and keeps what it found in the one pending-update slot; `install_update` takes
// it out, downloads the installer into a private temporary file while hashing it, checks
// its minisign signature against the key built into the program, and only then starts it
// and closes the program. Every address must be https with a certificate the system (or,
// in tests, the given authorities) trusts for that host name; Qt refuses anything else
// and never follows a redirect from https to http.

#include "HostBridge.h"
#include "Minisign.h"

#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace vq::host {

inline const QString kNoUpdateToInstall = QStringLiteral("There is no update to install. Check again.");
inline const QString kLinuxUpdates = QStringLiteral(
    "Vendorquill on Linux updates through the system's packages. Install the new version with your package manager.");

struct UpdateConfig {
    QUrl endpoint; // ends in /desktop/latest.json
    QByteArray publicKey; // Base64 of the minisign public key file
    QString currentVersion;
    QString target; // "windows-x86_64"
    QString installerKind; // "nsis": "windows-x86_64-nsis" is looked for first
    QString installMode = QStringLiteral("passive");
    // Empty: the system's authorities. Tests trust only their own.
    QList<QSslCertificate> authorities;

    // This program's settings, fixed when it was built.
    static UpdateConfig builtIn();
};

struct PendingUpdate {
    QString version;
    std::optional<QString> notes;
    std::optional<QString> date;
    QUrl url;
    QByteArray signature; // the signature file's text
};

// Parses a manifest for a target. Nothing, with *error, when it lacks what the target needs.
std::optional<PendingUpdate> updateFromManifest(const QJsonObject& manifest, const QString& target,
    const QString& installerKind, QString* error);

class Updater : public QObject {
    Q_OBJECT
public:
    // Starts the verified installer in the given mode; nothing on success, else why not.
    using Launcher = std::function<std::optional<QString>(const QString& installerPath, const QString& installMode)>;

    Updater(UpdateConfig config, Launcher launcher, std::function<void()> quit, QObject* parent = nullptr);
    ~Updater() override;

    // Both answer later on this object's thread.
    void check(HostBridge::Reply reply);
    void install(HostBridge::Reply reply);

    std::optional<PendingUpdate> pending() const;
    // The command handlers, for the bridge.
    void installOn(class DesktopHostBridge& bridge);

    // The platform's own launch of an installer (Windows: the installer in the given mode).
    static std::optional<QString> launchInstaller(const QString& installerPath, const QString& installMode);

private:
    QNetworkRequest request(const QUrl& url, const QByteArray& accept) const;
    void setPending(std::optional<PendingUpdate> update);
    std::optional<PendingUpdate> takePending();

    UpdateConfig m_config;
    Launcher m_launcher;
    std::function<void()> m_quit;
    QNetworkAccessManager* m_network;
    mutable QMutex m_slotLock;
    std::optional<PendingUpdate> m_slot;
};

} // namespace vq::host
