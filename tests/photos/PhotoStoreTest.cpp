// The stored form of a picture: any picture in, one WebP within the limits out, checked by
// libwebp's own `webpinfo`; and the upload mark, which only a finished upload of the very
// record it read may clear.

#include "LocalDatabase.h"
#include "PhotoStore.h"
#include "TempDir.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTransform>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::photos;

namespace {

// A picture with a red mark in its top-left corner, so orientation can be checked.
QImage marked(int width, int height, bool alpha = false)
{
    // The red square covers a quarter of each side, e.g. 150×200 on a 600×800 picture, so any
    // point at a tenth of the width and height lies well inside it.
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(20, 120, 200, 128) : QColor(20, 120, 200));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width / 4, height / 4), Qt::red);
    // The modulo steps keep every text origin inside the picture; for example, i = 1 at width 320
    // gives x = 97, and i = 4 gives 388 % 320 = 68.
    for (int i = 0; i < 40; ++i)
        painter.drawText(QPoint((i * 97) % width, (i * 53) % height), QStringLiteral("Milo 400g"));
    return image;
}

// EXPECT rather than ASSERT is used here because gtest's ASSERT macros only compile in functions
// returning void. On a failed write, the bytes written so far, possibly none, are still returned.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << writer.errorString().toStdString();
    return bytes;
}

// libwebp's checker reads the file the way every WebP reader will.
QString webpinfo(const QByteArray& bytes)
{
    // The temporary directory is removed when it goes out of scope, which is after webpinfo has
    // finished reading the file.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("photo.webp")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QProcess process;
    // webpinfo is looked up on PATH. A missing tool fails the wait and exit-code checks, not the
    // test setup.
    process.start(QStringLiteral("webpinfo"), { file.fileName() });
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The format string serves both as the QImageWriter format and as the file extension. The cases
// show the longer side brought down to 1600 with the ratio kept: 4000×3000 becomes 1600×1200 and
// 1200×2400 becomes 800×1600, while 320×240 stays as it is.
struct Source {
    const char* name;
    QSize size;
    const char* format;
    QSize expected;
    bool alpha = false;
};

class CompressTest : public ::testing::TestWithParam<Source> { };

} // namespace

TEST_P(CompressTest, AnyPictureBecomesOneWebpWithinTheLimits)
{
    const Source& source = GetParam();
    // The name passed in carries the source format as its extension, e.g. "Milo 400g.jpg", so the
    // check below shows that only the extension changes.
    const QByteArray input = encoded(marked(source.size.width(), source.size.height(), source.alpha), source.format);
    QList<int> reported;
    const std::optional<Photo> photo
        = compress(input, QStringLiteral("Milo 400g.%1").arg(QLatin1String(source.format)),
            [&](int percent) { reported.append(percent); });
    ASSERT_TRUE(photo) << source.name;

    EXPECT_EQ(photo->fileName, QStringLiteral("Milo 400g.webp"));
    EXPECT_EQ(photo->size, source.expected);
    EXPECT_LE(photo->bytes.size(), kMaxBytes);
    // A WebP file is a RIFF container: "RIFF" at bytes 0–3, the chunk size at 4–7, then "WEBP" at
    // 8–11.
    EXPECT_TRUE(photo->bytes.startsWith("RIFF") && photo->bytes.mid(8, 4) == "WEBP");
    const QString info = webpinfo(photo->bytes);
    EXPECT_TRUE(info.contains(QStringLiteral("Width: %1").arg(source.expected.width()))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Height: %1").arg(source.expected.height()))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("No error detected"))) << info.toStdString();

    const QImage back = QImage::fromData(photo->bytes, "webp");
    ASSERT_FALSE(back.isNull());
    // An alpha channel must survive only when the source had one; opaque sources must not gain
    // one.
    EXPECT_EQ(back.hasAlphaChannel(), source.alpha);
    // The red corner stays top left: nothing was mirrored or turned.
    const QColor corner = back.pixelColor(back.width() / 10, back.height() / 10);
    // The loose thresholds leave room for lossy colour drift, while still telling red from the
    // blue background.
    EXPECT_GT(corner.red(), 180);
    EXPECT_LT(corner.blue(), 90);

    // Progress is reported through the callback, starting at 0, ending at 100 and never going
    // back.
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.first(), 0);
    EXPECT_EQ(reported.last(), 100);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
}

// The last argument turns each case's name into the test name shown in gtest output.
INSTANTIATE_TEST_SUITE_P(Sources, CompressTest,
    ::testing::Values(Source { "jpeg_landscape_12mp", { 4000, 3000 }, "jpg", { 1600, 1200 } },
        Source { "png_portrait", { 1200, 2400 }, "png", { 800, 1600 } },
        Source { "small_bmp_kept_as_is", { 320, 240 }, "bmp", { 320, 240 } },
        Source { "png_with_transparency", { 2000, 500 }, "png", { 1600, 400 }, true },
        Source { "webp_already", { 1700, 1700 }, "webp", { 1600, 1600 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Compress, ACameraPictureTurnedOnItsSideIsStoredUpright)
{
    // A phone held upright writes a landscape JPEG with EXIF orientation 6 ("turn right").
    // Qt writes no EXIF, so the tag is put in by hand: APP1 with one IFD entry.
    const QImage upright = marked(600, 800);
    // The picture is turned a quarter the other way, to 800×600, so only honouring the orientation
    // tag brings the red corner back to the top left and the size back to 600×800.
    const QImage sideways = upright.transformed(QTransform().rotate(-90));
    QByteArray jpeg = encoded(sideways, "jpg");
    const QByteArray tiff = QByteArray("MM\0\x2A\0\0\0\x08", 8) + QByteArray("\0\x01", 2)
        + QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray(4, '\0');
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker, hence the + 2. It is
    // written high byte first.
    const quint16 length = quint16(exif.size() + 2);
    // Inserting at offset 2 puts the APP1 segment right after the start-of-image marker, ahead of
    // the image data.
    jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exif);

    const std::optional<Photo> photo = compress(jpeg, QStringLiteral("photo-1765700000000.jpg"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->size, QSize(600, 800));
    const QImage back = QImage::fromData(photo->bytes, "webp");
    EXPECT_GT(back.pixelColor(30, 30).red(), 180);
}

TEST(Compress, WhatIsNoPictureIsRefused)
{
    // The first 60 bytes keep the PNG signature but cut off the image data, so a header alone must
    // not pass as a picture.
    const QByteArray truncatedPng = encoded(marked(200, 200), "png").left(60);
    for (const QByteArray& bytes : { QByteArray(), QByteArray("name,price\nMilo,12.50\n"), truncatedPng })
        EXPECT_FALSE(compress(bytes, QStringLiteral("photo.png"))) << bytes.left(20).toStdString();
    // A path that cannot be read yields an empty result rather than an error thrown.
    EXPECT_FALSE(compressFile(QStringLiteral("/nonexistent/photo.jpg")));
}

TEST(Compress, TheFileNameKeepsItsStem)
{
    // Directories are dropped and only the part after the last dot is replaced. An empty name
    // falls back to "photo.webp".
    EXPECT_EQ(webpFileName(QStringLiteral("/photos/6001234567890.JPG")), QStringLiteral("6001234567890.webp"));
    EXPECT_EQ(webpFileName(QStringLiteral("Peak Milk.tin.png")), QStringLiteral("Peak Milk.tin.webp"));
    EXPECT_EQ(webpFileName(QString()), QStringLiteral("photo.webp"));
}

namespace {

class PhotoStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh database in its own temporary directory, so marks never carry
        // over between tests.
        ASSERT_TRUE(m_dir.isValid());
        auto opened = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour")));
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        db = opened.take();
    }

    // A missing record counts as not waiting, so this also holds for keys that were never saved or
    // were removed.
    bool waiting(const QString& key) const
    {
        const auto image = db->reader().getImage(key);
        return image && image->record.value(u"pendingUpload").toBool();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<LocalDatabase> db;
};

} // namespace

TEST_F(PhotoStoreTest, SavingStoresTheWebpUnderTheProductsKeyWithItsUploadMark)
{
    ProductPhotoService photos(*db);
    const QByteArray jpeg = encoded(marked(2400, 1800), "jpg");
    // Upload::Later sets the pending mark and Upload::Never does not. A save that fails to decode
    // returns false and stores nothing under that key.
    ASSERT_TRUE(photos.save(QStringLiteral("b1"), QStringLiteral("p1"), jpeg, QStringLiteral("milo.jpg"), Upload::Later));
    ASSERT_TRUE(photos.save(QStringLiteral("b1"), QStringLiteral("p2"), jpeg, QStringLiteral("omo.jpg"), Upload::Never));
    EXPECT_FALSE(photos.save(QStringLiteral("b1"), QStringLiteral("p3"), QByteArray("not a photo"),
        QStringLiteral("omo.jpg"), Upload::Later));

    const auto stored = photos.devicePhoto(QStringLiteral("p1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->record.value(u"businessId").toString(), QStringLiteral("b1"));
    EXPECT_EQ(stored->contentType(), QStringLiteral("image/webp"));
    EXPECT_EQ(stored->record.value(u"contentType").toString(), QStringLiteral("image/webp"));
    // The 2400×1800 JPEG comes back as 1600×1200, the same limit the parameterised cases show.
    EXPECT_EQ(QImage::fromData(stored->blob).size(), QSize(1600, 1200));
    EXPECT_TRUE(waiting(QStringLiteral("product:p1")));
    EXPECT_FALSE(waiting(QStringLiteral("product:p2")));
    EXPECT_FALSE(photos.hasDevicePhoto(QStringLiteral("p3")));

    // Pending uploads are filtered by business id; p2 is left out because it was saved with
    // Upload::Never.
    const QList<LocalImage> pending = photos.pendingUploads(QStringLiteral("b1"));
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().record.value(u"key").toString(), QStringLiteral("product:p1"));
    EXPECT_TRUE(photos.pendingUploads(QStringLiteral("b2")).isEmpty());
}

TEST_F(PhotoStoreTest, AFinishedUploadClearsTheMarkOnlyOfTheRecordItSent)
{
    ProductPhotoService photos(*db);
    const QByteArray first = encoded(marked(300, 300), "png");
    ASSERT_TRUE(photos.save(QStringLiteral("b1"), QStringLiteral("p1"), first, QStringLiteral("a.png"), Upload::Later));
    // A copy of the record as read for the upload. markUploaded later compares the stored record
    // against it.
    const LocalImage sent = *photos.devicePhoto(QStringLiteral("p1"));

    // While it travels, the same picture is saved again (a new record, same bytes) and
    // the logo is replaced by a new one: both must still go up.
    QThread::msleep(3);
    ASSERT_TRUE(photos.save(QStringLiteral("b1"), QStringLiteral("p1"), first, QStringLiteral("a.png"), Upload::Later));
    EXPECT_EQ(photos.devicePhoto(QStringLiteral("p1"))->blob, sent.blob);
    // The stored record is no longer the one sent, so markUploaded returns false and the mark
    // stays.
    EXPECT_FALSE(markUploaded(*db, sent));
    EXPECT_TRUE(waiting(QStringLiteral("product:p1")));

    const Photo logo = *compress(encoded(marked(400, 200), "png"), QStringLiteral("logo.png"));
    // db->transaction hands back the lambda's result, here the record storePhoto wrote under the
    // business's logo key.
    const LocalImage sentLogo = db->transaction(
        [&](LocalDatabase::Tx& tx) { return storePhoto(tx, logoKey(QStringLiteral("b1")), QStringLiteral("b1"), logo, Upload::Later); });
    const Photo newLogo = *compress(encoded(marked(200, 400), "png"), QStringLiteral("logo2.png"));
    db->transaction([&](LocalDatabase::Tx& tx) { storePhoto(tx, logoKey(QStringLiteral("b1")), QStringLiteral("b1"), newLogo, Upload::Later); });
    // The logo was replaced after it was read, so the first upload's completion must leave the new
    // logo pending.
    EXPECT_FALSE(markUploaded(*db, sentLogo));
    EXPECT_TRUE(waiting(QStringLiteral("business:b1")));

    // The record read for the upload, unchanged: its mark goes.
    const LocalImage current = *photos.devicePhoto(QStringLiteral("p1"));
    // Only an unchanged record clears its mark, and clearing it leaves the blob as it was.
    EXPECT_TRUE(markUploaded(*db, current));
    EXPECT_FALSE(waiting(QStringLiteral("product:p1")));
    EXPECT_EQ(photos.devicePhoto(QStringLiteral("p1"))->blob, current.blob);
    // Removed meanwhile: nothing comes back.
    photos.remove(QStringLiteral("p1"));
    // Once the record has been removed, markUploaded returns false and does not bring the record
    // back.
    EXPECT_FALSE(markUploaded(*db, current));
    EXPECT_FALSE(db->reader().getImage(QStringLiteral("product:p1")));
}
