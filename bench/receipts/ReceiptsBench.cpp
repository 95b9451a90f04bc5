// Building the bytes of a receipt: document, layout and ESC/POS encoding, with the
// logo raster cached (as every receipt after the first) and converted afresh.
#include "EscPos.h"
#include "LogoRaster.h"
#include "ReceiptDocument.h"
#include "ReceiptLayout.h"
#include "ReceiptLogo.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace vq::receipts;

namespace {

// A transparent logo with a gradient circle and two grey bars, as PNG bytes, giving the conversion
// colour and alpha to reduce.
QByteArray logoPng()
{
    QImage image(512, 256, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QLinearGradient g(0, 0, 512, 256);
    g.setColorAt(0, QColor(20, 60, 120));
    g.setColorAt(1, QColor(230, 180, 40));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(16, 16, 224, 224));
    p.fillRect(QRect(260, 60, 230, 40), QColor(40, 40, 40));
    p.fillRect(QRect(260, 140, 180, 30), QColor(120, 120, 120));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Compared with the on-screen sale, this adds a phone, a customer, three tax components and a tax
// identity, so more of the receipt is laid out.
ReceiptInput sale(int lines)
{
    ReceiptInput input;
    input.business.id = QStringLiteral("biz-1");
    input.business.name = QStringLiteral("Vaz's Provision Store");
    input.business.address = QStringLiteral("12 Ring Road, Accra");
    input.business.phone = QStringLiteral("024 123 4567");
    input.saleId = QStringLiteral("0b7e6c1a-52d4-4b1e-9c3f2a");
    input.customerName = QStringLiteral("Ama Mensah");
    for (int i = 0; i < lines; ++i) {
        input.lines.append({ QString::number(i),
            i % 5 == 0 ? QStringLiteral("Peak Evaporated Milk Tin 160g, carton of 48 tins")
                       : QStringLiteral("Sugar 1kg"),
            QString::number(i % 7 + 1), QStringLiteral("1234.50"), i % 3 == 0 });
    }
    input.subtotal = QStringLiteral("49380.00");
    input.discount = QStringLiteral("2.00");
    input.total = QStringLiteral("49378.00");
    input.paymentMethod = QStringLiteral("momo");
    input.createdAt = QStringLiteral("2026-03-05T14:07:00.000Z");
    ReceiptTaxBreakdown tax;
    tax.base = QStringLiteral("41148.33");
    tax.components = { { QStringLiteral("NHIL"), QStringLiteral("2.5"), QStringLiteral("1028.71") },
        { QStringLiteral("GETFund"), QStringLiteral("2.5"), QStringLiteral("1028.71") },
        { QStringLiteral("VAT"), QStringLiteral("15"), QStringLiteral("6172.25") } };
    tax.total = QStringLiteral("8229.67");
    input.tax = tax;
    input.taxIdentity = ReceiptTaxIdentity { QStringLiteral("C0001234567"), QStringLiteral("V0012345") };
    return input;
}

// Keeps logo images in a map; image gives nullopt for unknown keys, store ignores its second
// argument and keysWithPrefix always answers empty.
class MemoryStore : public LogoImageStore {
public:
    std::optional<QByteArray> image(const QString& key) override
    {
        return images.contains(key) ? std::optional(images.value(key)) : std::nullopt;
    }
    void store(const QString& key, const QString&, const QByteArray& bytes) override { images.insert(key, bytes); }
    QStringList keysWithPrefix(const QString&) override { return {}; }
    void remove(const QString& key) override { images.remove(key); }
    QMap<QString, QByteArray> images;
};

void BM_Receipt40LinesLogoCached(benchmark::State& state)
{
    MemoryStore store;
    // The key names business biz-1, the id sale() gives the business set on the logo below.
    store.images.insert(QStringLiteral("business:biz-1"), logoPng());
    ReceiptLogo logo(&store, {}, [] { return false; });
    const ReceiptInput input = sale(40);
    logo.setBusiness(input.business);
    // The first receipt converts the logo; every later one finds it cached.
    bool ready = false;
    // The first conversion runs untimed, processing events in 10 ms slices until its callback
    // fires.
    logo.raster(80, [&](std::optional<LogoRaster>) { ready = true; });
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    qsizetype size = 0;
    for (auto _ : state) {
        std::optional<LogoRaster> raster;
        // The raster is used right after this call, so the timing relies on the callback running
        // before raster returns once the logo is cached.
        logo.raster(80, [&](std::optional<LogoRaster> r) { raster = std::move(r); });
        const QByteArray bytes
            = encodeEscPos(layoutReceipt(buildReceiptDocument(input, 80, ReceiptEnding::Cut, raster)));
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_Receipt40LinesLogoCached)->Unit(benchmark::kMicrosecond);

void BM_Receipt40LinesLogoNotCached(benchmark::State& state)
{
    const QByteArray png = logoPng();
    const ReceiptInput input = sale(40);
    for (auto _ : state) {
        // Decoding the PNG and converting it are timed with every receipt here.
        const std::optional<LogoRaster> raster = rasterizeLogo(png, paper::dotsFor(80));
        const QByteArray bytes
            = encodeEscPos(layoutReceipt(buildReceiptDocument(input, 80, ReceiptEnding::Cut, raster)));
        benchmark::DoNotOptimize(bytes.constData());
    }
}
BENCHMARK(BM_Receipt40LinesLogoNotCached)->Unit(benchmark::kMicrosecond);

void BM_Receipt20LinesNoLogo(benchmark::State& state)
{
    // sale(0) keeps the header, totals and tax but no lines; twenty short lines follow.
    ReceiptInput input = sale(0);
    for (int i = 0; i < 20; ++i)
        input.lines.append({ QString::number(i), QStringLiteral("Item number %1").arg(i), QStringLiteral("2"),
            QStringLiteral("25.00"), false });
    qsizetype size = 0;
    for (auto _ : state) {
        // No raster is passed, so the receipt has no logo.
        const QByteArray bytes = encodeEscPos(layoutReceipt(buildReceiptDocument(input, 80, ReceiptEnding::Cut)));
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_Receipt20LinesNoLogo)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen platform before QGuiApplication, so painting and image work run with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
