/*
 * Tests the desktop updater end to end with the real openssl and minisign tools. The first tests
 * cover pure pieces: version order in isNewer and picking this computer's entry from a manifest.
 * UpdateFlow makes once per suite a test certificate authority, a publisher's key, a stranger's
 * key and a 3 MiB installer. Per test it makes an HTTPS server and an Updater at 1.9.0 that trusts
 * only that authority and records the installer it is asked to launch instead of running it. Tests
 * publish a manifest, run check then install, and inspect what was launched, refused and left in
 * TMPDIR.
 */
#include "DesktopHostBridge.h"
#include "Minisign.h"
#include "TempDir.h"
#include "UpdateServer.h"
#include "Toasts.h"
#include "UpdateBanner.h"
#include "Updater.h"
#include "Version.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::host;

TEST(UpdateVersion, NumbersCompareAsNumbers)
{
    struct Case {
        const char* candidate;
        const char* running;
        bool newer;
    };
    const Case cases[] = {
        { "1.10.0", "1.9.0", true },
        { "1.9.0", "1.10.0", false },
        { "0.1.10", "0.1.9", true },
        { "0.1.9", "0.1.9", false },
        { "2.0.0", "1.99.99", true },
        { "1.2.0-beta.1", "1.1.9", true },
        { "1.2.0-beta.1", "1.2.0", false }, // a pre-release comes before its release
        { "1.2.0", "1.2.0-rc.1", true },
        { "1.2.0-beta.11", "1.2.0-beta.2", true },
        { "1.2.0-beta", "1.2.0-alpha", true },
        { "1.2.0-alpha.1", "1.2.0-alpha", true },
        { "1.2.0-alpha", "1.2.0-1", true }, // words rank above numbers
        { "1.2.0+build.9", "1.2.0", false }, // build data never makes a version newer
        { "v1.3.0", "1.2.0", true },
        { "1.10", "1.9.0", false }, // not a version: never newer
        { "01.10.0", "1.9.0", false },
        { "", "1.9.0", false },
        { "1.10.0", "not a version", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewer(QString::fromLatin1(c.candidate), QString::fromLatin1(c.running)), c.newer)
            << c.candidate << " over " << c.running;
}

TEST(UpdateManifest, FindsTheEntryForThisComputer)
{
    const QJsonObject entry { { "url", "https://example.com/kind.exe" }, { "signature", "c2ln" } };
    const QJsonObject plain { { "url", "https://example.com/plain.exe" }, { "signature", "c2ln" } };
    struct Case {
        const char* what;
        QJsonObject manifest;
        const char* url; // nullptr: refused
        // The exact refusal text expected when url is null.
        const char* error;
    };
    // The lookup order these cases pin: the target joined to the installer kind, then the bare
    // target, then url and signature at the top level; the version and the signature's Base64 are
    // checked as well.
    const Case cases[] = {
        { "the key with the installer kind first", { { "version", "1.0.0" }, { "platforms", QJsonObject { { "windows-x86_64-nsis", entry }, { "windows-x86_64", plain } } } },
            "https://example.com/kind.exe", nullptr },
        { "then the plain key", { { "version", "1.0.0" }, { "platforms", QJsonObject { { "windows-x86_64", plain } } } },
            "https://example.com/plain.exe", nullptr },
        { "a single target at the top", { { "version", "1.0.0" }, { "url", "https://example.com/top.exe" }, { "signature", "c2ln" } },
            "https://example.com/top.exe", nullptr },
        { "another computer's entry only", { { "version", "1.0.0" }, { "platforms", QJsonObject { { "linux-x86_64", plain } } } },
            nullptr, "The update manifest has no entry for windows-x86_64" },
        { "no signature", { { "version", "1.0.0" }, { "platforms", QJsonObject { { "windows-x86_64", QJsonObject { { "url", "https://example.com/a.exe" } } } } } },
            nullptr, "The update manifest has no signature for windows-x86_64" },
        { "no address", { { "version", "1.0.0" }, { "platforms", QJsonObject { { "windows-x86_64", QJsonObject { { "signature", "c2ln" } } } } } },
            nullptr, "The update manifest has no download address for windows-x86_64" },
        { "no version", { { "url", "https://example.com/top.exe" }, { "signature", "c2ln" } },
            nullptr, "The update manifest has no valid version" },
        { "a signature that is not Base64", { { "version", "1.0.0" }, { "url", "https://example.com/top.exe" }, { "signature", "!!not base64!!" } },
            nullptr, "The update's signature is not valid Base64" },
    };
    for (const Case& c : cases) {
        QString error;
        // Asked for windows-x86_64 with kind nsis, which is why the first case's
        // windows-x86_64-nsis entry wins over the plain one.
        const auto update = updateFromManifest(c.manifest, "windows-x86_64", "nsis", &error);
        if (c.url) {
            ASSERT_TRUE(update) << c.what << ": " << error.toStdString();
            EXPECT_EQ(update->url.toString(), QString::fromLatin1(c.url)) << c.what;
        } else {
            EXPECT_FALSE(update) << c.what;
            EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.what;
        }
    }
}

namespace {

// Pseudo-random bytes from the fixed seed 19, so every run serves the same installer; bounded(256)
// gives each byte a value from 0 to 255.
QByteArray installerBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(19);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

// One update server with its certificates, the publisher's key and a second key, an
// installer signed both ways, and the updater of a program at 1.9.0.
class UpdateFlow : public ::testing::Test {
protected:
    // Shared by every test of the suite: made in SetUpTestSuite, before any fixture is
    // constructed, and dropped in TearDownTestSuite.
    static inline std::unique_ptr<test::TestPki> pki;
    static inline std::unique_ptr<QTemporaryDir> releases;
    static inline std::unique_ptr<test::MinisignTool> publisher;
    static inline std::unique_ptr<test::MinisignTool> stranger;
    static inline QByteArray installer;

    static void SetUpTestSuite()
    {
        pki = std::make_unique<test::TestPki>();
        releases = std::make_unique<QTemporaryDir>();
        // Both key pairs live in releases, beside the installer they sign.
        publisher = std::make_unique<test::MinisignTool>(releases->path(), "publisher");
        stranger = std::make_unique<test::MinisignTool>(releases->path(), "stranger");
        // 3 MiB plus 17 bytes: the server sends 64 KiB pieces and 3 MiB is exactly 48 of them, so
        // the extra 17 make a short last piece.
        installer = installerBytes(3 * 1024 * 1024 + 17);
        test::writeFile(releases->filePath("installer.exe"), installer);
    }
    // Frees the temporary folders and their files while the suite is still running rather than at
    // static destruction.
    static void TearDownTestSuite()
    {
        publisher.reset();
        stranger.reset();
        releases.reset();
        pki.reset();
    }

    QTemporaryDir temp;
    // Captured when the fixture is built, before SetUp changes TMPDIR, so TearDown can put it
    // back.
    QByteArray savedTmp = qgetenv("TMPDIR");
    // A fresh server on a fresh port per test, with the suite's server certificate; pki already
    // exists when the fixture is built.
    test::HttpsServer server { pki->path("server.pem"), pki->path("server.key") };
    struct Launch {
        QString path;
        QString mode;
        QByteArray bytes;
    };
    // What the updater asked to launch; its bytes are read at launch time, so they can be compared
    // after the file is removed.
    std::optional<Launch> launched;
    int quits = 0;
    std::unique_ptr<Updater> updater;

    // The updater is made only after TMPDIR points at temp.
    void SetUp() override
    {
        // Downloads land here, so a test sees every file left behind.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        updater = makeUpdater(server.url("/desktop/latest.json"));
    }
    void TearDown() override { qputenv("TMPDIR", savedTmp); }

    // An updater for 1.9.0 on windows-x86_64 with kind nsis, checking the publisher's key and
    // trusting only the test authority. Its launcher records the request and returns no error
    // instead of running anything, and its quit callback only counts.
    std::unique_ptr<Updater> makeUpdater(const QString& endpoint)
    {
        UpdateConfig config;
        config.endpoint = QUrl(endpoint);
        config.publicKey = publisher->publicKeyConfig();
        config.currentVersion = "1.9.0";
        config.target = "windows-x86_64";
        config.installerKind = "nsis";
        config.authorities = pki->authority();
        return std::make_unique<Updater>(
            config,
            [this](const QString& path, const QString& mode) -> std::optional<QString> {
                launched = Launch { path, mode, test::readFile(path) };
                return std::nullopt;
            },
            [this] { ++quits; });
    }

    // Serves a manifest whose one entry is the bare windows-x86_64 key, whose signature is the
    // Base64 of the whole .minisig file, and whose installer is this server's own unless a url is
    // given.
    void publish(const QString& version, const QByteArray& signatureFile, const QString& installerUrl = {})
    {
        const QJsonObject manifest { { "version", version }, { "notes", "Faster receipts." },
            { "pub_date", "2026-12-01T10:00:00Z" },
            { "platforms", QJsonObject { { "windows-x86_64",
                               QJsonObject { { "url", installerUrl.isEmpty() ? server.url("/files/installer.exe") : installerUrl },
                                   { "signature", QString::fromLatin1(signatureFile.toBase64()) } } } } } };
        server.serve("/desktop/latest.json", QJsonDocument(manifest).toJson());
    }

    // Waits up to 20 s; with no answer the expectation fails and a failure result comes back, so
    // the caller's own checks still run.
    HostResult check(Updater& which)
    {
        std::optional<HostResult> answer;
        which.check([&](const HostResult& r) { answer = r; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 20000));
        return answer.value_or(HostResult::failure("no answer"));
    }
    HostResult check() { return check(*updater); }
    HostResult install()
    {
        std::optional<HostResult> answer;
        updater->install([&](const HostResult& r) { answer = r; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 20000));
        return answer.value_or(HostResult::failure("no answer"));
    }
    // Files in temp, which is TMPDIR, so any download left behind shows here.
    QStringList leftBehind() const
    {
        return QDir(temp.path()).entryList(QDir::Files);
    }
};

} // namespace

TEST_F(UpdateFlow, FindsANewerSignedReleaseAndStartsItsInstaller)
{
    // Both signature forms, prehashed and legacy, must be accepted; the launch record and quit
    // count are reset at each pass.
    for (bool legacy : { false, true }) {
        SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
        launched.reset();
        quits = 0;
        server.serve("/files/installer.exe", installer);
        publish("1.10.0", publisher->sign(releases->filePath("installer.exe"), legacy));

        const HostResult offer = check();
        ASSERT_TRUE(offer.ok) << offer.error.toStdString();
        // The offer carries version, current version and notes; the date is kept in pending and
        // checked there.
        EXPECT_EQ(offer.value.toObject(),
            (QJsonObject { { "version", "1.10.0" }, { "currentVersion", "1.9.0" }, { "notes", "Faster receipts." } }));
        ASSERT_TRUE(updater->pending());
        EXPECT_EQ(updater->pending()->date, "2026-12-01T10:00:00Z");

        const HostResult installed = install();
        ASSERT_TRUE(installed.ok) << installed.error.toStdString();
        ASSERT_TRUE(launched);
        // Launched in passive mode with exactly the signed bytes, from a file only its owner can
        // read or write.
        EXPECT_EQ(launched->mode, "passive");
        EXPECT_TRUE(launched->bytes == installer) << "the installer started is not the one signed";
        EXPECT_EQ(QFile::permissions(launched->path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions()) << "the downloaded installer is readable by others";
        EXPECT_TRUE(test::waitUntil([&] { return quits == 1; })) << "the program did not close for the installer";
        EXPECT_FALSE(updater->pending()) << "an install takes the update out of the slot";
        // Removed so the next pass starts without the earlier download.
        QFile::remove(launched->path);
    }
}

// One signature serves every version, since only the manifest's version changes.
TEST_F(UpdateFlow, NothingNewerMeansNoOffer)
{
    server.serve("/files/installer.exe", installer);
    const QByteArray signature = publisher->sign(releases->filePath("installer.exe"));
    publish("1.10.0", signature);
    ASSERT_TRUE(check().ok);
    ASSERT_TRUE(updater->pending());
    // A later check that finds the same or an older version empties the slot.
    for (const char* version : { "1.9.0", "1.8.7", "1.9.0-rc.1" }) {
        // 1.9.0-rc.1 comes before the running 1.9.0, so like the equal and older versions it gives
        // a null value and empties the slot.
        publish(version, signature);
        const HostResult answer = check();
        ASSERT_TRUE(answer.ok) << version;
        EXPECT_TRUE(answer.value.isNull()) << version;
        EXPECT_FALSE(updater->pending()) << version;
    }
    // With the slot empty, install refuses instead of downloading.
    const HostResult nothing = install();
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.error, "There is no update to install. Check again.");
}

TEST_F(UpdateFlow, EveryTamperedCaseIsRefusedAndNothingRuns)
{
    const QString file = releases->filePath("installer.exe");
    const QByteArray good = publisher->sign(file);
    QByteArray flipped = installer;
    // The lowest bit of the middle byte is flipped: same size, one bit different.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    QByteArray comment = good;
    // Adds to the trusted comment, which the global signature covers, so the comment no longer
    // matches it.
    comment.replace("trusted comment: timestamp:1 file:installer", "trusted comment: timestamp:1 file:installer version:9.9.9");
    // The stranger's signature under the publisher's key id: only the signature check stops it.
    QByteArray borrowedId;
    {
        // A .minisig file has four lines: untrusted comment, signature, trusted comment, global
        // signature. The decoded signature starts with a two-byte algorithm and an eight-byte key
        // id, so replacing bytes 2 to 9 with the publisher's id gets past the key id check.
        const QList<QByteArray> lines = stranger->sign(file).split('\n');
        QByteArray raw = QByteArray::fromBase64(lines[1]);
        const QByteArray ours = QByteArray::fromBase64(good.split('\n')[1]);
        raw.replace(2, 8, ours.mid(2, 8));
        borrowedId = lines[0] + '\n' + raw.toBase64() + '\n' + lines[2] + '\n' + lines[3] + '\n';
    }
    struct Case {
        const char* what;
        QByteArray served;
        QByteArray signature;
        const char* error;
    };
    // A null error means the text names the stranger's key id, which is made afresh each run, so
    // only its start is compared.
    const Case cases[] = {
        { "one flipped byte", flipped, good, "The update's signature does not match the downloaded file" },
        { "one flipped byte, legacy", flipped, publisher->sign(file, true), "The update's signature does not match the downloaded file" },
        { "a shorter file", installer.left(installer.size() - 1), good, "The update's signature does not match the downloaded file" },
        { "another key", installer, stranger->sign(file), nullptr },
        { "another key under our key id", installer, borrowedId, "The update's signature does not match the downloaded file" },
        { "a changed trusted comment", installer, comment, "The update's trusted comment does not match its signature" },
        { "not a signature", installer, QByteArray("hello"), "The update's signature is not a minisign signature" },
    };
    // Every case must fail at install with nothing launched, no quit and no download left in
    // TMPDIR.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        launched.reset();
        server.serve("/files/installer.exe", c.served);
        publish("1.10.0", c.signature);
        ASSERT_TRUE(check().ok);
        const HostResult answer = install();
        EXPECT_FALSE(answer.ok);
        if (c.error)
            EXPECT_EQ(answer.error, QString::fromLatin1(c.error));
        else
            EXPECT_TRUE(answer.error.startsWith("The update was signed with another key (key id ")) << answer.error.toStdString();
        EXPECT_FALSE(launched) << "a refused installer was started";
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(leftBehind(), QStringList()) << "a refused download stayed on disk";
    }
}

TEST_F(UpdateFlow, TransportThatIsNotTrustedIsRefused)
{
    const QByteArray signature = publisher->sign(releases->filePath("installer.exe"));
    server.serve("/files/installer.exe", installer);
    // One certificate is issued by the trusted authority for other.example, the other is signed by
    // itself; the updater must refuse both.
    test::HttpsServer wrongName(pki->path("wrong-name.pem"), pki->path("wrong-name.key"));
    test::HttpsServer selfSigned(pki->path("self.pem"), pki->path("self.key"));
    for (test::HttpsServer* other : { &wrongName, &selfSigned }) {
        other->serve("/desktop/latest.json",
            QJsonDocument(QJsonObject { { "version", "1.10.0" }, { "url", server.url("/files/installer.exe") },
                              { "signature", QString::fromLatin1(signature.toBase64()) } })
                .toJson());
    }
    struct Case {
        const char* what;
        QString endpoint;
        const char* says;
    };
    // Plain http is refused by address alone, and a 404 comes back in the error text.
    const Case cases[] = {
        { "a wrong host name", wrongName.url("/desktop/latest.json"), "The update server could not be reached" },
        { "a self-signed certificate", selfSigned.url("/desktop/latest.json"), "The update server could not be reached" },
        { "plain http", QStringLiteral("http://127.0.0.1:%1/desktop/latest.json").arg(server.port()), "The update address must use https" },
        { "a missing manifest", server.url("/desktop/missing.json"), "The update server could not be reached: 404" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto other = makeUpdater(c.endpoint);
        const HostResult answer = check(*other);
        EXPECT_FALSE(answer.ok);
        EXPECT_TRUE(answer.error.startsWith(QString::fromLatin1(c.says))) << answer.error.toStdString();
        EXPECT_FALSE(other->pending());
    }
    // The TLS handshake fails before any request, so neither server's handler runs.
    EXPECT_EQ(wrongName.requests() + selfSigned.requests(), 0) << "a manifest was sent over an untrusted connection";

    // An installer offered over plain http, or from a server the program does not trust.
    for (const QString& url : { QStringLiteral("http://127.0.0.1:%1/files/installer.exe").arg(server.port()),
             selfSigned.url("/files/installer.exe") }) {
        SCOPED_TRACE(url.toStdString());
        selfSigned.serve("/files/installer.exe", installer);
        publish("1.10.0", signature, url);
        ASSERT_TRUE(check().ok);
        const HostResult answer = install();
        EXPECT_FALSE(answer.ok);
        EXPECT_FALSE(launched);
        EXPECT_EQ(leftBehind(), QStringList());
    }
    // The installer on the self-signed server is never fetched.
    EXPECT_EQ(selfSigned.requests(), 0);

    // A download the server refuses.
    server.answer("/files/installer.exe", 403);
    publish("1.10.0", signature);
    ASSERT_TRUE(check().ok);
    EXPECT_EQ(install().error, "Download request failed with status: 403");
}

// installOn wires the bridge's check_for_update and install_update to this updater.
TEST_F(UpdateFlow, TheCommandsOfTheHost)
{
    server.serve("/files/installer.exe", installer);
    publish("1.10.0", publisher->sign(releases->filePath("installer.exe")));
    DesktopHostBridge bridge;
    updater->installOn(bridge);
    std::optional<HostResult> answer;
    bridge.invoke("check_for_update", {}, [&](const HostResult& r) { answer = r; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 20000));
    ASSERT_TRUE(answer->ok) << answer->error.toStdString();
    EXPECT_EQ(answer->value.toObject().value("version").toString(), "1.10.0");

    answer.reset();
    bridge.invoke("install_update", {}, [&](const HostResult& r) { answer = r; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 20000));
#ifdef Q_OS_WIN // Q_OS_WIN: the MinGW syntax check cannot read this test's HTTPS server (OpenSSL)
    EXPECT_TRUE(answer->ok);
#else
    // Elsewhere the install answers with kLinuxUpdates and launches nothing.
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->error, kLinuxUpdates);
    EXPECT_FALSE(launched);
#endif
}

// Text that is not Base64, and Base64 of text that is not a public key file, are both refused; the
// message checked is the second one's.
TEST(UpdateKey, TheBuiltInKeyMustBeAMinisignKey)
{
    QString error;
    EXPECT_FALSE(MinisignKey::fromConfig("not base64 at all!", &error));
    EXPECT_FALSE(MinisignKey::fromConfig(QByteArray("untrusted comment: x\nAAAA\n").toBase64(), &error));
    EXPECT_EQ(error, "The update key of this program is not a minisign public key");
}

// The whole path as a till runs it: the banner asks the host, the host's updater finds
// the signed release on the server, and "Update now" refuses a tampered installer.
TEST_F(UpdateFlow, TheBannerOffersTheReleaseTheServerHas)
{
    const QString file = releases->filePath("installer.exe");
    QByteArray tampered = installer;
    tampered[0] = char(tampered[0] ^ 0x80);
    server.serve("/files/installer.exe", tampered);
    publish("1.10.0", publisher->sign(file));
    DesktopHostBridge bridge;
    bridge.setHandler("install_update", [this](const QJsonObject&, HostBridge::Reply reply) { updater->install(reply); });
    bridge.setHandler("check_for_update", [this](const QJsonObject&, HostBridge::Reply reply) { updater->check(reply); });
    Toasts toasts { nullptr };
    // The banner runs on its default clock; only the check at start is needed.
    UpdateBanner banner(&bridge, &toasts);
    banner.start();
    ASSERT_TRUE(test::waitUntil([&] { return banner.shown(); }, 20000));
    EXPECT_EQ(banner.headline(), "Vendorquill 1.10.0 is ready");
    EXPECT_TRUE(banner.detail().startsWith(" (this computer has 1.9.0)."));

    banner.updateNow();
    // The banner leaves installing once the refusal arrives and reports it as a single toast.
    ASSERT_TRUE(test::waitUntil([&] { return !banner.installing(); }, 20000));
    ASSERT_EQ(toasts.rowCount(), 1);
    EXPECT_EQ(toasts.data(toasts.index(0), Toasts::TextRole).toString(),
        "Could not update: The update's signature does not match the downloaded file");
    EXPECT_FALSE(launched);
    EXPECT_EQ(quits, 0);
}

// What the release script writes is what the program accepts.
TEST_F(UpdateFlow, TheReleaseScriptsManifestIsAccepted)
{
    server.serve("/files/installer.exe", installer);
    const QString manifest = temp.filePath("latest.json");
    test::run(QStringLiteral(VQ_SOURCE_DIR "/scripts/release-update.sh"),
        { "--version", "1.10.0", "--installer", releases->filePath("installer.exe"), "--url",
            server.url("/files/installer.exe"), "--secret-key", releases->filePath("publisher.key"), "--public-key",
            releases->filePath("publisher.pub"), "--notes", "Faster receipts.", "--out", manifest },
        releases->path());
    server.serve("/desktop/latest.json", test::readFile(manifest));
    QFile::remove(manifest);

    const HostResult offer = check();
    ASSERT_TRUE(offer.ok) << offer.error.toStdString();
    EXPECT_EQ(offer.value.toObject().value("notes").toString(), "Faster receipts.");
    const HostResult installed = install();
    ASSERT_TRUE(installed.ok) << installed.error.toStdString();
    ASSERT_TRUE(launched);
    EXPECT_TRUE(launched->bytes == installer);
    QFile::remove(launched->path);

    // The script refuses what would make a manifest the program cannot use.
    for (const QStringList& bad : { QStringList { "--version", "1.10", "--installer", releases->filePath("installer.exe"),
                                        "--url", server.url("/x"), "--secret-key", releases->filePath("publisher.key") },
             QStringList { "--version", "1.10.0", "--installer", releases->filePath("installer.exe"), "--url",
                 "http://example.com/x.exe", "--secret-key", releases->filePath("publisher.key") } })
        EXPECT_THROW(test::run(QStringLiteral(VQ_SOURCE_DIR "/scripts/release-update.sh"), bad, temp.path()), std::runtime_error);
}
