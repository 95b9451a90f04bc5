// The scanner's frame path: 1280 x 720 camera frames holding a ZXing-written code,
// decoded as the camera dialog decodes them. Goal: at least 10 frames a second, so a
// code held to the camera is read before the cashier notices a wait. Frames without a
// code cost the most (every format is tried everywhere) and are most of a live feed.
#include "Ean13.h"
#include "FrameDecoder.h"
#include "ZxingDrawn.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

void decodeFrames(benchmark::State& state, const QList<QImage>& frames)
{
    qint64 read = 0;
    qsizetype i = 0;
    for (auto _ : state) {
        if (vq::labels::decodeFrame(frames[i++ % frames.size()]))
            ++read;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["read"] = double(read) / double(state.iterations());
}

void BM_FrameWithACode(benchmark::State& state)
{
    QList<QImage> frames;
    const char* formats[][2] = { { "EAN-13", "6001234567899" }, { "UPC-A", "036000291452" },
        { "Code 128", "VQ-MILO-400G" }, { "EAN-8", "96385074" } };
    int shift = 0;
    for (const auto& f : formats)
        frames.append(vq::test::cameraFrame(
            vq::test::zxingBarcode(QString::fromLatin1(f[0]), QString::fromLatin1(f[1]), 400, 160), shift += 131));
    decodeFrames(state, frames);
}
BENCHMARK(BM_FrameWithACode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FrameWithoutACode(benchmark::State& state)
{
    QImage blank = vq::test::cameraFrame(QImage(400, 160, QImage::Format_Grayscale8));
    decodeFrames(state, { blank });
}
BENCHMARK(BM_FrameWithoutACode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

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
