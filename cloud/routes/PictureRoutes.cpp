// Pictures of products and the shop's logo. A device asks for an upload address, sends
// the bytes there with PUT and no token, then confirms the key it was given:
//
//   POST  /products/{id}/image-upload-url   { contentType }  -> { uploadUrl, key }
//   POST  /businesses/me/logo-upload-url    { contentType }  -> { uploadUrl, key }
//   PUT   /uploads/{ticket}                  the bytes, Content-Type as asked
//   PATCH /products/{id}/image               { imageKey }     -> the product
//   PATCH /businesses/me/logo                { logoUrl = key } -> the business
//   GET   /products/{id}/image               the product's picture (signed-in members)
//   DELETE /products/{id}/image              removes the product's picture
//   PATCH /products/{id}/image-url           { imageUrl }     -> the product (a web address)
//   GET   /products/image-urls               [ { id, imageUrl, version } ] for every product
//   GET   /pictures/{business}/...?sig=      a picture by its signed address
//
// An upload address is signed with the service's key and names the shop, the key and the
// content type, and it expires after 15 minutes; so nobody can write another shop's
// pictures, replace a picture under another name or type, or reuse an old address. The
// bytes must be a picture of the named type and at most the configured size. Files live
// under the service's data folder, one folder per shop, and are written whole or not at
// all. Every process of one service signs with the same key (kept in the database).

#include "Routes.h"

#include "Access.h"
#include "Product.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "service/Crypto.h"
#include "sync/ChangeFeed.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

namespace vq::cloud::routes {
namespace {

    // Upload tickets expire 15 minutes (900,000 ms) after they are issued. uploadTicket adds this
    // to ctx.now() and handleUpload compares the stamped expiry with ctx.now(), so both are
    // milliseconds on the same clock.
    constexpr qint64 kUploadLifetimeMs = 15 * 60 * 1000;

    // Pairs an accepted Content-Type with the file extension its keys carry. The extension is what
    // servePicture later reads back to choose the response type.
    struct PictureType {
        const char* contentType;
        const char* extension;
    };
    // Both lookups search this table. Its extensions must stay in step with the (webp|jpg|png)
    // alternatives in kProductKey and kLogoKey, or a stored file could never be confirmed or
    // served.
    constexpr PictureType kTypes[] = { { "image/webp", "webp" }, { "image/jpeg", "jpg" }, { "image/png", "png" } };

    // Matches ignoring case, so "IMAGE/PNG" finds the png entry. It returns a pointer into the
    // static table, or null for any other type, which callers turn into a 400.
    const PictureType* typeOf(const QString& contentType)
    {
        for (const PictureType& t : kTypes)
            if (contentType.compare(QLatin1String(t.contentType), Qt::CaseInsensitive) == 0)
                return &t;
        return nullptr;
    }

    // The reverse lookup, used when serving. It compares the extension exactly, so a suffix of
    // "PNG" gives null and servePicture answers 404.
    const PictureType* typeOfExtension(QStringView extension)
    {
        for (const PictureType& t : kTypes)
            if (extension == QLatin1String(t.extension))
                return &t;
        return nullptr;
    }

    // The bytes start as a picture of this type says they must.
    bool looksLike(const PictureType& type, const QByteArray& bytes)
    {
        // Only the leading signature bytes are checked, not the whole file. For WebP the size test
        // runs first so mid(8, 4) has four bytes to compare. Any type other than webp or jpg falls
        // through to the PNG signature.
        const QByteArrayView ext(type.extension);
        if (ext == "webp")
            return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
        if (ext == "jpg")
            return bytes.startsWith("\xFF\xD8\xFF");
        return bytes.startsWith("\x89PNG\r\n\x1A\n");
    }

    // Sent both when contentType is missing from the body and when it names a type outside kTypes.
    const QString kTypeRefused
        = QStringLiteral("Pictures can be WebP, JPEG or PNG: send contentType image/webp, image/jpeg or image/png.");

    // Keys name a picture inside its shop's folder; nothing else can be a key, so a key
    // never walks out of that folder.
    const QRegularExpression kProductKey(QStringLiteral(
        "^products/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})/[0-9a-f]{32}\\.(webp|jpg|png)$"));
    // Logo keys have no product folder. Both patterns admit only lowercase hex names and one of
    // the three extensions, which is exactly what newName produces.
    const QRegularExpression kLogoKey(QStringLiteral("^logos/[0-9a-f]{32}\\.(webp|jpg|png)$"));

    // The base folder is chosen in order. An explicit dataDir wins. Otherwise, when running on a
    // SQLite file with no databaseUrl, the base is beside that file. Otherwise a folder under the
    // working directory is used. For example, sqlitePath /srv/db/cloud.sqlite gives
    // /srv/db/pictures.
    QString pictureFolder(const Context& ctx)
    {
        const ServiceConfig& config = ctx.config();
        QString base = config.dataDir;
        if (base.isEmpty() && config.databaseUrl.isEmpty() && !config.sqlitePath.isEmpty())
            base = QFileInfo(config.sqlitePath).absolutePath();
        if (base.isEmpty())
            base = QDir::current().filePath(QStringLiteral("vendorquill-cloud-data"));
        return QDir(base).filePath(QStringLiteral("pictures"));
    }

    // Joins folder, shop and key without checking them. Each caller in this document first matches
    // the key against kProductKey or kLogoKey (or checks its file suffix via the pattern) before
    // the path is used.
    QString filePath(const Context& ctx, const QString& businessId, const QString& key)
    {
        return pictureFolder(ctx) + u'/' + businessId + u'/' + key;
    }

    // The service's signing key: made once, kept in the database so every process agrees.
    QByteArray signingKey(sql::Connection& c)
    {
        // The insert does nothing once the row exists, so first calls from several processes race
        // harmlessly: whichever insert lands first is the value the following SELECT returns
        // everywhere. This runs on every call, costing one insert attempt and one read per ticket,
        // confirmation or signed download.
        static const QString kName = QStringLiteral("picture-signing-key");
        c.exec(QStringLiteral("INSERT INTO service_meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING"),
            { kName, crypto::randomToken(u"") });
        return c.exec(QStringLiteral("SELECT value FROM service_meta WHERE key = ?"), { kName })
            .first()
            .text(u"value")
            .toUtf8();
    }

    // Computes HMAC-SHA256, encoded as base64url without padding, so the signature sits in a path
    // segment or query without escaping. Callers prefix "put:" or "get:", so an upload signature
    // never passes as a download signature over the same text.
    QString sign(const QByteArray& key, const QString& text)
    {
        return QString::fromLatin1(QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Sha256)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    QString baseUrl(const Context& ctx, const http::Request& request)
    {
        if (!ctx.config().publicUrl.isEmpty())
            return ctx.config().publicUrl;
        const QString host = QString::fromUtf8(request.header("host"));
        static const QRegularExpression kHost(QStringLiteral("^[A-Za-z0-9.\\-\\[\\]:]{1,255}$"));
        return QStringLiteral("http://") + (kHost.match(host).hasMatch() ? host : QStringLiteral("127.0.0.1"));
    }

    // A download address that does not expire: the key is random and the signature proves
    // the service handed it out.
    QString downloadUrl(
        const QString& base, const QByteArray& signingKey, const QString& businessId, const QString& key)
    {
        // The signed text is "get:" plus exactly the path after /pictures/, so signedPicture can
        // rebuild it from the request path. For example, shop b1 and key logos/x.png sign
        // "get:b1/logos/x.png".
        const QString path = businessId + u'/' + key;
        return base + QStringLiteral("/pictures/") + path + QStringLiteral("?sig=")
            + sign(signingKey, QStringLiteral("get:") + path);
    }

    QJsonObject uploadTicket(const Context& ctx, const http::Request& request, sql::Connection& c,
        const QString& businessId, const QString& key, const PictureType& type)
    {
        const qint64 expires = ctx.now() + kUploadLifetimeMs;
        // The claims are shop|key|type|expiry. handleUpload splits on '|' and refuses anything but
        // exactly four parts.
        const QString claims
            = QStringList { businessId, key, QLatin1String(type.contentType), QString::number(expires) }.join(u'|');
        const QString encoded = QString::fromLatin1(
            claims.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // The ticket is base64url(claims), then '.', then the signature. The claims are only
        // encoded, not hidden. Because the signature covers the type and the expiry as well as
        // shop and key, changing any one of them makes handleUpload refuse the ticket.
        const QString ticket = encoded + u'.' + sign(signingKey(c), QStringLiteral("put:") + claims);
        return QJsonObject { { "uploadUrl", baseUrl(ctx, request) + QStringLiteral("/uploads/") + ticket },
            { "key", key } };
    }

    // Parses the JSON body and validates it with body.check() before looking up the type. It
    // returns a reference into the static kTypes table, so the reference outlives the request.
    const PictureType& requestedType(const http::Request& request)
    {
        http::Body body = http::Body::parse(request);
        const QString contentType = body.requiredText(QStringLiteral("contentType"), kTypeRefused);
        body.check();
        const PictureType* type = typeOf(contentType);
        if (!type)
            throw http::badRequest(kTypeRefused);
        return *type;
    }

    // Builds a fresh random UUID as 32 lowercase hex digits plus the extension. A new name for
    // every upload is what lets versionOf report a new version whenever the picture changes.
    QString newName(const PictureType& type)
    {
        return QUuid::createUuid().toString(QUuid::Id128) + u'.' + QLatin1String(type.extension);
    }

    // Uses the user's own access settings when the user is found, and otherwise passes nullopt so
    // effectiveAccess works from the role alone. It throws 403 unless the result grants
    // products.manage.
    void requireProductManager(sql::Connection& c, const Caller& caller)
    {
        const auto user = accounts::findUser(c, caller.userId);
        const access::Access effective
            = access::effectiveAccess(caller.role, user ? accounts::accessFor(c, *user) : std::nullopt);
        if (!access::can(&effective, u"products.manage"))
            throw http::forbidden(QStringLiteral("Adding and editing products is not part of your role"));
    }

    // The query is scoped by business id, so a product id from another shop reads as not found.
    // Callers lowercase the path id before passing it in.
    std::optional<QJsonObject> productRecord(sql::Connection& c, const QString& businessId, const QString& id)
    {
        const auto rows = c.exec(
            QStringLiteral("SELECT record FROM products WHERE id = ? AND business_id = ?"), { id, businessId });
        if (rows.empty())
            return std::nullopt;
        return QJsonDocument::fromJson(rows.first().text(u"record").toUtf8()).object();
    }

    const QString kProductNotFound = QStringLiteral("This product was not found.");

    // Writes the product back with a new change number, so every till's next pull sees
    // the new picture (or that there is none).
    void storeProduct(const Context& ctx, sql::Connection& c, const QString& businessId, QJsonObject& product)
    {
        // The change number is taken inside the caller's transaction. The same ctx.now() value is
        // written both into the record's updatedAt and into the updated_at column.
        const qint64 change = sync::nextChange(c, businessId);
        product.insert("updatedAt", isoTime(ctx.now()));
        c.exec(QStringLiteral("UPDATE products SET record = ?, updated_at = ?, change_seq = ? WHERE id = ? AND "
                              "business_id = ?"),
            { QString::fromUtf8(QJsonDocument(product).toJson(QJsonDocument::Compact)),
                product.value("updatedAt").toString(), change, product.value("id").toString(), businessId });
    }

    // The picture file a product no longer uses. Removed after the change committed: a
    // failure leaves an unused file behind, never a product pointing at nothing.
    void forgetPicture(const Context& ctx, const QString& businessId, const QString& key)
    {
        // Only product-pattern keys are deleted. An empty imageKey, as left by a product with no
        // picture or only a pasted address, deletes nothing.
        if (kProductKey.match(key).hasMatch())
            QFile::remove(filePath(ctx, businessId, key));
    }

    // The version a till caches a photo under: the stored picture's own name, new with
    // every upload. Web addresses pasted by a person have no version: the service holds
    // no copy of them, and the tills show the address itself.
    QJsonValue versionOf(const QJsonObject& product)
    {
        // Returns the 32-hex stem of the stored key: "products/<id>/<hex>.webp" gives "<hex>",
        // because completeBaseName on the full match drops both the folders and the extension.
        const QString key = product.value("imageKey").toString();
        const auto match = kProductKey.match(key);
        // The address must still be the one handed out for the stored picture: a device
        // that put another address on the product since then replaced the picture.
        if (!match.hasMatch() || !product.value("imageUrl").toString().contains(u'/' + key + QStringLiteral("?sig=")))
            return QJsonValue::Null;
        return QFileInfo(match.captured(0)).completeBaseName();
    }

    bool isWebAddress(const QString& text)
    {
        const QUrl url(text, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty()
            && text.startsWith(scheme + QStringLiteral("://"), Qt::CaseInsensitive);
    }
    // The longest pasted address accepted, counted in UTF-16 units after trimming.
    constexpr int kMaxAddressLength = 2048;
    const QString kNoUpload = QStringLiteral("No picture was uploaded under this key. Ask for a new upload address "
                                             "and send the picture again.");

    // Reads the whole file into memory, bounded in practice by the size limit applied at upload.
    // An unknown suffix and a missing file give the same 404. Responses may be cached privately
    // for one day.
    void servePicture(const Context& ctx, http::Response& response, const QString& businessId, const QString& key)
    {
        QFile file(filePath(ctx, businessId, key));
        const PictureType* type = typeOfExtension(QFileInfo(key).suffix());
        if (!type || !file.open(QIODevice::ReadOnly))
            throw http::notFound(QStringLiteral("This picture was not found."));
        response.bytes(file.readAll(), type->contentType);
        response.setHeader("Cache-Control", "private, max-age=86400");
    }

    void handleUpload(const Context& ctx, const http::Request& request, http::Response& response)
    {
        const QString ticket = request.pathParam(QStringLiteral("ticket"));
        // The signature is everything after the first dot. Base64url text contains no dots, so the
        // encoded claims end exactly there.
        const QString encoded = ticket.section(u'.', 0, 0);
        const QString signature = ticket.section(u'.', 1);
        const QString claims = QString::fromUtf8(
            QByteArray::fromBase64(encoded.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const QStringList parts = claims.split(u'|');
        // One answer covers a malformed ticket, a wrong signature and an out-of-pattern key, so
        // the reply does not reveal which check failed.
        const http::HttpError refused(403, QStringLiteral("This upload address is not valid. Ask for a new one."));
        if (parts.size() != 4 || signature.isEmpty())
            throw refused;
        auto c = ctx.db().acquire();
        // The signature is verified with a constant-time comparison before any claim is read as
        // trustworthy.
        if (!crypto::equalConstantTime(signature, sign(signingKey(*c), QStringLiteral("put:") + claims)))
            throw refused;
        const QString& businessId = parts[0];
        const QString& key = parts[1];
        // An expiry that does not parse as a number reads as 0 and is therefore treated as
        // expired.
        if (parts[3].toLongLong() < ctx.now())
            throw http::HttpError(403, QStringLiteral("This upload address has expired. Ask for a new one."));
        const PictureType* type = typeOf(parts[2]);
        // Parameters after ';' such as charset are dropped. The sent type is compared ignoring
        // case with the type that was signed into the ticket.
        const QString sentType = QString::fromUtf8(request.header("content-type")).section(u';', 0, 0).trimmed();
        if (!type || sentType.compare(parts[2], Qt::CaseInsensitive) != 0)
            throw http::badRequest(
                QStringLiteral("Send the picture with the Content-Type it was announced with (%1).").arg(parts[2]));
        // The MB figure uses integer division: 5,242,880 bytes shows as "5 MB".
        if (qint64(request.body.size()) > qint64(ctx.config().maxPictureBytes))
            throw http::HttpError(413,
                QStringLiteral("A picture can be at most %1 MB.").arg(ctx.config().maxPictureBytes / (1024 * 1024)));
        if (!looksLike(*type, request.body))
            throw http::badRequest(QStringLiteral("These bytes are not a %1 picture.").arg(parts[2]));
        // The shape is still checked even though the key was signed, so the file path built below
        // cannot leave the shop's folder.
        if (!kProductKey.match(key).hasMatch() && !kLogoKey.match(key).hasMatch())
            throw refused;

        const QString path = filePath(ctx, businessId, key);
        // mkpath creates the shop folder and, for products, the products/<id> folder as needed.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw std::runtime_error("could not make the picture folder for " + businessId.toStdString());
        // Written to a temporary file and renamed, so a reader never sees half a picture.
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and only commit() puts it in place. A failed open,
        // a short write or a failed commit throws and leaves any earlier file under this path
        // untouched.
        if (!file.open(QIODevice::WriteOnly) || file.write(request.body) != request.body.size() || !file.commit())
            throw std::runtime_error("could not write the picture " + path.toStdString());
        // Returns the key so the device can confirm it through PATCH /products/{id}/image or
        // /businesses/me/logo.
        response.json(QJsonObject { { "key", key } });
    }

} // namespace

// Serves a stored picture when the key matches either pattern. It checks nothing about who is
// asking, so any access control happens before it is called.
void serveStoredPicture(const Context& ctx, http::Response& response, const QString& businessId, const QString& key)
{
    if (!kProductKey.match(key).hasMatch() && !kLogoKey.match(key).hasMatch())
        throw http::notFound(QStringLiteral("This picture was not found."));
    servePicture(ctx, response, businessId, key);
}

void registerPictureRoutes(http::Router& router, Context& ctx)
{
    // Any member can reach this route, but requireProductManager narrows it. The product must
    // exist in the caller's shop before a ticket is made. The key embeds the lowercased product
    // id, which the confirmation route later requires to match.
    router.post(QStringLiteral("/products/{id}/image-upload-url"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                requireProductManager(c, caller);
                const QString id = request.pathParam(QStringLiteral("id")).toLower();
                if (!productRecord(c, caller.businessId, id))
                    throw http::notFound(kProductNotFound);
                const PictureType& type = requestedType(request);
                response.json(uploadTicket(
                    ctx, request, c, caller.businessId, QStringLiteral("products/%1/").arg(id) + newName(type), type));
            }));

    // Wrapped in forOwner rather than forMember. The key goes under logos/ with no product id.
    router.post(QStringLiteral("/businesses/me/logo-upload-url"),
        forOwner(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const PictureType& type = requestedType(request);
                response.json(
                    uploadTicket(ctx, request, c, caller.businessId, QStringLiteral("logos/") + newName(type), type));
            }));

    // There is no member wrapper: the signed ticket is the only credential. maxPictureBytes is
    // also passed to the router for this route.
    router.put(
        QStringLiteral("/uploads/{ticket}"),
        [&ctx](const http::Request& request, http::Response& response) { handleUpload(ctx, request, response); },
        { ctx.config().maxPictureBytes });

    // The checks run in order: key shape and product id first, then that the file was uploaded,
    // and only then the transaction that reads, changes and stores the product.
    router.patch(QStringLiteral("/products/{id}/image"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                requireProductManager(c, caller);
                http::Body body = http::Body::parse(request);
                const QString key = body.requiredText(QStringLiteral("imageKey"), kNoUpload);
                body.check();
                const QString id = request.pathParam(QStringLiteral("id")).toLower();
                const auto match = kProductKey.match(key);
                // A key issued for product A cannot be attached to product B, because its captured
                // id must equal this path id.
                if (!match.hasMatch() || match.captured(1) != id)
                    throw http::badRequest(QStringLiteral("This picture key is not one given for this product."));
                if (!QFileInfo::exists(filePath(ctx, caller.businessId, key)))
                    throw http::badRequest(kNoUpload);
                sql::Transaction tx(c);
                auto product = productRecord(c, caller.businessId, id);
                if (!product)
                    throw http::notFound(kProductNotFound);
                const QString replaced = product->value("imageKey").toString();
                // A fresh signed download address is stored, built from the configured public URL
                // or from the request's Host.
                product->insert("imageUrl", downloadUrl(baseUrl(ctx, request), signingKey(c), caller.businessId, key));
                product->insert("imageKey", key);
                storeProduct(ctx, c, caller.businessId, *product);
                tx.commit();
                // Confirming the same key twice keeps its file. Any other previous key's file is
                // removed only after the commit.
                if (replaced != key)
                    forgetPicture(ctx, caller.businessId, replaced);
                response.json(*product);
            }));

    router.patch(QStringLiteral("/businesses/me/logo"),
        forOwner(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                http::Body body = http::Body::parse(request);
                // The logoUrl field carries the uploaded key. The profile then stores the signed
                // download address built from that key.
                const QString key = body.requiredText(QStringLiteral("logoUrl"), kNoUpload);
                body.check();
                if (!kLogoKey.match(key).hasMatch())
                    throw http::badRequest(QStringLiteral("This logo key is not one given for your shop."));
                if (!QFileInfo::exists(filePath(ctx, caller.businessId, key)))
                    throw http::badRequest(kNoUpload);
                sql::Transaction tx(c);
                const auto rows
                    = c.exec(QStringLiteral("SELECT profile FROM businesses WHERE id = ?"), { caller.businessId });
                if (rows.empty())
                    throw http::notFound(QStringLiteral("Your business could not be found."));
                QJsonObject profile = QJsonDocument::fromJson(rows.first().text(u"profile").toUtf8()).object();
                profile.insert("logoUrl", downloadUrl(baseUrl(ctx, request), signingKey(c), caller.businessId, key));
                // The profile JSON is rewritten whole, with only logoUrl changed.
                c.exec(QStringLiteral("UPDATE businesses SET profile = ?, updated_at = ? WHERE id = ?"),
                    { QString::fromUtf8(QJsonDocument(profile).toJson(QJsonDocument::Compact)), ctx.now(),
                        caller.businessId });
                tx.commit();
                response.json(*accounts::businessJson(c, caller.businessId));
            }));

    // Served on member sign-in rather than by signature. A product whose picture is a pasted web
    // address has no key and gets 404.
    router.get(QStringLiteral("/products/{id}/image"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const auto product
                    = productRecord(c, caller.businessId, request.pathParam(QStringLiteral("id")).toLower());
                if (!product)
                    throw http::notFound(kProductNotFound);
                const QString key = product->value("imageKey").toString();
                if (!kProductKey.match(key).hasMatch())
                    throw http::notFound(QStringLiteral("This product has no picture on the service."));
                servePicture(ctx, response, caller.businessId, key);
            }));

    router.del(QStringLiteral("/products/{id}/image"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                requireProductManager(c, caller);
                const QString id = request.pathParam(QStringLiteral("id")).toLower();
                sql::Transaction tx(c);
                auto product = productRecord(c, caller.businessId, id);
                if (!product)
                    throw http::notFound(kProductNotFound);
                const QString removed = product->value("imageKey").toString();
                // Removing what is already gone is done: the till may ask twice.
                if (product->value("imageUrl").toString().isEmpty() && removed.isEmpty()) {
                    response.empty();
                    return;
                }
                // imageUrl is set to null while imageKey is removed entirely. The file goes only
                // after the commit, as in the other routes.
                product->insert("imageUrl", QJsonValue::Null);
                product->remove("imageKey");
                storeProduct(ctx, c, caller.businessId, *product);
                tx.commit();
                forgetPicture(ctx, caller.businessId, removed);
                response.empty();
            }));

    router.patch(QStringLiteral("/products/{id}/image-url"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                requireProductManager(c, caller);
                http::Body body = http::Body::parse(request);
                const QString kRefused = QStringLiteral("Enter a valid image URL (starting with http:// or https://)");
                const QString address = body.requiredText(QStringLiteral("imageUrl"), kRefused).trimmed();
                body.check();
                if (address.size() > kMaxAddressLength || !isWebAddress(address))
                    throw http::badRequest(kRefused);
                const QString id = request.pathParam(QStringLiteral("id")).toLower();
                sql::Transaction tx(c);
                auto product = productRecord(c, caller.businessId, id);
                if (!product)
                    throw http::notFound(kProductNotFound);
                // The previous uploaded file, if any, is removed after the commit. Dropping
                // imageKey makes versionOf report null for this product.
                const QString replaced = product->value("imageKey").toString();
                product->insert("imageUrl", address);
                product->remove("imageKey");
                storeProduct(ctx, c, caller.businessId, *product);
                tx.commit();
                forgetPicture(ctx, caller.businessId, replaced);
                response.json(*product);
            }));

    router.get(QStringLiteral("/products/image-urls"),
        forMember(ctx, [](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
            QJsonArray out;
            // Lists every product in the shop, newest first, with id breaking ties between equal
            // creation times. An empty or missing imageUrl is sent as null.
            for (const sql::Row& row :
                c.exec(QStringLiteral("SELECT id, record FROM products WHERE business_id = ? "
                                      "ORDER BY created_at DESC, id DESC"),
                    { caller.businessId })) {
                const QJsonObject product = QJsonDocument::fromJson(row.text(u"record").toUtf8()).object();
                const QString address = product.value("imageUrl").toString();
                out.append(QJsonObject { { "id", row.text(u"id") },
                    { "imageUrl", address.isEmpty() ? QJsonValue::Null : QJsonValue(address) },
                    { "version", versionOf(product) } });
            }
            response.json(out);
        }));

    // Shared by both /pictures routes and needs no sign-in: the signature over "get:" plus
    // business/key is the credential. A wrong signature and a key outside both patterns answer the
    // same 404 as a missing file.
    const auto signedPicture = [&ctx](const http::Request& request, http::Response& response, const QString& key) {
        const QString businessId = request.pathParam(QStringLiteral("business"));
        auto c = ctx.db().acquire();
        const QString path = businessId + u'/' + key;
        if (!crypto::equalConstantTime(
                request.queryValue(u"sig").value_or(QString()), sign(signingKey(*c), QStringLiteral("get:") + path))
            || (!kProductKey.match(key).hasMatch() && !kLogoKey.match(key).hasMatch()))
            throw http::notFound(QStringLiteral("This picture was not found."));
        servePicture(ctx, response, businessId, key);
    };
    // Rebuilds the key from the path segments. A file segment that is not a 32-hex name with an
    // accepted extension fails kProductKey and gets 404.
    router.get(QStringLiteral("/pictures/{business}/products/{id}/{file}"),
        [signedPicture](const http::Request& request, http::Response& response) {
            signedPicture(request, response,
                QStringLiteral("products/%1/%2")
                    .arg(request.pathParam(QStringLiteral("id")), request.pathParam(QStringLiteral("file"))));
        });
    // Same as the product route, with the key rebuilt under logos/.
    router.get(QStringLiteral("/pictures/{business}/logos/{file}"),
        [signedPicture](const http::Request& request, http::Response& response) {
            signedPicture(request, response, QStringLiteral("logos/") + request.pathParam(QStringLiteral("file")));
        });
}

} // namespace vq::cloud::routes
