// A palette change, from the owner's click to the end of the next frame on screen: every
// binding to Theme in the window is worked out again and the window repaints. Measured on
// the signed-in shell showing the branding tab (its swatches, choices and the live preview),
// rendered by Qt's software renderer offscreen, as the screenshots are (the frame is
// rendered on demand there, which also counts reading it back). The goal is one frame at
// 60 Hz: under 16 ms.

#include "AppContext.h"
#include "AuthStore.h"
#include "BrandTheme.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "Router.h"
#include "SecretStore.h"
#include "SettingsContext.h"
#include "Themes.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_SettingsPlugin)

namespace {

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_PaletteChangeToNextFrame(benchmark::State& state)
{
    QTemporaryDir dir;
    vq::AppContext::Options options;
    options.storage = std::make_unique<vq::KeyValueStore>(dir.filePath(QStringLiteral("storage.ini")));
    options.secrets = std::make_unique<vq::FileSecretStore>(dir.filePath(QStringLiteral("credentials.json")));
    options.database = vq::LocalDatabase::open(dir.filePath(QStringLiteral("tillharbour"))).take();
    options.apiUrl = QStringLiteral("http://127.0.0.1:9");
    options.startBackgroundWork = false;
    vq::AppContext context(std::move(options));
    context.exposeToQml();
    vq::settings::SettingsContext settings(context, nullptr);
    vq::Session owner;
    owner.accessToken = QStringLiteral("bench");
    owner.user = { { "id", "u1" }, { "businessId", "b1" }, { "name", "Ama Owusu" }, { "role", "owner" } };
    owner.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "cloud" }, { "themeId", "default" } };
    context.auth().sessionRestored(owner);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Vendorquill/Core/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        state.SkipWithError("the main window did not load");
        return;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    window->resize(1280, 800);
    context.start();
    context.router().navigate(QStringLiteral("/settings/branding"));
    window->show();
    // The offscreen platform has no display to swap to: a frame is rendered on demand, as
    // the screenshots take theirs, with the polish, sync and paint of a real frame.
    const auto nextFrame = [&] {
        QCoreApplication::processEvents();
        return window->grabWindow();
    };
    nextFrame();
    // What is measured, to look at.
    nextFrame().save(QDir::temp().filePath(QStringLiteral("bench-theme-frame.png")));

    const auto& palettes = vq::settings::palettes();
    int next = 1;
    double cpu = 0;
    for (auto _ : state) {
        const QString id = palettes.at(next++ % palettes.size()).id;
        const double cpuBefore = cpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        context.theme().preview(id, vq::settings::kDefaultTypographyId);
        benchmark::DoNotOptimize(nextFrame());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        cpu += cpuSeconds() - cpuBefore;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    context.theme().endPreview();
}
BENCHMARK(BM_PaletteChangeToNextFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
