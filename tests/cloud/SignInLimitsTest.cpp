// Guessing passwords and PINs, and floods of sign-ins, on both stores: failed sign-ins
// are counted per identifier and per client address in the store, and password hashing
// runs a bounded number at a time.

#include "CloudTestSupport.h"

#include "Access.h"
#include "service/Crypto.h"

#include <thread>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Lock length of 15 minutes; it matches signInLockMs and the Retry-After of 900 seconds checked
// below.
constexpr qint64 kLockMs = 15 * 60 * 1000;

// A client that says which address it comes from, as a proxy in front of the service would.
Reply signIn(int port, const QString& identifier, const QString& password, const std::string& address)
{
    // Uses a raw httplib client instead of the test Client, so the X-Forwarded-For header can be
    // set.
    httplib::Client client("127.0.0.1", port);
    // Reads may wait up to 30 seconds, so a sign-in held behind other hashing is not cut short.
    client.set_read_timeout(30, 0);
    const QByteArray body = QJsonDocument(QJsonObject { { QStringLiteral("identifier"), identifier },
                                              { QStringLiteral("password"), password } })
                                .toJson(QJsonDocument::Compact);
    // The header always starts with the same hop and only its last entry varies between calls, so
    // the different per-address counts in these tests come from that last entry.
    const auto result = client.Post(
        "/auth/login", { { "X-Forwarded-For", "198.51.100.7, " + address } }, body.toStdString(), "application/json");
    // When no response arrives, a default Reply is returned, so status checks fail instead of
    // reading a null result.
    Reply reply;
    if (result) {
        reply.status = result->status;
        reply.body = QByteArray::fromStdString(result->body);
        reply.headers = result->headers;
    }
    return reply;
}

class SignInLimitsTest : public CloudTest {
protected:
    // Small limits: three failures per identifier and six per address within ten minutes, then a
    // 15-minute lock. trustForwardedFor makes the service take the address from the header.
    void configure(ServiceConfig& c) override
    {
        c.signInMaxFailuresPerIdentifier = 3;
        c.signInMaxFailuresPerAddress = 6;
        c.signInWindowMs = 10 * 60 * 1000;
        c.signInLockMs = kLockMs;
        c.trustForwardedFor = true;
    }

    void SetUp() override
    {
        CloudTest::SetUp();
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
        // The owner also gets an email, so the same account can be named by phone or by email.
        owner = cloud->addPerson(
            shop, vqa::kOwnerRole, QStringLiteral("0241000001"), {}, QStringLiteral("owner@adom.example"));
        cashier = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000002"), QStringLiteral("cashier"));
    }

    // All calls share one default address unless a test passes another.
    Reply login(const QString& identifier, const QString& password, const std::string& address = "203.0.113.1")
    {
        return signIn(cloud->port(), identifier, password, address);
    }

    QString shop;
    Person owner;
    Person cashier;
};

TEST_P(SignInLimitsTest, WrongPasswordsPauseTheAccountInEveryFormOfItsIdentifier)
{
    // Three wrong passwords reach the per-identifier limit of three.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login(QStringLiteral("0241000001"), QStringLiteral("guess-%1").arg(i)).status, 401);

    // Paused: even the right password waits, whichever way the account is named and
    // from whichever address.
    const struct {
        // The same account is named by local phone, by international phone with spaces and by
        // email in other letter case, each from a new address; all three are paused, so the lock
        // follows the account rather than the text or the address.
        const char* identifier;
        const char* address;
    } forms[] = {
        { "0241000001", "203.0.113.1" },
        { "+233 24 100 0001", "203.0.113.2" },
        { "OWNER@adom.example", "203.0.113.3" },
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.identifier);
        const Reply r = login(QString::fromUtf8(f.identifier), owner.password, f.address);
        EXPECT_EQ(r.status, 429);
        EXPECT_EQ(r.message(), QStringLiteral("Too many failed sign-ins for this account. Try again in 15 minutes."));
        // No time has passed, so Retry-After covers the whole lock: 900 seconds.
        EXPECT_EQ(r.header("Retry-After"), "900");
    }
    // Someone else on the same network signs in as usual.
    EXPECT_EQ(login(*cashier.user.phone, cashier.password).status, 200);

    // The clock moves to 61 seconds before the lock ends, and the 61 seconds left are reported as
    // 2 minutes, so part minutes round up.
    cloud->advance(kLockMs - 61 * 1000);
    EXPECT_EQ(login(QStringLiteral("0241000001"), owner.password).message(),
        QStringLiteral("Too many failed sign-ins for this account. Try again in 2 minutes."));
    // The lock ends exactly here, and the right password is accepted.
    cloud->advance(61 * 1000);
    ASSERT_EQ(login(QStringLiteral("0241000001"), owner.password).status, 200);
    // The right password started the count again.
    EXPECT_EQ(login(QStringLiteral("0241000001"), QStringLiteral("guess")).status, 401);
    // After a success, two wrong guesses stay under the limit of three, so the right password
    // still gets in; had the earlier three still counted, it would be refused.
    EXPECT_EQ(login(QStringLiteral("0241000001"), QStringLiteral("guess")).status, 401);
    EXPECT_EQ(login(QStringLiteral("0241000001"), owner.password).status, 200);
}

TEST_P(SignInLimitsTest, GuessesSpreadOverAccountsPauseTheAddress)
{
    // Unknown accounts count too, so guessing who exists is paused alike.
    const QStringList identifiers = { QStringLiteral("0241000001"), QStringLiteral("0241000002"),
        QStringLiteral("0249999999"), QStringLiteral("nobody@adom.example"), QStringLiteral("0241000001"),
        QStringLiteral("0241000002") };
    // Six failures from one address across four identifiers (two unknown) reach the address limit
    // of six. No identifier reaches three: 0241000001 and 0241000002 fail twice each.
    for (const QString& identifier : identifiers)
        EXPECT_EQ(login(identifier, QStringLiteral("wrong"), "203.0.113.9").status, 401) << identifier.toStdString();

    // From the paused address, even a right password is refused with 429.
    const Reply paused = login(*cashier.user.phone, cashier.password, "203.0.113.9");
    EXPECT_EQ(paused.status, 429);
    EXPECT_EQ(paused.message(), QStringLiteral("Too many failed sign-ins from this network. Try again in 15 minutes."));
    // Another address is not affected by that pause.
    EXPECT_EQ(login(*cashier.user.phone, cashier.password, "203.0.113.10").status, 200);
}

TEST_P(SignInLimitsTest, RightSecretsDoNotCountAgainstTheAddress)
{
    // A shop's tills share one address and sign in all day.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(login(*cashier.user.phone, cashier.password).status, 200) << "sign-in " << i + 1;
    // After twelve good sign-ins from the same address, one wrong guess gives 401 and not 429, so
    // successes do not count toward the address limit.
    EXPECT_EQ(login(*owner.user.phone, QStringLiteral("wrong")).status, 401);
    EXPECT_EQ(login(*owner.user.phone, owner.password).status, 200);
}

TEST_P(SignInLimitsTest, WrongPinsCountAgainstTheAddress)
{
    // The cashier registers PIN 2468. The reply object is reused as the body of each PIN sign-in,
    // with its pin field replaced.
    const QString token = cloud->login(cashier).value(QStringLiteral("accessToken")).toString();
    const Reply pin = cloud->client().post(
        QStringLiteral("/auth/pin"), QJsonObject { { QStringLiteral("pin"), QStringLiteral("2468") } }, token);
    ASSERT_EQ(pin.status, 201);
    httplib::Client client("127.0.0.1", cloud->port());
    // Sends a PIN sign-in with chosen digits from a chosen address; it returns 0 when no response
    // arrives.
    const auto pinLogin = [&](const char* digits, const std::string& address) {
        QJsonObject body = pin.object();
        body.insert(QStringLiteral("pin"), QString::fromLatin1(digits));
        const auto r = client.Post("/auth/pin/login", { { "X-Forwarded-For", address } },
            QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        return r ? r->status : 0;
    };
    // Forged credentials and wrong PINs from one address, under the credential's own lock.
    for (int i = 0; i < 4; ++i) {
        // Four forged credentials go through the test client, which sets no forwarded header, and
        // each gets 401.
        const Reply forged = cloud->client().post(QStringLiteral("/auth/pin/login"),
            QJsonObject { { QStringLiteral("credentialId"), QStringLiteral("made-up") },
                { QStringLiteral("secret"), QStringLiteral("vqp_guess") }, { QStringLiteral("pin"), QStringLiteral("1111") } });
        EXPECT_EQ(forged.status, 401);
    }
    // Four forged attempts and two wrong PINs make six failures from the loopback address, the
    // address limit, while the real credential has only two, under its limit of three.
    EXPECT_EQ(pinLogin("1111", "127.0.0.1"), 401);
    EXPECT_EQ(pinLogin("1111", "127.0.0.1"), 401);
    // The right PIN from the paused address gets 429, but from another address it gets 200.
    EXPECT_EQ(pinLogin("2468", "127.0.0.1"), 429);
    EXPECT_EQ(pinLogin("2468", "203.0.113.20"), 200);
}

TEST_P(SignInLimitsTest, SimultaneousGuessesNeverPassTheLimit)
{
    // Eight simultaneous wrong guesses for one account, all from one address.
    constexpr int kThreads = 8;
    std::atomic<int> checked { 0 };
    std::atomic<int> paused { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const Reply r = signIn(cloud->port(), QStringLiteral("0241000001"), QStringLiteral("guess-%1").arg(i),
                "203.0.113.30");
            (r.status == 401 ? checked : paused)++;
            // Any answer that is not a checked 401 must be the pause, 429.
            if (r.status != 401)
                EXPECT_EQ(r.status, 429);
        });
    }
    for (auto& t : threads)
        t.join();
    // Exactly three attempts reach the password check, the per-identifier limit, however the eight
    // requests interleave.
    EXPECT_EQ(checked.load(), 3);
    EXPECT_EQ(paused.load(), kThreads - 3);
}

TEST_P(SignInLimitsTest, ServicesSharingTheStoreShareTheCounts)
{
    // A second service on the same store, with the same limits and the first service's clock, so
    // both measure lock times alike.
    TestCloud second(GetParam(), [&](ServiceConfig& c) {
        configure(c);
        cloud->store().applyTo(c);
        c.clock = [this] { return cloud->now(); };
    });
    // Failures alternate between the services: two on the first and one on the second make three,
    // and the right password on the second then gets 429.
    EXPECT_EQ(login(*owner.user.phone, QStringLiteral("wrong")).status, 401);
    EXPECT_EQ(signIn(second.port(), *owner.user.phone, QStringLiteral("wrong"), "203.0.113.1").status, 401);
    EXPECT_EQ(login(*owner.user.phone, QStringLiteral("wrong")).status, 401);
    EXPECT_EQ(signIn(second.port(), *owner.user.phone, owner.password, "203.0.113.1").status, 429);
}

INSTANTIATE_TEST_SUITE_P(Backends, SignInLimitsTest, allBackends(), backendName);

// Each hash takes its memory for its whole run: only so many run at once, a few more
// wait their turn, and the rest are told the service is busy.
TEST(PasswordHashingTest, RunsABoundedNumberAtOnce)
{
    // Every case verifies against this one stored hash, made by a hasher with no gate settings
    // given.
    const crypto::PasswordCost cost { 1, 4 * 1024 * 1024 };
    const crypto::PasswordHasher maker(cost);
    const QString stored = maker.hash(QStringLiteral("the-password"));

    const struct {
        int concurrent;
        int waiters;
    } cases[] = { { 1, 0 }, { 2, 2 }, { 3, 64 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "concurrent " << c.concurrent << ", waiters " << c.waiters);
        // The gate allows c.concurrent runs at once and c.waiters queued callers.
        const crypto::PasswordHasher hasher(cost, { c.concurrent, c.waiters, 60 * 1000 });
        std::atomic<bool> done { false };
        std::atomic<int> most { 0 };
        // A watcher polls running() and keeps the highest value seen until all twelve threads are
        // done.
        std::thread watcher([&] {
            while (!done) {
                most = std::max(most.load(), hasher.running());
                std::this_thread::yield();
            }
        });
        std::atomic<int> verified { 0 };
        std::atomic<int> busy { 0 };
        std::vector<std::thread> threads;
        // Twelve threads verify at once; each one either succeeds or catches HasherBusy, so the
        // two counts add up to twelve.
        for (int i = 0; i < 12; ++i) {
            threads.emplace_back([&] {
                try {
                    if (hasher.verify(stored, QStringLiteral("the-password")))
                        ++verified;
                } catch (const crypto::HasherBusy&) {
                    ++busy;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        done = true;
        watcher.join();
        EXPECT_LE(most.load(), c.concurrent);
        EXPECT_GE(most.load(), 1);
        EXPECT_EQ(verified + busy, 12);
        // At least min(12, concurrent) calls succeed, because the calls admitted to run are never
        // refused.
        EXPECT_GE(verified.load(), std::min(12, c.concurrent));
        // With 64 waiters the queue can take every caller, so none is turned away.
        if (c.waiters >= 12)
            EXPECT_EQ(busy.load(), 0);
        // Once every thread has joined, no hash is still running.
        EXPECT_EQ(hasher.running(), 0);
    }
}

TEST(PasswordHashingTest, AFullGateRefusesAtOnceWhenNoOneMayWait)
{
    const crypto::PasswordCost cost { 3, 32 * 1024 * 1024 };
    // A gate of one run and no waiters.
    const crypto::PasswordHasher hasher(cost, { 1, 0, 60 * 1000 });
    std::thread slow([&] { hasher.hash(QStringLiteral("a-long-hash")); });
    // Spins until the slow hash holds the only place, so the verify below meets a full gate.
    while (hasher.running() == 0)
        std::this_thread::yield();
    // With no waiting place, the verify is refused at once with HasherBusy.
    EXPECT_THROW(hasher.verify(QStringLiteral("$argon2id$whatever"), QStringLiteral("x")), crypto::HasherBusy);
    slow.join();
    // Once the slow hash ends, the gate is free, and verifying against the made-up hash returns
    // false instead of throwing.
    EXPECT_FALSE(hasher.verify(QStringLiteral("$argon2id$whatever"), QStringLiteral("x")));
}

// Over HTTP: a sign-in that finds hashing saturated is told to try again, and the
// attempt does not count as a failure.
class SaturatedHashingTest : public CloudTest {
protected:
    void configure(ServiceConfig& c) override
    {
        // One hash at a time, no waiters, and a single failure locks the identifier.
        c.passwordCost = { 3, 32 * 1024 * 1024 };
        c.maxConcurrentHashes = 1;
        c.maxHashWaiters = 0;
        c.signInMaxFailuresPerIdentifier = 1;
    }
};

TEST_P(SaturatedHashingTest, BusyAnswersDoNotCountAsFailures)
{
    const QString shop = cloud->createBusiness(QStringLiteral("Adom Provisions"));
    const Person owner = cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001"));
    // A sign-in for an unknown identifier keeps the only hashing place busy.
    std::thread slow([&] { Client(cloud->port()).post(QStringLiteral("/auth/login"),
                               QJsonObject { { QStringLiteral("identifier"), QStringLiteral("0249999999") },
                                   { QStringLiteral("password"), QStringLiteral("x") } }); });
    // Waits until that sign-in is hashing, so the next request meets a full gate.
    while (cloud->context().hasher().running() == 0)
        std::this_thread::yield();
    // The owner's wrong password arrives while the gate is full and gets 503 instead of 401.
    const Reply busy = cloud->client().post(QStringLiteral("/auth/login"),
        QJsonObject { { QStringLiteral("identifier"), *owner.user.phone },
            { QStringLiteral("password"), QStringLiteral("wrong") } });
    slow.join();
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.message(), QStringLiteral("The service is busy. Try again in a moment."));
    EXPECT_FALSE(busy.header("Retry-After").empty());
    // One failure is the limit here: had the busy answer counted, this would be refused.
    EXPECT_EQ(cloud->login(owner).value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
        owner.user.id);
}

INSTANTIATE_TEST_SUITE_P(Backends, SaturatedHashingTest, allBackends(), backendName);

} // namespace
