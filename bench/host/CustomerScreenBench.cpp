// The customer's window and the update check, timed on a real run:
//   - opening the customer's window (to its first frame) and the memory it adds;
//   - a change of a 100-line cart, from the till's publish to the customer window's next
//     frame (goal: under 16 ms);
//   - checking the signature of a 100 MB installer, prehashed (hashed as it is written,
//     so the cost is the hashing) and in the older whole-file form (goal: under 1 s).
//
// Run offscreen: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software bench_customer_screen

#include "CheckoutPublisher.h"
#include "CustomerScreenLink.h"
#include "CustomerScreenPage.h"
#include "CustomerView.h"
#include "Minisign.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryFile>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_CustomerScreenPlugin)

using namespace vq;
using namespace vq::customerscreen;
using namespace vq::host;

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool waitForFrame(QQuickWindow* window, int limitMs = 5000)
{
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer timer;
    timer.start();
    while (!swapped && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QObject::disconnect(connection);
    return swapped;
}

CustomerView cartOf(int lines, int changed)
{
    CustomerView view;
    view.kind = ViewKind::Cart;
    view.shop = Shop { "shop", "Adom Provisions", std::nullopt, "default", "sora-inter" };
    for (int i = 0; i < lines; ++i) {
        const int quantity = i == lines - 1 ? changed : 1 + i % 3;
        view.lines.append({ QStringLiteral("Product number %1").arg(i), QString::number(quantity), "12.50",
            QString::number(quantity * 12.5, 'f', 2), i % 7 == 0 ? std::optional<QString>("Bulk price") : std::nullopt });
    }
    view.subtotal = "2500.00";
    view.taxes = { { "VAT 15%", "312.50" }, { "NHIL 2.5%", "52.08" } };
    view.taxTotal = "364.58";
    view.total = "2500.00";
    view.paymentMethod = "Cash";
    return view;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void benchWindow()
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    CustomerScreenLink till(nullptr);
    till.publish(cartOf(100, 1));

    const long before = residentKilobytes();
    QElapsedTimer opening;
    opening.start();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vendorquill/CustomerScreen/CustomerScreenWindow.qml")));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return;
    }
    window->show();
    waitForFrame(window);
    const qint64 openMs = opening.elapsed();
    const long after = residentKilobytes();
    std::printf("open customer window: %lld ms to first frame, +%ld kB resident (goal < 1000 ms, < 61440 kB)\n",
        static_cast<long long>(openMs), after - before);

    // Let the hello be answered and the 100 lines drawn.
    for (int i = 0; i < 20; ++i)
        waitForFrame(window, 50);

    // The time to the next frame holds the wait for the window's next frame tick (about
    // 16.7 ms at 60 frames a second) as well as the work; the work itself is the delivery to
    // the page's model plus the frame from synchronising to swapping.
    auto* page = window->findChild<CustomerScreenPage*>();
    QElapsedTimer clock;
    clock.start();
    qint64 viewAt = 0;
    qint64 syncAt = 0;
    if (page)
        QObject::connect(page, &CustomerScreenPage::viewChanged, window, [&] { viewAt = clock.nsecsElapsed(); });
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&] { syncAt = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    std::vector<double> toFrame;
    std::vector<double> work;
    for (int round = 0; round < 60; ++round) {
        const CustomerView view = cartOf(100, 2 + round);
        // Start on a fresh frame tick, as a cashier's scan does not line up with the last one.
        waitForFrame(window, 50);
        const qint64 start = clock.nsecsElapsed();
        viewAt = syncAt = 0;
        till.publish(view);
        if (!waitForFrame(window))
            break;
        const qint64 swapped = clock.nsecsElapsed();
        toFrame.push_back((swapped - start) / 1e6);
        if (viewAt > 0 && syncAt >= viewAt)
            work.push_back(((viewAt - start) + (swapped - syncAt)) / 1e6);
    }
    if (!toFrame.empty())
        std::printf("100-line cart change to next frame: median %.2f ms, worst %.2f ms over %zu changes (goal < 16 ms)\n",
            median(toFrame), *std::max_element(toFrame.begin(), toFrame.end()), toFrame.size());
    if (!work.empty())
        std::printf("  of which work (delivery to the page, then the frame itself): median %.2f ms, worst %.2f ms\n",
            median(work), *std::max_element(work.begin(), work.end()));
    delete window;
}

void benchVerify()
{
    constexpr qint64 size = 100LL * 1024 * 1024;
    constexpr qint64 chunk = 1024 * 1024;
    QTemporaryFile file;
    if (!file.open())
        return;
    QByteArray block(chunk, Qt::Uninitialized);
    for (qint64 i = 0; i < chunk; ++i)
        block[i] = char((i * 131) & 0xff);
    for (qint64 written = 0; written < size; written += chunk)
        file.write(block);
    file.flush();

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    MinisignKey key;
    std::memcpy(key.key.data(), publicKey, 32);
    key.keyId = { 1, 2, 3, 4, 5, 6, 7, 8 };

    for (bool prehashed : { true, false }) {
        // Signing is the publisher's work, outside the timing.
        FileHasher signerHash;
        for (qint64 at = 0; at < size; at += chunk)
            signerHash.add(block.constData(), chunk);
        const auto hash = signerHash.finish();
        MinisignSignature signature;
        signature.prehashed = prehashed;
        signature.keyId = key.keyId;
        if (prehashed) {
            crypto_sign_detached(signature.signature.data(), nullptr, hash.data(), hash.size(), secretKey);
        } else {
            uchar* mapped = file.map(0, size);
            crypto_sign_detached(signature.signature.data(), nullptr, mapped, size, secretKey);
            file.unmap(mapped);
        }
        signature.trustedComment = "timestamp:1";
        QByteArray global(reinterpret_cast<const char*>(signature.signature.data()), 64);
        global += signature.trustedComment;
        crypto_sign_detached(signature.globalSignature.data(), nullptr,
            reinterpret_cast<const unsigned char*>(global.constData()), global.size(), secretKey);

        // As the download does it: each piece hashed as it arrives, then the check.
        QElapsedTimer timer;
        timer.start();
        // CPU time as well: on a shared machine the wall clock holds other programs' turns.
        const std::clock_t cpuStart = std::clock();
        FileHasher hasher;
        if (prehashed)
            for (qint64 at = 0; at < size; at += chunk)
                hasher.add(block.constData(), chunk);
        const std::optional<QString> refused = verifyMinisign(key, signature, hasher.finish(), file);
        const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        std::printf("verify a 100 MB installer (%s): %lld ms (%.0f ms CPU), %s (goal < 1000 ms)\n",
            prehashed ? "prehashed" : "legacy", static_cast<long long>(timer.elapsed()), cpuMs,
            refused ? qPrintable(*refused) : "verified");
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchWindow();
    benchVerify();
    return 0;
}
