/*
 * Checks an HTTPS update server for a newer release and, on request, downloads, verifies and
 * launches its installer, serving the host commands check_for_update and install_update. check
 * fetches a small JSON manifest, compares its version with the running one and keeps the matching
 * platform entry as the pending update behind a mutex. install takes that pending update and
 * downloads it into a private temporary file, hashing each chunk. It then verifies the minisign
 * signature, hands the file to the launcher and queues a quit. A check that finds a newer version
 * replaces the pending slot, one that finds none clears it, and install empties it whatever
 * happens next.
 */
#include "Updater.h"

#include "DesktopHostBridge.h"
#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

#ifndef VQ_UPDATE_URL
// Both values come from build settings; when they are absent the key is empty and check refuses to
// run.
#define VQ_UPDATE_URL ""
#endif
#ifndef VQ_UPDATE_PUBKEY
#define VQ_UPDATE_PUBKEY ""
#endif

namespace vq::host {

namespace {

// A manifest is a few hundred bytes; anything near this is not ours.
constexpr qint64 kManifestLimit = 1 << 20;
// The download's network buffer: the installer passes through it to the file in pieces.
constexpr qint64 kDownloadBuffer = 1 << 20;
// No byte for this long ends a transfer: nothing waits for ever.
constexpr int kStallMs = 60000;

// A valid URL is not enough: the scheme must be https and there must be a host.
bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

QString failureOf(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status outside 2xx is reported as its number, such as "404"; with no status (0) or a 2xx
    // status the network error text is used instead.
    if (status != 0 && (status < 200 || status > 299))
        return QString::number(status);
    return reply->errorString();
}

} // namespace

UpdateConfig UpdateConfig::builtIn()
{
    UpdateConfig config;
    config.endpoint = QUrl(QStringLiteral(VQ_UPDATE_URL));
    config.publicKey = QByteArrayLiteral(VQ_UPDATE_PUBKEY);
    config.currentVersion = QCoreApplication::applicationVersion();
#if defined(Q_OS_WIN)
    const QString os = QStringLiteral("windows");
    // Only Windows sets an installer kind, which the manifest lookup tries before the bare target.
    config.installerKind = QStringLiteral("nsis");
#elif defined(Q_OS_MACOS)
    const QString os = QStringLiteral("darwin");
#else
    const QString os = QStringLiteral("linux");
#endif
    // Qt's architecture names are mapped to the manifest's: arm64 becomes aarch64 and i386 becomes
    // i686, so a 64-bit ARM Mac gets the target darwin-aarch64.
    QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == u"arm64")
        arch = QStringLiteral("aarch64");
    else if (arch == u"i386")
        arch = QStringLiteral("i686");
    config.target = os + u'-' + arch;
    return config;
}

std::optional<PendingUpdate> updateFromManifest(const QJsonObject& manifest, const QString& target,
    const QString& installerKind, QString* error)
{
    PendingUpdate update;
    update.version = manifest.value(u"version").toString();
    // A version that does not parse rejects the whole manifest.
    if (!Version::parse(update.version)) {
        *error = QStringLiteral("The update manifest has no valid version");
        return std::nullopt;
    }
    if (manifest.value(u"notes").isString())
        update.notes = manifest.value(u"notes").toString();
    if (manifest.value(u"pub_date").isString())
        update.date = manifest.value(u"pub_date").toString();

    QJsonObject entry;
    // The lookup tries target plus installer kind, such as windows-x86_64-nsis, then the bare
    // target, such as windows-x86_64; a manifest without platforms is itself the single entry.
    if (manifest.value(u"platforms").isObject()) {
        const QJsonObject platforms = manifest.value(u"platforms").toObject();
        const QString withKind = installerKind.isEmpty() ? QString() : target + u'-' + installerKind;
        if (!withKind.isEmpty() && platforms.value(withKind).isObject())
            entry = platforms.value(withKind).toObject();
        else if (platforms.value(target).isObject())
            entry = platforms.value(target).toObject();
        else {
            *error = QStringLiteral("The update manifest has no entry for %1").arg(target);
            return std::nullopt;
        }
    } else {
        entry = manifest;
    }
    const QString url = entry.value(u"url").toString();
    const QString signature = entry.value(u"signature").toString();
    if (url.isEmpty()) {
        *error = QStringLiteral("The update manifest has no download address for %1").arg(target);
        return std::nullopt;
    }
    if (signature.isEmpty()) {
        *error = QStringLiteral("The update manifest has no signature for %1").arg(target);
        return std::nullopt;
    }
    // The manifest carries the whole minisign signature file Base64-encoded; it is decoded here
    // but parsed only at install time.
    const auto decoded = QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        *error = QStringLiteral("The update's signature is not valid Base64");
        return std::nullopt;
    }
    update.url = QUrl(url);
    update.signature = decoded.decoded;
    return update;
}

Updater::Updater(UpdateConfig config, Launcher launcher, std::function<void()> quit, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_launcher(std::move(launcher))
    , m_quit(std::move(quit))
    , m_network(new QNetworkAccessManager(this))
{
    // Redirects are followed unless they would go from https down to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

Updater::~Updater() = default;

QNetworkRequest Updater::request(const QUrl& url, const QByteArray& accept) const
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", accept);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kStallMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Configured authorities replace the default CA list for these requests; otherwise the default
    // trust store applies.
    if (!m_config.authorities.isEmpty())
        tls.setCaCertificates(m_config.authorities);
    request.setSslConfiguration(tls);
    return request;
}

std::optional<PendingUpdate> Updater::pending() const
{
    // The slot is copied out under m_slotLock, so callers get their own copy.
    QMutexLocker lock(&m_slotLock);
    return m_slot;
}

void Updater::setPending(std::optional<PendingUpdate> update)
{
    QMutexLocker lock(&m_slotLock);
    m_slot = std::move(update);
}

std::optional<PendingUpdate> Updater::takePending()
{
    QMutexLocker lock(&m_slotLock);
    // Moving the value out and resetting it under one lock means two concurrent takes cannot both
    // get the same update.
    std::optional<PendingUpdate> taken = std::move(m_slot);
    m_slot.reset();
    return taken;
}

void Updater::check(HostBridge::Reply reply)
{
    // Early failures are queued rather than answered inline, so the reply always arrives after
    // check has returned, as the network answers do.
    const auto fail = [this, reply](const QString& why) {
        qWarning("Update check failed: %s", qPrintable(why));
        QMetaObject::invokeMethod(this, [reply, why] { reply(HostResult::failure(why)); }, Qt::QueuedConnection);
    };
    if (m_config.publicKey.isEmpty())
        return fail(QStringLiteral("This build of Vendorquill has no update key, so it does not look for updates"));
    if (!isHttps(m_config.endpoint))
        return fail(QStringLiteral("The update address must use https"));

    QNetworkReply* answer = m_network->get(request(m_config.endpoint, "application/json"));
    // Once more than kManifestLimit bytes have arrived the request is aborted, which reaches the
    // finished handler as a network error.
    connect(answer, &QNetworkReply::downloadProgress, answer, [answer](qint64 received, qint64) {
        if (received > kManifestLimit)
            answer->abort();
    });
    connect(answer, &QNetworkReply::finished, this, [this, answer, reply] {
        // deleteLater is used because the reply is still emitting finished.
        answer->deleteLater();
        const auto fail = [reply](const QString& why) {
            qWarning("Update check failed: %s", qPrintable(why));
            reply(HostResult::failure(why));
        };
        if (answer->error() != QNetworkReply::NoError)
            return fail(QStringLiteral("The update server could not be reached: ") + failureOf(answer));
        // Reading one byte past the limit lets an oversized body be caught even when the progress
        // check did not abort it.
        const QByteArray body = answer->read(kManifestLimit + 1);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (body.size() > kManifestLimit || !document.isObject())
            return fail(QStringLiteral("The update manifest is not a JSON object"));
        const QJsonObject manifest = document.object();
        // When isNewer does not report the manifest version as newer, any earlier pending update
        // is cleared and the answer is null.
        if (!isNewer(manifest.value(u"version").toString(), m_config.currentVersion)) {
            setPending(std::nullopt);
            return reply(HostResult::success(QJsonValue::Null));
        }
        QString error;
        std::optional<PendingUpdate> update
            = updateFromManifest(manifest, m_config.target, m_config.installerKind, &error);
        if (!update)
            return fail(error);
        // The offer holds the version, the current version and the notes or null; the download
        // address and signature stay in the pending slot.
        const QJsonObject offer { { "version", update->version }, { "currentVersion", m_config.currentVersion },
            { "notes", update->notes ? QJsonValue(*update->notes) : QJsonValue(QJsonValue::Null) } };
        setPending(std::move(update));
        reply(HostResult::success(offer));
    });
}

void Updater::install(HostBridge::Reply reply)
{
    const auto fail = [this, reply](const QString& why) {
        qWarning("Update not installed: %s", qPrintable(why));
        QMetaObject::invokeMethod(this, [reply, why] { reply(HostResult::failure(why)); }, Qt::QueuedConnection);
    };
    // The pending update is taken out before any checks, so after a failed install a new check is
    // needed before trying again.
    std::optional<PendingUpdate> update = takePending();
    if (!update)
        return fail(kNoUpdateToInstall);
    if (!isHttps(update->url))
        return fail(QStringLiteral("The update's download address must use https"));
    QString error;
    // The key and signature are parsed before downloading, so a bad key or signature file costs no
    // download.
    const std::optional<MinisignKey> key = MinisignKey::fromConfig(m_config.publicKey, &error);
    if (!key)
        return fail(error);
    const std::optional<MinisignSignature> signature = MinisignSignature::parse(update->signature, &error);
    if (!signature)
        return fail(error);

    // Private to this user: QTemporaryFile creates it readable by its owner only, in the
    // user's own temporary folder, with a name nobody can guess.
    QString suffix;
#ifdef _WIN32
    // On Windows the .exe suffix lets the saved file be started as a program.
    suffix = QStringLiteral(".exe");
#endif
    auto file = std::make_shared<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("vendorquill-update-XXXXXX") + suffix));
    if (!file->open())
        return fail(QStringLiteral("The update could not be saved: ") + file->errorString());

    // The file, hasher and write error are shared pointers because the readyRead and finished
    // lambdas both capture them and run after install returns.
    auto hasher = std::make_shared<FileHasher>();
    auto writeFailed = std::make_shared<QString>();
    QNetworkReply* download = m_network->get(request(update->url, "application/octet-stream"));
    // The bounded read buffer keeps the reply from holding more than about kDownloadBuffer bytes
    // before drain writes them out.
    download->setReadBufferSize(kDownloadBuffer);
    const auto drain = [download, file, hasher, writeFailed] {
        QByteArray chunk;
        // Each chunk is written to the file and then hashed; the first short write records the
        // error, aborts the download and stops the loop.
        while (download->bytesAvailable() > 0 && writeFailed->isEmpty()) {
            chunk = download->read(std::min<qint64>(download->bytesAvailable(), kDownloadBuffer));
            if (file->write(chunk) != chunk.size()) {
                *writeFailed = file->errorString();
                download->abort();
                return;
            }
            hasher->add(chunk.constData(), chunk.size());
        }
    };
    connect(download, &QNetworkReply::readyRead, this, drain);
    connect(download, &QNetworkReply::finished, this,
        [this, download, file, hasher, writeFailed, drain, key = *key, signature = *signature, reply] {
            download->deleteLater();
            const auto fail = [reply, file](const QString& why) {
                qWarning("Update not installed: %s", qPrintable(why));
                file->remove();
                reply(HostResult::failure(why));
            };
            // Bytes still buffered when finished fires are drained before the checks, but only
            // after a clean transfer.
            if (download->error() == QNetworkReply::NoError)
                drain();
            if (!writeFailed->isEmpty())
                return fail(QStringLiteral("The update could not be saved: ") + *writeFailed);
            const int status = download->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // The HTTP status is checked before the network error so the message names the status
            // code.
            if (status != 0 && (status < 200 || status > 299))
                return fail(QStringLiteral("Download request failed with status: %1").arg(status));
            if (download->error() != QNetworkReply::NoError)
                return fail(QStringLiteral("The update could not be downloaded: ") + download->errorString());
            const QVariant expected = download->header(QNetworkRequest::ContentLengthHeader);
            // Flushing first makes file->size() count every byte written, for the Content-Length
            // comparison.
            if (!file->flush())
                return fail(QStringLiteral("The update could not be saved: ") + file->errorString());
            // An announced length that differs from the saved size, such as 10000000 announced and
            // 9000000 written, rejects the file; without the header this check is skipped.
            if (expected.isValid() && expected.toLongLong() != file->size())
                return fail(QStringLiteral("The update download was cut short"));
            // finish runs once, after the last chunk was hashed; fail deletes the temporary file
            // on every rejection.
            if (const std::optional<QString> refused = verifyMinisign(key, signature, hasher->finish(), *file))
                return fail(*refused);
            // The installer outlives this program, which it replaces.
            file->setAutoRemove(false);
            // The name is read before closing, and closing releases the file so the launcher can
            // start it.
            const QString path = file->fileName();
            file->close();
            // If the launcher fails, the kept file is deleted by path, since auto-removal was
            // turned off.
            if (const std::optional<QString> launchFailed = m_launcher(path, m_config.installMode)) {
                QFile::remove(path);
                qWarning("Update not installed: %s", qPrintable(*launchFailed));
                return reply(HostResult::failure(*launchFailed));
            }
            reply(HostResult::success());
            // The quit is queued so the success reply goes out before the program starts shutting
            // down.
            if (m_quit)
                QTimer::singleShot(0, this, m_quit);
        });
}

std::optional<QString> Updater::launchInstaller(const QString& installerPath, const QString& installMode)
{
#ifdef _WIN32
    // Our installer (NSIS): /P shows its progress and asks nothing, /S shows nothing, and
    // /R opens Vendorquill again once the new version is in place.
    QStringList arguments;
    // Any other mode adds no switch, so the installer shows its normal interface.
    if (installMode == u"passive")
        arguments << QStringLiteral("/P");
    else if (installMode == u"quiet")
        arguments << QStringLiteral("/S");
    arguments << QStringLiteral("/R");
    // startDetached keeps the installer running after this process exits.
    if (!QProcess::startDetached(installerPath, arguments))
        return QStringLiteral("The installer could not start");
    return std::nullopt;
#else
    Q_UNUSED(installerPath);
    Q_UNUSED(installMode);
    return kLinuxUpdates;
#endif
}

void Updater::installOn(DesktopHostBridge& bridge)
{
    // Both handlers ignore their arguments; check_for_update runs on every platform, while
    // install_update installs only on Windows.
    bridge.setHandler(QStringLiteral("check_for_update"),
        [this](const QJsonObject&, HostBridge::Reply reply) { check(std::move(reply)); });
    bridge.setHandler(QStringLiteral("install_update"), [this](const QJsonObject&, HostBridge::Reply reply) {
#ifdef _WIN32
        install(std::move(reply));
#else
        // A Linux computer's packages own the program's files; an installer of ours would
        // fight them.
        Q_UNUSED(this);
        reply(HostResult::failure(kLinuxUpdates));
#endif
    });
}

} // namespace vq::host
