// Pictures through the service with real bytes: an upload address works once for its
// shop, key and type until it expires, the confirmed picture comes back byte for byte,
// and nothing can be written outside the shop's folder or under another shop's name.

#include "CloudTestSupport.h"

#include "Access.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QMap>
#include <QUrl>
#include <QUuid>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// Encodes a 24×16 image filled with one colour in the named Qt image format. A failed save only
// records a test failure, and the possibly empty bytes are still returned. The photo-list test
// compares a download with a fresh call, so it relies on equal arguments giving equal bytes.
QByteArray encoded(const char* format, QColor colour)
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// Each test gets two shops: the first has an owner and a cashier, and stranger is the owner of the
// second. One product is created by the owner. The suite runs once per store backend.
class PictureRoutesTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        // When the base fixture skipped the test, returning before the first use of cloud keeps
        // the skip clean.
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        const QString otherShop = cloud->createBusiness(QStringLiteral("Other Shop"), accounts::kModeCloud);
        owner = token(cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001")));
        cashier
            = token(cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000003"), QStringLiteral("cashier")));
        stranger = token(cloud->addPerson(otherShop, vqa::kOwnerRole, QStringLiteral("0241000009")));
        productId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Reply created = cloud->client().post(QStringLiteral("/products"),
            QJsonObject { { "id", productId }, { "name", "Milo 400g" }, { "sellingPrice", "150.00" } }, owner);
        // A fatal failure here stops the test body from running, so no test works without its
        // product.
        ASSERT_EQ(created.status, 201) << created.body.toStdString();
    }
    // The cap is 262144 bytes. The size-cap case sends a small PNG plus 307200 zero bytes, which
    // is above it.
    void configure(ServiceConfig& config) override { config.maxPictureBytes = 256 * 1024; }

    // The login reply's accessToken is returned, or an empty string if it is missing.
    QString token(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    // The path of an address the service handed out, for our loopback client.
    static QString pathOf(const QString& url)
    {
        const QUrl u(url);
        return u.path(QUrl::FullyEncoded) + (u.hasQuery() ? u'?' + u.query(QUrl::FullyEncoded) : QString());
    }

    Reply put(const QString& url, const QByteArray& bytes, const char* type)
    {
        // A bare httplib client sends no bearer token, so the upload address alone must authorise
        // the write. If the transport fails, the Reply keeps its default fields.
        httplib::Client client("127.0.0.1", cloud->port());
        const auto result = client.Put(pathOf(url).toStdString(), bytes.toStdString(), type);
        Reply reply;
        if (result) {
            reply.status = result->status;
            reply.body = QByteArray::fromStdString(result->body);
            reply.headers = result->headers;
        }
        return reply;
    }

    QJsonObject askUpload(const QString& path, const QString& type, const QString& who, int expected = 200)
    {
        // The object is returned even when the status differs from expected, so callers that only
        // check the refusal can ignore it.
        const Reply reply = cloud->client().post(path, QJsonObject { { "contentType", type } }, who);
        EXPECT_EQ(reply.status, expected) << reply.body.toStdString();
        return reply.object();
    }

    QString shop, owner, cashier, stranger, productId;
};

} // namespace

TEST_P(PictureRoutesTest, AProductPictureGoesUpAndComesBackByteForByte)
{
    struct Case {
        const char* contentType;
        const char* format;
    };
    // Both rounds use the same product, so the JPEG round replaces the picture confirmed in the
    // PNG round.
    for (const Case& c : { Case { "image/png", "PNG" }, Case { "image/jpeg", "JPG" } }) {
        SCOPED_TRACE(c.contentType);
        const QByteArray bytes = encoded(c.format, Qt::darkGreen);
        const QJsonObject ticket
            = askUpload(QStringLiteral("/products/%1/image-upload-url").arg(productId), c.contentType, owner);
        // The bytes must be stored before the PATCH; a later test shows that confirming a key that
        // was never written is refused.
        ASSERT_EQ(put(ticket.value("uploadUrl").toString(), bytes, c.contentType).status, 200);
        const Reply confirmed = cloud->client().send("PATCH", QStringLiteral("/products/%1/image").arg(productId),
            QJsonDocument(QJsonObject { { "imageKey", ticket.value("key") } }).toJson(), owner);
        ASSERT_EQ(confirmed.status, 200) << confirmed.body.toStdString();

        const Reply mine = cloud->client().get(QStringLiteral("/products/%1/image").arg(productId), owner);
        EXPECT_EQ(mine.status, 200);
        EXPECT_EQ(mine.body, bytes);
        const QString imageUrl = confirmed.object().value("imageUrl").toString();
        httplib::Client anyone("127.0.0.1", cloud->port());
        const auto bySignedAddress = anyone.Get(pathOf(imageUrl).toStdString());
        ASSERT_TRUE(bySignedAddress);
        EXPECT_EQ(QByteArray::fromStdString(bySignedAddress->body), bytes);
        // section keeps everything before the first '?', so the real query is dropped and only a
        // made-up sig is sent. The test expects 404.
        const auto tampered = anyone.Get((pathOf(imageUrl).section(u'?', 0, 0) + "?sig=forged").toStdString());
        ASSERT_TRUE(tampered);
        EXPECT_EQ(tampered->status, 404);
        // Other tills learn of the new picture from the change feed.
        const Reply pulled = cloud->client().get(QStringLiteral("/sync"), owner);
        // at(0) is the shop's only product, the one made in SetUp.
        EXPECT_EQ(pulled.object().value("products").toArray().at(0).toObject().value("imageUrl").toString(), imageUrl);
    }
}

TEST_P(PictureRoutesTest, AnUploadAddressIsBoundToItsShopKeyTypeAndTime)
{
    const QByteArray png = encoded("PNG", Qt::red);
    const QString ask = QStringLiteral("/products/%1/image-upload-url").arg(productId);
    const QJsonObject ticket = askUpload(ask, "image/png", owner);
    const QString url = ticket.value("uploadUrl").toString();

    struct Case {
        const char* name;
        QString url;
        QByteArray bytes;
        const char* type;
        int status;
    };
    QString forged = url;
    // Overwrites the address's last three characters, so the address no longer matches what the
    // service signed.
    forged.replace(forged.size() - 3, 3, QStringLiteral("AAA"));
    const Case cases[] = {
        { "a forged signature", forged, png, "image/png", 403 },
        { "another content type than announced", url, png, "image/jpeg", 400 },
        { "bytes that are not the announced picture", url, QByteArray("<?php echo 1; ?>"), "image/png", 400 },
        { "more than the size cap", url, png + QByteArray(300 * 1024, '\0'), "image/png", 413 },
    };
    // Every case reuses the same signed address. Each refusal must leave it usable and store
    // nothing, which the PATCH below and the expiry check depend on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = put(c.url, c.bytes, c.type);
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        EXPECT_FALSE(reply.message().isEmpty());
    }
    // Nothing was written, so the key cannot be confirmed.
    const Reply early = cloud->client().send("PATCH", QStringLiteral("/products/%1/image").arg(productId),
        QJsonDocument(QJsonObject { { "imageKey", ticket.value("key") } }).toJson(), owner);
    EXPECT_EQ(early.status, 400);

    // The clock moves forward 960000 ms, which is 16 minutes, before an otherwise valid upload is
    // retried.
    cloud->advance(16 * 60 * 1000);
    const Reply late = put(url, png, "image/png");
    EXPECT_EQ(late.status, 403);
    EXPECT_NE(late.message().indexOf("expired"), -1) << late.message().toStdString();
}

TEST_P(PictureRoutesTest, KeysAndAddressesStayWithinTheCallersShopAndRole)
{
    const QString ask = QStringLiteral("/products/%1/image-upload-url").arg(productId);
    // The expected statuses follow the caller: an unsupported type gives 400, a cashier gets 403,
    // and another shop's owner gets 404 because the product is not visible there. The logo address
    // is refused to cashiers as well.
    askUpload(ask, "image/gif", owner, 400);
    askUpload(ask, "image/png", cashier, 403);
    askUpload(ask, "image/png", stranger, 404);
    askUpload(QStringLiteral("/businesses/me/logo-upload-url"), "image/png", cashier, 403);

    struct Case {
        const char* name;
        QString key;
    };
    const Case keys[] = {
        { "a path out of the shop's folder", QStringLiteral("products/%1/../../../etc/passwd").arg(productId) },
        { "another product's key",
            QStringLiteral("products/%1/00000000000000000000000000000000.png")
                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)) },
        { "a key never uploaded", QStringLiteral("products/%1/00000000000000000000000000000000.png").arg(productId) },
    };
    // Each key is sent as the owner of the right product, so only the key itself can cause the
    // 400.
    for (const Case& c : keys) {
        SCOPED_TRACE(c.name);
        const Reply reply = cloud->client().send("PATCH", QStringLiteral("/products/%1/image").arg(productId),
            QJsonDocument(QJsonObject { { "imageKey", c.key } }).toJson(), owner);
        EXPECT_EQ(reply.status, 400);
        EXPECT_FALSE(reply.message().isEmpty());
    }
}

TEST_P(PictureRoutesTest, TheShopsLogoGoesUpAndIsOnTheBusiness)
{
    const QByteArray png = encoded("PNG", Qt::blue);
    const QJsonObject ticket = askUpload(QStringLiteral("/businesses/me/logo-upload-url"), "image/png", owner);
    ASSERT_EQ(put(ticket.value("uploadUrl").toString(), png, "image/png").status, 200);
    // The confirmed logo key is sent under the field name "logoUrl".
    const Reply confirmed = cloud->client().send("PATCH", QStringLiteral("/businesses/me/logo"),
        QJsonDocument(QJsonObject { { "logoUrl", ticket.value("key") } }).toJson(), owner);
    ASSERT_EQ(confirmed.status, 200) << confirmed.body.toStdString();
    const QString logoUrl
        = cloud->client().get(QStringLiteral("/businesses/me"), owner).object().value("logoUrl").toString();
    ASSERT_FALSE(logoUrl.isEmpty());
    httplib::Client anyone("127.0.0.1", cloud->port());
    const auto fetched = anyone.Get(pathOf(logoUrl).toStdString());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(QByteArray::fromStdString(fetched->body), png);
    // The stored type must come back with the bytes when the logo is fetched.
    EXPECT_EQ(fetched->get_header_value("Content-Type"), "image/png");
}

namespace {

// The list the tills' photo caches read, as {id: {imageUrl, version}}.
QMap<QString, QJsonObject> imageUrls(Client client, const QString& who)
{
    // fromJson yields an empty array for a body that is not an array, so a bad reply gives an
    // empty map on top of the recorded failure.
    const Reply reply = client.get(QStringLiteral("/products/image-urls"), who);
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    QMap<QString, QJsonObject> out;
    for (const QJsonValue& entry : QJsonDocument::fromJson(reply.body).array())
        out.insert(entry.toObject().value("id").toString(), entry.toObject());
    return out;
}

} // namespace

TEST_P(PictureRoutesTest, ThePhotoListGivesAVersionForEveryUploadedPhotoAndNothingElse)
{
    const QString plainId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(cloud->client()
                  .post(QStringLiteral("/products"),
                      QJsonObject { { "id", plainId }, { "name", "Omo 1kg" }, { "sellingPrice", "25.00" } }, owner)
                  .status,
        201);
    auto listed = imageUrls(cloud->client(), cashier);
    // The size check comes first because QMap::operator[] inserts an empty object for a missing
    // id, and the null checks below would then pass on an absent entry.
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[productId].value("version").isNull());
    EXPECT_TRUE(listed[productId].value("imageUrl").isNull());

    // Each call runs the full sequence for productId: ask for an address, PUT the PNG, then
    // confirm the key.
    const auto upload = [&](QColor colour) {
        const QJsonObject ticket
            = askUpload(QStringLiteral("/products/%1/image-upload-url").arg(productId), "image/png", owner);
        EXPECT_EQ(put(ticket.value("uploadUrl").toString(), encoded("PNG", colour), "image/png").status, 200);
        const Reply confirmed = cloud->client().send("PATCH", QStringLiteral("/products/%1/image").arg(productId),
            QJsonDocument(QJsonObject { { "imageKey", ticket.value("key") } }).toJson(), owner);
        EXPECT_EQ(confirmed.status, 200) << confirmed.body.toStdString();
    };
    upload(Qt::red);
    listed = imageUrls(cloud->client(), cashier);
    const QString firstVersion = listed[productId].value("version").toString();
    EXPECT_FALSE(firstVersion.isEmpty());
    const QString firstUrl = listed[productId].value("imageUrl").toString();
    httplib::Client anyone("127.0.0.1", cloud->port());
    // The download is compared with a fresh encoding of the same colour. The Get result is
    // dereferenced directly.
    EXPECT_EQ(QByteArray::fromStdString(anyone.Get(pathOf(firstUrl).toStdString())->body), encoded("PNG", Qt::red));
    EXPECT_TRUE(listed[plainId].value("version").isNull());

    // A new photo is a new version, and the old file is gone with it.
    upload(Qt::green);
    listed = imageUrls(cloud->client(), cashier);
    EXPECT_NE(listed[productId].value("version").toString(), firstVersion);
    // The first confirmed address must stop serving once the second picture is confirmed.
    EXPECT_EQ(anyone.Get(pathOf(firstUrl).toStdString())->status, 404);

    // Another shop sees none of ours.
    EXPECT_TRUE(imageUrls(cloud->client(), stranger).isEmpty());
}

TEST_P(PictureRoutesTest, RemovingAPhotoTakesItOffTheServiceAndTellsTheOtherTills)
{
    const QJsonObject ticket
        = askUpload(QStringLiteral("/products/%1/image-upload-url").arg(productId), "image/png", owner);
    ASSERT_EQ(put(ticket.value("uploadUrl").toString(), encoded("PNG", Qt::red), "image/png").status, 200);
    ASSERT_EQ(cloud->client()
                  .send("PATCH", QStringLiteral("/products/%1/image").arg(productId),
                      QJsonDocument(QJsonObject { { "imageKey", ticket.value("key") } }).toJson(), owner)
                  .status,
        200);
    const QString path = QStringLiteral("/products/%1/image").arg(productId);

    // The owner's 200 afterwards shows that the refused cashier and stranger calls left the
    // picture in place.
    EXPECT_EQ(cloud->client().send("DELETE", path, QByteArray(), cashier).status, 403);
    EXPECT_EQ(cloud->client().send("DELETE", path, QByteArray(), stranger).status, 404);
    EXPECT_EQ(cloud->client().get(path, owner).status, 200);

    // A successful delete answers 204, after which the picture route returns 404.
    EXPECT_EQ(cloud->client().send("DELETE", path, QByteArray(), owner).status, 204);
    EXPECT_EQ(cloud->client().get(path, owner).status, 404);
    const auto listed = imageUrls(cloud->client(), owner);
    EXPECT_TRUE(listed[productId].value("version").isNull());
    EXPECT_TRUE(listed[productId].value("imageUrl").isNull());
    const Reply pulled = cloud->client().get(QStringLiteral("/sync"), owner);
    // at(0) is again the only product in the shop.
    EXPECT_TRUE(pulled.object().value("products").toArray().at(0).toObject().value("imageUrl").isNull());
    // Asked again (the answer was lost): done.
    EXPECT_EQ(cloud->client().send("DELETE", path, QByteArray(), owner).status, 204);
}

TEST_P(PictureRoutesTest, APastedAddressMustBeAWebAddress)
{
    const QString path = QStringLiteral("/products/%1/image-url").arg(productId);
    // Sends the address as the owner or another caller, so the refusals and the role checks share
    // one path.
    const auto patch = [&](const QJsonValue& address, const QString& who) {
        return cloud->client().send(
            "PATCH", path, QJsonDocument(QJsonObject { { "imageUrl", address } }).toJson(), who);
    };
    // Every refused address, including one without a host and the empty string, gets the same
    // sentence.
    for (const char* refused : { "javascript:alert(1)", "file:///etc/passwd", "ftp://example.com/milo.png",
             "data:image/png;base64,AAAA", "http://", "milo.png", "" }) {
        SCOPED_TRACE(refused);
        const Reply reply = patch(QString::fromLatin1(refused), owner);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.message(), QStringLiteral("Enter a valid image URL (starting with http:// or https://)"));
    }
    EXPECT_EQ(patch(QStringLiteral("https://example.com/milo.png"), cashier).status, 403);
    EXPECT_EQ(patch(QStringLiteral("https://example.com/milo.png"), stranger).status, 404);

    // An upper-case scheme is accepted, and the address is returned exactly as it was sent.
    const Reply set = patch(QStringLiteral("HTTPS://cdn.example.com/milo-400g.webp"), owner);
    ASSERT_EQ(set.status, 200) << set.body.toStdString();
    EXPECT_EQ(set.object().value("imageUrl").toString(), QStringLiteral("HTTPS://cdn.example.com/milo-400g.webp"));
    const auto listed = imageUrls(cloud->client(), cashier);
    EXPECT_EQ(listed[productId].value("imageUrl").toString(), QStringLiteral("HTTPS://cdn.example.com/milo-400g.webp"));
    // The service holds no copy of a pasted address, so there is nothing to download.
    EXPECT_TRUE(listed[productId].value("version").isNull());
    EXPECT_EQ(cloud->client().get(QStringLiteral("/products/%1/image").arg(productId), owner).status, 404);
}

// Each test runs once for every backend from allBackends, and backendName names each instance.
INSTANTIATE_TEST_SUITE_P(Stores, PictureRoutesTest, allBackends(), backendName);
