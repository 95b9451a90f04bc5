/*
 * Tests the per-user device PIN store and the secret stores beside it. DevicePins derives a salted
 * PBKDF2 hash and keeps it in the local database with an attempt counter and a lock time. It
 * answers checks from a clock the fixture controls, and the lock tests walk that clock through
 * tables of steps. FileSecretStore and KeychainSecretStore are checked for round trips, removal
 * and asynchronous reads, and the file store also for owner-only permissions. openSecretStore is
 * checked to pick the credential store where a Secret Service answers and the file otherwise.
 */
#include "DevicePins.h"
#include "LocalDatabase.h"
#include "SecretStore.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vq;

namespace {

// Each test gets a fresh database in its own temporary folder and a DevicePins bound to it with a
// fake clock.
class DevicePinsTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so dir exists before the database opens a file
    // inside it, and database and now are ready before pins is built. The clock lambda reads now
    // on every call, so a test moves time just by adding to it.
    DevicePinsTest()
        : database(LocalDatabase::open(dir.filePath("tillharbour")).take())
        , pins(database.get(), [this] { return now; })
    {
    }

    QJsonObject record(const QString& userId)
    {
        // Falls back to an empty object when the user has no row, so field lookups on a missing
        // record give undefined values rather than failing.
        return database->reader().get(Table::DevicePins, userId).value_or(QJsonObject {});
    }

    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> database;
    // A fixed starting time in milliseconds; only the amounts the tests add to it matter.
    qint64 now = 1'700'000'000'000;
    DevicePins pins;
};

} // namespace

// Pins the derivation to known outputs. The first call uses the default iteration count with a
// 16-byte salt, and the second names its own count, so a change to the algorithm or to the default
// shows up here.
TEST(DevicePinDerivation, IsPbkdf2HmacSha256)
{
    // Reference values from an independent PBKDF2 implementation.
    QByteArray salt;
    // Salt bytes 0 through 15.
    for (char i = 0; i < 16; ++i)
        salt.append(i);
    EXPECT_EQ(DevicePins::derive("1234", salt), "869e6c8350c5beb0acc399fbaac3b60d220433896b26a647734d0d8f1586e1fa");
    EXPECT_EQ(DevicePins::derive("password", "salt", 4096),
        "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

TEST(DevicePinDerivation, OnlyFourDigitsArePins)
{
    for (const char* good : { "0000", "1234", "9071" })
        EXPECT_TRUE(DevicePins::isValidPin(good)) << good;
    // Exactly four ASCII digits pass. Empty, short, long, lettered and space-led input is refused,
    // and so are digits from another script; fromUtf8 keeps that multi-byte case intact.
    for (const char* bad : { "", "123", "12345", "12a4", " 123", "١٢٣٤" })
        EXPECT_FALSE(DevicePins::isValidPin(QString::fromUtf8(bad))) << bad;
}

TEST_F(DevicePinsTest, StoresOnlyASaltedHash)
{
    ASSERT_TRUE(pins.setPinNow("u1", "b1", "9071"));
    const QJsonObject first = record("u1");
    EXPECT_EQ(first.value("businessId").toString(), "b1");
    // The hash is stored as 64 lowercase hex characters (32 bytes) and the salt as 32 (16 bytes);
    // neither field holds the PIN itself.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(first.value("pinHash").toString()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(first.value("salt").toString()).hasMatch());
    // Reading with a default of -1 makes a missing field fail instead of passing as 0.
    EXPECT_EQ(first.value("failedAttempts").toInt(-1), 0);
    EXPECT_TRUE(first.value("lockedUntil").isNull());
    // Recomputing from the stored salt proves the stored hash is exactly derive of the PIN and
    // that salt.
    EXPECT_EQ(first.value("pinHash").toString(),
        DevicePins::derive("9071", QByteArray::fromHex(first.value("salt").toString().toLatin1())));

    // Setting it again replaces it, with a new salt.
    ASSERT_TRUE(pins.setPinNow("u1", "b1", "9071"));
    // A repeated setPinNow draws a new salt rather than reusing the old one, yet the same PIN
    // still verifies.
    EXPECT_NE(record("u1").value("salt"), first.value("salt"));
    EXPECT_EQ(pins.verifyNow("u1", "9071").outcome, PinCheck::Outcome::Ok);
    // A PIN that fails isValidPin makes setPinNow return false.
    EXPECT_FALSE(pins.setPinNow("u1", "b1", "12a4"));
}

TEST_F(DevicePinsTest, FiveWrongPinsLockForThirtySeconds)
{
    ASSERT_TRUE(pins.setPinNow("u1", "b1", "2468"));
    using O = PinCheck::Outcome;
    struct Step {
        qint64 advanceMs;
        const char* pin;
        O outcome;
        int attemptsLeft;
        int seconds;
    };
    // Each step adds advanceMs to the clock before checking. After the fifth wrong PIN the lock
    // starts at 30 s. At +10.2 s, 19.8 s remain and are shown as 20. At +29.999 s, 1 ms remains
    // and is shown as 1. At exactly +30 s the lock is over.
    const Step steps[] = {
        { 0, "1111", O::Wrong, 4, 0 }, { 0, "1111", O::Wrong, 3, 0 }, { 0, "1111", O::Wrong, 2, 0 },
        { 0, "1111", O::Wrong, 1, 0 }, // the fourth: one more try
        { 0, "1111", O::Locked, 0, 30 },
        { 10'200, "2468", O::Locked, 0, 20 }, // even the right PIN waits; 19.8 s round up
        { 19'799, "2468", O::Locked, 0, 1 }, { 1, "2468", O::Ok, 0, 0 }, // the lock has passed
        { 0, "1111", O::Wrong, 4, 0 }, // and the count started again
    };
    int i = 0;
    for (const Step& step : steps) {
        now += step.advanceMs;
        const PinCheck check = pins.verifyNow("u1", step.pin);
        EXPECT_EQ(check.outcome, step.outcome) << "step " << i;
        EXPECT_EQ(check.attemptsLeft, step.attemptsLeft) << "step " << i;
        EXPECT_EQ(check.secondsToWait, step.seconds) << "step " << i;
        ++i;
    }
}

// Once a lock has happened, the counter does not refill when the lock expires. Any wrong PIN after
// it locks again at once, and only a correct PIN restores the full set of tries.
TEST_F(DevicePinsTest, AfterALockEachWrongPinLocksAgainUntilACorrectOne)
{
    ASSERT_TRUE(pins.setPinNow("u1", "b1", "2468"));
    // Uses up every attempt so the account starts the table locked.
    for (int i = 0; i < DevicePins::kMaxAttempts; ++i)
        pins.verifyNow("u1", "0000");
    using O = PinCheck::Outcome;
    struct Step {
        qint64 advanceMs;
        const char* pin;
        O outcome;
        int attemptsLeft;
        int seconds;
    };
    // The first step comes exactly kLockMs after the lock began, so that lock has just expired.
    // After the relock, 29.999 s leaves 1 ms, and one more millisecond ends it. The wrong 1357
    // then relocks at once instead of using a first try.
    const Step steps[] = {
        { DevicePins::kLockMs, "0000", O::Locked, 0, 30 }, // the lock ran out: one wrong PIN locks again
        { 29'999, "2468", O::Locked, 0, 1 }, // still locked, even for the right PIN
        { 1, "1357", O::Locked, 0, 30 }, // and again, with no fresh five guesses
        { DevicePins::kLockMs, "2468", O::Ok, 0, 0 }, // a correct PIN ends it
        { 0, "0000", O::Wrong, 4, 0 }, // the count starts again from the beginning
        { 0, "0000", O::Wrong, 3, 0 },
    };
    int i = 0;
    for (const Step& step : steps) {
        now += step.advanceMs;
        const PinCheck check = pins.verifyNow("u1", step.pin);
        EXPECT_EQ(check.outcome, step.outcome) << "step " << i;
        EXPECT_EQ(check.attemptsLeft, step.attemptsLeft) << "step " << i;
        EXPECT_EQ(check.secondsToWait, step.seconds) << "step " << i;
        ++i;
    }
    // The stored counter holds the two wrong guesses made since the correct PIN, matching the 3
    // tries left.
    EXPECT_EQ(record("u1").value("failedAttempts").toInt(-1), 2);
}

TEST_F(DevicePinsTest, NoPinForSomeoneElse)
{
    ASSERT_TRUE(pins.setPinNow("u1", "b1", "2468"));
    // A PIN set for one user neither verifies for another nor counts as theirs.
    EXPECT_EQ(pins.verifyNow("u2", "2468").outcome, PinCheck::Outcome::NoPin);
    EXPECT_TRUE(pins.hasPin("u1"));
    EXPECT_FALSE(pins.hasPin("u2"));
}

TEST_F(DevicePinsTest, DerivationAnswersLaterOnTheCallingThread)
{
    bool stored = false;
    bool answered = false;
    // setPin hands the work off and reports through the callback, so the answer must not arrive
    // before the call returns.
    pins.setPin("u1", "b1", "1357", nullptr, [&](bool ok) {
        stored = ok;
        answered = true;
    });
    EXPECT_FALSE(answered) << "the derivation must not run inside the call";
    // Allows up to 20 s for the derivation to finish and the callback to run.
    ASSERT_TRUE(test::waitUntil([&] { return answered; }, 20000));
    ASSERT_TRUE(stored);

    std::optional<PinCheck> check;
    // verify follows the same pattern: no result inside the call, an Ok outcome later.
    pins.verify("u1", "1357", nullptr, [&](PinCheck c) { check = c; });
    EXPECT_FALSE(check.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return check.has_value(); }, 20000));
    EXPECT_EQ(check->outcome, PinCheck::Outcome::Ok);
}

TEST(DevicePinsWithoutDatabase, EveryPinIsUnknown)
{
    // With no database, setting fails, checks report NoPin and hasPin is false.
    DevicePins pins(nullptr);
    EXPECT_FALSE(pins.setPinNow("u1", "b1", "1234"));
    EXPECT_EQ(pins.verifyNow("u1", "1234").outcome, PinCheck::Outcome::NoPin);
    EXPECT_FALSE(pins.hasPin("u1"));
}

// ---- secrets at rest ----

TEST(FileSecretStore, KeepsSecretsInAFileOnlyItsOwnerCanRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vault/credentials.json");
    FileSecretStore store(path);
    // The store answers nullopt for an absent key before any file has been written.
    EXPECT_EQ(store.readNow("session"), std::nullopt);

    // The first write has to create the missing vault folder as well as the file.
    store.write("session", "{\"accessToken\":\"a1\"}");
    store.write("pinCredential:u1", "vqp_secret");
    EXPECT_EQ(store.readNow("session"), QString("{\"accessToken\":\"a1\"}"));
    // Every group and other permission bit; all must be clear on the file.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(path).permissions() & others, 0);
    EXPECT_TRUE(QFileInfo(path).permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The folder must be unreadable by group and others too.
    EXPECT_EQ(QFileInfo(dir.filePath("vault")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // Removing one key leaves the other in place.
    store.remove("session");
    EXPECT_EQ(store.readNow("session"), std::nullopt);
    EXPECT_EQ(store.readNow("pinCredential:u1"), QString("vqp_secret"));

    std::optional<QString> later;
    bool answered = false;
    // read answers through its callback after it returns, not inside the call.
    store.read("pinCredential:u1", nullptr, [&](std::optional<QString> v) {
        later = v;
        answered = true;
    });
    EXPECT_FALSE(answered);
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(later, QString("vqp_secret"));
}

TEST(FileSecretStore, NarrowsAFileOthersCouldReadAndSurvivesAGarbledOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("credentials.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    // Starts from a file that is not JSON and is readable by group and others.
    QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    FileSecretStore store(path);
    // The garbled contents read as no value instead of an error.
    EXPECT_EQ(store.readNow("session"), std::nullopt);
    // Writing replaces the garbage and narrows the permissions to the owner.
    store.write("session", "s");
    EXPECT_EQ(store.readNow("session"), QString("s"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

// The credential-store path runs where a Secret Service can be started: the test
// `test_signin_keychain` runs this program inside a private D-Bus session with an
// unlocked GNOME keyring and sets VQ_TEST_SECRET_SERVICE.
TEST(KeychainSecretStore, KeepsSecretsInTheCredentialStore)
{
    // Skips unless the wrapper script has started a Secret Service and set the variable.
    if (qEnvironmentVariable("VQ_TEST_SECRET_SERVICE") != "1")
        GTEST_SKIP() << "no Secret Service here: run through tests/core/with-secret-service.sh "
                        "(needs dbus-run-session and gnome-keyring-daemon)";
    const QString service = QStringLiteral("com.tillharbour.desktop.tests");
    QString why;
    // probe fills why with what went wrong, which the assertion prints.
    ASSERT_TRUE(KeychainSecretStore::probe(service, &why)) << why.toStdString();

    QTemporaryDir dir;
    // openSecretStore prefers the credential store when it works and then never creates the
    // fallback file.
    std::unique_ptr<SecretStore> chosen = openSecretStore(service, dir.filePath("credentials.json"));
    EXPECT_EQ(chosen->kind(), "keychain");
    EXPECT_FALSE(QFile::exists(dir.filePath("credentials.json")));

    KeychainSecretStore store(service);
    store.write("session", "tokens-1");
    store.write("session", "tokens-2");
    // Two writes in a row leave the second value, since queued operations run in the order asked.
    EXPECT_EQ(store.readNow("session"), QString("tokens-2")) << "operations run in the order asked";
    store.write("pinCredential:u1", "vqp_secret");
    store.remove("session");
    // session starts with a sentinel so that a read that never answered cannot pass as the
    // expected nullopt. Only the second read is waited for; since operations run in order, the
    // first has answered by then.
    std::optional<QString> session = QString("unanswered");
    std::optional<QString> credential;
    bool answered = false;
    store.read("session", nullptr, [&](std::optional<QString> v) { session = v; });
    store.read("pinCredential:u1", nullptr, [&](std::optional<QString> v) {
        credential = v;
        answered = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(session, std::nullopt);
    EXPECT_EQ(credential, QString("vqp_secret"));
    store.remove("pinCredential:u1");
    EXPECT_EQ(store.readNow("pinCredential:u1"), std::nullopt);
}

TEST(SecretStoreChoice, FallsBackToTheFileWhereNoCredentialStoreAnswers)
{
    // The fallback can only be seen where no D-Bus session exists, so the test skips wherever one
    // might answer.
    if (qEnvironmentVariable("VQ_TEST_SECRET_SERVICE") == "1"
        || !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a D-Bus session is present; the fallback is tested where none is";
    QTemporaryDir dir;
    std::unique_ptr<SecretStore> store
        = openSecretStore("com.tillharbour.desktop.tests", dir.filePath("credentials.json"));
    // With no credential store the choice is the file, and a write creates it at the given path.
    EXPECT_EQ(store->kind(), "file");
    store->write("session", "s");
    EXPECT_EQ(store->readNow("session"), QString("s"));
    EXPECT_TRUE(QFile::exists(dir.filePath("credentials.json")));
}
