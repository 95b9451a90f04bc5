/*
 * Checks ReceiptLogo, which picks the logo to show from a picture picked on the device or the
 * business's cloud address, downloads a cloud logo once and caches it under a key of business id
 * and address path, and converts the picture to a printer raster cached per logo and paper width.
 * The fixture gives it an in-memory store, a download function that only counts the call and
 * queues its answer callback in pending, and an online flag read at each download decision. Each
 * test decides when a download ends, and with what, by calling a queued callback. Rasters may
 * arrive after the call returns, so tests wait on the callback.
 */
#include "ReceiptLogo.h"
#include "LogoRaster.h"
#include "TempDir.h"

#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace vq::receipts;

namespace {

// The device's picture table, in memory: enough to see what the logo service keeps.
class MemoryImageStore : public LogoImageStore {
public:
    // Returns the stored bytes, or no value when the key is absent.
    std::optional<QByteArray> image(const QString& key) override
    {
        const auto it = images.constFind(key);
        return it == images.constEnd() ? std::nullopt : std::optional(*it);
    }
    // The middle argument is ignored; storing under an existing key replaces its bytes.
    void store(const QString& key, const QString&, const QByteArray& bytes) override { images.insert(key, bytes); }
    // Scans every key in key order and returns those with the prefix; the logo service uses this
    // to find its old cached copies.
    QStringList keysWithPrefix(const QString& prefix) override
    {
        QStringList keys;
        for (const QString& k : images.keys())
            if (k.startsWith(prefix))
                keys << k;
        return keys;
    }
    void remove(const QString& key) override { images.remove(key); }

    QMap<QString, QByteArray> images;
};

// Encodes a solid 60 by 30 picture as PNG; another colour gives other bytes, so a test can change
// the local logo's content.
QByteArray logoPng(QColor colour = Qt::black)
{
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A cloud-mode business biz-1 whose logo address has the path /pictures/logo-7.png and a query
// that the cache key leaves out.
ReceiptBusiness cloudBusiness(const QString& logoUrl = u"https://api.example.com/pictures/logo-7.png?v=2"_qs)
{
    ReceiptBusiness b;
    b.id = u"biz-1"_qs;
    b.mode = u"cloud"_qs;
    b.logoUrl = logoUrl;
    return b;
}

class ReceiptLogoTest : public ::testing::Test {
protected:
    // Each download request is counted and its answer callback parked in pending; calling that
    // callback later delivers bytes, or no value for a failed download.
    ReceiptLogo makeLogo()
    {
        return ReceiptLogo(
            &store,
            [this](auto answer) {
                ++downloads;
                pending.append(answer);
            },
            [this] { return online; });
    }

    // Requests a raster and waits for the callback; the doubled optional tells no answer yet apart
    // from an answer of no logo, and a timeout also returns no logo.
    std::optional<LogoRaster> rasterNow(ReceiptLogo& logo, int width)
    {
        std::optional<std::optional<LogoRaster>> result;
        logo.raster(width, [&](std::optional<LogoRaster> r) { result = r; });
        EXPECT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    MemoryImageStore store;
    QList<std::function<void(std::optional<QByteArray>)>> pending;
    int downloads = 0;
    bool online = true;
};

TEST_F(ReceiptLogoTest, CacheKeyUsesThePathOfTheLogoAddress)
{
    // The key is logo-cache, the business id and the address's path, so a change only in the query
    // keeps the same entry; a blob address and a bare file name go in whole.
    EXPECT_EQ(ReceiptLogo::cacheKeyFor(cloudBusiness()), u"logo-cache:biz-1:/pictures/logo-7.png"_qs);
    EXPECT_EQ(ReceiptLogo::cacheKeyFor(cloudBusiness(u"blob:https://app/1234"_qs)),
        u"logo-cache:biz-1:blob:https://app/1234"_qs);
    EXPECT_EQ(ReceiptLogo::cacheKeyFor(cloudBusiness(u"logo.png"_qs)), u"logo-cache:biz-1:logo.png"_qs);
    ReceiptBusiness local = cloudBusiness();
    local.mode = u"local"_qs;
    // A local-mode business gets an empty key, so nothing is cached for it.
    EXPECT_TRUE(ReceiptLogo::cacheKeyFor(local).isEmpty());
}

TEST_F(ReceiptLogoTest, DownloadsTheCloudLogoOnceAndDropsOldCopies)
{
    store.images.insert(u"logo-cache:biz-1:/pictures/old.png"_qs, logoPng());
    store.images.insert(u"logo-cache:biz-2:/pictures/other.png"_qs, logoPng());
    ReceiptLogo logo = makeLogo();
    logo.setBusiness(cloudBusiness());
    // Setting the business drops that business's cached copies under other paths but not other
    // businesses' entries.
    EXPECT_FALSE(store.images.contains(u"logo-cache:biz-1:/pictures/old.png"_qs));
    EXPECT_TRUE(store.images.contains(u"logo-cache:biz-2:/pictures/other.png"_qs)); // another business's
    ASSERT_EQ(downloads, 1);
    // Until it arrives the card shows the address itself.
    EXPECT_EQ(logo.source(), (LogoSource { LogoSource::Kind::Url, *cloudBusiness().logoUrl }));

    logo.setBusiness(cloudBusiness()); // a second change while the first download runs
    // No second download is started for a key already being downloaded.
    EXPECT_EQ(downloads, 1);

    // The answer stores the bytes under the cache key and moves the source to the cached copy.
    pending.takeFirst()(logoPng());
    EXPECT_TRUE(store.images.contains(u"logo-cache:biz-1:/pictures/logo-7.png"_qs));
    EXPECT_EQ(
        logo.source(), (LogoSource { LogoSource::Kind::CachedCloud, u"logo-cache:biz-1:/pictures/logo-7.png"_qs }));

    logo.setBusiness(cloudBusiness());
    EXPECT_EQ(downloads, 1); // cached now
}

TEST_F(ReceiptLogoTest, OfflineOrLateDownloadsChangeNothing)
{
    online = false;
    ReceiptLogo logo = makeLogo();
    logo.setBusiness(cloudBusiness());
    // Offline, setBusiness starts no download; the next setBusiness after coming online does.
    EXPECT_EQ(downloads, 0);

    online = true;
    logo.setBusiness(cloudBusiness());
    ASSERT_EQ(pending.size(), 1);
    ReceiptBusiness other = cloudBusiness(u"https://api.example.com/pictures/b2.png"_qs);
    other.id = u"biz-2"_qs;
    logo.setBusiness(other);
    pending.takeFirst()(logoPng()); // biz-1's logo arrives after the switch
    // The late answer does not change the source of the business now shown, which keeps its own
    // address.
    EXPECT_EQ(logo.source()->kind, LogoSource::Kind::Url);
    EXPECT_EQ(logo.source()->location, *other.logoUrl);
}

TEST_F(ReceiptLogoTest, LocalLogoComesFirstAndBrokenSourcesHide)
{
    // business:<id> is the device-picked logo's key; when present it comes before the cloud
    // address.
    store.images.insert(u"business:biz-1"_qs, logoPng());
    ReceiptLogo logo = makeLogo();
    logo.setBusiness(cloudBusiness());
    EXPECT_EQ(logo.source(), (LogoSource { LogoSource::Kind::LocalImage, u"business:biz-1"_qs }));
    // A source the view failed to show is hidden, not replaced by the next candidate.
    logo.markSourceBroken();
    EXPECT_FALSE(logo.source());

    store.images.remove(u"business:biz-1"_qs);
    // After the local picture is removed, localLogoChanged recomputes the source and the broken
    // mark no longer hides it.
    logo.localLogoChanged();
    EXPECT_EQ(logo.source()->kind, LogoSource::Kind::Url); // a new source shows again
}

TEST_F(ReceiptLogoTest, RasterIsCachedPerBusinessLogoAndWidth)
{
    store.images.insert(u"business:biz-1"_qs, logoPng());
    ReceiptLogo logo = makeLogo();
    // Atomic because the rasterizer may run off the test's thread.
    std::atomic<int> conversions = 0;
    logo.setRasterizer([&](const QByteArray& bytes, int dots) {
        ++conversions;
        LogoRaster r;
        r.widthDots = dots;
        r.heightDots = 1;
        // The fake raster is one dot row with one byte per eight dots, filled from the input size,
        // so different pictures give different data.
        r.data = QByteArray(dots / 8, char(bytes.size() & 0xFF));
        return std::optional(r);
    });
    logo.setBusiness(cloudBusiness());

    const std::optional<LogoRaster> first = rasterNow(logo, 80);
    ASSERT_TRUE(first);
    // The width argument is paper millimetres: 80 gives 576 dots and 58 gives 384.
    EXPECT_EQ(first->widthDots, 576);
    // The same width again reuses the cached raster without converting.
    EXPECT_EQ(rasterNow(logo, 80), first);
    EXPECT_EQ(conversions, 1);

    EXPECT_EQ(rasterNow(logo, 58)->widthDots, 384);
    EXPECT_EQ(conversions, 2);

    // A changed local picture makes the next raster convert again, even at a width already cached.
    store.images.insert(u"business:biz-1"_qs, logoPng(Qt::darkGray));
    logo.localLogoChanged();
    rasterNow(logo, 58);
    EXPECT_EQ(conversions, 3);
}

TEST_F(ReceiptLogoTest, FailuresGiveNoLogo)
{
    ReceiptLogo logo = makeLogo();
    // With no business set, the callback still comes, with no logo.
    EXPECT_FALSE(rasterNow(logo, 80)); // no business

    store.images.insert(u"business:biz-1"_qs, QByteArray("not a picture"));
    logo.setBusiness(cloudBusiness());
    // Bytes that are not a picture give no logo.
    EXPECT_FALSE(rasterNow(logo, 80));

    // A cloud logo not cached yet is downloaded for printing; a failed download is no logo.
    store.images.clear();
    logo.setBusiness(cloudBusiness(u"https://api.example.com/pictures/new.png"_qs));
    std::optional<std::optional<LogoRaster>> result;
    logo.raster(80, [&](std::optional<LogoRaster> r) { result = r; });
    ASSERT_FALSE(pending.isEmpty());
    // Answering the print-time download with no bytes ends the request with no logo.
    pending.takeLast()(std::nullopt);
    ASSERT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
}

TEST_F(ReceiptLogoTest, SlowLogoIsLeftOffThatPrintOnly)
{
    store.images.insert(u"business:biz-1"_qs, logoPng());
    ReceiptLogo logo = makeLogo();
    logo.setRasterizer([](const QByteArray& bytes, int dots) {
        // Sleeps longer than kPrintWaitMs so rasterWithin gives up first.
        QThread::msleep(2500);
        return rasterizeLogo(bytes, dots);
    });
    logo.setBusiness(cloudBusiness());

    std::optional<std::optional<LogoRaster>> first;
    logo.rasterWithin(80, ReceiptLogo::kPrintWaitMs, [&](std::optional<LogoRaster> r) { first = r; });
    ASSERT_TRUE(vq::test::waitUntil([&] { return first.has_value(); }, 4000));
    EXPECT_FALSE(*first); // printed without a logo after 1.5 s

    // The conversion carried on and is shared by later requests, not started again...
    std::optional<std::optional<LogoRaster>> finished;
    // raster has no time limit, so it waits on the conversion already running.
    logo.raster(80, [&](std::optional<LogoRaster> r) { finished = r; });
    ASSERT_TRUE(vq::test::waitUntil([&] { return finished.has_value(); }, 5000));
    ASSERT_TRUE(*finished);

    // ...and the next receipt gets the logo at once.
    std::optional<std::optional<LogoRaster>> next;
    logo.rasterWithin(80, ReceiptLogo::kPrintWaitMs, [&](std::optional<LogoRaster> r) { next = r; });
    // With the raster cached, rasterWithin calls back before returning, so no wait is needed.
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, *finished);
}

} // namespace
