// A 12-megapixel camera photo (4000 x 3000 JPEG, as a phone writes it) made into the
// stored WebP: decode, shrink to 1600 pixels, encode. Goal: under 1 s per photo on the
// counter computer, done on the application thread while the form shows its progress.
#include "PhotoStore.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QByteArray cameraJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Detail everywhere, as in a real photo, so neither codec gets an easy picture.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 7 + y * 3) % 256, (x ^ y) % 256, (x * y / 97) % 256);
    }
    QPainter painter(&image);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 120));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Milo 400g"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    return bytes;
}

void BM_TwelveMegapixelPhotoToWebp(benchmark::State& state)
{
    const QByteArray jpeg = cameraJpeg(4000, 3000);
    qint64 stored = 0;
    for (auto _ : state) {
        const auto photo = vq::photos::compress(jpeg, QStringLiteral("photo-1765700000000.jpg"));
        if (!photo) {
            state.SkipWithError("the photo could not be compressed");
            break;
        }
        stored = photo->bytes.size();
    }
    state.counters["jpeg_kB"] = double(jpeg.size()) / 1024;
    state.counters["webp_kB"] = double(stored) / 1024;
}
BENCHMARK(BM_TwelveMegapixelPhotoToWebp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A 12-megapixel PNG (a screenshot or a scan) has no scaled decoding: the worst case.
void BM_TwelveMegapixelPngToWebp(benchmark::State& state)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 90));
    QPainter painter(&image);
    for (int i = 0; i < 200; ++i)
        painter.drawText(QPoint((i * 397) % 4000, (i * 211) % 3000), QStringLiteral("Peak Milk 410g"));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    for (auto _ : state)
        benchmark::DoNotOptimize(vq::photos::compress(png, QStringLiteral("scan.png")));
}
BENCHMARK(BM_TwelveMegapixelPngToWebp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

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
