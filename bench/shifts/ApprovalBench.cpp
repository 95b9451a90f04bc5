// How long a manager's approval takes from the fourth PIN digit to "approved" (goal:
// under 300 ms on a counter computer), and the two key derivations it is made of.
//
//   bench_approval --benchmark_min_time=2

#include "Approval.h"
#include "DevicePins.h"
#include "DeviceSessions.h"
#include "KeyDerivation.h"
#include "LocalDatabase.h"
#include "ManagerApproval.h"
#include "ManagerApprovalModel.h"
#include "SecretStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QByteArray kSalt = QByteArray("vendorquill.manager-approval.v1:vqp_") + QByteArray(43, 'x');

void BM_DeriveWithOpenSsl(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vq::crypto::pbkdf2Sha256("2580", kSalt, vq::approval::kKeyIterations, 32));
}
BENCHMARK(BM_DeriveWithOpenSsl)->Unit(benchmark::kMillisecond);

// What the program used before, for the comparison.
void BM_DeriveWithQtDigestor(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QPasswordDigestor::deriveKeyPbkdf2(
            QCryptographicHash::Sha256, "2580", kSalt, vq::approval::kKeyIterations, 32));
}
BENCHMARK(BM_DeriveWithQtDigestor)->Unit(benchmark::kMillisecond);

// The panel with a manager chosen and four digits typed: Approve, then the event loop
// runs until the approver (with the signing key of a cloud shop) comes back.
void BM_FourthDigitToApproved(benchmark::State& state)
{
    QTemporaryDir dir;
    auto db = vq::LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
    vq::FileSecretStore secrets(dir.filePath(QStringLiteral("credentials.json")));
    vq::DevicePins pins(db.get());
    vq::DeviceSessions sessions(db.get(), &secrets);
    db->transaction([&](vq::LocalDatabase::Tx& tx) {
        tx.put(vq::Table::DeviceSessions,
            QJsonObject { { "userId", "m1" },
                { "user", QJsonObject { { "id", "m1" }, { "name", "Ama" }, { "businessId", "b1" }, { "role", "owner" } } },
                { "business", QJsonObject { { "id", "b1" } } } });
    });
    sessions.setCredential(QStringLiteral("m1"), vq::PinCredential { QStringLiteral("cred-1"), QStringLiteral("vqp_secret"), true });
    pins.setPinNow(QStringLiteral("m1"), QStringLiteral("b1"), QStringLiteral("2580"));
    vq::approval::ApprovalDesk desk(pins, sessions);
    vq::approval::ManagerApprovalModel panel(&desk);
    panel.setBusinessId(QStringLiteral("b1"));
    panel.setUserId(QStringLiteral("c1"));
    panel.setPermission(QStringLiteral("sales.void"));
    panel.setSignedApproval(true);
    panel.reload();
    if (panel.choices().size() != 1) {
        state.SkipWithError("the manager is not offered");
        return;
    }
    bool approved = false;
    QObject::connect(&panel, &vq::approval::ManagerApprovalModel::approved, [&] { approved = true; });
    for (auto _ : state) {
        approved = false;
        panel.setPin(QStringLiteral("2580"));
        panel.approve();
        while (!approved)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}
BENCHMARK(BM_FourthDigitToApproved)->Unit(benchmark::kMillisecond)->UseRealTime();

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
