// The receipt view on screen: the card's values for a long receipt, and one paint of the
// true-size paper picture (80 mm, with a logo), which the printer settings screen redraws
// whenever a setting changes.
#include "LogoRaster.h"
#include "PaperPreview.h"
#include "ReceiptDocument.h"
#include "ReceiptLayout.h"
#include "ReceiptViewModel.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace vq::receipts;

namespace {

// Builds a receipt of the given number of lines: every fifth has a long wrapping name, quantities
// cycle 1 to 7 and every third line sets the flag; the totals and tax are fixed and do not follow
// the lines.
ReceiptInput sale(int lines)
{
    ReceiptInput input;
    input.business.id = QStringLiteral("biz-1");
    input.business.name = QStringLiteral("Vaz's Provision Store");
    input.business.address = QStringLiteral("12 Ring Road, Accra");
    input.saleId = QStringLiteral("0b7e6c1a-52d4-4b1e-9c3f2a");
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
    input.tax = ReceiptTaxBreakdown { QStringLiteral("standard"), input.total, QStringLiteral("0.00"),
        QStringLiteral("42000.00"),
        { { QStringLiteral("VAT"), QStringLiteral("15"), QStringLiteral("6300.00") },
            { QStringLiteral("NHIL"), QStringLiteral("2.5"), QStringLiteral("1050.00") } },
        QStringLiteral("7378.00") };
    return input;
}

void BM_CardValues40Lines(benchmark::State& state)
{
    // The null pointer, cast to the context type, selects this constructor with no services.
    ReceiptViewModel model(static_cast<ReceiptsContext*>(nullptr)); // no services: the card only
    const ReceiptInput a = sale(40);
    // The copy differs only in its sale id, so each setInput gets an input other than the last
    // one.
    ReceiptInput b = a;
    b.saleId = QStringLiteral("another-sale-000002");
    bool flip = false;
    for (auto _ : state) {
        // flip alternates a and b on each pass.
        model.setInput((flip = !flip) ? a : b);
        benchmark::DoNotOptimize(model.totalText());
    }
}
BENCHMARK(BM_CardValues40Lines)->Unit(benchmark::kMicrosecond);

void BM_PaperPicture40LinesWithLogo(benchmark::State& state)
{
    QImage logo(512, 256, QImage::Format_RGB32);
    logo.fill(Qt::white);
    {
        QPainter p(&logo);
        p.setBrush(Qt::black);
        p.drawEllipse(QRect(16, 16, 224, 224));
    }
    // The logo is converted once, for the dot width of 80 mm paper.
    const std::optional<LogoRaster> raster = rasterizeLogo(logo, paper::dotsFor(80));
    const PrintBlocks blocks = layoutReceipt(buildReceiptDocument(sale(40), 80, ReceiptEnding::Cut, raster));
    PaperPreview preview;
    preview.setPaperWidth(80);
    preview.setBlocks(QVariant::fromValue(blocks));
    // Sized to its implicit size so one paint covers the whole receipt.
    preview.setSize(QSizeF(preview.implicitWidth(), preview.implicitHeight()));
    QImage target(preview.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new painter each pass, drawing onto the same target image.
        QPainter painter(&target);
        preview.paint(&painter);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    // Reports the height of the picture, which grows with the line count.
    state.counters["heightPx"] = preview.implicitHeight();
}
BENCHMARK(BM_PaperPicture40LinesWithLogo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is set before QGuiApplication so the bench runs with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
