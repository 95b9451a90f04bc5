// How long a PIN check takes, and whether the window stays responsive meanwhile.
//
//   bench_signin --benchmark_min_time=2
//
// BM_PinKeyPressToAnswer reports `longest_stall_ms`: the longest time the event
// loop went without running while a check was under way (the window would have
// frozen for that long).

#include "AppContext.h"
#include "AuthStore.h"
#include "DevicePins.h"
#include "DeviceSessions.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "PinScreenModel.h"
#include "Router.h"
#include "SecretStore.h"
#include "SignInService.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include <benchmark/benchmark.h>

namespace {

void BM_DerivePinHash(benchmark::State& state)
{
    const QByteArray salt(16, '\x5a');
    for (auto _ : state)
        benchmark::DoNotOptimize(vq::DevicePins::derive(QStringLiteral("2580"), salt));
}
BENCHMARK(BM_DerivePinHash)->Unit(benchmark::kMillisecond);

void BM_VerifyPinOnTheDevice(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = vq::LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
    vq::DevicePins pins(database.get());
    pins.setPinNow(QStringLiteral("u1"), QStringLiteral("b1"), QStringLiteral("2580"));
    for (auto _ : state) {
        const vq::PinCheck check = pins.verifyNow(QStringLiteral("u1"), QStringLiteral("2580"));
        if (check.outcome != vq::PinCheck::Outcome::Ok)
            state.SkipWithError("the PIN was not accepted");
    }
}
BENCHMARK(BM_VerifyPinOnTheDevice)->Unit(benchmark::kMillisecond);

// One counted attempt written to the device database: the part of a check that
// runs on the window's thread.
void BM_PinAttemptWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = vq::LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
    const QJsonObject record { { "userId", "u1" }, { "businessId", "b1" }, { "pinHash", QString(64, 'a') },
        { "salt", QString(32, 'b') }, { "failedAttempts", 0 }, { "lockedUntil", QJsonValue::Null } };
    for (auto _ : state)
        database->transaction([&](vq::LocalDatabase::Tx& tx) { tx.put(vq::Table::DevicePins, record); });
}
BENCHMARK(BM_PinAttemptWrite)->Unit(benchmark::kMillisecond);

// The same event loop with no check running: the stalls the machine itself causes
// (other programs on the same cores), to read the figures below against.
void BM_IdleEventLoop(benchmark::State& state)
{
    qint64 longestStall = 0;
    for (auto _ : state) {
        QElapsedTimer sinceLastTurn;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(
            &heartbeat, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceLastTurn.restart()); });
        QElapsedTimer total;
        total.start();
        sinceLastTurn.start();
        heartbeat.start();
        while (total.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        heartbeat.stop();
    }
    state.counters["longest_stall_ms"] = double(longestStall);
}
BENCHMARK(BM_IdleEventLoop)->Unit(benchmark::kMillisecond)->Iterations(6);

// The check as the PIN screen runs it: derivation on a worker thread, the answer
// back on the window's thread. `longest_stall_ms` shows what the window waits.
void BM_PinCheckOffTheWindowThread(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = vq::LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
    vq::DevicePins pins(database.get());
    pins.setPinNow(QStringLiteral("u1"), QStringLiteral("b1"), QStringLiteral("2580"));
    qint64 longestStall = 0;
    for (auto _ : state) {
        std::optional<vq::PinCheck> check;
        QElapsedTimer sinceLastTurn;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(
            &heartbeat, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceLastTurn.restart()); });
        const auto started = std::chrono::steady_clock::now();
        sinceLastTurn.start();
        heartbeat.start();
        pins.verify(QStringLiteral("u1"), QStringLiteral("2580"), nullptr, [&](vq::PinCheck c) { check = c; });
        longestStall = std::max(longestStall, sinceLastTurn.restart());
        while (!check)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        heartbeat.stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["longest_stall_ms"] = double(longestStall);
}
BENCHMARK(BM_PinCheckOffTheWindowThread)->Unit(benchmark::kMillisecond)->UseManualTime();

// From the fourth key press on the PIN screen to the signed-in answer (an offline
// session: no network is involved), with the event loop running as in the window.
void BM_PinKeyPressToAnswer(benchmark::State& state)
{
    QTemporaryDir dir;
    vq::AppContext::Options options;
    options.storage = std::make_unique<vq::KeyValueStore>(dir.filePath(QStringLiteral("storage.ini")));
    options.secrets = std::make_unique<vq::FileSecretStore>(dir.filePath(QStringLiteral("credentials.json")));
    options.database = vq::LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
    options.apiUrl = QStringLiteral("http://127.0.0.1:9");
    options.startBackgroundWork = false;
    vq::AppContext context(std::move(options));
    vq::Session person;
    person.user = { { "id", "u1" }, { "businessId", "b1" }, { "name", "Esi Badu" }, { "role", "cashier" } };
    person.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "cloud" } };
    context.signIn().deviceSessions().remember(person);
    context.signIn().pins().setPinNow(QStringLiteral("u1"), QStringLiteral("b1"), QStringLiteral("2580"));

    qint64 longestStall = 0;
    for (auto _ : state) {
        context.auth().loggedOut();
        vq::PinScreenModel screen(&context.signIn(), &context.router());
        screen.choose(QStringLiteral("u1"));
        screen.pressDigit(2);
        screen.pressDigit(5);
        screen.pressDigit(8);

        QElapsedTimer sinceLastTurn;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(
            &heartbeat, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceLastTurn.restart()); });
        const auto started = std::chrono::steady_clock::now();
        sinceLastTurn.start();
        heartbeat.start();
        screen.pressDigit(0);
        longestStall = std::max(longestStall, sinceLastTurn.restart());
        while (!context.auth().signedIn())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        heartbeat.stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["longest_stall_ms"] = double(longestStall);
}
BENCHMARK(BM_PinKeyPressToAnswer)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
