/*
 * Builds the receipt services from one AppContext and shares them through a static instance. Print
 * settings live in the device's key-value storage and are written back on every change. Logos live
 * in the local database's picture table, and ReceiptLogo fetches them from the cloud. The cable
 * printer runs over transports handed in, or over three transports this context makes and deletes;
 * the USB and serial transports and the Bluetooth printer ask DevicePicks for devices. The
 * signed-in business is followed through auth changes, and s_instance is set only once everything
 * is built.
 */
#include "ReceiptsContext.h"

#include "DateTime.h"

#include "AppContext.h"
#include "AuthStore.h"
#include "BluetoothPrinter.h"
#include "CheckoutStore.h"
#include "CloudApi.h"
#include "DevicePicks.h"
#include "DialogPrinting.h"
#include "HostBridge.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "ReceiptLogo.h"
#include "ReceiptPrinter.h"
#include "SerialPrinting.h"
#include "Shell.h"
#include "UsbTransport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QSettings>

namespace vq::receipts {

namespace {

    // Set at the end of the constructor and again by exposeToQml, and cleared by the destructor
    // only while it still points at that context; the logo image provider reads it on every
    // request.
    ReceiptsContext* s_instance = nullptr;

    // Logos kept in the device's picture table. Cached cloud logos are never
    // uploaded again: they came from the cloud.
    class DatabaseLogoStore final : public LogoImageStore {
    public:
        explicit DatabaseLogoStore(LocalDatabase* db)
            : m_db(db)
        {
        }

        std::optional<QByteArray> image(const QString& key) override
        {
            if (!m_db)
                return std::nullopt;
            try {
                const std::optional<LocalImage> found = m_db->reader().getImage(key);
                // A record whose blob is empty counts as no logo, so callers never decode zero
                // bytes.
                if (!found || found->blob.isEmpty())
                    return std::nullopt;
                return found->blob;
            } catch (const std::exception& e) {
                qWarning("Receipt logo %s could not be read: %s", qPrintable(key), e.what());
                return std::nullopt;
            }
        }

        // Written in one transaction and marked as not waiting for upload; a failure is only
        // logged, so the caller cannot tell a cached logo from a lost one.
        void store(const QString& key, const QString& businessId, const QByteArray& bytes) override
        {
            if (!m_db)
                return;
            try {
                m_db->transaction([&](LocalDatabase::Tx& tx) {
                    tx.putImage(QJsonObject { { "key", key }, { "businessId", businessId },
                                    { "updatedAt", datetime::nowIso() },
                                    { "pendingUpload", false } },
                        bytes);
                });
            } catch (const std::exception& e) {
                qWarning("Receipt logo %s could not be cached: %s", qPrintable(key), e.what());
            }
        }

        QStringList keysWithPrefix(const QString& prefix) override
        {
            QStringList keys;
            if (!m_db)
                return keys;
            try {
                // The whole picture table is read and filtered here; keys found before a read
                // failure are still returned.
                for (const QJsonObject& record : m_db->reader().all(Table::LocalImages)) {
                    const QString key = record.value(u"key").toString();
                    if (key.startsWith(prefix))
                        keys << key;
                }
            } catch (const std::exception& e) {
                qWarning("Receipt logos could not be listed: %s", e.what());
            }
            return keys;
        }

        void remove(const QString& key) override
        {
            if (!m_db)
                return;
            try {
                m_db->transaction([&](LocalDatabase::Tx& tx) { tx.remove(Table::LocalImages, key); });
            } catch (const std::exception& e) {
                qWarning("Receipt logo %s could not be removed: %s", qPrintable(key), e.what());
            }
        }

    private:
        LocalDatabase* m_db;
    };

    // Shows pictures of the device's picture table on the receipt card. The id is the
    // picture's key, optionally followed by "#" and a revision that only busts caches.
    class LogoImageProvider final : public QQuickImageProvider {
    public:
        LogoImageProvider()
            : QQuickImageProvider(QQuickImageProvider::Image)
        {
        }

        QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
        {
            QImage image;
            ReceiptsContext* context = ReceiptsContext::instance();
            // Everything from the first "#" on is dropped, e.g. "logo-7#3" asks the store for
            // "logo-7", so a new revision only makes QML request the same picture again.
            const QString key = id.section(QChar('#'), 0, 0);
            if (context && context->logoImages()) {
                if (const std::optional<QByteArray> bytes = context->logoImages()->image(key))
                    image = QImage::fromData(*bytes);
            }
            // The image stays null without a context, stored bytes or decodable bytes; it is
            // scaled only for a valid requested size, keeping its aspect ratio, and size reports
            // the final size.
            if (!image.isNull() && requestedSize.isValid())
                image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (size)
                *size = image.size();
            return image;
        }
    };

    // The print settings live in the device's key-value storage beside every other
    // `tillharbour.` key. A second QSettings on the same storage shares its contents
    // within the program.
    std::unique_ptr<QSettings> printStorageOf(KeyValueStore& storage) { return storage.openKeysHandle(); }

    // Without a host the command is empty; otherwise the bytes go to the host as a JSON array of
    // numbers 0 to 255, as JSON has no byte type.
    RawPrintCommand hostRawPrint(HostBridge* host)
    {
        if (!host)
            return {};
        return [host](const QString& printer, const QByteArray& bytes,
                   std::function<void(std::optional<QString>)> answer) {
            QJsonArray data;
            // The quint8 cast keeps high bytes positive where char is signed: byte 0xFF is sent as
            // 255, not -1.
            for (const char c : bytes)
                data.append(int(quint8(c)));
            host->invoke(QStringLiteral("print_raw"), { { "printer", printer }, { "data", data } },
                [answer](const HostResult& result) {
                    answer(result.ok ? std::nullopt : std::optional<QString>(result.error));
                });
        };
    }

} // namespace

// Members start in their declaration order, which opens the key storage before the settings that
// live in it; without a dialogPrint option the system print dialog is used.
ReceiptsContext::ReceiptsContext(AppContext& app, Options options, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_printStorage(printStorageOf(app.storage()))
    , m_settings(new PrintSettings(m_printStorage.get(), this))
    , m_logoImages(std::make_unique<DatabaseLogoStore>(app.database()))
    , m_picks(new DevicePicks(this))
    , m_dialogPrint(options.dialogPrint
              ? std::move(options.dialogPrint)
              : DialogPrint([](const ReceiptDocument& document) { return printReceiptWithDialog(document); }))
{
    // Written through at once, so a till that loses power keeps its printer.
    connect(m_settings, &PrintSettings::changed, this, [this] { m_printStorage->sync(); });

    // The logo fetch asks the cloud for the business's logo and hands back nothing on a failed or
    // empty answer; whether the device is online is asked of the shell.
    CloudApi* api = &app.api();
    Shell* shell = &app.shell();
    m_logo = new ReceiptLogo(
        m_logoImages.get(),
        [this, api](std::function<void(std::optional<QByteArray>)> done) {
            api->getBytes(QStringLiteral("/businesses/me/logo"), this, [done](const CloudResult& result) {
                done(result.ok() && !result.bytes.isEmpty() ? std::optional<QByteArray>(result.bytes) : std::nullopt);
            });
        },
        [shell] { return shell->online(); }, this);

    DevicePicks* picks = m_picks;
    // Transports handed in are only borrowed; the three made here are kept in m_ownTransports so
    // the destructor can delete them.
    if (options.cableTransports) {
        m_cablePrinter = std::make_unique<ReceiptPrinter>(*options.cableTransports);
    } else {
        auto* windows = new WindowsPrinterTransport(m_settings, hostRawPrint(app.host()));
        auto* usb = new UsbTransport(
            [picks](const QList<UsbDeviceId>& devices, auto done) { picks->pickUsb(devices, std::move(done)); });
        auto* serial = new SerialTransport([picks](const QList<SerialPortChoice>& ports, auto done) {
            picks->pickSerial(DevicePicks::Kind::CableSerial, ports, std::move(done));
        });
        m_ownTransports = { windows, usb, serial };
        m_cablePrinter = std::make_unique<ReceiptPrinter>(m_ownTransports);
    }
    // The Bluetooth printer shares the same DevicePicks, with its serial picks marked
    // BluetoothSerial rather than CableSerial.
    m_bluetooth = new BluetoothPrinter(
        m_settings, [picks](auto done) { picks->pickBle(std::move(done)); },
        [picks](const QList<SerialPortChoice>& ports, auto done) {
            picks->pickSerial(DevicePicks::Kind::BluetoothSerial, ports, std::move(done));
        },
        this);

    connect(&app.auth(), &AuthStore::changed, this, &ReceiptsContext::businessMaybeChanged);
    // Run once here so a session already signed in at start-up is picked up without waiting for an
    // auth change.
    businessMaybeChanged();
    // Set last, so instance() never hands out a half-built context.
    s_instance = this;
}

ReceiptsContext::~ReceiptsContext()
{
    if (s_instance == this)
        s_instance = nullptr;
    DevicePicks::setInstance(nullptr);
    // The cable printer goes first because it was built over the owned transports deleted on the
    // next line.
    m_cablePrinter.reset();
    qDeleteAll(m_ownTransports);
}

ReceiptsContext* ReceiptsContext::instance()
{
    return s_instance;
}

void ReceiptsContext::exposeToQml()
{
    s_instance = this;
    // Unlike the constructor this also makes these picks the DevicePicks instance, and it takes
    // s_instance over from any other context.
    DevicePicks::setInstance(m_picks);
}

void ReceiptsContext::setCheckout(const till::CheckoutStore* checkout)
{
    // Every connection from the old checkout to this context is cut, including its destroyed
    // handler, so the old checkout's destruction can no longer clear the new one.
    if (m_checkout)
        disconnect(m_checkout, nullptr, this, nullptr);
    m_checkout = checkout;
    if (m_checkout) {
        connect(m_checkout, &till::CheckoutStore::changed, this, &ReceiptsContext::checkoutChanged);
        connect(m_checkout, &QObject::destroyed, this, [this] {
            m_checkout = nullptr;
            emit checkoutChanged();
        });
    }
    // Emitted on every call, even when the same checkout is set again.
    emit checkoutChanged();
}

AuthStore& ReceiptsContext::auth()
{
    return m_app.auth();
}

Toasts& ReceiptsContext::toasts()
{
    return m_app.toasts();
}

Links& ReceiptsContext::links()
{
    return m_app.links();
}

HostBridge* ReceiptsContext::host() const
{
    return m_app.host();
}

LocalDatabase* ReceiptsContext::database() const
{
    return m_app.database();
}

bool ReceiptsContext::bluetoothReachable() const
{
    // Asked once and kept until refreshBluetoothReachable clears it; the cache is mutable so this
    // const getter can fill it.
    if (!m_bluetoothReachable)
        m_bluetoothReachable = m_bluetooth->isSupported();
    return *m_bluetoothReachable;
}

void ReceiptsContext::refreshBluetoothReachable()
{
    m_bluetoothReachable.reset();
}

PrintTargets ReceiptsContext::targets() const
{
    return printTargets(*m_settings, bluetoothReachable());
}

QJsonObject ReceiptsContext::businessJson() const
{
    const auto& session = m_app.auth().session();
    return session ? session->business : QJsonObject();
}

std::optional<ReceiptBusiness> ReceiptsContext::business() const
{
    return m_business;
}

void ReceiptsContext::businessMaybeChanged()
{
    const auto& session = m_app.auth().session();
    std::optional<ReceiptBusiness> now;
    if (session && !session->businessId().isEmpty())
        now = ReceiptBusiness::fromJson(session->business);
    const auto logoOf = [](const std::optional<ReceiptBusiness>& b) {
        return b ? QStringList { b->id, b->mode, b->logoUrl.value_or(QString()) } : QStringList();
    };
    // The logo follows only id, mode and logo URL: a renamed business keeps its logo, while a new
    // logo URL is passed on to ReceiptLogo.
    const bool logoChanged = logoOf(now) != logoOf(m_business);
    m_business = now;
    if (logoChanged)
        m_logo->setBusiness(now);
    // Emitted on every auth change, even when nothing about the business differs.
    emit businessChanged();
}

void ReceiptsContext::listPrinters(
    QObject* context, std::function<void(std::optional<QStringList>, QString error)> done)
{
    HostBridge* host = m_app.host();
    if (!host) {
        // Outside the desktop host there are no system printers to list.
        done(QStringList(), QString());
        return;
    }
    // If the context object is gone by the time the host answers, done is never called.
    QPointer<QObject> alive(context);
    host->invoke(QStringLiteral("list_printers"), {}, [alive, done](const HostResult& result) {
        if (!alive)
            return;
        if (!result.ok) {
            done(std::nullopt, result.error);
            return;
        }
        QStringList names;
        // Entries that are not strings come out as empty names.
        for (const QJsonValue& v : result.value.toArray())
            names << v.toString();
        done(names, QString());
    });
}

void ReceiptsContext::ensureLogoProvider(QQmlEngine* engine)
{
    // The provider is added once per engine under "receiptlogo"; the engine takes ownership of it.
    if (engine && !engine->imageProvider(QStringLiteral("receiptlogo")))
        engine->addImageProvider(QStringLiteral("receiptlogo"), new LogoImageProvider);
}

} // namespace vq::receipts
